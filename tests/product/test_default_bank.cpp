// The factory bank "Ambient Sounds" as a host meets it: the built plug-in
// with the bank folder beside it, driven by the render tool.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/tools/Disk.h"
#include "tests/tools/HostTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both the copy made beside the plug-in and the list of expected program names come from this
// folder, so the tests follow the bank when multis are added, removed or renamed.
const fs::path kBankSource = fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks";
constexpr int kTicksPerQuarter = 480;  // at the file's default 120 bpm: 960 ticks a second

// MIDI variable-length quantity: seven bits a byte, highest group first, with the top bit set on
// every byte but the last. The lowest group is stored before the loop, so 0 still gives one byte.
// 480 leaves 0x60 with 3 above it and becomes 83 60.
Bytes variableLength(std::uint32_t value) {
    Bytes groups = {static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return groups;
}

struct Note {
    int start, length, key, velocity;  // ticks
};

// A format 0 MIDI file of the notes.
Bytes midiFile(const std::vector<Note>& notes) {
    // Messages carry absolute ticks here; they turn into the deltas the file needs only after
    // sorting, which also keeps each delta from being negative.
    struct Event {
        int tick;
        Bytes message;
    };
    std::vector<Event> events;
    for (const Note& n : notes) {
        events.push_back({n.start, {0x90, static_cast<std::uint8_t>(n.key), static_cast<std::uint8_t>(n.velocity)}});
        events.push_back({n.start + n.length, {0x80, static_cast<std::uint8_t>(n.key), 0}});
    }
    // The sort must be stable: on equal ticks the messages keep the order of the notes. In the
    // phrase below, key 76 ends at tick 960 before key 79 starts there, because its note was
    // listed first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    Bytes track;
    int now = 0;
    for (const Event& e : events) {
        const Bytes delta = variableLength(static_cast<std::uint32_t>(e.tick - now));
        track.insert(track.end(), delta.begin(), delta.end());
        track.insert(track.end(), e.message.begin(), e.message.end());
        now = e.tick;
    }
    // The end-of-track event, with a delta of 0, which must close every track.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Header of length 6: format 0, one track, then the ticks per quarter with the high byte
    // first, 480 being 01 E0. No tempo event is written, which leaves the default of 120 bpm in
    // force.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicksPerQuarter >> 8, kTicksPerQuarter & 0xFF,
                  'M', 'T', 'r', 'k'};
    // The track length goes out as four bytes, highest first, and can be written only now that the
    // track is complete.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Gives the samples interleaved, frames times channels of them. A file that cannot be opened fails
// the test but does not stop it: the caller gets an empty vector, for which levelEnvelope() gives
// no levels.
std::vector<float> readSamples(const std::string& path) {
    // libsndfile wants the format field zero before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// RMS of each 100 ms window of a stereo 44.1 kHz render, in dBFS.
std::vector<double> levelEnvelope(const std::vector<float>& stereo) {
    // 4410 frames of two samples each. A rest shorter than a window at the end is dropped; four
    // seconds, 352800 samples, give 40 levels.
    constexpr std::size_t kWindow = 2 * 4410;
    std::vector<double> levels;
    for (std::size_t at = 0; at + kWindow <= stereo.size(); at += kWindow) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(stereo[i]) * stereo[i];
        // The mean square needs a factor of 10, not 20, to give the level of the RMS: a steady
        // 0.01 gives -40. The small addend keeps the logarithm finite and puts digital silence at
        // -200.
        levels.push_back(10.0 * std::log10(sum / kWindow + 1e-20));
    }
    return levels;
}

// The plug-in copied into a folder of its own, with or without the bank.
class DefaultBankTest : public ::testing::Test {
protected:
    // Call it once per test: copy_file throws when the target is already there. A test that wants
    // the bank later copies the folder itself.
    void install(bool withBank) {
        fs::copy_file(ZARVEL_PLUGIN_PATH, dir.file("Zarvel2.so"));
        if (withBank) fs::copy(kBankSource, dir.file("Zarvel3Banks"), fs::copy_options::recursive);
    }
    // Renders the MIDI file with fresh settings, or with the named settings
    // folder; the run's report.
    hosttest::ToolResult render(const std::string& midi, const std::string& out, std::vector<std::string> extra = {},
                                const std::string& plugin = "Zarvel2.so", std::string settings = "") {
        // Each run without a named folder gets the next number, settings-0, settings-1 and so on,
        // so nothing an earlier run stored can choose its program.
        if (settings.empty()) settings = dir.file("settings-" + std::to_string(runs++));
        std::vector<std::string> arguments = {"--plugin", dir.file(plugin), "--midi", midi};
        arguments.insert(arguments.end(), {"--out", out, "--tail", "1"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return hosttest::runTool(dir, arguments,
                                 {"ZARVEL_SETTINGS_DIR=" + settings + "/user",
                                  "ZARVEL_MACHINE_SETTINGS_DIR=" + settings + "/machine"});
    }
    // Names without the extension, in the order the plug-in is expected to number its programs. A
    // directory is read in no fixed order, so the sort is what makes an index here comparable with
    // a program number.
    std::vector<std::string> bankFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(kBankSource / "Ambient Sounds"))
            if (entry.is_regular_file() && entry.path().extension() == ".fxp") names.push_back(entry.path().stem());
        Disk_c::sortNames(names);
        return names;
    }

    hosttest::TempDir dir;
    // GoogleTest builds a new fixture for each test, so the count starts at 0 again.
    int runs = 0;
};

TEST_F(DefaultBankTest, EveryMultiPlaysAFourSecondPhraseCleanly) {
    install(true);
    // A chord held under a slow melody, three seconds of notes and one of tail.
    const std::string phrase = dir.write(
        "phrase.mid", midiFile({{0, 2880, 48, 90},
                                {0, 2880, 55, 80},
                                {0, 2880, 64, 80},
                                {0, 2880, 71, 70},
                                {0, 960, 76, 100},
                                {960, 960, 79, 100},
                                {1920, 960, 84, 110}}));
    const std::vector<std::string> names = bankFiles();
    ASSERT_FALSE(names.empty());
    // Each multi overwrites the same output file. A failed ASSERT leaves the whole test, so the
    // multis after it are not rendered.
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string out = dir.file("multi.wav");
        const hosttest::ToolResult run = render(phrase, out, {"--program", std::to_string(i)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The report must show both number and name, which catches a bank loaded in another order
        // even when the sound passes.
        EXPECT_NE(run.out.find("current program " + std::to_string(i) + " \"" + names[i] + "\""), std::string::npos)
            << run.out;
        const std::vector<float> samples = readSamples(out);
        // Two channels, four seconds: 2880 ticks are three seconds, and the tail adds one.
        ASSERT_EQ(samples.size(), 2u * 4u * 44100u);
        float peak = 0.0f;
        bool finite = true;
        for (float s : samples) {
            // Kept apart from the peak because std::max(peak, s) returns peak when s is not a
            // number, so the peak alone would hide it.
            finite = finite && std::isfinite(s);
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 1.0f);
        const std::vector<double> levels = levelEnvelope(samples);
        // Only the loudest window has to pass -40 dBFS; slow attacks and a fading tail may be
        // quieter.
        EXPECT_GT(*std::max_element(levels.begin(), levels.end()), -40.0);
    }
}

TEST_F(DefaultBankTest, TheFirstResumeLoadsTheFirstMultiAndWithoutTheFolderTheInitSoundPlays) {
    install(false);
    const std::string middleC = dir.write("c3.mid", midiFile({{0, 1920, 60, 100}}));
    const std::string init = dir.file("init.wav");
    ASSERT_EQ(render(middleC, init).exitCode, 0);
    const std::vector<double> initLevels = levelEnvelope(readSamples(init));
    // max_element on an empty vector gives end(), which must not be dereferenced, so this has to
    // stop the test.
    ASSERT_FALSE(initLevels.empty());
    EXPECT_GT(*std::max_element(initLevels.begin(), initLevels.end()), -40.0);

    fs::copy(kBankSource, dir.file("Zarvel3Banks"), fs::copy_options::recursive);
    const std::string bank = dir.file("bank.wav");
    ASSERT_EQ(render(middleC, bank).exitCode, 0);
    const std::vector<double> bankLevels = levelEnvelope(readSamples(bank));
    ASSERT_EQ(bankLevels.size(), initLevels.size());
    EXPECT_GT(*std::max_element(bankLevels.begin(), bankLevels.end()), -40.0);
    // The first multi is another sound: its level runs another course.
    double largest = 0.0;
    // The largest gap in any one window counts, so two sounds of similar average level still
    // differ if they swell or fade differently.
    for (std::size_t w = 0; w < bankLevels.size(); ++w) largest = std::max(largest, std::fabs(bankLevels[w] - initLevels[w]));
    EXPECT_GT(largest, 6.0);
    // And it is the first program of the bank, as a host lists it.
    const hosttest::ToolResult listed = render(middleC, dir.file("listed.wav"), {"--list-programs"});
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("program 0 \"" + bankFiles().front() + "\""), std::string::npos) << listed.out;
}

TEST_F(DefaultBankTest, ACopyWithoutItsBankStartsWithTheInitSoundThoughTheSettingsRememberAnotherCopysBank) {
    install(true);
    const std::string middleC = dir.write("c3.mid", midiFile({{0, 1920, 60, 100}}));
    // The copy with its bank is used first: the machine's settings remember
    // its bank's first program.
    const std::string shared = dir.file("shared-settings");
    ASSERT_EQ(render(middleC, dir.file("bank.wav"), {}, "Zarvel2.so", shared).exitCode, 0);
    // Another copy, in a folder without a bank.
    fs::create_directories(dir.file("bare"));
    fs::copy_file(ZARVEL_PLUGIN_PATH, dir.file("bare/Zarvel2.so"));
    const std::string init = dir.file("init.wav");
    // The reference: the bare copy with fresh settings. The next run differs from it only in the
    // settings folder, so a difference in sound comes from what those settings hold.
    ASSERT_EQ(render(middleC, init, {}, "bare/Zarvel2.so").exitCode, 0);
    const std::string remembered = dir.file("remembered.wav");
    ASSERT_EQ(render(middleC, remembered, {}, "bare/Zarvel2.so", shared).exitCode, 0);

    const std::vector<double> initLevels = levelEnvelope(readSamples(init));
    const std::vector<double> rememberedLevels = levelEnvelope(readSamples(remembered));
    const std::vector<double> bankLevels = levelEnvelope(readSamples(dir.file("bank.wav")));
    // Equal lengths are needed before the loop indexes all three by the same window.
    ASSERT_EQ(rememberedLevels.size(), initLevels.size());
    ASSERT_EQ(bankLevels.size(), initLevels.size());
    double fromInit = 0.0, fromBank = 0.0;
    for (std::size_t w = 0; w < initLevels.size(); ++w) {
        fromInit = std::max(fromInit, std::fabs(rememberedLevels[w] - initLevels[w]));
        fromBank = std::max(fromBank, std::fabs(bankLevels[w] - initLevels[w]));
    }
    // Half a decibel in the worst window is the room left between two renders of the same sound.
    EXPECT_LT(fromInit, 0.5);
    EXPECT_GT(fromBank, 6.0);  // the two sounds are told apart
}

}  // namespace
