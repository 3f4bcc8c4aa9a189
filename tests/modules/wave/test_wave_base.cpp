// The buffer tools and the table-reading helpers of the wave-table base.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/wave/WaveBase.h"

namespace {

using Buffer = std::vector<float>;

// Exercises WaveBase_c in two groups: tools that rewrite a caller's buffer in place, given a
// pointer and a length, and static helpers that fold a phase step or read a table. The scaling
// tools run from a list of cases, while the other tests work through small buffers whose results
// can be computed by hand. Edge inputs such as null pointers, NaN, infinity and very short buffers
// are tested beside the ordinary ones.
struct ScaleCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only characters
    // GoogleTest accepts there.
    const char* name;
    Buffer input;
    bool limit;  // limitToUnity, else normalize
    Buffer expected;
};

class WaveBaseScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(WaveBaseScale, ScalesAsExpected) {
    WaveBase_c tools;
    // A copy, since the tools overwrite their input and the parameter is const.
    Buffer v = GetParam().input;
    if (GetParam().limit)
        tools.limitToUnity(v.data(), static_cast<int>(v.size()));
    else
        tools.normalize(v.data(), static_cast<int>(v.size()));
    // Fatal, because the loop indexes expected by the size of v.
    ASSERT_EQ(v.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_FLOAT_EQ(v[i], GetParam().expected[i]) << i;
}

// The peak is the larger magnitude of the two signs: {0.25, -0.5} has peak 0.5, so normalize
// multiplies by 2 and gives {0.5, -1}. A peak of 1.005 is close enough to 1 to be left alone.
// limitToUnity only lowers: peak 2 is halved, peak 0.2 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaveBaseScale,
    ::testing::Values(ScaleCase{"normalizeZerosStayZero", {0, 0, 0}, false, {0, 0, 0}},
                      ScaleCase{"normalizeNegativePeakDoubles", {0, -0.5f, -0.25f}, false, {0, -1, -0.5f}},
                      ScaleCase{"normalizeWithinBandUnchanged", {1.005f, -0.3f}, false, {1.005f, -0.3f}},
                      ScaleCase{"normalizeLargerSideWins", {0.25f, -0.5f}, false, {0.5f, -1}},
                      ScaleCase{"normalizeRaisesQuietBuffer", {0.2f, -0.1f}, false, {1, -0.5f}},
                      ScaleCase{"limitInsideUnchanged", {0.9f, -1}, true, {0.9f, -1}},
                      ScaleCase{"limitHalvesPeakOfTwo", {2, -1, 0.5f}, true, {1, -0.5f, 0.25f}},
                      ScaleCase{"limitNeverRaises", {0.1f, -0.2f}, true, {0.1f, -0.2f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveBase, NormalizePairUsesOneScaleForBoth) {
    WaveBase_c tools;
    // The joint peak is the 2.0 in b, so both buffers are multiplied by 0.5.
    Buffer a{0.5f, -0.25f}, b{0.1f, -2.0f};
    tools.normalizePair(a.data(), b.data(), 2);
    EXPECT_FLOAT_EQ(a[0], 0.25f);
    EXPECT_FLOAT_EQ(b[1], -1.0f);
    // Applied even inside the tolerance band of normalize.
    Buffer c{1.005f}, d{0.5f};
    tools.normalizePair(c.data(), d.data(), 1);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    tools.normalizePair(c.data(), nullptr, 1);  // nothing, no crash
}

TEST(WaveBase, RemoveOffsetLengthsAndFades) {
    WaveBase_c tools;
    // n = 40: nothing.
    Buffer short40(40, 1.0f);
    // The sum of 40 would give a nonzero mean, yet a buffer this short must stay as it is.
    tools.removeOffset(short40.data(), 40, 40.0);
    for (float x : short40) EXPECT_EQ(x, 1.0f);

    // n = 41: m = 10, the sum is divided by 31.
    Buffer v41(41, 0.0f);
    // Body samples become (x - mean) * gain with gain = 1 / (1 + mean), here (0 - 1) * 0.5 = -0.5.
    // In the head the subtracted part grows linearly from 0 at index 0 to the full mean at index m
    // - 1 = 9.
    tools.removeOffset(v41.data(), 41, 31.0);  // mean 1, gain 0.5
    EXPECT_FLOAT_EQ(v41[0], 0.0f);
    EXPECT_FLOAT_EQ(v41[20], -0.5f);   // body
    EXPECT_FLOAT_EQ(v41[40], 0.0f);    // the tail's correction ends at 0
    EXPECT_NEAR(v41[9], -0.5f, 1e-6);  // the head's correction reaches the full mean

    // A constant buffer of 1,024: m = 51, mean = 1,024c/973.
    const float c = 0.3f;
    Buffer v(1024, c);
    // Here the tool takes the sum itself: 307.2 / 973 is about 0.3157, and the gain about 0.76.
    // The divisor is smaller than the length, so the body ends slightly below zero, near -0.012,
    // while both end samples are only scaled, to about 0.228.
    tools.removeDcOffset(v.data(), 1024);
    const double mean = 1024.0 * c / 973.0;
    const double gain = 1.0 / (1.0 + mean);
    EXPECT_NEAR(v[0], c * gain, 1e-6);
    EXPECT_NEAR(v[1023], c * gain, 1e-6);
    EXPECT_NEAR(v[512], (c - mean) * gain, 1e-6);
    EXPECT_NEAR(v[25], (c - 25.0 / 50.0 * mean) * gain, 1e-6);  // halfway through the head

    // A sum that is not finite changes nothing.
    Buffer w(100, 0.5f);
    tools.removeOffset(w.data(), 100, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(w[50], 0.5f);
}

TEST(WaveBase, IntegrateAndDifferentiateAreInverse) {
    WaveBase_c tools;
    Buffer v{1, 2, 3, -4};
    tools.integrate(v.data(), 4);
    // Running sums: 1, 1 + 2, 3 + 3, 6 - 4. Differentiating subtracts the previous sum from each,
    // 2 - 6 = -4 at the end, and keeps the first sample. Small whole numbers are exact in float,
    // so equality is fair.
    EXPECT_EQ(v, (Buffer{1, 3, 6, 2}));
    tools.differentiate(v.data(), 4);
    EXPECT_EQ(v, (Buffer{1, 2, 3, -4}));
    tools.integrate(nullptr, 4);
    tools.differentiate(nullptr, 4);
}

TEST(WaveBase, TrimLeadingSilence) {
    WaveBase_c tools;
    Buffer v{0.0001f, 0.0005f, 0.5f, 0.2f};
    // -60 dB is an amplitude of 0.001, so the first two samples count as silence and the return
    // value is how many were dropped.
    EXPECT_EQ(tools.trimLeadingSilence(v.data(), 4, -60.0f), 2);
    // The remaining samples move to the front; the last two places keep their old contents, so the
    // caller must shorten its length by the returned count.
    EXPECT_EQ(v, (Buffer{0.5f, 0.2f, 0.5f, 0.2f}));
    Buffer loud{0.5f, 0.0f};
    EXPECT_EQ(tools.trimLeadingSilence(loud.data(), 2, -60.0f), 0);
    Buffer quiet{0.0001f, 0.0002f};
    // With no sample above the threshold nothing is trimmed, so 0 does not tell a loud start from
    // an all-quiet buffer.
    EXPECT_EQ(tools.trimLeadingSilence(quiet.data(), 2, -60.0f), 0);
    EXPECT_EQ(quiet, (Buffer{0.0001f, 0.0002f}));
    EXPECT_EQ(tools.trimLeadingSilence(nullptr, 2, -60.0f), 0);
}

// The step loops end for every input, and a step that is not finite stops the phase.
TEST(WaveBase, FoldStepEndsForAnyInput) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(WaveBase_c::foldStep(10.0), 10.0);
    EXPECT_EQ(WaveBase_c::foldStep(1024.0), 1024.0);
    EXPECT_EQ(WaveBase_c::foldStep(2048.0), 1024.0);
    // Steps are halved until they are at most 1024: 3000, 1500, 750. The limit itself is allowed,
    // so 2048 stops at 1024.
    EXPECT_EQ(WaveBase_c::foldStep(3000.0), 750.0);
    EXPECT_LE(WaveBase_c::foldStep(std::numeric_limits<double>::max()), 1024.0);
    // Halving infinity gives infinity again, so a plain halving loop would never finish.
    EXPECT_EQ(WaveBase_c::foldStep(inf), 0.0);
    EXPECT_EQ(WaveBase_c::foldStep(nan), 0.0);
    // The magnitude is folded and the sign kept, so a backward step still runs backward.
    EXPECT_EQ(WaveBase_c::foldSignedStep(-3000.0), -750.0);
    EXPECT_EQ(WaveBase_c::foldSignedStep(-inf), 0.0);
    EXPECT_EQ(WaveBase_c::foldSignedStep(nan), 0.0);
}

TEST(WaveBase, ReadTableInterpolatesAndStaysInside) {
    // A table of exactly 1,024 floats: the sanitizers catch any read beyond it.
    std::vector<float> table(WaveBase_c::kTableSize);
    // With each sample equal to its index, a read returns its own position, except between 1023
    // and 0, where the midpoint is (1023 + 0) / 2 = 511.5.
    for (int i = 0; i < WaveBase_c::kTableSize; ++i) table[static_cast<std::size_t>(i)] = static_cast<float>(i);
    EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), 10.25), 10.25f);
    EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), 1023.5), 511.5f);  // wraps to sample 0
    EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), 1024.0 + 3.0), 3.0f);
    EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), -1.0), 1023.0f);
    // Wraps to position 1023.5, the same point as above.
    EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), -0.5), 511.5f);
    // None of these fits an integer index, and converting such a double to an integer is undefined
    // in C++.
    for (double position : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300, -1e300})
        EXPECT_FLOAT_EQ(WaveBase_c::readTable(table.data(), position), 0.0f) << position;
}

}  // namespace
