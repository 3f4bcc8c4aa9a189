// The render tool's real-time check: it fails a run in which the plug-in
// allocates or waits for a lock on the audio thread after the first block,
// or refuses work (a full queue, MIDI dropped),
// and passes our instrument while the host changes programs, effect kinds
// and parameters during the notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"
#include "tools/render/HostChanges.h"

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

// A host's audio thread does not stop for its user interface. The render
// thread waits for a user-interface thread that lags behind the music, but
// only briefly: a plug-in takes a host that renders nothing for long as
// stopped, and loads at once where it would otherwise have loaded between
// blocks. The fixture's effIdle stalls for a second and a half at a time.
TEST(RenderToolRealtime, TheRenderThreadDoesNotWaitLongForAStalledUserInterface) {
    hosttest::ScopedMode mode("slow-idle");
    vsthost::PluginHost host;
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
    vsthost::HostChangeOptions options;
    options.enabled = true;
    vsthost::HostChanges changes(host, options);
    changes.start();
    // 20 blocks of 512 frames: the audio is more than the allowed lead
    // ahead of the stalled thread from the fifth block on.
    std::chrono::steady_clock::duration longest{};
    for (int block = 1; block <= 20; ++block) {
        const auto before = std::chrono::steady_clock::now();
        changes.afterBlock(512 * block);
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
    }
    changes.stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), fakeplugin::kSlowIdleMs / 2);
    EXPECT_GE(hosttest::logOf(host).idleCalls, 1);
}

// A chord held while the MIDI file selects programs of the bank in turn at
// the start of every block, with no idle call from the host: the
// user-interface side never prepares a program again between its uses, and
// the audio side still applies each change (texts longer than the ones
// before among it) without allocating or waiting.
std::vector<std::uint8_t> programsOnEveryBlockFile(int changes, int programs) {
    // 480 ticks a quarter at 120 bpm and 48 kHz: 50 frames a tick, five a block of 250.
    std::vector<std::uint8_t> track = {0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100, 0x00, 0x90, 67, 100};
    for (int c = 0; c < changes; ++c) track.insert(track.end(), {0x05, 0xC0, std::uint8_t(c % programs)});
    track.insert(track.end(), {0x05, 0x80, 60, 0, 0x00, 0x80, 64, 0, 0x00, 0x80, 67, 0, 0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto size = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(std::uint8_t(size >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

TEST(RenderToolRealtime, ProgramsSelectedAgainBeforeTheUserInterfaceSidePreparesThemAllocateNothing) {
    TempDir dir;
    // Two programs in turn, and every program of the factory bank; offline,
    // and at the real-time process level.
    struct Case {
        int programs;
        bool realtime;
    };
    for (const Case c : {Case{2, false}, Case{2, true}, Case{16, false}, Case{16, true}}) {
        const int programs = c.programs;
        const bool realtime = c.realtime;
        SCOPED_TRACE(std::to_string(programs) + (realtime ? " programs, real time" : " programs, offline"));
        const std::string midi = dir.write("programs.mid", programsOnEveryBlockFile(64, programs));
        std::vector<std::string> arguments = {"--plugin", ZARVEL_PLUGIN_PATH, "--midi", midi, "--out",
                                              dir.file("out.wav"), "--sample-rate", "48000", "--block-size", "250",
                                              "--tail", "0.2", "--check-realtime"};
        if (realtime) arguments.push_back("--realtime");
        const hosttest::ToolResult result = runTool(dir, arguments);
        EXPECT_EQ(result.exitCode, vsthost::kExitOk) << result.out << result.err;
        EXPECT_NE(result.out.find("0 silenced blocks, 0 dropped events"), std::string::npos) << result.out;
        if (result.out.find(kNoHook) == std::string::npos) {
            EXPECT_NE(result.out.find("0 allocations, 0 frees, 0 lock waits, 0 contended locks"), std::string::npos)
                << result.out;
        }
    }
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
