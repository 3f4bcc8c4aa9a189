// Phaser: notches where the phase of the chain of first-order all-passes
// reaches odd multiples of pi (worked out here from the stage's transfer
// function), mono and stereo chains, wet 0 passing the input, the LFO's rate
// and waveform handed over in the phaser's row, a sweep that advances by
// frames whatever the call size, and the tail time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LayerEffectRig.h"
#include "framework/parts/NoteValues.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/Phaser1.h"

namespace {

using Rig = LayerEffectRig<Phaser1_c>;

void addLfo(Rig& r) {
    r.addLfo([](Phaser1_c& p) { return &p.lfo(); });
}

// Unwrapped phase of one stage (z^-1 - c) / (1 - c z^-1) at w radians per
// sample: -w - 2 atan2(c sin w, 1 - c cos w), from 0 at DC to -pi at Nyquist.
double stagePhase(double w, double c) { return -w - 2.0 * std::atan2(c * std::sin(w), 1.0 - c * std::cos(w)); }

// Frequencies (Hz) where N stages reach -(2k + 1) pi.
std::vector<double> oddPiFrequencies(int stages, double g, double rate) {
    const double c = 1.0 - g;
    std::vector<double> found;
    for (int k = 0; 2 * k + 1 < stages; ++k) {
        const double target = -(2 * k + 1) * M_PI / stages;
        double lo = 0.0, hi = M_PI;
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (lo + hi);
            (stagePhase(mid, c) > target ? lo : hi) = mid;
        }
        found.push_back(0.5 * (lo + hi) * rate / (2.0 * M_PI));
    }
    return found;
}

struct NotchCase {
    int stages;
    int centreHz;
    float rate;
    int stereoPercent;  // 0: one chain; above 0: two chains
};

class Phaser1Notches : public ::testing::TestWithParam<NotchCase> {};

TEST_P(Phaser1Notches, WhereTheChainPhaseReachesOddMultiplesOfPi) {
    // Wet 1.00, no feedback, "Phaser FBInv" off: y = 0.5 x + 0.5 x 0.998 A(z) x
    // for small signals, zero where A's phase is an odd multiple of pi. The
    // LFO rests at 0 (never started), so g = centre x 2 / rate.
    const NotchCase c = GetParam();
    Rig r(c.rate);
    addLfo(r);
    r.set(Phaser1_c::kWet, 100);
    r.set(Phaser1_c::kFeedback, 0);
    r.set(Phaser1_c::kInvert, 0);
    r.set(Phaser1_c::kStages, c.stages);
    r.set(Phaser1_c::kCenter, c.centreHz);
    r.set(Phaser1_c::kDepth, 50);
    r.set(Phaser1_c::kStereo, c.stereoPercent);
    const double g = c.centreHz * 2.0 / c.rate;
    // With the LFO at 0 rising, "Phaser Stereo" 0.50 sets the right sweep a
    // quarter cycle on, where the triangle is at +1: g (1 + depth).
    const double gRight = c.stereoPercent == 50 ? g * 1.5 : g;
    const std::vector<float> h = r.impulseResponse(8192, 8, 1e-3f);
    std::vector<float> right;
    {
        std::vector<float> in(8192, 0.0f), inRight(8192, 0.0f);
        in[8] = 1e-3f;
        inRight[8] = 1e-3f;
        Rig s(c.rate);
        addLfo(s);
        for (const auto& [index, value] : std::vector<std::pair<int, int>>{{Phaser1_c::kWet, 100},
                                                                           {Phaser1_c::kFeedback, 0},
                                                                           {Phaser1_c::kInvert, 0},
                                                                           {Phaser1_c::kStages, c.stages},
                                                                           {Phaser1_c::kCenter, c.centreHz},
                                                                           {Phaser1_c::kDepth, 50},
                                                                           {Phaser1_c::kStereo, c.stereoPercent}})
            s.set(index, value);
        const StereoSignal out = s.run(in, 256, &inRight);
        right.assign(out.right.begin() + 8, out.right.end());
        for (float& v : right) v /= 1e-3f;
    }
    const std::vector<double> expected = oddPiFrequencies(c.stages, g, c.rate);
    ASSERT_FALSE(expected.empty());
    for (double f : expected) {
        EXPECT_NEAR(lowestNear(h, f, c.rate, 0.15) / f, 1.0, 0.01) << "left notch near " << f;
        EXPECT_LT(magnitudeAt(h, f / c.rate), 0.01) << f;
    }
    for (double f : oddPiFrequencies(c.stages, gRight, c.rate))
        EXPECT_NEAR(lowestNear(right, f, c.rate, 0.15) / f, 1.0, 0.01) << "right notch near " << f;
}

