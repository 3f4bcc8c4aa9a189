// The render tool's real-time check: it fails a run in which the plug-in
// allocates or waits for a lock on the audio thread after the first block,
// or refuses work (a full queue, MIDI dropped),
// and passes our instrument while the host changes programs, effect kinds
// and parameters during the notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"

namespace {

using hosttest::runTool;
using hosttest::TempDir;

constexpr const char* kNoHook = "no allocation hook";

TEST(RenderToolRealtime, FailsARunWithAllocationsOrLockWaitsOnTheAudioThread) {
    struct Case {
        const char* mode;
        const char* offence;  // in the failure message
        const char* where;    // a line naming the entry, or nullptr
    };
    for (const Case& c :
         {Case{"allocating", "allocations", "in processReplacing, block "}, Case{"lock-waits", "lock waits", nullptr},
          Case{"contended", "contended locks", "contended lock in processReplacing, block "},
          Case{"refusing", "refused", nullptr}}) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const hosttest::ToolResult result =
            runTool(dir,
                    {"--plugin", hosttest::fakePluginPath(), "--out", dir.file("out.wav"), "--tail", "0.2",
                     "--check-realtime"},
                    {std::string(fakeplugin::kModeVariable) + "=" + c.mode});
        if (std::string(c.mode) != "lock-waits" && std::string(c.mode) != "refusing" &&
            result.out.find(kNoHook) != std::string::npos)
            continue;  // a sanitizer build keeps its own allocator and locks
        EXPECT_EQ(result.exitCode, vsthost::kExitRealtime) << result.out << result.err;
        EXPECT_NE(result.err.find("real-time check failed"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.offence), std::string::npos) << result.err;
        if (c.where) {
            EXPECT_NE(result.err.find(c.where), std::string::npos) << result.err;
        }
    }
}

// The command CI runs: the demo phrase with a program change every half
// second from a user-interface thread that also saves and loads the state
// and reads names, the effect kinds and switches of the first layer and 48
// more parameters swept from the audio thread and from an automation thread
// of their own, in blocks of 64 frames.
TEST(RenderToolRealtime, InstrumentStaysRealTimeSafeWhileTheHostChangesIt) {
    TempDir dir;
    const hosttest::ToolResult result =
        runTool(dir, {"--plugin", ZARVEL_PLUGIN_PATH, "--out", dir.file("out.wav"), "--tail", "1", "--block-size", "64",
                      "--check-realtime", "--host-changes", "--busy-ui", "--automation-thread", "--program-seconds",
                      "0.5", "--automate", "454-496", "--automate-random", "48"});
    EXPECT_EQ(result.exitCode, vsthost::kExitOk) << result.out << result.err;
    EXPECT_NE(result.out.find("program changes"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("state saves and loads"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("busy UI       0 "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(" 0 editor openings"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("refused       0 idle commands, 0 audio commands, 0 MIDI events, 0 parameter writes, "
                              "0 host notices, 0 threads without a role"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("writes from a thread of its own"), std::string::npos) << result.out;
    if (result.out.find(kNoHook) == std::string::npos)
        EXPECT_NE(result.out.find("0 allocations, 0 frees, 0 lock waits, 0 contended locks"), std::string::npos)
            << result.out;
    else
        EXPECT_NE(result.out.find(" 0 lock waits"), std::string::npos) << result.out;
}

TEST(RenderToolRealtime, ParsesTheChangeOptions) {
    const auto parsed = vsthost::parseCommandLine(
        {"--plugin", "x.so", "--check-realtime", "--host-changes", "--automate", "3,8,20-22", "--automate-random", "5"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->checkRealtime);
    EXPECT_TRUE(parsed.options->hostChanges.enabled);
    EXPECT_EQ(parsed.options->hostChanges.automated, (std::vector<int>{3, 8, 20, 21, 22}));
    EXPECT_EQ(parsed.options->hostChanges.randomParameters, 5);
    EXPECT_FALSE(parsed.options->hostChanges.busyUserInterface);
    EXPECT_FALSE(parsed.options->hostChanges.automationThread);
    for (const char* bad : {"", "3,", "5-2", "-1", "a"})
        EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "x.so", "--automate", bad}).options) << bad;

    const auto threads =
        vsthost::parseCommandLine({"--plugin", "x.so", "--host-changes", "--busy-ui", "--automation-thread"});
    ASSERT_TRUE(threads.options) << threads.error;
    EXPECT_TRUE(threads.options->hostChanges.busyUserInterface);
    EXPECT_TRUE(threads.options->hostChanges.automationThread);
    for (const char* alone : {"--busy-ui", "--automation-thread"})
        EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "x.so", alone}).options) << alone;
}

}  // namespace
