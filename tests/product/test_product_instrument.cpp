// The assembled instrument: the voice's composition and note start, the
// layer's effect section, the plug-in's wiring after open, the change rules,
// and the first sound of a played note.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>
#include <string>
#include <vector>

#include <fftw3.h>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/PartChunk.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/EffectDriver.h"
#include "support/HostedProduct.h"
#include "support/SettingsSandbox.h"
#include "support/ScriptedNotifier.h"
#include "support/TestHost.h"

namespace {

using G = VesprainGlo_c;
using test_support::Driver;
using test_support::MidiEvents;

class ProductInstrumentTest : public ::testing::Test, protected testing_support::HostedProduct {
protected:
    void SetUp() override {
        synth.setSampleRate(44100.0f);
        synth.setBlockSize(256);
        synth.resume();
        synth.voiceRandom().setSeed(12345);
    }
    void TearDown() override { synth.close(); }

    VesprainTone_c& voice(int i = 0) { return synth.productVoice(i); }
    void render(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* outs[2] = {left.data(), right.data()};
        synth.processReplacing(nullptr, outs, frames);
        lastLeft = left;
    }

    std::vector<float> lastLeft;
};

TEST_F(ProductInstrumentTest, VoiceHoldsItsFiftyPartsAtTheirIndexes) {
    const struct {
        int first, last;
        char typeId[5];
    } kinds[] = {{0, 3, "ML01"},   {4, 5, "ML02"},   {6, 7, "VD01"},   {8, 9, "VF01"},   {10, 11, "VFS0"},
                 {12, 12, "MRG0"}, {13, 20, "ME03"}, {21, 28, "ME07"}, {29, 32, "GO02"}, {33, 36, "GOD2"},
                 {37, 40, "GCN1"}, {41, 41, "GOI2"}, {42, 45, "VP02"}, {46, 47, "VXM0"}, {48, 49, "VCM0"}};
    for (const auto& k : kinds)
        for (int i = k.first; i <= k.last; ++i) {
            ASSERT_NE(voice().part(i), nullptr) << i;
            EXPECT_EQ(voice().part(i)->getTypeId(), typeIdOf(k.typeId)) << i;
        }
    EXPECT_EQ(voice().childCount(), 50);
}

// After attach every generator, filter, saturator and balance stage reads
// the shared control arrays of its slot, and the matrix destinations are the
// voice's cells with their laws.
TEST_F(ProductInstrumentTest, VoiceStreamsAndDestinationsAreItsCells) {
    VesprainTone_c& v = voice(3);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const float* level = v.controlArray(3 * k);
        ASSERT_NE(level, nullptr);
        for (int index : {VesprainTone_c::kAnalog0 + k, VesprainTone_c::kDigital0 + k}) {
            const auto* g = static_cast<Generator_c*>(v.part(index));
            EXPECT_EQ(g->levelStream(), level);
            EXPECT_EQ(g->pitchStream(), v.controlArray(3 * k + 1));
            EXPECT_EQ(g->shapeStream(), v.controlArray(3 * k + 2));
        }
        EXPECT_EQ(static_cast<Generator_c*>(v.part(37 + k))->levelStream(), level);  // noise
        EXPECT_EQ(static_cast<VariatorTone_c*>(v.part(42 + k))->controlStream(VariatorTone_c::kBalance),
                  v.controlArray(18 + k));
    }
    EXPECT_EQ(static_cast<Generator_c*>(v.part(41))->levelStream(), v.controlArray(0));  // audio input
    const struct {
        int parts[4];
        int cutoff, resonance, level, pan, saturator, drive;
    } filterSlots[] = {{{8, 10, 46, 48}, 12, 13, 14, 22, 6, 24}, {{9, 11, 47, 49}, 15, 16, 17, 23, 7, 25}};
    for (const auto& slot : filterSlots) {
        for (int index : slot.parts) {
            SCOPED_TRACE(index);
            const auto* f = static_cast<VariatorTone_c*>(v.part(index));
            EXPECT_EQ(f->controlStream(VariatorTone_c::kCutoff), v.controlArray(slot.cutoff));
            EXPECT_EQ(f->controlStream(VariatorTone_c::kResonance), v.controlArray(slot.resonance));
            EXPECT_EQ(f->controlStream(VariatorTone_c::kLevel), v.controlArray(slot.level));
            EXPECT_EQ(f->controlStream(VariatorTone_c::kPan), v.controlArray(slot.pan));
        }
        EXPECT_EQ(static_cast<VariatorTone_c*>(v.part(slot.saturator))->controlStream(VariatorTone_c::kDrive),
                  v.controlArray(slot.drive));
    }

