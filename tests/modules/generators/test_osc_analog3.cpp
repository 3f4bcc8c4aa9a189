// The analog-style oscillator measured from its output: pitch from zero
// crossings, harmonic and alias levels from spectra, sub-oscillator level,
// unison factors and drift bounds from cycle starts, hard sync from the
// follower's period, and the vector unison kernel against the scalar
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "modules/generators/OscAnalog3.h"
#include "platform/os/Random.h"
#include "tests/modules/generators/GeneratorRig.h"
#include "tests/modules/generators/Spectrum.h"

namespace {

using Rig = GeneratorRig<OscAnalog3_c>;

// Key of a frequency in the default table, and the cents that make it exact.
struct Pitch {
    int key;
    double cents;
};

// Downward zero crossings, linearly interpolated, in samples.
std::vector<double> fallingCrossings(const std::vector<float>& y, std::size_t first) {
    std::vector<double> t;
    for (std::size_t k = first + 1; k < y.size(); ++k)
        if (y[k - 1] > 0.0f && y[k] <= 0.0f)
            t.push_back(static_cast<double>(k - 1) + y[k - 1] / static_cast<double>(y[k - 1] - y[k]));
    return t;
}

// A rig with drift depth 0 playing key (with Waveform, PulseWidth and SubOsc Vol as given).
void setUp(Rig& rig, int key, int waveform = 0, int pulseWidth = 100, int sub = 0) {
    rig.setInt(0, OscAnalog3_c::kWaveform, waveform);
    rig.setInt(0, OscAnalog3_c::kPulseWidth, pulseWidth);
    rig.setInt(0, OscAnalog3_c::kSubOscVol, sub);
    rig.part().drift().setDepth(0.0f);
    rig.start(Note_c(key, 100));
}

// Gain of the smoothing low-pass at f Hz, worked out from its difference
// equations (high = x - low - 0.85 band; band += 0.5 high; low += 0.5 band)
// at the oscillator rate.
double smoothingGain(double f, double oscillatorRate) {
    const std::complex<double> zi = std::exp(std::complex<double>(0.0, -2.0 * M_PI * f / oscillatorRate));
    const double c = 0.5;
    const double q = 0.85;
    const std::complex<double> band = c / (1.0 - zi + c * q * zi + c * c * zi / (1.0 - zi));
    return std::abs(c * band / (1.0 - zi));
}

// Writes the frequencies of the default table's note 69 so that it plays f Hz.
void tuneNote(Rig& rig, int key, float hz) {
    Parameter_c* p = rig.tuning().getParameter(0, NoteFreqTable_c::kFrequencies);
    p->setFloatAt(key, hz);
}

TEST(OscAnalog3Test, SawAt440HzHasTheExactMeanPeriod) {
    Rig rig(44100.0f);
    setUp(rig, 69);
    ASSERT_NEAR(rig.part().noteFrequencyHz(), 440.0, 1e-9);
    const std::vector<float> y = rig.render(44100 + 2205);
    const std::vector<double> t = fallingCrossings(y, 2205);
    ASSERT_GT(t.size(), 400u);
    const double period = (t.back() - t.front()) / static_cast<double>(t.size() - 1);
    EXPECT_NEAR(period, 44100.0 / 440.0, 0.001);
}

// Harmonic n of a sawtooth is 2/(n pi), of a square 4/(n pi) for odd n:
// 1/n of the fundamental, shaped by the smoothing low-pass (+0.34 dB at
// 5 x 441 Hz against 441 Hz), which the expectation includes.
void expectHarmonics(const std::vector<double>& a, int f, std::initializer_list<int> harmonics) {
    const double h1 = a[static_cast<std::size_t>(f)];
    const double rate = 2.0 * 44100.0;
    for (int n : harmonics) {
        const double measured = spectrum::db(a[static_cast<std::size_t>(f * n)] / h1);
        const double shaped = spectrum::db(smoothingGain(f * n, rate) / smoothingGain(f, rate));
        EXPECT_NEAR(measured, spectrum::db(1.0 / n) + shaped, 0.05) << "harmonic " << n;
        std::printf("[ harmonic ] %d Hz h%d: %+.3f dB from 1/n (filter %+.3f dB)\n", f, n,
                    measured - spectrum::db(1.0 / n), shaped);
    }
}

TEST(OscAnalog3Test, SawHarmonicsFallAsOneOverN) {
    Rig rig(44100.0f);
    tuneNote(rig, 69, 441.0f);
    setUp(rig, 69);
    const std::vector<float> y = rig.render(2 * 44100);
    const std::vector<double> a = spectrum::amplitudes(y, 44100, 44100);  // 1 Hz bins, 441 whole cycles
    EXPECT_NEAR(spectrum::db(a[441] / (2.0 / M_PI)), 0.0, 0.05);
    expectHarmonics(a, 441, {2, 3, 4, 5});
}

TEST(OscAnalog3Test, SquareHasOddHarmonicsOnly) {
    Rig rig(44100.0f);
    tuneNote(rig, 69, 441.0f);
    setUp(rig, 69, 100);
    const std::vector<float> y = rig.render(2 * 44100);
    const std::vector<double> a = spectrum::amplitudes(y, 44100, 44100);
    const double h1 = a[441];
    EXPECT_NEAR(spectrum::db(h1 / (4.0 / M_PI)), 0.0, 0.05);
    expectHarmonics(a, 441, {3, 5});
    EXPECT_LT(spectrum::db(a[441 * 2] / h1), -80.0);
    EXPECT_LT(spectrum::db(a[441 * 4] / h1), -80.0);
}

// A pulse of width w is high for w / 2 of the cycle: duty d = 0.25 for
// "PulseWidth" 0.5. Its harmonic n is |sin(n pi d)| / n relative to the
// fundamental's sin(pi d): -3.01 dB at n = 2 and a null at n = 4. The shape
// stream widens it: shape 1.5 gives width 0.5 + 0.5 x 0.95 = 0.975.
TEST(OscAnalog3Test, PulseWidthSetsTheDutyCycle) {
    struct Case {
        int pulseWidth;
        float shape;
        double duty;
    };
    for (Case c : {Case{50, 1.0f, 0.25}, Case{20, 1.0f, 0.1}, Case{50, 1.5f, 0.4875}}) {
        Rig rig(44100.0f);
        tuneNote(rig, 69, 443.0f);  // harmonics and their aliases on different bins
        rig.shape.fill(c.shape);
        setUp(rig, 69, 100, c.pulseWidth);
        const std::vector<float> y = rig.render(2 * 44100);
        const std::vector<double> a = spectrum::amplitudes(y, 44100, 44100);
        const double h1 = a[443];
        for (int n = 2; n <= 5; ++n) {
            const double expected = std::fabs(std::sin(n * M_PI * c.duty)) / n / std::sin(M_PI * c.duty) *
                                    smoothingGain(443.0 * n, 88200.0) / smoothingGain(443.0, 88200.0);
            const double measured = a[static_cast<std::size_t>(443 * n)] / h1;
            if (expected < 1e-3)
                EXPECT_LT(spectrum::db(measured), -50.0) << "width " << c.pulseWidth << ", harmonic " << n;
            else
                EXPECT_NEAR(spectrum::db(measured), spectrum::db(expected), 0.1)
                    << "width " << c.pulseWidth << ", shape " << c.shape << ", harmonic " << n;
        }
    }
}

// Frequencies above a quarter of the oscillator rate drop by octaves.
TEST(OscAnalog3Test, TooHighNotesDropByOctaves) {
    struct Case {
        float rate;
        float hz;
        int expected;
    };
    for (Case c : {Case{44100.0f, 20000.0f, 10000}, Case{44100.0f, 44000.0f, 11000}, Case{96000.0f, 30000.0f, 15000}}) {
        Rig rig(c.rate);
        tuneNote(rig, 69, c.hz);
        setUp(rig, 69);
        const int n = static_cast<int>(c.rate);
        const std::vector<double> a =
            spectrum::amplitudes(rig.render(2 * n), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
        std::size_t peak = 1;
        for (std::size_t k = 1; k < a.size(); ++k)
            if (a[k] > a[peak]) peak = k;
        EXPECT_EQ(static_cast<int>(peak), c.expected) << c.hz << " Hz at " << c.rate;
    }
}

TEST(OscAnalog3Test, SubOscillatorIsAQuarterLevelSquareAnOctaveDown) {
    Rig rig(44100.0f);
    tuneNote(rig, 69, 882.0f);
    setUp(rig, 69, 0, 100, 50);
    const std::vector<float> y = rig.render(2 * 44100);
    const std::vector<double> a = spectrum::amplitudes(y, 44100, 44100);
    // A square of amplitude 0.5^2 = 0.25 has a fundamental of 4/pi x 0.25.
    EXPECT_NEAR(spectrum::db(a[441] / (4.0 / M_PI * 0.25)), 0.0, 0.1);
    EXPECT_NEAR(spectrum::db(a[441 * 3] / (4.0 / M_PI * 0.25 / 3)), 0.0, 0.3);
}

TEST(OscAnalog3Test, StrongestAliasOfTheSaw) {
    for (int hz : {1000, 2000, 4000}) {
        Rig rig(44100.0f);
        tuneNote(rig, 69, static_cast<float>(hz));
        setUp(rig, 69);
        const std::vector<float> y = rig.render(2 * 44100);
        const std::vector<double> a = spectrum::amplitudes(y, 44100, 44100);
        double alias = 0.0;
        int aliasHz = 0;
        for (int f = 1; f < 22050; ++f) {
            if (f % hz == 0) continue;
            if (a[static_cast<std::size_t>(f)] > alias) {
                alias = a[static_cast<std::size_t>(f)];
                aliasHz = f;
            }
        }
        double audible = 0.0;
        int audibleHz = 0;
        for (int f = 1; f < 16000; ++f)
            if (f % hz != 0 && a[static_cast<std::size_t>(f)] > audible) {
                audible = a[static_cast<std::size_t>(f)];
                audibleHz = f;
            }
        const double h1 = a[static_cast<std::size_t>(hz)];
        const double level = spectrum::db(alias / h1);
        std::printf("[ alias    ] saw %d Hz: strongest alias %.1f dB at %d Hz; below 16 kHz %.1f dB at %d Hz\n", hz,
                    level, aliasHz, spectrum::db(audible / h1), audibleHz);
        EXPECT_LT(level, -30.0) << hz << " Hz";
    }
}

}  // namespace

namespace {

// Frames at which each copy's sync bits show a cycle start, over a render.
struct CycleStarts {
    std::vector<double> frames[Generator_c::kUnisonCopies];
    void attach(Rig& rig) {
        rig.afterPart = [this, &rig](int, int first, int n) {
            for (int c = 0; c < Generator_c::kUnisonCopies; ++c)
                for (int k = 0; k < n; ++k)
                    if ((rig.syncArray(c)[k / 32] >> (k % 32)) & 1u) frames[c].push_back(first + k);
        };
    }
    double frequency(int copy, double rate) const {
        const std::vector<double>& f = frames[copy];
        return (static_cast<double>(f.size()) - 1.0) * rate / (f.back() - f.front());
    }
};

TEST(OscAnalog3Test, UnisonCopiesPlayTheirDetuneFactors) {
    Rig rig(44100.0f);
    setUp(rig, 69);
    rig.part().setSyncSource(true);
    CycleStarts starts;
    starts.attach(rig);
    rig.render(10 * 44100, 256, 10.0f);
    // The oscillator's own order of detune factors for d = 10.
    const double factors[] = {1.0, 1.011, 1.0056, 0.994, 0.9883};
    for (int c = 0; c < Generator_c::kUnisonCopies; ++c)
        EXPECT_NEAR(starts.frequency(c, 44100.0) / (440.0 * factors[c]), 1.0, 1e-5) << "copy " << c;
}

TEST(OscAnalog3Test, DriftStaysWithinItsDepthInCents) {
    os::seedRandom(1234);
    Rig rig(44100.0f);
    rig.setInt(0, OscAnalog3_c::kWaveform, 0);
    rig.start(Note_c(69, 100));
    rig.part().drift().setDepth(0.2f);
    ASSERT_DOUBLE_EQ(rig.part().drift().depth(), 0.1);
    const std::vector<float> y = rig.render(10 * 44100);
    const std::vector<double> t = fallingCrossings(y, 0);
    // A drift of +-0.1 (units of 48 semitones) moves the pitch by at most the
    // factor P(+-0.1)^4.
    const double bound =
        1200.0 * std::max(std::log2(Generator_c::pitchFactor(0.1)), -std::log2(Generator_c::pitchFactor(-0.1)));
    double largest = 0.0;
    for (std::size_t i = 8; i < t.size(); i += 8) {
        const double hz = 8.0 * 44100.0 / (t[i] - t[i - 8]);
        const double cents = 1200.0 * std::log2(hz / 440.0);
        ASSERT_LE(std::fabs(cents), bound + 1.0) << "at " << t[i] / 44100.0 << " s";
        largest = std::max(largest, std::fabs(cents));
    }
    EXPECT_GT(largest, 30.0);  // it did drift
    std::printf("[ drift    ] depth 0.1: largest deviation %.1f cents over 10 s (bound %.1f)\n", largest, bound);
}

TEST(OscAnalog3Test, UnisonAdvancesTheDriftFiveTicksPerTick) {
    Rig rig(44100.0f);
    rig.start(Note_c(69, 100));
    rig.part().drift().setRate(0.001f);
    const int before = rig.part().drift().count();
    rig.render(256);
    EXPECT_EQ(rig.part().drift().count(), before - 32);
    rig.render(256, 256, 5.0f);
    EXPECT_EQ(rig.part().drift().count(), before - 32 - 5 * 32);
}

TEST(OscAnalog3Test, OversamplingBelowFiftyKilohertz) {
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 49999.0f, 50000.0f, 96000.0f, 384000.0f}) {
        PartFixture<OscAnalog3_c> f(rate);
        EXPECT_EQ(f.part().oversampling(), rate < 50000.0f ? 2 : 1) << rate;
    }
}

TEST(OscAnalog3Test, FreeRunKeepsThePhaseAcrossNotes) {
    for (bool freeRun : {false, true}) {
        Rig rig(96000.0f);
        rig.setInt(0, OscAnalog3_c::kFreeRun, freeRun ? 1 : 0);
        rig.start(Note_c(60, 100));
        rig.render(1000);
        const double phase = rig.part().workingState().phase;
        rig.start(Note_c(60, 100));
        EXPECT_EQ(rig.part().workingState().phase == phase, freeRun);
        if (!freeRun) {
            EXPECT_GE(rig.part().workingState().phase, 1.0);  // a cycle starts at the first step
        }
    }
}

}  // namespace
