// The simple LFO and the LFO with delay envelope: segment lengths with the
// carried fraction, waveforms, tempo-synchronised rates, random steps, the
// phase jump, and the product of LFO and envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/LFOSimp.h"
#include "support/PartFixture.h"

namespace {

constexpr double kControlRate44k = 44100.0 / 8.0;

// Ticks of each of `segments` segments of `length` ticks with the fraction
// carried: segment k ends at floor((k + 1) x length).
std::vector<long long> carriedLengths(double length, int segments) {
    std::vector<long long> out;
    for (int k = 0; k < segments; ++k)
        out.push_back(static_cast<long long>(std::floor((k + 1) * length)) -
                      static_cast<long long>(std::floor(k * length)));
    return out;
}

// Plays segment after segment; the counts each one started with and the
// values the consumer reached at each segment's end.
struct SegmentLog {
    std::vector<long long> counts;
    std::vector<float> ends;
};
template <class Fixture>
SegmentLog playSegments(Fixture& f, int segments) {
    SegmentLog log;
    for (int k = 0; k < segments; ++k) {
        const int count = f.cells().count;
        log.counts.push_back(count);
        float last = 0.0f;
        f.advance(count, [&](int, float v) { last = v; });
        log.ends.push_back(last);
    }
    return log;
}

struct Lfo : PartFixture<LFOSimp_c> {
    explicit Lfo(int waveform, float rate = 44100.0f) : PartFixture<LFOSimp_c>(rate) {
        setInt(0, LFOSimp_c::kWaveform, waveform);
    }
};

TEST(LFOSimp, OneHertzTriangleCarriesTheEighthTick) {
    Lfo f(LFOSimp_c::kTriangle);
    ASSERT_EQ(f.part().getInt(0, LFOSimp_c::kFrequency), 100);  // 1 Hz
    f.start(Note_c(60, 100));
    const double length = kControlRate44k * 0.25;  // 1,378.125 ticks
    const SegmentLog log = playSegments(f, 32);
    const std::vector<long long> expected = carriedLengths(length, 32);
    long long total = 0;
    const float levels[4] = {1.0f, 0.0f, -1.0f, 0.0f};
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(log.counts[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)]) << k;
        EXPECT_NEAR(log.ends[static_cast<std::size_t>(k)], levels[k % 4], 1e-4f) << k;
        total += log.counts[static_cast<std::size_t>(k)];
    }
    EXPECT_EQ(expected[7], 1379);  // every eighth segment is one tick longer
    EXPECT_EQ(total, 44100);       // 8 cycles of 5,512.5 ticks: exactly 8 s
}

TEST(LFOSimp, SawtoothJumpsToOneThenFallsInTwoHalves) {
    Lfo f(LFOSimp_c::kSawtooth);
    f.start(Note_c(60, 100));
    EXPECT_EQ(f.cells().value, 1.0f);
    const long long half = static_cast<long long>(kControlRate44k * 0.5);
    EXPECT_EQ(f.cells().count, half);
    EXPECT_FLOAT_EQ(f.cells().slope, -1.0f / static_cast<float>(half));
    const SegmentLog log = playSegments(f, 2);
    EXPECT_NEAR(log.ends[0], 0.0f, 1e-4f);
    EXPECT_NEAR(log.ends[1], -1.0f, 1e-4f);
    EXPECT_EQ(f.cells().value, 1.0f);  // the next cycle jumps again
}

TEST(LFOSimp, SquareHoldsEachLevelForHalfACycle) {
    Lfo f(LFOSimp_c::kSquare);
    f.start(Note_c(60, 100));
    const std::vector<float> v = f.trace(static_cast<int>(kControlRate44k));
    const std::size_t half = static_cast<std::size_t>(kControlRate44k * 0.5);
    for (std::size_t i = 0; i < half; ++i) ASSERT_EQ(v[i], 1.0f) << i;
    for (std::size_t i = half + 1; i < v.size(); ++i) ASSERT_EQ(v[i], -1.0f) << i;
}

