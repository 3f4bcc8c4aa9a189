// The values a voice derives at note start from the note, the synth globals
// ("VelCurve"), the layer's globals (pitch-bend ranges) and the layer's
// channel pressure. The voice under test is a bare Tone_c set up with the
// test synth; the synth's own voices are not involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/Synth.h"
#include "framework/voice/Tone.h"
#include "support/TestHost.h"
#include "support/TestSynth.h"

namespace {

// A child part that records the note start it receives.
class NotePart : public Part_c {
public:
    // The braces fill Start by position, so the order here must match its fields: row, key,
    // velocity, retrigger, legato.
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override {
        starts.push_back({row, note.key, note.velocity, retrigger, legato});
    }
    struct Start {
        int row, key, velocity;
        bool retrigger, legato;
    };
    std::vector<Start> starts;
};

// Members are built top to bottom and destroyed in reverse: the host scope exists before the
// synth, and the tone goes before the child and synth it was given pointers to.
class PlayNoteTest : public ::testing::Test {
protected:
    PlayNoteTest() {
        synth.open();
        tone.setChild(0, &child);
        // Both pointers are null here with a 0 after them; the last test passes 16 in that place
        // with one pointer null and expects the setup to be ignored.
        tone.setup(&synth, &synth.layerGlobals(), 5, nullptr, nullptr, 0, 16);
    }
    ~PlayNoteTest() override { synth.close(); }
    void play(int key, int velocity) { tone.playNote(kLayer, NoteC_c(key, velocity, 0), false, false); }

