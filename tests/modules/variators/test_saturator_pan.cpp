// Saturator curves (worked out from their formulas), the fold's bounded time
// for any input, and the balance split.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "VariatorRig.h"
#include "modules/variators/FilterSaturator.h"
#include "modules/variators/Pan.h"
#include "support/PartFixture.h"

namespace {

// Runs one saturator curve in place on the rig's input bus, its drive
// stream from streams.
std::vector<float> saturate(int curve, const VariatorRig::StreamFn& streams, const std::vector<float>& in, int block) {
    PartFixture<FilterSaturator_c> fx;
    VariatorRig rig;
    FilterSaturator_c& s = fx.part();
    fx.setInt(0, FilterSaturator_c::kType, curve);
    rig.bind(s);
    s.setOutputs(&rig.input(), nullptr);
    fx.start(Note_c(60, 100));
    const StereoSignal out = rig.run([&](int n) { s.render(n); }, in, block, streams, nullptr, nullptr,
                                     [&](StereoSignal& o, long start, int n) {
                                         float* p = nullptr;
                                         rig.input().monoReadPointer(&p, false, n);
                                         std::copy(p, p + n, o.left.begin() + start);
                                     });
    return out.left;
}

// The same with a drive that holds.
std::vector<float> saturate(int curve, float drive, const std::vector<float>& in, int block = 8) {
    return saturate(curve, VariatorRig::constant(0, 0, 1, 0, drive), in, block);
}

TEST(FilterSaturator, CurvesFollowTheirFormulas) {
    // Hard: c = (h)^(1/4) from the table at h = drive / 2, 1 above 0.989.
    const double c25 = std::pow(0.25, 0.25);
    EXPECT_NEAR(saturate(FilterSaturator_c::kHard, 0.5f, {0.3f})[0], 0.3 * (1 - c25 + 0.4 * c25 / (1.001 - c25 + 0.3)),
                1e-6);
    EXPECT_NEAR(saturate(FilterSaturator_c::kHard, 1.98f, {0.3f})[0], 0.3 * 0.4 / (0.001 + 0.3), 1e-6);
    EXPECT_FLOAT_EQ(saturate(FilterSaturator_c::kHard, 0.01f, {0.3f})[0], 0.3f);
    // Soft: c = 0.5, x = 0.001: 0.0005 + 0.5 x 0.128.
    EXPECT_NEAR(saturate(FilterSaturator_c::kSoft, 1.0f, {0.001f})[0], 0.0645, 1e-7);
    // Modula at drive 0 folds only beyond +-1.
    EXPECT_FLOAT_EQ(saturate(FilterSaturator_c::kModula, 0.0f, {1.5f})[0], 0.5f);
    EXPECT_FLOAT_EQ(saturate(FilterSaturator_c::kModula, 0.0f, {3.5f})[0], -0.5f);
    EXPECT_FLOAT_EQ(saturate(FilterSaturator_c::kModula, 0.0f, {-0.7f})[0], -0.7f);
    // Full drive multiplies by 33 before folding: 0.1 x 33 = 3.3 -> 2 - 3.3 = -1.3 -> -2 + 1.3 = -0.7.
    EXPECT_NEAR(saturate(FilterSaturator_c::kModula, 2.0f, {0.1f})[0], -0.7f, 1e-6);
    // Cubic: c = 1, x = 0.5: 1.6818 / 8.
    EXPECT_NEAR(saturate(FilterSaturator_c::kCubic, 2.0f, {0.5f})[0], 0.210225, 1e-6);
    EXPECT_NEAR(saturate(FilterSaturator_c::kCubic, 5.0f, {0.5f})[0], 0.210225, 1e-6);  // drive above 2 is 2
    EXPECT_FLOAT_EQ(saturate(FilterSaturator_c::kCubic, 0.0f, {0.5f})[0], 0.5f);
}

// A call whose ticks have no drive but one leaves their frames as they are
// and drives that tick's by its curve, as the formulas above give it.
TEST(FilterSaturator, DrivesOnlyTheTicksThatHaveDrive) {
    const VariatorRig::StreamFn oneTick = [](int stream, long frame) {
        return stream == VariatorTone_c::kDrive && frame == 24 ? 1.0f : 0.0f;
    };
    for (int curve : {FilterSaturator_c::kHard, FilterSaturator_c::kSoft, FilterSaturator_c::kCubic}) {
        const float driven = saturate(curve, 1.0f, {0.3f})[0];
        ASSERT_NE(driven, 0.3f) << curve;
        const std::vector<float> out = saturate(curve, oneTick, std::vector<float>(64, 0.3f), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], i / 8 == 3 ? driven : 0.3f) << curve << " " << i;
    }
}

TEST(FilterSaturator, RootTableAndControlValue) {
    PartFixture<FilterSaturator_c> fx;
    EXPECT_FLOAT_EQ(fx.part().rootEntry(0), 0.0f);
    EXPECT_NEAR(fx.part().rootEntry(25), 0.70711f, 1e-5f);
    EXPECT_NEAR(fx.part().rootEntry(99), 0.9975f, 1e-4f);
    fx.setInt(0, FilterSaturator_c::kIntense, 60);
    fx.start(Note_c(60, 100));
    EXPECT_FLOAT_EQ(fx.part().getControlValue(0), 1.2f);
    EXPECT_FLOAT_EQ(fx.part().getControlValue(1), 0.0f);
}

