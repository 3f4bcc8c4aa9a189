// Step gate: step switches on the control steps where trunc((n + 1 + pos) /
// L + 0.1) changes, on the same frames for every call size; alignment to the host's song
// position across a transport jump; the host step raised by bars or reset at
// a bar's first step ("1/8"); a position that neither drifts nor freezes
// after many minutes; the closed-step depth, the first step after a restart,
// the smoothing; linking of the patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "LayerEffectRig.h"
#include "modules/variators/Gator.h"
#include "modules/variators/SongPositionSource.h"

namespace {

using Rig = LayerEffectRig<Gator_c>;

constexpr float kRate = 44100.0f;
// 1/16 at 120 BPM and 44,100 Hz: 5,512.5 samples per step, 16 steps per
// 4/4 bar of 88,200 samples.
constexpr double kStep = 5512.5;
constexpr int kBar = 88200;
constexpr int kEighth = 10;  // note value "1/8"

// The host: its song position advances by the frames rendered.
struct Host : SongPositionSource_i {
    bool songPosition(int& barLength, int& position) override {
        barLength = bar;
        position = static_cast<int>(std::fmod(song, bar));
        return playing;
    }
    bool playing = true;
    int bar = kBar;
    double song = 0.0;  // samples since the song start
};

// Step at frame t (counted from the start of the run) of a gate that runs on
// its own count of frames: trunc((t + 1) / L + 0.1), exact for L = 5512.5.
long long freeStep(long long t) { return (20 * (t + 1) + 11025) / 110250; }

// First control-step frame (0, 8, 16, ... counted from the restart, however
// the frames are cut into calls) at which the step reaches k.
long long switchFrame(long long k) {
    for (long long t = 0;; t += 8)
        if (freeStep(t) >= k) return t;
}

TEST(Gator, StepsSwitchOnControlStepsATenthOfAStepEarly) {
    // DC 1 on both sides, "Smooth" 0: a gain starts moving two frames after
    // the control step that takes the new step (the velocity follows the
    // slope a frame later), and not before.
    for (const int block : {256, 13, 8, 7, 1}) {
        Rig r(kRate);
        r.set(Gator_c::kSmooth, 0);
        const int frames = 5 * 5513 + 600;
        const std::vector<float> one(static_cast<std::size_t>(frames), 1.0f);
        const StereoSignal out = r.run(one, block, &one);
        long long previous = 0;
        for (long long k = 1; k <= 5; ++k) {
            const long long expected = switchFrame(k);
            EXPECT_NEAR(static_cast<double>(expected), k * kStep * 0.9 + (k - 1) * kStep * 0.1, 9.0);
            // Odd steps open the right side and close the left.
            const std::vector<float>& side = k % 2 == 1 ? out.right : out.left;
            long long moved = -1;
            for (long long n = previous + 1000; n < frames; ++n)
                if (std::fabs(side[static_cast<std::size_t>(n)] - side[static_cast<std::size_t>(n - 1)]) > 1e-3f) {
                    moved = n;
                    break;
                }
            EXPECT_EQ(moved, expected + 2) << "block " << block << " step " << k;
            previous = expected;
        }
    }
}

TEST(Gator, FirstStepAfterRestartFadesIn) {
    // Left open on step 0: it rises from 0 at once; right stays closed.
    Rig r(kRate);
    r.effect().restart();
    const std::vector<float> one(3000, 1.0f);
    const StereoSignal out = r.run(one, 256, &one);
    EXPECT_LT(out.left[0], 1e-6f);
    EXPECT_NEAR(out.left[2999], 1.0f, 1e-3);
    EXPECT_LT(out.right[2999], 1e-5f);
}

TEST(Gator, ClosedStepDepthAndSmoothing) {
    // "Wet" 0.50 lowers a closed step to 0.25.
    {
        Rig r(kRate);
        r.set(Gator_c::kWet, 50);
        const std::vector<float> one(4000, 1.0f);
        const StereoSignal out = r.run(one, 256, &one);
        EXPECT_NEAR(out.right[3999], 0.25, 1e-3);
        EXPECT_NEAR(r.effect().getControlValue(0), 0.5f, 1e-6);
    }
    // "Smooth" 1.00: k = 0.2^3 x 1000 / 44,100; a change takes thousands of samples.
    {
        Rig r(kRate);
        r.set(Gator_c::kSmooth, 100);
        EXPECT_NEAR(r.effect().smoothing(), 0.008 * 1000.0 / 44100.0, 1e-7);
        const std::vector<float> one(12000, 1.0f);
        const StereoSignal out = r.run(one, 256, &one);
        EXPECT_LT(out.left[1000], 0.5f);
        EXPECT_GT(out.left[1000], 0.05f);
        EXPECT_GT(out.left[4900], 0.5f);
    }
}

// The step the host's position gives at the last control step of a call of
// `n` frames starting at host position `inBar`, and whether it lies within
// two samples of a switch (where the gate's whole-sample offset may differ).
struct HostStep {
    int step;
    bool nearSwitch;
};
HostStep hostStep(double inBar, int n, double length) {
    const int last = ((n - 1) / 8) * 8;
    const double x = (inBar + last + 1) / length + 0.1;
    const double frac = x - std::floor(x);
    return {static_cast<int>(static_cast<long long>(x) % 16), frac < 2.0 / length || frac > 1.0 - 2.0 / length};
}

TEST(Gator, FollowsTheHostAcrossATransportJump) {
    for (const int block : {256, 13}) {
        Rig r(kRate);
        Host host;
        host.song = 1234.0;
        r.effect().setSongPositionSource(&host);
        const std::vector<float> one(static_cast<std::size_t>(block), 1.0f);
        int compared = 0;
        for (int call = 0; call < 3 * 44100 / block; ++call) {
            if (call == 44100 / block) host.song = 7.0 * kBar + 30011.0;  // the jump
            if (call == 2 * 44100 / block) host.song = 2.0 * kBar + 511.0;
            const double inBar = std::fmod(host.song, kBar);
            r.run(one, block, &one);
            host.song += block;
            const HostStep h = hostStep(std::floor(inBar), block, kStep);
            if (h.nearSwitch) continue;
            ASSERT_EQ(r.effect().currentStep(), h.step) << "block " << block << " call " << call;
            ++compared;
        }
        EXPECT_GT(compared, 3 * 44100 / block - 20);
    }
}

TEST(Gator, EighthNotesRaiseTheHostStepByBarsOrRestartAtTheBar) {
    // "1/8": 8 steps per bar (c = 2), 11,025 samples per step. The gate runs
    // free to its step 10, then the host transport starts.
    struct Case {
        int hostStepInBar;
        int expected;
    };
    for (const Case c : {Case{3, 11}, Case{0, 0}, Case{2, 10}}) {
        Rig r(kRate);
        r.set(Gator_c::kFrequency, kEighth);
        ASSERT_EQ(r.effect().stepsPerBar(), 8);
        ASSERT_FLOAT_EQ(r.effect().stepLength(), 11025.0f);
        const std::vector<float> one(256, 1.0f);
        while (r.effect().currentStep() != 10) r.run(one, 256);
        Host host;
        host.song = 5.0 * kBar + c.hostStepInBar * 11025.0 + 3000.0;
        r.effect().setSongPositionSource(&host);
        r.run(one, 256);
        EXPECT_EQ(r.effect().currentStep(), c.expected) << c.hostStepInBar;
    }
}

TEST(Gator, PositionNeitherDriftsNorFreezesAfterManyMinutes) {
    // 13 minutes in calls of 255 frames (an odd count that a single-precision
    // position could no longer add after 6 minutes): the step still follows
    // the count of frames exactly, and the position stays within one pattern.
    Rig r(kRate);
    VariatorRig& rig = r.rig();
    constexpr int kBlock = 255;
    const long long calls = 34'000'000LL / kBlock;
    long long start = 0;
    for (long long call = 0; call < calls; ++call, start += kBlock) {
        rig.input().beginBlock(kBlock);
        rig.output().beginBlock(kBlock);
        r.effect().render(kBlock);
    }
    start -= kBlock;
    const long long last = start + (kBlock - 1) / 8 * 8;
    EXPECT_EQ(r.effect().currentStep(), freeStep(last) % 16);
    EXPECT_LT(r.effect().position(), 16.0 * kStep);
    EXPECT_NEAR(std::fmod(static_cast<double>(calls * kBlock), 16.0 * kStep), r.effect().position(), 1e-6);
}

TEST(Gator, LinkAndCrossLinkThePatterns) {
    Rig r(kRate);
    auto text = [&](int index) {
        std::string t;
        r.effect().getTextString(0, index, t);
        return t;
    };
    // Changing "Link" alone copies nothing.
    r.set(Gator_c::kLink, Gator_c::kLinkInverse);
    EXPECT_EQ(text(Gator_c::kRightPattern), "0101010101010101");
    r.setText(Gator_c::kLeftPattern, "1100110011001100");
    EXPECT_EQ(text(Gator_c::kRightPattern), "0011001100110011");
    EXPECT_EQ(r.effect().patternBits(), 0xCCCC3333u);
    // A short text: the missing steps are closed on one side, open on the other.
    r.setText(Gator_c::kRightPattern, "1");
    EXPECT_EQ(text(Gator_c::kLeftPattern), "0111111111111111");
    r.set(Gator_c::kLink, Gator_c::kLinkEqual);
    r.setText(Gator_c::kLeftPattern, "1000100010001000");
    EXPECT_EQ(text(Gator_c::kRightPattern), "1000100010001000");
    EXPECT_EQ(r.effect().patternBits(), 0x11111111u);
    // A character other than '1' closes its step.
    r.set(Gator_c::kLink, Gator_c::kLinkOff);
    r.setText(Gator_c::kLeftPattern, "1x1-1.1 10101010");
    EXPECT_EQ(r.effect().patternBits() & 0xFFFFu, 0x5555u);
}

TEST(Gator, StepsPerBarOfTheNoteValues) {
    Rig r(kRate);
    struct Case {
        int noteValue;
        int stepsPerBar;
    };
    // "1/16", "1/8", "1/16T", "1/16*", "1/32", "1/1".
    for (const Case c : {Case{13, 16}, Case{10, 8}, Case{14, 24}, Case{12, 10}, Case{16, 32}, Case{1, 1}}) {
        r.set(Gator_c::kFrequency, c.noteValue);
        EXPECT_EQ(r.effect().stepsPerBar(), c.stepsPerBar) << c.noteValue;
    }
}

}  // namespace
