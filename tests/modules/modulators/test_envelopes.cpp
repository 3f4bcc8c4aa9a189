// The three envelopes through the consumer's side of the output contract:
// stage lengths and levels worked out from the stage formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/tools/TickCount.h"
#include "modules/modulators/Env5s.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/EnvDAD.h"
#include "support/PartFixture.h"

namespace {

constexpr double kControlRate44k = 44100.0 / 8.0;
constexpr std::int32_t kHold = 2147482623;

// Ticks of a time at a control rate, truncated, at least 1.
long long ticksOf(double seconds, double controlRate) {
    return std::max(static_cast<long long>(seconds * controlRate), 1LL);
}

// The note's velocity factor: 2^(v/31.75 - 2) by its fourth-power polynomial.
double velocityFactor(int velocity) {
    const double x = velocity * 0.031496 - 2.0;
    const double p = ((x * 0.000837907344980747 + 0.0155045803798573) * x + 0.173804692740267) * x + 1.0;
    return p * p * p * p;
}

// A linear envelope (no curved stages), neutral key and velocity.
struct LinearAdsfr : PartFixture<EnvADSFR_c> {
    explicit LinearAdsfr(float rate = 44100.0f) : PartFixture<EnvADSFR_c>(rate) { setInt(0, EnvADSFR_c::kLogDecay, 0); }
};

TEST(EnvADSFR, LinearOneSecondAttackReachesOneAtTick5512) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kDTime, 100);   // 0.1 s
    f.setInt(0, EnvADSFR_c::kSLevel, 500);  // 0.5
    f.start(Note_c(60, 100));
    const long long attack = ticksOf(1.0, kControlRate44k);
    ASSERT_EQ(attack, 5512);
    EXPECT_EQ(f.cells().count, attack);
    EXPECT_FLOAT_EQ(f.cells().slope, 1.0f / 5512.0f);

    const std::vector<float> v = f.trace(6200);
    EXPECT_NEAR(v[0], 1.0 / 5512.0, 1e-7);
    EXPECT_NEAR(v[2755], 0.5, 1e-4);
    EXPECT_NEAR(v[5511], 1.0, 1e-4);  // tick 5,512
    EXPECT_LT(v[5510], v[5511]);
    EXPECT_GT(v[5512], v[5513]);  // the decay has started
    const long long decay = ticksOf(0.1, kControlRate44k);
    EXPECT_NEAR(v[static_cast<std::size_t>(5511 + decay)], 0.5, 1e-4);
    EXPECT_NEAR(v.back(), 0.5, 1e-4);
    EXPECT_EQ(f.part().stage(), EnvADSFR_c::kFall);
}

TEST(EnvADSFR, ReleaseDuringTheAttackTakesTheShareStillToFall) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kRTime, 1000);
    f.start(Note_c(60, 100));
    f.advance(2756);
    EXPECT_NEAR(f.cells().value, 0.5f, 1e-4f);
    f.cells().value = 0.5f;
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.part().stage(), EnvADSFR_c::kRelease);
    EXPECT_EQ(f.cells().count, 2756);  // 5,512 x 0.5
    EXPECT_FLOAT_EQ(f.cells().slope, -1.0f / 5512.0f);
    EXPECT_EQ(f.cells().value, 0.5f);
    f.advance(2756);
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.cells().value, 0.0f);
    EXPECT_EQ(f.cells().count, kHold);
}

TEST(EnvADSFR, CurvedReleaseFromTheAttackEntersThePlanAtTheLevel) {
    PartFixture<EnvADSFR_c> f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kRTime, 1000);
    f.start(Note_c(60, 100));
    f.advance(1000);
    const float level = f.cells().value;
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.cells().value, level);
    // The remaining pieces take the release from the level to (almost) 0, in
    // less than the full release time.
    long long left = f.cells().count;
    for (int j = f.part().subIndex() + 1; j < f.part().subCount(); ++j) left += f.part().subSegment(j).count;
    EXPECT_LT(left, 5512);
    EXPECT_GT(left, 1);
    const std::vector<float> v = f.trace(static_cast<int>(left) + 1);
    // Falling all the way (the float sums may end a hair below 0 before the
    // finish writes 0).
    for (std::size_t i = 1; i < v.size(); ++i) EXPECT_LE(v[i], v[i - 1] + 1e-4f);
    EXPECT_TRUE(f.part().isFinished());
}

