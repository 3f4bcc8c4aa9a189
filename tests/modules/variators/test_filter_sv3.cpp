// State-variable filter: magnitude responses against the analytic transfer
// of the Chamberlin step (hp = u - lp - d bp; bp += f hp; lp += f bp), worked
// out here in the z-domain with q = 1/z:
//   D  = 1 + (f^2 + d f - 2) q + (1 - d f) q^2
//   LP = f^2 / D,  BP = f (1 - q) / D,  HP = (1 - q)^2 / D,  BR = LP + HP.
// The high-pass responses scale hp by g = 1 - f/2 inside the step, which
// gives g x HP(f sqrt g, d sqrt g); the six responses with the 0.7 input and
// 1.42 output gains carry 0.994; second stages use damping 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "VariatorRig.h"
#include "framework/audio/FusedKernels.h"
#include "modules/variators/FilterSV3.h"
#include "support/PartFixture.h"

namespace {

using Complex = std::complex<double>;

// The power-of-two polynomial that scales the cutoff stream (about 2^x).
double powerOfTwo(double x) {
    const double p = 1.0 + 0.174502948013078 * x + 0.0157739370387826 * x * x + 0.00082312050791077 * x * x * x;
    return p * p * p * p;
}

struct Transfer {
    Complex lp, bp, hp;
};

Transfer chamberlin(double f, double d, double cycles) {
    const Complex q = std::polar(1.0, -2.0 * M_PI * cycles);
    const Complex den = 1.0 + (f * f + d * f - 2.0) * q + (1.0 - d * f) * q * q;
    return {f * f / den, f * (1.0 - q) / den, (1.0 - q) * (1.0 - q) / den};
}

double expectedMagnitude(int type, double f, double d, double cycles) {
    constexpr double kGains = 0.7 * 1.42;
    const double g = 1.0 - 0.5 * f;
    const Transfer a = chamberlin(f, d, cycles);
    const Transfer b = chamberlin(f, 1.0, cycles);
    const Transfer w = chamberlin(f * std::sqrt(g), d * std::sqrt(g), cycles);
    switch (type) {
        case FilterSV3_c::kLP12:
            return std::abs(a.lp);
        case FilterSV3_c::kLP24:
            return kGains * std::abs(a.lp * b.lp);
        case FilterSV3_c::kHP12:
            return kGains * g * std::abs(w.hp);
        case FilterSV3_c::kHP24:
            return kGains * g * std::abs(w.hp * b.hp);
        case FilterSV3_c::kBP12:
            return kGains * std::abs(a.bp);
        case FilterSV3_c::kBP24:
            return kGains * std::abs(a.bp * b.bp);
        case FilterSV3_c::kBR12:
            return std::abs(a.lp + a.hp);
        default:
            return kGains * std::abs((a.lp + a.hp) * (b.lp + b.hp));
    }
}

double dampingOf(double resonance) {
    const double c = 0.9 * resonance;
    return (1.0 - c) * (1.0 - c);
}

// Renders an impulse after a warm-up and compares the spectrum of the
// response with the expected magnitude up to 0.45 of the sample rate:
// within 0.05 dB where the expected magnitude is above -60 dB, within 1e-4
// of the peak elsewhere (the band-reject notch).
void expectResponse(FilterSV3_c& filter, VariatorRig& rig, const VariatorRig::StreamFn& streams, int type, double f,
                    double d, const std::string& label) {
    constexpr int kWarmUp = 2048;
    constexpr float kImpulse = 0.01f;
    // Long enough for the slowest pole (radius about 1 - d f / 2) to decay by e^-15.
    std::size_t n = 8192;
    while (static_cast<double>(n) < 30.0 / (d * f)) n <<= 1;
    std::vector<float> in(kWarmUp + n, 0.0f);
    in[kWarmUp] = kImpulse;
    const StereoSignal out = rig.run([&](int c) { filter.render(c); }, in, 256, streams);
    const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, n);
    double peak = 0.0;
    for (std::size_t k = 0; k < measured.size(); ++k)
        peak = std::max(peak, expectedMagnitude(type, f, d, static_cast<double>(k) / static_cast<double>(n)));
    double worst = 0.0;
    for (std::size_t k = 1; static_cast<double>(k) <= 0.45 * static_cast<double>(n); ++k) {
        const double cycles = static_cast<double>(k) / static_cast<double>(n);
        const double expected = expectedMagnitude(type, f, d, cycles);
        const double got = measured[k] / kImpulse;
        if (expected > 1e-3 * peak) {
            worst = std::max(worst, std::fabs(decibels(got / expected)));
        } else {
            ASSERT_NEAR(got, expected, 1e-4 * peak) << label << " at " << cycles;
        }
    }
    EXPECT_LT(worst, 0.05) << label;
    // The two sides carry the same signal (pan state 1, level 1).
    for (std::size_t i = kWarmUp; i < out.left.size(); i += 97) ASSERT_EQ(out.left[i], out.right[i]) << label;
}

