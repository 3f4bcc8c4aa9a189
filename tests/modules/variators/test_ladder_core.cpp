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

// One tick of two or four ladders carried in vector lanes, as the filter's
// LP 24 kernel takes it (FilterMoog_c::renderFourPoleLanes): lanes whose
// constants all change settle, work out their new constants and start
// afresh together without leaving the lanes, lanes of which only some change
// give their state (and constants) back first, and a tick where the ladders
// neither all run on nor all start afresh runs them in pairs; where a call
// ends, the lanes give their state back and each ladder settles. A ladder's
// next constants come from its stages' k and its feedback r. `inLanes`
// false ticks each ladder by itself. Built plainly and with fused
// multiply-adds, as the filter's kernels are.
#if defined(__GNUC__) || defined(__clang__)
struct LaneGroup {
    LadderFourPole ladders[4];
    LadderFourPole::Constants constants[4];
    bool carried = false;
    LadderFourPole::RunningLanes<2> two;
    LadderFourPole::RunningLanes<4> four;
};
using LaneTick = void (*)(bool inLanes, LaneGroup& group, const bool* changes, const double* nextK, const double* nextR,
                          const float* const* in, float* const* out, int n, bool callEnds);
#define ZARVEL_LANE_TICK(name, Lanes, member)                                                                     \
    void name(bool inLanes, LaneGroup& group, const bool* changes, const double* nextK, const double* nextR,      \
              const float* const* in, float* const* out, int n, bool callEnds) {                                  \
        LadderFourPole* ladders = group.ladders;                                                                  \
        LadderFourPole::Constants* c = group.constants;                                                           \
        LadderFourPole::RunningLanes<Lanes>& held = group.member;                                                 \
        LadderFourPole* pointers[Lanes];                                                                          \
        LadderFourPole::Constants* constants[Lanes];                                                              \
        for (int l = 0; l < Lanes; ++l) pointers[l] = &ladders[l], constants[l] = &c[l];                          \
        auto retake = [&](int l) {                                                                                \
            ladders[l].settle(c[l]);                                                                              \
            c[l] = LadderFourPole::Constants(nextK[l], nextR[l], 0.125);                                          \
        };                                                                                                        \
        if (!inLanes) {                                                                                           \
            for (int l = 0; l < Lanes; ++l) {                                                                     \
                if (changes[l]) retake(l);                                                                        \
                ladders[l].tick(c[l], in[l], out[l], n);                                                          \
                if (callEnds) ladders[l].settle(c[l]);                                                            \
            }                                                                                                     \
            return;                                                                                               \
        }                                                                                                         \
        int holding = 0;                                                                                          \
        for (int l = 0; l < Lanes; ++l) holding += changes[l] ? 0 : 1;                                            \
        bool retuned = false;                                                                                     \
        if (group.carried && holding < Lanes) {                                                                   \
            if (holding == 0 && n >= 2) {                                                                         \
                LadderFourPole::RunningLanes<Lanes>::Vec k, r;                                                    \
                for (int l = 0; l < Lanes; ++l) k[l] = nextK[l], r[l] = nextR[l];                                 \
                held.retune(k, r, in, out, n);                                                                    \
                retuned = true;                                                                                   \
            } else {                                                                                              \
                if (holding == 0)                                                                                 \
                    held.settle(pointers);                                                                        \
                else                                                                                              \
                    held.store(pointers, constants);                                                              \
                group.carried = false;                                                                            \
            }                                                                                                     \
        }                                                                                                         \
        if (!retuned) {                                                                                           \
            int running = 0;                                                                                      \
            for (int l = 0; l < Lanes; ++l) {                                                                     \
                if (changes[l]) retake(l);                                                                        \
                running += ladders[l].runsOn() ? 1 : 0;                                                           \
            }                                                                                                     \
            if (group.carried) {                                                                                  \
                held.run(in, out, n);                                                                             \
            } else if (running == Lanes) {                                                                        \
                held.load(pointers, constants);                                                                   \
                held.run(in, out, n);                                                                             \
                group.carried = true;                                                                             \
            } else if (running == 0 && n >= 2) {                                                                  \
                held.restart(pointers, constants, in, out, n);                                                    \
                group.carried = true;                                                                             \
            } else {                                                                                              \
                for (int l = 0; l < Lanes; l += 2)                                                                \
                    LadderFourPole::tickTwo(ladders[l], c[l], in[l], out[l], ladders[l + 1], c[l + 1], in[l + 1], \
                                            out[l + 1], n);                                                       \
            }                                                                                                     \
        }                                                                                                         \
        if (callEnds) {                                                                                           \
            if (group.carried) held.store(pointers, constants);                                                   \
            group.carried = false;                                                                                \
            for (int l = 0; l < Lanes; ++l) ladders[l].settle(c[l]);                                              \
        }                                                                                                         \
    }
