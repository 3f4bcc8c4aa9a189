// Program changes as hosts send them to the built plug-in with its factory
// bank beside it: a MIDI program change lands at its frame in audio time
// (offline and in real time, without the host's idle calls), the events
// behind it are played, the notes it ends fade out, and a damaged program
// file leaves the program that plays, and its name, as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/tools/Disk.h"
#include "modules/generators/Spectrum.h"
#include "platform/vst/VendorQueries.h"
#include "support/Eventually.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "tools/render/PluginHost.h"
#include "tools/render/Render.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kBeat = kRate / 2;  // 120 bpm
const int kChord[] = {48, 55, 60, 64};
const char* const kBank = "Zarvel3Banks/Ambient Sounds";

// The plug-in as a musician installs it: the library and its bank folder.
class InstalledPlugin {
public:
    InstalledPlugin() {
        fs::copy_file(ZARVEL_PLUGIN_PATH, folder_.path("Zarvel2.so"));
        fs::copy(fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks", folder_.path("Zarvel3Banks"),
                 fs::copy_options::recursive);
    }
    std::string path() const { return folder_.path("Zarvel2.so"); }
    // A second bank folder beside the factory one, with the same files.
    void addFolderCopy(const std::string& name) const {
        fs::copy(folder_.path(kBank), folder_.path("Zarvel3Banks/" + name), fs::copy_options::recursive);
    }
    std::string bankFile(const std::string& name) const { return folder_.path(std::string(kBank) + "/" + name); }
    // The host program of the bank file whose name begins with `prefix`.
    int program(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path(kBank)))
            if (entry.path().extension() == ".fxp") names.push_back(entry.path().stem().string());
        Disk_c::sortNames(names);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].starts_with(prefix)) return static_cast<int>(i);
        return -1;
    }

private:
    testing_support::SettingsSandbox settings_;
    testing_support::TempFolder folder_;
};

struct Stereo {
    std::vector<float> left, right;
};

// A loaded, resumed host with `program` selected the way a host restores it
// (setProgram and an idle call before playing); a negative program: the
// host plays at once, with the program the plug-in starts with and no idle
// call (as a host exporting right after loading).
void start(vsthost::PluginHost& host, const InstalledPlugin& plugin, int program) {
    // The plug-in's random numbers start from the same seed on every load.
    setenv("ZARVEL_RANDOM_SEED", "1", 1);
    const bool loaded = host.load(plugin.path());
    unsetenv("ZARVEL_RANDOM_SEED");  // other tests' renders start from their own
    ASSERT_TRUE(loaded) << host.error();
    host.resume();
    if (program < 0) return;
    host.setProgram(program);
    host.idle();
    ASSERT_EQ(host.getProgram(), program);
}

Stereo render(vsthost::PluginHost& host, const std::vector<vsthost::MidiEvent>& events, std::int64_t frames,
              int block) {
    Stereo out;
    vsthost::renderStream(host, events, frames, {block}, [&](const float* l, const float* r, int n) {
        out.left.insert(out.left.end(), l, l + n);
        out.right.insert(out.right.end(), r, r + n);
    });
    return out;
}

// The chord on every beat (let go just before the next), with program changes
// (before the notes of their beat) on the beats given.
std::vector<vsthost::MidiEvent> chordsEveryBeat(int beats, const std::vector<std::pair<int, int>>& changes) {
    std::vector<vsthost::MidiEvent> events;
    for (int b = 0; b < beats; ++b) {
        const std::int64_t at = std::int64_t(b) * kBeat;
        for (const auto& [beat, program] : changes)
            if (beat == b) events.push_back({at, {0xC0, std::uint8_t(program), 0}});
        for (int key : kChord) events.push_back({at, {0x90, std::uint8_t(key), 100}});
        for (int key : kChord) events.push_back({at + kBeat - 1, {0x80, std::uint8_t(key), 0}});
    }
    return events;
}

double levelDb(const Stereo& s, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return 10.0 * std::log10(sum / (2.0 * double(count)) + 1e-20);
}

// Mean distance in dB of the 50 ms window levels over [from, to).
double envelopeDistance(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to) {
    constexpr std::size_t kWindow = kRate / 20;
    double sum = 0.0;
    int windows = 0;
    for (std::size_t at = from; at + kWindow <= to; at += kWindow, ++windows)
        sum += std::fabs(levelDb(a, at, kWindow) - levelDb(b, at, kWindow));
    return sum / std::max(windows, 1);
}

// Blocks more than 30 dB quieter than the block before (which sounded).
std::vector<std::size_t> droppedBlocks(const Stereo& s, std::size_t block, std::size_t from) {
    std::vector<std::size_t> found;
    for (std::size_t at = from + block; at + block <= s.left.size(); at += block) {
        const double before = levelDb(s, at - block, block);
        if (before > -60.0 && levelDb(s, at, block) < before - 30.0) found.push_back(at);
    }
    return found;
}