struct RateType {
    float rate;
    int type;
};

class FilterSV3Response : public ::testing::TestWithParam<RateType> {};

TEST_P(FilterSV3Response, ModulatedLayoutMatchesChamberlin) {
    const auto [rate, type] = GetParam();
    const double rateFactor = std::clamp(0.2 * 44100.0 / rate, 0.02, 0.2);
    // Full resonance only at the higher cutoff: at the lower one its ring
    // outlasts a quarter of a million samples at 192 kHz.
    for (const auto& [h, resonance] : {std::pair{0.45f, 0.0f}, std::pair{0.45f, 0.5f}, std::pair{0.75f, 0.0f},
                                       std::pair{0.75f, 0.5f}, std::pair{0.75f, 1.0f}}) {
        {
            PartFixture<FilterSV3_c> fx(rate);
            VariatorRig rig;
            FilterSV3_c& filter = fx.part();
            fx.setInt(0, FilterSV3_c::kType, type);
            filter.setCutoffBound(true);
            rig.bind(filter);
            fx.start(Note_c(60, 100));
            // Settled smoothing: m = E(10h - 5) x 0.03125 x rate factor / (1 - 0.8).
            const double m = powerOfTwo(10.0 * h - 5.0) * 0.03125 * rateFactor / 0.2;
            const double f = (2.0 - m) * m;
            const std::string label =
                "rate " + std::to_string(rate) + " h " + std::to_string(h) + " res " + std::to_string(resonance);
            expectResponse(filter, rig, VariatorRig::constant(h, resonance), type, f, dampingOf(resonance), label);
        }
    }
}

std::vector<RateType> rateTypes() {
    std::vector<RateType> cases;
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (int type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) cases.push_back({rate, type});
    return cases;
}

std::string rateTypeName(const ::testing::TestParamInfo<RateType>& info) {
    static const char* const kNames[] = {"LP12", "LP24", "HP12", "HP24", "BP12", "BP24", "BR12", "BR24"};
    return std::string(kNames[info.param.type - 1]) + "_" + std::to_string(static_cast<int>(info.param.rate));
}

INSTANTIATE_TEST_SUITE_P(RatesAndTypes, FilterSV3Response, ::testing::ValuesIn(rateTypes()), rateTypeName);

// Without a cutoff stream the coefficient is Cutoff / 20000 and the damping
// comes from the note start.
TEST(FilterSV3, StaticLayoutUsesTheParameterCutoff) {
    for (int type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
        PartFixture<FilterSV3_c> fx(44100.0f);
        VariatorRig rig;
        FilterSV3_c& filter = fx.part();
        fx.setInt(0, FilterSV3_c::kType, type);
        fx.setInt(0, FilterSV3_c::kCutoffHz, 3000);
        fx.setInt(0, FilterSV3_c::kResonancePercent, 70);
        rig.bind(filter);
        fx.start(Note_c(60, 100));
        EXPECT_FLOAT_EQ(filter.damping(), static_cast<float>(dampingOf(0.7)));
        expectResponse(filter, rig, VariatorRig::constant(0, 0), type, 0.15, dampingOf(0.7),
                       "static type " + std::to_string(type));
    }
}