TEST(LFOSimp, SymmetryShiftsTimeBetweenTheHalves) {
    Lfo f(LFOSimp_c::kTriangle);
    f.setInt(0, LFOSimp_c::kSymmetry, 25);
    f.start(Note_c(60, 100));
    const SegmentLog log = playSegments(f, 4);
    // First half: 2 x 0.25 of the weight, second half 2 x 0.75.
    const double first = kControlRate44k * 0.25 * 0.5, second = kControlRate44k * 0.25 * 1.5;
    EXPECT_NEAR(log.counts[0] + log.counts[1], 2 * first, 1.0);
    EXPECT_NEAR(log.counts[2] + log.counts[3], 2 * second, 1.0);
    EXPECT_NEAR(log.ends[0], 1.0f, 1e-4f);
    EXPECT_NEAR(log.ends[2], -1.0f, 1e-4f);
}

TEST(LFOSimp, QuarterNoteAt120BpmIsTwoHertz) {
    Lfo f(LFOSimp_c::kTriangle);
    f.setTempo(120.0f);
    f.setInt(0, LFOSimp_c::kNoteValue, 7);  // "1/4"
    const double hz = 120.0 / (1.0 * 60.0);
    ASSERT_EQ(hz, 2.0);
    EXPECT_FLOAT_EQ(f.part().phaseIncrement(0), static_cast<float>(hz / kControlRate44k));
    f.start(Note_c(60, 100));
    const SegmentLog log = playSegments(f, 16);
    const std::vector<long long> expected = carriedLengths(kControlRate44k / hz * 0.25, 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(log.counts[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)]);

    // Below 6 BPM the Hz rate applies.
    f.setTempo(5.0f);
    EXPECT_FLOAT_EQ(f.part().phaseIncrement(0), static_cast<float>(1.0 / kControlRate44k));
    // Noise and sample and hold count 1/32 of the rate.
    f.setInt(0, LFOSimp_c::kWaveform, LFOSimp_c::kNoise);
    EXPECT_FLOAT_EQ(f.part().phaseIncrement(0), static_cast<float>(1.0 / 32.0 / kControlRate44k));
}

TEST(LFOSimp, TurningSyncOffSelectsHzAndSyncStaysOn) {
    Lfo f(LFOSimp_c::kTriangle);
    f.setInt(1, LFOSimp_c::kNoteValue, 7);
    f.setInt(1, LFOSimp_c::kSync, 0);
    EXPECT_EQ(f.part().getInt(1, LFOSimp_c::kSync), 1);
    EXPECT_EQ(f.part().getInt(1, LFOSimp_c::kNoteValue), -13);
    char text[8] = {};
    f.part().getParameter(1, LFOSimp_c::kNoteValue)->getListText(text, sizeof text);
    EXPECT_STREQ(text, "Off  ");
}

TEST(LFOSimp, SampleAndHoldStepsEveryEighthOfACycle) {
    Lfo f(LFOSimp_c::kSampleAndHold);
    f.start(Note_c(60, 100));
    const long long step = static_cast<long long>(1.0 * kControlRate44k * 0.125);  // 689
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(f.cells().count, step) << k;
        EXPECT_EQ(f.cells().slope, 0.0f);
        const float level = f.cells().value;
        EXPECT_EQ(level, LFOSimp_c::randomLevel(f.part().randomByte(f.part().stage())));
        const std::vector<float> v = f.trace(static_cast<int>(step));
        for (float x : v) ASSERT_EQ(x, level);
    }
}

TEST(LFOSimp, NoiseRunsInStraightLinesBetweenRandomLevels) {
    Lfo f(LFOSimp_c::kNoise);
    f.start(Note_c(60, 100));
    for (int k = 0; k < 16; ++k) {
        const float target = LFOSimp_c::randomLevel(f.part().randomByte(f.part().stage()));
        float last = 0.0f;
        f.advance(f.cells().count, [&](int, float v) { last = v; });
        EXPECT_NEAR(last, target, 1e-4f) << k;
        EXPECT_GE(last, -1.0001f);
        EXPECT_LE(last, 1.0001f);
    }
}

