// The check that listens to a render for positions of the host's block that
// never sound: it must pass music that sounds throughout and name the
// positions a block-rate gate silences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "support/StereoSignal.h"
#include "tools/compare/WavCheck.h"

namespace {

using wavcompare::Signal;

using testsignal::kRate;
constexpr double kPi = 3.14159265358979323846;
constexpr float kFill = 1e-7f;  // what a silenced output holds

// Three seconds of stereo from a function of (frame, channel).
Signal make(const std::function<double(std::int64_t, int)>& sample, std::int64_t frames = 132300) {
    return testsignal::stereo(sample, frames);
}

// Three detuned saws under a slow swell, a little noise on top.
double chord(std::int64_t i, int c) {
    static std::mt19937 generator(7);
    static std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double t = static_cast<double>(i) / kRate;
    double sum = 0.0;
    for (const double hz : {130.81, 164.81, 196.0 + 0.3 * c}) sum += 2.0 * (t * hz - std::floor(t * hz + 0.5));
    return 0.1 * sum * (0.6 + 0.4 * std::sin(2.0 * kPi * 0.7 * t)) + 0.01 * uniform(generator);
}

// The signal with positions [from, to) of every block of the size silenced.
std::function<double(std::int64_t, int)> gated(int block, int from, int to,
                                               const std::function<double(std::int64_t, int)>& source) {
    return [=](std::int64_t i, int c) {
        const auto at = static_cast<int>(i % block);
        return at >= from && at < to ? ((i & 1) != 0 ? kFill : -kFill) : source(i, c);
    };
}

TEST(WavCheck, PassesSoundAtEveryPositionAndNamesThePositionsAGateSilences) {
    struct Case {
        const char* name;
        Signal signal;
        int block;
        bool passes;
        int firstSilent, lastSilent;
    };
    const double tone86 = kRate / 512.0;  // a period that divides the block: zero crossings at fixed positions
    const Case cases[] = {
        {"a chord at 512", make(chord), 512, true, -1, -1},
        {"a chord at 1", make(chord), 1, true, -1, -1},
        {"a tone whose period divides the block",
         make([&](auto i, int) { return 0.5 * std::sin(2 * kPi * tone86 * i / kRate); }), 512, true, -1, -1},
        {"notes between silences", make([](auto i, int c) { return i > 20000 && i < 90000 ? chord(i, c) : 0.0; }), 512,
         true, -1, -1},
        {"the second half of each 512 block", make(gated(512, 256, 512, chord)), 512, false, 256, 511},
        {"three quarters of each 1024 block", make(gated(1024, 256, 1024, chord)), 1024, false, 256, 1023},
        {"fifteen sixteenths of each 4096 block", make(gated(4096, 256, 4096, chord)), 4096, false, 256, 4095},
        {"four frames inside each 300 block", make(gated(300, 100, 104, chord)), 300, false, 100, 103},
        {"silence", make([](auto i, int) { return (i & 1) != 0 ? kFill : -kFill; }), 512, false, -1, -1},
        {"shorter than two blocks", make(chord, 6000), 4096, false, -1, -1},
    };
    for (const Case& c : cases) {
        const wavcheck::BlockCheck check = wavcheck::checkBlocks(c.signal, c.block);
        EXPECT_EQ(check.sounds && check.everyPositionSounds, c.passes) << c.name << ": " << check.detail;
        EXPECT_EQ(check.firstSilent, c.firstSilent) << c.name << ": " << check.detail;
        EXPECT_EQ(check.lastSilent, c.lastSilent) << c.name << ": " << check.detail;
        EXPECT_FALSE(check.detail.empty()) << c.name;
    }
}

}  // namespace