// A key let go in the moment between a long attack and the sustain (the
// default decay of 1 ms towards a sustain of 1): the curved release takes
// the note down over the release time from where it stands, whichever tick
// of the attack's end or of the decay the note-off meets.
TEST(EnvADSFR, ReleaseAtTheEndOfTheAttackFallsOverTheReleaseTime) {
    const long long attack = ticksOf(4.0, kControlRate44k);
    for (long long at = attack - 2; at <= attack + ticksOf(0.001, kControlRate44k) + 2; ++at) {
        SCOPED_TRACE(at);
        PartFixture<EnvADSFR_c> f;
        f.setInt(0, EnvADSFR_c::kATime, 4000);
        f.setInt(0, EnvADSFR_c::kRTime, 1000);
        f.start(Note_c(60, 100));
        f.advance(static_cast<int>(at));
        const float level = f.cells().value;
        ASSERT_GT(level, 0.99f);
        f.release(Note_c(60, 0));
        const std::vector<float> v = f.trace(5600);
        // A tenth of the release time in, the curved release (0.33: at share r
        // of its time the level is (1 - r)^3 of where it began) stands at
        // about three quarters.
        const double r = 551.0 / 5512.0;
        EXPECT_NEAR(v[550], level * std::pow(1.0 - r, 3.0), 0.02);
        EXPECT_GT(v[5400], 0.0f);
        EXPECT_LT(v[5400], 0.001f);
        EXPECT_EQ(v.back(), 0.0f);
        EXPECT_TRUE(f.part().isFinished());
    }
}

TEST(EnvADSFR, CurvedAttackPlaysItsPlannedPieces) {
    PartFixture<EnvADSFR_c> f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kACurve, 50);  // 0.5: early, e = 2
    f.start(Note_c(60, 100));
    ASSERT_EQ(f.part().subCount(), 32);
    const std::vector<float> v = f.trace(5512);
    long long used = 0;
    for (int j = 0; j < 32; ++j) {
        const long long ticks = (5512 - used) / (32 - j);
        used += ticks;
        const double r = (j + 1) * 0.999999 / 32.0;
        EXPECT_NEAR(v[static_cast<std::size_t>(used - 1)], 1.0 - (1.0 - r) * (1.0 - r), 1e-4) << j;
    }
    EXPECT_EQ(used, 5512);
    EXPECT_EQ(f.part().stage(), EnvADSFR_c::kDecay);
}

struct VelocityCase {
    const char* name;
    bool velocityAttack;
};
class EnvADSFRVelocity : public ::testing::TestWithParam<VelocityCase> {};

TEST_P(EnvADSFRVelocity, FullVelocityScalingOfTheStageTimes) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kDTime, 1000);
    f.setInt(0, EnvADSFR_c::kSLevel, 0);
    f.setInt(0, EnvADSFR_c::kFTime, -1000);  // a fall, so a sustain of 0 does not end the envelope
    f.setInt(0, EnvADSFR_c::kRTime, 1000);
    f.setInt(0, EnvADSFR_c::kVelocScal, 100);
    f.setInt(0, EnvADSFR_c::kVelocityAttack, GetParam().velocityAttack ? 1 : 0);
    f.start(Note_c(60, 127));
    const double v = velocityFactor(127);
    ASSERT_NEAR(v, 4.0, 0.05);
    EXPECT_EQ(f.cells().count, ticksOf(1.0 / v, kControlRate44k));
    f.advance(f.cells().count);
    const double later = GetParam().velocityAttack ? 1.0 : v;
    EXPECT_EQ(f.cells().count, ticksOf(1.0 * later, kControlRate44k));
    // A release during the decay takes the share of its time that the level
    // still has to fall.
    f.advance(100);
    const float level = f.cells().value;
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.cells().count, static_cast<long long>(ticksOf(1.0 * later, kControlRate44k) * level));
}

