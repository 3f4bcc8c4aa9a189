// Settings that outlive a plug-in object or travel with a bank, routes chosen
// by a parameter, named ranges and the change callbacks of a full refresh.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/InBuffer2.h"
#include "framework/tools/OsLib.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/ThreadRole.h"
#include "support/SettingsSandbox.h"
#include "support/TestSynth.h"

namespace {

class SynthSettingsTest : public ::testing::Test {
protected:
    TestHost host;
    TestHostScope scope{host};
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
};

TEST_F(SynthSettingsTest, MachineSettingsSurviveANewPluginObject) {
    testing_support::SettingsSandbox sandbox;
    {
        TestSynth first;
        first.resume();
        first.setParameter(TestSynth::kFontColorEntry, 1.0f);  // "White   "
        first.processIdleCommands();
        first.close();
    }
    TestSynth second;
    second.resume();
    EXPECT_EQ(second.systemSettings().getInt(0, SysGlo_c::kFontColor), 2);
    second.close();
}

// Writing the settings store is file I/O: never under a layer's parameter
// lock (which the audio side tries) and never on a host's automation thread.
// Such changes reach the store from the next idle drain.
TEST_F(SynthSettingsTest, SettingsChangedInsideAWriteOrOffTheUserInterfaceSideWaitForTheIdleDrain) {
    testing_support::SettingsSandbox sandbox;
    auto stored = [] {
        std::string value;
        const os::SettingsRead answer = os::readSetting(OsLib_c::kRegistryKey, "Zarvel3SysGlo", value);
        return answer == os::SettingsRead::Found ? value : std::string("<absent>");
    };
    TestSynth synth;
    synth.resume();
    const std::string before = stored();

    synth.setParameter(TestSynth::kFontColorEntry, 1.0f);  // holds the first layer's lock
    EXPECT_EQ(synth.systemSettings().getInt(0, SysGlo_c::kFontColor), 2);
    EXPECT_EQ(stored(), before);
    synth.processIdleCommands();
    const std::string white = stored();
    EXPECT_NE(white, before);

    std::thread automation([&synth] { synth.setParameter(TestSynth::kFontColorEntry, 0.5f); });
    automation.join();
    EXPECT_EQ(synth.systemSettings().getInt(0, SysGlo_c::kFontColor), 1);
    EXPECT_EQ(stored(), white);
    synth.processIdleCommands();
    EXPECT_NE(stored(), white);

    TestSynth next;
    next.resume();
    EXPECT_EQ(next.systemSettings().getInt(0, SysGlo_c::kFontColor), 1);
    next.close();
    synth.close();
}

TEST_F(SynthSettingsTest, RouteChosenByAParameterFollowsItsValue) {
    TestSynth synth;
    synth.resume();
    InBuffer2_c low, high;
    low.init("low", 256, 1, antiDenormalPattern(), false, false);
    high.init("high", 256, 1, antiDenormalPattern(), false, false);
    TestModule& owner = synth.testVoice(0).module;
    synth.addAudioRoute("LP out", synth.moduleRow, &low, nullptr, &owner, TestModule::kMode, 0);
    synth.addAudioRoute("HP out", synth.moduleRow, &high, nullptr, &owner, TestModule::kMode, 1);
    for (int v = 0; v < 3; ++v) synth.testVoice(v).module.startNote(1, Note_c(60, 100), false);
    owner.setInt(1, TestModule::kMode, 1);
    synth.applyAudioRoutes(1);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(synth.testVoice(v).module.outputA(), &high) << v;
    owner.setInt(1, TestModule::kMode, 0);
    synth.applyAudioRoutes(1);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(synth.testVoice(v).module.outputA(), &low) << v;
    EXPECT_EQ(synth.testVoice(5).module.outputA(), nullptr);  // plays no note in layer 1
    synth.close();
}

// A named range writes its source's text into "Global Display": the display
// alone, "display unit" (mode 2) or "name display unit" (mode 3); a range
// with per-row texts does so for every row, each with that row's value.
TEST_F(SynthSettingsTest, NamedRangesComposeTheGlobalDisplay) {
    struct Case {
        int mode;
        int perRow;
        std::vector<std::string> texts;  // "Global Display" of layers 0..3
    };
    const Case cases[] = {
        {0, 0, {"25", "", "", ""}},
        {2, 0, {"25 Hz", "", "", ""}},
        {3, 0, {"Cutoff 25 Hz", "", "", ""}},
        {0, 1, {"25", "10", "20", "30"}},
        {2, 1, {"25 Hz", "10 Hz", "20 Hz", "30 Hz"}},
        {3, 1, {"Cutoff 25 Hz", "Cutoff 10 Hz", "Cutoff 20 Hz", "Cutoff 30 Hz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " per row " << c.perRow);
        TestSynth synth;
        synth.resume();
        synth.mapEntry(TestSynth::kCutoffEntry)->renameFlag = true;
        for (int l = 1; l < 4; ++l) synth.testVoice(0).module.setInt(l, TestModule::kCutoff, 10 * l);
        synth.addNamedRange(TestSynth::kHiddenEntry, 0, 4, c.perRow, c.mode);
        synth.setParameterAutomated(TestSynth::kCutoffEntry, 0.25f);
        for (int l = 0; l < 4; ++l) {
            std::string text;
            synth.layerGlobals().getTextString(l, SynGloIns_c::kGlobalDisplay, text);
            EXPECT_EQ(text, c.texts[static_cast<std::size_t>(l)]) << "layer " << l;
        }
        synth.close();
    }
}

TEST_F(SynthSettingsTest, FullRefreshRunsEveryChangeCallback) {
    struct CallbackSynth : TestSynth {
        void counted(int mapIndex, Part_c*, int) { calls.push_back(mapIndex); }
        std::vector<int> calls;
    } synth;
    synth.resume();
    const auto counted = static_cast<EPAS_c::ChangeCallback>(&CallbackSynth::counted);
    // Entries far apart, set out of order; one set and cleared again.
    synth.mapEntry(TestSynth::kHiddenEntry)->setChangeCallback(counted);
    synth.mapEntry(TestSynth::kCutoffEntry)->setChangeCallback(counted);
    synth.mapEntry(TestSynth::kModeEntry)->setChangeCallback(counted);
    synth.mapEntry(TestSynth::kModeEntry)->setChangeCallback(nullptr);
    synth.calls.clear();
    synth.initLayer(1);
    EXPECT_EQ(synth.calls, (std::vector<int>{TestSynth::kCutoffEntry, TestSynth::kHiddenEntry}));
    synth.mapEntry(TestSynth::kHiddenEntry)->setChangeCallback(nullptr);
    synth.calls.clear();
    synth.initLayer(1);
    EXPECT_EQ(synth.calls, std::vector<int>{TestSynth::kCutoffEntry});
    synth.setParameter(TestSynth::kCutoffEntry, 0.5f);  // host writes run it too
    EXPECT_EQ(synth.calls.size(), 2u);
    synth.close();
}

TEST_F(SynthSettingsTest, SoloAfterABankLoadRestoresTheBanksMutes) {
    TestSynth synth;
    synth.resume();
    std::vector<float> left(16), right(16);
    float* outs[2] = {left.data(), right.data()};
    synth.processReplacing(nullptr, outs, 16);  // ready: solo bookkeeping runs
    ParaSet_c* settings = synth.layerGlobals().parameterSet();
    auto solo = [&](int layer, int on) {
        settings->setValue(layer, SynGloIns_c::kSolo, on);
        synth.applySoloMute(layer, true, 0, 3, false);
    };
    solo(3, 1);  // a solo before the bank: its bookkeeping must not leak into the bank
    const std::vector<int> bankMutes = {0, 1, 0, 1};
    {
        TestSynth source;
        source.resume();
        for (int l = 0; l < 4; ++l) source.layerGlobals().parameterSet()->setValue(l, SynGloIns_c::kMute, bankMutes[l]);
        void* data = nullptr;
        const int size = source.getChunk(&data, false);
        ASSERT_GT(size, 0);
        std::vector<unsigned char> bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        ASSERT_GT(synth.setChunk(bank.data(), size, false), 0);
        source.close();
    }
    synth.processReplacing(nullptr, outs, 16);
    solo(2, 1);
    solo(2, 0);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(synth.layerSetting(l, SynGloIns_c::kMute), bankMutes[l]) << l;
    synth.close();
}

}  // namespace
