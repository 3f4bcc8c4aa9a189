// Host programs through the built plug-in in the render tool: the factory
// bank folder beside the library is what a host lists, selects and names.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/plugin/FxpFile.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"
#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"

namespace {

constexpr int kSpreadEntry = 64;  // "Osc 1 Spread" of the current layer

// The host parameter display of a spread value, as the plug-in shows it.
std::string spreadDisplay(Vesprain_c& synth, int spread) {
    synth.layerGlobalPart().setInt(0, VesprainGlo_c::kSpread0, spread);
    char text[vst::kVstMaxParamStrLen + 1] = {};
    synth.getParameterDisplay(kSpreadEntry, text);
    return text;
}

TEST(RenderToolPrograms, ThePresetFolderBesideThePluginIsTheHostsPrograms) {
    hosttest::TempDir dir;
    const std::filesystem::path library = dir.file("Zarvel2.so");
    std::filesystem::copy_file(ZARVEL_PLUGIN_PATH, library);
    const std::filesystem::path bank = std::filesystem::path(dir.file("Zarvel3Banks")) / "Ambient Sounds";
    std::filesystem::create_directories(bank);

    // Two layer programs told apart by their spread.
    std::string secondDisplay, lowestDisplay;
    {
        testing_support::SettingsSandbox settings;
        TestHost host;
        TestHostScope scope(host);
        testing_support::ScriptedNotifier notifier;
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        Vesprain_c maker(&TestHost::callback);
        maker.resume();
        for (const auto& [name, spread] : {std::pair<const char*, int>{"First Light", 700}, {"Second Wind", 3100}}) {
            const std::string shown = spreadDisplay(maker, spread);
            if (spread == 3100) secondDisplay = shown;
            void* data = nullptr;
            const int size = maker.getLayerProgramChunk(0, &data);
            ASSERT_GT(size, 0);
            const std::string path = (bank / (std::string(name) + ".fxp")).string();
            ASSERT_EQ(FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, name, data, size), FxpFile_c::Result::kOk);
        }
        EXPECT_NE(spreadDisplay(maker, 700), secondDisplay);
        maker.setParameter(kSpreadEntry, 0.0f);
        char text[vst::kVstMaxParamStrLen + 1] = {};
        maker.getParameterDisplay(kSpreadEntry, text);
        lowestDisplay = text;
        EXPECT_NE(lowestDisplay, secondDisplay);
        maker.close();
    }

