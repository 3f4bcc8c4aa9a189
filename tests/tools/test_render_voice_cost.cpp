// The render tool's cost per voice: one plug-in alone, and against a peer
// measured the same way in the same run.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"
#include "tools/render/VoiceCost.h"

namespace {

using hosttest::runTool;
using hosttest::TempDir;

// The fake plug-in serves as both subject and peer, so the two result rows carry the same name and
// only their leading labels tell them apart.
TEST(RenderToolVoiceCost, PrintsBothPluginsAndTheRatioWithoutWritingAWav) {
    TempDir dir;
    const std::string out = dir.file("unused.wav");
    const hosttest::ToolResult result =
        runTool(dir, {"--plugin", hosttest::fakePluginPath(), "--out", out, "--voice-cost", "4", "--measure-seconds",
                      "0.2", "--compare-peer", hosttest::fakePluginPath()});
    ASSERT_EQ(result.exitCode, vsthost::kExitOk) << result.out << result.err;
    EXPECT_NE(result.out.find("voice cost    Fake Synth: no notes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("peer          Fake Synth: no notes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("4 voices"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ratio         "), std::string::npos) << result.out;
    // The run was given an output path, so a missing file shows that measuring ignores it rather
    // than that no path was known.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Every held note is a key of its own, as many as asked for: a plug-in that
// plays one voice per key plays them all.
TEST(RenderToolVoiceCost, HoldsEachNoteOnAKeyOfItsOwn) {
    // The measurement is called directly here, not through runTool, so that the fixture can read
    // the events the fake plug-in logged.
    hosttest::FixtureLibrary fixture;
    // 128 is the tightest case: MIDI keys run from 0 to 127, so every key is needed exactly once.
    for (const int voices : {1, 19, 20, 32, 128}) {
        SCOPED_TRACE(voices);
        vsthost::VoiceCostOptions options;
        options.voices = voices;
        options.seconds = 0.01;
        options.passes = 1;
        std::string error;
        bool badArgument = false;
        // A failed measurement ends the test here, before the log is read as if it belonged to
        // this voice count.
        ASSERT_TRUE(vsthost::measureVoiceCost(hosttest::fakePluginPath(), vsthost::HostSettings{}, std::nullopt, {},
                                              options, error, badArgument))
            << error;
        // A set drops repeats: 20 note-ons over 19 different keys would leave 19 entries and fail
        // the size check.
        std::set<int> held;
        const fakeplugin::Log& log = fixture.lastClosed();
        // The mask drops the channel, so 0x93 counts as a note-on like 0x90; a note-on with
        // velocity 0 means note-off in MIDI and is left out.
        for (int i = 0; i < log.numEvents; ++i)
            if ((log.events[i].data[0] & 0xF0) == 0x90 && log.events[i].data[2] > 0) held.insert(log.events[i].data[1]);
        EXPECT_EQ(held.size(), static_cast<std::size_t>(voices));
        EXPECT_LE(*held.rbegin(), 127);
    }
}

// The program given is the one measured, and named.
TEST(RenderToolVoiceCost, MeasuresTheProgramGiven) {
    TempDir dir;
    const hosttest::ToolResult result =
        runTool(dir, {"--plugin", ZARVEL_PLUGIN_PATH, "--voice-cost", "2", "--measure-seconds", "0.1", "--program", "3"},
                {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(result.exitCode, vsthost::kExitOk) << result.err;
    // Program numbers count from zero, while the name expected for program 3 starts with 04.
    EXPECT_NE(result.out.find("program       3 \"04 "), std::string::npos) << result.out;
}

// The first refusal comes from parsing alone; the second passes parsing and fails in the run,
// where the error's prefix tells which plug-in was at fault.
TEST(RenderToolVoiceCost, RefusesAPeerWithoutAVoiceCountAndAMissingPeer) {
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "x.so", "--compare-peer", "y.so"}).options);
    TempDir dir;
    const hosttest::ToolResult result = runTool(
        dir, {"--plugin", hosttest::fakePluginPath(), "--voice-cost", "2", "--measure-seconds", "0.1", "--compare-peer",
              dir.file("missing.so")});
    EXPECT_EQ(result.exitCode, vsthost::kExitPlugin) << result.out << result.err;
    EXPECT_NE(result.err.find("peer: "), std::string::npos) << result.err;
}

}  // namespace
