// Layer level and pan: the pan law sqrt(p) x 1.4 / sqrt(1 - p) x 1.4 with
// its [1e-5, 1.99999] bounds, the level in 0.2 dB steps (2^(v/30)), the
// master gain and the silent threshold, into stereo and mono output buses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "framework/audio/InBuffer2.h"
#include "modules/variators/GloVolPan.h"
#include "support/PartFixture.h"

namespace {

// Wires one part between two 256-frame buses. The buses are set and the note started before
// refresh(), because a refresh with neither leaves the part not ready.
struct Stage {
    explicit Stage(int outputChannels = 2) {
        in.init("PreOutBuf", 256, 2, zeros.data(), false, false);
        out.init("OutBuf", 256, outputChannels, zeros.data(), false, false);
        GloVolPan_c& g = fx.part();
        g.setInput(&in);
        g.setOutputs(&out, nullptr);
        fx.start(Note_c(60, 100));
        g.refresh();
    }
    // One block: the input holds DC `left` (and `right` for a stereo input).
    void block(float left, float right, bool stereo, int n = 64) {
        // Both buses open a new block first, so the output holds just this render and lastWrite()
        // forgets the previous one.
        in.beginBlock(n);
        out.beginBlock(n);
        const std::vector<float> l(static_cast<size_t>(n), left), r(static_cast<size_t>(n), right);
        if (stereo)
            in.writeStereo(l.data(), r.data(), n);
        else
            in.writeMono(l.data(), n);
        fx.part().render(n);
    }
    // The input is DC, so any frame below n serves. Reading frame 10 straight after a change
    // expects the new gain to be in place by then.
    float outLeft(int i = 10) { return read(i, true); }
    float outRight(int i = 10) { return read(i, false); }
    float read(int i, bool left) {
        float* l = nullptr;
        float* r = nullptr;
        out.stereoReadPointers(&l, &r, 64);
        return left ? l[i] : r[i];
    }
    void set(int index, int value) { fx.setInt(0, index, value); }

