// Crusher: the quantizer's levels (16 at 4 bits, 2 at 1 bit), auto volume
// keeping a quiet signal's resolution, the three divider modes, the filter
// against the analytic Chamberlin responses (with the rate factor), a
// sustained resonance at "Resonance" 100 that stays bounded, the dry mix, the
// +-1e-6 offset, and the channel reset at the layer's start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "LayerEffectRig.h"
#include "modules/variators/CrushX.h"

namespace {

using Rig = LayerEffectRig<CrushX_c>;

// The quantizer alone: auto volume and dither off, no divider, no filter.
void plainQuantizer(Rig& r, int centiBits) {
    r.set(CrushX_c::kAutoVolume, 0);
    r.set(CrushX_c::kDither, 0);
    r.set(CrushX_c::kResolution, centiBits);
}

// Levels that a ramp from -1 to 1 over 160 samples crosses, read on the grid
// -0.999 + j x 0.999 / H (levels centred on zero). The slow level subtracted
// from the output moves by less than 0.01 in 160 samples, far below a step.
std::set<int> levelsOfRamp(int centiBits, double halfSteps) {
    Rig r(44100.0f);
    plainQuantizer(r, centiBits);
    std::vector<float> in(160);
    for (int i = 0; i < 160; ++i) in[static_cast<std::size_t>(i)] = -1.0f + 2.0f * static_cast<float>(i) / 159.0f;
    const StereoSignal out = r.run(in, 160);
    const double step = 0.999 / halfSteps;
    std::set<int> levels;
    for (float v : out.left) {
        const double j = (v + 0.999) / step;
        const double nearest = std::round(j);
        EXPECT_NEAR(j, nearest, 0.1) << "off the grid: " << v;
        levels.insert(static_cast<int>(nearest));
    }
    return levels;
}

TEST(CrushX, FourBitsGiveSixteenLevels) {
    const std::set<int> levels = levelsOfRamp(400, 7.5);
    EXPECT_EQ(levels.size(), 16u);
    EXPECT_EQ(*levels.begin(), 0);
    EXPECT_EQ(*levels.rbegin(), 15);
}

TEST(CrushX, OneBitGivesTwoLevels) {
    // -0.999 and +0.999.
    const std::set<int> levels = levelsOfRamp(100, 0.5);
    EXPECT_EQ(levels, (std::set<int>{0, 1}));
}

// The quantizer's analytic mean over a cosine of amplitude a: its level n,
// (n - H) x 0.999 / H, weighted by the share of a cycle the cosine spends
// between the level's thresholds, which lie halfway between the levels on
// the input's scale of 1 / H per level.
double quantizerMeanOverCosine(double halfSteps, double a) {
    const double step = 0.999 / halfSteps;
    auto share = [a](double below) { return std::acos(std::clamp(below / a, -1.0, 1.0)) / M_PI; };
    double mean = 0.0;
    for (int n = 0; n <= static_cast<int>(2.0 * halfSteps); ++n) {
        const double low = (n - 0.5) / halfSteps - 1.0;
        const double high = (n + 0.5) / halfSteps - 1.0;
        mean += (share(low) - share(high)) * (n - halfSteps) * step;
    }
    return mean;
}

TEST(CrushX, ASignalWithoutDcComesOutWithoutDc) {
    // Bursts of a cosine (whole cycles, starting on a peak so that the peak
    // follower holds the same level over both half cycles) between silences,
    // at even and odd numbers of levels, with and without auto volume. The
    // slow level follows the quantizer's mean from one stretch to the next,
    // so the output's DC over any 22 cycles stays within the difference of
    // the quantizer's analytic means over the cosine and over silence (times
    // the level it is scaled back to), which for levels centred on zero is
    // none.
    constexpr int kCycle = 100;
    constexpr int kBurst = 220 * kCycle;
    constexpr int kWindow = 22 * kCycle;
    constexpr double kAmplitude = 0.5;
    std::vector<float> in(8 * kBurst, 0.0f);
    for (int b = 1; b < 8; b += 2)
        for (int i = 0; i < kBurst; ++i)
            in[static_cast<std::size_t>(b * kBurst + i)] =
                static_cast<float>(kAmplitude * std::cos(2.0 * M_PI * i / kCycle));
    for (const int centiBits : {100, 200, 232, 400, 800}) {
        const double levels = std::trunc(std::pow(2.0, centiBits * 0.01) + 0.5);
        const double halfSteps = (levels - 1.0) * 0.5;
        for (const bool automatic : {false, true}) {
            SCOPED_TRACE(::testing::Message() << centiBits << " centibits, auto volume " << automatic);
            // With auto volume the quantizer sees the cosine at its own peak.
            const double signalMean = quantizerMeanOverCosine(halfSteps, automatic ? 1.0 : kAmplitude);
            const double silenceMean = 0.0;  // near-silence gives 0
            const double bound = std::fabs(signalMean - silenceMean) * (automatic ? kAmplitude : 1.0) + 5e-5;
            Rig r(44100.0f);
            r.set(CrushX_c::kAutoVolume, automatic ? 1 : 0);
            r.set(CrushX_c::kResolution, centiBits);
            const StereoSignal out = r.run(in, 256);
            for (std::size_t at = 0; at < in.size(); at += kWindow) {
                double sum = 0.0;
                for (std::size_t i = at; i < at + kWindow; ++i) sum += out.left[i];
                ASSERT_LT(std::fabs(sum / kWindow), bound) << "window at " << at;
            }
        }
    }
}

// Signal-to-error ratio (dB) of out against in after removing each one's mean.
double signalToError(const std::vector<float>& in, const std::vector<float>& out, std::size_t from) {
    double mi = 0.0, mo = 0.0;
    const double n = static_cast<double>(in.size() - from);
    for (std::size_t i = from; i < in.size(); ++i) {
        mi += in[i];
        mo += out[i];
    }
    mi /= n;
    mo /= n;
    double s = 0.0, e = 0.0;
    for (std::size_t i = from; i < in.size(); ++i) {
        s += (in[i] - mi) * (in[i] - mi);
        e += (out[i] - mo - in[i] + mi) * (out[i] - mo - in[i] + mi);
    }
    return 10.0 * std::log10(s / e);
}

TEST(CrushX, AutoVolumeKeepsTheLevelsOfAQuietSignal) {
    // A sine of amplitude 0.05 at 4 bits: relative to its own peak it keeps
    // 16 levels (about 25 dB); against full scale it crosses only two.
    const std::vector<float> in = sineWave(44100, 44100.0f, 220.0, 0.05);
    double withAuto = 0.0, without = 0.0;
    for (const bool automatic : {true, false}) {
        Rig r(44100.0f);
        r.set(CrushX_c::kAutoVolume, automatic ? 1 : 0);
        const StereoSignal out = r.run(in, 256);
        (automatic ? withAuto : without) = signalToError(in, out.left, 22050);
    }
    EXPECT_GT(withAuto, 20.0);
    EXPECT_LT(without, 8.0);
}

// 16.01 bits (a step of 3e-5), auto volume off: close to the input.
Rig& fineQuantizer(Rig& r) {
    plainQuantizer(r, 1601);
    return r;
}

TEST(CrushX, DividerModes) {
    const int divider = 5;
    std::vector<float> ramp(400);
    for (int i = 0; i < 400; ++i) ramp[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i);
    // "STP": each taken sample is held for 5 frames (the output carries the
    // +-1e-6 offset).
    {
        Rig r(44100.0f);
        fineQuantizer(r);
        r.set(CrushX_c::kDivider, divider);
        r.set(CrushX_c::kDividerMode, CrushX_c::kStep);
        r.effect().startNote(0, Note_c(60, 100), false);
        const StereoSignal out = r.run(ramp, 256);
        std::vector<int> changes;
        for (int i = 1; i < 400; ++i)
            if (std::fabs(out.left[static_cast<std::size_t>(i)] - out.left[static_cast<std::size_t>(i - 1)]) > 1e-4f)
                changes.push_back(i);
        ASSERT_GT(changes.size(), 70u);
        for (std::size_t k = 1; k < changes.size(); ++k) EXPECT_EQ(changes[k] - changes[k - 1], divider) << k;
        EXPECT_NEAR(out.left[static_cast<std::size_t>(changes[10])] - out.left[static_cast<std::size_t>(changes[9])],
                    0.005, 2e-4);
    }
    // "SLD": a straight glide that reaches each taken sample 5 frames later,
    // so a ramp comes out as the same ramp, 5 frames late.
    {
        Rig r(44100.0f);
        fineQuantizer(r);
        r.set(CrushX_c::kDivider, divider);
        r.set(CrushX_c::kDividerMode, CrushX_c::kSlide);
        r.effect().startNote(0, Note_c(60, 100), false);
        const StereoSignal out = r.run(ramp, 256);
        for (int i = 100; i < 400; ++i)
            ASSERT_NEAR(out.left[static_cast<std::size_t>(i)] - out.left[static_cast<std::size_t>(i - 1)], 0.001, 1e-4)
                << i;
    }
    // "AVG": a one-pole smoothing, a step of 0.05 (0.04995 after the
    // quantizer's scale of 0.999) reaches 0.04995 (1 - (4/5)^(n+1)), less
    // the slow level rising behind it by 2.5e-6 per sample.
    {
        Rig r(44100.0f);
        fineQuantizer(r);
        r.set(CrushX_c::kDivider, divider);
        r.set(CrushX_c::kDividerMode, CrushX_c::kAverage);
        std::vector<float> zero(200, 0.0f), step(200, 0.0f);
        std::fill(step.begin() + 50, step.end(), 0.05f);
        const StereoSignal base = r.run(zero, 200);
        r.effect().startNote(0, Note_c(60, 100), false);
        const StereoSignal out = r.run(step, 200);
        for (int n = 0; n < 40; ++n) {
            const double expected = 0.04995 * (1.0 - std::pow(0.8, n + 1));
            ASSERT_NEAR(out.left[static_cast<std::size_t>(50 + n)] - base.left[static_cast<std::size_t>(50 + n)],
                        expected, 1.2e-4)
                << n;
        }
    }
    // "Divider" 1 disables the stage whatever the mode.
    {
        Rig r(44100.0f);
        fineQuantizer(r);
        r.set(CrushX_c::kDividerMode, CrushX_c::kStep);
        const StereoSignal out = r.run(ramp, 256);
        for (int i = 100; i < 400; ++i)
            ASSERT_NEAR(out.left[static_cast<std::size_t>(i)] - out.left[static_cast<std::size_t>(i - 1)], 0.001, 1e-4);
    }
}

double chamberlin(int type, double w, double f, double d) {
    const ChamberlinResponse h = chamberlinResponse(w, f, d);
    switch (type) {
        case CrushX_c::kLP12:
            return std::abs(h.lp);
        case CrushX_c::kHP12:
            return std::abs(h.hp);
        case CrushX_c::kBP12:
            return std::abs(h.bp);
        default:
            return std::abs(h.br);
    }
}

struct FilterCase {
    int type;
    int cutoff;
    int resonance;
    float rate;
};

class CrushXFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CrushXFilter, MatchesTheChamberlinResponse) {
    // A sine of 0.5 on a bin of an 8,192-frame window, measured over the
    // second window; the quantizer at 16.01 bits scales by 0.999, its offset
    // and the +-1e-6 pattern fall on other bins. F = (2 - c) c with c =
    // cutoff / 44,100 scaled by min(1, max(0.1, 44100 / rate)).
    const FilterCase c = GetParam();
    constexpr int kWindow = 8192;
    const double factor = std::clamp(44100.0 / c.rate, 0.1, 1.0);
    const double cc = factor * c.cutoff / 44100.0;
    const double f = (2.0 - cc) * cc;
    const double d = 1.0 - c.resonance * 0.01;
    for (const double target : {100.0, 300.0, 700.0, 1500.0, 3000.0, 6000.0, 9000.0}) {
        const int bin = static_cast<int>(std::lround(target * kWindow / c.rate));
        const double hz = bin * static_cast<double>(c.rate) / kWindow;
        Rig r(c.rate);
        fineQuantizer(r);
        r.set(CrushX_c::kFilterType, c.type);
        r.set(CrushX_c::kCutoff, c.cutoff);
        r.set(CrushX_c::kResonance, c.resonance);
        const StereoSignal out = r.run(sineWave(2 * kWindow, c.rate, hz, 0.5), 256);
        const std::vector<float> second(out.left.begin() + kWindow, out.left.end());
        const double measured = 2.0 * magnitudeAt(second, hz / c.rate) / kWindow / 0.5;
        const double expected = 0.999 * chamberlin(c.type, 2.0 * M_PI * hz / c.rate, f, d);
        if (expected > 0.01)
            EXPECT_NEAR(decibels(measured / expected), 0.0, 0.1) << hz << " Hz";
        else
            EXPECT_NEAR(measured, expected, 2e-4) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(TypesCutoffsRates, CrushXFilter,
                         ::testing::Values(FilterCase{CrushX_c::kLP12, 1000, 50, 44100.0f},
                                           FilterCase{CrushX_c::kHP12, 2000, 0, 44100.0f},
                                           FilterCase{CrushX_c::kBP12, 1500, 70, 48000.0f},
                                           FilterCase{CrushX_c::kBR12, 3000, 30, 44100.0f},
                                           FilterCase{CrushX_c::kLP12, 2000, 50, 22050.0f},
                                           FilterCase{CrushX_c::kBP12, 4000, 60, 96000.0f}));

TEST(CrushX, FullResonanceStaysBounded) {
    // "Resonance" 100 with a sine held at the filter's resonance: a filter
    // without damping would grow without bound; the damping floor of 0.01
    // settles at about Q = 100 times the input.
    const float rate = 44100.0f;
    Rig r(rate);
    fineQuantizer(r);
    r.set(CrushX_c::kFilterType, CrushX_c::kBP12);
    r.set(CrushX_c::kCutoff, 2000);
    r.set(CrushX_c::kResonance, 100);
    const double c = 2000.0 / 44100.0;
    const double f = (2.0 - c) * c;
    // Resonance of the Chamberlin loop: 2 - 2 cos w = f^2 / (1 - f d) ~ f^2.
    const double w = std::acos(1.0 - f * f / 2.0);
    const std::vector<float> in = sineWave(4 * 44100, rate, w * rate / (2.0 * M_PI), 0.01);
    const StereoSignal out = r.run(in, 256);
    auto peak = [&](int second) {
        float m = 0.0f;
        for (int i = second * 44100; i < (second + 1) * 44100; ++i)
            m = std::max(m, std::fabs(out.left[static_cast<std::size_t>(i)]));
        return m;
    };
    EXPECT_GT(peak(1), 0.2f);
    EXPECT_LT(peak(3), 0.01f * 110.0f);
    EXPECT_NEAR(peak(3), peak(2), peak(2) * 0.02);
}

TEST(CrushX, WetZeroPassesTheDrySignalWithTheAlternatingOffset) {
    Rig r(44100.0f);
    r.set(CrushX_c::kWet, 0);
    const std::vector<float> in = sineWave(64, 44100.0f, 1000.0, 0.5);
    const StereoSignal out = r.run(in, 64);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double offset = i % 2 == 0 ? -1e-6 : 1e-6;
        ASSERT_NEAR(out.left[i], in[i] + offset, 1e-7) << i;
    }
}

TEST(CrushX, StereoKeepsEachSide) {
    // 16.01 bits (a step of 3e-5), auto volume off: each output follows its
    // own input, scaled by 0.999, less its own slow level (a one-pole average
    // of the quantized signal at 5e-5 per sample, taken before each sample).
    Rig r(44100.0f);
    fineQuantizer(r);
    const std::vector<float> left = sineWave(1024, 44100.0f, 300.0, 0.5);
    const std::vector<float> right = sineWave(1024, 44100.0f, 1700.0, 0.25);
    const StereoSignal out = r.run(left, 256, &right);
    double slowLeft = 0.0, slowRight = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(out.left[i], 0.999 * left[i] - slowLeft, 3e-5) << i;
        ASSERT_NEAR(out.right[i], 0.999 * right[i] - slowRight, 3e-5) << i;
        slowLeft += (0.999 * left[i] - slowLeft) * 5e-5;
        slowRight += (0.999 * right[i] - slowRight) * 5e-5;
    }
}

