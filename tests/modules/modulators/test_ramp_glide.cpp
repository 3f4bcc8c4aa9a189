// The glide ramp: start offset by mode, duration by "Time" and "Const", and
// the straight run to 0 (1.0 = 48 semitones).
#include <gtest/gtest.h>

#include <cmath>

#include "modules/modulators/RampGlide.h"
#include "support/PartFixture.h"

namespace {

// Checks the glide as an offset that starts at the distance from the previous key, or at the bend,
// and runs in a straight line to 0. The parameterized test compares the first segment with the
// expected start and time, then follows it to rest; the other tests cover a retrigger in
// mid-glide, row limits and an unbound part. The previous key has to be set before the note
// starts, on the same row.
constexpr double kControlRate44k = 44100.0 / 8.0;

struct GlideCase {
    const char* name;
    int mode;
    int constRate;  // "Const": 0 time, 1 rate
    int timeMs;     // "Time" in ms
    int bend;       // "Bend" semitones
    int previous;   // previous key, -1 none
    bool allowed;   // another note was held
    int key;
    double start;    // expected start offset, 48-semitone units
    double seconds;  // expected glide time
};

class RampGlide : public ::testing::TestWithParam<GlideCase> {};

TEST_P(RampGlide, StartsAtItsOffsetAndReachesZero) {
    const GlideCase& c = GetParam();
    // Relies on the fixture's default sample rate matching kControlRate44k.
    PartFixture<RampGlide_c> f;
    f.setInt(1, RampGlide_c::kGlideMode, c.mode);
    f.setInt(1, RampGlide_c::kConst, c.constRate);
    f.setInt(1, RampGlide_c::kTime, c.timeMs);
    f.setInt(1, RampGlide_c::kBend, c.bend);
    f.part().setPreviousNote(1, c.previous, c.allowed);
    f.start(Note_c(c.key, 100), 1);

    // 0.1 s is 551.25 ticks and rounds to 551; 0.05 s is 275.6 and rounds to 276. The count is
    // expected in full even when the start offset is 0.
    const long long ticks = std::max(static_cast<long long>(c.seconds * kControlRate44k + 0.5), 1LL);
    EXPECT_NEAR(f.cells().value, c.start, 1e-6);
    EXPECT_EQ(f.cells().count, ticks);
    EXPECT_NEAR(f.cells().slope, -c.start / static_cast<double>(ticks), 1e-9);
    EXPECT_FALSE(f.part().isFinished());

    const std::vector<float> v = f.trace(static_cast<int>(ticks) + 10);
    EXPECT_NEAR(v[static_cast<std::size_t>(ticks - 1)], 0.0, 2e-4);  // float sums of the slope
    EXPECT_EQ(v.back(), 0.0f);                                       // rests at 0
    EXPECT_EQ(f.cells().slope, 0.0f);
}

// The start is (previous - key) / 48, limited to ±1: 0 to 127 would be -2.65 and becomes -1. With
// "Const" at 1 the time scales with distance, so 24 semitones take 24 / 48 * 0.1 s. The bend case
// starts at -12 / 48 without any previous key.
INSTANTIATE_TEST_SUITE_P(
    Modes, RampGlide,
    ::testing::Values(
        // 48 to 60 in 0.1 s: from -0.25, 551 ticks.
        GlideCase{"OnTwelveUpIn100ms", RampGlide_c::kOn, 0, 100, 0, 48, false, 60, -0.25, 0.1},
        GlideCase{"HeldWithAnotherNoteHeld", RampGlide_c::kHeld, 0, 100, 0, 72, true, 60, 0.25, 0.1},
        GlideCase{"HeldWithoutAnotherNoteHeld", RampGlide_c::kHeld, 0, 100, 0, 72, false, 60, 0.0, 0.1},
        // 24 semitones at 0.1 s per 48: 0.05 s.
        GlideCase{"RateTwentyFourSemitones", RampGlide_c::kOn, 1, 100, 0, 36, false, 60, -0.5, 0.05},
        GlideCase{"BendMinusTwelve", RampGlide_c::kBendMode, 0, 30, -12, -1, false, 60, -0.25, 0.03},
        GlideCase{"NoPreviousKey", RampGlide_c::kOn, 0, 100, 0, -1, true, 60, 0.0, 0.1},
        GlideCase{"Off", RampGlide_c::kOff, 0, 100, 0, 48, true, 60, 0.0, 0.1},
        GlideCase{"DistanceBeyondFourOctavesIsClamped", RampGlide_c::kOn, 0, 1200, 0, 0, true, 127, -1.0, 1.2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RampGlideRetrigger, NewDistanceAddsToTheRunningOffset) {
    PartFixture<RampGlide_c> f;
    f.setInt(0, RampGlide_c::kGlideMode, RampGlide_c::kOn);
    f.setInt(0, RampGlide_c::kTime, 100);
    f.part().setPreviousNote(0, 48, true);
    f.start(Note_c(60, 100));
    f.advance(275);
    const float running = f.cells().value;
    EXPECT_NEAR(running, -0.25 + 275 * 0.25 / 551, 1e-5);
    f.part().setPreviousNote(0, 60, true);
    f.start(Note_c(72, 100), 0, 0, true);
    // After 275 of 551 ticks the offset is about -0.125, and 60 to 72 adds -0.25, giving about
    // -0.375. Measured from the new key this is the same pitch as before, so the glide does not
    // jump, and its time starts over.
    EXPECT_NEAR(f.cells().value, running - 0.25f, 1e-6f);
    EXPECT_EQ(f.cells().count, 551);
}

// Row 9 lands on row 3 and row -2 on row 0. A glide without bound outputs stays finished after a
// note.
TEST(RampGlideRetrigger, RowIsClampedAndUnboundGlideIgnoresNotes) {
    PartFixture<RampGlide_c> f;
    f.part().setPreviousNote(9, 50, true);
    EXPECT_EQ(f.part().previousKey(3), 50);
    f.part().setPreviousNote(-2, 40, true);
    EXPECT_EQ(f.part().previousKey(0), 40);

    RampGlide_c unbound;
    unbound.noteOn(0, Note_c(60, 100), false, false);
    EXPECT_TRUE(unbound.isFinished());
}

}  // namespace