    // Destination index -> working cell (cell order: amplitude 1-4, pitch
    // 1-4, symmetry 1-4, balance 1-4, cutoff 1-2, resonance 1-2, filter
    // balance, main amplitude, main pitch, LFO speed 1-4, panning 1-2,
    // saturation 1-2) and law.
    const float* amp0 = v.destination(0);  // amplitude of oscillator 1 is cell 0
    const struct {
        int destination, cell;
        bool additive;
    } cells[] = {{0, 0, false},  {4, 1, false},  {8, 2, false},  {12, 3, false}, {1, 4, true},   {5, 5, true},
                 {9, 6, true},   {13, 7, true},  {2, 8, false},  {6, 9, false},  {10, 10, false}, {14, 11, false},
                 {3, 12, true},  {7, 13, true},  {11, 14, true}, {15, 15, true}, {16, 16, true},  {20, 17, true},
                 {17, 18, false}, {21, 19, false}, {44, 20, true}, {45, 21, false}, {46, 22, true}, {28, 23, true},
                 {29, 24, true}, {30, 25, true}, {31, 26, true}, {18, 27, true}, {22, 28, true}, {19, 29, true},
                 {23, 30, true}};
    for (const auto& c : cells) {
        EXPECT_EQ(v.destination(c.destination), amp0 + c.cell) << c.destination;
        EXPECT_EQ(v.isDestinationAdditive(c.destination), c.additive) << c.destination;
    }
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(v.destination(24 + r), v.modulationValue(r)) << r;
        EXPECT_TRUE(v.isDestinationAdditive(24 + r));
    }
    for (int e = 0; e < 4; ++e)  // attack, decay, release of the ADSFR envelopes 17..20
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(v.destination(32 + 3 * e + t), v.part(17 + e)->modulationValue(t)) << e << " " << t;
            EXPECT_TRUE(v.isDestinationAdditive(32 + 3 * e + t));
        }
}

