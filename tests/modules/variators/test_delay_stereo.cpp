// Stereo delay: line length and synchronised times, linked feedback that
// makes both sides lose the same level per second, the stereo mix of the
// repeats and the cross-feeding, the filter coefficients, the minimum rate.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/DelayStereo.h"

namespace {

using S = DelayStereo_c;

// Energy of the echoes at k x period, each summed over a window that holds
// the filters' smear, in dB.
std::vector<double> echoLevels(const std::vector<float>& x, std::size_t period, int echoes) {
    std::vector<double> levels;
    const std::size_t half = period / 4;
    for (int k = 1; k <= echoes; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * period;
        double energy = 0.0;
        for (std::size_t i = at - half; i < at + half && i < x.size(); ++i) energy += static_cast<double>(x[i]) * x[i];
        levels.push_back(10.0 * std::log10(energy));
    }
    return levels;
}

// Least-squares slope of levels against time, dB per second.
double slopePerSecond(const std::vector<double>& levels, double secondsPerEcho) {
    const double n = static_cast<double>(levels.size());
    double st = 0, sl = 0, stt = 0, stl = 0;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double t = static_cast<double>(k + 1) * secondsPerEcho;
        st += t;
        sl += levels[k];
        stt += t * t;
        stl += t * levels[k];
    }
    return (n * stl - st * sl) / (n * stt - st * st);
}

TEST(DelayStereo, LineLengthAndSynchronisedTimesThatDoNotFit) {
    EffectBench<S> b(44100.0f);
    S& d = b.part();
    EXPECT_EQ(d.lineLength(), 65536);
    // The defaults are synchronised: 1/16 left and 1/8 right at 120 BPM.
    EXPECT_EQ(d.roundedDelayL(), 5513);  // 0.125 s: trunc(5,512.5 + 0.5)
    EXPECT_EQ(d.roundedDelayR(), 11025);
    b.set(S::kSyncL, 3);  // "Off": the free time
    b.set(S::kTimeL, 1300);
    EXPECT_EQ(d.roundedDelayL(), 57330);
    // 1/2 at 90 BPM (1.333 s, 58,800 samples) fits below 65,520; at 60 BPM
    // (2 s) it is halved to 1 s.
    b.set(S::kSyncR, 4);
    b.fixture().setTempo(90.0f);
    EXPECT_EQ(d.roundedDelayR(), 58800);
    b.fixture().setTempo(60.0f);
    EXPECT_EQ(d.roundedDelayR(), 44100);
    char text[16];
    d.parameterRow(0)[S::kSyncR].format(text, sizeof text);
    EXPECT_STREQ(text, " 1/2 ");
}

TEST(DelayStereo, LinkedFeedbackLosesTheSameLevelPerSecondOnBothSides) {
    const float rate = 44100.0f;
    EffectBench<S> b(rate);
    b.set(S::kSyncL, 3);
    b.set(S::kSyncR, 3);
    b.set(S::kTimeL, 500);  // 22,050 samples
    b.set(S::kTimeR, 250);  // 11,025 samples
    b.set(S::kFeed, 50);
    b.set(S::kWet, 100);
    EXPECT_FLOAT_EQ(b.part().feedbackL(), 0.5f);
    EXPECT_NEAR(b.part().feedbackR(), std::sqrt(0.5), 1e-6);
    const std::size_t frames = static_cast<std::size_t>(rate * 3.1f);
    const StereoSignal out = b.run(impulseAt(frames), 4096);
    const std::vector<double> left = echoLevels(out.left, 22050, 6);
    const std::vector<double> right = echoLevels(out.right, 11025, 12);
    // 0.5 per half second, 0.707 per quarter second: -12.04 dB/s on both sides.
    const double expected = 20.0 * std::log10(0.5) * 2.0;
    const double l = slopePerSecond(left, 0.5);
    const double r = slopePerSecond(right, 0.25);
    EXPECT_NEAR(l, expected, 0.2);
    EXPECT_NEAR(r, expected, 0.2);
    EXPECT_NEAR(l, r, 0.2);
    // Unlinked, the shorter side decays twice as fast.
    b.set(S::kFeedbackLink, 0);
    EXPECT_FLOAT_EQ(b.part().feedbackR(), 0.5f);
}