TEST(FilterSV3, CutoffSmoothingSettlesAndPrimes) {
    for (const auto& [rate, settled] : {std::pair{44100.0f, 0.9855f}, std::pair{96000.0f, 0.4527f}}) {
        PartFixture<FilterSV3_c> fx(rate);
        VariatorRig rig;
        FilterSV3_c& filter = fx.part();
        filter.setCutoffBound(true);
        rig.bind(filter);
        fx.start(Note_c(60, 100));
        // A fresh note primes m at E(10h - 5) / 32 from the first stream value.
        rig.run([&](int c) { filter.render(c); }, std::vector<float>(1, 0.0f), 1, VariatorRig::constant(0.5f, 0));
        const double rateFactor = std::min(0.2, 0.2 * 44100.0 / rate);
        EXPECT_NEAR(filter.smoothedCutoff(), 0.03125 * (rateFactor + 0.8), 1e-6);
        rig.run([&](int c) { filter.render(c); }, std::vector<float>(4096, 0.0f), 256, VariatorRig::constant(1.0f, 0));
        EXPECT_NEAR(filter.smoothedCutoff(), settled, 1e-3) << rate;
    }
}

TEST(FilterSV3, ResonanceSetsDamping) {
    PartFixture<FilterSV3_c> fx(44100.0f);
    fx.setInt(0, FilterSV3_c::kResonancePercent, 100);
    fx.start(Note_c(60, 100));
    EXPECT_NEAR(fx.part().damping(), 0.01f, 1e-6f);
    fx.setInt(0, FilterSV3_c::kResonancePercent, 0);
    fx.start(Note_c(60, 100));
    EXPECT_FLOAT_EQ(fx.part().damping(), 1.0f);
}

