// Compressor: the static curve against the threshold, ratio and make-up
// formula (the make-up examples -3.75, 0 and -18.75 dB out), ratio 1 as a
// plain output level, "-oo" as the anti-denormal pattern instead of exact
// zeros, one envelope for both sides of a stereo input, the attack limit and
// the ratio modulation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Compressor.h"

namespace {

using K = Compressor_c;

double db(double x) { return 20.0 * std::log10(std::fabs(x)); }

// Output over input at the end of a steady input of `levelDb`.
double settledGainDb(EffectBench<K>& b, double levelDb, bool stereoQuietRight = false) {
    const auto a = static_cast<float>(std::pow(10.0, levelDb / 20.0));
    const std::vector<float> in(22050, a);
    const std::vector<float> right(22050, a * 0.01f);
    const StereoSignal out = b.run(in, 256, stereoQuietRight ? &right : nullptr);
    return db(out.left.back()) - levelDb;
}

TEST(Compressor, StaticCurveWithinATenthOfADecibel) {
    EffectBench<K> b(44100.0f);
    b.set(K::kRatio, 400);       // 4.00:1
    b.set(K::kThreshold, -150);  // -15.0 dB
    b.set(K::kAttack, 1);        // 0.0001 s: the envelope follows a steady level within 0.02 dB
    b.set(K::kOutVol, 0);        // 0.0 dB
    const double t = -15.0, r = 4.0;
    const double m = -(r - 1.0) / r * t;
    EXPECT_NEAR(b.part().makeUpDb(), 11.25, 1e-9);
    for (const double in : {-30.0, -24.0, -18.0, -15.0, -9.0, -6.0, -3.0, 0.0, 6.0}) {
        const double out = in < t ? in + m : (in - t) / r + t + m;
        EXPECT_NEAR(in + settledGainDb(b, in), out, 0.1) << in << " dB in";
    }
    // The examples: -15 dB -> -3.75, 0 dB -> 0, -30 dB -> -18.75.
    EXPECT_NEAR(-15.0 + settledGainDb(b, -15.0), -3.75, 0.1);
    EXPECT_NEAR(settledGainDb(b, 0.0), 0.0, 0.1);
    EXPECT_NEAR(-30.0 + settledGainDb(b, -30.0), -18.75, 0.1);
}

TEST(Compressor, RatioOneOnlyAppliesTheOutputLevel) {
    EffectBench<K> b(44100.0f);  // ratio 1.00, "Out Vol." -6.0 dB (2^-1)
    for (const double in : {-24.0, -6.0, 0.0}) EXPECT_NEAR(settledGainDb(b, in), db(0.5), 1e-4) << in;
}

TEST(Compressor, MinusInfinityCarriesTheAntiDenormalPatternNotZeros) {
    EffectBench<K> b(44100.0f);
    b.set(K::kOutVol, b.part().parameterRow(0)[K::kOutVol].minimum());  // "-oo"
    std::vector<float> in(1000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.05 * i));
    for (const int block : {256, 7}) {
        const StereoSignal out = b.run(in, block);
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_NE(out.left[i], 0.0f) << i;
            ASSERT_LE(std::fabs(out.left[i]), 1e-7f) << i;
            if (i > 0) {
                ASSERT_EQ(out.left[i], -out.left[i - 1]) << i;  // alternating: no DC
            }
        }
    }
}

TEST(Compressor, StereoInputSharesOneEnvelope) {
    EffectBench<K> b(44100.0f);
    b.set(K::kRatio, 1000);
    b.set(K::kThreshold, -240);
    b.set(K::kAttack, 1);
    b.set(K::kOutVol, 0);
    const std::vector<float> left(22050, 1.0f), right(22050, 0.01f);
    const StereoSignal out = b.run(left, 256, &right);
    // The loud left channel sets the gain of both: 0 dB in gives 0 dB out.
    EXPECT_NEAR(db(out.left.back()), 0.0, 0.1);
    EXPECT_NEAR(out.right.back() / 0.01f, out.left.back() / 1.0f, 1e-5);
}

TEST(Compressor, AttackCoefficientIsLimited) {
    for (const auto& [rate, expected] : {std::pair{44100.0f, 0.2268}, std::pair{11025.0f, 0.5}}) {
        EffectBench<K> b(rate);
        b.set(K::kAttack, 1);  // 0.0001 s
        EXPECT_NEAR(b.part().attackCoefficient(), expected, 1e-4) << rate;
    }
    // The release falls by 100 dB within "Release" (0.5 s).
    EffectBench<K> b(44100.0f);
    EXPECT_NEAR(std::pow(b.part().releaseFactor(), 0.5 * 44100.0), 1e-5, 1e-7);
}

TEST(Compressor, RatioFollowsTheNoteModulation) {
    EffectBench<K> b(44100.0f);
    b.set(K::kRatio, 200);
    b.set(K::kThreshold, -120);
    *b.part().modulationValue(0) = 0.5f;  // + 2: ratio 4
    b.part().applyModulation();
    EXPECT_NEAR(b.part().makeUpDb(), 0.75 * 12.0, 1e-9);
    *b.part().modulationValue(0) = 5.0f;  // held at 10
    b.part().applyModulation();
    EXPECT_NEAR(b.part().makeUpDb(), 0.9 * 12.0, 1e-9);
}

}  // namespace