    // Declared before the buses that take its pointer, and fx after the buses it is given, so
    // destruction in reverse order removes each user first.
    std::array<float, 256> zeros{};
    InBuffer2_c in;
    InBuffer2_c out;
    PartFixture<GloVolPan_c> fx;
};

TEST(GloVolPan, PanLawAtCentreAndEdges) {
    Stage s;
    ASSERT_TRUE(s.fx.part().isReady());
    s.block(1.0f, 1.0f, false);
    const double centre = std::sqrt(0.5) * 1.4;
    EXPECT_NEAR(s.outLeft(), centre, 1e-6);
    EXPECT_NEAR(s.outRight(), centre, 1e-6);
    EXPECT_NEAR(s.outLeft(), 0.98995, 1e-5);
    s.set(GloVolPan_c::kPan, 100);
    s.block(1.0f, 1.0f, false);
    EXPECT_NEAR(s.outRight(), 1.4, 1e-6);
    // At p = 1 the left gain would be sqrt(0) x 1.4 = 0; the lower bound lifts it to 1e-5.
    EXPECT_FLOAT_EQ(s.outLeft(), 1e-5f);
    s.set(GloVolPan_c::kPan, -100);
    s.block(1.0f, 1.0f, false);
    EXPECT_NEAR(s.outLeft(), 1.4, 1e-6);
    EXPECT_FLOAT_EQ(s.outRight(), 1e-5f);
    // Halfway right: p = 0.75.
    s.set(GloVolPan_c::kPan, 50);
    s.block(1.0f, 1.0f, false);
    // Pan 50 gives p = (50 + 100) / 200 = 0.75, so right is about 1.2124 and left 0.7.
    EXPECT_NEAR(s.outRight(), std::sqrt(0.75) * 1.4, 1e-6);
    EXPECT_NEAR(s.outLeft(), std::sqrt(0.25) * 1.4, 1e-6);
}

TEST(GloVolPan, LevelStepsMasterGainAndSilence) {
    Stage s;
    // -60.0 dB is step -300: 2^(-10), still audible.
    s.set(GloVolPan_c::kLevel, -300);
    s.block(1.0f, 1.0f, false);
    EXPECT_FALSE(s.fx.part().isSilent());
    // Compared as a ratio: the output is only about 0.00097, so an absolute tolerance of 1e-4
    // would pass an error of 10 percent.
    EXPECT_NEAR(s.outLeft() / (std::sqrt(0.5) * 1.4 * std::pow(2.0, -10.0)), 1.0, 1e-4);
    // "-oo" adds nothing.
    s.set(GloVolPan_c::kLevel, -301);
    // Setting the level alone updates the flag; no block has been rendered yet.
    EXPECT_TRUE(s.fx.part().isSilent());
    s.block(1.0f, 1.0f, false);
    EXPECT_EQ(s.out.lastWrite(), InBuffer2_c::kNothing);
    EXPECT_EQ(s.outLeft(), 0.0f);
    // +6.0 dB (step 30) with a master gain of 1.41: 2 x 1.41 x 0.98995.
    s.set(GloVolPan_c::kLevel, 30);
    s.fx.part().setMasterGain(1.41f);
    s.fx.part().updateParameters(Part_c::kParameterChanged, -1, -1);
    s.block(1.0f, 1.0f, false);
    EXPECT_NEAR(s.outLeft(), 2.0 * 1.41 * std::sqrt(0.5) * 1.4, 1e-4);
    // A master gain of 0 silences the stage.
    s.fx.part().setMasterGain(0.0f);
    s.fx.part().updateParameters(Part_c::kParameterChanged, -1, -1);
    // The level is still at +6.0 dB here, so the master gain alone decides.
    EXPECT_TRUE(s.fx.part().isSilent());
}

TEST(GloVolPan, AddsOnlyAWrittenInput) {
    Stage s;
    s.in.beginBlock(64);
    s.out.beginBlock(64);
    s.fx.part().render(64);
    EXPECT_EQ(s.out.lastWrite(), InBuffer2_c::kNothing);
    EXPECT_FALSE(s.fx.part().isBusy());
}

TEST(GloVolPan, StereoInputKeepsItsSides) {
    Stage s;
    s.set(GloVolPan_c::kPan, 100);
    s.block(0.5f, 0.25f, true);
    // Each side meets only its own gain: 0.5 x 1e-5 on the left, 0.25 x 1.4 = 0.35 on the right,
    // with no crossfeed.
    EXPECT_NEAR(s.outLeft(), 0.5 * 1e-5, 1e-9);
    EXPECT_NEAR(s.outRight(), 0.25 * 1.4, 1e-6);
}

TEST(GloVolPan, MonoOutputBusTakesTheMeanGain) {
    Stage s(1);
    s.set(GloVolPan_c::kPan, 100);
    s.block(1.0f, 1.0f, false);
    float* m = nullptr;
    s.out.monoReadPointer(&m, false, 64);
    EXPECT_NEAR(m[5], (1.4 + 1e-5) * 0.5, 1e-6);
    s.block(1.0f, 0.5f, true);
    s.out.monoReadPointer(&m, false, 64);
    // Each side is weighted by half its own gain before summing: 0.000005 + 0.35 = 0.350005.
    EXPECT_NEAR(m[5], 1e-5 * 0.5 * 1.0 + 1.4 * 0.5 * 0.5, 1e-6);
}

TEST(GloVolPan, NotReadyWithoutRowOrBuses) {
    // A bare fixture rather than a Stage: no buses, no started note. The tail time and type id
    // must still answer.
    PartFixture<GloVolPan_c> fx;
    fx.part().refresh();
    EXPECT_FALSE(fx.part().isReady());
    EXPECT_FLOAT_EQ(fx.part().getTailTime(), 0.001f);
    EXPECT_EQ(fx.part().getTypeId(), typeIdOf("VGV1"));
}

}  // namespace
