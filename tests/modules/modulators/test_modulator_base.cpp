// The modulator output contract, the fade of a killed voice, and the
// envelope's planned pieces of curved stages and its time modulation.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/tools/TickCount.h"
#include "modules/modulators/EnvADSFR.h"
#include "support/PartFixture.h"

namespace {

// Checks how EnvADSFR_c drives its three bound cells: a value, a slope added on each control tick,
// and the number of ticks that slope lasts. The fixture exposes the cells and steps the part, so a
// test calls a planning or fading method and reads back the cells or the stored pieces. The
// expected curves come from expectedPieces, a separate double-precision calculation. Planning
// starts from whatever the value cell holds, so that cell must be set before planSubSegments is
// called.
constexpr double kControlRate44k = 44100.0 / 8.0;

// One null pointer rejects the whole binding, and the cells that were passed keep their 5. A
// complete binding puts the part at rest at once: value 0, slope 0 and a huge count, so 0 is held.
TEST(ModulatorBase, BindingWritesAHoldingZeroAndNullBindsNothing) {
    EnvADSFR_c envelope;
    float value = 5.0f, slope = 5.0f;
    std::int32_t count = 5;
    envelope.bindOutputs(&value, nullptr, &count);
    EXPECT_FALSE(envelope.isBound());
    EXPECT_EQ(value, 5.0f);
    envelope.bindOutputs(&value, &slope, &count);
    EXPECT_TRUE(envelope.isBound());
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(slope, 0.0f);
    EXPECT_EQ(count, 2147482623);
    EXPECT_TRUE(envelope.isFinished());
}

TEST(ModulatorBase, ControlRateIsAnEighthOfTheSampleRate) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    EXPECT_FLOAT_EQ(f.part().controlRate(), 5512.5f);
}

TEST(ModulatorBase, FadeOutGlidesToZeroInFiveMilliseconds) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    f.cells().value = 0.8f;
    f.part().fadeOut();
    // 5512.5 * 0.005 + 0.5 is 28.06, which truncates to 28 ticks.
    const auto expected = static_cast<std::int32_t>(kControlRate44k * 0.005 + 0.5);  // 28
    EXPECT_EQ(f.cells().count, expected);
    EXPECT_FLOAT_EQ(f.cells().slope, -0.8f / static_cast<float>(expected));
    EXPECT_EQ(f.part().stage(), 99);
    const std::vector<float> v = f.trace(expected);
    EXPECT_NEAR(v.back(), 0.0f, 1e-6f);
}

// The attack still has planned pieces left when the fade starts. After the 28 fade ticks the voice
// must be finished at exactly 0, not step on to the next attack piece.
TEST(ModulatorBase, FadeOutDuringACurvedAttackDoesNotResumeTheAttack) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    f.setInt(0, EnvADSFR_c::kATime, 1000);
    f.start(Note_c(60, 100));
    ASSERT_GT(f.part().subCount(), 1);
    f.advance(100);
    f.part().fadeOut();
    f.advance(28);
    EXPECT_TRUE(f.part().isFinished());
    EXPECT_EQ(f.cells().value, 0.0f);
}

// Levels and counts of a planned curve, from start to target in count ticks,
// worked out from the piece formula in double precision.
struct PlannedPiece {
    double level;
    long long count;
};
// The curve must lie strictly between 0 and 2, since either end divides by zero. Above 1 the
// change comes late, as r^e; otherwise it comes early, as 1 - (1 - r)^e. Curves 0.5 and 1.5 both
// give e = 2, and 1.0 gives a straight line.
std::vector<PlannedPiece> expectedPieces(double start, double target, long long count, double curve, int pieces) {
    const bool late = curve > 1.0;
    const double e = late ? 1.0 / (2.0 - curve) : 1.0 / curve;
    // Slightly under 1 in total, so r ends at 0.999999 and the last level stops just short of the
    // target.
    const double step = 0.999999 / pieces;
    std::vector<PlannedPiece> out;
    long long used = 0;
    for (int j = 0; j < pieces; ++j) {
        const double r = (j + 1) * step;
        const double shaped = late ? std::pow(r, e) : 1.0 - std::pow(1.0 - r, e);
        // Sharing out what is left spreads the remainder over the last pieces: 5512 ticks in 32
        // pieces give 24 of 172 and then 8 of 173. The minimum of 1 can push the total past count
        // when there are fewer ticks than pieces.
        const long long ticks = std::max((count - used) / (pieces - j), 1LL);
        out.push_back({start + (target - start) * shaped, ticks});
        used += ticks;
    }
    return out;
}