// A fresh note ramps the level from 0 to the first level value in 8 samples;
// a retriggered one keeps the level state.
TEST(FilterSV3, FreshNoteRampsLevelRetriggerKeepsIt) {
    PartFixture<FilterSV3_c> fx(44100.0f);
    VariatorRig rig;
    FilterSV3_c& filter = fx.part();
    fx.setInt(0, FilterSV3_c::kType, FilterSV3_c::kLP12);
    filter.setCutoffBound(true);
    rig.bind(filter);
    fx.start(Note_c(60, 100));
    const std::vector<float> dc(16, 0.001f);
    rig.run([&](int c) { filter.render(c); }, dc, 8, VariatorRig::constant(1.0f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(filter.level(), 0.5f);
    fx.start(Note_c(62, 100), 0, 0, true);
    EXPECT_FLOAT_EQ(filter.level(), 0.5f);
    fx.start(Note_c(62, 100));
    EXPECT_FLOAT_EQ(filter.level(), 0.0f);
}

// The dual layout with a silent second input and fmState settled at 0 runs
// two half steps with f = (2 - m) m / 2: the same as the mono layout with
// that coefficient run twice per sample.
TEST(FilterSV3, DualLayoutWithSilentModulatorIsTwoHalfSteps) {
    PartFixture<FilterSV3_c> fx(44100.0f);
    VariatorRig rig;
    FilterSV3_c& filter = fx.part();
    fx.setInt(0, FilterSV3_c::kType, FilterSV3_c::kLP12);
    filter.setCutoffBound(true);
    rig.bind(filter, true);
    fx.start(Note_c(60, 100));
    filter.setDualInputMode(1);
    constexpr int kWarmUp = 4096;
    std::vector<float> in(kWarmUp + 8192, 0.0f);
    in[kWarmUp] = 0.01f;
    const std::vector<float> silent(in.size(), 0.0f);
    const float h = 0.6f;
    const StereoSignal out =
        rig.run([&](int c) { filter.render(c); }, in, 256, VariatorRig::constant(h, 0.0f), nullptr, &silent);
    const double m = powerOfTwo(10.0 * h - 5.0) / 32.0;
    const double f = (2.0 - m) * m * 0.5;
    // Two steps per sample with the same input, output the mean of both.
    const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, 8192);
    for (std::size_t k = 1; k < 0.45 * 8192; k += 7) {
        const double cycles = static_cast<double>(k) / 8192.0;
        const Complex q = std::polar(1.0, -2.0 * M_PI * cycles);
        // One half step at resonance 0 (damping 1) and its output lp.
        auto half = [&](Complex lp, Complex bp, Complex u, Complex& lpOut, Complex& bpOut, Complex& yOut) {
            bpOut = (1.0 - f) * bp - f * lp + f * u;
            lpOut = lp + f * bpOut;
            yOut = lpOut;
        };
        // One sample is two half steps: state[n] = M state[n-1] + N u[n] and
        // y[n] = C state[n-1] + E u[n]; the columns come from unit states.
        auto advance = [&](Complex lp, Complex bp, Complex u, Complex& y) {
            Complex l1, b1, y1, l2, b2, y2;
            half(lp, bp, u, l1, b1, y1);
            half(l1, b1, u, l2, b2, y2);
            y = (y1 + y2) * 0.5;
            return std::pair{l2, b2};
        };
        Complex yu, yl, yb;
        const auto fromU = advance(0.0, 0.0, 1.0, yu);
        const auto fromL = advance(1.0, 0.0, 0.0, yl);
        const auto fromB = advance(0.0, 1.0, 0.0, yb);
        // With state[n-1] = q state[n]: (I - M q) S = N, y = E + q C S.
        const Complex m11 = fromL.first * q, m12 = fromB.first * q;
        const Complex m21 = fromL.second * q, m22 = fromB.second * q;
        const Complex det = (1.0 - m11) * (1.0 - m22) - m12 * m21;
        const Complex L = ((1.0 - m22) * fromU.first + m12 * fromU.second) / det;
        const Complex B = (m21 * fromU.first + (1.0 - m11) * fromU.second) / det;
        const Complex y = yu + yl * q * L + yb * q * B;
        EXPECT_NEAR(decibels(measured[k] / 0.01 / std::abs(y)), 0.0, 0.05) << cycles;
    }
}

// A filter of one response and layout: the static layout has no cutoff
// stream, the dual one a second input.
StereoSignal renderSV3(float rate, int type, FilterSV3_c::Layout layout, bool fused, const std::vector<float>& in,
                       const std::vector<float>& other, const VariatorRig::StreamFn& streams) {
    PartFixture<FilterSV3_c> fx(rate);
    VariatorRig rig;
    FilterSV3_c& filter = fx.part();
    fx.setInt(0, FilterSV3_c::kType, type);
    fx.setInt(0, FilterSV3_c::kCutoffHz, 3000);
    fx.setInt(0, FilterSV3_c::kResonancePercent, 60);
    filter.setCutoffBound(layout != FilterSV3_c::kStaticLayout);
    rig.bind(filter, layout == FilterSV3_c::kDualLayout);
    filter.setFusedKernels(fused);
    fx.start(Note_c(60, 100));
    if (layout == FilterSV3_c::kDualLayout) filter.setDualInputMode(1);
    const auto render = [&](int c) { filter.render(c); };
    if (layout == FilterSV3_c::kStereoLayout) return rig.run(render, in, 13, streams, &other);
    if (layout == FilterSV3_c::kDualLayout) return rig.run(render, in, 13, streams, nullptr, &other);
    return rig.run(render, in, 13, streams);
}

// The build with fused multiply-adds renders what the plain build renders,
// up to rounding: every response and layout, a swept cutoff, resonance up
// to its top and an input loud enough for the clamps.
TEST(FilterSV3, FusedKernelsFollowThePlainOnes) {
    if (!cpuFusesMultiplyAdd()) GTEST_SKIP() << "no fused multiply-add on this CPU or build";
    std::vector<float> in(6000), other(6000);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < in.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
        in[i] = i >= 2000 && i < 2400 ? 32.0f * white : (i >= 4000 ? 0.0f : 0.7f * white);
        other[i] = 0.5f * std::sin(0.003f * static_cast<float>(i));
    }
    for (const float rate : {44100.0f, 192000.0f}) {
        for (int type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
            for (const float resonance : {0.2f, 1.0f}) {
                const auto streams = [resonance](int s, long frame) {
                    if (s == VariatorTone_c::kCutoff) return 0.3f + 0.6f * static_cast<float>(frame % 3000) / 3000.0f;
                    if (s == VariatorTone_c::kResonance) return resonance;
                    if (s == VariatorTone_c::kPan) return 0.3f;
                    return 1.0f;
                };
                for (const auto layout : {FilterSV3_c::kStaticLayout, FilterSV3_c::kMonoLayout,
                                          FilterSV3_c::kStereoLayout, FilterSV3_c::kDualLayout}) {
                    const StereoSignal a = renderSV3(rate, type, layout, true, in, other, streams);
                    const StereoSignal b = renderSV3(rate, type, layout, false, in, other, streams);
                    float peak = 0.0f, largest = 0.0f;
                    for (std::size_t i = 0; i < in.size(); ++i) {
                        ASSERT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i]));
                        peak = std::max({peak, std::fabs(b.left[i]), std::fabs(b.right[i])});
                        largest =
                            std::max({largest, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
                    }
                    const std::string label = "rate " + std::to_string(rate) + " type " + std::to_string(type) +
                                              " resonance " + std::to_string(resonance) + " layout " +
                                              std::to_string(layout);
                    // The dual layout's cutoff follows a smoothing of the
                    // second input in single precision, which the fused
                    // build may round once where the plain one rounds twice:
                    // at full resonance (Q 100) that ulp of the cutoff rings
                    // up to about 2e-5 of the peak.
                    const float tolerance = layout == FilterSV3_c::kDualLayout ? 1e-4f : 1e-5f;
                    EXPECT_GT(peak, 0.01f) << label;
                    EXPECT_LE(largest, tolerance * std::max(1.0f, peak)) << label;
                }
            }
        }
    }
}

