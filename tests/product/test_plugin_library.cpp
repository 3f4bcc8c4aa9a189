// The built plug-in library, loaded through its exported entry point by our
// reference host.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "framework/parts/ParamDef.h"
#include "framework/parts/Parameter.h"
#include "platform/os/ThreadRole.h"
#include "product/HostParameterTable.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"
#include "tools/render/DemoPhrase.h"
#include "tools/render/PluginHost.h"
#include "tools/render/Render.h"

namespace {

using vsthost::HostSettings;
using vsthost::PluginHost;

// A copy of the built library in a folder of its own, without the factory
// bank that the build puts beside it (its first resume plays the instrument's
// own first sound), and settings of its own for the test's lifetime.
class IsolatedLibrary {
public:
    IsolatedLibrary() {
        path_ = folder_.path("Zarvel2.so");
        std::filesystem::copy_file(ZARVEL_PLUGIN_PATH, path_);
    }
    const std::string& path() const { return path_; }

private:
    testing_support::SettingsSandbox settings_;
    testing_support::TempFolder folder_;
    std::string path_;
};

TEST(PluginLibraryTest, EntryGivesTheInstrumentsRecord) {
    const IsolatedLibrary library;
    PluginHost host;
    ASSERT_TRUE(host.load(library.path())) << host.error();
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
    const IsolatedLibrary library;
    HostSettings settings;
    settings.hostVersion = 0;
    PluginHost host(settings);
    EXPECT_FALSE(host.load(library.path()));
}

TEST(PluginLibraryTest, RendersTheDemoAtAnyBlockSize) {
    const IsolatedLibrary library;
    for (int blockSize : {1, 7, 64, 256, 1024}) {
        SCOPED_TRACE(blockSize);
        HostSettings settings;
        settings.blockSize = blockSize;
        PluginHost host(settings);
        ASSERT_TRUE(host.load(library.path())) << host.error();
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
    const IsolatedLibrary library;
    PluginHost host;
    ASSERT_TRUE(host.load(library.path())) << host.error();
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

namespace {

using vsthost::PluginHost;

// What a host sees of every map entry in every layer block, against the
// table and the parts of an instrument made in this process (same defaults,
// layer 0 current): named entries their own names (whole, up to 25
// characters), hidden ones "hidden", the rest "reserved"; the label is the
// owner's name of the parameter and the display its value text, "-" for
// entries without owner.
TEST(PluginLibraryTest, EveryIndexAnswersItsNameLabelAndDisplay) {
    const IsolatedLibrary library;
    TestHost testHost;
    TestHostScope scope{testHost};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    Vesprain_c reference{&TestHost::callback};
    reference.resume();

    PluginHost host;
    ASSERT_TRUE(host.load(library.path())) << host.error();
    host.resume();
    constexpr int kStride = 1280;
    for (int m = 0; m < kStride; ++m) {
        std::string name = "reserved", label = "-", display = "-";
        if (m < kHostParameterRowCount) {
            const HostParameterRow& row = kHostParameterRows[m];
            name = m < kHostNamedEntries ? row.name : "hidden";
            if (Part_c* owner = reference.hostParameterOwner(row.owner, row.slot)) {
                const int layer = row.layerCode < 0 ? 0 : row.layerCode;
                label = std::string(row.parameterName).substr(0, Part_c::kNameChars - 1);
                char text[vst::kVstMaxLabelLen] = {};
                owner->getDisplay(layer, row.parameter, text, sizeof text);
                display = text;
            }
            // The arpeggiator's steps are bytes of data: the host sees no text.
            if (row.parameterName && std::string(row.parameterName) == "StepData") display = "";
        }
        for (int block = 0; block < 5 && block * kStride + m < host.numParams(); ++block) {
            const int index = block * kStride + m;
            SCOPED_TRACE(testing::Message() << "host index " << index);
            ASSERT_EQ(host.getParameterName(index), name);
            ASSERT_EQ(host.getParameterLabel(index), label);
            ASSERT_EQ(host.getParameterDisplay(index), display);
        }
    }
    // Spot checks in the instrument's own terms.
    EXPECT_EQ(host.getParameterName(178), "5s-Env O 1 Release Level");
    EXPECT_EQ(host.getParameterName(489), "Effect 1 Type1");
    EXPECT_EQ(host.getParameterLabel(511), "Voices");
    EXPECT_EQ(host.getParameterDisplay(511), "oo");
    EXPECT_EQ(host.getParameterDisplay(3 * kStride + 489), " Delay        ");
    EXPECT_EQ(host.getParameterName(715), "-");
    EXPECT_EQ(host.getParameterName(716), "hidden");
    EXPECT_EQ(host.getParameterName(1031), "reserved");

    // Reserved indexes read 0; the host writes named entries, not hidden ones.
    EXPECT_EQ(host.getParameter(1031), 0.0f);
    host.setParameter(64, 1.0f);  // "Osc 1 Spread"
    EXPECT_EQ(host.getParameter(64), 1.0f);
    host.setParameter(732, 1.0f);  // the matrix page, hidden
    EXPECT_EQ(host.getParameter(732), 0.0f);
    host.unload();
    reference.close();
}

}  // namespace