// The pitched generators that sound drift by "AnaDri"; one switched on while
// the note sounds drifts from then on.
TEST_F(ProductInstrumentTest, DriftReachesThePitchedOscillatorsThatSound) {
    G& glo = synth.layerGlobalPart();
    glo.setInt(0, G::kAnaDri, 10000);
    const int kinds[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        glo.setInt(0, G::kGen0Type + k * G::kGenStride, kinds[k]);
        glo.setInt(0, G::kGen0On + k * G::kGenStride, k < 2 ? 1 : 0);
    }
    synth.noteOn(0, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
    auto depth = [this](int k) {
        return k % 2 == 0 ? static_cast<OscAnalog3_c*>(voice().part(VesprainTone_c::kAnalog0 + k))->drift().depth()
                          : static_cast<OscDigital3_c*>(voice().part(VesprainTone_c::kDigital0 + k))->drift().depth();
    };
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(depth(k), 10000.0 / 1200000.0, 1e-7) << k;
    for (int k = 2; k < 4; ++k) glo.setInt(0, G::kGen0On + k * G::kGenStride, 1);
    render(256);
    for (int k = 2; k < 4; ++k) EXPECT_NEAR(depth(k), 10000.0 / 1200000.0, 1e-7) << k;
}

TEST_F(ProductInstrumentTest, NoteStartChoosesTheLayersKindsAndDrawsBoundedOffsets) {
    G& glo = synth.layerGlobalPart();
    glo.setInt(0, G::kGen0Type, 0);
    glo.setInt(0, G::kGen1Type, 2);
    glo.setInt(0, G::kVar0Type, 3);
    synth.onParameterChanged(0, &glo, G::kVar0Type);  // the comb's rings are made
    glo.setInt(0, G::kEnv0Type + 7, 1);
    glo.setInt(0, G::kExactness, 90);
    const int v = synth.noteOn(0, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
    ASSERT_GE(v, 0);
    VesprainTone_c& tone = synth.productVoice(v);
    EXPECT_EQ(tone.liveGenerator(0), tone.part(VesprainTone_c::kAnalog0));
    for (int i : {VesprainTone_c::kDigital0, VesprainTone_c::kNoise0, VesprainTone_c::kAudioIn})
        EXPECT_FALSE(tone.part(i)->isEnabled()) << i;
    EXPECT_TRUE(tone.part(VesprainTone_c::kAnalog0)->isEnabled());
    EXPECT_EQ(tone.liveGenerator(1), tone.part(VesprainTone_c::kNoise0 + 1));
    EXPECT_EQ(tone.liveFilter(0), tone.part(VesprainTone_c::kComb0));
    EXPECT_EQ(tone.liveEnvelope(7), tone.part(VesprainTone_c::kFiveStage0 + 7));

    const VesprainTone_c::Imprecision& d = tone.imprecision();
    for (int k = 0; k < 4; ++k) {
        EXPECT_GE(d.pitch[k], 0.0f);
        EXPECT_LE(d.pitch[k], 0.1f * 0.02f + 1e-7f);
        EXPECT_GE(d.amplitude[k], 0.75f - 1e-6f);
        EXPECT_LE(d.amplitude[k], 1.0f);
    }
    bool anyOffset = false;
    for (float p : d.pitch) anyOffset = anyOffset || p > 0.0f;
    EXPECT_TRUE(anyOffset);

    glo.setInt(0, G::kExactness, 100);
    synth.stopAllNotes();
    const int w = synth.noteOn(0, NoteC_c(62, 100, 0), NoteC_c(62, 100, 0));
    ASSERT_GE(w, 0);
    const VesprainTone_c::Imprecision& e = synth.productVoice(w).imprecision();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(e.pitch[k], 0.0f);
        EXPECT_EQ(e.amplitude[k], 1.0f);
    }
    EXPECT_EQ(e.shape, 0.0f);
}

// A voice taken over by another layer plays that layer's kinds.
TEST_F(ProductInstrumentTest, VoiceTakenOverByAnotherLayerPlaysItsKinds) {
    G& glo = synth.layerGlobalPart();
    glo.setInt(0, G::kGen0Type, 0);
    glo.setInt(1, G::kGen0Type, 1);
    VesprainTone_c& tone = voice(0);
    tone.playNote(0, NoteC_c(60, 100, 0), false, false);
    EXPECT_EQ(tone.liveGenerator(0), tone.part(VesprainTone_c::kAnalog0));
    tone.playNote(1, NoteC_c(60, 100, 0), true, false);
    EXPECT_EQ(tone.liveGenerator(0), tone.part(VesprainTone_c::kDigital0));
}

TEST_F(ProductInstrumentTest, PluginIsWiredAfterOpen) {
    EXPECT_EQ(synth.registryRowCount(), 152);
    EXPECT_EQ(synth.patchBay().count(AudioPatchBay_c::kConditional), 175);
    EXPECT_EQ(synth.patchBay().count(AudioPatchBay_c::kUnconditional), 19);
    // Every layer's slots start with delay, chorus, delay, chorus: children 0, 5, 2, 7.
    for (int l = 0; l < 4; ++l) {
        const int expected[4] = {0, 5, 2, 7};
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(synth.layer(l).activeEffect(s), synth.layer(l).child(expected[s])) << l << " " << s;
    }
    for (int l = 1; l < 4; ++l) {
        EXPECT_EQ(synth.layerGlobals().getInt(l, SynGloIns_c::kMute), 1) << l;
        EXPECT_EQ(synth.layer(l).levelPan().getInt(l, GloVolPan_c::kLevel), -60) << l;
    }
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kMute), 0);
    EXPECT_EQ(synth.layerGlobalPart().getInt(0, G::kLayersUsed), 1);

    // A layer program holds one block per layer row, from "SYG2" to the last sweep LFO.
    void* data = nullptr;
    const int size = synth.getChunk(&data, true);
    ASSERT_GT(size, 0);
    ChunkReader_c reader(data, size);
    std::vector<std::pair<std::int32_t, std::int32_t>> blocks;
    while (!reader.atEnd()) {
        std::int32_t tag = 0, bytes = 0, order = 0;
        ASSERT_TRUE(reader.readInt(tag) && reader.readInt(bytes) && reader.readInt(order));
        blocks.emplace_back(tag, order);
        ASSERT_TRUE(reader.skip(bytes - 12));
    }
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.front().first, typeIdOf("SYG2"));
    EXPECT_EQ(blocks.back(), std::make_pair(typeIdOf("ML02"), 45));
    EXPECT_EQ(static_cast<int>(blocks.size()), synth.registryRowCount() - 2);
}

