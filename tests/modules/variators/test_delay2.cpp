// Modulated delay: echoes of an impulse every T with the gains Wet x
// Feed^(n - 1), line and time limits, the feedback filter's coefficients, the
// tail, older programs' values, taps that read the audio they mean over the
// whole modulation at every rate, and output that does not depend on how the
// host cuts its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Delay2.h"

namespace {

using D = Delay2_c;

TEST(Delay2, ImpulseEchoesEveryDelayWithWetTimesFeedPowers) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const bool stereo : {false, true}) {
            EffectBench<D> b(rate);
            b.set(D::kTime, 1000);  // 100.0 ms
            b.set(D::kFeed, 50);
            b.set(D::kWet, 80);
            const auto period = static_cast<std::size_t>(std::lround(0.1 * rate));
            const std::size_t frames = 5 * period + 64;
            const std::vector<float> in = impulseAt(frames);
            const std::vector<float> silent(frames, 0.0f);
            const StereoSignal out = b.run(in, 256, stereo ? &silent : nullptr);
            // A stereo pair feeds the line with its mean: the left-only impulse enters at 0.5.
            const double entry = stereo ? 0.5 : 1.0;
            EXPECT_NEAR(out.left[0], 1.0, 1e-6);
            EXPECT_NEAR(out.right[0], stereo ? 0.0 : 1.0, 1e-6);
            for (int n = 1; n <= 4; ++n) {
                const std::size_t at = static_cast<std::size_t>(n) * period;
                const double expected = 0.8 * std::pow(0.5, n - 1) * entry;
                EXPECT_NEAR(out.left[at], expected, 1e-5) << rate << " echo " << n;
                EXPECT_NEAR(out.right[at], expected, 1e-5) << rate << " echo " << n;
            }
            // Nothing else beyond the line's anti-denormal fill.
            double stray = 0.0;
            for (std::size_t i = 1; i < frames; ++i)
                if (i % period != 0) stray = std::max(stray, static_cast<double>(std::fabs(out.left[i])));
            EXPECT_LT(stray, 1e-6) << rate;
        }
    }
}

TEST(Delay2, LineLengthAndSynchronisedTimesThatDoNotFit) {
    EffectBench<D> b(44100.0f);
    EXPECT_EQ(b.part().nominalLength(), 32768);  // trunc(44,100 x 0.68) = 29,988, rounded up
    EXPECT_EQ(b.part().lineLength(), 65536);
    b.set(D::kTime, 6800);  // 680.0 ms fits
    EXPECT_FLOAT_EQ(b.part().delaySamples(), 44100.0f * 0.68f);
    // 1/2 (two beats) at 60 BPM is 2 s: halved twice to 0.5 s.
    b.fixture().setTempo(60.0f);
    b.set(D::kTimeNote, 4);
    EXPECT_NEAR(b.part().delaySamples(), 22050.0, 0.01);
    // At 120 BPM one second: halved once.
    b.fixture().setTempo(120.0f);
    EXPECT_NEAR(b.part().delaySamples(), 22050.0, 0.01);
    // 1/16 at 120 BPM: 0.125 s fits.
    b.set(D::kTimeNote, 13);
    EXPECT_NEAR(b.part().delaySamples(), 5512.5, 0.01);
}

TEST(Delay2, FeedbackFilterCoefficients) {
    struct Case {
        int fil;
        int mode;
        double coefficientAt44k;  // before the limit; x 44,100 / rate, then at most 1
    };
    const Case cases[] = {
        {0, D::kNoFilter, 0.0},
        {-100, D::kLowPass, 0.04},                           // (1 - 1) 0.996 + 0.04
        {-50, D::kLowPass, 0.5 * 0.996 + 0.04},              //
        {-1, D::kLowPass, 0.99 * 0.996 + 0.04},              // 1.02604: held at 1 at 44,100 Hz
        {100, D::kHighPass, 0.125},                          // (0.996 + 0.004) / 8
        {30, D::kHighPass, (0.09 * 0.996 + 0.004) * 0.125},  //
    };
    for (const float rate : {44100.0f, 96000.0f}) {
        EffectBench<D> b(rate);
        for (const Case& c : cases) {
            b.set(D::kFilter, c.fil);
            EXPECT_EQ(b.part().filterMode(), c.mode) << c.fil;
            const double expected = std::min(c.coefficientAt44k * 44100.0 / rate, 1.0);
            EXPECT_NEAR(b.part().filterCoefficient(), expected, 1e-6) << c.fil << " at " << rate;
        }
    }
}

