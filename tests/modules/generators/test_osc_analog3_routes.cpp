// The analog-style oscillator's routes: hard sync (plain and through FM),
// the vector unison kernel against the copy-by-copy scalar reference, and
// the scalar kernel's fused build against its plain one.
// Finite output for every route, rate and tuning: test_generator_routes.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "framework/audio/FusedKernels.h"
#include "modules/generators/OscAnalog3.h"
#include "platform/os/Random.h"
#include "tests/modules/generators/GeneratorRig.h"

namespace {

using Pair = GeneratorRig<OscAnalog3_c, 2>;  // instance 0 the source, instance 1 under test

constexpr float kSourceHz = 441.0f;  // 100 samples per cycle at 44,100 Hz
constexpr int kSourcePeriod = 100;

// Largest |y[k] - y[k - period]| over the frames from `first` on.
float periodicError(const std::vector<float>& y, std::size_t first, int period) {
    float worst = 0.0f;
    for (std::size_t k = first; k < y.size(); ++k)
        worst = std::max(worst, std::fabs(y[k] - y[k - static_cast<std::size_t>(period)]));
    return worst;
}

// Instance 0 writes into a bus of its own, so that the rig's output holds
// instance 1 alone.
struct SideBus {
    float zeros[kChunkFrames] = {};
    InBuffer2_c bus;
    explicit SideBus(Pair& rig) {
        bus.init("side", kChunkFrames, 1, zeros, false, false);
        rig.part(0).setOutputs(&bus, nullptr);
        rig.fill = [this](int, int n) { bus.beginBlock(n); };
    }
};

void tune(Pair& rig, int key, float hz) {
    rig.tuning().getParameter(0, NoteFreqTable_c::kFrequencies)->setFloatAt(key, hz);
}

void startSyncPair(Pair& rig, int followerMode) {
    tune(rig, 69, kSourceHz);
    tune(rig, 72, kSourceHz * 1.37f);
    rig.setInt(0, OscAnalog3_c::kWaveform, 30);
    for (int i = 0; i < 2; ++i) rig.part(i).drift().setDepth(0.0f);
    rig.part(0).setSyncSource(true);
    rig.part(1).setSyncFollower(true);
    rig.part(1).setRenderMode(followerMode);
    rig.start(Note_c(69, 100), 0, 0);
    rig.start(Note_c(72, 100), 0, 1);
}

TEST(OscAnalog3SyncTest, FollowerRepeatsWithTheSourcesPeriod) {
    for (int chunk : {256, 37}) {
        Pair rig(44100.0f);
        SideBus side(rig);
        startSyncPair(rig, Generator_c::kPlain);
        const std::vector<float> y = rig.render(44100, chunk);
        EXPECT_LT(periodicError(y, 22050, kSourcePeriod), 1e-4f) << "chunk " << chunk;
        // Not periodic by itself: at its own pitch the output would not repeat every 100 samples.
        EXPECT_GT(periodicError(y, 22050, kSourcePeriod + 1), 0.05f);
    }
}

// FM into a hard-sync follower: while the modulating input is 0 or negative
// the follower's step is 0, and a sync bit in its second half must neither
// spike the output nor leave a NaN phase; once the input returns the
// follower locks to the source again.
TEST(OscAnalog3SyncTest, FmFollowerWithStalledInputStaysFiniteAndRelocks) {
    for (int chunk : {256, 1}) {
        Pair rig(44100.0f);
        SideBus side(rig);
        startSyncPair(rig, Generator_c::kFrequencyModulation);
        rig.inputSignal = [](int frame) {
            const double t = frame / 44100.0;
            if (t < 0.5) return 1.0f;
            if (t < 1.0) return 0.0f;
            if (t < 1.5) return -0.7f;
            return 1.0f;
        };
        const std::vector<float> y = rig.render(3 * 44100, chunk);
        for (std::size_t k = 0; k < y.size(); ++k) {
            ASSERT_TRUE(std::isfinite(y[k])) << "frame " << k;
            ASSERT_LT(std::fabs(y[k]), 4.0f) << "frame " << k;
        }
        EXPECT_TRUE(std::isfinite(rig.part(1).workingState().phase));
        EXPECT_LT(periodicError(y, 2 * 44100 + 22050, kSourcePeriod), 1e-4f) << "chunk " << chunk;
    }
}

// A plain copy takes a pair of frames without an edge or a tick in it from
// the pair's first waveform value; a follower steps every waveform value. A
// follower that no source syncs must render what the plain copy renders,
// up to rounding, while level, pitch and shape move every tick and the
// host's chunks put ticks and pairs at every frame.
TEST(OscAnalog3SyncTest, AnUnsyncedFollowerRendersWhatThePlainCopyRenders) {
    for (const float rate : {44100.0f, 96000.0f}) {
        std::vector<float> out[2];
        for (int r = 0; r < 2; ++r) {
            GeneratorRig<OscAnalog3_c> rig(rate);
            rig.setInt(0, OscAnalog3_c::kWaveform, 40);
            rig.setInt(0, OscAnalog3_c::kPulseWidth, 60);
            rig.setInt(0, OscAnalog3_c::kSubOscVol, 70);
            rig.part(0).drift().setDepth(0.0f);
            rig.part(0).setSyncFollower(r == 1);
            rig.fill = [&rig](int first, int) {
                for (int t = 0; t < GeneratorRig<OscAnalog3_c>::kTicks; ++t) {
                    const double x = (first / kControlDivider + t) * 0.013;
                    const auto i = static_cast<std::size_t>(t);
                    rig.level[i] = static_cast<float>(0.8 + 0.3 * std::sin(x * 3.1));
                    rig.pitch[i] = static_cast<float>(0.15 * std::sin(x * 1.7));
                    rig.shape[i] = static_cast<float>(1.0 + 0.6 * std::sin(x * 2.3));
                }
            };
            rig.start(Note_c(57, 100));
            for (int round = 0; round < 40; ++round)
                for (int n : {256, 1, 37, 200, 8, 255, 64, 3}) {
                    const std::vector<float> y = rig.render(n, n);
                    out[r].insert(out[r].end(), y.begin(), y.end());
                }
        }
        float worst = 0.0f;
        float loudest = 0.0f;
        for (std::size_t k = 0; k < out[0].size(); ++k) {
            worst = std::max(worst, std::fabs(out[0][k] - out[1][k]));
            loudest = std::max(loudest, std::fabs(out[1][k]));
        }
        EXPECT_GT(loudest, 0.5f) << rate << " Hz";
        EXPECT_LE(worst, 1e-6f * loudest) << rate << " Hz";
    }
}

// ---- the vector unison kernel against the scalar reference

struct KernelCase {
    float rate;
    int mode;
    bool follower;
};

class OscAnalog3VectorTest : public ::testing::TestWithParam<KernelCase> {};

// Deterministic streams and input that move every tick.
void driveStreams(Pair& rig, int first) {
    for (int t = 0; t < Pair::kTicks; ++t) {
        const double x = (first / kControlDivider + t) * 0.013;
        rig.level[static_cast<std::size_t>(t)] = static_cast<float>(0.8 + 0.3 * std::sin(x * 3.1));
        rig.pitch[static_cast<std::size_t>(t)] = static_cast<float>(0.15 * std::sin(x * 1.7));
        rig.shape[static_cast<std::size_t>(t)] = static_cast<float>(1.0 + 0.6 * std::sin(x * 2.3));
    }
}

// The pair's shared setup for a kernel case: a sawtooth-pulse mix with sub
// oscillator, the sync route of the case, two notes and moving drift.
void setUpKernelPair(Pair& rig, const KernelCase& c) {
    rig.setInt(0, OscAnalog3_c::kWaveform, 40);
    rig.setInt(0, OscAnalog3_c::kPulseWidth, 60);
    rig.setInt(0, OscAnalog3_c::kSubOscVol, 70);
    rig.part(0).setSyncSource(c.follower);
    rig.part(1).setSyncFollower(c.follower);
    rig.part(1).setRenderMode(c.mode);
    rig.start(Note_c(57, 100), 0, 0);
    rig.start(Note_c(64, 100), 0, 1);
    for (int i = 0; i < 2; ++i) {
        rig.part(i).drift().setRate(10.0f);
        rig.part(i).drift().setDepth(0.05f);
    }
}

// Two pairs set up alike, rendered alike (unison passes in chunks of every
// size, then single copies); `choose` picks each pair's kernels (r 0 or 1).
struct KernelRun {
    std::vector<float> out[2];
    std::vector<std::uint32_t> bits[2];  // the sync bits instance 1 wrote
    double phases[2][Generator_c::kUnisonCopies] = {};

