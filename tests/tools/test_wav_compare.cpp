// The comparison of two renders that the Windows check relies on: it must
// accept what two faithful builds produce and refuse what a broken one does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "support/StereoSignal.h"
#include "tools/compare/WavCompare.h"

namespace {

using wavcompare::Signal;
using wavcompare::Verdict;

using testsignal::kRate;
constexpr double kPi = 3.14159265358979323846;

// Two seconds of stereo from a function of (frame, channel).
Signal make(const std::function<double(std::int64_t, int)>& sample, std::int64_t frames = 88200) {
    return testsignal::stereo(sample, frames);
}

double sine(double hz, std::int64_t i) { return 0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate); }

// Noise through a one-pole low-pass, with a held level in each second:
// different seeds give the same spectrum but not the same samples.
Signal noise(unsigned seed, double secondHalfGain = 1.0) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double state[2] = {0.0, 0.0};
    return make([&](std::int64_t i, int c) {
        state[c] += 0.2 * (uniform(generator) - state[c]);
        return 0.3 * state[c] * (i >= 44100 ? secondHalfGain : 1.0);
    });
}

TEST(WavCompare, TellsIdenticalSameSpectrumAndDifferent) {
    struct Case {
        const char* name;
        Signal a;
        Signal b;
        Verdict expected;
    };
    const Case cases[] = {
        {"ulp-level differences", make([](auto i, int) { return sine(440, i); }),
         make([](auto i, int) { return sine(440, i) * (1.0 + 1e-6); }), Verdict::Identical},
        {"silence", make([](auto, int) { return 0.0; }), make([](auto, int) { return 0.0; }), Verdict::Identical},
        {"noise with other seeds", noise(1), noise(2), Verdict::SameSpectrum},
        {"a sine a semitone off", make([](auto i, int) { return sine(440, i); }),
         make([](auto i, int) { return sine(466.16, i); }), Verdict::Different},
        {"noise 6 dB quieter in its second half", noise(1), noise(2, 0.5), Verdict::Different},
        {"sound against silence", make([](auto i, int) { return sine(440, i); }), make([](auto, int) { return 0.0; }),
         Verdict::Different},
        {"one frame short", make([](auto, int) { return 0.0; }), make([](auto, int) { return 0.0; }, 88199),
         Verdict::Different},
        {"a NaN", make([](auto, int) { return 0.0; }), make([](auto i, int) { return i == 5 ? std::nan("") : 0.0; }),
         Verdict::Different},
    };
    for (const Case& c : cases) {
        const wavcompare::Comparison result = wavcompare::compare(c.a, c.b);
        EXPECT_EQ(result.verdict, c.expected) << c.name << ": " << result.detail;
        EXPECT_FALSE(result.detail.empty()) << c.name;
    }
}

}  // namespace
