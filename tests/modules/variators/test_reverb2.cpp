// Reverb: the Schroeder-integrated decay time of the impulse response against
// "RevTime", the first wet arrival (predelay plus the shortest comb), the
// predelay of 0 ms, the line lengths at another rate, the tail, older
// programs' wet level, the diffusor count and the comb swing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Reverb2.h"

namespace {

using R = Reverb2_c;

// T60 from the Schroeder backward integral of h^2: the straight line fitted
// to the decay curve between -5 and -35 dB, extrapolated to -60 dB.
double schroederT60(const std::vector<double>& energy, double rate) {
    std::vector<double> remaining(energy.size() + 1, 0.0);
    for (std::size_t i = energy.size(); i-- > 0;) remaining[i] = remaining[i + 1] + energy[i];
    const double total = remaining[0];
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    for (std::size_t i = 0; i < energy.size(); ++i) {
        const double level = 10.0 * std::log10(remaining[i] / total);
        if (level > -5.0) continue;
        if (level < -35.0) break;
        const double t = static_cast<double>(i) / rate;
        n += 1;
        st += t;
        sl += level;
        stt += t * t;
        stl += t * level;
    }
    const double slope = (n * stl - st * sl) / (n * stt - st * st);
    return -60.0 / slope;
}

// The wet impulse response (both channels' energy), dry removed.
std::vector<double> wetEnergy(EffectBench<R>& b, std::size_t frames) {
    const StereoSignal out = b.run(impulseAt(frames), 4096);
    std::vector<double> e(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double l = out.left[i] - (i == 0 ? 1.0 : 0.0);
        const double r = out.right[i] - (i == 0 ? 1.0 : 0.0);
        e[i] = l * l + r * r;
    }
    return e;
}

TEST(Reverb2, SchroederDecayTimeFollowsRevTime) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const int revTime : {10, 20, 50}) {  // 1, 2, 5 s
            for (const bool modulated : {false, true}) {
                if (modulated && (rate != 44100.0f || revTime != 20)) continue;
                EffectBench<R> b(rate);
                b.set(R::kRevTime, revTime);
                b.set(R::kDamping, 0);
                b.set(R::kModulation, modulated ? 1 : 0);
                const double seconds = revTime * 0.1;
                const auto frames = static_cast<std::size_t>(rate * seconds * 1.6);
                const double t60 = schroederT60(wetEnergy(b, frames), rate);
                EXPECT_NEAR(t60 / seconds, 1.0, 0.15)
                    << rate << " Hz, RevTime " << seconds << (modulated ? " modulated" : "") << ": " << t60;
            }
        }
    }
}

TEST(Reverb2, FirstWetArrivalIsPredelayPlusShortestComb) {
    struct Case {
        float rate;
        int predelayMs;
        int expectedLeft;  // predelay samples (1 for 0 ms) + the shortest left comb
    };
    const Case cases[] = {
        {44100.0f, 25, 1103 + 1116},  // 2,219
        {44100.0f, 0, 1 + 1116},      // a predelay of 0 delays by one sample
        {96000.0f, 25, 2400 + 2429},
    };
    for (const Case& c : cases) {
        EffectBench<R> b(c.rate);
        b.set(R::kPredelay, c.predelayMs);
        const std::size_t frames = 6000;
        const StereoSignal out = b.run(impulseAt(frames), 256);
        std::size_t first = 0;
        for (std::size_t i = 1; i < frames && first == 0; ++i)
            if (out.left[i] != 0.0f) first = i;
        EXPECT_EQ(first, static_cast<std::size_t>(c.expectedLeft)) << c.rate << " Hz, " << c.predelayMs << " ms";
        EXPECT_EQ(b.part().predelaySamples(), c.predelayMs == 0 ? 0 : c.expectedLeft - b.part().combLength(0));
    }
}