    KernelRun(const KernelCase& c, const std::function<void(Pair&, int r)>& choose) {
        Pair first(c.rate);
        Pair second(c.rate);
        Pair* rigs[] = {&first, &second};
        float zeros[kChunkFrames] = {};
        InBuffer2_c sides[2];
        for (int r = 0; r < 2; ++r) {
            Pair& rig = *rigs[r];
            sides[r].init("side", kChunkFrames, 1, zeros, false, false);
            rig.part(0).setOutputs(&sides[r], nullptr);
            choose(rig, r);
            rig.part(1).setSyncSource(!c.follower);  // its own bits are compared too
            setUpKernelPair(rig, c);
            InBuffer2_c* side = &sides[r];
            rig.fill = [&rig, side](int first, int n) {
                side->beginBlock(n);
                driveStreams(rig, first);
            };
            rig.inputSignal = [](int frame) { return static_cast<float>(0.4 + 0.9 * std::sin(frame * 0.0431)); };
        }
        for (int i = 0; i < 2; ++i) second.part(i).drift() = first.part(i).drift();

        const int chunks[] = {256, 1, 37, 200, 8, 255, 64, 3};
        for (int r = 0; r < 2; ++r) {
            Pair& rig = *rigs[r];
            os::seedRandom(77);
            rig.afterPart = [this, &rig, r](int i, int, int) {
                if (i != 1) return;
                for (int a = 0; a < Generator_c::kUnisonCopies; ++a)
                    bits[r].insert(bits[r].end(), rig.syncArray(a), rig.syncArray(a) + Generator_c::kSyncWords);
            };
            for (int round = 0; round < 60; ++round)
                for (int n : chunks) {
                    const std::vector<float> y = rig.render(n, n, 23.0f);
                    out[r].insert(out[r].end(), y.begin(), y.end());
                }
            for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy)
                phases[r][copy] = rig.part(1).copyState(copy).phase;
            // Single copies afterwards continue from copy 4's state.
            for (int round = 0; round < 8; ++round) {
                const std::vector<float> y = rig.render(256);
                out[r].insert(out[r].end(), y.begin(), y.end());
            }
        }
    }

