// Flanger: the comb notches of a fixed delay, the echo train with both
// "InvertFeedback" switches, the triangle sweep of the tap delays (rate,
// depth, stereo phase), a sweep that advances by frames whatever the call
// size, the ring cleared by disabling, ring sizes and the tail time, and the
// longest delay played from a handed block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "EffectBench.h"
#include "LayerEffectRig.h"
#include "framework/parts/NoteValues.h"
#include "modules/variators/Flanger1.h"

namespace {

using Rig = LayerEffectRig<Flanger1_c>;

// Wet 1.00, Feed 0, Time Depth 0: a plain comb y = x + x[n - T - 8] (a tap
// reaches its delay one 8-frame control step after it was set, against the
// write index of that step's start).
void setComb(Rig& r) {
    r.set(Flanger1_c::kWet, 100);
    r.set(Flanger1_c::kFeed, 0);
    r.set(Flanger1_c::kTimeDepth, 0);
}

TEST(Flanger1, CombNotchesAtOddMultiplesOfHalfTheInverseDelay) {
    // 4.00 ms at 48,000 Hz is 192 samples, read 200 back: notches at
    // (2k + 1) x 120 Hz, peaks of 2 at k x 240 Hz.
    Rig r(48000.0f);
    setComb(r);
    const std::vector<float> h = r.impulseResponse(4096, 64, 1.0f);
    for (int k = 0; k < 8; ++k) {
        EXPECT_LT(magnitudeAt(h, (2 * k + 1) * 120.0 / 48000.0), 1e-3) << "notch " << k;
        EXPECT_NEAR(magnitudeAt(h, (k + 1) * 240.0 / 48000.0), 2.0, 1e-3) << "peak " << k;
    }
}

TEST(Flanger1, CombNotchesOfAFractionalDelayWithinOnePercent) {
    // 4.00 ms at 44,100 Hz is 176.4 samples, read 184.4 back: the first
    // notches lie at (2k + 1) x 44,100 / (2 x 184.4) Hz.
    Rig r(44100.0f);
    setComb(r);
    const std::vector<float> h = r.impulseResponse(4096, 64, 1.0f);
    for (int k = 0; k < 5; ++k) {
        const double expected = (2 * k + 1) * 44100.0 / (2.0 * 184.4);
        const double best = lowestNear(h, expected, 44100.0, 0.1);
        EXPECT_NEAR(best / expected, 1.0, 0.01) << "notch " << k;
        EXPECT_LT(magnitudeAt(h, best / 44100.0), 0.05) << "notch " << k;
    }
}

// The shortest "Time", 0.01 ms, is 0.441 samples at 44,100 Hz: the tap
// reads 8.441 samples back, 0.559 of the sample 8 back and 0.441 of the one
// 9 back, a comb H(f) = 1 + 0.559 e^(-j w 8) + 0.441 e^(-j w 9) whose first
// notch lies near 44,100 / (2 x 8.441) = 2.6 kHz.
TEST(Flanger1, ShortestTimeCombAgainstItsTwoTapResponse) {
    Rig r(44100.0f);
    setComb(r);
    r.set(Flanger1_c::kTime, 1);
    const std::vector<float> h = r.impulseResponse(4096, 64, 1.0f);
    const double delay = 0.01e-3 * 44100.0 + 8.0;
    const int whole = static_cast<int>(delay);
    const double fraction = delay - whole;
    for (int n = 0; n < 64; ++n) {
        const double expected = n == 0 ? 1.0 : n == whole ? 1.0 - fraction : n == whole + 1 ? fraction : 0.0;
        EXPECT_NEAR(h[static_cast<std::size_t>(n)], expected, 1e-4) << "sample " << n;
    }
    auto analytic = [&](double hz) {
        const double w = 2.0 * M_PI * hz / 44100.0;
        return std::abs(1.0 + (1.0 - fraction) * std::polar(1.0, -w * whole) +
                        fraction * std::polar(1.0, -w * (whole + 1)));
    };
    // The notches of the two-tap comb, by a fine search of its response.
    for (int k = 0; k < 3; ++k) {
        const double near = (2 * k + 1) * 44100.0 / (2.0 * delay);
        double notch = near, lowest = 1e9;
        for (double f = 0.9 * near; f < 1.1 * near; f += 0.5)
            if (analytic(f) < lowest) {
                lowest = analytic(f);
                notch = f;
            }
        if (k == 0) {
            EXPECT_NEAR(notch, 2600.0, 50.0);
        }
        EXPECT_NEAR(lowestNear(h, notch, 44100.0, 0.05), notch, 0.002 * notch) << "notch " << k;
        EXPECT_NEAR(magnitudeAt(h, notch / 44100.0), lowest, 1e-3) << "notch " << k;
    }
}

struct EchoCase {
    bool invertWet;
    bool invertFeed;
    double wet;
    double feedback;
};

TEST(Flanger1, EchoTrainAndTheTwoInvertSwitches) {
    // Feed 0.500: y = x + wet (x[n-T] + fb x[n-2T] + fb^2 x[n-3T] ...), with
    // fb = 0.975 x Feed, or -Feed when the second switch is on.
    const EchoCase cases[] = {
        {false, false, 1.0, 0.5 * 0.975},
        {false, true, 1.0, -0.5},
        {true, false, -1.0, 0.5 * 0.975},
        {true, true, -1.0, -0.5},
    };
    for (const EchoCase& c : cases) {
        Rig r(48000.0f);
        setComb(r);
        r.set(Flanger1_c::kFeed, 500);
        r.set(Flanger1_c::kInvertWet, c.invertWet ? 1 : 0);
        r.set(Flanger1_c::kInvertFeed, c.invertFeed ? 1 : 0);
        const std::vector<float> h = r.impulseResponse(1024, 64, 1.0f);
        // 4.00 ms is 192 samples within single precision (a read weight of
        // 2e-5 spills over), read 200 back.
        EXPECT_NEAR(h[0], 1.0, 1e-5);
        EXPECT_NEAR(h[200], c.wet, 1e-4) << c.invertWet << c.invertFeed;
        EXPECT_NEAR(h[400], c.wet * c.feedback, 1e-4) << c.invertWet << c.invertFeed;
        EXPECT_NEAR(h[600], c.wet * c.feedback * c.feedback, 1e-4) << c.invertWet << c.invertFeed;
        EXPECT_NEAR(h[100], 0.0, 1e-5);
    }
}

// Left and right tap delays at the end of every 8-frame call, each call one
// control step.
struct Sweep {
    std::vector<double> left, right;
};

Sweep sweep(Rig& r, int frames) {
    Sweep s;
    const std::vector<float> silence(8, 0.0f);
    for (int done = 0; done < frames; done += 8) {
        r.run(silence, 8);
        s.left.push_back(r.effect().tapDelay(true));
        s.right.push_back(r.effect().tapDelay(false));
    }
    return s;
}

TEST(Flanger1, TriangleSweepOfTheTapDelays) {
    // Time Depth 0.500 around 192 samples, 2.000 Hz: the delay runs between
    // 96 and 288 samples, read 8 further back, peaking every 24,000 frames;
    // "Phase" 180 puts the right tap in opposite phase, so the delays always
    // add up to 2 (T + 8).
    Rig r(48000.0f);
    r.set(Flanger1_c::kTimeDepth, 500);
    r.set(Flanger1_c::kFrequency, kNoteValueOff);
    r.set(Flanger1_c::kModRate, 2000);
    r.set(Flanger1_c::kPhase, 180);
    EXPECT_FLOAT_EQ(r.effect().lfoRateHz(), 2.0f);
    const Sweep s = sweep(r, 72000);
    const auto [lo, hi] = std::minmax_element(s.left.begin() + 10, s.left.end());
    EXPECT_NEAR(*lo, 104.0, 0.1);
    EXPECT_NEAR(*hi, 296.0, 0.1);
    std::vector<long> peaks;
    for (std::size_t i = 10; i + 1 < s.left.size(); ++i)
        if (s.left[i] > 295.5 && s.left[i] >= s.left[i - 1] && s.left[i] > s.left[i + 1])
            peaks.push_back(static_cast<long>(i) * 8);
    ASSERT_GE(peaks.size(), 2u);
    for (std::size_t i = 1; i < peaks.size(); ++i) EXPECT_NEAR(peaks[i] - peaks[i - 1], 24000, 16);
    for (std::size_t i = 10; i < s.left.size(); ++i) EXPECT_NEAR(s.left[i] + s.right[i], 400.0, 1e-3) << i;
}

TEST(Flanger1, NoteValueFollowsTheTempo) {
    // The default "Frequency" is a quarter note: 2 Hz at 120 BPM, 3 Hz at 180.
    Rig r(44100.0f);
    EXPECT_FLOAT_EQ(r.effect().lfoRateHz(), 2.0f);
    r.fixture().setTempo(180.0f);
    EXPECT_FLOAT_EQ(r.effect().lfoRateHz(), 3.0f);
}

TEST(Flanger1, SweepAdvancesByFramesWhateverTheCallSize) {
    // 5,000 frames in calls of 1, 7, 13 and 256 frames: the same 625 control
    // steps, the same LFO phase and tap delays.
    std::vector<double> phases, delays;
    for (const int block : {256, 1, 7, 13}) {
        Rig r(44100.0f);
        r.set(Flanger1_c::kFrequency, kNoteValueOff);
        r.set(Flanger1_c::kModRate, 5000);
        r.run(std::vector<float>(5000, 0.0f), block);
        phases.push_back(r.effect().lfoPhase());
        delays.push_back(r.effect().tapDelay(true));
    }
    const double expectedPhase = std::fmod(625.0 * 5.0 * 8.0 / 44100.0, 1.0);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        EXPECT_NEAR(phases[i], expectedPhase, 1e-4) << i;
        EXPECT_NEAR(delays[i], delays[0], 1e-6) << i;
    }
}

