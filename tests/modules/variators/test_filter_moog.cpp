// Ladder filter: the coefficient and feedback of the low-pass ladder, its
// small-signal response (one-pole stages H1 = p (1 + q) / (1 + k q), with
// and without the resonance's feedback), the
// band-pass level, the high-pass delay and its ring at every rate, and the
// pass-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>

#include "VariatorRig.h"
#include "framework/audio/FusedKernels.h"
#include "modules/variators/FilterMoog.h"
#include "modules/variators/VariatorMath.h"
#include "support/PartFixture.h"

namespace {

using Complex = std::complex<double>;

struct Ladder {
    explicit Ladder(float rate, int type) : fx(rate) {
        fx.setInt(0, FilterMoog_c::kType, type);
        rig.bind(fx.part());
        fx.start(Note_c(60, 100));
    }
    StereoSignal run(const std::vector<float>& in, int block, const VariatorRig::StreamFn& fn) {
        return rig.run([this](int n) { fx.part().render(n); }, in, block, fn);
    }
    PartFixture<FilterMoog_c> fx;
    VariatorRig rig;
};

// V(v) = 1 + 0.173804692740267 v + 0.0155045803798573 v^2 + 0.000837907344980747 v^3.
double velocityPoly(double v) {
    return 1.0 + 0.173804692740267 * v + 0.0155045803798573 * v * v + 0.000837907344980747 * v * v * v;
}

TEST(FilterMoog, LadderCoefficientAndFeedback) {
    Ladder l(44100.0f, FilterMoog_c::kLP24);
    l.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(1.0f, 0.96f));
    EXPECT_NEAR(l.fx.part().coefficient(), 0.99385, 1e-5);
    EXPECT_NEAR(l.fx.part().feedback(), 0.72514, 1e-5);
    EXPECT_NEAR(l.fx.part().levelTarget(), 8.0f, 1e-6);
    l.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(0.0f, 0.0f));
    EXPECT_NEAR(l.fx.part().coefficient(), std::pow(velocityPoly(-4.0), 4) / 16.0, 1e-6);
    EXPECT_NEAR(l.fx.part().coefficient(), 0.00388, 1e-5);
    // From 441,000 Hz the rate factor is 0.1 and the coefficient meets its floor.
    Ladder fast(441000.0f, FilterMoog_c::kLP24);
    fast.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(fast.fx.part().coefficient(), 0.0004f);
}

// Resonance 0 (its floor 1e-6 leaves a feedback of a few 1e-6): a small
// impulse sees four (LP 24) or two (LP 12) one-pole stages with the
// coefficient c = V(8m - 4)^4 / 16 x min(1, 44100 / rate):
// k = 3.6 c - 1.6 c^2 - 1, p = (k + 1) / 2; input x 0.125, level x 8.
TEST(FilterMoog, ResonanceZeroIsFourOnePoleStages) {
    for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
        for (const int type : {FilterMoog_c::kLP24, FilterMoog_c::kLP12}) {
            for (const float m : {0.5f, 0.7f, 0.9f}) {
                Ladder l(rate, type);
                constexpr int kWarmUp = 1024;
                constexpr int kN = 1 << 15;
                std::vector<float> in(kWarmUp + kN, 0.0f);
                in[kWarmUp] = 0.01f;
                const StereoSignal out = l.run(in, 256, VariatorRig::constant(m, 0.0f));
                const double c =
                    std::max(0.0004, std::pow(velocityPoly(8.0 * m - 4.0), 4) / 16.0 * std::min(1.0, 44100.0 / rate));
                const double k = 3.6 * c - 1.6 * c * c - 1.0;
                const double p = (k + 1.0) * 0.5;
                const int stages = type == FilterMoog_c::kLP24 ? 4 : 2;
                const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, kN);
                for (std::size_t bin = 1; bin < measured.size(); bin += 5) {
                    const double cycles = static_cast<double>(bin) / kN;
                    const Complex q = std::polar(1.0, -2.0 * M_PI * cycles);
                    const double expected = std::pow(std::abs(p * (1.0 + q) / (1.0 + k * q)), stages);
                    if (expected < 1e-4) break;  // far into the stop band
                    ASSERT_NEAR(decibels(measured[bin] / 0.01 / expected), 0.0, 0.1)
                        << "rate " << rate << " type " << type << " m " << m << " at " << cycles;
                }
            }
        }
    }
}