INSTANTIATE_TEST_SUITE_P(Modes, EnvADSFRVelocity,
                         ::testing::Values(VelocityCase{"AttackOnly", true}, VelocityCase{"AllStages", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnvADSFR, KeyScalingHalvesTheTimesPerOctave) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.setInt(0, EnvADSFR_c::kPitchScal, 100);
    f.start(Note_c(72, 100));
    EXPECT_EQ(f.cells().count, ticksOf(0.5, kControlRate44k));
    f.start(Note_c(48, 100));
    EXPECT_EQ(f.cells().count, ticksOf(2.0, kControlRate44k));
}

struct FallCase {
    const char* name;
    int fTime;       // integer value of "F Time"
    double seconds;  // 10.01 - |F Time|, or the held sustain
    float target;
};
class EnvADSFRFall : public ::testing::TestWithParam<FallCase> {};

TEST_P(EnvADSFRFall, FallRunsTowardsItsDirection) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kSLevel, 500);
    f.setInt(0, EnvADSFR_c::kFTime, GetParam().fTime);
    f.start(Note_c(60, 100));
    f.advance(5 + 5);  // attack and decay of 1 ms each
    ASSERT_EQ(f.part().stage(), EnvADSFR_c::kFall);
    const long long ticks = ticksOf(GetParam().seconds, kControlRate44k);
    EXPECT_EQ(f.cells().count, ticks);
    EXPECT_NEAR(f.cells().value + f.cells().slope * static_cast<float>(f.cells().count), GetParam().target, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Directions, EnvADSFRFall,
                         ::testing::Values(FallCase{"TowardsZeroIn8s", -201, 8.0, 0.0f},
                                           FallCase{"TowardsOneIn10ms", 1000, 0.01, 1.0f},
                                           FallCase{"NoneHoldsTheLevel", 0, 99999.0, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnvADSFR, SilentSustainWithoutFallFinishesAfterTheDecay) {
    LinearAdsfr f;
    f.setInt(0, EnvADSFR_c::kSLevel, 0);
    f.start(Note_c(60, 100));
    EXPECT_FALSE(f.part().isFinished());
    f.advance(5 + 5);
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.cells().value, 0.0f);
    EXPECT_EQ(f.cells().count, kHold);
    EXPECT_EQ(f.part().stage(), EnvADSFR_c::kFinished);
    // A note-off of a finished envelope only keeps it holding.
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.cells().count, kHold);
}

// 99,999 s is beyond the 32-bit tick range at these rates: the sustain holds
// for the largest count, and the conversion is defined (checked by the
// sanitizer build's float-cast-overflow check).
class EnvADSFRNoFall : public ::testing::TestWithParam<float> {};

TEST_P(EnvADSFRNoFall, SustainHoldsForTheClampedCount) {
    LinearAdsfr f(GetParam());
    f.setInt(0, EnvADSFR_c::kSLevel, 700);
    f.setInt(0, EnvADSFR_c::kPitchScal, -100);
    f.setInt(0, EnvADSFR_c::kVelocScal, -100);
    f.setInt(0, EnvADSFR_c::kVelocityAttack, 0);
    f.start(Note_c(127, 0));
    // Through the 1 ms attack and decay, scaled up by key and velocity.
    for (int t = 0; t < 1000000 && f.part().stage() != EnvADSFR_c::kFall; ++t) f.advance(1);
    ASSERT_EQ(f.part().stage(), EnvADSFR_c::kFall);
    const double controlRate = GetParam() / 8.0;
    EXPECT_EQ(static_cast<double>(f.cells().count), std::min(99999.0 * controlRate, 2147482623.0));
    EXPECT_NEAR(f.cells().slope, 0.0f, 1e-12f);
    EXPECT_NEAR(f.cells().value, 0.7f, 1e-3f);  // float sums over the decay
}

INSTANTIATE_TEST_SUITE_P(Rates, EnvADSFRNoFall, ::testing::Values(176400.0f, 192000.0f, 384000.0f));