// Auto volume on a stereo signal whose channels differ in level: the peak
// follower and the offset follow the frames of audio, so a host block of 7
// frames (or of 1) gives the samples of a block of 256.
TEST(CrushX, StereoAutoVolumeIsTheSameAtEveryBlockSize) {
    auto render = [](int block) {
        Rig r(44100.0f);
        r.set(CrushX_c::kResolution, 400);
        r.set(CrushX_c::kAutoVolume, 1);
        std::vector<float> left = sineWave(4096, 44100.0f, 300.0, 0.5);
        const std::vector<float> right = sineWave(4096, 44100.0f, 1700.0, 0.05);
        for (std::size_t i = 2048; i < left.size(); ++i) left[i] *= 0.02f;  // the left falls below the right
        return r.run(left, block, &right);
    };
    const StereoSignal reference = render(256);
    for (int block : {7, 1}) {
        const StereoSignal out = render(block);
        for (std::size_t i = 0; i < reference.left.size(); ++i) {
            ASSERT_EQ(out.left[i], reference.left[i]) << "block " << block << ", left " << i;
            ASSERT_EQ(out.right[i], reference.right[i]) << "block " << block << ", right " << i;
        }
    }
}

TEST(CrushX, LayerStartResetsTheChannels) {
    Rig r(44100.0f);
    r.set(CrushX_c::kFilterType, CrushX_c::kBP12);
    r.set(CrushX_c::kDivider, 4);
    r.run(sineWave(1000, 44100.0f, 500.0, 0.8), 256);
    EXPECT_NE(r.effect().channel(true).bp, 0.0);
    r.effect().startNote(0, Note_c(60, 100), false);
    const CrushX_c::Channel& c = r.effect().channel(true);
    EXPECT_EQ(c.bp, 0.0);
    EXPECT_EQ(c.lp, 0.0);
    EXPECT_EQ(c.slow, 0.0f);
    EXPECT_EQ(c.held, 0.0f);
    EXPECT_EQ(c.countdown, 4);
}

TEST(CrushX, FilterRunsOnlyWhenItChangesSomething) {
    Rig r(44100.0f);
    EXPECT_FALSE(r.effect().filterActive());
    r.set(CrushX_c::kCutoff, 19998);
    EXPECT_TRUE(r.effect().filterActive());
    r.set(CrushX_c::kCutoff, 20000);
    r.set(CrushX_c::kFilterType, CrushX_c::kHP12);
    EXPECT_TRUE(r.effect().filterActive());
    r.set(CrushX_c::kFilterType, CrushX_c::kLP12);
    r.set(CrushX_c::kResonance, 1);
    EXPECT_TRUE(r.effect().filterActive());
}

TEST(CrushX, NotReadyAtOrBelow11000Hz) {
    Rig r(11000.0f);
    EXPECT_FALSE(r.effect().isReady());
    Rig s(11025.0f);
    EXPECT_TRUE(s.effect().isReady());
}

}  // namespace