// With resonance the fourth stage's output feeds back: x = 0.125 in - r y4'
// (y4 of the frame before), so a small signal sees
//   H = P^n / (1 + r q P^4),  P = p (1 + q) / (1 + k q),
// n = 4 stages (LP 24) or 2 (LP 12), r = (0.75 - log10 c^2) x resonance.
TEST(FilterMoog, ResonanceFeedsTheFourthStageBack) {
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const int type : {FilterMoog_c::kLP24, FilterMoog_c::kLP12}) {
            for (const float m : {0.5f, 0.8f}) {
                for (const float resonance : {0.3f, 0.7f}) {
                    Ladder l(rate, type);
                    constexpr int kWarmUp = 1024;
                    constexpr int kN = 1 << 15;
                    std::vector<float> in(kWarmUp + kN, 0.0f);
                    in[kWarmUp] = 0.01f;
                    const StereoSignal out = l.run(in, 256, VariatorRig::constant(m, resonance));
                    const double c = std::max(
                        0.0004, std::pow(velocityPoly(8.0 * m - 4.0), 4) / 16.0 * std::min(1.0, 44100.0 / rate));
                    const double k = 3.6 * c - 1.6 * c * c - 1.0;
                    const double p = (k + 1.0) * 0.5;
                    const double r = (0.75 - std::log10(c * c)) * resonance;
                    const int stages = type == FilterMoog_c::kLP24 ? 4 : 2;
                    const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, kN);
                    for (std::size_t bin = 1; bin < measured.size(); bin += 5) {
                        const double cycles = static_cast<double>(bin) / kN;
                        const Complex q = std::polar(1.0, -2.0 * M_PI * cycles);
                        const Complex stage = p * (1.0 + q) / (1.0 + k * q);
                        const double expected = std::abs(std::pow(stage, stages) / (1.0 + r * q * std::pow(stage, 4)));
                        if (expected < 1e-4) break;  // far into the stop band
                        ASSERT_NEAR(decibels(measured[bin] / 0.01 / expected), 0.0, 0.1)
                            << "rate " << rate << " type " << type << " m " << m << " resonance " << resonance
                            << " at " << cycles;
                    }
                }
            }
        }
    }
}

// Band-pass: with the sections' coefficient g (keep = 1 - g), five one-pole
// low-passes LP = g / (1 - keep q) and three one-pole high-passes
// HP = (1 - q) / (1 - keep q) (each difference u - s' of a section's input
// and the next section's previous state), at the level 16 (1 - 0.9 g)^2.
TEST(FilterMoog, BandPassIsFiveLowPassAndThreeHighPassSections) {
    for (const float rate : {44100.0f, 192000.0f}) {
        for (const float m : {0.2f, 0.5f, 0.8f, 1.0f}) {
            Ladder l(rate, FilterMoog_c::kBP24);
            constexpr int kWarmUp = 1024;
            constexpr int kN = 1 << 15;
            std::vector<float> in(kWarmUp + kN, 0.0f);
            in[kWarmUp] = 0.01f;
            const StereoSignal out = l.run(in, 256, VariatorRig::constant(m, 0.0f));
            const double g = std::pow(velocityPoly(8.0 * m - 4.0), 4) / 16.0;
            const double keep = 1.0 - g;
            const double level = 16.0 * (1.0 - 0.9 * g) * (1.0 - 0.9 * g);
            const std::vector<double> measured = magnitudeSpectrum(out.left, kWarmUp, kN);
            const auto response = [&](std::size_t bin) {
                const Complex q = std::polar(1.0, -2.0 * M_PI * static_cast<double>(bin) / kN);
                const double lowPass = std::abs(g / (1.0 - keep * q));
                const double highPass = std::abs((1.0 - q) / (1.0 - keep * q));
                return level * std::pow(lowPass, 5) * std::pow(highPass, 3);
            };
            double loudest = 0.0;
            for (std::size_t bin = 1; bin < measured.size(); ++bin) loudest = std::max(loudest, response(bin));
            for (std::size_t bin = 1; bin < measured.size(); bin += 7) {
                const double cycles = static_cast<double>(bin) / kN;
                const double expected = response(bin);
                if (expected < 1e-4 * loudest) continue;  // far into a stop band
                ASSERT_NEAR(decibels(measured[bin] / 0.01 / expected), 0.0, 0.1)
                    << "rate " << rate << " m " << m << " at " << cycles;
            }
        }
    }
}

