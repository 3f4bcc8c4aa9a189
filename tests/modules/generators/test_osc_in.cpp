// The audio-input generator: the normaliser with and without automatic
// compensation, the manual boost, the level meter and silent cursors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/generators/OscIn.h"
#include "tests/modules/generators/GeneratorRig.h"

namespace {

using Rig = GeneratorRig<OscIn_c>;

// A rig whose input cursors read `left` and `right` (advanced per chunk).
struct InputRig {
    Rig rig{44100.0f};
    std::vector<float> left;
    std::vector<float> right;
    float* cursors[OscIn_c::kChannels] = {};

    InputRig(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {
        rig.part().setInputCursors(cursors);
        rig.fill = [this](int first, int) {
            cursors[0] = left.empty() ? nullptr : left.data() + first;
            cursors[1] = right.empty() ? nullptr : right.data() + first;
        };
    }
};

// A square wave of amplitude a, period 64 frames.
std::vector<float> square(int frames, float a) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) x[static_cast<std::size_t>(k)] = (k / 32) % 2 ? -a : a;
    return x;
}

float peakOf(const std::vector<float>& y, std::size_t first) {
    float p = 0.0f;
    for (std::size_t k = first; k < y.size(); ++k) p = std::max(p, std::fabs(y[k]));
    return p;
}

TEST(OscInTest, WithoutCompensationInputAboveOneIsLimitedToOne) {
    const int n = 4410;
    InputRig in(square(n, 1.0f), square(n, 1.0f));  // sums to +-2
    in.rig.setInt(0, OscIn_c::kAutoVolume, 0);
    in.rig.start(Note_c(60, 100));
    const std::vector<float> y = in.rig.render(n);
    for (std::size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(std::fabs(y[k]), 1.0f, 1e-6f) << "frame " << k;
    // Within +-1 the stage is unity gain.
    InputRig quiet(square(n, 0.2f), {});
    quiet.rig.setInt(0, OscIn_c::kAutoVolume, 0);
    quiet.rig.start(Note_c(60, 100));
    const std::vector<float> z = quiet.rig.render(n);
    for (std::size_t k = 0; k < z.size(); ++k) ASSERT_NEAR(std::fabs(z[k]), 0.2f, 1e-6f) << "frame " << k;
}

// Right after a note start (reference 0.001) a steady +-0.01 gives +-1 x
// level at once; then the reference creeps up while the input stays within
// a factor 2 below it, and settles near twice the input: about half the level.
TEST(OscInTest, CompensationRaisesQuietInputAtOnce) {
    const int n = 4410;
    InputRig in(square(n, 0.01f), {});
    in.rig.start(Note_c(60, 100));
    in.rig.level.fill(0.5f);
    const std::vector<float> y = in.rig.render(n);
    EXPECT_NEAR(y[0], 0.5f, 1e-5f);
    for (std::size_t k = 1; k < y.size(); ++k) {
        ASSERT_LE(std::fabs(y[k]), 0.5f) << "frame " << k;
        ASSERT_GE(std::fabs(y[k]), 0.245f) << "frame " << k;
    }
    EXPECT_NEAR(std::fabs(y.back()), 0.25f, 0.005f);
}

TEST(OscInTest, ManualBoostMultipliesBeforeTheNormaliser) {
    const int n = 4410;
    InputRig in(square(n, 0.01f), {});
    in.rig.setInt(0, OscIn_c::kAutoVolume, 0);
    in.rig.setInt(0, OscIn_c::kManualBoost, 180);  // 36 dB in 0.2 dB steps: x 64
    in.rig.start(Note_c(60, 100));
    EXPECT_NEAR(peakOf(in.rig.render(n), 0), 0.64f, 1e-4f);
}

TEST(OscInTest, MeterShowsTheSummedPeakInDecibels) {
    struct Case {
        float left;
        float right;
        int db;
    };
    for (Case c : {Case{0.25f, 0.25f, -12}, Case{1.0f, 1.0f, 0}, Case{0.005f, 0.005f, -40}, Case{0.0f, 0.0f, -40},
                   Case{3.0f, 3.0f, 0}}) {
        InputRig in(square(512, c.left), square(512, c.right));
        in.rig.start(Note_c(60, 100));
        in.rig.render(512);
        EXPECT_EQ(in.rig.part().getInt(0, OscIn_c::kLevelMeter), c.db) << c.left << " + " << c.right;
    }
}

TEST(OscInTest, NullCursorsAreSilentAndOnlyOneCopyRenders) {
    InputRig silent({}, {});
    silent.rig.start(Note_c(60, 100));
    for (float v : silent.rig.render(1024)) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(silent.rig.part().getInt(0, OscIn_c::kLevelMeter), -40);

    InputRig in(square(1024, 0.25f), {});
    in.rig.setInt(0, OscIn_c::kAutoVolume, 0);
    in.rig.start(Note_c(60, 100));
    EXPECT_NEAR(peakOf(in.rig.render(1024, 256, 20.0f), 0), 0.25f, 1e-6f);  // a unison request renders one copy
}

}  // namespace