TEST(EnvADSFR, SynchronisedTimesAreSixteenthsAtTheTempo) {
    LinearAdsfr f;
    f.setTempo(120.0f);
    f.setInt(0, EnvADSFR_c::kSync, 1);
    f.setInt(0, EnvADSFR_c::kASync, 400);  // four sixteenths = 0.5 s at 120 BPM
    f.setInt(0, EnvADSFR_c::kVelocScal, 100);
    f.start(Note_c(60, 127));
    EXPECT_EQ(f.cells().count, ticksOf(4 * 15.0 / 120.0, kControlRate44k));
}

TEST(EnvADSFR, UnboundOrRowlessEnvelopeIgnoresNotes) {
    EnvADSFR_c unbound;
    unbound.noteOn(0, Note_c(60, 100), false, false);
    EXPECT_TRUE(unbound.isFinished());

    EnvADSFR_c rowless;  // bound, but no parameter set
    float value = 0.0f, slope = 0.0f;
    std::int32_t count = 0;
    rowless.bindOutputs(&value, &slope, &count);
    rowless.noteOn(0, Note_c(60, 100), false, false);
    rowless.nextSegment();
    EXPECT_EQ(count, kHold);
    EXPECT_TRUE(rowless.isFinished());
}

// ---- Env5s_c ----

struct FiveStage : PartFixture<Env5s_c> {
    FiveStage() {
        const int levels[4] = {100, 50, 80, 20};
        for (int s = 0; s < 4; ++s) {
            setInt(0, Env5s_c::kP0Time + 2 * s, 100);  // 0.1 s
            setInt(0, Env5s_c::kP0Level + 2 * s, levels[s]);
        }
        setInt(0, Env5s_c::kRelTime, 200);
    }
    const float level[4] = {1.0f, 0.5f, 0.8f, 0.2f};
};

TEST(Env5s, WithoutLoopHoldsTheLastLevel) {
    FiveStage f;
    f.start(Note_c(60, 100));
    const long long stage = ticksOf(0.1, kControlRate44k);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(f.part().stage(), s);
        EXPECT_EQ(f.cells().count, stage);
        f.advance(static_cast<int>(stage));
        if (s < 3) {
            EXPECT_NEAR(f.cells().value, f.level[s], 1e-4f);
        }
    }
    EXPECT_EQ(f.cells().count, kHold);
    EXPECT_EQ(f.cells().value, 0.2f);
    EXPECT_EQ(f.part().stage(), 3);
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.part().stage(), 4);
    EXPECT_EQ(f.cells().count, ticksOf(0.2, kControlRate44k));
    f.advance(f.cells().count);
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.cells().value, 0.0f);
}

TEST(Env5s, LoopCyclesWhileHeldAndReleasesOnNoteOff) {
    FiveStage f;
    f.setInt(0, Env5s_c::kLoop, 1);
    f.start(Note_c(60, 100));
    const int stage = static_cast<int>(ticksOf(0.1, kControlRate44k));
    f.advance(4 * stage);
    EXPECT_EQ(f.part().stage(), 0);  // P0 again, from the P3 level
    EXPECT_NEAR(f.cells().value, 0.2f, 1e-4f);
    f.advance(stage);
    EXPECT_NEAR(f.cells().value, 1.0f, 1e-4f);
    f.advance(stage / 2);
    const float level = f.cells().value;
    f.release(Note_c(60, 0));
    EXPECT_EQ(f.part().stage(), 4);
    EXPECT_NEAR(f.cells().slope, (0.0f - level) / static_cast<float>(f.cells().count), 1e-7f);
}

TEST(Env5s, SynchronisedStageOfNoLengthIsSkipped) {
    FiveStage f;
    f.setTempo(120.0f);
    f.setInt(0, Env5s_c::kSync, 1);
    f.setInt(0, Env5s_c::kP0Sync + 1, 0);
    f.start(Note_c(60, 100));
    const long long sixteenth = ticksOf(15.0 / 120.0, kControlRate44k);  // 689
    EXPECT_EQ(f.cells().count, sixteenth);
    f.advance(static_cast<int>(sixteenth));
    // P1 jumped to its level; P2 runs from there.
    EXPECT_EQ(f.part().stage(), 2);
    EXPECT_EQ(f.cells().value, 0.5f);
    EXPECT_NEAR(f.cells().slope, (0.8f - 0.5f) / static_cast<float>(sixteenth), 1e-7f);
}