// A moving cutoff: calls of one tick each start every tick from the stored
// states, calls of 256 frames carry the sections from tick to tick; both
// render the same sweep.
TEST(FilterMoog, BandPassCarriesItsSectionsAcrossCutoffChanges) {
    std::vector<float> in(4096);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.02f * static_cast<float>(i)) + ((i / 50) % 2 ? 0.5f : -0.5f);
    const auto sweep = [](int s, long frame) {
        if (s == VariatorTone_c::kCutoff) return 0.1f + 0.9f * static_cast<float>((frame * 37) % 1000) / 1000.0f;
        return s == VariatorTone_c::kLevel ? 1.0f : 0.0f;
    };
    Ladder ticks(44100.0f, FilterMoog_c::kBP24);
    Ladder blocks(44100.0f, FilterMoog_c::kBP24);
    const StereoSignal a = ticks.run(in, 8, sweep);
    const StereoSignal b = blocks.run(in, 256, sweep);
    float peak = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        peak = std::max(peak, std::fabs(a.left[i]));
        ASSERT_NEAR(a.left[i], b.left[i], 1e-5f * std::max(1.0f, std::fabs(a.left[i]))) << i;
    }
    EXPECT_GT(peak, 0.05f);
}

// The low-pass responses under a cutoff that moves every tick and a strong
// resonance, in calls of several sizes, against the ladder written stage by
// stage with each tick's coefficient c = V(8m - 4)^4 / 16 and feedback
// r = (0.75 - log10 c^2) x resonance (level 8 and the centre pan make the
// output 8 y).
TEST(FilterMoog, LowPassFollowsThePlainLadderThroughAMovingCutoff) {
    std::vector<float> in(4096);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = 2.0f * std::sin(0.02f * static_cast<float>(i)) + ((i / 50) % 2 ? 1.0f : -1.0f);
    const auto cutoffAt = [](long frame) { return 0.3f + 0.6f * static_cast<float>((frame * 37) % 1000) / 1000.0f; };
    constexpr float kResonance = 0.8f;
    const auto sweep = [&](int s, long frame) {
        if (s == VariatorTone_c::kCutoff) return cutoffAt(frame);
        if (s == VariatorTone_c::kResonance) return kResonance;
        return s == VariatorTone_c::kLevel ? 1.0f : 0.0f;
    };
    for (const int type : {FilterMoog_c::kLP24, FilterMoog_c::kLP12}) {
        for (const int block : {256, 8, 24}) {
            Ladder l(44100.0f, type);
            const StereoSignal out = l.run(in, block, sweep);
            double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0, px = 0.0, p1 = 0.0, p2 = 0.0, p3 = 0.0;
            double peak = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                const float m = cutoffAt(static_cast<long>(i / 8 * 8));
                const float c = std::clamp(static_cast<float>(std::pow(velocityPoly(8.0 * m - 4.0), 4) / 16.0), 0.0004f, 1.0f);
                const double k = 3.6 * c - 1.6 * static_cast<double>(c) * c - 1.0;
                const double p = (k + 1.0) * 0.5;
                const double r = static_cast<double>((0.75f - std::log10(c * c)) * kResonance);
                const double x = in[i] * 0.125 - r * y4;
                y1 = (x + px) * p - k * y1;
                y2 = (y1 + p1) * p - k * y2;
                if (type == FilterMoog_c::kLP12) y2 = variator::softClipCubic(y2);
                y3 = (y2 + p2) * p - k * y3;
                y4 = variator::softClipCubic((y3 + p3) * p - k * y4);
                px = x;
                p1 = y1;
                p2 = y2;
                p3 = y3;
                const double expected = 8.0 * (type == FilterMoog_c::kLP12 ? y2 : y4);
                peak = std::max(peak, std::fabs(expected));
                if (i < 8) continue;  // the level ramps up in the first tick
                ASSERT_NEAR(out.left[i], expected, 1e-4 * std::max(1.0, std::fabs(expected)))
                    << "type " << type << " block " << block << " frame " << i;
            }
            EXPECT_GT(peak, 0.1);
        }
    }
}

TEST(FilterMoog, BandPassLevelFollowsItsCoefficient) {
    Ladder l(44100.0f, FilterMoog_c::kBP24);
    l.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(0.5f, 0.0f, 1.0f));
    EXPECT_NEAR(l.fx.part().coefficient(), 0.0625, 1e-6);
    EXPECT_NEAR(l.fx.part().levelTarget(), 14.251, 1e-3);
}