INSTANTIATE_TEST_SUITE_P(StagesCentresRates, Phaser1Notches,
                         ::testing::Values(NotchCase{5, 1760, 44100.0f, 0}, NotchCase{2, 1000, 44100.0f, 0},
                                           NotchCase{9, 500, 48000.0f, 0}, NotchCase{4, 3000, 96000.0f, 0},
                                           NotchCase{6, 1200, 44100.0f, 100}, NotchCase{7, 800, 44100.0f, 50}));

TEST(Phaser1, WetZeroPassesTheInput) {
    Rig r(44100.0f);
    addLfo(r);
    r.set(Phaser1_c::kWet, 0);
    r.effect().restart();
    const std::vector<float> in = sineWave(2048, 44100.0f, 440.0, 0.7);
    const StereoSignal out = r.run(in, 256);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(out.left[i], in[i], 1e-6) << i;
        ASSERT_NEAR(out.right[i], in[i], 1e-6) << i;
    }
}

TEST(Phaser1, LfoTakesRateAndWaveformInTheRow) {
    Rig r(44100.0f);
    addLfo(r);
    // "Phaser Speed" 0.045 Hz: the LFO's rate in hundredths is 4 (0.04 Hz).
    r.set(Phaser1_c::kSpeed, 45);
    LFOSimp_c& lfo = r.effect().lfo();
    EXPECT_EQ(lfo.getInt(0, LFOSimp_c::kFrequency), 4);
    EXPECT_EQ(lfo.getInt(0, LFOSimp_c::kNoteValue), kNoteValueOff);
    lfo.setInt(0, LFOSimp_c::kWaveform, LFOSimp_c::kSquare);
    r.effect().restart();
    EXPECT_EQ(lfo.getInt(0, LFOSimp_c::kWaveform), LFOSimp_c::kTriangle);
    // The default 0.400 Hz triangle starts at 0, rising: a quarter cycle
    // (27,562.5 frames) later it is at +1 and the left coefficient is
    // (1 + depth) x centre x 2 / rate.
    r.set(Phaser1_c::kSpeed, 400);
    r.effect().restart();
    r.run(std::vector<float>(27560, 0.0f), 256);
    EXPECT_NEAR(r.effect().lfoValue(), 1.0, 0.002);
    EXPECT_NEAR(r.effect().coefficient(true), 1.6 * 1760.0 * 2.0 / 44100.0, 2e-4);
}

TEST(Phaser1, SweepAdvancesByFramesWhateverTheCallSize) {
    // 10,000 frames: 1,250 control steps in calls of any size.
    std::vector<float> values;
    for (const int block : {256, 1, 7, 13}) {
        Rig r(44100.0f);
        addLfo(r);
        r.set(Phaser1_c::kSpeed, 1000);
        r.effect().restart();
        r.run(std::vector<float>(10000, 0.0f), block);
        values.push_back(r.effect().lfoValue());
    }
    // 1 Hz triangle, 1,250 steps of 8 frames: phase 0.2268, value 4 x 0.2268 within the first quarter.
    EXPECT_NEAR(values[0], 4.0 * 10000.0 / 44100.0, 0.01);
    for (float v : values) EXPECT_FLOAT_EQ(v, values[0]);
}

TEST(Phaser1, FeedbackAmountAndTail) {
    Rig r(44100.0f);
    addLfo(r);
    struct Case {
        int percent;
        double amount;
        double tail;
    };
    for (const Case c : {Case{50, 0.75, 0.1}, Case{90, 0.99, 0.1}, Case{91, 1.0 - 0.09 * 0.09, 2.0},
                         Case{95, 1.0 - 0.05 * 0.05, 6.5}, Case{99, 0.9999, 168.0}}) {
        r.set(Phaser1_c::kFeedback, c.percent);
        EXPECT_NEAR(r.effect().feedbackAmount(), c.amount, 1e-6) << c.percent;
        EXPECT_NEAR(r.effect().getTailTime(), c.tail, c.tail * 0.03) << c.percent;
    }
}

TEST(Phaser1, NotReadyAtOrBelow22000Hz) {
    Rig r(22000.0f);
    EXPECT_FALSE(r.effect().isReady());
    const StereoSignal out = r.run(std::vector<float>(64, 1.0f), 64);
    for (float v : out.left) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(r.effect().isBusy());
}

}  // namespace