TEST(Env5s, LoopOfStagesWithoutLengthEnds) {
    // Every stage of no length, by synchronised zeros or without a control rate.
    for (const bool noRate : {false, true}) {
        FiveStage f;
        f.setInt(0, Env5s_c::kLoop, 1);
        f.setInt(0, Env5s_c::kSync, 1);
        for (int s = 0; s < 4; ++s) f.setInt(0, Env5s_c::kP0Sync + s, noRate ? 100 : 0);
        if (noRate) f.setSampleRate(0.0f);
        f.start(Note_c(60, 100));  // returns
        EXPECT_EQ(f.cells().count, kHold) << noRate;
        EXPECT_EQ(f.cells().value, 0.2f) << noRate;
        EXPECT_EQ(f.part().stage(), 3) << noRate;
        EXPECT_FALSE(f.part().isFinished()) << noRate;
    }
}

TEST(Env5s, SilentLastLevelFinishes) {
    FiveStage f;
    f.setInt(0, Env5s_c::kP0Level + 6, 0);
    f.start(Note_c(60, 100));
    f.advance(4 * static_cast<int>(ticksOf(0.1, kControlRate44k)));
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.part().stage(), 5);
}

TEST(Env5s, VelocityAndKeyScaleEveryStage) {
    FiveStage f;
    f.setInt(0, Env5s_c::kPitchScal, 100);
    f.start(Note_c(84, 100));  // two octaves up: a quarter
    const long long quarter = ticksOf(0.1 * 0.25, kControlRate44k);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(f.cells().count, quarter);
        f.advance(static_cast<int>(quarter));
    }
}

// ---- EnvDAD_c ----

TEST(EnvDAD, DelayAttackThenEndlessDecayStaysAtOne) {
    PartFixture<EnvDAD_c> f;
    f.setInt(0, EnvDAD_c::kDelayTime, 1000);
    f.setInt(0, EnvDAD_c::kAttackTime, 500);
    ASSERT_EQ(f.part().getInt(0, EnvDAD_c::kDecayTime), EnvDAD_c::kEndlessDecay);
    f.start(Note_c(60, 127));  // neither key nor velocity applies
    const long long delay = ticksOf(1.0, kControlRate44k), attack = ticksOf(0.5, kControlRate44k);
    const std::vector<float> v = f.trace(static_cast<int>(delay + attack + 100000));
    for (long long i = 0; i < delay; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_NEAR(v[static_cast<std::size_t>(delay + attack / 2 - 1)], 0.5, 1e-3);
    EXPECT_NEAR(v[static_cast<std::size_t>(delay + attack - 1)], 1.0, 1e-4);
    EXPECT_NEAR(v.back(), 1.0, 1e-4);
    EXPECT_EQ(f.part().stage(), EnvDAD_c::kDecay);
    EXPECT_EQ(f.cells().count, kHold - 100000);
}

TEST(EnvDAD, FiniteDecayFallsToZeroAndFinishes) {
    PartFixture<EnvDAD_c> f;
    f.setInt(0, EnvDAD_c::kDecayTime, 1000);
    f.start(Note_c(60, 100));
    EXPECT_EQ(f.cells().count, 1);  // no delay: one tick
    f.advance(1 + 1);               // delay, then an attack of no length
    EXPECT_NEAR(f.cells().value, 1.0f, 1e-6f);
    EXPECT_EQ(f.cells().count, ticksOf(1.0, kControlRate44k));
    f.advance(f.cells().count);
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.cells().value, 0.0f);
    f.release(Note_c(60, 0));  // ignored
    EXPECT_TRUE(f.part().isFinished());
}

}  // namespace