    // Largest difference between the pairs' outputs, and pair 1's peak.
    std::pair<float, float> difference() const {
        float worst = 0.0f;
        float loudest = 0.0f;
        for (std::size_t k = 0; k < out[0].size() && k < out[1].size(); ++k) {
            worst = std::max(worst, std::fabs(out[0][k] - out[1][k]));
            loudest = std::max(loudest, std::fabs(out[1][k]));
        }
        return {worst, loudest};
    }
};

TEST_P(OscAnalog3VectorTest, MatchesTheScalarReference) {
    const KernelCase c = GetParam();
    // Pair 0 the vector kernel, pair 1 the plain scalar kernel copy by copy.
    const KernelRun run(c, [](Pair& rig, int r) {
        for (int i = 0; i < 2; ++i) rig.part(i).setFusedKernel(false);
        rig.part(0).setVectorKernel(false);
        rig.part(1).setVectorKernel(r == 0);
    });
    ASSERT_EQ(run.out[0].size(), run.out[1].size());
    const auto [worst, loudest] = run.difference();
    std::printf("[ vector   ] %.0f Hz, mode %d, follower %d: largest difference %.2g (peak %.2f)\n", c.rate, c.mode,
                c.follower ? 1 : 0, worst, loudest);
    EXPECT_LE(worst, 1e-5f);
    EXPECT_GT(loudest, 0.5f);
    if (!c.follower) {
        EXPECT_EQ(run.bits[0], run.bits[1]);
    }
    for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy)
        EXPECT_NEAR(run.phases[0][copy], run.phases[1][copy], 1e-9);
}

// The scalar kernel's build with fused multiply-adds follows the plain one
// up to rounding, in unison passes copy by copy and as a single copy.
TEST_P(OscAnalog3VectorTest, FusedScalarKernelFollowsThePlainOne) {
    if (!cpuFusesMultiplyAdd()) GTEST_SKIP() << "no fused multiply-add on this CPU or build";
    const KernelCase c = GetParam();
    const KernelRun run(c, [](Pair& rig, int r) {
        for (int i = 0; i < 2; ++i) {
            rig.part(i).setVectorKernel(false);
            rig.part(i).setFusedKernel(r == 0);
            ASSERT_EQ(rig.part(i).fusedKernel(), r == 0);
        }
    });
    ASSERT_EQ(run.out[0].size(), run.out[1].size());
    const auto [worst, loudest] = run.difference();
    std::printf("[ fused    ] %.0f Hz, mode %d, follower %d: largest difference %.2g (peak %.2f)\n", c.rate, c.mode,
                c.follower ? 1 : 0, worst, loudest);
    EXPECT_LE(worst, 1e-6f * loudest);
    EXPECT_GT(loudest, 0.5f);
}