// A driven input settles where the first stage's clamp holds it: a large
// positive and negative DC give outputs of opposite sign and equal size,
// and twice the drive gives the same output. LP 12 clamps its low-pass at
// 1 (output gain 1), LP 24 its first stage at 0.75 (the second stage
// passes DC; output gain 1.42).
TEST(FilterSV3, ClampsHoldADrivenInputAtTheirLimits) {
    for (const bool fused : {false, true}) {
        for (const auto& [type, limit] : {std::pair{FilterSV3_c::kLP12, 1.0f}, std::pair{FilterSV3_c::kLP24, 1.065f}}) {
            float settled[3] = {};
            const float drives[3] = {32.0f, -32.0f, 64.0f};
            for (int k = 0; k < 3; ++k) {
                const std::vector<float> in(20000, drives[k]);
                const StereoSignal out = renderSV3(44100.0f, type, FilterSV3_c::kMonoLayout, fused, in, in,
                                                   VariatorRig::constant(0.6f, 0.0f));
                settled[k] = out.left.back();
                ASSERT_NEAR(out.left.back(), out.left[out.left.size() - 100], 1e-6f);
            }
            const std::string label = "type " + std::to_string(type) + (fused ? " fused" : " plain");
            EXPECT_NEAR(settled[0], limit, 1e-5f) << label;
            EXPECT_EQ(settled[1], -settled[0]) << label;
            EXPECT_EQ(settled[2], settled[0]) << label;
        }
    }
}

TEST(FilterSV3, NotReadyAtOrBelow22000Hz) {
    for (const auto& [rate, ready] : {std::pair{22000.0f, false}, std::pair{22050.0f, true}}) {
        PartFixture<FilterSV3_c> fx(rate);
        VariatorRig rig;
        rig.bind(fx.part());
        EXPECT_EQ(fx.part().isReady(), ready) << rate;
    }
}

}  // namespace