TEST(Flanger1, DisablingClearsTheRing) {
    Rig r(44100.0f);
    r.set(Flanger1_c::kFeed, 900);
    std::vector<float> in(2048, 0.0f);
    in[10] = 1.0f;
    r.run(in, 256);
    r.effect().disableProcessing();
    r.effect().enableProcessing();
    const StereoSignal out = r.run(std::vector<float>(4096, 0.0f), 256);
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_LT(std::fabs(out.left[i]), 1e-6f) << i;
        ASSERT_LT(std::fabs(out.right[i]), 1e-6f) << i;
    }
}

TEST(Flanger1, RingSizeAndTail) {
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        Rig r(rate);
        int n = 2;
        while (n < 2 + 2 * static_cast<int>(0.085 * rate)) n *= 2;
        EXPECT_EQ(r.effect().ringSize(), n) << rate;
        EXPECT_TRUE(r.effect().isReady());
    }
    Rig r(44100.0f);
    EXPECT_EQ(r.effect().ringSize(), 8192);
    // Defaults 4 ms, Feed 0.500: 0.004 x 5 / -log10(0.5001) + 0.1.
    EXPECT_NEAR(r.effect().getTailTime(), 0.004 * 5.0 / -std::log10(0.5001) + 0.1, 1e-5);
    EXPECT_NEAR(r.effect().getTailTime(), 0.166, 0.001);
}

