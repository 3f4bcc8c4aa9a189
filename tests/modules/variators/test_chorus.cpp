// Chorus and simple chorus: each tap's delay with the sweep LFOs held (at 0,
// and at +1 by a square wave of a rate far below the measurement), the output
// gains, the mode switch, rings that hold the longest reach of every tap at
// every rate (handed blocks too), and sweeps that do not depend on how the
// host cuts its blocks.
//
// A tap settles 8 samples behind its target (its increment is 1 exactly when
// the target lies 8 samples ahead), so each expected delay is the target's
// distance behind the writer plus 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Chorus1.h"
#include "modules/variators/Chorus2.h"

namespace {

using C1 = Chorus1_c;
using C2 = Chorus2_c;

constexpr double kSettle = 8.0;
constexpr std::size_t kWarmUp = 4096;  // frames for the taps to glide onto their targets

// Holds every sweep LFO at +1: a square wave at its lowest rate holds +1 for
// its first half cycle (50 s at 0.01 Hz).
template <class P>
void holdLfosHigh(EffectBench<P>& b) {
    for (int k = 0; k < P::kLfoCount; ++k) {
        LFOSimp_c& l = b.part().lfo(k);
        l.setFromText(0, LFOSimp_c::kWaveform, "Square");
        l.setInt(0, LFOSimp_c::kFrequency, 1);
        l.noteOn(0, Note_c(60, 100), false, false);
    }
}

// Impulse response after the warm-up: the impulse arrives at frame kWarmUp.
StereoSignal impulseResponse(auto& b, std::size_t length) { return b.run(impulseAt(kWarmUp + length, kWarmUp), 256); }

// Centroid of the peak near `expected` frames after the impulse.
double measuredDelay(const std::vector<float>& x, double expected) {
    const auto at = static_cast<std::size_t>(kWarmUp + std::lround(expected));
    return centroid(x, at - 3, at + 3) - static_cast<double>(kWarmUp);
}

TEST(Chorus1, TapDelaysWithTheLfosHeld) {
    const float rate = 44100.0f;
    for (const bool high : {false, true}) {
        EffectBench<C1> b(rate, high);
        b.set(C1::kTime, 400);  // 4.00 ms
        b.set(C1::kTimeSpread, 30);
        b.set(C1::kSpeed, 20);
        b.set(C1::kMode, 1);
        if (high) holdLfosHigh(b);
        const double v = high ? 1.0 : 0.0;
        const double t = 4.0 * rate * 0.001;
        const double t2 = (1.0 + 1.23 * 0.3) * t;
        const double t3 = (1.0 - 1.44 * 0.3) * t;
        const double a = (1.0 + 0.66666 * v) * t + kSettle;
        const double bDelay = (1.0 - 0.66666 * v) * t + kSettle;
        const double c = (1.0 - 0.75 * v) * t2 + kSettle;
        const double d = (1.0 + 0.75 * v) * t3 + kSettle;
        const StereoSignal out = impulseResponse(b, 600);
        // "Chorus Stereo" 1: taps A and C feed only the left, B and D only the right.
        EXPECT_NEAR(measuredDelay(out.left, a), a, 0.5) << "A, lfo " << v;
        EXPECT_NEAR(measuredDelay(out.left, c), c, 0.5) << "C, lfo " << v;
        EXPECT_NEAR(measuredDelay(out.right, bDelay), bDelay, 0.5) << "B, lfo " << v;
        EXPECT_NEAR(measuredDelay(out.right, d), d, 0.5) << "D, lfo " << v;
        if (high) {
            EXPECT_FLOAT_EQ(b.part().lfoValue(0), 1.0f);
            EXPECT_FLOAT_EQ(b.part().lfoValue(2), 1.0f);
        }
    }
}

TEST(Chorus1, OutputGains) {
    EffectBench<C1> b(44100.0f);
    // Defaults: wet 0.60, dry 1.00, stereo 1.00: k = 1 - 0.43 x 0.6 - 0.19 x 0.6 = 0.628.
    EXPECT_NEAR(b.part().mainGain(), 0.3768, 1e-6);
    EXPECT_NEAR(b.part().crossGain(), 0.0, 1e-7);
    EXPECT_NEAR(b.part().dryGain(), 0.628, 1e-6);
    // Stereo 0: both taps reach both sides with (P + Q) x 0.5 x w x k, k = 0.742.
    b.set(C1::kStereo, 0);
    EXPECT_NEAR(b.part().mainGain(), 0.5 * 0.6 * 0.742, 1e-6);
    EXPECT_NEAR(b.part().crossGain(), 0.5 * 0.6 * 0.742, 1e-6);
    // "Invert Signal" flips the wet taps only.
    b.set(C1::kInvert, 1);
    EXPECT_NEAR(b.part().mainGain(), -0.5 * 0.6 * 0.742, 1e-6);
    EXPECT_NEAR(b.part().dryGain(), 0.742, 1e-6);
    // The dry path of a held chorus: dry gain x input, at the impulse.
    const StereoSignal out = impulseResponse(b, 8);
    EXPECT_NEAR(out.left[kWarmUp], 0.742, 1e-6);
}

TEST(Chorus1, TwoTapModeHoldsLfosBAndCAndTheSwitchStartsCAndDFromA) {
    EffectBench<C1> b(44100.0f, true);
    b.set(C1::kSpeed, 4000);  // 4 Hz
    b.part().restart();
    b.run(std::vector<float>(8000, 0.0f), 256);
    const float vB = b.part().lfoValue(1);
    const float vC = b.part().lfoValue(2);
    b.run(std::vector<float>(8000, 0.0f), 256);
    EXPECT_EQ(b.part().lfoValue(1), vB);
    EXPECT_EQ(b.part().lfoValue(2), vC);
    EXPECT_NE(b.part().lfoValue(0), 0.0f);
    b.set(C1::kMode, 1);
    b.run(std::vector<float>(1, 0.0f), 1);
    // One frame later: apart by at most the difference of one increment.
    EXPECT_NEAR(b.part().tapReach(C1::kTapC), b.part().tapReach(C1::kTapA), 0.5);
    EXPECT_NEAR(b.part().tapReach(C1::kTapD), b.part().tapReach(C1::kTapA), 0.5);
    b.run(std::vector<float>(800, 0.0f), 256);
    EXPECT_NE(b.part().lfoValue(1), vB);
}

// The longest time and spread with the fastest sweep: every tap stays at
// least 8 samples behind the writer (tap D's target lies ahead of it once
// T3 < 0) and within the ring's reach.
TEST(Chorus1, TapsStayInsideTheRingAtEveryRate) {
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        EffectBench<C1> b(rate, true);
        const int ring = b.part().ringSize();
        EXPECT_EQ(ring & (ring - 1), 0);
        // Tap C reaches (1 + 0.75) x (1 + 1.23 x 0.9) x 6 ms.
        EXPECT_GE(b.part().longestReach(), rate * 0.006 * 1.75 * 2.107 + kSettle) << rate;
        if (rate == 44100.0f) {
            EXPECT_EQ(ring, 1024);
        }
        b.set(C1::kTime, 600);
        b.set(C1::kTimeSpread, 90);
        b.set(C1::kSpeed, 4000);
        b.set(C1::kSpeedSpread, 0);  // all three at 4 Hz: each reaches both ends within the second
        b.set(C1::kMode, 1);
        b.part().restart();
        double longest = 0.0, shortest = 1e9;
        const std::vector<float> silence(64, 0.0f);
        for (int call = 0; call < static_cast<int>(rate / 64.0f); ++call) {  // one second
            b.run(silence, 64);
            if (call < 40) continue;  // the glide from the cleared start
            for (int k = 0; k < C1::kTaps; ++k) {
                longest = std::max(longest, b.part().tapReach(k));
                shortest = std::min(shortest, b.part().tapReach(k));
            }
        }
        EXPECT_LE(longest, b.part().longestReach()) << rate;
        EXPECT_GE(shortest, kSettle - 1.3) << rate;
        EXPECT_GT(longest, 0.5 * ring) << rate;  // the sweep really reaches far
    }
}