TEST(MidiProgramChange, AMidiFileWithProgramChangesBouncesTheSameEveryTimeAndPlaysEachNewProgram) {
    const InstalledPlugin plugin;
    const int first = plugin.program("01 ");
    const int bells = plugin.program("04 ");
    const int init = plugin.program("16 ");
    ASSERT_GE(std::min({first, bells, init}), 0);
    constexpr int kBeats = 10;
    const auto events = chordsEveryBeat(kBeats, {{3, bells}, {6, init}});
    const std::int64_t frames = std::int64_t(kBeats) * kBeat;

    vsthost::HostSettings settings;  // offline, no idle calls, block 512
    std::vector<Stereo> bounces;
    for (int run = 0; run < 5; ++run) {
        vsthost::PluginHost host(settings);
        start(host, plugin, first);
        bounces.push_back(render(host, events, frames, 512));
        EXPECT_EQ(host.getProgram(), init);
        host.unload();
    }
    for (int run = 1; run < 5; ++run) {
        EXPECT_TRUE(bounces[run].left == bounces[0].left && bounces[run].right == bounces[0].right)
            << "bounce " << run << " differs from the first";
    }
    EXPECT_EQ(droppedBlocks(bounces[0], 512, 0), std::vector<std::size_t>{});

    // Each stretch after a change sounds like that program played from the
    // start, not like the program before it.
    auto reference = [&](int program) {
        vsthost::PluginHost host(settings);
        start(host, plugin, program);
        return render(host, chordsEveryBeat(kBeats, {}), frames, 512);
    };
    const Stereo playedFirst = reference(first), playedBells = reference(bells), playedInit = reference(init);
    const std::size_t beat = kBeat;
    EXPECT_LT(envelopeDistance(bounces[0], playedBells, 3 * beat, 6 * beat),
              envelopeDistance(bounces[0], playedFirst, 3 * beat, 6 * beat));
    const double initNear = envelopeDistance(bounces[0], playedInit, 6 * beat, kBeats * beat);
    EXPECT_LT(initNear, 1.5);
    EXPECT_LT(initNear, envelopeDistance(bounces[0], playedBells, 6 * beat, kBeats * beat) / 2);
}

// Two changes to a beat, some selecting the program that plays, with no
// idle call between them: effect slots that change kind find their lines at
// once (those the change before let go), so no slot plays dry; and the
// user-interface side, finishing a change after the audio side has applied
// a later one, never brings the earlier program back. Every bounce repeats
// whatever the machine's load.
TEST(MidiProgramChange, ProgramChangesInQuickSuccessionFindEveryEffectsLinesAndBounceTheSame) {
    const InstalledPlugin plugin;
    constexpr int kBeats = 16;
    std::vector<vsthost::MidiEvent> events = chordsEveryBeat(kBeats, {});
    for (int b = 0; b < kBeats; ++b) {
        events.push_back({std::int64_t(b) * kBeat, {0xC0, std::uint8_t(b % 16), 0}});
        events.push_back({std::int64_t(b) * kBeat + kBeat / 2, {0xC0, std::uint8_t((b * 7 + 3) % 16), 0}});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const vsthost::MidiEvent& a, const vsthost::MidiEvent& b) { return a.frame < b.frame; });
    const std::int64_t frames = std::int64_t(kBeats) * kBeat;

    vsthost::HostSettings settings;  // offline, no idle calls
    std::vector<Stereo> bounces;
    // Runs 3 and 4: played at once after loading, while the plug-in's own
    // timer prepares the bank's programs.
    for (int run = 0; run < 5; ++run) {
        vsthost::PluginHost host(settings);
        start(host, plugin, run < 3 ? 0 : -1);
        bounces.push_back(render(host, events, frames, run == 1 ? 64 : 512));
        vst::RefusalCounts refused;
        ASSERT_EQ(host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, vst::kRefusalQuery, &refused), 1);
        EXPECT_EQ(refused.effectMemory, 0u) << "run " << run;
        host.unload();
    }
    // The same block size bit for bit; another within 1e-5 of full scale.
    EXPECT_TRUE(bounces[2].left == bounces[0].left && bounces[2].right == bounces[0].right);
    ASSERT_EQ(bounces[1].left.size(), bounces[0].left.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < bounces[0].left.size(); ++i)
        worst = std::max({worst, std::fabs(bounces[1].left[i] - bounces[0].left[i]),
                          std::fabs(bounces[1].right[i] - bounces[0].right[i])});
    EXPECT_LT(worst, 1e-5f) << "block 64 against block 512";
    EXPECT_TRUE(bounces[4].left == bounces[3].left && bounces[4].right == bounces[3].right)
        << "bounces right after loading differ";

}