TEST(LFOSimp, SinePhaseQuarterIsTheTop) {
    Lfo f(LFOSimp_c::kSine);
    f.start(Note_c(60, 100));
    f.part().setPhase(0.25);
    // Boundaries 0.10, 0.18, 0.24, 0.26: the fourth segment, halfway, level 1.0.
    EXPECT_EQ(f.part().stage(), 3);
    EXPECT_EQ(f.cells().value, 1.0f);
    EXPECT_EQ(f.cells().slope, 0.0f);
    const double segment = kControlRate44k * 0.02;  // 110.25 ticks, plus a carried fraction
    EXPECT_EQ(f.cells().count, static_cast<long long>(0.5 * std::floor(segment)));
    // Then the fall towards 0.9.
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().value + f.cells().slope * static_cast<float>(f.cells().count), 0.9f, 1e-4f);

    f.part().setPhase(0.0);
    EXPECT_EQ(f.part().stage(), 0);
    EXPECT_EQ(f.cells().value, 0.0f);
    f.part().setPhase(0.6);  // inside the second half: 0.5 + 0.1 is the end of segment 7
    EXPECT_EQ(f.part().stage(), 7);
    EXPECT_NEAR(f.cells().value, -0.6f, 1e-5f);
}

TEST(LFOSimp, TempoChangeMidNoteMovesTheRateAtTheNextTick) {
    Lfo f(LFOSimp_c::kTriangle);
    f.setTempo(120.0f);
    f.setInt(0, LFOSimp_c::kNoteValue, 7);
    f.start(Note_c(60, 100));
    const float slope = f.cells().slope;
    f.advance(100);
    const float value = f.cells().value;
    const int left = f.cells().count;
    f.setTempo(240.0f);
    EXPECT_EQ(f.cells().count, left / 2);
    EXPECT_NEAR(f.cells().slope, 2.0f * slope, 0.01f * slope);
    const std::vector<float> v = f.trace(1);
    EXPECT_NEAR(v[0] - value, 2.0f * slope, 0.01f * slope);
    // The segment still ends at its level, and the next one is 4 Hz long.
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().value, 1.0f, 1e-4f);
    EXPECT_NEAR(f.cells().count, kControlRate44k / 4.0 * 0.25, 1.0);
}

TEST(LFOSimp, RateModulationShortensSegments) {
    Lfo f(LFOSimp_c::kTriangle);
    f.start(Note_c(60, 100));
    f.part().setRateModulation(1.0f);  // a quarter of the length
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().count, kControlRate44k * 0.25 / 4.0, 1.0);
}

TEST(LFOSimp, FadeOutIsFollowedByANewCycle) {
    Lfo f(LFOSimp_c::kTriangle);
    f.start(Note_c(60, 100));
    f.advance(500);
    f.part().fadeOut();
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().value, 0.0f, 1e-6f);
    EXPECT_EQ(f.part().stage(), 0);
    EXPECT_GT(f.cells().slope, 0.0f);
}

// ---- AdvLFO_c ----

struct AdvancedLfo : PartFixture<AdvLFO_c> {
    explicit AdvancedLfo(float rate = 44100.0f) : PartFixture<AdvLFO_c>(rate) {
        addCompanionRow([](AdvLFO_c& p) { return &p.innerLfo(); });
        addCompanionRow([](AdvLFO_c& p) { return &p.innerEnvelope(); });
    }
};

TEST(AdvLFO, CopiesItsParametersIntoTheInnerParts) {
    AdvancedLfo f;
    EXPECT_EQ(f.part().innerLfo().getInt(0, LFOSimp_c::kNoteValue), 7);  // its own default "1/4"
    f.setInt(2, AdvLFO_c::kWaveform, LFOSimp_c::kSquare);
    f.setInt(2, AdvLFO_c::kDelay, 1500);
    f.setInt(2, AdvLFO_c::kDecay, 2000);
    f.setInt(2, AdvLFO_c::kSymmetry, 30);
    EXPECT_EQ(f.part().innerLfo().getInt(2, LFOSimp_c::kWaveform), LFOSimp_c::kSquare);
    EXPECT_EQ(f.part().innerLfo().getInt(2, LFOSimp_c::kSymmetry), 30);
    EXPECT_EQ(f.part().innerEnvelope().getInt(2, EnvDAD_c::kDelayTime), 1500);
    EXPECT_EQ(f.part().innerEnvelope().getInt(2, EnvDAD_c::kDecayTime), 2000);
    // Turning "Sync" off selects Hz in both.
    f.setInt(2, AdvLFO_c::kSync, 0);
    EXPECT_EQ(f.part().getInt(2, AdvLFO_c::kNoteValue), -13);
    EXPECT_EQ(f.part().getInt(2, AdvLFO_c::kSync), 1);
    EXPECT_EQ(f.part().innerLfo().getInt(2, LFOSimp_c::kNoteValue), -13);
}