TEST_F(ProductInstrumentTest, ChangeRules) {
    G& glo = synth.layerGlobalPart();
    auto write = [&](int index, int value) {
        glo.setInt(1, index, value);
        synth.onParameterChanged(1, &glo, index);
    };
    const struct {
        int exactness;
        float drift;
    } exactness[] = {{90, 1.0f}, {91, 0.7f}, {92, 0.4f}, {99, 0.05f}, {100, 0.0f}};
    for (const auto& c : exactness) {
        write(G::kExactness, c.exactness);
        EXPECT_NEAR(glo.getNormalized(1, G::kAnaDri), c.drift, 0.001f) << c.exactness;
    }
    write(G::kMainVol, -20);
    EXPECT_EQ(glo.getInt(1, G::kMainVol), -30);
    EXPECT_EQ(synth.layer(1).levelPan().getInt(1, GloVolPan_c::kLevel), 10);
    // An old program's silent main volume stays silent.
    write(G::kMainVol, glo.getParameter(1, G::kMainVol)->minimum());
    EXPECT_EQ(synth.layer(1).levelPan().getInt(1, GloVolPan_c::kLevel),
              synth.layer(1).levelPan().getParameter(1, GloVolPan_c::kLevel)->minimum());

    write(G::kSv1Type, 3);
    write(G::kSv1Mode, 1);
    EXPECT_EQ(voice().part(VesprainTone_c::kSv0 + 1)->getInt(1, FilterSV3_c::kType), 8);

    write(G::kEff2Type, 6);
    EXPECT_EQ(synth.layer(1).activeEffect(2), synth.layer(1).child(26));
    EXPECT_TRUE(synth.layer(1).child(26)->isEnabled());
    write(G::kEff2Type, 6);  // the same kind again changes nothing
    EXPECT_TRUE(synth.layer(1).child(26)->isEnabled());
    EXPECT_FALSE(synth.layer(1).child(2)->isEnabled());  // the delay it replaced
}

// A whole layer re-initialised (index -1) runs the rules that name a part
// too: the key bounds show names or numbers as the system setting says, and
// with the chord memory off the layer's voices are released.
TEST_F(ProductInstrumentTest, AReinitialisedLayerFollowsTheNoteDisplayAndReleasesItsVoices) {
    const struct {
        int displayType;
        const char* lowestKey;
    } displays[] = {{1, "0"}, {0, "C-2"}};
    for (const auto& c : displays) {
        SCOPED_TRACE(c.displayType);
        // Stored without its change rule, as a settings load may leave it.
        synth.systemSettings().getParameter(0, SysGlo_c::kNoteDisplayType)->setValue(c.displayType);
        synth.layerGlobals().getParameter(2, SynGloIns_c::kNoteLo)->setValue(0);
        synth.initLayer(2);
        char text[32] = {};
        synth.layerGlobals().getDisplay(2, SynGloIns_c::kNoteLo, text, sizeof text);
        EXPECT_STREQ(text, c.lowestKey);
    }

    ASSERT_EQ(synth.layer(0).chordMemory().getInt(0, ChordMem_c::kMode), 0);
    MidiEvents on;
    on.add(0, 0x90, 60, 100);
    synth.processEvents(on.list());
    render(256);
    ASSERT_EQ(synth.noteTable().heldCount(), 1u);
    synth.initLayer(0);
    render(256);
    EXPECT_EQ(synth.noteTable().heldCount(), 0u);
}

