// Analog drift: its first segment, depth and rate setters, the clamped
// seconds-to-ticks conversion and the bound of the wandering value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/tools/TickCount.h"
#include "modules/generators/AnaDrift.h"

namespace {

TEST(AnaDriftTest, StartsWithAFiveSecondSegmentWithinItsDepth) {
    for (int i = 0; i < 20; ++i) {
        AnaDrift_c d;
        EXPECT_EQ(d.count(), 27562);  // 5 s at 44,100 / 8 ticks per second
        EXPECT_EQ(d.depth(), 0.002);
        EXPECT_GE(d.spread(), 0.9);
        EXPECT_LE(d.spread(), 1.0);
        EXPECT_LE(std::fabs(d.value()), 0.002 * d.spread());
        // The segment ends at a target within the depth.
        EXPECT_LE(std::fabs(d.value() + d.slope() * d.count()), 0.002 * d.spread() + 1e-12);
    }
}

TEST(AnaDriftTest, DepthIsClampedAndScalesTheCurveInPlace) {
    AnaDrift_c d;
    d.setDepth(0.2f);
    EXPECT_DOUBLE_EQ(d.depth(), 0.1);
    for (int i = 0; i < 1000; ++i) d.advance();
    const double value = d.value();
    const double slope = d.slope();
    const int count = d.count();
    d.setDepth(0.05f);
    EXPECT_NEAR(d.value(), value * 0.5, std::fabs(value) * 1e-7);
    EXPECT_NEAR(d.slope(), slope * 0.5, std::fabs(slope) * 1e-7);
    EXPECT_EQ(d.count(), count);

    d.setDepth(std::nanf(""));
    EXPECT_EQ(d.depth(), 0.0);
    EXPECT_EQ(d.value(), 0.0);
    d.setDepth(-1.0f);
    EXPECT_EQ(d.depth(), 0.0);
    // From depth 0 a new segment starts at once.
    d.setSampleRate(48000.0f);
    d.setDepth(0.01f);
    EXPECT_EQ(d.count(), 30000);  // 5 s at 6,000 ticks per second
}

TEST(AnaDriftTest, RateIsClampedAndLongPeriodsStayCountable) {
    AnaDrift_c d;
    d.setRate(10.0f);
    EXPECT_EQ(d.count(), 551);  // 0.1 s at 5,512.5 ticks per second
    d.setRate(100.0f);
    EXPECT_EQ(d.rate(), 10.0);
    d.setRate(0.0f);  // a period of 1e7 s: 5.5e10 ticks, more than an int holds
    EXPECT_EQ(d.rate(), AnaDrift_c::kMinRate);
    EXPECT_EQ(d.count(), kHoldTicks);
    d.setRate(std::nanf(""));
    EXPECT_EQ(d.rate(), AnaDrift_c::kMinRate);
    EXPECT_GT(d.count(), 0);
    d.setRate(0.0053f);  // the product's rate: 188.7 s per segment
    EXPECT_NEAR(d.count(), 5512.5 / 0.0053, 1.0);
}

TEST(AnaDriftTest, ValueNeverLeavesTheDepth) {
    AnaDrift_c d;
    d.setDepth(0.1f);
    d.setRate(10.0f);
    double largest = 0.0;
    for (int i = 0; i < 2000000; ++i) {
        const float v = d.advance();
        largest = std::max(largest, static_cast<double>(std::fabs(v)));
        ASSERT_LE(std::fabs(d.value()), 0.1 * d.spread() + 1e-9) << "tick " << i;
    }
    EXPECT_GT(largest, 0.05);  // it does wander
}

}  // namespace
