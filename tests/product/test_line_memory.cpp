// The memory of the effect slots' lines through the host's rate calls: a
// host that sends the rate again (as many do before every resume), or a new
// rate, leaves every slot of a kind with lines holding a block it can play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/SettingsSandbox.h"
#include "support/ScriptedNotifier.h"
#include "support/TestHost.h"

namespace {

using G = VesprainGlo_c;
using K = VesprainInst_c;

class LineMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.setSampleRate(44100.0f);
        synth.setBlockSize(256);
        synth.resume();
    }
    void TearDown() override { synth.close(); }

    void setKind(int layer, int slot, int kind) {
        constexpr int kTypes[K::kSlots] = {G::kEff0Type, G::kEff1Type, G::kEff2Type, G::kEff3Type};
        G& glo = synth.layerGlobalPart();
        glo.setInt(layer, kTypes[slot], kind);
        synth.onParameterChanged(layer, &glo, kTypes[slot]);
    }
    void render(int blocks) {
        std::vector<float> left(256), right(256);
        float* outs[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            synth.processReplacing(nullptr, outs, 256);
            synth.processIdleCommands();
        }
    }

    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    Vesprain_c synth{&TestHost::callback};
};

// Every kind with lines in some slot; then the same rate again, a rate whose
// blocks have the sizes of the last (48 kHz after 44.1 kHz for the delay), a
// rate that needs larger ones, and that one again.
TEST_F(LineMemoryTest, EverySlotHoldsItsLinesThroughTheHostsRateCalls) {
    const int kinds[] = {K::kDelay, K::kChorus, K::kFlanger, K::kReverb, K::kStereoDelay};
    int n = 0;
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer)
        for (int slot = 0; slot < K::kSlots; ++slot) setKind(layer, slot, kinds[n++ % 5]);
    render(2);
    for (const float rate : {44100.0f, 44100.0f, 48000.0f, 96000.0f, 96000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        synth.suspend();
        synth.setSampleRate(rate);
        synth.resume();
        render(2);
        for (int layer = 0; layer < Vesprain_c::kLayers; ++layer)
            for (int slot = 0; slot < K::kSlots; ++slot) {
                const VariatorBase_c* effect = synth.layer(layer).activeEffect(slot);
                ASSERT_NE(effect, nullptr);
                EXPECT_TRUE(effect->hasMemory()) << "layer " << layer << " slot " << slot;
                EXPECT_TRUE(effect->isReady()) << "layer " << layer << " slot " << slot;
            }
    }
    EXPECT_EQ(synth.effectMemoryShortfalls(), 0u);
}

}  // namespace