// Several voices' filters side by side (renderMonoSideBySide, as the layer
// runs them) render what each renders alone (renderMono), sample for sample:
// two, three and four filters of every response, with the plain and the
// fused build, each with its own input (loud enough for the clamps at
// times), swept cutoff, resonance, level and pan, in calls of changing
// length that start inside a tick; and filters of different responses,
// which cannot share the lanes, in turn.
TEST(FilterSV3, FiltersSideBySideRenderWhatEachRendersAlone) {
    constexpr int kVoices = 4;
    constexpr int kFrames = 3000;
    constexpr int kCalls[] = {64, 13, 8, 1, 30, 64, 57};
    std::vector<float> inputs[kVoices];
    std::uint32_t noise = 777;
    for (int v = 0; v < kVoices; ++v)
        inputs[v] = VariatorRig::noise(noise, kFrames, 700 + 150 * v, 1000 + 150 * v, 0.6f, 24.0f);
    const auto streamsOf = [](int v) {
        return [v](int s, long frame) {
            const float t = static_cast<float>(frame % (900 + 200 * v)) / static_cast<float>(900 + 200 * v);
            if (s == VariatorTone_c::kCutoff) return 0.25f + 0.1f * static_cast<float>(v) + 0.5f * t;
            if (s == VariatorTone_c::kResonance) return 0.3f + 0.2f * static_cast<float>(v);
            if (s == VariatorTone_c::kLevel) return 1.0f - 0.6f * t;
            if (s == VariatorTone_c::kPan) return -0.8f + 0.5f * static_cast<float>(v);
            return 0.0f;
        };
    };
    // Renders the voices' filters in calls of kCalls, together or alone;
    // answers each voice's output, left then right.
    const auto render = [&](const int(&types)[kVoices], int n, bool fused, bool together) {
        PartFixture<FilterSV3_c, kVoices> fx(96000.0f);
        VariatorRig rigs[kVoices];
        std::vector<float> out[kVoices];
        for (int v = 0; v < n; ++v) {
            FilterSV3_c& filter = fx.part(v);
            fx.setInt(v, FilterSV3_c::kType, types[v]);
            filter.setCutoffBound(true);
            rigs[v].bind(filter);
            filter.setFusedKernels(fused);
            fx.start(Note_c(60, 100), v, v);
            out[v].assign(2 * kFrames, 0.0f);
        }
        for (int start = 0, call = 0; start < kFrames; ++call) {
            const int count = std::min(kCalls[call % std::size(kCalls)], kFrames - start);
            FilterSV3_c* filters[kVoices];
            const float* in[kVoices];
            for (int v = 0; v < n; ++v) {
                in[v] = rigs[v].beginCall(start, count, inputs[v].data() + start, streamsOf(v));
                filters[v] = &fx.part(v);
                filters[v]->setTickOffset(start % 8);
            }
            if (together) {
                FilterSV3_c::renderMonoSideBySide(filters, in, n, count);
            } else {
                for (int v = 0; v < n; ++v) filters[v]->renderMono(in[v], count);
            }
            for (int v = 0; v < n; ++v) {
                float* l = nullptr;
                float* r = nullptr;
                rigs[v].output().stereoReadPointers(&l, &r, count);
                std::copy_n(l, count, out[v].begin() + start);
                std::copy_n(r, count, out[v].begin() + kFrames + start);
            }
            start += count;
        }
        return std::vector<std::vector<float>>(out, out + n);
    };
    std::vector<bool> builds = {false};
    if (cpuFusesMultiplyAdd()) builds.push_back(true);
    for (const bool fused : builds) {
        for (int type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
            const int types[kVoices] = {type, type, type, type};
            for (int n = 2; n <= kVoices; ++n) {
                const std::string label = std::string(fused ? "fused" : "plain") + " type " + std::to_string(type) +
                                          ", " + std::to_string(n) + " filters";
                const auto alone = render(types, n, fused, false);
                const auto together = render(types, n, fused, true);
                for (std::size_t v = 0; v < alone.size(); ++v) {
                    float peak = 0.0f;
                    for (float x : alone[v]) peak = std::max(peak, std::fabs(x));
                    ASSERT_GT(peak, 0.01f) << label << ": voice " << v << " is silent";
                    const auto apart = std::mismatch(alone[v].begin(), alone[v].end(), together[v].begin());
                    ASSERT_TRUE(apart.first == alone[v].end())
                        << label << ": voice " << v << " differs at sample " << (apart.first - alone[v].begin())
                        << " of its left then right output";
                }
            }
        }
        const int mixed[kVoices] = {FilterSV3_c::kLP24, FilterSV3_c::kLP24, FilterSV3_c::kBP12, FilterSV3_c::kLP24};
        EXPECT_EQ(render(mixed, kVoices, fused, true), render(mixed, kVoices, fused, false)) << "responses mixed";
    }
}