// At the lowest cutoff (coefficient 0.002) the high-pass response feeds its
// output back through its longest delay, rate x 0.0000125 / 0.002 + 1.55
// samples: with full resonance an impulse comes back that many samples
// later, at every rate, from a ring that holds that delay and is no more
// than twice its size.
TEST(FilterMoog, HighPassEchoAtTheLongestDelayFitsItsRing) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        Ladder l(rate, FilterMoog_c::kHP12);
        const double delay = rate * 0.0000125 / 0.002 + 1.55;
        std::vector<float> in(static_cast<std::size_t>(delay) + 64, 0.0f);
        in[16] = 0.01f;
        const StereoSignal out = l.run(in, 256, VariatorRig::constant(0.0f, 1.0f));
        EXPECT_FLOAT_EQ(l.fx.part().coefficient(), 0.002f);
        EXPECT_NEAR(l.fx.part().highPassDelay(), delay, 1e-2);
        // The echo: the weighted place of the two samples it falls between.
        const auto at = static_cast<std::size_t>(16 + delay);
        double weighted = 0.0, total = 0.0;
        for (std::size_t i = at - 2; i <= at + 3; ++i) {
            weighted += std::fabs(out.left[i]) * static_cast<double>(i);
            total += std::fabs(out.left[i]);
        }
        ASSERT_GT(total, 0.005);
        EXPECT_NEAR(weighted / total - 16.0, delay, 0.5);
        const int ring = l.fx.part().ringSize();
        EXPECT_GE(ring, delay + 2.0);
        EXPECT_LT(ring, 2.0 * (delay + 3.0));
    }
}

// "OffOn" off renders what mixToOutput renders for the same streams.
TEST(FilterMoog, OffPassesThroughLikeMixToOutput) {
    Ladder off(44100.0f, FilterMoog_c::kLP24);
    off.fx.setInt(0, FilterMoog_c::kOffOn, 0);
    Ladder bypass(44100.0f, FilterMoog_c::kLP24);
    std::vector<float> in(300);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.05f * static_cast<float>(i));
    const auto streams = [](int s, long frame) {
        if (s == VariatorTone_c::kLevel) return 0.5f + frame * 0.001f;
        if (s == VariatorTone_c::kPan) return 0.7f;
        return 0.3f;
    };
    const StereoSignal a = off.run(in, 13, streams);
    const StereoSignal b = bypass.rig.run([&](int n) { bypass.fx.part().mixToOutput(n); }, in, 13, streams);
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_FLOAT_EQ(a.left[i], b.left[i]) << i;
        ASSERT_FLOAT_EQ(a.right[i], b.right[i]) << i;
    }
    EXPECT_GT(a.right[299], a.left[299]);
}

// A retriggered note keeps the filter's state; a fresh one starts silent,
// the high-pass response's delay ring cleared with it (at 192 kHz, where
// the ring is longest).
TEST(FilterMoog, RetriggerKeepsStateFreshNoteStartsSilent) {
    for (const int type : {FilterMoog_c::kLP24, FilterMoog_c::kHP12}) {
        SCOPED_TRACE(type);
        Ladder l(192000.0f, type);
        std::vector<float> in(4096);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 64 < 32 ? 0.5f : -0.5f;
        l.run(in, 256, VariatorRig::constant(0.3f, 0.9f));
        l.fx.start(Note_c(64, 100), 0, 0, true);
        const StereoSignal kept = l.run(std::vector<float>(1, 0.0f), 1, VariatorRig::constant(0.3f, 0.9f));
        EXPECT_GT(std::fabs(kept.left[0]), 1e-3f);
        l.fx.start(Note_c(64, 100));
        const StereoSignal fresh = l.run(std::vector<float>(2048, 0.0f), 256, VariatorRig::constant(0.3f, 0.9f));
        for (float y : fresh.left) ASSERT_EQ(y, 0.0f);
    }
}

