// The cubic soft clips: the plain polynomial below the curve's maximum, held
// at the maximum beyond it (where the polynomial would fall and run away);
// the float logarithm the filters' feedback takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modules/variators/VariatorMath.h"

namespace {

using variator::softClipCubic;
using variator::softLimitCubic;

TEST(VariatorMath, SoftClipsKeepSmallSignalsAndHoldTheirMaximum) {
    for (double x = -1.414; x <= 1.414; x += 0.001) {
        const auto f = static_cast<float>(x);
        ASSERT_EQ(softClipCubic(f), f - f * f * f * 0.166666f) << x;
        ASSERT_EQ(softClipCubic(x), x - x * x * x * 0.166666) << x;
    }
    for (double x = -4.08; x <= 4.08; x += 0.001) {
        const auto f = static_cast<float>(x);
        ASSERT_EQ(softLimitCubic(f), f - f * f * f * 0.02f) << x;
    }
    // Maxima: sqrt(2) - sqrt(2)^3 x 0.166666 and sqrt(1/0.06) x 2/3.
    const double clipTop = std::sqrt(2.0) - std::pow(std::sqrt(2.0), 3) * 0.166666;
    const double limitTop = std::sqrt(1.0 / 0.06) * 2.0 / 3.0;
    for (const double x : {1.5, 2.449, 2.45, 10.0, 1e6, 1e30}) {
        EXPECT_NEAR(softClipCubic(x), clipTop, 1e-6) << x;
        EXPECT_NEAR(softClipCubic(-x), -clipTop, 1e-6) << x;
        EXPECT_NEAR(softLimitCubic(x * 3.0), limitTop, 1e-6) << x;
        EXPECT_NEAR(softLimitCubic(-x * 3.0), -limitTop, 1e-6) << x;
    }
    // Monotone up to the clamp: the curve still rises at sqrt(2).
    EXPECT_LT(softClipCubic(1.4141f), softClipCubic(1.41421356f));
    EXPECT_LT(softLimitCubic(4.08f), softLimitCubic(4.0824829f));
    // Feedback through the clip settles instead of running away.
    double y = 3.0;
    for (int i = 0; i < 1000; ++i) y = softClipCubic(2.0 * y);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_LE(std::fabs(y), clipTop + 1e-9);
}

// log10 of positive normal floats against the library's, in double: every
// mantissa step near the halving point sqrt(2) and near 1, and a sweep over
// the whole exponent range (the ladder takes it of c^2, 1.6e-7 .. 1).
TEST(VariatorMath, Log10PositiveFollowsTheLibrarysLogarithm) {
    const auto check = [](float x) {
        const double exact = std::log10(static_cast<double>(x));
        const double error = std::fabs(static_cast<double>(variator::log10Positive(x)) - exact);
        ASSERT_LE(error, 3e-7 * std::max(1.0, std::fabs(exact))) << x;
    };
    for (const std::uint32_t centre : {0x3fb504f3u, 0x3f800000u, 0x3f3504f3u, 0x34a7c5acu}) {
        for (std::uint32_t bits = centre - 2000; bits <= centre + 2000; ++bits) {
            float x = 0.0f;
            std::memcpy(&x, &bits, sizeof x);
            check(x);
        }
    }
    for (double x = 1.2e-38; x < 3e38; x *= 1.0001) check(static_cast<float>(x));
    EXPECT_EQ(variator::log10Positive(1.0f), 0.0f);
    EXPECT_NEAR(variator::log10Positive(100.0f), 2.0f, 1e-6f);
}

}  // namespace