ZARVEL_LANE_TICK(laneTickPlain, 2, two)
ZARVEL_FUSED_BEGIN
ZARVEL_LANE_TICK(laneTickFused, 4, four)
ZARVEL_FUSED_END
#undef ZARVEL_LANE_TICK

// Ladders carried in the lanes of a vector (two in the plain build, four
// with fused multiply-adds) render what each renders alone, sample for
// sample, through every way a tick can take: all held (running on), all
// swept together (new constants at every tick: settled and started afresh
// in the lanes), some swept while others hold, one clipping hard while
// another whispers, and calls that end between ticks.
TEST(LadderCore, LaddersInVectorLanesRenderWhatEachRendersAlone) {
    struct Build {
        LaneTick tick;
        int lanes;
    };
    std::vector<Build> builds = {{laneTickPlain, 2}};
    if (cpuFusesMultiplyAdd()) builds.push_back({laneTickFused, 4});
    constexpr int kCuts[] = {8, 8, 8, 3, 5, 8, 8, 1, 7, 8, 8, 2, 6, 8, 8, 8};
    constexpr int kFrames = 9000;
    // Per lane: resonance, amplitude, ticks per sweep (0: the cutoff sweeps
    // at every tick, in step with the other lanes that do; 1e9: held), and
    // every how many ticks a swept lane holds for one (0: never).
    struct Lane {
        double resonance, amplitude, period;
        int pause;
    };
    const std::vector<std::vector<Lane>> cases = {
        {{0.5, 1.0, 0.0, 0}, {0.7, 0.5, 0.0, 0}, {0.9, 2.0, 0.0, 0}, {0.2, 1.0, 0.0, 0}},      // all swept together
        {{0.96, 32.0, 1e9, 0}, {0.0, 0.001, 1e9, 0}, {0.6, 1.0, 1e9, 0}, {0.8, 3.0, 1e9, 0}},  // all held, one clipping
        {{0.5, 1.0, 0.0, 0}, {0.7, 0.5, 1e9, 0}, {0.96, 32.0, 130.0, 0}, {0.3, 8.0, 0.0, 0}},  // some swept, some held
        // All swept, but now one lane and now another holds for a tick: the
        // lanes' new constants go back to the ladders before they run apart.
        {{0.5, 1.0, 0.0, 5}, {0.9, 4.0, 0.0, 7}, {0.96, 32.0, 90.0, 0}, {0.3, 8.0, 0.0, 3}},
    };
    for (const Build& build : builds) {
        SCOPED_TRACE(build.lanes == 2 ? "plain, two lanes" : "fused, four lanes");
        for (const std::vector<Lane>& lanes : cases) {
            std::mt19937 random(5);
            std::uniform_real_distribution<double> noise(-1.0, 1.0);
            std::vector<float> in[4], got[4], expected[4];
            for (int l = 0; l < 4; ++l) {
                in[l].resize(kFrames);
                for (float& x : in[l]) x = static_cast<float>(lanes[l].amplitude * noise(random));
                got[l].assign(kFrames, 0.0f);
                expected[l].assign(kFrames, 0.0f);
            }
            // One group of four lanes, or two of two.
            LaneGroup carriedGroups[2], aloneGroups[2];
            for (int i = 0, t = 0; i < kFrames; ++t) {
                const int n = std::min(kCuts[t % 16], kFrames - i);
                bool changes[4];
                double nextK[4], nextR[4];
                for (int l = 0; l < 4; ++l) {
                    const double period = lanes[l].period;
                    const double phase = std::fmod(t / (period == 0.0 ? 300.0 : period), 2.0);
                    const double rise = phase < 1.0 ? phase : 2.0 - phase;
                    const double cutoff = period >= 1e9 ? 0.02 + 0.01 * l : 0.0004 * std::pow(2500.0, rise);
                    nextK[l] = 3.6 * cutoff - 1.6 * cutoff * cutoff - 1.0;
                    nextR[l] = (0.75 - std::log10(cutoff * cutoff)) * lanes[l].resonance;
                    const int pause = lanes[l].pause;
                    changes[l] = t == 0 || (period < 1e9 && (pause == 0 || t % pause != 0));
                }
                const bool callEnds = t % 23 == 22;
                for (int g = 0; g * build.lanes < 4; ++g) {
                    const int first = g * build.lanes;
                    const float* ins[4];
                    float* outs[4];
                    float* expects[4];
                    for (int l = 0; l < build.lanes; ++l) {
                        ins[l] = in[first + l].data() + i;
                        outs[l] = got[first + l].data() + i;
                        expects[l] = expected[first + l].data() + i;
                    }
                    build.tick(true, carriedGroups[g], changes + first, nextK + first, nextR + first, ins, outs, n,
                               callEnds);
                    build.tick(false, aloneGroups[g], changes + first, nextK + first, nextR + first, ins, expects, n,
                               callEnds);
                }
                i += n;
            }
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(got[l], expected[l]) << "lane " << l << ", resonance " << lanes[l].resonance;
        }
    }
}
#endif

}  // namespace
