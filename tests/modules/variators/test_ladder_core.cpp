// The ladder's fast recurrences against the ladder written stage by stage:
//   x = 0.125 in - r y4, y_n = (u_n + u_n') p - k y_n, the clip after y4
//   (and after y2 for LP 12),
// across the coefficient range, with resonance up to self-oscillation and
// inputs from a whisper to +-32 (deep in the clip). LP 24 runs a tick at a
// time, in ticks cut as a host's calls cut them (1 to 8 frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "framework/audio/FusedKernels.h"
#include "modules/variators/LadderCore.h"

namespace {

using variator::LadderCoefficients;
using variator::LadderFourPole;
using variator::LadderState;
using variator::softClipCubic;

struct PlainLadder {
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
    double px = 0.0, py1 = 0.0, py2 = 0.0, py3 = 0.0;
    double step(bool twelve, double k, double r, double in) {
        const double p = (k + 1.0) * 0.5;
        const double x = in * 0.125 - r * y4;
        y1 = (x + px) * p - k * y1;
        y2 = (y1 + py1) * p - k * y2;
        if (twelve) y2 = softClipCubic(y2);
        y3 = (y2 + py2) * p - k * y3;
        y4 = softClipCubic((y3 + py3) * p - k * y4);
        px = x;
        py1 = y1;
        py2 = y2;
        py3 = y3;
        return twelve ? y2 : y4;
    }
};

TEST(LadderCore, FollowsThePlainLadderWithinOneMillionth) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Coefficient c (k = 3.6 c - 1.6 c^2 - 1), feedback r = (0.75 - log10 c^2) x resonance.
    for (const double c : {0.0004, 0.004, 0.05, 0.3, 0.7, 1.0}) {
        for (const double resonance : {0.0, 0.5, 0.96}) {
            for (const double amplitude : {0.001, 1.0, 32.0}) {
                for (const bool twelve : {false, true}) {
                    const double k = 3.6 * c - 1.6 * c * c - 1.0;
                    const double r = (0.75 - std::log10(c * c)) * resonance;
                    const LadderCoefficients coefficients(k, r, 0.125);
                    // Noise, then silence: the ringing (or the
                    // self-oscillation) is compared too.
                    std::vector<float> in(20000);
                    for (std::size_t i = 0; i < in.size(); ++i)
                        in[i] = i < 12000 ? static_cast<float>(amplitude * noise(random)) : 0.0f;
                    std::vector<float> got(in.size());
                    if (twelve) {
                        LadderState fast;
                        for (std::size_t i = 0; i < in.size(); ++i)
                            got[i] = static_cast<float>(fast.step<true>(coefficients, in[i]));
                    } else {
                        LadderFourPole fast;
                        constexpr int kTicks[] = {8, 8, 3, 5, 8, 1, 7, 8, 2, 6, 8, 8, 4, 4};
                        for (std::size_t i = 0, t = 0; i < in.size(); ++t) {
                            const int n = static_cast<int>(std::min<std::size_t>(kTicks[t % 14], in.size() - i));
                            fast.tick(LadderFourPole::Constants(coefficients), in.data() + i, got.data() + i, n);
                            i += static_cast<std::size_t>(n);
                        }
                    }
                    PlainLadder plain;
                    double worst = 0.0;
                    for (std::size_t i = 0; i < in.size(); ++i) {
                        const double expected = static_cast<float>(plain.step(twelve, k, r, in[i]));
                        ASSERT_TRUE(std::isfinite(got[i]));
                        worst = std::max(worst, std::fabs(got[i] - expected));
                    }
                    EXPECT_LE(worst, 1e-6) << "c " << c << " resonance " << resonance << " amplitude " << amplitude
                                           << (twelve ? " LP 12" : " LP 24");
                }
            }
        }
    }
}