// With handed memory the ring is the owner's block and nothing else: not
// ready without it, and with it the longest delay the parameters reach plays
// where it should, every write inside the block. "Time" 85 ms, "Time Depth"
// 0.999 and "Phase" 180 at 0.001 Hz: the right tap's LFO starts at +1 and
// falls by 4 x 0.001 / rate per frame, so an impulse at frame a leaves the
// right side at frame t = a + (1 + 0.999 (1 - 0.004 t / rate)) T + 8.
TEST(Flanger1, HandedBlockPlaysTheLongestDelay) {
    for (const float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        Rig r(rate);
        r.effect().handMemory();
        r.fixture().setSampleRate(rate);
        EXPECT_FALSE(r.effect().isReady());
        EXPECT_FALSE(r.effect().hasMemory());
        const std::size_t need = r.effect().memoryNeed(rate);
        ASSERT_GE(need, 2 * static_cast<std::size_t>(0.085 * rate) + 2);
        constexpr std::size_t kGuard = 64;
        constexpr float kSentinel = 12345.0f;
        std::vector<float> memory(need + 2 * kGuard, kSentinel);
        float* block = memory.data() + kGuard;
        for (std::size_t i = 0; i < need; ++i) block[i] = (i & 1) ? -r.effect().memoryFill() : r.effect().memoryFill();
        r.effect().takeMemory(block);
        ASSERT_TRUE(r.effect().isReady());

        r.set(Flanger1_c::kWet, 100);
        r.set(Flanger1_c::kFeed, 0);
        r.set(Flanger1_c::kTime, 8500);
        r.set(Flanger1_c::kTimeDepth, 999);
        r.set(Flanger1_c::kPhase, 180);
        r.set(Flanger1_c::kFrequency, kNoteValueOff);
        r.set(Flanger1_c::kModRate, 1);
        const double t = 0.085 * rate;
        constexpr double kAt = 64.0;
        double expected = kAt + 2.0 * t + 8.0;
        for (int i = 0; i < 20; ++i) expected = kAt + (1.0 + 0.999 * (1.0 - 0.004 * expected / rate)) * t + 8.0;
        const std::vector<float> h =
            r.run(impulseAt(static_cast<std::size_t>(expected) + 256, static_cast<std::size_t>(kAt)), 256).right;
        // The impulse itself passes dry at kAt; the tap's copy is the only other sound.
        std::size_t peak = static_cast<std::size_t>(kAt) + 1;
        for (std::size_t i = peak; i < h.size(); ++i)
            if (std::fabs(h[i]) > std::fabs(h[peak])) peak = i;
        EXPECT_GT(std::fabs(h[peak]), 0.4f);
        EXPECT_NEAR(centroid(h, peak - 2, peak + 2), expected, 1.5);
        for (std::size_t i = 0; i < kGuard; ++i) {
            ASSERT_EQ(memory[i], kSentinel) << i;
            ASSERT_EQ(memory[kGuard + need + i], kSentinel) << i;
        }
        EXPECT_EQ(r.effect().giveBackMemory(), block);
        EXPECT_FALSE(r.effect().isReady());
    }
}

}  // namespace