// The build with fused multiply-adds renders what the plain build renders,
// up to rounding: each response across rates, a cutoff sweep, resonance up
// to self-oscillation and inputs up to +-32.
TEST(FilterMoog, FusedKernelsFollowThePlainOnes) {
    if (!cpuFusesMultiplyAdd()) GTEST_SKIP() << "no fused multiply-add on this CPU or build";
    std::vector<float> in(6000);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < in.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
        in[i] = i >= 2000 && i < 2400 ? 32.0f * white : (i >= 4000 ? 0.0f : 0.7f * white);
    }
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 384000.0f}) {
        for (const int type : {FilterMoog_c::kLP12, FilterMoog_c::kLP24, FilterMoog_c::kBP24}) {
            for (const float resonance : {0.0f, 0.5f, 0.96f}) {
                const auto streams = [resonance](int s, long frame) {
                    if (s == VariatorTone_c::kCutoff) return 0.15f + 0.8f * static_cast<float>(frame % 3000) / 3000.0f;
                    if (s == VariatorTone_c::kResonance) return resonance;
                    if (s == VariatorTone_c::kPan) return 0.3f;
                    return 1.0f;
                };
                Ladder fused(rate, type);
                Ladder plain(rate, type);
                ASSERT_TRUE(fused.fx.part().fusedKernels());
                plain.fx.part().setFusedKernels(false);
                const StereoSignal a = fused.run(in, 13, streams);
                const StereoSignal b = plain.run(in, 13, streams);
                float peak = 0.0f, largest = 0.0f;
                for (std::size_t i = 0; i < in.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(a.left[i]));
                    peak = std::max(peak, std::fabs(b.left[i]));
                    largest = std::max({largest, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
                }
                EXPECT_GT(peak, 0.01f);
                EXPECT_LE(largest, 1e-5f * std::max(1.0f, peak))
                    << "rate " << rate << " type " << type << " resonance " << resonance;
            }
        }
    }
}

