// Layer filter: at "Filter Sat" 0 and without sweep the four responses equal
// the analytic Chamberlin responses within 0.1 dB; the LFO sweep (rate from
// "Filter Mod Speed" or a note value, up to 3 x depth octaves either way);
// a sweep that advances by frames whatever the call size; the dry and level
// mix; the tail times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LayerEffectRig.h"
#include "framework/parts/NoteValues.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/GloFil.h"

namespace {

using Rig = LayerEffectRig<GloFil_c>;

void addLfo(Rig& r) {
    r.addLfo([](GloFil_c& f) { return &f.lfo(); });
}

struct ResponseCase {
    int type;
    int cutoff;
    int resonance;  // percent
    float rate;
};

class GloFilResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(GloFilResponse, EqualsTheChamberlinResponseAtSatZero) {
    // g = cutoff x 2 / rate; damping (1 - r)^2. An impulse of 1e-3 keeps
    // the band-pass limit and the saturator linear.
    const ResponseCase c = GetParam();
    Rig r(c.rate);
    addLfo(r);
    r.set(GloFil_c::kSaturation, 0);
    r.set(GloFil_c::kModDepth, 0);
    r.set(GloFil_c::kType, c.type);
    r.set(GloFil_c::kCutoff, c.cutoff);
    r.set(GloFil_c::kResonance, c.resonance);
    const std::vector<float> h = r.impulseResponse(16384, 8, 1e-3f);
    const double g = c.cutoff * 2.0 / c.rate;
    const double d = (1.0 - c.resonance * 0.01) * (1.0 - c.resonance * 0.01);
    for (const double hz : {60.0, 250.0, 900.0, 2500.0, 5000.0, 8000.0, 10000.0}) {
        const ChamberlinResponse a = chamberlinResponse(2.0 * M_PI * hz / c.rate, g, d);
        const std::complex<double> responses[] = {a.lp, a.hp, a.bp, a.br};
        const double expected = std::abs(responses[c.type]);
        const double measured = magnitudeAt(h, hz / c.rate);
        if (expected > 0.01)
            EXPECT_NEAR(decibels(measured / expected), 0.0, 0.1) << hz << " Hz";
        else
            EXPECT_NEAR(measured, expected, 1e-4) << hz << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(TypesCutoffsRates, GloFilResponse,
                         ::testing::Values(ResponseCase{GloFil_c::kLP12, 1000, 50, 44100.0f},
                                           ResponseCase{GloFil_c::kHP12, 3000, 30, 48000.0f},
                                           ResponseCase{GloFil_c::kBP12, 2000, 70, 44100.0f},
                                           ResponseCase{GloFil_c::kBR12, 5000, 40, 96000.0f},
                                           ResponseCase{GloFil_c::kLP12, 10000, 20, 44100.0f},
                                           ResponseCase{GloFil_c::kBP12, 800, 85, 22050.0f}));

// The coefficient at the end of every 8-frame call over `frames` frames.
std::vector<double> coefficientTrace(Rig& r, int frames) {
    std::vector<double> g;
    const std::vector<float> silence(8, 0.0f);
    for (int done = 0; done < frames; done += 8) {
        r.run(silence, 8);
        g.push_back(r.effect().coefficient());
    }
    return g;
}

TEST(GloFil, LfoSweepsTheCutoffUpToThreeOctavesTimesDepth) {
    // Depth 1.00 around 1,000 Hz: the triangle at +1 raises g by P(3)^4 =
    // 8.11, at -1 lowers it by P(-3)^4; the 1.00 Hz LFO peaks a quarter
    // second after its start and bottoms three quarters in.
    Rig r(44100.0f);
    addLfo(r);
    r.set(GloFil_c::kCutoff, 1000);
    r.set(GloFil_c::kModDepth, 100);
    r.effect().restart();
    const std::vector<double> g = coefficientTrace(r, 44100);
    const double g0 = 2000.0 / 44100.0;
    auto poly = [](double x) {
        const double p = ((0.00082312050791077 * x + 0.0157739370387826) * x + 0.174502948013078) * x + 1.0;
        return p * p * p * p;
    };
    const auto hi = std::max_element(g.begin(), g.end());
    const auto lo = std::min_element(g.begin(), g.end());
    EXPECT_NEAR(*hi / g0, poly(3.0), 0.01);
    EXPECT_NEAR(poly(3.0), 8.11, 0.01);
    EXPECT_NEAR(*lo / g0, poly(-3.0), 0.001);
    EXPECT_NEAR((hi - g.begin()) * 8.0, 11025.0, 16.0);
    EXPECT_NEAR((lo - g.begin()) * 8.0, 33075.0, 16.0);
    // A quarter note at 120 BPM: 2 Hz, the peak at an eighth of a second.
    r.set(GloFil_c::kFrequency, 7);
    EXPECT_EQ(r.effect().lfo().getInt(0, LFOSimp_c::kNoteValue), 7);
    r.effect().restart();
    const std::vector<double> fast = coefficientTrace(r, 11025);
    const auto peak = std::max_element(fast.begin(), fast.end());
    EXPECT_NEAR((peak - fast.begin()) * 8.0, 5512.5, 16.0);
}

TEST(GloFil, SpeedReachesTheLfoInHundredths) {
    Rig r(44100.0f);
    addLfo(r);
    r.set(GloFil_c::kModSpeed, 29);
    EXPECT_EQ(r.effect().lfo().getInt(0, LFOSimp_c::kFrequency), 29);
    EXPECT_EQ(r.effect().lfo().getInt(0, LFOSimp_c::kNoteValue), kNoteValueOff);
    r.effect().lfo().setInt(0, LFOSimp_c::kWaveform, LFOSimp_c::kSawtooth);
    r.effect().restart();
    EXPECT_EQ(r.effect().lfo().getInt(0, LFOSimp_c::kWaveform), LFOSimp_c::kTriangle);
}

TEST(GloFil, SweepAdvancesByFramesWhateverTheCallSize) {
    std::vector<float> values;
    std::vector<double> g;
    for (const int block : {256, 1, 7, 13}) {
        Rig r(44100.0f);
        addLfo(r);
        r.set(GloFil_c::kModSpeed, 300);
        r.effect().restart();
        r.run(std::vector<float>(10000, 0.0f), block);
        values.push_back(r.effect().lfoValue());
        g.push_back(r.effect().coefficient());
    }
    for (std::size_t i = 1; i < values.size(); ++i) {
        EXPECT_FLOAT_EQ(values[i], values[0]) << i;
        EXPECT_DOUBLE_EQ(g[i], g[0]) << i;
    }
}

TEST(GloFil, DryWetAndLevel) {
    const std::vector<float> in = sineWave(512, 44100.0f, 700.0, 0.8);
    {
        // "Filter Wet" 0 and -6.0 dB: half the dry signal.
        Rig r(44100.0f);
        addLfo(r);
        r.set(GloFil_c::kWet, 0);
        r.set(GloFil_c::kLevel, -30);
        const StereoSignal out = r.run(in, 256);
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.left[i], 0.5f * in[i], 1e-6) << i;
    }
    {
        // "-oo" silences both paths.
        Rig r(44100.0f);
        addLfo(r);
        r.set(GloFil_c::kWet, 50);
        r.set(GloFil_c::kLevel, -91);
        const StereoSignal out = r.run(in, 256);
        for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    }
}

TEST(GloFil, SaturatorCeilingAtFullSat) {
    // "Filter Sat" 1.00, "Cutoff" 20000 at 96 kHz, no resonance: a loud DC
    // input settles at the saturator's output, about 0.35 (+ 1e-6 x).
    Rig r(96000.0f);
    addLfo(r);
    r.set(GloFil_c::kSaturation, 100);
    r.set(GloFil_c::kModDepth, 0);
    r.set(GloFil_c::kCutoff, 20000);
    const StereoSignal out = r.run(std::vector<float>(4096, 20.0f), 256);
    EXPECT_NEAR(out.left[4095], 20.0 / (20.0 + 0.001001) * 0.35 * 0.999999 + 1e-6 * 20.0, 1e-4);
}

TEST(GloFil, TailTimes) {
    Rig r(44100.0f);
    struct Case {
        int resonance;
        double tail;
    };
    for (const Case c : {Case{0, 0.1}, Case{90, 0.1}, Case{96, 4.1}, Case{99, 25.1}, Case{100, 3600.0}}) {
        r.set(GloFil_c::kResonance, c.resonance);
        EXPECT_NEAR(r.effect().getTailTime(), c.tail, 0.01) << c.resonance;
    }
}

}  // namespace