    // Not row 0, so a voice that read the globals of the first layer instead of the one passed to
    // playNote would fail the bend test.
    static constexpr int kLayer = 2;
    TestHost host;
    TestHostScope scope{host};
    TestSynth synth;
    NotePart child;
    Tone_c tone;
};

TEST_F(PlayNoteTest, KeyScalings) {
    // The bipolar key is (2 * key - 127) / 127, so no key gives exactly 0: 64 gives 1/127 and 32
    // gives -63/127.
    struct Case {
        int key;
        double bipolar;
    };
    for (const Case& c :
         {Case{127, 1.0}, Case{0, -1.0}, Case{64, 1.0 / 127.0}, Case{96, 65.0 / 127.0}, Case{32, -63.0 / 127.0}}) {
        play(c.key, 100);
        EXPECT_NEAR(tone.bipolarKey(), c.bipolar, 1e-6) << c.key;
        // A square that keeps its sign, doubled and then clamped: key 96 gives 2 * 0.512 * 0.512 =
        // 0.524, while key 127 would give 2 and is held at 1.
        EXPECT_NEAR(tone.curvedKey(), std::clamp(2.0 * std::fabs(c.bipolar) * c.bipolar, -1.0, 1.0), 1e-6) << c.key;
        // Zero at key 60 and 1 per 48 semitones, without a clamp: key 127 gives 67 / 48 = 1.396.
        EXPECT_NEAR(tone.keyFollow(), (c.key - 60) / 48.0, 1e-6) << c.key;
    }
    play(64, 100);
    EXPECT_NEAR(tone.keyFollow(), 0.0833, 1e-4);
    play(127, 100);
    EXPECT_FLOAT_EQ(tone.curvedKey(), 1.0f);
}

// The weight curve / 9 blends v / 127 with exp((v - 127) / 20). Curve 5 at velocity 107 gives 5/9
// * 0.368 + 4/9 * 0.843 = 0.579; velocity 127 gives 1 on either curve.
TEST_F(PlayNoteTest, VelocityFollowsVelCurveFromLinearToExponential) {
    struct Case {
        int curve;
        int velocity;
        double value;
    };
    for (const Case& c :
         {Case{0, 127, 1.0}, Case{0, 64, 64.0 / 127.0}, Case{9, 127, 1.0}, Case{9, 107, std::exp(-1.0)},
          Case{9, 87, std::exp(-2.0)}, Case{5, 107, 5.0 / 9.0 * std::exp(-1.0) + 4.0 / 9.0 * 107.0 / 127.0}}) {
        synth.synthGlobals().setInt(0, SynGlo_c::kVelCurve, c.curve);
        play(60, c.velocity);
        EXPECT_NEAR(tone.velocityValue(), c.value, 1e-5) << c.curve << " " << c.velocity;
        EXPECT_NEAR(tone.bipolarVelocity(), 2.0 * c.value - 1.0, 1e-5) << c.curve << " " << c.velocity;
    }
}

TEST_F(PlayNoteTest, BendRangesInUnitsOf48SemitonesWithLinkedDownRange) {
    struct Case {
        int up;
        int down;  // -1: "link"
        float upRange;
        float downRange;
    };
    for (const Case& c : {Case{2, -1, 2.0f / 48, 2.0f / 48}, Case{12, 7, 12.0f / 48, 7.0f / 48},
                          Case{0, 24, 0.0f, 0.5f}, Case{24, -1, 0.5f, 0.5f}}) {
        // Both ranges are written before the note because the voice derives them at note start.
        synth.layerGlobals().setInt(kLayer, SynGloIns_c::kPitchBendUpAmount, c.up);
        synth.layerGlobals().setInt(kLayer, SynGloIns_c::kPitchBendDownAmount, c.down);
        play(60, 100);
        EXPECT_NEAR(tone.bendUpRange(), c.upRange, 1e-6) << c.up << " " << c.down;
        EXPECT_NEAR(tone.bendDownRange(), c.downRange, 1e-6) << c.up << " " << c.down;
    }
}

TEST_F(PlayNoteTest, StartsTheChildrenAndTakesTheLayersPressure) {
    Instrument_c& layer = synth.layer(kLayer);
    layer.channelPressure(0.6f);
    // The ticks and the poly pressure give the voice state that the note start has to clear, so
    // the zeros expected below are not just initial values.
    for (int i = 0; i < 3; ++i) tone.controlTick();
    tone.setPolyPressure(0.3f);
    tone.playNote(kLayer, NoteC_c(130, 200, 4), true, true);

    EXPECT_EQ(tone.layer(), &layer);
    EXPECT_EQ(tone.layerIndex(), kLayer);
    EXPECT_EQ(tone.currentNote().key, 130);  // as received
    EXPECT_EQ(tone.controlCounter(), 0);
    // ASSERT stops the test here, since starts[0] below would read past the end of an empty
    // vector.
    ASSERT_EQ(child.starts.size(), 1u);
    const NotePart::Start& s = child.starts[0];
    EXPECT_EQ(s.row, kLayer);
    EXPECT_EQ(s.key, 127);  // the parts get it clamped
    EXPECT_EQ(s.velocity, 127);
    EXPECT_TRUE(s.retrigger);
    EXPECT_TRUE(s.legato);
    EXPECT_FLOAT_EQ(tone.polyPressure(), 0.0f);
    EXPECT_FLOAT_EQ(tone.channelPressureValue(), 0.6f);
    // The smoothed value starts at the layer's pressure itself, with no glide up from 0.
    EXPECT_FLOAT_EQ(tone.smoothedPressure(), 0.6f);

    // While the layer does not receive pressure, it hands its voices none.
    layer.setPressureEnabled(false);
    play(60, 100);
    EXPECT_FLOAT_EQ(tone.channelPressureValue(), 0.0f);
}

// Each setup lacks one thing and passes its own index, so one wrongly accepted would show in
// voiceIndex().
TEST_F(PlayNoteTest, SetupWithoutSynthMatrixPartOrBlocksIsIgnored) {
    Tone_c bare;
    NotePart part;
    bare.setup(nullptr, &part, 1, nullptr, nullptr, 0, 16);
    bare.setup(&synth, nullptr, 2, nullptr, nullptr, 0, 16);
    float values[4] = {};
    bare.setup(&synth, &part, 3, values, nullptr, 16, 16);
    EXPECT_EQ(bare.voiceIndex(), -1);
    bare.playNote(0, NoteC_c(60, 100, 0), false, false);  // without a synth: nothing
    EXPECT_EQ(bare.layerIndex(), -1);
    EXPECT_EQ(bare.currentNote().key, -1);
}

}  // namespace