// Four voices' LP 24 ladders rendered side by side (as the layer hands them
// over in fours) render what each renders alone, sample for sample with the
// plug-in's compiler, in both builds and in calls of several sizes: cutoffs
// that all move at every tick (new constants worked out in the lanes),
// cutoffs of which some hold, now one lane and now another holding for a
// tick, and one lane driven into its clip at full resonance; and held
// cutoffs with a settled level and pan (the ticks that then run as one
// stretch), now and then broken by a tick where one cutoff moves, by a pan
// that moves on and settles again, or by a level that steps, and held
// cutoffs under levels that glide at every tick.
TEST(FilterMoog, FourLowPassesSideBySideRenderWhatEachRendersAlone) {
    constexpr int kVoices = 4;
    std::vector<float> in[kVoices];
    std::uint32_t noise = 777;
    for (int v = 0; v < kVoices; ++v) {
        in[v].resize(VariatorRig::kLength);
        for (float& x : in[v]) {
            noise = noise * 1664525u + 1013904223u;
            x = (v == 2 ? 32.0f : 0.8f) * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
        }
    }
    // Per voice: resonance, whether the cutoff moves, and every how many
    // ticks it holds for one (0: never); a held cutoff: every how many ticks
    // it moves for one; every how many ticks the pan and the level step to
    // another value and back (0: never); whether the level glides down at
    // every tick.
    struct Voice {
        float resonance;
        bool moves;
        int pause;
        int nudge;
        int panEvery;
        int levelEvery;
        bool glides;
    };
    const std::vector<std::vector<Voice>> cases = {
        {{0.5f, true, 0, 0, 0, 0, false},
         {0.8f, true, 0, 0, 0, 0, false},
         {0.96f, true, 0, 0, 0, 0, false},
         {0.2f, true, 0, 0, 0, 0, false}},
        {{0.5f, true, 0, 0, 0, 0, false},
         {0.8f, false, 0, 0, 0, 0, false},
         {0.96f, true, 0, 0, 0, 0, false},
         {0.2f, false, 0, 0, 0, 0, false}},
        {{0.5f, true, 5, 0, 0, 0, false},
         {0.8f, true, 7, 0, 0, 0, false},
         {0.96f, true, 0, 0, 0, 0, false},
         {0.2f, true, 3, 0, 0, 0, false}},
        {{0.5f, false, 0, 0, 0, 170, false},
         {0.8f, false, 0, 45, 0, 0, false},
         {0.96f, false, 0, 97, 0, 0, false},
         {0.2f, false, 0, 0, 130, 0, false}},
        {{0.5f, false, 0, 0, 0, 0, true},
         {0.8f, false, 0, 0, 0, 0, false},
         {0.96f, false, 0, 71, 0, 0, true},
         {0.2f, false, 0, 0, 110, 0, false}},
    };
    std::vector<bool> builds = {false};
    if (cpuFusesMultiplyAdd()) builds.push_back(true);
    for (const bool fused : builds) {
        for (const std::vector<Voice>& voices : cases) {
            for (const int block : {256, 100, 13, 1}) {
                std::vector<VariatorRig::StreamFn> streams;
                for (int v = 0; v < kVoices; ++v) {
                    const Voice voice = voices[static_cast<std::size_t>(v)];
                    streams.push_back([voice, v](int s, long frame) {
                        long tick = frame / 8;
                        if (voice.pause > 0 && tick % voice.pause == 0) --tick;
                        const float phase = static_cast<float>((tick * 5 + 300 * v) % 1000) / 1000.0f;
                        if (s == VariatorTone_c::kCutoff) {
                            if (voice.moves) return 0.1f + 0.8f * phase;
                            const bool nudged = voice.nudge > 0 && tick % voice.nudge == voice.nudge - 1;
                            return 0.4f + 0.1f * v + (nudged ? 0.02f : 0.0f);
                        }
                        if (s == VariatorTone_c::kResonance) return voice.resonance;
                        const bool panStep = voice.panEvery > 0 && tick / voice.panEvery % 2 == 1;
                        if (s == VariatorTone_c::kPan) return 0.25f * v - (panStep ? 0.5f : 0.0f);
                        if (voice.glides) return 1.0f - 0.003f * static_cast<float>(tick % 250);
                        const bool levelStep = voice.levelEvery > 0 && tick / voice.levelEvery % 2 == 1;
                        return levelStep ? 0.6f : 1.0f;
                    });
                }
                std::vector<std::unique_ptr<Ladder>> together, alone;
                FilterMoog_c* filters[kVoices];
                for (int v = 0; v < kVoices; ++v) {
                    together.push_back(std::make_unique<Ladder>(44100.0f, FilterMoog_c::kLP24));
                    alone.push_back(std::make_unique<Ladder>(44100.0f, FilterMoog_c::kLP24));
                    together.back()->fx.part().setFusedKernels(fused);
                    alone.back()->fx.part().setFusedKernels(fused);
                    filters[v] = &together.back()->fx.part();
                }
                StereoSignal got[kVoices];
                for (int v = 0; v < kVoices; ++v) {
                    got[v].left.assign(in[v].size(), 0.0f);
                    got[v].right.assign(in[v].size(), 0.0f);
                }
                const long total = static_cast<long>(in[0].size());
                for (long start = 0; start < total; start += block) {
                    const int n = static_cast<int>(std::min<long>(block, total - start));
                    const float* inputs[kVoices];
                    for (int v = 0; v < kVoices; ++v) {
                        VariatorRig& rig = together[static_cast<std::size_t>(v)]->rig;
                        rig.beginCall(in[v].data() + start, nullptr, start, n, streams[static_cast<std::size_t>(v)]);
                        float* p = nullptr;
                        rig.input().monoReadPointer(&p, false, n);
                        inputs[v] = p;
                    }
                    FilterMoog_c::renderFourPoleQuad(filters, inputs, n);
                    for (int v = 0; v < kVoices; ++v)
                        together[static_cast<std::size_t>(v)]->rig.endCall(got[v], start, n);
                }
                for (int v = 0; v < kVoices; ++v) {
                    const StereoSignal expected =
                        alone[static_cast<std::size_t>(v)]->run(in[v], block, streams[static_cast<std::size_t>(v)]);
                    float peak = 0.0f, largest = 0.0f;
                    for (std::size_t i = 0; i < expected.left.size(); ++i) {
                        peak = std::max(peak, std::fabs(expected.left[i]));
                        largest = std::max({largest, std::fabs(got[v].left[i] - expected.left[i]),
                                            std::fabs(got[v].right[i] - expected.right[i])});
                    }
                    EXPECT_GT(peak, 0.05f);
#if defined(__clang__)
                    // clang's unoptimised build (the sanitizers') fuses a
                    // multiply and an add, or not, by where a kernel is
                    // inlined: there the lanes follow within rounding.
                    EXPECT_LE(largest, 1e-6f * peak)
#else
                    EXPECT_EQ(largest, 0.0f)
#endif
                        << (fused ? "fused" : "plain") << ", block " << block << ", voice " << v;
                }
            }
        }
    }
}

}  // namespace