TEST(Delay2, TailCoversTheRepeatsDownTo80Decibels) {
    EffectBench<D> b(44100.0f);
    b.set(D::kTime, 1000);
    for (const int feed : {0, 40, 99}) {
        b.set(D::kFeed, feed);
        const double repeats = -4.0 / std::log10(feed * 0.01 + 0.0001);
        EXPECT_NEAR(b.part().getTailTime(), 0.1 * repeats + 0.1, 1e-3 * repeats) << feed;
    }
    b.set(D::kFeed, 40);
    EXPECT_NEAR(b.part().getTailTime(), 0.1 * 10.05 + 0.1, 0.01);
}

TEST(Delay2, OlderProgramsCarryTheirSyncAndFilter) {
    EffectBench<D> b(44100.0f);
    Parameter_c* p = b.part().parameterRow(1);
    // An older program: synchronisation off with a note value stored, and the
    // old filter with the opposite sign.
    p[D::kSync].setValue(0);
    p[D::kTimeNote].setValue(10);  // 1/8
    p[D::kOldFilter].setValue(30);
    b.part().parameterChanged(1, -1);
    EXPECT_EQ(p[D::kTimeNote].intValue(), p[D::kTimeNote].minimum());  // "Off"
    EXPECT_EQ(p[D::kSync].intValue(), 1);
    EXPECT_EQ(p[D::kFilter].intValue(), -30);
    EXPECT_EQ(p[D::kOldFilter].intValue(), 0);
    // With "Sync" on the note value stays.
    p[D::kTimeNote].setValue(10);
    b.part().parameterChanged(1, -1);
    EXPECT_EQ(p[D::kTimeNote].intValue(), 10);
    char text[16];
    p[D::kTimeNote].format(text, sizeof text);
    EXPECT_STREQ(text, " 1/8 ");
}