// Every vector width the CPU offers (two, four, eight doubles) runs the
// lanes with the same operations: the copies' states stay bit-identical to
// the two-double kernel's, and only the order of the final sum of the
// copies may move the output by float rounding.
TEST_P(OscAnalog3VectorTest, EveryWidthKeepsTheCopyStatesOfTheNarrowest) {
    const KernelCase c = GetParam();
    std::vector<int> widths;
    for (int w : {2, 4, 8})
        if (w <= OscAnalog3_c::widestVectorWidth()) widths.push_back(w);
    if (widths.size() < 2) GTEST_SKIP() << "this CPU offers one vector width only";

    std::vector<float> reference;
    std::vector<OscAnalog3_c::State> referenceStates;
    std::vector<AnaDrift_c> drifts;  // the first rig's, handed to the others
    for (int w : widths) {
        Pair rig(c.rate);
        float zeros[kChunkFrames] = {};
        InBuffer2_c side;
        side.init("side", kChunkFrames, 1, zeros, false, false);
        rig.part(0).setOutputs(&side, nullptr);
        rig.part(1).setVectorWidth(w);
        ASSERT_EQ(rig.part(1).vectorWidth(), w);
        setUpKernelPair(rig, c);
        for (int i = 0; i < 2; ++i) {
            if (drifts.size() < 2)
                drifts.push_back(rig.part(i).drift());
            else
                rig.part(i).drift() = drifts[static_cast<std::size_t>(i)];
        }
        rig.fill = [&rig, &side](int first, int n) {
            side.beginBlock(n);
            driveStreams(rig, first);
        };
        rig.inputSignal = [](int frame) { return static_cast<float>(0.4 + 0.9 * std::sin(frame * 0.0431)); };
        os::seedRandom(77);
        std::vector<float> out;
        for (int round = 0; round < 20; ++round)
            for (int n : {256, 1, 37, 200, 8, 255, 64, 3}) {
                const std::vector<float> y = rig.render(n, n, 23.0f);
                out.insert(out.end(), y.begin(), y.end());
            }
        std::vector<OscAnalog3_c::State> states;
        for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy) states.push_back(rig.part(1).copyState(copy));
        if (reference.empty()) {
            reference = out;
            referenceStates = states;
            continue;
        }
        ASSERT_EQ(out.size(), reference.size());
        float worst = 0.0f;
        float loudest = 0.0f;
        for (std::size_t k = 0; k < out.size(); ++k) {
            worst = std::max(worst, std::fabs(out[k] - reference[k]));
            loudest = std::max(loudest, std::fabs(reference[k]));
        }
        EXPECT_GT(loudest, 0.5f);
        // One float rounding of the summed copies at the loudest sample.
        EXPECT_LE(worst, loudest * std::numeric_limits<float>::epsilon()) << "width " << w;
        for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy) {
            const OscAnalog3_c::State& a = states[static_cast<std::size_t>(copy)];
            const OscAnalog3_c::State& b = referenceStates[static_cast<std::size_t>(copy)];
            EXPECT_EQ(a.phase, b.phase) << "width " << w << ", copy " << copy;
            EXPECT_EQ(a.increment, b.increment) << "width " << w << ", copy " << copy;
            EXPECT_EQ(a.filterBand, b.filterBand) << "width " << w << ", copy " << copy;
            EXPECT_EQ(a.filterLow, b.filterLow) << "width " << w << ", copy " << copy;
            EXPECT_EQ(a.dcState, b.dcState) << "width " << w << ", copy " << copy;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, OscAnalog3VectorTest,
                         ::testing::Values(KernelCase{44100.0f, 0, false}, KernelCase{44100.0f, 1, false},
                                           KernelCase{44100.0f, 2, false}, KernelCase{44100.0f, 0, true},
                                           KernelCase{44100.0f, 1, true}, KernelCase{44100.0f, 2, true},
                                           KernelCase{96000.0f, 0, false}, KernelCase{96000.0f, 1, false},
                                           KernelCase{96000.0f, 2, false}, KernelCase{96000.0f, 0, true},
                                           KernelCase{96000.0f, 1, true}, KernelCase{96000.0f, 2, true}));

TEST(OscAnalog3ReadyTest, NothingRendersAtOrBelow22000Hz) {
    Pair rig(22000.0f);
    rig.start(Note_c(69, 100), 0, 1);
    EXPECT_FALSE(rig.part(1).isReady());
    const std::vector<float> y = rig.render(512);
    for (float v : y) EXPECT_EQ(v, 0.0f);
}

}  // namespace