// With handed memory the ring is the owner's block and nothing else: not
// ready without it, and with it tap A at its longest with the LFOs held at
// +1 ("Chorus Time" 6 ms: (1 + 0.66666) x T + 8 samples) plays where it
// should, every write inside the block.
TEST(Chorus1, HandedBlockPlaysTheLongestTime) {
    for (const float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        EffectBench<C1> b(rate, true);
        b.part().handMemory();
        b.fixture().setSampleRate(rate);
        EXPECT_FALSE(b.part().isReady());
        EXPECT_FALSE(b.part().hasMemory());
        const std::size_t need = b.part().memoryNeed(rate);
        ASSERT_GE(static_cast<double>(need), rate * 0.006 * 1.75 * 2.107 + kSettle);
        constexpr std::size_t kGuard = 64;
        constexpr float kSentinel = 12345.0f;
        std::vector<float> memory(need + 2 * kGuard, kSentinel);
        float* block = memory.data() + kGuard;
        std::fill(block, block + need, 0.0f);
        b.part().takeMemory(block);
        ASSERT_TRUE(b.part().isReady());
        EXPECT_EQ(b.part().ringSize(), static_cast<int>(need));

        b.set(C1::kTime, 600);
        b.set(C1::kDry, 0);
        holdLfosHigh(b);
        const double a = (1.0 + 0.66666) * 0.006 * rate + kSettle;
        // The taps glide out at most 0.21 samples per frame from the clean start.
        b.run(std::vector<float>(static_cast<std::size_t>(a / 0.2), 0.0f), 256);
        const StereoSignal out = impulseResponse(b, static_cast<std::size_t>(a) + 64);
        EXPECT_NEAR(measuredDelay(out.left, a), a, 0.5);
        for (std::size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(memory[i], kSentinel) << i;
            ASSERT_EQ(memory[kGuard + need + i], kSentinel) << i;
        }
        EXPECT_EQ(b.part().giveBackMemory(), block);
        EXPECT_FALSE(b.part().isReady());
    }
}