// Controller 32 selects a bank folder and loads its first program. A select
// of the folder that plays (as keyboards send it before their program
// changes) is a change to its first program at its frame, which bounces the
// same every time and the same as that program change, with no block of
// silence and no note lost. Another folder's programs are read first: offline
// it lands at its frame all the same (here a copy of the factory folder, so
// the bounce is the same again); with the host's idle calls between blocks,
// at the next block, repeatably. A folder that does not exist changes
// nothing.
TEST(MidiProgramChange, ABankSelectLandsAtItsFrameAsAChangeToTheFoldersFirstProgram) {
    const InstalledPlugin plugin;
    plugin.addFolderCopy("Ambient Sounds, copied");
    const int first = plugin.program("01 ");
    const int bells = plugin.program("04 ");
    const int init = plugin.program("16 ");
    ASSERT_EQ(first, 0);
    ASSERT_GE(std::min(bells, init), 0);
    constexpr int kBeats = 9;
    const std::int64_t frames = std::int64_t(kBeats) * kBeat;
    // Beat 2: the select (channel 2); beat 4: a folder that does not exist;
    // beat 6: bank select MSB, LSB (the factory folder) and a program change
    // together. Each before the notes of its beat.
    auto file = [&](vsthost::MidiEvent select) {
        std::vector<vsthost::MidiEvent> events = {select,
                                                  {std::int64_t(4) * kBeat, {0xB0, 32, 9}},
                                                  {std::int64_t(6) * kBeat, {0xB0, 0, 0}},
                                                  {std::int64_t(6) * kBeat, {0xB0, 32, 0}},
                                                  {std::int64_t(6) * kBeat, {0xC0, std::uint8_t(init), 0}}};
        const auto chords = chordsEveryBeat(kBeats, {});
        events.insert(events.end(), chords.begin(), chords.end());
        std::stable_sort(events.begin(), events.end(),
                         [](const vsthost::MidiEvent& a, const vsthost::MidiEvent& b) { return a.frame < b.frame; });
        return events;
    };
    const auto selects = file({std::int64_t(2) * kBeat, {0xB1, 32, 0}});
    const auto changes = file({std::int64_t(2) * kBeat, {0xC1, std::uint8_t(first), 0}});
    const auto copies = file({std::int64_t(2) * kBeat, {0xB1, 32, 1}});

    vsthost::HostSettings settings;  // offline, no idle calls
    // No block answered with silence while a load held the audio side, no
    // event dropped (the first program rises over 1.8 s: its own level
    // says nothing of that).
    auto bounce = [&](const std::vector<vsthost::MidiEvent>& events, int block, bool idle = false) {
        vsthost::HostSettings with = settings;
        with.supplyIdle = idle;
        vsthost::PluginHost host(with);
        start(host, plugin, bells);
        Stereo out = render(host, events, frames, block);
        EXPECT_EQ(host.getProgram(), init);
        for (const auto query : {vst::kSilencedBlockQuery, vst::kDroppedEventQuery}) {
            std::uint64_t count = 1;
            EXPECT_EQ(host.dispatch(vst::effVendorSpecific, vst::kVendorQueryIndex, query, &count), 1);
            EXPECT_EQ(count, 0u) << (query == vst::kSilencedBlockQuery ? "silenced blocks" : "dropped events");
        }
        host.unload();
        return out;
    };
    const auto largest = [](const Stereo& a, const Stereo& b) {
        EXPECT_EQ(a.left.size(), b.left.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i)
            worst = std::max({worst, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
        return worst;
    };
    const Stereo selected = bounce(selects, 512);
    const struct {
        const char* what;
        const std::vector<vsthost::MidiEvent>* events;
        int block;
    } sameCases[] = {{"the select again", &selects, 512},
                     {"the program change", &changes, 512},
                     {"the select", &selects, 97},
                     {"the other folder's select", &copies, 512},
                     {"the other folder's select", &copies, 97}};
    for (const auto& c : sameCases)
        EXPECT_EQ(largest(bounce(*c.events, c.block), selected), 0.0f) << c.what << " at blocks of " << c.block;
    const Stereo idled = bounce(copies, 512, true);
    EXPECT_EQ(largest(bounce(copies, 512, true), idled), 0.0f) << "with idle calls, again";
    // From the select on it plays the folder's first program, not the bells.
    vsthost::PluginHost reference(settings);
    start(reference, plugin, first);
    const Stereo playedFirst = render(reference, chordsEveryBeat(kBeats, {}), frames, 512);
    reference.unload();
    vsthost::PluginHost before(settings);
    start(before, plugin, bells);
    const Stereo playedBells = render(before, chordsEveryBeat(kBeats, {}), frames, 512);
    before.unload();
    // (Played from the start, its long release piles up higher: a little
    // louder than after the select, far nearer than the bells.)
    EXPECT_LT(envelopeDistance(selected, playedFirst, 3 * kBeat, 6 * kBeat),
              envelopeDistance(selected, playedBells, 3 * kBeat, 6 * kBeat) / 4);
}

TEST(MidiProgramChange, NotesAProgramChangeEndsFadeOutInAFewMillisecondsWithoutAStep) {
    const InstalledPlugin plugin;
    const int strings = plugin.program("06 ");
    const int init = plugin.program("16 ");
    vsthost::HostSettings settings;
    settings.blockSize = 1024;
    const int sub = plugin.program("09 ");
    const int bells = plugin.program("04 "), horizon = plugin.program("01 "), worlds = plugin.program("12 ");
    // The change lands inside a block, at several places against the blocks;
    // a second change (to a program with nothing playing) may follow before
    // the first one's fade has ended: neither cuts the fade short. The last
    // cases change to programs whose effect slots keep their kinds: what
    // the effects ring is in the fade, and not heard a second time after it.
    struct Case {
        int block, secondAfter, from, to;
    };
    for (const Case c : {Case{64, 0, strings, init}, Case{512, 0, strings, init}, Case{1000, 0, strings, init},
                         Case{64, 44, strings, init}, Case{512, 61, strings, init}, Case{1, 17, strings, init},
                         Case{512, 0, bells, sub}, Case{64, 0, horizon, worlds}, Case{1000, 0, bells, worlds}}) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", second change after " + std::to_string(c.secondAfter) +
                     ", programs " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const int block = c.block;
        vsthost::PluginHost host(settings);
        start(host, plugin, c.from);
        constexpr std::int64_t kChange = kRate + 333;
        std::vector<vsthost::MidiEvent> events;
        for (int key : kChord) events.push_back({0, {0x90, std::uint8_t(key), 100}});
        if (c.secondAfter > 0) events.push_back({kChange - c.secondAfter, {0xC0, std::uint8_t(sub), 0}});
        events.push_back({kChange, {0xC0, std::uint8_t(c.to), 0}});
        const Stereo out = render(host, events, kChange + kRate / 4, block);
        host.unload();
        // The signal's own largest step over the 50 ms before the change.
        auto largestStep = [&](std::size_t from, std::size_t to) {
            double step = 0.0;
            for (std::size_t i = from; i < to; ++i)
                step = std::max({step, std::fabs(double(out.left[i]) - out.left[i - 1]),
                                 std::fabs(double(out.right[i]) - out.right[i - 1])});
            return step;
        };
        const double own = largestStep(kChange - kRate / 20, kChange);
        ASSERT_GT(own, 1e-4) << "the chord does not sound before the change";
        EXPECT_LE(largestStep(kChange, kChange + kRate / 100), own);
        // Quiet from 5 ms on: the change ended the notes.
        EXPECT_LT(levelDb(out, kChange + kRate / 200, kRate / 10), -80.0);
    }
}

// A note, a change to a program whose first effect slot holds another kind,
// a change back to that slot's first kind, then a note again: the effect
// that rejoins rings nothing of the sound it played before it left, so it
// stands where it joined until the note, whatever the host's blocks.
TEST(MidiProgramChange, AnEffectThatRejoinsOnAProgramChangeMeetsTheNextNoteTheSameAtEveryBlockSize) {
    const InstalledPlugin plugin;
    const int glass = plugin.program("01 "), strings = plugin.program("06 "), blanket = plugin.program("14 ");
    ASSERT_GE(std::min({glass, strings, blanket}), 0);
    vsthost::HostSettings settings;
    settings.blockSize = 1024;
    constexpr std::int64_t kHeld = 21591, kSecond = 3 * kRate, kFrames = kSecond + kRate * 3 / 2;
    const auto events = [&](const std::vector<int>& keys) {
        std::vector<vsthost::MidiEvent> list;
        for (const std::int64_t at : {std::int64_t(0), kSecond}) {
            if (at == kSecond) {
                list.push_back({kRate * 2 / 3, {0xC0, std::uint8_t(strings), 0}});
                list.push_back({kRate * 8 / 3, {0xC0, std::uint8_t(blanket), 0}});
            }
            for (int key : keys) list.push_back({at, {0x90, std::uint8_t(key), 100}});
            for (int key : keys) list.push_back({at + kHeld, {0x80, std::uint8_t(key), 0}});
        }
        return list;
    };
    const auto bounce = [&](const std::vector<vsthost::MidiEvent>& list, const std::vector<int>& blocks) {
        vsthost::PluginHost host(settings);
        start(host, plugin, glass);
        Stereo out;
        vsthost::renderStream(host, list, kFrames, blocks, [&](const float* l, const float* r, int n) {
            out.left.insert(out.left.end(), l, l + n);
            out.right.insert(out.right.end(), r, r + n);
        });
        EXPECT_EQ(host.getProgram(), blanket);
        host.unload();
        return out;
    };
    for (const std::vector<int>& keys : {std::vector<int>{60}, std::vector<int>(std::begin(kChord), std::end(kChord))}) {
        SCOPED_TRACE(std::to_string(keys.size()) + " keys");
        const auto list = events(keys);
        const Stereo reference = bounce(list, {1});
        ASSERT_EQ(reference.left.size(), std::size_t(kFrames));
        ASSERT_GT(levelDb(reference, kSecond, kRate / 2), -60.0) << "the second note does not sound";
        for (const std::vector<int>& blocks :
             {std::vector<int>{7}, std::vector<int>{64}, std::vector<int>{256}, std::vector<int>{1024},
              std::vector<int>{13, 1024, 64, 500, 1}}) {
            SCOPED_TRACE("blocks from " + std::to_string(blocks[0]) + ", " + std::to_string(blocks.size()) + " sizes");
            const Stereo out = bounce(list, blocks);
            ASSERT_EQ(out.left.size(), reference.left.size());
            float worst = 0.0f;
            std::size_t at = 0;
            for (std::size_t i = 0; i < out.left.size(); ++i) {
                const float d = std::max(std::fabs(out.left[i] - reference.left[i]),
                                         std::fabs(out.right[i] - reference.right[i]));
                if (d > worst) worst = d, at = i;
            }
            EXPECT_LT(worst, 1e-5f) << "worst at frame " << at;
        }
    }
}

TEST(MidiProgramChange, InRealTimeProgramChangesOnFourChannelsLeaveNoBlockFarQuieterThanTheOneBefore) {
    const InstalledPlugin plugin;
    // Programs whose chords sound from their first block: the sound before
    // a change fades out in a few milliseconds, and a pad's slow attack
    // after it is quiet by itself.
    const int programs[] = {plugin.program("16 "), plugin.program("04 "), plugin.program("11 "), plugin.program("12 ")};
    vsthost::HostSettings settings;
    settings.offline = false;
    settings.blockSize = 256;
    vsthost::PluginHost host(settings);
    start(host, plugin, programs[3]);
    Stereo out;
    constexpr int kBlocks = 320;
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<vsthost::MidiEvent> events;
        if (b % 8 == 0) {
            const int channel = (b / 8) % 4;
            // Every other chord comes with a program change on its channel.
            if ((b / 8) % 2 == 1) events.push_back({0, {std::uint8_t(0xC0 + channel), std::uint8_t(programs[(b / 16) % 4]), 0}});
            for (int key : kChord) events.push_back({0, {std::uint8_t(0x90 + channel), std::uint8_t(key), 100}});
        }
        if (b % 8 == 7)
            for (int key : kChord) events.push_back({255, {std::uint8_t(0x80 + (b / 8) % 4), std::uint8_t(key), 0}});
        host.processBlock(events, 256);
        out.left.insert(out.left.end(), host.output(0), host.output(0) + 256);
        out.right.insert(out.right.end(), host.output(1), host.output(1) + 256);
        // Paced as a sound card paces the blocks, so that the plug-in's own
        // timer runs between them as it does in a host.
        std::this_thread::sleep_for(std::chrono::microseconds(256 * 1000000 / kRate));
    }
    host.unload();
    EXPECT_EQ(droppedBlocks(out, 256, 0), std::vector<std::size_t>{});
}