// A layer's mono LFO runs its clock at the LFO's rate per frame; a new
// sample rate or tempo changes that rate on every layer, not only the first.
TEST_F(ProductInstrumentTest, MonoLfoClocksFollowSampleRateAndTempo) {
    G& glo = synth.layerGlobalPart();
    Part_c* lfo0 = voice().part(VesprainTone_c::kLfo0);
    Part_c* lfo1 = voice().part(VesprainTone_c::kLfo0 + 1);
    constexpr int kQuarterNote = 7;
    for (int layer : {0, 3}) {
        lfo0->setFromText(layer, AdvLFO_c::kFrequency, "2");
        lfo0->setInt(layer, AdvLFO_c::kNoteValue, lfo0->getParameter(layer, AdvLFO_c::kNoteValue)->minimum());
        lfo1->setInt(layer, AdvLFO_c::kNoteValue, kQuarterNote);
        for (int k : {0, 1}) {
            glo.setInt(layer, G::kLfoPerm0 + k, 1);
            synth.onParameterChanged(layer, &glo, G::kLfoPerm0 + k);
        }
    }
    const double hz = lfo0->getParameter(3, AdvLFO_c::kFrequency)->value();
    ASSERT_GT(hz, 0.1);
    synth.setTempo(120.0f);
    for (int layer : {0, 3}) {
        SCOPED_TRACE(layer);
        EXPECT_NEAR(synth.layer(layer).clockRate(0), hz / 44100.0, 1e-9);
        EXPECT_NEAR(synth.layer(layer).clockRate(1), 2.0 / 44100.0, 1e-9);  // a quarter at 120 BPM
    }
    synth.setSampleRate(96000.0f);
    synth.setTempo(90.0f);
    for (int layer : {0, 3}) {
        SCOPED_TRACE(layer);
        EXPECT_NEAR(synth.layer(layer).clockRate(0), hz / 96000.0, 1e-9);
        EXPECT_NEAR(synth.layer(layer).clockRate(1), 1.5 / 96000.0, 1e-9);
        EXPECT_EQ(synth.layer(layer).clockRate(2), 0.0);  // its switch is off
    }
}

// What is sent to the layer's effect send bus enters effect slots 0 and 2
// only; a layer whose effect table is incomplete renders nothing at all.
TEST_F(ProductInstrumentTest, EffectSendEntersSlotsZeroAndTwo) {
    using B = Vesprain_c;
    constexpr int n = 64;
    const std::vector<float> ones(n, 1.0f);
    auto startChunk = [&] {
        for (int b = B::kEffBuf0; b <= B::kOutBuf; ++b) synth.bus(static_cast<B::Bus>(b)).beginBlock(n);
        ASSERT_TRUE(synth.bus(B::kEffBufS).writeStereo(ones.data(), ones.data(), n));
    };
    auto content = [&](B::Bus b) {
        InBuffer2_c& bus = synth.bus(b);
        float* left = nullptr;
        float* right = nullptr;
        if (!bus.hasContent() || !bus.stereoReadPointers(&left, &right, n)) return 0.0f;
        return left[n - 1];
    };
    // Every slot off and writing the pre-output bus: each hands its input on.
    G& glo = synth.layerGlobalPart();
    for (int index : {G::kFx0Route, G::kFx1Route, G::kFx2Route}) {
        glo.setInt(0, index, 1);
        synth.onParameterChanged(0, &glo, index);
    }
    for (int index : {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On}) glo.setInt(0, index, 0);
    startChunk();
    synth.layer(0).renderLayerEffects(n);
    EXPECT_FLOAT_EQ(content(B::kEffBuf0), 1.0f);
    EXPECT_FLOAT_EQ(content(B::kEffBuf1), 0.0f);
    EXPECT_FLOAT_EQ(content(B::kEffBuf2), 1.0f);
    EXPECT_FLOAT_EQ(content(B::kEffBuf3), 0.0f);
    EXPECT_FLOAT_EQ(content(B::kPreOutBuf), 2.0f);

    VesprainInst_c unattached;
    unattached.setBuses(&synth.bus(B::kEffBufS), &synth.bus(B::kEffBuf0), &synth.bus(B::kEffBuf2),
                        &synth.bus(B::kPreOutBuf), &synth.bus(B::kOutBuf));
    startChunk();
    unattached.renderLayerEffects(n);
    for (B::Bus b : {B::kEffBuf0, B::kEffBuf2, B::kPreOutBuf, B::kOutBuf}) EXPECT_FALSE(synth.bus(b).hasContent()) << b;
}

