// Multi-slope filter: at resonance 0 the feedback vanishes and each response
// is a chain of one-pole sections with v = 1 - (1 - m)^2, m the settled
// smoothed cutoff E(10h - 5) x 0.0525 x rate factor / 0.2:
//   L = v / (1 - (1 - v) q)     (low-pass section)
//   P = (1 - q) / (1 - (1 - c) q), c = 0.98 v + 0.02 (high-pass section)
//   LP12 = L^2, LP24 = L^4, BP12 = L (1 - L), HP12 = (1 - 0.3 c) x 1.2 x P^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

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

// Filters side by side render what each renders alone, sample for sample:
// a voice's two slots (renderPair, from their input buses) and two, three
// and four voices' filters (renderSideBySide, from inputs apart, as the
// layer holds them), against render() of each in turn. Every response; each
// filter with its own input (loud enough at times to drive the shaper
// hard); cutoff, resonance, level and pan swept apart; calls of changing
// length that start inside a tick; with an output bus each, and with one
// bus that all add to over what it holds. Filters that cannot go together
// are refused, with nothing rendered.
TEST(FilterXM, FiltersSideBySideRenderWhatEachRendersAlone) {
    constexpr int kMost = 4;
    constexpr int kFrames = 2000;
    constexpr int kCalls[] = {64, 13, 8, 1, 30, 64, 57};
    std::vector<float> inputs[kMost];
    std::uint32_t noise = 31337;
    for (int v = 0; v < kMost; ++v)
        inputs[v] = VariatorRig::noise(noise, kFrames, 500 + 200 * v, 800 + 200 * v, 0.5f, 20.0f);
    const auto streamsOf = [](int v) {
        return [v](int s, long frame) {
            const float t = static_cast<float>(frame % (600 + 250 * v)) / static_cast<float>(600 + 250 * v);
            if (s == VariatorTone_c::kCutoff) return 0.2f + 0.15f * static_cast<float>(v) + 0.4f * t;
            if (s == VariatorTone_c::kResonance) return 0.15f + 0.2f * static_cast<float>(v) + 0.2f * t;
            if (s == VariatorTone_c::kLevel) return 1.0f - 0.6f * t;
            if (s == VariatorTone_c::kPan) return -0.9f + 0.6f * static_cast<float>(v);
            return 0.0f;
        };
    };
    enum class Way { kAlone, kPair, kSideBySide };
    // Renders n filters in calls of kCalls; answers each output bus's
    // samples, left then right (with one shared bus, that bus's only).
    const auto render = [&](int type, int n, bool shared, Way way) {
        PartFixture<FilterXM_c, kMost> fx(96000.0f);
        VariatorRig rigs[kMost];
        for (int v = 0; v < n; ++v) {
            fx.setInt(v, FilterXM_c::kType, type);
            fx.part(v).setCutoffBound(true);
            rigs[v].bind(fx.part(v));
            fx.start(Note_c(50 + 5 * v, 100), v, v);
            if (shared) fx.part(v).setOutputs(&rigs[0].output(), nullptr);
        }
        std::vector<float> out[kMost];
        for (auto& o : out) o.assign(2 * kFrames, 0.0f);
        for (int start = 0, call = 0; start < kFrames; ++call) {
            const int count = std::min(kCalls[call % std::size(kCalls)], kFrames - start);
            FilterXM_c* filters[kMost];
            const float* in[kMost];
            for (int v = 0; v < n; ++v) {
                in[v] = rigs[v].beginCall(start, count, inputs[v].data() + start, streamsOf(v));
                filters[v] = &fx.part(v);
                filters[v]->setTickOffset(start % 8);
            }
            if (shared) {
                // What the voice put on the bus before its filters (the
                // filters' sums round as they are added in turn).
                float* l = nullptr;
                float* r = nullptr;
                rigs[0].output().stereoWritePointers(&l, &r, count);
                for (int i = 0; i < count; ++i) {
                    l[i] = 0.3f * inputs[kMost - 1][static_cast<std::size_t>(start + i)];
                    r[i] = -0.7f * inputs[0][static_cast<std::size_t>(start + i)];
                }
                rigs[0].output().commitStereo();
            }
            if (way == Way::kPair) {
                EXPECT_TRUE(FilterXM_c::renderPair(*filters[0], *filters[1], count));
            } else if (way == Way::kSideBySide) {
                EXPECT_TRUE(FilterXM_c::renderSideBySide(filters, in, n, count));
            } else {
                for (int v = 0; v < n; ++v) filters[v]->render(count);
            }
            for (int v = 0; v < n; ++v) {
                float* l = nullptr;
                float* r = nullptr;
                if (!rigs[v].output().stereoReadPointers(&l, &r, count)) continue;
                std::copy_n(l, count, out[v].begin() + start);
                std::copy_n(r, count, out[v].begin() + kFrames + start);
            }
            start += count;
        }
        return std::vector<std::vector<float>>(out, out + (shared ? 1 : n));
    };
    for (int type = FilterXM_c::kLP12; type <= FilterXM_c::kFLAT; ++type) {
        for (int n = 2; n <= kMost; ++n) {
            for (const bool shared : {false, true}) {
                for (const Way way : {Way::kPair, Way::kSideBySide}) {
                    if (way == Way::kPair && n != 2) continue;
                    const std::string label = "type " + std::to_string(type) + ", " + std::to_string(n) +
                                              (way == Way::kPair ? " slots" : " voices") +
                                              (shared ? ", one output bus" : "");
                    const auto alone = render(type, n, shared, Way::kAlone);
                    const auto together = render(type, n, shared, way);
                    for (std::size_t v = 0; v < alone.size(); ++v) {
                        float peak = 0.0f;
                        for (float x : alone[v]) peak = std::max(peak, std::fabs(x));
                        ASSERT_GT(peak, 0.01f) << label << ": output " << v << " is silent";
                        const auto apart = std::mismatch(alone[v].begin(), alone[v].end(), together[v].begin());
                        ASSERT_TRUE(apart.first == alone[v].end())
                            << label << ": output " << v << " differs at sample " << (apart.first - alone[v].begin())
                            << " of its left then right output";
                    }
                }
            }
        }
    }

    // Refused: the same filter twice, responses apart, a filter that writes
    // the other's input, one without a cutoff stream.
    PartFixture<FilterXM_c, 2> fx(96000.0f);
    VariatorRig rigs[2];
    for (int f = 0; f < 2; ++f) {
        fx.part(f).setCutoffBound(true);
        rigs[f].bind(fx.part(f));
        fx.start(Note_c(60, 100), f, f);
    }
    FilterXM_c* filters[2] = {&fx.part(0), &fx.part(1)};
    const std::vector<float> quiet(64, 0.1f);
    const float* in[2] = {quiet.data(), quiet.data()};
    EXPECT_TRUE(FilterXM_c::pairs(fx.part(0), fx.part(1)));
    EXPECT_FALSE(FilterXM_c::pairs(fx.part(0), fx.part(0)));
    fx.setInt(1, FilterXM_c::kType, FilterXM_c::kHP24);
    fx.start(Note_c(60, 100), 1, 1);
    EXPECT_FALSE(FilterXM_c::pairs(fx.part(0), fx.part(1))) << "responses apart";
    EXPECT_FALSE(FilterXM_c::renderSideBySide(filters, in, 2, 64)) << "responses apart";
    fx.setInt(1, FilterXM_c::kType, FilterXM_c::kLP12);
    fx.start(Note_c(60, 100), 1, 1);
    fx.part(0).setOutputs(&rigs[1].input(), nullptr);
    EXPECT_FALSE(FilterXM_c::pairs(fx.part(0), fx.part(1))) << "the first writes the second's input";
    EXPECT_FALSE(FilterXM_c::renderPair(fx.part(0), fx.part(1), 64));
    fx.part(0).setOutputs(&rigs[0].output(), nullptr);
    fx.part(1).setCutoffBound(false);
    EXPECT_FALSE(FilterXM_c::pairs(fx.part(0), fx.part(1))) << "no cutoff stream";
}

}  // namespace
