// The built plug-in library, loaded through its exported entry point by our
// reference host.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/render/DemoPhrase.h"
#include "tools/render/PluginHost.h"
#include "tools/render/Render.h"

namespace {

using vsthost::HostSettings;
using vsthost::PluginHost;

TEST(PluginLibraryTest, EntryGivesTheInstrumentsRecord) {
    PluginHost host;
    ASSERT_TRUE(host.load(ZARVEL_PLUGIN_PATH)) << host.error();
    EXPECT_EQ(host.uniqueID(), vst::fourCC("Xn4b"));
    EXPECT_EQ(host.numParams(), 6399);
    EXPECT_EQ(host.numPrograms(), 128);
    const int required = vst::effFlagsIsSynth | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks;
    EXPECT_EQ(host.flags() & required, required);
    EXPECT_EQ(host.numOutputs(), 2);
    EXPECT_EQ(host.numInputs(), 2);
    host.unload();
}

TEST(PluginLibraryTest, HostWithoutVersionGetsNoRecord) {
    HostSettings settings;
    settings.hostVersion = 0;
    PluginHost host(settings);
    EXPECT_FALSE(host.load(ZARVEL_PLUGIN_PATH));
}

TEST(PluginLibraryTest, RendersTheDemoAtAnyBlockSize) {
    for (int blockSize : {1, 7, 64, 256, 1024}) {
        SCOPED_TRACE(blockSize);
        HostSettings settings;
        settings.blockSize = blockSize;
        PluginHost host(settings);
        ASSERT_TRUE(host.load(ZARVEL_PLUGIN_PATH)) << host.error();
        const auto phrase = vsthost::demoPhrase(settings.sampleRate, settings.tempo);
        const auto audio = vsthost::renderBlocks(host, phrase.events, 8192, blockSize);
        ASSERT_EQ(audio.size(), 2u * 8192u);
        for (float sample : audio) ASSERT_TRUE(std::isfinite(sample));
        host.unload();
    }
}

}  // namespace

namespace {

std::vector<std::pair<std::string, int>> blockTags(const std::vector<std::uint8_t>& chunk) {
    std::vector<std::pair<std::string, int>> tags;
    std::size_t p = 0;
    auto word = [&chunk](std::size_t at) {
        return static_cast<std::int32_t>(chunk[at] | (chunk[at + 1] << 8) | (chunk[at + 2] << 16) |
                                         (static_cast<std::uint32_t>(chunk[at + 3]) << 24));
    };
    while (p + 12 <= chunk.size()) {
        const std::int32_t tag = word(p), size = word(p + 4), order = word(p + 8);
        const char text[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                              static_cast<char>(tag), 0};
        tags.emplace_back(text, order);
        if (size < 12) break;
        p += static_cast<std::size_t>(size);
    }
    return tags;
}

TEST(PluginLibraryTest, BankChunkReachesAFixedPointThroughTheEntry) {
    PluginHost host;
    ASSERT_TRUE(host.load(ZARVEL_PLUGIN_PATH)) << host.error();
    host.resume();
    const std::vector<std::uint8_t> first = host.getChunk(false);
    ASSERT_FALSE(first.empty());
    const std::vector<std::pair<std::string, int>> expected = {{"SYG0", 0}, {"SYG1", 0}, {"SYG1", 1}, {"SYG1", 2},
                                                               {"SYG1", 3}, {"TUN0", 0}, {"PROG", 0}, {"PROG", 1},
                                                               {"PROG", 2}, {"PROG", 3}};
    EXPECT_EQ(blockTags(first), expected);
    host.setChunk(first, false);
    const std::vector<std::uint8_t> second = host.getChunk(false);
    host.setChunk(second, false);
    EXPECT_EQ(host.getChunk(false), second);

    // A layer program through the host's preset chunk calls.
    const std::vector<std::uint8_t> program = host.getChunk(true);
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(blockTags(program).front().first, "SYG2");
    EXPECT_EQ(host.setChunk(program, true), static_cast<vst::VstIntPtr>(program.size()));
    EXPECT_EQ(host.getChunk(true), program);
    host.unload();
}

}  // namespace