// The coefficients move from tick to tick (a sweep over the whole range and
// back) and the ladder settles its stages' outputs at each change and where
// a host's call would end, starting the next tick from them: the stage
// outputs carry the sound across, whatever the tick's length (1 to 8).
TEST(LadderCore, FourPoleFollowsThePlainLadderAsItsCoefficientsMove) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    constexpr int kTicks[] = {8, 1, 8, 2, 8, 8, 3, 1, 1, 8, 7, 2, 5, 8, 8, 4};
    for (const double resonance : {0.0, 0.6, 0.96}) {
        for (const double amplitude : {0.05, 1.0, 32.0}) {
            std::vector<float> in(24000);
            for (std::size_t i = 0; i < in.size(); ++i)
                in[i] = i < 18000 ? static_cast<float>(amplitude * noise(random)) : 0.0f;
            std::vector<float> got(in.size());
            std::vector<float> expected(in.size());
            LadderFourPole fast;
            LadderFourPole::Constants constants;
            double lastK = 0.0, lastR = 0.0;
            PlainLadder plain;
            for (std::size_t i = 0, t = 0; i < in.size(); ++t) {
                const int n = static_cast<int>(std::min<std::size_t>(kTicks[t % 16], in.size() - i));
                // Up from 0.0004 to 1 over 600 ticks and back down; held
                // for a while at each end, so that the tick after a hold
                // follows ticks that ran on.
                const double phase = std::fmod(static_cast<double>(t) / 600.0, 2.0);
                const double rise = std::clamp(phase < 1.0 ? phase * 1.2 - 0.1 : (2.0 - phase) * 1.2 - 0.1, 0.0, 1.0);
                const double c = 0.0004 * std::pow(2500.0, rise);
                const double k = 3.6 * c - 1.6 * c * c - 1.0;
                const double r = (0.75 - std::log10(c * c)) * resonance;
                if (t == 0 || k != lastK || r != lastR) {
                    fast.settle(constants);
                    constants = LadderFourPole::Constants(LadderCoefficients(k, r, 0.125));
                    lastK = k;
                    lastR = r;
                } else if (t % 5 == 0) {
                    fast.settle(constants);  // where a call ends
                }
                fast.tick(constants, in.data() + i, got.data() + i, n);
                for (int j = 0; j < n; ++j) expected[i + j] = static_cast<float>(plain.step(false, k, r, in[i + j]));
                i += static_cast<std::size_t>(n);
            }
            double worst = 0.0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                ASSERT_TRUE(std::isfinite(got[i])) << "frame " << i;
                worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
            }
            EXPECT_LE(worst, 1e-6) << "resonance " << resonance << " amplitude " << amplitude;
        }
    }
}

// One tick of two ladders, side by side or one after the other; built
// plainly and with fused multiply-adds as the filter's kernels are.
using TwoLadderTick = void (*)(bool sideBySide, LadderFourPole* ladders, const LadderFourPole::Constants* c,
                               const float* inA, const float* inB, float* outA, float* outB, int n);
#define ZARVEL_TWO_LADDERS(name)                                                                               \
    void name(bool sideBySide, LadderFourPole* ladders, const LadderFourPole::Constants* c, const float* inA,    \
              const float* inB, float* outA, float* outB, int n) {                                              \
        if (sideBySide) {                                                                                        \
            LadderFourPole::tickTwo(ladders[0], c[0], inA, outA, ladders[1], c[1], inB, outB, n);                \
        } else {                                                                                                 \
            ladders[0].tick(c[0], inA, outA, n);                                                                 \
            ladders[1].tick(c[1], inB, outB, n);                                                                 \
        }                                                                                                        \
    }
ZARVEL_TWO_LADDERS(twoLaddersPlain)
ZARVEL_FUSED_BEGIN
ZARVEL_TWO_LADDERS(twoLaddersFused)
ZARVEL_FUSED_END
#undef ZARVEL_TWO_LADDERS