// The voice follows its amplitude envelope: halving the sustain level of
// envelope slot 7 halves the held note's level, the note fades over the
// release, and the voice ends once the envelope has.
TEST_F(ProductInstrumentTest, VoiceFollowsTheAmplitudeEnvelope) {
    G& glo = synth.layerGlobalPart();
    for (int index : {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On}) glo.setInt(0, index, 0);
    Part_c* oscillatorEnvelope = voice().part(VesprainTone_c::kAdsfr0);
    Part_c* ampEnvelope = voice().part(VesprainTone_c::kAdsfr0 + 7);
    for (Part_c* envelope : {oscillatorEnvelope, ampEnvelope}) {
        envelope->setInt(0, EnvADSFR_c::kATime, 10);  // 10 ms
        envelope->setInt(0, EnvADSFR_c::kDTime, 10);
        envelope->setInt(0, EnvADSFR_c::kFTime, 0);   // no fall: the sustain holds
    }
    oscillatorEnvelope->setInt(0, EnvADSFR_c::kSLevel, 1000);
    constexpr int kBlock = 256;
    constexpr double kReleaseSeconds = 0.5;
    auto heldRms = [&](int sustain) {
        ampEnvelope->setInt(0, EnvADSFR_c::kSLevel, sustain);
        MidiEvents on;
        on.add(0, 0x90, 60, 100);
        synth.processEvents(on.list());
        double sum = 0.0;
        int count = 0;
        for (int done = 0; done < 2 * 44100; done += kBlock) {
            render(kBlock);
            if (done < 44100) continue;  // attack and decay are long over
            for (float x : lastLeft) sum += double(x) * x;
            count += kBlock;
        }
        return std::sqrt(sum / count);
    };
    auto release = [&] {
        MidiEvents off;
        off.add(0, 0x80, 60, 0);
        synth.processEvents(off.list());
        int frames = 0;
        while (synth.layer(0).voiceCount() > 0 && frames < 10 * 44100) {
            render(kBlock);
            frames += kBlock;
        }
        return frames / 44100.0;
    };
    ampEnvelope->setInt(0, EnvADSFR_c::kRTime, 500);  // 0.5 s
    ASSERT_NEAR(ampEnvelope->getParameter(0, EnvADSFR_c::kRTime)->value(), kReleaseSeconds, 1e-3);
    const double full = heldRms(1000);
    ASSERT_GT(full, 1e-3);
    const double ended = release();
    // The release runs its time (the last stretch below the silent level may
    // end it a little early), then the voice is freed.
    EXPECT_GT(ended, 0.5 * kReleaseSeconds);
    EXPECT_LT(ended, 2.0 * kReleaseSeconds + 0.1);
    for (int i = 0; i < 44100 / kBlock; ++i) render(kBlock);
    const double half = heldRms(500);
    EXPECT_NEAR(20.0 * std::log10(half / full), 20.0 * std::log10(0.5), 0.5);
    release();
}

// Amplitude of the sinusoid near `hz` in x (Hann window; the power of the
// main lobe, so that where the frequency falls between bins does not matter).
double sineAmplitude(const std::vector<double>& x, double hz, double rate) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x.size());
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
        windowSum += w;
        in[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] * w;
    }
    std::vector<fftw_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    const int centre = static_cast<int>(std::lround(hz * n / rate));
    double power = 0.0;
    for (int k = std::max(1, centre - 4); k <= std::min(n / 2 - 1, centre + 4); ++k)
        power += out[static_cast<std::size_t>(k)][0] * out[static_cast<std::size_t>(k)][0] +
                 out[static_cast<std::size_t>(k)][1] * out[static_cast<std::size_t>(k)][1];
    // A Hann-windowed sine of amplitude a puts a * windowSum / 2 into its
    // peak bin and 1.5 times the peak's power into the whole lobe.
    return 2.0 * std::sqrt(power / 1.5) / windowSum;
}