// The expected output: the LFO's triangle and the delay envelope, each a
// straight line between its segment ends, and their product published as a
// straight line between the ends of the shorter segments.
TEST(AdvLFO, DelayAndAttackFadeTheLfoIn) {
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kNoteValue, -13);  // Hz
    f.setInt(0, AdvLFO_c::kDelay, 1000);
    f.setInt(0, AdvLFO_c::kAttack, 1000);
    f.start(Note_c(60, 100));
    const int ticks = 4 * 5512;
    const std::vector<float> v = f.trace(ticks);

    const double delay = 5512, attack = 5512;
    const auto envelope = [&](double t) { return std::clamp((t - delay) / attack, 0.0, 1.0); };
    // Segment ends of the 1 Hz triangle: the note start's first segment left
    // a carry of 0.125 before the start phase (0) was set.
    std::vector<double> lfoBreaks{0.0};
    for (int k = 1; k <= 20; ++k) lfoBreaks.push_back(std::floor(k * kControlRate44k * 0.25 + 0.125));
    const auto lfo = [&](double t) {
        const double levels[4] = {1.0, 0.0, -1.0, 0.0};
        for (std::size_t k = 1; k < lfoBreaks.size(); ++k)
            if (t <= lfoBreaks[k]) {
                const double from = k == 1 ? 0.0 : levels[(k - 2) % 4];
                return from + (levels[(k - 1) % 4] - from) * (t - lfoBreaks[k - 1]) / (lfoBreaks[k] - lfoBreaks[k - 1]);
            }
        return 0.0;
    };
    std::vector<double> breaks = lfoBreaks;
    breaks.push_back(delay);
    breaks.push_back(delay + attack);
    std::sort(breaks.begin(), breaks.end());
    std::size_t b = 1;
    for (int t = 1; t <= ticks; ++t) {
        while (breaks[b] < t) ++b;
        const double t0 = breaks[b - 1], t1 = breaks[b];
        const double y0 = envelope(t0) * lfo(t0), y1 = envelope(t1) * lfo(t1);
        const double expected = y0 + (y1 - y0) * (t - t0) / (t1 - t0);
        ASSERT_NEAR(v[static_cast<std::size_t>(t - 1)], expected, 2e-4) << t;
    }
    // Silent through the delay, full depth after the attack.
    for (int t = 0; t < 5512; ++t) ASSERT_EQ(v[static_cast<std::size_t>(t)], 0.0f);
    EXPECT_NEAR(*std::max_element(v.end() - 5512, v.end()), 1.0f, 1e-4f);
}

TEST(AdvLFO, DecayAtItsMaximumKeepsFullDepth) {
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kNoteValue, -13);
    f.start(Note_c(60, 100));
    const std::vector<float> v = f.trace(60 * 5512);  // a minute
    EXPECT_NEAR(*std::max_element(v.end() - 5512, v.end()), 1.0f, 1e-3f);
    EXPECT_NEAR(*std::min_element(v.end() - 5512, v.end()), -1.0f, 1e-3f);
}

TEST(AdvLFO, FiniteDecayFadesTheLfoOutAndStaysSilent) {
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kNoteValue, -13);
    f.setInt(0, AdvLFO_c::kDecay, 1000);
    f.start(Note_c(60, 100));
    f.advance(2 * 5512);
    EXPECT_TRUE(f.part().innerEnvelope().isFinished());
    const std::vector<float> v = f.trace(5512);
    for (float x : v) ASSERT_EQ(x, 0.0f);
}

TEST(AdvLFO, PhaseFromTheLayerClockGivesFullDepthAtOnce) {
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kWaveform, LFOSimp_c::kSine);
    f.setInt(0, AdvLFO_c::kDelay, 1000);
    f.start(Note_c(60, 100));
    EXPECT_EQ(f.cells().value, 0.0f);
    f.part().setPhase(0.25);
    EXPECT_EQ(f.cells().value, 1.0f);
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().value + f.cells().slope * static_cast<float>(f.cells().count), 0.9f, 1e-4f);
}

