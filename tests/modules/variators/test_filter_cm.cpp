// Comb filter: at resonance 0 each side is the input minus its copy delayed
// by D samples, so its magnitude has notches at k x rate / D. D follows the
// settled smoothed cutoff m = E(10 cut - 5) x 0.06125 x rate factor / 0.2:
// D = rate x 0.05 x 0.001 / m, times stereo on the left and divided by it on
// the right (stereo = 1 - Stereo x 0.29289323).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "VariatorRig.h"
#include "modules/variators/FilterCM.h"
#include "support/PartFixture.h"

namespace {

double powerOfTwo(double x) {
    const double p = 1.0 + 0.174502948013078 * x + 0.0157739370387826 * x * x + 0.00082312050791077 * x * x * x;
    return p * p * p * p;
}

double settledDelay(double rate, double cut) {
    const double rateFactor = std::clamp(0.2 * 44100.0 / rate, 0.02, 0.2);
    const double m = powerOfTwo(10.0 * cut - 5.0) * 0.06125 * rateFactor / 0.2;
    return rate * 0.05 * 0.001 / m;
}

struct Comb {
    Comb(float rate, int stereoPercent = 0) : fx(rate) {
        fx.setInt(0, FilterCM_c::kStereo, stereoPercent);
        rig.bind(fx.part());
        fx.start(Note_c(60, 100));
    }
    StereoSignal run(const std::vector<float>& in, int block, const VariatorRig::StreamFn& fn) {
        return rig.run([this](int n) { fx.part().render(n); }, in, block, fn);
    }
    PartFixture<FilterCM_c> fx;
    VariatorRig rig;
};

// |H| at `cycles` of an impulse response given by its non-zero taps.
double sparseMagnitude(const std::vector<std::pair<double, double>>& taps, double cycles) {
    std::complex<double> sum;
    for (const auto& [n, h] : taps) sum += h * std::polar(1.0, -2.0 * M_PI * cycles * n);
    return std::abs(sum);
}

// The frequency (cycles per sample) of the lowest |H| within +-2 % of `near`.
double notchNear(const std::vector<std::pair<double, double>>& taps, double near) {
    double lo = near * 0.98, hi = near * 1.02;
    for (int round = 0; round < 6; ++round) {
        double best = lo, bestValue = 1e30;
        for (int i = 0; i <= 200; ++i) {
            const double c = lo + (hi - lo) * i / 200.0;
            const double v = sparseMagnitude(taps, c);
            if (v < bestValue) bestValue = v, best = c;
        }
        const double span = (hi - lo) / 100.0;
        lo = best - span;
        hi = best + span;
    }
    return (lo + hi) * 0.5;
}

std::vector<std::pair<double, double>> tapsFrom(const std::vector<float>& y, std::size_t from, float impulse) {
    std::vector<std::pair<double, double>> taps;
    for (std::size_t n = from; n < y.size(); ++n)
        if (y[n] != 0.0f) taps.emplace_back(static_cast<double>(n - from), y[n] / impulse);
    return taps;
}

struct NotchCase {
    float rate;
    float cut;
    int stereoPercent;
};

TEST(FilterCM, NotchesAtResonanceZero) {
    // Cutoff 0 with the widest spread is the longest delay, the right side's.
    for (const NotchCase c : {NotchCase{44100.0f, 0.5f, 0}, NotchCase{44100.0f, 0.0f, 0}, NotchCase{44100.0f, 0.0f, 100},
                              NotchCase{48000.0f, 0.6f, 0}, NotchCase{96000.0f, 0.5f, 100},
                              NotchCase{192000.0f, 0.3f, 50}, NotchCase{192000.0f, 0.0f, 100},
                              NotchCase{384000.0f, 0.0f, 100}, NotchCase{22050.0f, 0.4f, 0},
                              NotchCase{22050.0f, 0.0f, 100}}) {
        Comb comb(c.rate, c.stereoPercent);
        const double d = settledDelay(c.rate, c.cut);
        const double stereo = 1.0 - c.stereoPercent * 0.01 * 0.29289323;
        const double delays[2] = {d * stereo, d / stereo};
        const auto warmUp = static_cast<std::size_t>(4096);
        const auto length = static_cast<std::size_t>(delays[1]) + 8;
        std::vector<float> in(warmUp + length, 0.0f);
        in[warmUp] = 0.1f;
        const StereoSignal out = comb.run(in, 256, VariatorRig::constant(c.cut, 0.0f));
        for (int side = 0; side < 2; ++side) {
            const auto taps = tapsFrom(side == 0 ? out.left : out.right, warmUp, 0.1f);
            const double delay = delays[side];
            const std::string label = "rate " + std::to_string(c.rate) + " cut " + std::to_string(c.cut) + " side " +
                                      std::to_string(side) + " D " + std::to_string(delay);
            // The heads read between samples by linear interpolation, which
            // moves the minima of a fractional delay at high frequencies: the
            // notches are checked up to a tenth of the rate.
            const int notches = std::min(8, static_cast<int>(0.1 * delay));
            ASSERT_GE(notches, 1) << label;
            for (int k = 1; k <= notches; ++k) {
                const double expected = k / delay;
                EXPECT_NEAR(notchNear(taps, expected) / expected, 1.0, 0.005) << label << " k " << k;
                EXPECT_LT(sparseMagnitude(taps, notchNear(taps, expected)), 0.05) << label << " k " << k;
            }
        }
    }
}

// The ring holds the longest delay either head can reach (cutoff 0, full
// spread: D / 0.70711 on the right) and is no more than twice that.
TEST(FilterCM, RingHoldsTheLongestDelayAndNoMore) {
    for (const float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f}) {
        Comb comb(rate, 100);
        const double longest = settledDelay(rate, 0.0) / (1.0 - 0.29289323);
        EXPECT_GT(comb.fx.part().longestDelay(), longest) << rate;
        EXPECT_GE(comb.fx.part().ringSize(), longest + 2.0) << rate;
        EXPECT_LT(comb.fx.part().ringSize(), 2.0 * (longest + 2.0)) << rate;
        EXPECT_EQ(comb.fx.part().memoryNeed(rate), static_cast<std::size_t>(comb.fx.part().ringSize())) << rate;
    }
    Comb comb(44100.0f);
    EXPECT_FLOAT_EQ(comb.fx.part().ringLength(), 2205.0f);
}