// ---------------------------------------------------------------- damaged programs

std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void putBigEndian(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

struct Damage {
    const char* name;
    std::vector<char> (*make)(std::vector<char> good);
};

const Damage kDamages[] = {
    {"empty", [](std::vector<char>) { return std::vector<char>{}; }},
    {"header only", [](std::vector<char> g) { return std::vector<char>(g.begin(), g.begin() + 60); }},
    {"half", [](std::vector<char> g) { return std::vector<char>(g.begin(), g.begin() + g.size() / 2); }},
    {"one byte short", [](std::vector<char> g) { return std::vector<char>(g.begin(), g.end() - 1); }},
    {"size 0", [](std::vector<char> g) { putBigEndian(g, 56, 0); return g; }},
    {"size -1", [](std::vector<char> g) { putBigEndian(g, 56, 0xFFFFFFFFu); return g; }},
    {"size huge", [](std::vector<char> g) { putBigEndian(g, 56, 0x7FFFFFF0u); return g; }},
    {"foreign id", [](std::vector<char> g) { putBigEndian(g, 16, 0x41424344u); return g; }},
    {"garbage chunk", [](std::vector<char> g) {
         for (std::size_t i = 60; i < g.size(); ++i) g[i] = static_cast<char>((i * 7919u) >> 3);
         return g;
     }},
};

TEST(DamagedHostProgram, TheProgramThatPlaysAndItsNameAndStateStayWhateverTheHostSelects) {
    const InstalledPlugin plugin;
    const std::vector<char> good = readFile(plugin.bankFile("01 Glass Horizon.fxp"));
    ASSERT_GT(good.size(), 200u);
    int index = 0;
    for (const Damage& damage : kDamages)
        writeFile(plugin.bankFile("9" + std::to_string(index++) + " Damaged " + damage.name + ".fxp"),
                  damage.make(good));
    const int first = plugin.program("01 ");

    for (const bool offline : {true, false}) {
        vsthost::HostSettings settings;
        settings.offline = offline;
        vsthost::PluginHost host(settings);
        start(host, plugin, first);
        const std::string name = host.getProgramName();
        const std::vector<std::uint8_t> state = host.getChunk(false);
        index = 0;
        for (const Damage& damage : kDamages) {
            const int program = plugin.program("9" + std::to_string(index++) + " ");
            ASSERT_GE(program, 0);
            SCOPED_TRACE(std::string(damage.name) + (offline ? ", offline" : ", real time"));
            // The host's own selection, with no block running, then a MIDI
            // program change between running blocks.
            host.setProgram(program);
            host.idle();
            EXPECT_EQ(host.getProgram(), first);
            EXPECT_EQ(host.getProgramName(), name);
            const std::vector<vsthost::MidiEvent> change{{100, {0xC0, std::uint8_t(program), 0}}};
            host.processBlock(change, 512);
            host.processBlock({}, 512);
            host.idle();
            EXPECT_EQ(host.getProgram(), first);
            EXPECT_EQ(host.getProgramName(), name);
            EXPECT_TRUE(host.getChunk(false) == state);
        }
        host.unload();
    }
}

// A host that selects programs while blocks run (from its user-interface
// thread, with no idle call between): effGetProgram answers the program it
// set at once, or the one that plays when the file is refused, and the
// chord at the first frame of the next block plays that program.
TEST(HostProgramChange, WhileBlocksRunTheHostSeesItsProgramAtOnceAndTheNextBlockPlaysIt) {
    const InstalledPlugin plugin;
    writeFile(plugin.bankFile("90 Damaged.fxp"), kDamages[2].make(readFile(plugin.bankFile("01 Glass Horizon.fxp"))));
    const int first = plugin.program("01 "), bells = plugin.program("04 "), init = plugin.program("16 ");
    const int damaged = plugin.program("90 ");
    ASSERT_GE(std::min({first, bells, init, damaged}), 0);
    vsthost::HostSettings settings;
    settings.offline = false;
    settings.blockSize = 256;
    constexpr int kLead = 8, kHeld = 40, kAfter = 120;  // blocks of 256 frames

    // The lead-in, the chord held from the first frame of a block, its release.
    const auto phrase = [&](vsthost::PluginHost& host, const std::function<void()>& beforeChord) {
        Stereo out;
        for (int b = 0; b < kLead + kHeld + kAfter; ++b) {
            if (b == kLead) beforeChord();
            std::vector<vsthost::MidiEvent> events;
            if (b == kLead)
                for (int key : kChord) events.push_back({0, {0x90, std::uint8_t(key), 100}});
            if (b == kLead + kHeld - 1)
                for (int key : kChord) events.push_back({255, {0x80, std::uint8_t(key), 0}});
            host.processBlock(events, 256);
            if (b >= kLead) {
                out.left.insert(out.left.end(), host.output(0), host.output(0) + 256);
                out.right.insert(out.right.end(), host.output(1), host.output(1) + 256);
            }
        }
        return out;
    };
    const auto played = [&](int program) {
        vsthost::PluginHost host(settings);
        start(host, plugin, program);
        Stereo out = phrase(host, [] {});
        host.unload();
        return out;
    };
    const Stereo reference[] = {played(init), played(bells)};

    struct Case {
        int program, plays;
    };
    const Case cases[] = {{bells, bells}, {init, init}, {damaged, init}, {bells, bells}};
    vsthost::PluginHost host(settings);
    start(host, plugin, first);
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.program));
        const Stereo out = phrase(host, [&] {
            host.setProgram(c.program);
            EXPECT_EQ(host.getProgram(), c.plays);
        });
        const Stereo& near = reference[c.plays == init ? 0 : 1];
        const Stereo& far = reference[c.plays == init ? 1 : 0];
        // The chord sounds from the first block on (the two programs' first
        // blocks are alike in level; what played before moves it by up to
        // 2 dB whichever way the program is selected).
        EXPECT_NEAR(levelDb(out, 0, 256), levelDb(near, 0, 256), 3.0);
        const std::size_t held = std::size_t(kHeld) * 256;
        EXPECT_LT(envelopeDistance(out, near, 0, held), 1.5);
        EXPECT_LT(envelopeDistance(out, near, 0, held), envelopeDistance(out, far, 0, held));
        EXPECT_EQ(host.getProgram(), c.plays);
    }
    host.unload();
}

