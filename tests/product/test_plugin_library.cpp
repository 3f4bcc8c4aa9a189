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
