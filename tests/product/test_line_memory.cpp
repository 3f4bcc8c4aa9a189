// The memory of the effect slots' lines and of the voices' comb rings: a
// host that sends the rate again (as many do before every resume), or a new
// rate, leaves every slot of a kind with lines holding a block it can play;
// the comb's rings exist while a layer or a walked program chooses the comb
// and go when none does; a comb that finds no ring plays as a switched-off
// filter until the user-interface side has made it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"

#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/EffectDriver.h"
#include "support/HostedProduct.h"
#include "support/SettingsSandbox.h"
#include "support/ScriptedNotifier.h"
#include "support/TestHost.h"

namespace {

using G = VesprainGlo_c;
using K = VesprainInst_c;

class LineMemoryTest : public ::testing::Test, protected testing_support::HostedProduct {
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
    void switchOn(int layer, int slot, bool on) {
        constexpr int kOn[K::kSlots] = {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On};
        G& glo = synth.layerGlobalPart();
        glo.setInt(layer, kOn[slot], on ? 1 : 0);
        synth.onParameterChanged(layer, &glo, kOn[slot]);
    }
    void render(int blocks) {
        std::vector<float> left(256), right(256);
        float* outs[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            synth.processReplacing(nullptr, outs, 256);
            synth.processIdleCommands();
        }
    }
    void setFilter(int layer, int slot, int kind) {
        const int index = slot == 0 ? G::kVar0Type : G::kVar1Type;
        G& glo = synth.layerGlobalPart();
        glo.setInt(layer, index, kind);
        synth.onParameterChanged(layer, &glo, index);
    }
    const Part_c& comb(int voice, int slot) const {
        return *const_cast<Vesprain_c&>(synth).productVoice(voice).part(VesprainTone_c::kComb0 + slot);
    }

    static constexpr int kCream = 1;
    static constexpr int kComb = 3;
};

// Every kind with lines in some slot; then the same rate again, a rate whose
// blocks have the sizes of the last (48 kHz after 44.1 kHz for the delay), a
// rate that needs larger ones, and that one again.
TEST_F(LineMemoryTest, EverySlotHoldsItsLinesThroughTheHostsRateCalls) {
    const int kinds[] = {K::kDelay, K::kChorus, K::kFlanger, K::kReverb, K::kStereoDelay};
    int n = 0;
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer)
        for (int slot = 0; slot < K::kSlots; ++slot) {
            switchOn(layer, slot, true);
            setKind(layer, slot, kinds[n++ % 5]);
        }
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

// A slot holds lines only while it is switched on: off (as in a plain
// program) it holds none, switched on by automation on the audio thread it
// takes the spare block the pool keeps for that and plays at once, and it
// gives the block back after two seconds of audio switched off, not at a
// quick off and on.
TEST_F(LineMemoryTest, ASlotHoldsItsLinesWhileSwitchedOnAndGivesThemBackAfterTwoSecondsOff) {
    EffectMemoryPool_c& pool = synth.effectMemory();
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer)
        for (int slot = 0; slot < K::kSlots; ++slot) {
            switchOn(layer, slot, false);
            setKind(layer, slot, K::kDelay);
        }
    // A held note keeps the layer rendering.
    test_support::MidiEvents on;
    on.add(0, 0x90, 57, 100);
    synth.processEvents(on.list());
    render(2);
    const VesprainInst_c& layer = synth.layer(0);
    EXPECT_FALSE(layer.holdsLines(2));
    EXPECT_EQ(pool.blocks(K::kDelay), 1);  // the spare

    auto switchOnAudio = [&](bool state) {
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        switchOn(0, 2, state);
    };
    switchOnAudio(true);
    render(1);
    EXPECT_TRUE(layer.holdsLines(2));
    EXPECT_TRUE(layer.activeEffect(2)->isReady());
    EXPECT_EQ(synth.effectMemoryShortfalls(), 0u);
    EXPECT_EQ(pool.blocks(K::kDelay), 2);  // in the slot, and a new spare

    constexpr int kBlocksPerSecond = 44100 / 256;
    switchOnAudio(false);
    render(kBlocksPerSecond);
    switchOnAudio(true);
    render(1);
    switchOnAudio(false);
    render(kBlocksPerSecond + 10);
    EXPECT_TRUE(layer.holdsLines(2)) << "a quick off and on starts the two seconds again";
    render(kBlocksPerSecond);
    EXPECT_FALSE(layer.holdsLines(2));
    EXPECT_EQ(pool.blocks(K::kDelay), 1);
    EXPECT_EQ(synth.effectMemoryShortfalls(), 0u);
}