TEST(Reverb2, PredelayOfZeroKeepsItsIndexInsideTheLine) {
    EffectBench<R> b(44100.0f);
    b.set(R::kPredelay, 0);
    std::vector<float> noise(20000);
    unsigned seed = 1;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(seed >> 9) % 2001 - 1000) * 0.001f;
    }
    // Under the address sanitizer an index past the line would be caught here.
    const StereoSignal out = b.run(noise, 7);
    for (const float v : out.left) ASSERT_TRUE(std::isfinite(v));
    // Back to 25 ms: the amount takes effect at the next render.
    b.set(R::kPredelay, 25);
    b.run(impulseAt(16), 16);
    EXPECT_EQ(b.part().predelaySamples(), 1103);
}

TEST(Reverb2, LinesFollowTheRate) {
    EffectBench<R> b(96000.0f);
    EXPECT_EQ(b.part().combLength(0), 2429);  // trunc(96,000 / 44,100 x 1,116 + 0.5)
    EXPECT_EQ(b.part().predelayCapacity(), 12005);
    EXPECT_EQ(b.part().allPassLength(R::kAllPassPairs), 1260);  // right all-pass 1: 579
    // Disabled: no lines; enabled again at 22,000 Hz: lines, but not ready.
    b.part().disableProcessing();
    EXPECT_EQ(b.part().combLength(0), 0);
    EXPECT_FALSE(b.part().isReady());
    b.part().setSampleRate(22000.0f);
    b.part().enableProcessing();
    EXPECT_GT(b.part().combLength(0), 0);
    EXPECT_FALSE(b.part().isReady());
    b.run(impulseAt(256));
    EXPECT_EQ(b.rig().output().lastWrite(), InBuffer2_c::kNothing);
}

TEST(Reverb2, TailWetCarryDiffusorsAndSynchronisedPredelay) {
    EffectBench<R> b(44100.0f);
    EXPECT_NEAR(b.part().getTailTime(), (0.025 + 2.0) * 1.4, 1e-5);            // 2.835 s
    EXPECT_NEAR(b.part().combFeedback(), std::pow(0.001, 0.029 / 2.0), 1e-6);  // 0.905
    b.set(R::kDiffusors, 2);
    EXPECT_EQ(b.part().diffusors(), 2);
    EXPECT_NEAR(b.part().inputGain(), 0.05, 1e-7);
    b.set(R::kDiffusors, 6);
    EXPECT_NEAR(b.part().inputGain(), 0.01, 1e-7);
    // A synchronised 1/8 at 120 BPM (0.25 s) is halved to 0.125 s.
    b.set(R::kPredelayNote, 10);
    EXPECT_NEAR(b.part().predelaySeconds(), 0.125, 1e-7);
    b.run(impulseAt(16), 16);
    EXPECT_EQ(b.part().predelaySamples(), 5513);
    // An older program's "WetOld" 40 becomes "Wet" 400 (0.400).
    Parameter_c* p = b.part().parameterRow(2);
    p[R::kWetOld].setValue(40);
    b.part().parameterChanged(2, -1);
    EXPECT_EQ(p[R::kWet].intValue(), 400);
    EXPECT_EQ(p[R::kWetOld].intValue(), -1);
}

TEST(Reverb2, CombSwingStaysInsideItsRangeWhenNarrowed) {
    EffectBench<R> b(44100.0f);
    b.set(R::kModulation, 1);
    b.set(R::kModDepth, 20);
    std::vector<float> in(44100, 0.0f);
    in[0] = 1.0f;
    b.run(in, 256);
    EXPECT_EQ(b.part().combSwing(0), 27);
    EXPECT_EQ(b.part().combSwing(7), 20);
    b.set(R::kModDepth, 3);
    for (int round = 0; round < 20; ++round) {
        b.run(std::vector<float>(4410, 0.0f), 256);
        for (int c = 0; c < 2 * R::kCombPairs; ++c) {
            EXPECT_GE(b.part().combOffset(c), -1) << c;
            EXPECT_LE(b.part().combOffset(c), b.part().combSwing(c) + 1) << c;
        }
    }
    EXPECT_EQ(b.part().combSwing(0), 10);
}