// A slot's chorus gets its block when the slot takes the kind, after the
// layer's start has started its LFOs: it sweeps as a chorus that held its
// ring all along. The LFOs' rows hold other rates (as after a reset) until
// the rate change works the chorus's row out again, before they start.
TEST(Chorus1, ABlockHandedAfterTheStartSweepsAsARingHeldThroughout) {
    constexpr float kRate = 44100.0f;
    std::vector<float> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.4 * std::sin(0.031 * i));
    const auto play = [&](bool handed) {
        EffectBench<C1> b(kRate, true);
        b.set(C1::kSpeed, 4000);
        b.set(C1::kSpeedSpread, 60);
        b.set(C1::kMode, 1);
        if (handed) b.part().handMemory();
        for (int k = 0; k < C1::kLfoCount; ++k) b.part().lfo(k).setInt(0, LFOSimp_c::kFrequency, 100);
        b.fixture().setSampleRate(kRate);
        b.part().restart();
        std::vector<float> block;
        if (handed) {
            block.assign(b.part().memoryNeed(kRate), 0.0f);
            b.part().takeMemory(block.data());
        }
        return b.run(in, 256);
    };
    const StereoSignal held = play(false);
    const StereoSignal handed = play(true);
    ASSERT_EQ(held.left.size(), handed.left.size());
    for (std::size_t i = 0; i < held.left.size(); ++i) {
        ASSERT_EQ(handed.left[i], held.left[i]) << i;
        ASSERT_EQ(handed.right[i], held.right[i]) << i;
    }
}

template <class P>
std::vector<StereoSignal> runInBlocks(float rate, const std::vector<int>& blocks,
                                      const std::function<void(EffectBench<P>&)>& setUp) {
    std::vector<float> in(44100);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.4 * std::sin(0.031 * i));
    std::vector<StereoSignal> outs;
    for (const int block : blocks) {
        EffectBench<P> b(rate, true);
        setUp(b);
        b.part().restart();
        outs.push_back(b.run(in, block));
    }
    return outs;
}

TEST(Chorus1, SweepDoesNotDependOnTheBlockSize) {
    const auto outs = runInBlocks<C1>(44100.0f, {256, 7, 1}, [](EffectBench<C1>& b) {
        b.set(C1::kSpeed, 3000);
        b.set(C1::kSpeedSpread, 50);
        b.set(C1::kMode, 1);
    });
    for (std::size_t k = 1; k < outs.size(); ++k) {
        EXPECT_EQ(outs[k].left, outs[0].left) << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << k;
    }
}

TEST(Chorus2, TapDelaysWithTheLfosHeld) {
    const float rate = 48000.0f;
    for (const bool high : {false, true}) {
        EffectBench<C2> b(rate, high);
        b.set(C2::kTime, 300);  // 3.00 ms
        b.set(C2::kSpeed, 20);
        if (high) holdLfosHigh(b);
        const double v = high ? 1.0 : 0.0;
        const double t = 3.0 * rate * 0.001;
        const double a = (v + 1.0) * t * 0.5;
        const double bReach = (1.0 - v) * t * 0.5;
        const double delays[4] = {a + kSettle, bReach + kSettle, (v + 1.0) * a + kSettle, (v + 1.0) * bReach + kSettle};
        const StereoSignal out = impulseResponse(b, 400);
        const double g = 1.0 - 0.6 * 0.6;
        if (!high) {
            // All four taps at T / 2: one peak per side of 2 x wet x g.
            EXPECT_NEAR(measuredDelay(out.left, delays[0]), delays[0], 0.5);
            EXPECT_NEAR(measuredDelay(out.right, delays[1]), delays[1], 0.5);
            double peak = 0.0;
            for (std::size_t i = kWarmUp + 1; i < out.left.size(); ++i) peak += out.left[i];
            EXPECT_NEAR(peak, 2.0 * 0.6 * g, 1e-4);
        } else {
            // Left: A at T, C at 2T; right: B and D both at 0 (8 behind the writer).
            EXPECT_NEAR(measuredDelay(out.left, delays[0]), delays[0], 0.5);
            EXPECT_NEAR(measuredDelay(out.left, delays[2]), delays[2], 0.5);
            EXPECT_NEAR(measuredDelay(out.right, delays[1]), delays[1], 0.5);
            EXPECT_NEAR(delays[3], kSettle, 1e-9);
        }
        // The dry signal is attenuated with the taps: 0.64 at wet 0.60.
        EXPECT_NEAR(out.left[kWarmUp], g, 1e-6);
    }
}

