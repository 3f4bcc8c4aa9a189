// Wah: with a signal too small to move the envelope the output equals the
// analytic Chamberlin band-pass within 0.1 dB; the coefficient at rest and
// driven to its limit; the attack (99 % of a rise within "Attack") and the
// release (60 dB within "Release"); both channels' envelopes adding up; the
// level; the tail times.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LayerEffectRig.h"
#include "modules/variators/WahWah.h"

namespace {

using Rig = LayerEffectRig<WahWah_c>;

struct ResponseCase {
    int cutoff;
    int resonance;  // percent
    float rate;
};

class WahWahResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(WahWahResponse, EqualsTheChamberlinBandPass) {
    // "Sesivety" 0.001 and an impulse of 1e-4: the coefficient stays at
    // F = (2 - c) c with c = 2 x cutoff / rate; damping (1 - r)^2.
    const ResponseCase c = GetParam();
    Rig r(c.rate);
    r.set(WahWah_c::kSensitivity, 1);
    r.set(WahWah_c::kCutoff, c.cutoff);
    r.set(WahWah_c::kResonance, c.resonance);
    const std::vector<float> h = r.impulseResponse(16384, 8, 1e-4f);
    const double cc = std::min(1.0, 2.0 * c.cutoff / c.rate);
    const double f = (2.0 - cc) * cc;
    const double d = (1.0 - c.resonance * 0.01) * (1.0 - c.resonance * 0.01);
    for (const double hz : {60.0, 250.0, 900.0, 2500.0, 5000.0, 8000.0, 10000.0}) {
        const double expected = std::abs(chamberlinResponse(2.0 * M_PI * hz / c.rate, f, d).bp);
        const double measured = magnitudeAt(h, hz / c.rate);
        if (expected > 0.01)
            EXPECT_NEAR(decibels(measured / expected), 0.0, 0.1) << hz << " Hz";
        else
            EXPECT_NEAR(measured, expected, 1e-4) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(CutoffsRates, WahWahResponse,
                         ::testing::Values(ResponseCase{440, 50, 44100.0f}, ResponseCase{2000, 70, 48000.0f},
                                           ResponseCase{8000, 30, 96000.0f}, ResponseCase{5000, 0, 44100.0f},
                                           ResponseCase{300, 80, 22050.0f}));

TEST(WahWah, CoefficientAtRestAndAtItsLimit) {
    // Silence: 440 Hz at 44,100 Hz gives c = 0.01995, F = 0.0395.
    {
        Rig r(44100.0f);
        r.run(std::vector<float>(64, 0.0f), 64);
        const double c = 880.0 / 44100.0;
        EXPECT_NEAR(r.effect().coefficient(), (2.0 - c) * c, 1e-7);
        EXPECT_NEAR(r.effect().coefficient(), 0.0395, 1e-4);
    }
    // Full scale with "Sesivety" 1.000: c reaches its limit of 1, F = 1.
    {
        Rig r(44100.0f);
        r.set(WahWah_c::kSensitivity, 1000);
        r.run(std::vector<float>(44100, 1.0f), 256);
        EXPECT_DOUBLE_EQ(r.effect().coefficient(), 1.0);
    }
}

TEST(WahWah, AttackAndReleaseTimes) {
    const float rate = 44100.0f;
    Rig r(rate);
    // Defaults: attack 0.200 s, release 2.000 s.
    EXPECT_NEAR(r.effect().attackCoefficient(), 1.0 - std::pow(0.01, 1.0 / 8820.0), 1e-7);
    EXPECT_NEAR(r.effect().attackCoefficient(), 0.000522, 1e-6);
    // A step to 1: the envelope covers 99 % of the rise within 0.2 s.
    r.run(std::vector<float>(8820, 1.0f), 252);
    EXPECT_NEAR(r.effect().channel(true).envelope, 0.99, 1e-3);
    // Silence: the peak falls by 60 dB within 2 s, and the envelope with it.
    r.run(std::vector<float>(2 * 44100, 0.0f), 252);
    EXPECT_NEAR(r.effect().channel(true).peak, 0.001, 1e-5);
    EXPECT_NEAR(r.effect().channel(true).envelope, 0.001, 1e-5);
}

TEST(WahWah, BothEnvelopesOpenTheFilter) {
    // The same level on both sides opens the filter twice as far (above the
    // base) as on one side.
    auto coefficientFor = [](bool both) {
        Rig r(44100.0f);
        r.set(WahWah_c::kSensitivity, 200);
        r.set(WahWah_c::kCutoff, 40);
        const std::vector<float> left(44100, 0.2f), right(44100, both ? 0.2f : 0.0f);
        r.run(left, 256, &right);
        return r.effect().coefficient();
    };
    const double base = 80.0 / 44100.0;
    const double one = 0.2 * 0.2 + base;
    const double two = 2.0 * 0.2 * 0.2 + base;
    EXPECT_NEAR(coefficientFor(false), (2.0 - one) * one, 1e-4);
    EXPECT_NEAR(coefficientFor(true), (2.0 - two) * two, 1e-4);
}

TEST(WahWah, LevelAndTails) {
    const std::vector<float> in = sineWave(512, 44100.0f, 700.0, 0.8);
    {
        // "Filter Wet" 0 at +6.0 dB: twice the dry signal.
        Rig r(44100.0f);
        r.set(WahWah_c::kWet, 0);
        r.set(WahWah_c::kLevel, 30);
        const StereoSignal out = r.run(in, 256);
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.left[i], 2.0f * in[i], 1e-5) << i;
    }
    {
        Rig r(44100.0f);
        r.set(WahWah_c::kLevel, -61);
        const StereoSignal out = r.run(in, 256);
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    }
    Rig r(44100.0f);
    struct Case {
        int resonance;
        double tail;
    };
    for (const Case c : {Case{0, 0.1}, Case{95, 0.1}, Case{96, 4.1}, Case{99, 25.1}, Case{100, 3600.0}}) {
        r.set(WahWah_c::kResonance, c.resonance);
        EXPECT_NEAR(r.effect().getTailTime(), c.tail, 0.01) << c.resonance;
    }
}

}  // namespace