// A host thread that selects a program after the block's events were sent
// and before its audio call: the block's chord plays the new program from
// its first frame, as if the program had been selected before the events.
TEST(HostProgramChange, AProgramSelectedBetweenABlocksEventsAndItsAudioPlaysThoseEvents) {
    const InstalledPlugin plugin;
    const int first = plugin.program("01 "), bells = plugin.program("04 "), init = plugin.program("16 ");
    ASSERT_GE(std::min({first, bells, init}), 0);
    vsthost::HostSettings settings;
    settings.offline = false;
    settings.blockSize = 256;
    constexpr int kLead = 8, kHeld = 40;  // blocks of 256 frames
    const auto phrase = [&](int from, int to, bool changeInGap) {
        vsthost::PluginHost host(settings);
        start(host, plugin, changeInGap ? from : to);
        Stereo out;
        for (int b = 0; b < kLead + kHeld; ++b) {
            std::vector<vsthost::MidiEvent> events;
            std::function<void()> gap;
            if (b == kLead) {
                for (int key : kChord) events.push_back({0, {0x90, std::uint8_t(key), 100}});
                if (changeInGap) gap = [&] { std::thread([&] { host.setProgram(to); }).join(); };
            }
            host.processBlock(events, 256, gap);
            if (b >= kLead) {
                out.left.insert(out.left.end(), host.output(0), host.output(0) + 256);
                out.right.insert(out.right.end(), host.output(1), host.output(1) + 256);
            }
        }
        EXPECT_EQ(host.getProgram(), to);
        host.unload();
        return out;
    };
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{first, bells}, Case{first, init}, Case{init, bells}}) {
        SCOPED_TRACE("program " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const Stereo expected = phrase(c.from, c.to, false);
        const Stereo got = phrase(c.from, c.to, true);
        const std::size_t held = std::size_t(kHeld) * 256;
        EXPECT_NEAR(levelDb(got, 0, 256), levelDb(expected, 0, 256), 3.0);
        EXPECT_LT(envelopeDistance(got, expected, 0, held), 1.5);
    }
}

