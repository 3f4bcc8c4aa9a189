// Durations to whole ticks: truncated, clamped in floating point to
// 1..2,147,482,623 before the conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/tools/TickCount.h"

TEST(TickCount, TruncatesAndClamps) {
    EXPECT_EQ(kHoldTicks, 0x7FFFFBFF);
    EXPECT_EQ(clampTicks(5512.5), 5512);
    EXPECT_EQ(clampTicks(0.999), 1);
    EXPECT_EQ(clampTicks(-3.0), 1);
    EXPECT_EQ(clampTicks(std::nan("")), 1);
    EXPECT_EQ(clampTicks(2147482622.9), 2147482622);
    EXPECT_EQ(clampTicks(2147483648.0), kHoldTicks);
    EXPECT_EQ(clampTicks(std::numeric_limits<double>::infinity()), kHoldTicks);
    EXPECT_EQ(clampTicks(1e300), kHoldTicks);
}

TEST(TickCount, SecondsAtControlRates) {
    EXPECT_EQ(secondsToTicks(1.0, 44100.0 / 8), 5512);
    EXPECT_EQ(secondsToTicks(0.005, 44100.0 / 8, 0.5), 28);
    // The sustain of 99,999 s exceeds the range from 176.4 kHz on.
    EXPECT_EQ(secondsToTicks(99999.0, 44100.0 / 8), 551244487);
    EXPECT_EQ(secondsToTicks(99999.0, 176400.0 / 8), kHoldTicks);
    EXPECT_EQ(secondsToTicks(99999.0, 192000.0 / 8), kHoldTicks);
}