// With Feed 0 the line holds the input, and a ramp input x[n] = n s turns the
// left output into a reading of the tap's distance behind the writer:
// out[n] - x[n] = Wet x (n - reach) x s.
TEST(Delay2, ModulatedTapsReadTheAudioTheyMeanAtEveryRate) {
    constexpr double kSlope = 1e-6;
    for (const float rate : {11025.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        for (const int time : {6800, 10}) {  // 680 ms and 1 ms
            EffectBench<D> b(rate);
            b.set(D::kTime, time);
            b.set(D::kFeed, 0);
            b.set(D::kWet, 100);
            b.set(D::kModDepth, 990);
            b.set(D::kModRate, 50);  // 0.5 Hz
            // The estimate holds once the writer is 2 T ahead; the LFO then
            // passes its trough (1.5 s) and its peak (2.5 s).
            const auto frames = static_cast<std::size_t>(rate * 2.9f);
            std::vector<float> ramp(frames);
            for (std::size_t i = 0; i < frames; ++i) ramp[i] = static_cast<float>(static_cast<double>(i) * kSlope);
            const StereoSignal out = b.run(ramp, 1024);
            const double t = b.part().delaySamples();
            double longest = 0.0, shortest = 1e30;
            for (std::size_t i = static_cast<std::size_t>(2.0 * t) + 8; i < frames; ++i) {
                for (const float y : {out.left[i], out.right[i]}) {
                    const double reach = static_cast<double>(i) - (y - ramp[i]) / kSlope;
                    longest = std::max(longest, reach);
                    shortest = std::min(shortest, reach);
                }
            }
            // Within (1 +- 0.99) T, never across the writer, never wrapped.
            EXPECT_LE(longest, 1.99 * t + 0.5) << rate << " time " << time;
            EXPECT_GE(shortest, std::max(0.01 * t, 1.0) - 0.05) << rate << " time " << time;
            if (time == 6800) {
                EXPECT_GT(longest, b.part().nominalLength()) << rate;
            }
            EXPECT_LT(longest, b.part().lineLength()) << rate;
        }
    }
}

TEST(Delay2, OutputDoesNotDependOnTheBlockSize) {
    const float rate = 44100.0f;
    std::vector<float> in(30000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.5 * std::sin(0.013 * static_cast<double>(i)) * (i < 20000 ? 1.0 : 0.0));
    std::vector<StereoSignal> outs;
    std::vector<float> phases;
    for (const int block : {256, 5, 13, 1}) {
        EffectBench<D> b(rate);
        b.set(D::kTime, 400);  // 40 ms
        b.set(D::kFeed, 70);
        b.set(D::kFilter, -40);
        b.set(D::kModDepth, 500);
        b.set(D::kModRate, 200);  // 2 Hz
        outs.push_back(b.run(in, block));
        phases.push_back(b.part().lfoPhase());
    }
    for (std::size_t k = 1; k < outs.size(); ++k) {
        EXPECT_EQ(outs[k].left, outs[0].left) << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << k;
        EXPECT_EQ(phases[k], phases[0]);
    }
    // The LFO ran at 2 Hz: one table step of 2 x 512 x 8 / rate per 8 frames.
    const double ticks = std::ceil(in.size() / 8.0);
    const double expected = std::fmod(ticks * 2.0 * 512.0 * 8.0 / rate, 512.0);
    EXPECT_NEAR(phases[0], expected, 0.05);
}

TEST(Delay2, MemoryFollowsEnableDisableAndTheMinimumRate) {
    PartFixture<D> fx(44100.0f);
    D& d = fx.part();
    EXPECT_FALSE(d.isEnabled());
    EXPECT_EQ(d.lineLength(), 0);
    EXPECT_FALSE(d.isReady());
    d.enableProcessing();
    EXPECT_TRUE(d.isReady());
    EXPECT_EQ(d.lineLength(), 65536);
    d.setSampleRate(96000.0f);
    EXPECT_EQ(d.lineLength(), 131072);
    // At 11,000 Hz and below the delay has no line and renders nothing.
    d.setSampleRate(11000.0f);
    EXPECT_FALSE(d.isReady());
    VariatorRig rig;
    rig.bindEffect(d);
    fx.start(Note_c(60, 100));
    rig.runEffect([&d](int n) { d.render(n); }, impulseAt(64), 64);
    EXPECT_EQ(rig.output().lastWrite(), InBuffer2_c::kNothing);
    EXPECT_FALSE(d.isBusy());
    d.setSampleRate(11025.0f);
    EXPECT_TRUE(d.isReady());
    d.disableProcessing();
    EXPECT_FALSE(d.isReady());
    EXPECT_EQ(d.lineLength(), 0);
}

}  // namespace

namespace {

// Handed memory (the product's layer slots): the part makes no line of its
// own, is not ready without a block, repeats at the set time from the block
// it is handed, sizes its need to the rate and lets the block go again.
TEST(Delay2, HandedMemoryIsTheOnlyLineAndFollowsTheRate) {
    EffectBench<D> b(44100.0f);
    b.part().handMemory();
    b.fixture().setSampleRate(44100.0f);
    EXPECT_FALSE(b.part().isReady());
    EXPECT_FALSE(b.part().hasMemory());
    // 680 ms at 44.1 kHz: nominal 32,768 samples, the line twice that.
    ASSERT_EQ(b.part().memoryNeed(44100.0f), 65536u);
    EXPECT_EQ(b.part().memoryNeed(96000.0f), 131072u);
    std::vector<float> block(65536);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i & 1) ? -D::kLineFill : D::kLineFill;
    b.part().takeMemory(block.data());
    ASSERT_TRUE(b.part().isReady());
    b.set(D::kTime, 1000);  // 100.0 ms = 4,410 samples
    b.set(D::kFeed, 0);
    b.set(D::kWet, 100);
    const StereoSignal out = b.run(impulseAt(8820));
    std::size_t at = 1;
    for (std::size_t i = 1; i < out.left.size(); ++i)
        if (std::fabs(out.left[i]) > std::fabs(out.left[at])) at = i;
    EXPECT_NEAR(static_cast<double>(at), 4410.0, 1.0);
    EXPECT_GT(std::fabs(out.left[at]), 0.5f);
    EXPECT_EQ(b.part().giveBackMemory(), block.data());
    EXPECT_FALSE(b.part().isReady());
    EXPECT_FALSE(b.part().hasMemory());
}

}  // namespace