TEST(DelayStereo, StereoMixAndCrossFeeding) {
    // A left-only impulse, Feed 0.5 unlinked, Wet 1, filters open and on the
    // way out only. Echo gains (left, right) at the left time dl, at dl + dr
    // (a repeat that crossed to the right line) and at 2 dl (a repeat that
    // stayed in the left line).
    struct Case {
        int stereo;
        bool cross;
        double at1[2], atCross[2], atTwice[2];
    };
    const Case cases[] = {
        {100, false, {1.0, 0.0}, {0.0, 0.0}, {0.5, 0.0}},       // own side only
        {0, false, {0.5, 0.5}, {0.0, 0.0}, {0.25, 0.25}},       // mono repeats
        {-100, false, {0.0, 1.0}, {0.0, 0.0}, {0.0, 0.5}},      // the sides swap
        {100, true, {1.0, 0.0}, {0.0, 0.0}, {0.5, 0.0}},        // own weight 1: nothing crosses
        {0, true, {0.5, 0.5}, {0.125, 0.125}, {0.125, 0.125}},  // half of each repeat crosses
        {-100, true, {0.0, 1.0}, {0.5, 0.0}, {0.0, 0.0}},       // ping-pong
    };
    const float rate = 44100.0f;
    for (const Case& c : cases) {
        EffectBench<S> b(rate);
        b.set(S::kSyncL, 3);
        b.set(S::kSyncR, 3);
        b.set(S::kTimeL, 23);  // 1,014.3 samples
        b.set(S::kTimeR, 34);  // 1,499.4 samples
        b.set(S::kFeedbackLink, 0);
        b.set(S::kFeed, 50);
        b.set(S::kWet, 100);
        b.set(S::kStereo, c.stereo);
        b.set(S::kCrossDelay, c.cross ? 1 : 0);
        const int dl = b.part().roundedDelayL();
        const int dr = b.part().roundedDelayR();
        const auto frames = static_cast<std::size_t>(2 * dl + dr + 64);
        const std::vector<float> silent(frames, 0.0f);
        const StereoSignal out = b.run(impulseAt(frames), 256, &silent);
        // The taps read whole samples (the time rounded up or to the
        // nearest); the low-pass at 22 kHz (0.998) smears a little.
        const auto near = [](const std::vector<float>& x, int at) {
            double sum = 0.0;
            for (int i = at - 3; i <= at + 6; ++i) sum += x[static_cast<std::size_t>(i)];
            return sum;
        };
        constexpr double kTol = 0.01;
        const std::string label = std::to_string(c.stereo) + (c.cross ? " cross" : "");
        EXPECT_NEAR(near(out.left, dl), c.at1[0], kTol) << label;
        EXPECT_NEAR(near(out.right, dl), c.at1[1], kTol) << label;
        EXPECT_NEAR(near(out.left, dl + dr), c.atCross[0], kTol) << label;
        EXPECT_NEAR(near(out.right, dl + dr), c.atCross[1], kTol) << label;
        EXPECT_NEAR(near(out.left, 2 * dl), c.atTwice[0], kTol) << label;
        EXPECT_NEAR(near(out.right, 2 * dl), c.atTwice[1], kTol) << label;
    }
}

// A time change glides the taps at the speed each control tick sets; the
// ticks fall on every 8th frame of the running count, so the glide, and the
// output, are the same however the host cuts its blocks.
TEST(DelayStereo, GlideDoesNotDependOnTheBlockSize) {
    std::vector<float> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.021 * i));
    std::vector<StereoSignal> outs;
    for (const int block : {256, 7, 1}) {
        EffectBench<S> b(44100.0f);
        b.set(S::kSyncL, 3);
        b.set(S::kSyncR, 3);
        b.set(S::kFiltersInFeedback, 1);
        b.set(S::kCrossDelay, 1);
        StereoSignal out = b.run(std::vector<float>(in.begin(), in.begin() + 10000), block);
        b.set(S::kTimeL, 40);  // from 125 ms: the left tap glides
        b.set(S::kTimeR, 400);
        const StereoSignal rest = b.run(std::vector<float>(in.begin() + 10000, in.end()), block);
        out.left.insert(out.left.end(), rest.left.begin(), rest.left.end());
        out.right.insert(out.right.end(), rest.right.begin(), rest.right.end());
        outs.push_back(out);
    }
    for (std::size_t k = 1; k < outs.size(); ++k) {
        EXPECT_EQ(outs[k].left, outs[0].left) << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << k;
    }
}

TEST(DelayStereo, FilterCoefficients) {
    EffectBench<S> b(44100.0f);
    EXPECT_NEAR(b.part().lowPassCoefficient(), 2.0 * 22000.0 / 44100.0, 1e-6);  // 0.998
    EXPECT_NEAR(b.part().highPassCoefficient(), 2.0 * 8.0 / 44100.0, 1e-7);
    EffectBench<S> low(22050.0f);
    EXPECT_FLOAT_EQ(low.part().lowPassCoefficient(), 1.0f);
    EXPECT_TRUE(low.part().isReady());
}

TEST(DelayStereo, NothingAtOrBelowTheMinimumRate) {
    EffectBench<S> b(22000.0f);
    EXPECT_FALSE(b.part().isReady());
    EXPECT_GT(b.part().lineLength(), 0);  // the lines exist at every rate
    b.run(impulseAt(256));
    EXPECT_EQ(b.rig().output().lastWrite(), InBuffer2_c::kNothing);
}

}  // namespace