struct PlanCase {
    const char* name;
    float curve;
};

class PlanSubSegments : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanSubSegments, OneSecondStageIsThirtyTwoPiecesOfTheCurve) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    const int ticksPerPiece = static_cast<int>(kControlRate44k * 0.0125);  // 68
    const int count = static_cast<int>(kControlRate44k);                   // 5512
    ASSERT_EQ(ticksPerPiece, 68);
    ASSERT_EQ(static_cast<int>(count / static_cast<double>(ticksPerPiece) + 0.5), 81);  // wanted, above 32

    float slope = 0.0f;
    std::int32_t first = 0;
    f.part().planSubSegments(1.0f, count, GetParam().curve, slope, first);
    ASSERT_EQ(f.part().subCount(), 32);
    const auto pieces = expectedPieces(0.0, 1.0, count, GetParam().curve, 32);
    long long total = 0;
    double previous = 0.0;
    for (int j = 0; j < 32; ++j) {
        const auto& piece = f.part().subSegment(j);
        EXPECT_EQ(piece.count, pieces[static_cast<std::size_t>(j)].count) << j;
        EXPECT_NEAR(piece.level, pieces[static_cast<std::size_t>(j)].level, 1e-5) << j;
        EXPECT_NEAR(piece.slope, (pieces[static_cast<std::size_t>(j)].level - previous) / piece.count, 1e-7) << j;
        previous = pieces[static_cast<std::size_t>(j)].level;
        total += piece.count;
    }
    // The pieces together must last exactly as long as the stage, with no tick lost to rounding.
    EXPECT_EQ(total, count);
    EXPECT_EQ(first, pieces[0].count);
}