// Two ladders run side by side (one lane each) render what each renders
// alone, sample for sample: lanes with their own coefficients and inputs,
// one lane clipping hard while the other whispers, the coefficients of
// each changing on their own (a lane that starts again from its stages'
// outputs), ticks cut as a host's calls cut them; in the plain build and
// in the one with fused multiply-adds.
TEST(LadderCore, TwoLaddersSideBySideRenderWhatEachRendersAlone) {
    std::vector<TwoLadderTick> builds = {twoLaddersPlain};
    if (cpuFusesMultiplyAdd()) builds.push_back(twoLaddersFused);
    for (const TwoLadderTick render : builds) {
    SCOPED_TRACE(render == twoLaddersPlain ? "plain" : "fused");
    constexpr int kCuts[] = {8, 8, 3, 5, 8, 1, 7, 8, 8, 2, 6, 8, 8, 8, 4, 4};
    struct Lane {
        double resonance, amplitude, period;  // period: ticks per cutoff sweep
    };
    struct Case {
        Lane a, b;
    };
    const Case cases[] = {
        {{0.5, 1.0, 300.0}, {0.5, 1.0, 300.0}},    // the same sweep, different noise
        {{0.96, 32.0, 170.0}, {0.0, 0.001, 410.0}},  // deep in the clip beside a whisper
        {{0.96, 0.2, 90.0}, {0.7, 4.0, 1e9}},       // a lane that holds its cutoff throughout
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (const Case& c : cases) {
        const Lane lanes[2] = {c.a, c.b};
        std::vector<float> in[2];
        for (int l = 0; l < 2; ++l) {
            in[l].resize(12000);
            for (std::size_t i = 0; i < in[l].size(); ++i)
                in[l][i] = i < 9000 ? static_cast<float>(lanes[l].amplitude * noise(random)) : 0.0f;
        }
        LadderFourPole pair[2], alone[2];
        LadderFourPole::Constants constants[2];
        double lastK[2] = {0.0, 0.0}, lastR[2] = {0.0, 0.0};
        std::vector<float> gotPair[2] = {std::vector<float>(12000), std::vector<float>(12000)};
        std::vector<float> gotAlone[2] = {std::vector<float>(12000), std::vector<float>(12000)};
        for (std::size_t i = 0, t = 0; i < 12000; ++t) {
            const int n = static_cast<int>(std::min<std::size_t>(kCuts[t % 16], 12000 - i));
            for (int l = 0; l < 2; ++l) {
                // Held for stretches, so that the lanes run on, then swept.
                const double phase = std::fmod(static_cast<double>(t) / lanes[l].period, 2.0);
                const double rise = std::clamp(phase < 1.0 ? phase * 1.4 - 0.2 : (2.0 - phase) * 1.4 - 0.2, 0.0, 1.0);
                const double cutoff = 0.0004 * std::pow(2500.0, rise);
                const double k = 3.6 * cutoff - 1.6 * cutoff * cutoff - 1.0;
                const double r = (0.75 - std::log10(cutoff * cutoff)) * lanes[l].resonance;
                if (t == 0 || k != lastK[l] || r != lastR[l]) {
                    pair[l].settle(constants[l]);
                    alone[l].settle(constants[l]);
                    constants[l] = LadderFourPole::Constants(LadderCoefficients(k, r, 0.125));
                    lastK[l] = k;
                    lastR[l] = r;
                }
            }
            render(true, pair, constants, in[0].data() + i, in[1].data() + i, gotPair[0].data() + i,
                   gotPair[1].data() + i, n);
            render(false, alone, constants, in[0].data() + i, in[1].data() + i, gotAlone[0].data() + i,
                   gotAlone[1].data() + i, n);
            i += static_cast<std::size_t>(n);
        }
        for (int l = 0; l < 2; ++l) {
            EXPECT_EQ(gotPair[l], gotAlone[l]) << "lane " << l << ", resonance " << lanes[l].resonance;
            pair[l].settle(constants[l]);
            alone[l].settle(constants[l]);
            EXPECT_EQ(pair[l].y4, alone[l].y4);
            EXPECT_EQ(pair[l].y1, alone[l].y1);
            EXPECT_EQ(pair[l].x, alone[l].x);
        }
        // The loud resonant lane reached the clip's ceiling, limit - a limit^3:
        // the comparison covers clipped frames too.
        if (c.a.amplitude > 10.0) {
            const double ceiling =
                variator::kCubicClipLimit - variator::kCubicClipCoefficient * std::pow(variator::kCubicClipLimit, 3.0);
            float loudest = 0.0f;
            for (const float y : gotAlone[0]) loudest = std::max(loudest, std::fabs(y));
            EXPECT_GE(loudest, 0.999 * ceiling);
        }
    }
    }
}

}  // namespace