// A fresh note on a voice whose ring an earlier note filled: its cutoff
// falls from the top to 0 at once, so the heads move back far faster than
// the note writes. On silence every sample it plays is silent: the heads
// read nothing the earlier note left, however far back they reach.
TEST(FilterCM, AFreshNoteHearsNothingAnEarlierNoteLeftInTheRing) {
    for (const float rate : {44100.0f, 192000.0f}) {
        SCOPED_TRACE(std::to_string(rate));
        Comb comb(rate, 100);
        std::vector<float> loud(2 * static_cast<std::size_t>(comb.fx.part().ringSize()) + 1000);
        for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<float>((i % 97) / 48.5 - 1.0);
        comb.run(loud, 256, VariatorRig::constant(0.3f, 0.9f));
        comb.fx.start(Note_c(64, 100));
        const auto falling = [](int s, long frame) {
            if (s == VariatorTone_c::kCutoff) return frame < 16 ? 1.0f : 0.0f;
            if (s == VariatorTone_c::kResonance) return 0.9f;
            return s == VariatorTone_c::kLevel ? 1.0f : 0.0f;
        };
        constexpr std::size_t kFrames = 512;
        const StereoSignal out = comb.run(std::vector<float>(kFrames, 0.0f), 64, falling);
        for (std::size_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(out.left[i], 0.0f) << i;
            ASSERT_EQ(out.right[i], 0.0f) << i;
        }
        // The heads did reach back before the note's first sample.
        EXPECT_GT(comb.fx.part().rightDelay(), 2.0 * kFrames);
    }
}

// Positions are kept relative to the wrapped writer: after 2^24 samples (far
// past where a single-precision absolute position loses whole samples) the
// comb still rings at the pitch of a fresh note.
TEST(FilterCM, LongHeldNoteKeepsItsPitch) {
    const auto response = [](int silentBlocks) {
        Comb comb(44100.0f, 60);
        const auto streams = VariatorRig::constant(0.45f, 0.6f);
        const std::vector<float> silence(VariatorRig::kLength, 0.0f);
        for (int b = 0; b < silentBlocks; ++b) comb.run(silence, 256, streams);
        std::vector<float> in(4096, 0.0f);
        in[0] = 0.1f;
        return comb.run(in, 256, streams).left;
    };
    const std::vector<float> fresh = response(1);
    const std::vector<float> held = response((1 << 24) / VariatorRig::kLength + 1);
    for (std::size_t i = 0; i < fresh.size(); ++i) ASSERT_NEAR(held[i], fresh[i], 1e-6f) << i;
}

TEST(FilterCM, ResonanceSetsFeedbackAndMakeup) {
    Comb comb(44100.0f);
    comb.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(0.0f, 1.0f, 1.0f));
    EXPECT_NEAR(comb.fx.part().levelTarget(), 4.0 * 0.5, 1e-6);
    comb.run(std::vector<float>(8, 0.0f), 8, VariatorRig::constant(1.0f, 1.0f, 1.0f));
    EXPECT_NEAR(comb.fx.part().levelTarget(), 4.0 * 0.625, 1e-6);
}