// Bessel function of the first kind, J_n(x), from its power series.
double besselJ(int n, double x) {
    double term = std::pow(x / 2.0, n) / std::tgamma(n + 1.0);
    double sum = term;
    for (int k = 1; k < 40; ++k) {
        term *= -(x / 2.0) * (x / 2.0) / (k * static_cast<double>(k + n));
        sum += term;
    }
    return sum;
}

// Generator slot 0 (2) at route "FM" or "Ring" modulates generator slot 1
// (3) through its cross-modulation bus, which carries 1 + the modulator (an
// idle modulator changes nothing). With two sine waves, a modulator of
// amplitude A1 at f1 and a carrier at f2: ring modulation gives the sideband
// pair f2 +- f1 at A1 / 2 of the carrier, frequency modulation the sidebands
// f2 + n f1 at J_n(beta) / J_0(beta) of it, with beta = A1 f2 / f1.
TEST_F(ProductInstrumentTest, CrossModulationReachesTheFollowingGenerator) {
    constexpr int kRouteFilter2 = 1, kRouteFm = 3, kRouteRing = 4;
    constexpr double kRate = 44100.0;
    constexpr int kBlock = 256;
    constexpr double f2 = 440.0, f1 = 110.0;  // key 69; the modulator two octaves lower
    G& glo = synth.layerGlobalPart();
    for (int index : {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On, G::kVar0On, G::kVar1On}) glo.setInt(0, index, 0);
    glo.setInt(0, G::kExactness, 100);
    glo.setInt(0, G::kAnaDri, 0);
    for (int slot = 0; slot < 4; ++slot) {
        WaveROM3C_c& rom = synth.waveRom(slot);
        rom.setInt(0, WaveROM3C_c::kWave1, 0);  // "Sine"
        rom.setInt(0, WaveROM3C_c::kWave2, 0);
    }

    struct Case {
        int modulator;  // generator slot 0 or 2
        int route;
    } cases[] = {{0, kRouteFm},   {0, kRouteRing},    {2, kRouteFm},
                 {2, kRouteRing}, {0, kRouteFilter2}, {2, kRouteFilter2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "modulator slot " << c.modulator << ", route " << c.route);
        const int carrier = c.modulator + 1;
        for (int g = 0; g < 4; ++g) {
            glo.setInt(0, G::kGen0Type + g * G::kGenStride, 1);  // wave-table oscillator
            glo.setInt(0, G::kGen0On + g * G::kGenStride, g == c.modulator || g == carrier ? 1 : 0);
            glo.setInt(0, G::kGen0Route + g * G::kGenStride, 0);
            voice().part(VesprainTone_c::kDigital0 + g)->setInt(0, OscDigital3_c::kOctave, g == c.modulator ? -2 : 0);
        }
        glo.setInt(0, G::kGen0Route + c.modulator * G::kGenStride, c.route);

        MidiEvents on;
        on.add(0, 0x90, 69, 100);
        synth.processEvents(on.list());
        InBuffer2_c& modulation = synth.bus(c.modulator == 0 ? Vesprain_c::kXModBuf0 : Vesprain_c::kXModBuf1);
        std::vector<double> y;
        double lowest = 1e9, highest = -1e9;
        for (int done = 0; done < 44100 + 16384; done += kBlock) {
            render(kBlock);
            if (done < 44100) continue;  // past attack and decay
            y.insert(y.end(), lastLeft.begin(), lastLeft.end());
            // The bus as the voice left it (the last piece of the block).
            float* p = nullptr;
            ASSERT_TRUE(modulation.monoReadPointer(&p, false, kBlock));
            for (int k = 0; k < kBlock; ++k) {
                lowest = std::min(lowest, static_cast<double>(p[k]));
                highest = std::max(highest, static_cast<double>(p[k]));
            }
        }
        MidiEvents off;
        off.add(0, 0x80, 69, 0);
        synth.processEvents(off.list());
        for (int i = 0; i < 10 * 44100 / kBlock && synth.layer(0).voiceCount() > 0; ++i) render(kBlock);

        const double carrierAmplitude = sineAmplitude(y, f2, kRate);
        ASSERT_GT(carrierAmplitude, 1e-3) << "the carrier renders nothing";
        auto relative = [&](double hz) { return sineAmplitude(y, hz, kRate) / carrierAmplitude; };
        if (c.route == kRouteFilter2) {
            // Routed to the other filter, the modulator leaves the bus at its
            // fill of ones, and the carrier plays unmodulated beside it.
            EXPECT_EQ(lowest, 1.0);
            EXPECT_EQ(highest, 1.0);
            EXPECT_LT(relative(f2 + f1), 0.01);
            EXPECT_GT(relative(f1), 0.1) << "the modulator is heard";
            continue;
        }
        const double a1 = (highest - lowest) / 2.0;
        EXPECT_NEAR((highest + lowest) / 2.0, 1.0, 0.01 * a1);
        ASSERT_GT(a1, 0.05);
        ASSERT_LT(a1, 1.0);  // no through-zero modulation in these cases
        if (c.route == kRouteRing) {
            EXPECT_LT(relative(f1), 0.01) << "the modulator is heard on its own";
            EXPECT_NEAR(relative(f2 + f1), a1 / 2.0, 0.01 * a1);
            EXPECT_NEAR(relative(f2 - f1), a1 / 2.0, 0.01 * a1);
            EXPECT_LT(relative(f2 + 2.0 * f1), 0.001 * a1);
        } else {
            const double beta = a1 * f2 / f1;
            for (int n : {1, 2, 3}) {
                const double expected = std::fabs(besselJ(n, beta) / besselJ(0, beta));
                EXPECT_NEAR(relative(f2 + n * f1), expected, 0.02 * expected) << "upper sideband " << n;
                if (n == 3) continue;  // f2 - 3 f1 is f1 itself
                EXPECT_NEAR(relative(f2 - n * f1), expected, 0.02 * expected) << "lower sideband " << n;
            }
        }
    }
}