// The swinging combs side by side in vectors against one after another: the
// same samples, through carries, turns at both ends of the swing, a swing
// narrowed while the tail rings, and the swings moved on through a silence
// (as a silent layer moves them, heard by a burst after it), with both
// stereo inputs.
TEST(Reverb2, SwingingCombsSideBySideGiveTheSamplesOfOneAfterAnother) {
    EffectBench<R> vector(44100.0f), single(44100.0f), still(44100.0f);
    single.part().setVectorCombs(false);
    for (EffectBench<R>* b : {&vector, &single, &still}) {
        b->set(R::kModulation, b == &still ? 0 : 1);
        b->set(R::kModDepth, 20);
        b->set(R::kRevTime, 30);
        b->set(R::kDamping, 40);
    }
    std::vector<float> left(3 * 44100, 0.0f), right(left.size(), 0.0f);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < 4410; ++i) {
        noise = noise * 1664525u + 1013904223u;
        left[i] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
        right[i] = i % 100 == 0 ? 1.0f : 0.0f;
    }
    const std::vector<float> firstLeft(left.begin(), left.begin() + 44100),
        firstRight(right.begin(), right.begin() + 44100);
    const std::vector<float> restLeft(left.begin() + 44100, left.end()), restRight(right.begin() + 44100, right.end());
    std::vector<StereoSignal> outs;
    for (EffectBench<R>* b : {&vector, &single, &still}) {
        StereoSignal first = b->run(firstLeft, 256, &firstRight);
        b->set(R::kModDepth, 3);
        const StereoSignal rest = b->run(restLeft, 200, &restRight);
        for (int piece = 0; piece < 15 * 44100 / 512; ++piece) b->part().advanceSilence(512);
        const StereoSignal after = b->run(firstLeft, 300, &firstRight);
        for (const StereoSignal* part : {&rest, &after}) {
            first.left.insert(first.left.end(), part->left.begin(), part->left.end());
            first.right.insert(first.right.end(), part->right.begin(), part->right.end());
        }
        outs.push_back(std::move(first));
    }
    left.insert(left.end(), firstLeft.begin(), firstLeft.end());
    ASSERT_EQ(outs[0].left.size(), left.size());
    std::size_t differ = 0, differFromStill = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        differ += outs[0].left[i] != outs[1].left[i] || outs[0].right[i] != outs[1].right[i];
        differFromStill += std::fabs(outs[0].left[i] - outs[2].left[i]) > 1e-4f;
    }
    EXPECT_EQ(differ, 0u);
    // The swing moved the reads: the tail is not the unswung one.
    EXPECT_GT(differFromStill, left.size() / 4);
}

}  // namespace

namespace {

// Handed memory (the product's layer slots): no lines of its own, not ready
// without a block, lines laid out in the block at the rate's lengths, the
// block let go again; a fresh block after a rate change carries no tail.
TEST(Reverb2, HandedMemoryHoldsEveryLineAndFollowsTheRate) {
    EffectBench<R> b(44100.0f);
    b.part().handMemory();
    b.fixture().setSampleRate(96000.0f);
    EXPECT_FALSE(b.part().isReady());
    EXPECT_FALSE(b.part().hasMemory());
    EXPECT_EQ(b.part().combLength(0), 2429);  // trunc(96,000 / 44,100 x 1,116 + 0.5)
    const std::size_t need = b.part().memoryNeed(96000.0f);
    EXPECT_GT(need, b.part().memoryNeed(44100.0f));
    std::vector<float> block(need, 0.0f);
    b.part().takeMemory(block.data());
    ASSERT_TRUE(b.part().isReady());
    const StereoSignal wet = b.run(impulseAt(9600));
    float tail = 0.0f;
    for (std::size_t i = 4800; i < wet.left.size(); ++i) tail = std::max(tail, std::fabs(wet.left[i]));
    EXPECT_GT(tail, 1e-3f);
    EXPECT_EQ(b.part().giveBackMemory(), block.data());
    EXPECT_FALSE(b.part().isReady());
    b.fixture().setSampleRate(44100.0f);
    EXPECT_EQ(b.part().combLength(0), 1116);
    std::vector<float> fresh(b.part().memoryNeed(44100.0f), 0.0f);
    b.part().takeMemory(fresh.data());
    ASSERT_TRUE(b.part().isReady());
    const StereoSignal out = b.run(std::vector<float>(4410, 0.0f));
    float peak = 0.0f;
    for (float v : out.left) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-5f);
}

}  // namespace
