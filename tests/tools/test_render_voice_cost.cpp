// The render tool's cost per voice: one plug-in alone, and against a peer
// measured the same way in the same run.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"

namespace {

using hosttest::runTool;
using hosttest::TempDir;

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
    EXPECT_FALSE(std::filesystem::exists(out));
}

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