// The played note sounds at its pitch, and after its release the voice
// ends and the output decays to silence.
TEST_F(ProductInstrumentTest, FirstSound) {
    MidiEvents on;
    on.add(0, 0x90, 60, 100);
    synth.processEvents(on.list());
    constexpr int kBlock = 256;
    constexpr int kFrames = 44100;
    std::vector<double> note;
    for (int done = 0; done < kFrames; done += kBlock) {
        render(kBlock);
        note.insert(note.end(), lastLeft.begin(), lastLeft.end());
    }
    float peak = 0.0f;
    for (double x : note) peak = std::max(peak, static_cast<float>(std::fabs(x)));
    EXPECT_GT(peak, std::pow(10.0f, -40.0f / 20.0f));
    EXPECT_LT(peak, 1.0f);

    // Spectral peak of the last half second, Hann windowed.
    const int n = 16384;
    std::vector<double> in(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t>(i)] =
            note[note.size() - static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] *
            (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)));
    std::vector<fftw_complex> out(static_cast<std::size_t>(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    int best = 1;
    double bestMagnitude = 0.0;
    for (int k = 1; k < n / 2; ++k) {
        const double m = std::hypot(out[static_cast<std::size_t>(k)][0], out[static_cast<std::size_t>(k)][1]);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = k;
        }
    }
    const double frequency = best * 44100.0 / n;
    // The fundamental or one of its first harmonics, each within 1 % of a multiple of C3.
    const double ratio = frequency / 261.6256;
    EXPECT_NEAR(ratio, std::round(ratio), 0.01 * std::round(ratio)) << frequency;

    MidiEvents off;
    off.add(0, 0x80, 60, 0);
    synth.processEvents(off.list());
    for (int i = 0; i < 60 * 44100 / kBlock && synth.layer(0).voiceCount() > 0; ++i)
        render(kBlock);
    synth.processIdleCommands();
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kNotesOn), 0);
    for (int i = 0; i < 30 * 44100 / kBlock; ++i) render(kBlock);  // effect tails
    float tail = 0.0f;
    for (float x : lastLeft) tail = std::max(tail, std::fabs(x));
    EXPECT_LT(tail, 1e-4f);
}

}  // namespace