TEST(FilterCM, FreshNotePrimesTheCutoff) {
    // From the first value of the note's own stream, which the voice writes
    // when it renders: what another voice left in the shared stream at the
    // note start does not count.
    Comb comb(44100.0f);
    comb.rig.fillStreams(0, 8, VariatorRig::constant(0.9f, 0.0f));
    comb.fx.start(Note_c(60, 100));
    comb.rig.fillStreams(0, 8, VariatorRig::constant(0.5f, 0.0f));
    comb.fx.part().render(0);
    EXPECT_NEAR(comb.fx.part().smoothedCutoff(), powerOfTwo((0.5 * 0.795 + 0.205) * 10.0 - 5.0) * 0.03125, 1e-6);
    EXPECT_NEAR(comb.fx.part().smoothedCutoff(), 0.0640, 1e-4);
    // The heads start at that delay, silent until they reach the new note.
    EXPECT_NEAR(comb.fx.part().leftDelay(), 2205 * 0.001 / comb.fx.part().smoothedCutoff(), 1e-3);
}

// A loud input saturates in the ring instead of running away: the stored
// value never exceeds the soft clip's maximum, 0.942809.
TEST(FilterCM, LoudInputSaturatesInTheRing) {
    Comb comb(44100.0f);
    std::vector<float> in(20000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 32.0f * static_cast<float>(((i % 100) / 50.0) - 1.0);
    const StereoSignal out = comb.run(in, 256, VariatorRig::constant(0.6f, 1.0f, 1.0f));
    // Level (1 - damp) x 4 with damp = (1 - 0.25 x 0.6) x 0.5; each side is
    // (ring + input / 4) x level with the ring within 0.942809.
    const float level = (1.0f - 0.85f * 0.5f) * 4.0f;
    float loudest = 0.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        ASSERT_LE(std::fabs(out.left[i]), level * (0.942809f + 8.0f) * 1.0001f) << i;
        if (i >= 8) loudest = std::max(loudest, std::fabs(out.left[i] - level * in[i] * 0.25f));
    }
    EXPECT_LE(loudest, level * 0.942809f * 1.0001f);
    EXPECT_GT(loudest, level * 0.9f);  // the ring does saturate
}

// Whole ticks whose heads stay behind them run four frames at a time; the
// samples are those of every frame alone. The cutoff sweeps from the top of
// its range to the bottom and back, so that at 44.1 kHz the heads pass
// between a sample or two behind the writer (frame by frame) and far behind
// (four at a time), and at 192 kHz stay far; resonance high, a loud stretch
// of input to drive the ring's clip, level and pan moving, the heads spread,
// calls of changing length that begin inside ticks.
TEST(FilterCM, TicksFourFramesAtATimeRenderWhatFramesAloneRender) {
    const auto render = [](float rate, bool lanes, bool gathered) {
        Comb comb(rate, 70);
        comb.fx.part().setLanes(lanes, gathered);
        constexpr int kFrames = 12000;
        constexpr int kCalls[] = {64, 13, 8, 1, 30, 256, 57};
        std::uint32_t noise = 99;
        const std::vector<float> input = VariatorRig::noise(noise, kFrames, 3000, 4000, 0.4f, 16.0f);
        StereoSignal out;
        out.left.assign(kFrames, 0.0f);
        out.right.assign(kFrames, 0.0f);
        const auto streams = [](int s, long frame) {
            const float t = static_cast<float>(frame % 6000) / 6000.0f;
            const float sweep = t < 0.5f ? 1.0f - 2.0f * t : 2.0f * t - 1.0f;
            if (s == VariatorTone_c::kCutoff) return sweep;
            if (s == VariatorTone_c::kResonance) return 0.95f;
            if (s == VariatorTone_c::kLevel) return 0.5f + 0.5f * t;
            if (s == VariatorTone_c::kPan) return 0.8f * sweep - 0.4f;
            return 0.0f;
        };
        for (int start = 0, call = 0; start < kFrames; ++call) {
            const int count = std::min(kCalls[call % std::size(kCalls)], kFrames - start);
            VariatorRig& rig = comb.rig;
            rig.beginCall(start, count, input.data() + start, streams);
            comb.fx.part().setTickOffset(start % 8);
            comb.fx.part().render(count);
            float* l = nullptr;
            float* r = nullptr;
            rig.output().stereoReadPointers(&l, &r, count);
            std::copy_n(l, count, out.left.begin() + start);
            std::copy_n(r, count, out.right.begin() + start);
            start += count;
        }
        return out;
    };
    Comb probe(44100.0f);
    probe.fx.part().setLanes(true);
    if (!probe.fx.part().lanes()) GTEST_SKIP() << "no AVX2 on this CPU or build";
    for (const float rate : {44100.0f, 192000.0f}) {
        const StereoSignal alone = render(rate, false, true);
        float peak = 0.0f;
        for (float x : alone.left) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.1f) << rate;
        // The ring read by vector gathers and by loads.
        for (const bool gathered : {true, false}) {
            const StereoSignal lanes = render(rate, true, gathered);
            for (std::size_t i = 0; i < alone.left.size(); ++i) {
                ASSERT_EQ(lanes.left[i], alone.left[i])
                    << "rate " << rate << ", gathered " << gathered << ", frame " << i;
                ASSERT_EQ(lanes.right[i], alone.right[i])
                    << "rate " << rate << ", gathered " << gathered << ", frame " << i;
            }
        }
    }
}

}  // namespace