INSTANTIATE_TEST_SUITE_P(Curves, PlanSubSegments,
                         ::testing::Values(PlanCase{"Straight", 1.0f}, PlanCase{"EarlySquare", 0.5f},
                                           PlanCase{"LateSquare", 1.5f}, PlanCase{"SteepEarly", 0.15f},
                                           PlanCase{"SteepLate", 1.85f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A move of only 0.02, from 1.0 to 0.98, stays one straight piece for all 5512 ticks, even though
// the curve is not 1.
TEST(EnvelopeBase, SmallSpanIsOnePieceAndShortStagesAreAtLeastOneTick) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    f.cells().value = 1.0f;
    float slope = 0.0f;
    std::int32_t count = 0;
    f.part().planSubSegments(0.98f, 5512, 0.5f, slope, count);
    EXPECT_EQ(f.part().subCount(), 1);
    EXPECT_EQ(count, 5512);

    // 3 ticks over 32 wanted pieces: each piece lasts at least one tick.
    f.cells().value = 0.0f;
    f.part().planSubSegments(1.0f, 3, 0.5f, slope, count);
    const int pieces = f.part().subCount();
    EXPECT_EQ(pieces, 1);  // 3 / 68 + 0.5 truncates to 0, clamped to 1
    EXPECT_EQ(count, 3);
}

// 50 * 0.0125 truncates to 0 ticks per piece, so the call returns without writing its outputs. The
// 7s are markers that show the caller's slope and count survive.
TEST(EnvelopeBase, NothingIsPlannedBelowOneTickPerPiece) {
    PartFixture<EnvADSFR_c> f(400.0f);  // control rate 50: 0.625 ticks per piece
    float slope = 7.0f;
    std::int32_t count = 7;
    f.part().planSubSegments(1.0f, 50, 0.5f, slope, count);
    EXPECT_EQ(slope, 7.0f);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(f.part().subCount(), 0);
}

TEST(EnvelopeBase, ScaleTimeFollowsTwoToTheMinusTwoModulation) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    f.start(Note_c(60, 100));
    const auto scaled = [&](float modulation) {
        *f.part().modulationValue(0) = modulation;
        // Starting from 1, the returned time is the scale factor itself.
        float time = 1.0f;
        f.part().scaleTime(&time, 0);
        return time;
    };
    EXPECT_FLOAT_EQ(scaled(0.0f), 1.0f);
    EXPECT_NEAR(scaled(1.0f), 0.25f, 0.01f);
    EXPECT_NEAR(scaled(-1.0f), 4.0f, 0.05f);
    EXPECT_NEAR(scaled(2.0f), 1.0f / 16.0f, 0.002f);
    // The factor stops changing at a modulation of 2 in either direction, so times stay between
    // 1/16 and 16 times the original.
    EXPECT_FLOAT_EQ(scaled(4.0f), scaled(2.0f));  // saturates
    EXPECT_NEAR(scaled(-4.0f), 16.0f, 0.3f);
}

TEST(EnvelopeBase, AdjustContinuesInsideThePieceThatSpansTheLevel) {
    PartFixture<EnvADSFR_c> f(44100.0f);
    f.cells().value = 1.0f;
    float slope = 0.0f;
    std::int32_t count = 0;
    f.part().planSubSegments(0.0f, 5512, 0.33f, slope, count);  // a release from 1, early
    const auto pieces = expectedPieces(1.0, 0.0, 5512, 0.33, 32);

    f.part().adjustSubSegments(1.0f, 0.5f);
    // The piece whose span holds 0.5, entered at the share already passed.
    double a = 1.0;
    for (int j = 0; j < 32; ++j) {
        const double c = pieces[static_cast<std::size_t>(j)].level;
        if (0.5 <= a && 0.5 >= c) {
            const double d = (0.5 - a) / (c - a);
            // Here 0.5 falls in piece 6, which runs from about 0.533 to 0.473. That is 55% of the
            // way in, so 95 of its 172 ticks count as passed and 77 remain.
            const long long passed = static_cast<long long>(pieces[static_cast<std::size_t>(j)].count * d);
            EXPECT_EQ(f.part().subIndex(), j);
            EXPECT_EQ(f.cells().count, pieces[static_cast<std::size_t>(j)].count - passed);
            break;
        }
        a = c;
    }
    EXPECT_EQ(f.cells().value, 0.5f);
    // The remaining ticks must still land on the end of the piece. The tolerance covers the
    // fraction of a tick cut off above, where one tick moves the value by about 0.00035.
    EXPECT_NEAR(f.cells().value + f.cells().count * f.cells().slope, f.part().subSegment(f.part().subIndex()).level,
                2e-3);

    // A level beyond the plan's start: the whole plan follows, its first
    // piece taking the level to where that piece ends.
    f.cells().value = 1.0f;
    f.part().planSubSegments(0.0f, 5512, 0.33f, slope, count);
    f.part().adjustSubSegments(1.0f, 1.0001f);
    EXPECT_EQ(f.part().subIndex(), 0);
    EXPECT_EQ(f.cells().count, pieces[0].count);
    EXPECT_EQ(f.cells().value, 1.0001f);
    EXPECT_NEAR(f.cells().value + f.cells().count * f.cells().slope, pieces[0].level, 1e-5);

    // A level beyond the plan's end: the last piece, one flat tick.
    f.part().adjustSubSegments(1.0f, -0.5f);
    EXPECT_EQ(f.part().subIndex(), 31);
    EXPECT_EQ(f.cells().count, 1);
    EXPECT_EQ(f.cells().slope, 0.0f);
    EXPECT_EQ(f.cells().value, -0.5f);
}

}  // namespace