// A program the host selects while blocks run is applied on the audio thread
// from what was prepared beforehand (its wave tables among it): the chord
// after the change has the spectrum of the same chord played by the program
// loaded the ordinary way, octave band by octave band, for every pair of
// programs changed between.
constexpr int kLead = 8, kHeld = 96;  // blocks of 256 frames

// The chord, played after kLead blocks of 256 frames and held; beforeChord
// runs just before the chord's block. From 0.1 s into the chord on (past the
// fade of what a change ends), as mono.
std::vector<float> heldChord(vsthost::PluginHost& host, const std::function<void()>& beforeChord,
                             const std::vector<vsthost::MidiEvent>& withChord = {}) {
    std::vector<float> mono;
    for (int b = 0; b < kLead + kHeld; ++b) {
        if (b == kLead) beforeChord();
        std::vector<vsthost::MidiEvent> events;
        if (b == kLead) {
            events = withChord;
            for (int key : kChord) events.push_back({0, {0x90, std::uint8_t(key), 100}});
        }
        host.processBlock(events, 256);
        if (b >= kLead + 18)
            for (int i = 0; i < 256; ++i) mono.push_back(host.output(0)[i] + host.output(1)[i]);
    }
    return mono;
}

// Octave band levels (dB) from 125 Hz to 16 kHz.
std::vector<double> octaveBands(const std::vector<float>& mono) {
    constexpr std::size_t kSegment = 4096;
    const std::vector<double> psd = spectrum::welch(mono, kSegment, kRate);
    std::vector<double> levels;
    for (double low = 125.0; low < 10000.0; low *= 2.0)
        levels.push_back(10.0 * std::log10(spectrum::bandPower(psd, double(kRate) / kSegment, low, 2.0 * low) + 1e-30));
    return levels;
}

double largestBandDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double largest = 0.0;
    for (std::size_t band = 0; band < std::min(a.size(), b.size()); ++band)
        largest = std::max(largest, std::fabs(a[band] - b[band]));
    return largest;
}

vsthost::HostSettings realTime256() {
    vsthost::HostSettings settings;
    settings.offline = false;
    settings.blockSize = 256;
    return settings;
}

TEST(HostProgramChange, TheProgramAppliedOnTheAudioThreadSoundsAsTheProgramLoadedBeforePlaying) {
    const InstalledPlugin plugin;
    const int glass = plugin.program("01 "), bells = plugin.program("04 "), sub = plugin.program("09 ");
    const int init = plugin.program("16 ");
    ASSERT_GE(std::min({glass, bells, sub, init}), 0);
    const vsthost::HostSettings settings = realTime256();
    struct Case {
        int from, to;
    };
    const Case cases[] = {{glass, sub}, {sub, glass}, {bells, init}, {init, bells}, {sub, bells}};
    for (const Case& c : cases) {
        SCOPED_TRACE("program " + std::to_string(c.from) + " to " + std::to_string(c.to));
        vsthost::PluginHost loaded(settings);
        start(loaded, plugin, c.to);
        const std::vector<double> expected = octaveBands(heldChord(loaded, [] {}));
        loaded.unload();

        vsthost::PluginHost host(settings);
        start(host, plugin, c.from);
        const std::vector<double> got = octaveBands(heldChord(host, [&] { host.setProgram(c.to); }));
        host.unload();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t band = 0; band < got.size(); ++band)
            EXPECT_NEAR(got[band], expected[band], 1.5) << "octave from " << 125 * (1 << band) << " Hz";
    }
}