// The fold reflects at +-1 as the reflection loop would, in constant time,
// for every input; infinities and NaN come out as 0.
TEST(FilterSaturator, FoldEndsForAnyInput) {
    const auto reflect = [](double d) {
        while (std::fabs(d) > 1.0) {
            if (d > 1.0) d = 2.0 - d;
            if (d < -1.0) d = -2.0 - d;
        }
        return d;
    };
    for (double d = -40.0; d <= 40.0; d += 0.01)
        ASSERT_NEAR(FilterSaturator_c::fold(static_cast<float>(d)), reflect(static_cast<float>(d)), 1e-5) << d;
    EXPECT_EQ(FilterSaturator_c::fold(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(FilterSaturator_c::fold(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(FilterSaturator_c::fold(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    const float huge = FilterSaturator_c::fold(3.0e38f);
    EXPECT_LE(std::fabs(huge), 1.0f);
    const std::vector<float> wild =
        saturate(FilterSaturator_c::kModula, 2.0f,
                 {std::numeric_limits<float>::infinity(), 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()});
    for (float y : wild) EXPECT_LE(std::fabs(y), 1.0f);
}

TEST(FilterSaturator, PassesBlocksItCannotProcess) {
    PartFixture<FilterSaturator_c> fx;
    VariatorRig rig;
    FilterSaturator_c& s = fx.part();
    fx.setInt(0, FilterSaturator_c::kType, FilterSaturator_c::kCubic);
    rig.bind(s);  // output on another bus than the input
    fx.start(Note_c(60, 100));
    const StereoSignal out =
        rig.run([&](int n) { s.render(n); }, std::vector<float>(16, 0.5f), 16, VariatorRig::constant(0, 0, 1, 0, 2));
    EXPECT_EQ(out.left[3], 0.0f);
    EXPECT_EQ(rig.output().lastWrite(), InBuffer2_c::kMonoHandedOut);  // not committed
}

// ---------------------------------------------------------------- balance split

struct Split {
    Split() {
        a.init("a", 64, 1, zeros.data(), false, false);
        b.init("b", 64, 1, zeros.data(), false, false);
        in.init("in", 64, 1, zeros.data(), false, false);
        Pan_c& p = fx.part();
        p.setInput(&in);
        p.setOutputs(&a, &b);
        p.setControlStream(VariatorTone_c::kBalance, balance.data());
        fx.start(Note_c(60, 100));
    }
    void run(int n, float x) {
        in.beginBlock(n);
        a.beginBlock(n);
        b.beginBlock(n);
        const std::vector<float> v(static_cast<size_t>(std::max(n, 1)), x);
        float* w = nullptr;
        in.monoWritePointer(&w, false, n);
        std::copy(v.begin(), v.begin() + n, w);
        in.commitMono();
        fx.part().render(n);
    }
    float at(InBuffer2_c& bus, int i) {
        float* p = nullptr;
        bus.monoReadPointer(&p, false, 64);
        return p[i];
    }
    std::array<float, 256> zeros{};
    std::array<float, 9> balance{};
    InBuffer2_c a, b, in;
    PartFixture<Pan_c> fx;
};

TEST(Pan, SplitsByTheBalanceStream) {
    Split s;
    s.run(16, 1.0f);
    EXPECT_FLOAT_EQ(s.at(s.a, 3), 0.5f);
    EXPECT_FLOAT_EQ(s.at(s.b, 3), 0.5f);
    s.balance = {1.0f, 3.0f};
    s.run(16, 2.0f);
    EXPECT_NEAR(s.at(s.a, 0), 2.0f * 0.00001f, 1e-7f);  // 1 - 0.99999 in single precision
    EXPECT_FLOAT_EQ(s.at(s.b, 0), 2.0f * 0.99999f);
    EXPECT_FLOAT_EQ(s.at(s.b, 15), 2.0f * 0.99999f);
    // A call of 12 samples reads two balance values, at 0 and 8.
    s.balance = {-1.0f, 0.0f, 1.0f};
    s.run(12, 1.0f);
    EXPECT_FLOAT_EQ(s.at(s.a, 7), 0.99999f);
    EXPECT_FLOAT_EQ(s.at(s.a, 8), 0.5f);
    EXPECT_FLOAT_EQ(s.at(s.a, 11), 0.5f);
}

TEST(Pan, CommitsBothOutputsEvenForZeroFrames) {
    Split s;
    s.run(0, 1.0f);
    EXPECT_EQ(s.a.lastWrite(), InBuffer2_c::kCommitted);
    EXPECT_EQ(s.b.lastWrite(), InBuffer2_c::kCommitted);
}

TEST(Pan, NothingWithoutBalanceStream) {
    Split s;
    s.fx.part().setControlStream(VariatorTone_c::kBalance, nullptr);
    s.run(16, 1.0f);
    EXPECT_EQ(s.a.lastWrite(), InBuffer2_c::kNothing);
}

}  // namespace
