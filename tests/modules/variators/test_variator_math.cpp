// The cubic soft clips: the plain polynomial below the curve's maximum, held
// at the maximum beyond it (where the polynomial would fall and run away).
#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