// A program change leaves a module row as it is, and its parts' values
// worked out from it, when the program it selects brings what the row was
// last read from and nothing has written the row since. Written it has: the
// host automates the layer's modules between two changes (from the thread
// that renders, or from another of its threads), and the change after that
// must give every parameter and the layer's program chunk exactly as the
// program loaded fresh has them, and the chord its spectrum.
TEST(HostProgramChange, ParametersAutomatedBetweenChangesAreAsInTheProgramLoadedFresh) {
    const InstalledPlugin plugin;
    const int glass = plugin.program("01 "), sub = plugin.program("09 ");
    ASSERT_GE(std::min(glass, sub), 0);
    const vsthost::HostSettings settings = realTime256();
    constexpr int kAutomated = 293;  // the edit layer's oscillators, filters, envelopes and LFOs
    const auto values = [&](vsthost::PluginHost& host) {
        std::vector<float> out;
        for (int i = 0; i < kAutomated; ++i) out.push_back(host.getParameter(i));
        return out;
    };
    // In real time a change lands at the start of a block once the plug-in's
    // own thread has the program ready, which a loaded machine delays: the
    // host renders on until what the change brings is there (and renders
    // the same count of blocks after the automation).
    const auto blocksUntil = [](vsthost::PluginHost& host, const std::function<bool()>& landed) {
        for (int b = 0; b < 4; ++b) host.processBlock({}, 256);
        return eventually([&] {
            if (landed()) return true;
            host.processBlock({}, 256);
            return false;
        });
    };

    // Each program's parameters and chunk as the program loaded fresh has them.
    const auto loadedFresh = [&](int program, std::vector<std::uint8_t>* chunk) {
        vsthost::PluginHost fresh(settings);
        start(fresh, plugin, program);
        for (int b = 0; b < 2; ++b) fresh.processBlock({}, 256);
        std::vector<float> out = values(fresh);
        if (chunk) *chunk = fresh.getChunk(true);
        fresh.unload();
        return out;
    };
    std::vector<std::uint8_t> expectedChunk;
    const std::vector<float> expected = loadedFresh(sub, &expectedChunk), glassValues = loadedFresh(glass, nullptr);
    ASSERT_NE(expected, glassValues);
    struct Case {
        const char* name;
        bool automate, fromAnotherThread;
    };
    // The chord's spectrum after the same changes without the automation.
    std::vector<double> expectedBands;
    for (const Case c : {Case{"no automation", false, false}, Case{"automation on the rendering thread", true, false},
                         Case{"automation from another thread", true, true}}) {
        SCOPED_TRACE(c.name);
        vsthost::PluginHost host(settings);
        start(host, plugin, glass);
        // To and fro, so that each row holds what both programs share.
        for (const int program : {sub, glass}) {
            host.setProgram(program);
            const std::vector<float>& brings = program == sub ? expected : glassValues;
            ASSERT_TRUE(blocksUntil(host, [&] { return values(host) == brings; })) << "program " << program;
        }
        const auto automate = [&] {
            for (int i = 0; i < kAutomated; ++i) host.setParameter(i, host.getParameter(i) < 0.5f ? 1.0f : 0.0f);
        };
        if (c.fromAnotherThread)
            std::thread(automate).join();
        else if (c.automate)
            automate();
        const auto moved = [&] {
            int count = 0;
            for (int i = 0; i < kAutomated; ++i) count += host.getParameter(i) != expected[std::size_t(i)] ? 1 : 0;
            return count;
        };
        if (c.automate) {
            ASSERT_TRUE(blocksUntil(host, [&] { return moved() > kAutomated / 2; })) << "the automation did not land";
        } else {
            blocksUntil(host, [] { return true; });  // the same blocks, nothing to wait for
        }
        host.setProgram(sub);
        // A row the change wrongly left as it stood never comes back: the
        // wait ends unmet and the comparison below names the parameters.
        blocksUntil(host, [&] { return values(host) == expected; });
        const std::vector<float> got = values(host);
        for (int i = 0; i < kAutomated; ++i)
            EXPECT_EQ(got[std::size_t(i)], expected[std::size_t(i)]) << "parameter " << i << " " << host.getParameterName(i);
        EXPECT_TRUE(host.getChunk(true) == expectedChunk);
        const std::vector<double> bands = octaveBands(heldChord(host, [] {}));
        if (!c.automate) expectedBands = bands;
        ASSERT_EQ(bands.size(), expectedBands.size());
        for (std::size_t band = 0; band < bands.size(); ++band)
            EXPECT_NEAR(bands[band], expectedBands[band], 1.5) << "octave from " << 125 * (1 << band) << " Hz";
        host.unload();
    }
}

// A bank file another program writes while the plug-in plays (a musician's
// editor, a copy over it) is read again: the next MIDI program change that
// selects it plays what the file holds now, not what it held when the bank
// was opened.
TEST(MidiProgramChange, ABankFileWrittenAgainPlaysWhatItHoldsNow) {
    const InstalledPlugin plugin;
    const int glass = plugin.program("01 "), bells = plugin.program("04 "), init = plugin.program("16 ");
    ASSERT_GE(std::min({glass, bells, init}), 0);
    const vsthost::HostSettings settings = realTime256();
    const auto played = [&](int program) {
        vsthost::PluginHost host(settings);
        start(host, plugin, program);
        auto bands = octaveBands(heldChord(host, [] {}));
        host.unload();
        return bands;
    };
    const std::vector<double> playedBells = played(bells), playedInit = played(init);
    // What this test tells apart.
    ASSERT_GT(largestBandDifference(playedBells, playedInit), 6.0);

    vsthost::PluginHost host(settings);
    start(host, plugin, glass);
    for (int b = 0; b < 4; ++b) host.processBlock({}, 256);
    const std::string file = plugin.bankFile("04 Crystal Bells.fxp");
    writeFile(file, readFile(plugin.bankFile("16 Init.fxp")));
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    // The host idles as hosts do (about a second of idle calls).
    for (int i = 0; i < 25; ++i) host.idle();
    const std::vector<vsthost::MidiEvent> change{{0, {0xC0, std::uint8_t(bells), 0}}};
    const std::vector<double> got = octaveBands(heldChord(host, [] {}, change));
    host.unload();
    EXPECT_LT(largestBandDifference(got, playedInit), 1.5);
}

}  // namespace