TEST(Chorus2, RingsHoldTheLongestSweepAtEveryRate) {
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 50000.0f, 96000.0f, 384000.0f}) {
        EffectBench<C2> b(rate, true);
        const int ring = b.part().ringSize();
        EXPECT_EQ(ring & (ring - 1), 0);
        EXPECT_GE(b.part().longestReach(), rate * 0.010 + kSettle) << rate;  // taps C and D: 2 x 5.00 ms
        if (rate == 44100.0f || rate == 48000.0f) {
            EXPECT_EQ(ring, 512);
        } else if (rate == 96000.0f) {
            EXPECT_EQ(ring, 1024);
        }
        b.set(C2::kTime, 500);
        b.set(C2::kSpeed, 4000);
        b.part().restart();
        double longest = 0.0, shortest = 1e9;
        const std::vector<float> silence(32, 0.0f);
        for (int call = 0; call < static_cast<int>(rate / 32.0f); ++call) {
            b.run(silence, 32);
            for (int k = 0; k < C2::kTaps; ++k) {
                longest = std::max(longest, b.part().tapReach(k));
                shortest = std::min(shortest, b.part().tapReach(k));
            }
        }
        EXPECT_LE(longest, b.part().longestReach()) << rate;
        EXPECT_GE(shortest, kSettle - 1.3) << rate;
    }
}

TEST(Chorus2, SweepDoesNotDependOnTheBlockSize) {
    const auto outs = runInBlocks<C2>(44100.0f, {256, 13, 1}, [](EffectBench<C2>& b) { b.set(C2::kSpeed, 2500); });
    for (std::size_t k = 1; k < outs.size(); ++k) {
        EXPECT_EQ(outs[k].left, outs[0].left) << k;
        EXPECT_EQ(outs[k].right, outs[0].right) << k;
    }
}

// A long silence taken at once (a layer that skips it and catches up at its
// next note) leaves the sweeps, the writer and the taps where the same
// silence passed block by block leaves them: the next sound is the same.
template <class P>
void longSilenceTakenAtOnce(const std::function<void(EffectBench<P>&)>& setUp) {
    std::vector<float> in(8192);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.4 * std::sin(0.031 * i));
    constexpr int kSilence = 3 * 44100 + 77;  // far more than the tail and the frames run one by one
    const auto play = [&](bool atOnce) {
        EffectBench<P> b(44100.0f, true);
        setUp(b);
        b.part().restart();
        b.run(in, 256);
        if (atOnce) {
            b.part().advanceSilence(kSilence);
        } else {
            b.run(std::vector<float>(kSilence, 0.0f), 256);
        }
        return b.run(in, 256);
    };
    const StereoSignal blocks = play(false), atOnce = play(true);
    ASSERT_EQ(blocks.left.size(), atOnce.left.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < blocks.left.size(); ++i)
        worst = std::max({worst, std::fabs(blocks.left[i] - atOnce.left[i]), std::fabs(blocks.right[i] - atOnce.right[i])});
    EXPECT_LT(worst, 1e-5f);
}

TEST(Chorus1, ALongSilenceTakenAtOnceMeetsTheNextSoundAsBlockByBlock) {
    longSilenceTakenAtOnce<C1>([](EffectBench<C1>& b) {
        b.set(C1::kSpeed, 3000);
        b.set(C1::kSpeedSpread, 50);
        b.set(C1::kMode, 1);
    });
}

TEST(Chorus2, ALongSilenceTakenAtOnceMeetsTheNextSoundAsBlockByBlock) {
    longSilenceTakenAtOnce<C2>([](EffectBench<C2>& b) { b.set(C2::kSpeed, 2500); });
}

}  // namespace