// The comb chosen on the user-interface side: its slot's rings are made at
// once, one for every voice, and a note plays the comb; chosen away, the
// rings go, the last one when the voice that played the comb starts its
// next note.
TEST_F(LineMemoryTest, CombRingsExistWhileALayerChoosesTheComb) {
    VoiceRingPool_c& rings = synth.combRings();
    EXPECT_EQ(rings.rings(), 0);
    setFilter(2, 1, kComb);
    EXPECT_EQ(rings.rings(), Vesprain_c::kVoices);
    EXPECT_TRUE(rings.wanted(1));
    EXPECT_FALSE(rings.wanted(0));
    VesprainTone_c& voice = synth.productVoice(7);
    voice.playNote(2, NoteC_c(60, 100, 0), false, false);
    render(1);
    EXPECT_EQ(voice.liveFilter(1), voice.part(VesprainTone_c::kComb0 + 1));
    EXPECT_TRUE(comb(7, 1).isReady());

    setFilter(2, 1, kCream);
    EXPECT_EQ(rings.rings(), 1);  // the ring voice 7 holds
    voice.playNote(2, NoteC_c(62, 100, 0), false, false);
    EXPECT_FALSE(comb(7, 1).isReady());
    synth.processIdleCommands();
    EXPECT_EQ(rings.rings(), 0);
    EXPECT_EQ(synth.effectMemoryShortfalls(), 0u);
}

// The comb chosen on the audio thread (automation): no ring is made there,
// so the note plays the slot as a switched-off filter, sample for sample,
// and counts a shortfall; once the idle has made the rings, the next render
// takes its ring and the comb sounds.
TEST_F(LineMemoryTest, ACombChosenOnTheAudioThreadPlaysAsSwitchedOffUntilItsRingIsMade) {
    int voice = -1;
    const auto play = [&voice](Vesprain_c& s, bool off) {
        G& glo = s.layerGlobalPart();
        for (int index : {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On}) glo.setInt(0, index, 0);
        if (off) glo.setInt(0, G::kVar0On, 0);
        {
            const os::ThreadRoleScope audio(os::ThreadRole::Audio);
            glo.setInt(0, G::kVar0Type, kComb);
            s.onParameterChanged(0, &glo, G::kVar0Type);
        }
        s.voiceRandom().setSeed(4321);
        test_support::MidiEvents on;
        on.add(0, 0x90, 57, 110);
        s.processEvents(on.list());
        std::vector<float> out, left(256), right(256);
        float* outs[2] = {left.data(), right.data()};
        for (int b = 0; b < 64; ++b) {
            s.processReplacing(nullptr, outs, 256);
            out.insert(out.end(), left.begin(), left.end());
        }
        for (int v = 0; v < Vesprain_c::kVoices; ++v)
            if (s.productVoice(v).liveFilter(0) == s.productVoice(v).part(VesprainTone_c::kComb0)) voice = v;
        return out;
    };
    const std::vector<float> waiting = play(synth, false);
    ASSERT_GE(voice, 0);
    const int played = voice;
    EXPECT_EQ(synth.combRings().rings(), 0);
    EXPECT_EQ(synth.effectMemoryShortfalls(), 1u);
    EXPECT_FALSE(comb(played, 0).isReady());
    std::vector<float> switchedOff;
    {
        Vesprain_c reference{&TestHost::callback};
        reference.setSampleRate(44100.0f);
        reference.setBlockSize(256);
        reference.resume();
        switchedOff = play(reference, true);
        reference.close();
    }
    float peak = 0.0f;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        ASSERT_EQ(waiting[i], switchedOff[i]) << i;
        peak = std::max(peak, std::fabs(waiting[i]));
    }
    EXPECT_GT(peak, 0.01f);

    synth.processIdleCommands();
    EXPECT_EQ(synth.combRings().rings(), Vesprain_c::kVoices);
    render(1);
    EXPECT_TRUE(comb(played, 0).isReady());
    EXPECT_EQ(synth.effectMemoryShortfalls(), 1u);
}

// A walked program (one the audio side may apply at a host's program change)
// that chooses the comb has its rings made before it is applied; when the
// walk is replaced by one without the comb, they go.
TEST_F(LineMemoryTest, AWalkedProgramWithTheCombHasItsRingsReady) {
    ParaSet_c* set = synth.layerGlobalPart().parameterSet();
    ASSERT_NE(set, nullptr);
    const auto walk = [&](int filter) {
        G& glo = synth.layerGlobalPart();
        const int before = glo.getInt(3, G::kVar0Type);
        glo.setInt(3, G::kVar0Type, filter);
        std::vector<unsigned char> block(static_cast<std::size_t>(set->chunkSize(3)));
        ASSERT_EQ(set->writeChunk(block.data(), static_cast<int>(block.size()), 3), static_cast<int>(block.size()));
        glo.setInt(3, G::kVar0Type, before);
        std::vector<int> lists;
        ASSERT_TRUE(set->decodeLists(block.data(), static_cast<int>(block.size()), 3, lists));
        synth.onWalkedProgram(5);
        synth.onWalkedPart(5, set, 3, block.data(), static_cast<int>(block.size()), lists);
        synth.onWalkedProgramEnd(5);
        synth.processIdleCommands();
    };
    walk(kComb);
    EXPECT_EQ(synth.combRings().rings(), Vesprain_c::kVoices);
    EXPECT_TRUE(synth.combRings().wanted(0));
    walk(kCream);
    EXPECT_EQ(synth.combRings().rings(), 0);
}

}  // namespace
