// Multi-slope filter: at resonance 0 the feedback vanishes and each response
// is a chain of one-pole sections with v = 1 - (1 - m)^2, m the settled
// smoothed cutoff E(10h - 5) x 0.0525 x rate factor / 0.2:
//   L = v / (1 - (1 - v) q)     (low-pass section)
//   P = (1 - q) / (1 - (1 - c) q), c = 0.98 v + 0.02 (high-pass section)
//   LP12 = L^2, LP24 = L^4, BP12 = L (1 - L), HP12 = (1 - 0.3 c) x 1.2 x P^2.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "VariatorRig.h"
#include "modules/variators/FilterXM.h"
#include "support/PartFixture.h"

namespace {

using Complex = std::complex<double>;

double powerOfTwo(double x) {
    const double p = 1.0 + 0.174502948013078 * x + 0.0157739370387826 * x * x + 0.00082312050791077 * x * x * x;
    return p * p * p * p;
}

struct Multi {
    Multi(float rate, int type, bool bound = true) : fx(rate) {
        fx.setInt(0, FilterXM_c::kType, type);
        fx.part().setCutoffBound(bound);
        rig.bind(fx.part());
        fx.start(Note_c(60, 100));
    }
    StereoSignal run(const std::vector<float>& in, int block, const VariatorRig::StreamFn& fn) {
        return rig.run([this](int n) { fx.part().render(n); }, in, block, fn);
    }
    PartFixture<FilterXM_c> fx;
    VariatorRig rig;
};

TEST(FilterXM, ResonanceZeroIsOnePoleSections) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const int type : {FilterXM_c::kLP12, FilterXM_c::kLP24, FilterXM_c::kBP12, FilterXM_c::kHP12}) {
            for (const float h : {0.4f, 0.8f}) {
                Multi f(rate, type);
                constexpr int kWarmUp = 2048;
                constexpr int kN = 1 << 15;
                std::vector<float> in(kWarmUp + kN, 0.0f);
                in[kWarmUp] = 0.01f;
                const StereoSignal out = f.run(in, 256, VariatorRig::constant(h, 0.0f));
                const double m = powerOfTwo(10.0 * h - 5.0) * 0.0525 * std::min(0.2, 0.2 * 44100.0 / rate) / 0.2;
                const double v = 1.0 - (1.0 - m) * (1.0 - m);
                const double c = 0.98 * v + 0.02;
                const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, kN);
                for (std::size_t bin = 1; bin < 0.45 * kN; bin += 7) {
                    const Complex q = std::polar(1.0, -2.0 * M_PI * static_cast<double>(bin) / kN);
                    const Complex L = v / (1.0 - (1.0 - v) * q);
                    const Complex P = (1.0 - q) / (1.0 - (1.0 - c) * q);
                    Complex expected;
                    if (type == FilterXM_c::kLP12) expected = L * L;
                    if (type == FilterXM_c::kLP24) expected = L * L * L * L;
                    if (type == FilterXM_c::kBP12) expected = L * (1.0 - L);
                    if (type == FilterXM_c::kHP12) expected = (1.0 - 0.3 * c) * 1.2 * P * P;
                    if (std::abs(expected) < 1e-4) continue;
                    ASSERT_NEAR(decibels(measured[bin] / 0.01 / std::abs(expected)), 0.0, 0.05)
                        << "rate " << rate << " type " << type << " h " << h << " bin " << bin;
                }
            }
        }
    }
}

TEST(FilterXM, FlatAtResonanceZeroPassesTheInput) {
    Multi f(44100.0f, FilterXM_c::kFLAT);
    std::vector<float> in(64);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.3f * static_cast<float>(i));
    const StereoSignal out = f.run(in, 64, VariatorRig::constant(0.5f, 0.0f));
    for (std::size_t i = 8; i < in.size(); ++i) ASSERT_FLOAT_EQ(out.left[i], in[i]) << i;
}

TEST(FilterXM, CutoffSmoothingAndShaper) {
    Multi f(44100.0f, FilterXM_c::kLP12);
    // A fresh note primes the smoothing at E(0) / 32 from the first value of
    // its own stream, which the voice writes when it renders: what another
    // voice left in the shared stream at the note start does not count.
    f.rig.fillStreams(0, 8, VariatorRig::constant(0.9f, 0.0f));
    f.fx.start(Note_c(60, 100));
    f.rig.fillStreams(0, 8, VariatorRig::constant(0.5f, 0.0f));
    f.fx.part().render(0);
    EXPECT_FLOAT_EQ(f.fx.part().smoothedCutoff(), 0.03125f);
    f.run(std::vector<float>(4096, 0.0f), 256, VariatorRig::constant(1.0f, 0.0f));
    EXPECT_NEAR(f.fx.part().smoothedCutoff(), powerOfTwo(4.3) * 0.0525, 1e-4);  // 0.93 at most
    EXPECT_NEAR(1.0 - std::pow(1.0 - f.fx.part().smoothedCutoff(), 2.0), 0.99873, 1e-5);
    f.run(std::vector<float>(4096, 0.0f), 256, VariatorRig::constant(0.0f, 0.0f));
    EXPECT_NEAR(f.fx.part().smoothedCutoff(), 0.0016173, 1e-6);
    EXPECT_NEAR(FilterXM_c::shape(1.0), 0.77, 1e-3);
    EXPECT_NEAR(FilterXM_c::shape(2.0), 0.9965, 1e-3);
    EXPECT_NEAR(FilterXM_c::shape(10.0), 2.39, 1e-2);
    EXPECT_NEAR(FilterXM_c::resonanceGain(1.0), 6.6688, 1e-4);
    EXPECT_NEAR(FilterXM_c::resonanceGain(0.25), 2.0, 1e-9);
    EXPECT_NEAR(FilterXM_c::resonanceGain(0.2), 1.6, 1e-9);
}

// Without a cutoff stream only LP12, HP12 and BP12 render (gains of 1).
TEST(FilterXM, StaticLayoutRendersOnlyTheTwelveDecibelTypes) {
    for (int type = FilterXM_c::kLP12; type <= FilterXM_c::kFLAT; ++type) {
        Multi f(44100.0f, type, false);
        std::vector<float> in(256);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.2f * static_cast<float>(i));
        const StereoSignal out = f.run(in, 256, VariatorRig::constant(0, 0));
        const bool renders = type == FilterXM_c::kLP12 || type == FilterXM_c::kHP12 || type == FilterXM_c::kBP12;
        EXPECT_EQ(out.left[200] != 0.0f, renders) << type;
        EXPECT_EQ(out.left[200], out.right[200]);
        EXPECT_TRUE(f.rig.output().isStereo()) << type;  // committed either way
    }
    // LP12 at the default 22,000 Hz: v = 1, the DC passes unchanged.
    Multi f(44100.0f, FilterXM_c::kLP12, false);
    const StereoSignal out = f.run(std::vector<float>(256, 0.5f), 256, VariatorRig::constant(0, 0));
    EXPECT_FLOAT_EQ(out.left[100], 0.5f);
}

}  // namespace