    // The library given by a relative path, as hosts may load it: the
    // folder beside it is still found.
    const hosttest::ToolResult run = hosttest::runTool(
        dir,
        {"--plugin", std::filesystem::relative(library).string(), "--out", dir.file("out.wav"), "--tail", "0",
         "--list-programs", "--program", "1", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("program 0 \"First Light\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 1 \"Second Wind\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 2 \"empty\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 127 \"empty\"\n"), std::string::npos) << run.out;
    // effSetProgram loaded the second file: its name and its sound.
    EXPECT_NE(run.out.find("current program 1 \"Second Wind\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parameter 64 Osc 1 Spread = " + secondDisplay + " "), std::string::npos) << run.out;

    // A value given on the command line holds on top of the selected program.
    const hosttest::ToolResult set = hosttest::runTool(
        dir,
        {"--plugin", library.string(), "--out", dir.file("set.wav"), "--tail", "0", "--program", "1", "--parameter",
         std::to_string(kSpreadEntry) + "=0", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find("parameter 64 Osc 1 Spread = " + lowestDisplay + " "), std::string::npos) << set.out;

    // Without --program the value holds on top of the program the plug-in
    // loads (the first of the folder).
    const hosttest::ToolResult loaded = hosttest::runTool(
        dir,
        {"--plugin", library.string(), "--out", dir.file("loaded.wav"), "--tail", "0", "--parameter",
         std::to_string(kSpreadEntry) + "=0", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("parameter 64 Osc 1 Spread = " + lowestDisplay + " "), std::string::npos) << loaded.out;

    // Quiet: the same selection, nothing printed.
    const hosttest::ToolResult quiet = hosttest::runTool(
        dir, {"--plugin", library.string(), "--out", dir.file("quiet.wav"), "--tail", "0", "--program", "1", "--quiet"},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// The factory bank's first multi draws random numbers (analog drift, noise):
// renders with the same seed are the same file, a render seeded otherwise
// is not; without a seed a render repeats too, and "random" seeds from the
// clock.
TEST(RenderToolPrograms, RendersWithTheSameSeedRepeat) {
    hosttest::TempDir dir;
    const std::vector<std::string> environment = {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"),
                                                  "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")};
    const auto render = [&](const std::string& name, const char* seed) {
        std::vector<std::string> arguments = {"--plugin", ZARVEL_PLUGIN_PATH, "--out", dir.file(name), "--tail",
                                              "0.2",      "--quiet"};
        if (seed) arguments.insert(arguments.end(), {"--seed", seed});
        const hosttest::ToolResult run = hosttest::runTool(dir, arguments, environment);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(dir.file(name), std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<char> first = render("a.wav", "7");
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(render("b.wav", "7"), first);
    EXPECT_NE(render("c.wav", "8"), first);
    const std::vector<char> unseeded = render("d.wav", nullptr);
    EXPECT_EQ(render("e.wav", nullptr), unseeded);
    EXPECT_NE(render("f.wav", "random"), render("g.wav", "random"));
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--seed", "-1"}).options);
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--seed", "4294967296"}).options);
}

// A standard MIDI file of one track: 480 ticks to the quarter note at 125
// bpm, so that a tick is a millisecond; events as (ms, status, data 1, data 2).
std::vector<std::uint8_t> millisecondFile(const std::vector<std::array<int, 4>>& events) {
    std::vector<std::uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};  // 480,000 us a quarter note
    int at = 0;
    for (const auto& [ms, status, a, b] : events) {
        int delta = ms - at;
        at = ms;
        std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(delta & 0x7F)};
        for (delta >>= 7; delta > 0; delta >>= 7) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (delta & 0x7F)));
        track.insert(track.end(), bytes.begin(), bytes.end());
        track.insert(track.end(), {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(size >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The amplitude of the left channel at hz over frames [from, to): the
// Hann-windowed correlation with a sine and a cosine.
double amplitudeAt(const std::vector<float>& stereo, double rate, double hz, int from, int to) {
    double re = 0.0, im = 0.0, weights = 0.0;
    for (int i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i - from) / (to - from));
        const double phase = 2.0 * M_PI * hz * i / rate;
        re += w * stereo[2 * static_cast<std::size_t>(i)] * std::cos(phase);
        im += w * stereo[2 * static_cast<std::size_t>(i)] * std::sin(phase);
        weights += w;
    }
    return 2.0 * std::hypot(re, im) / weights;
}

// "16 Init" with the layer's "Voices" at 4 (host parameter 511 at 0.25) at
// 48 kHz: key 48 at 0.500 s, let go at 0.510 s (its 1 ms release ends long
// before the next note); keys 61, 63 and 66 together at 0.505 s; key 70 at
// 0.535 s on the voice key 48 left; key 76 at 0.550 s takes the voice of the
// oldest held note, key 61, the first of the three started at one frame.
// Key 70, 15 ms younger, plays on. Offline and with the host reporting real
// time alike: voice ages are frames of audio, not the machine's clock.
TEST(RenderToolPrograms, TheOldestNoteGivesUpItsVoiceOfflineAndInRealTime) {
    hosttest::TempDir dir;
    const std::vector<std::string> environment = {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"),
                                                  "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")};
    const std::string midi = dir.write(
        "steal.mid", millisecondFile({{500, 0x90, 48, 100},
                                      {505, 0x90, 61, 100},
                                      {505, 0x90, 63, 100},
                                      {505, 0x90, 66, 100},
                                      {510, 0x80, 48, 0},
                                      {535, 0x90, 70, 100},
                                      {550, 0x90, 76, 100},
                                      {800, 0x80, 61, 0},
                                      {800, 0x80, 63, 0},
                                      {800, 0x80, 66, 0},
                                      {800, 0x80, 70, 0},
                                      {800, 0x80, 76, 0}}));
    constexpr double kRate = 48000.0;
    const auto keyHz = [](int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); };
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "real time" : "offline");
        const std::string out = dir.file(realtime ? "realtime.wav" : "offline.wav");
        std::vector<std::string> arguments = {"--plugin",  ZARVEL_PLUGIN_PATH, "--midi",      midi,    "--out",
                                              out,         "--sample-rate",   "48000",     "--program", "15",
                                              "--parameter", "511=0.25",      "--tail",    "0.1",     "--quiet"};
        if (realtime) arguments.push_back("--realtime");
        const hosttest::ToolResult run = hosttest::runTool(dir, arguments, environment);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> stereo(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(file, stereo.data(), info.frames);
        sf_close(file);
        ASSERT_EQ(info.channels, 2);
        ASSERT_GE(info.frames, 38400);

        // From 0.56 s to 0.79 s: the four notes that hold their voices.
        const int from = 26880, to = 37920;
        double weakestHeld = 1.0;
        for (int key : {63, 66, 70, 76}) weakestHeld = std::min(weakestHeld, amplitudeAt(stereo, kRate, keyHz(key), from, to));
        ASSERT_GT(weakestHeld, 1e-3) << "the held notes are not heard";
        EXPECT_LT(amplitudeAt(stereo, kRate, keyHz(61), from, to), 0.05 * weakestHeld) << "key 61 plays on";
    }
}

TEST(RenderToolPrograms, ParsesTheProgramOptions) {
    const vsthost::ParsedCommandLine parsed =
        vsthost::parseCommandLine({"--plugin", "p.so", "--list-programs", "--program", "3", "--show-parameter=64"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->listPrograms);
    EXPECT_EQ(parsed.options->program, 3);
    EXPECT_EQ(parsed.options->parameter, 64);
    for (const char* bad : {"-1", "x", ""}) {
        const vsthost::ParsedCommandLine refused = vsthost::parseCommandLine({"--plugin", "p.so", "--program", bad});
        EXPECT_FALSE(refused.options) << bad;
    }
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--list-programs=1"}).options);
    // Listings with --quiet would show nothing: refused.
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--quiet", "--list-programs"}).options);
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--show-parameter", "3", "--quiet"}).options);
}

}  // namespace