TEST(AdvLFO, StartPhaseParameterAppliesAtNoteStart) {
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kNoteValue, -13);  // 1 Hz
    f.setInt(0, AdvLFO_c::kPhase, 40);       // 0.40: in the falling second segment, at 1 - 0.6
    f.start(Note_c(60, 100));
    EXPECT_EQ(f.part().innerLfo().stage(), 1);
    // After the one-tick delay and attack the output follows the LFO from 0.4
    // towards 0 over the 0.4 of the segment still to run.
    const double left = std::floor(0.4 * std::floor(kControlRate44k * 0.25 + 0.125));
    const std::vector<float> v = f.trace(200);
    EXPECT_EQ(v[0], 0.0f);
    for (int t = 2; t <= 200; ++t) ASSERT_NEAR(v[static_cast<std::size_t>(t - 1)], 0.4 - t * 0.4 / left, 1e-5) << t;
}

TEST(AdvLFO, RetriggerContinuesFromTheLevelReached) {
    // Noise takes no start phase, so a voice taken over keeps the running LFO.
    AdvancedLfo f;
    f.setInt(0, AdvLFO_c::kWaveform, LFOSimp_c::kNoise);
    f.setInt(0, AdvLFO_c::kNoteValue, -13);
    f.setInt(0, AdvLFO_c::kDelay, 200);
    f.setInt(0, AdvLFO_c::kAttack, 300);
    f.start(Note_c(60, 100));
    f.advance(3000 + 5 * 689);  // mid-segment
    const float before = f.cells().value;
    f.start(Note_c(64, 100), 0, 0, true);  // a voice taken over mid-segment
    EXPECT_NEAR(f.cells().value, before, 1e-5f);
    // The envelope's delay now fades from the level reached to 0.
    f.advance(static_cast<int>(0.2 * kControlRate44k));
    EXPECT_NEAR(f.cells().value, 0.0f, 1e-4f);
}

TEST(AdvLFO, TempoChangeMidNoteMovesTheRateAtTheNextTick) {
    AdvancedLfo f;
    f.setTempo(120.0f);
    f.setInt(0, AdvLFO_c::kWaveform, LFOSimp_c::kTriangle);  // "1/4" by default: 2 Hz
    f.start(Note_c(60, 100));
    f.part().setPhase(0.0);  // full depth
    const float slope = f.cells().slope;
    f.advance(100);
    f.setTempo(240.0f);
    EXPECT_NEAR(f.cells().slope, 2.0f * slope, 0.01f * slope);
    f.advance(f.cells().count);
    EXPECT_NEAR(f.cells().value, 1.0f, 1e-4f);
    EXPECT_NEAR(f.cells().count, kControlRate44k / 4.0 * 0.25, 1.0);
}

TEST(AdvLFO, ConsumerRunsGiveTheSignalOfSingleTicks) {
    // Two instances advanced together: the consumer's runs end at the shorter
    // of their counts, so each sees runs of many lengths.
    PartFixture<AdvLFO_c, 2> f;
    f.addCompanionRow([](AdvLFO_c& p) { return &p.innerLfo(); });
    f.addCompanionRow([](AdvLFO_c& p) { return &p.innerEnvelope(); });
    f.setInt(0, AdvLFO_c::kNoteValue, -13);
    f.setInt(0, AdvLFO_c::kFrequency, 137);  // 1.37 Hz
    f.setInt(0, AdvLFO_c::kAttack, 300);
    f.start(Note_c(60, 100), 0, 0);
    f.start(Note_c(60, 100), 0, 1);
    f.part(1).setRateModulation(0.7f);
    std::vector<float> a, b;
    f.advance(20000, [&](int i, float v) { (i == 0 ? a : b).push_back(v); });
    // Instance 0 alone, one tick at a time, gives the same signal.
    AdvancedLfo g;
    g.setInt(0, AdvLFO_c::kNoteValue, -13);
    g.setInt(0, AdvLFO_c::kFrequency, 137);
    g.setInt(0, AdvLFO_c::kAttack, 300);
    g.start(Note_c(60, 100));
    std::vector<float> single;
    for (int t = 0; t < 20000; ++t) g.advance(1, [&](int, float v) { single.push_back(v); });
    for (std::size_t t = 0; t < a.size(); ++t) ASSERT_NEAR(a[t], single[t], 1e-4f) << t;
    EXPECT_EQ(f.contractFaults(), 0);
}

}  // namespace
