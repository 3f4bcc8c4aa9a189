// The wave-table oscillator measured from its output: pitch from spectral
// peaks, start phase and phase skew from a sine table, band-limiting of
// pitch modulation through the table zones, backwards FM, ring modulation,
// hard-sync marks (and an analog follower locked to them), unison factors,
// readiness without waves, and the vector unison kernel against the scalar
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "modules/generators/OscAnalog3.h"
#include "modules/generators/OscDigital3.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "tests/modules/generators/GeneratorRig.h"
#include "tests/modules/generators/Spectrum.h"
#include "tests/modules/generators/WaveRig.h"

namespace {

using Rig = WaveRig<>;
constexpr double kTwoPi = 2.0 * M_PI;
constexpr int kTriangle = 1;

// The pitch factor of an offset m: P(m)^4 with the polynomial written out.
double pitchFactorOf(double m) {
    const double p = 1.0 + 0.695218770961068 * m + 0.2480732860777168 * m * m + 0.05362607007876781 * m * m * m;
    return p * p * p * p;
}

// Peak frequency of `seconds` of output after a settling second.
double measuredPeak(const std::vector<float>& y, double rate, double low, double high) {
    const auto first = static_cast<std::size_t>(rate);
    const std::size_t n = y.size() - first;
    return spectrum::peakFrequency(spectrum::hannMagnitudes(y, first, n), rate / static_cast<double>(n), low, high);
}

// Zero crossings of y in the given direction, linearly interpolated, in frames.
std::vector<double> crossings(const std::vector<float>& y, bool upward) {
    std::vector<double> t;
    for (std::size_t k = 1; k < y.size(); ++k) {
        const bool crosses = upward ? (y[k - 1] < 0.0f && y[k] >= 0.0f) : (y[k - 1] > 0.0f && y[k] <= 0.0f);
        if (crosses) t.push_back(static_cast<double>(k - 1) + y[k - 1] / static_cast<double>(y[k - 1] - y[k]));
    }
    return t;
}

// Keeps the 44.1 kHz wave store alive for the suite, so that every rig's
// ROM shares it instead of building it again.
class OscDigital3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keeper = new PreparedWaveRom(44100.0f); }
    static void TearDownTestSuite() {
        delete keeper;
        keeper = nullptr;
    }
    static PreparedWaveRom* keeper;
};
PreparedWaveRom* OscDigital3Test::keeper = nullptr;

TEST_F(OscDigital3Test, A440NoteWithoutDriftPeaksAt440Hz) {
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        Rig rig(rate);
        rig.mix(Rig::kSawtooth);
        rig.stopDrift();
        rig.start(Note_c(69, 100));
        EXPECT_NEAR(rig.part().baseIncrement(), 440.0 / rate * 1024.0, 1e-5 * 440.0 / rate * 1024.0);
        const std::vector<float> y = rig.render(static_cast<int>(5 * rate));
        const double f = measuredPeak(y, rate, 100.0, 2000.0);
        std::printf("[ pitch    ] %.0f Hz: peak at %.4f Hz\n", rate, f);
        EXPECT_NEAR(f, 440.0, 0.1) << rate << " Hz";
    }
    Rig rig(44100.0f);
    rig.start(Note_c(69, 100));
    EXPECT_NEAR(rig.part().baseIncrement(), 10.2168, 1e-4);  // table samples per frame
}

// A wave at range r sounds at 2^r times the note: mixing a sine at -2 with a
// sine at +2 (equal shares) plays 440 / 4 and 440 x 4 Hz at equal levels and
// nothing at 440 Hz.
TEST_F(OscDigital3Test, RangesScaleThePitchOfEachWave) {
    Rig rig(44100.0f);
    rig.mix(Rig::kSine, -2, Rig::kSine, 2, 50);
    rig.stopDrift();
    rig.start(Note_c(69, 100));
    const std::vector<float> y = rig.render(5 * 44100);
    const auto first = static_cast<std::size_t>(44100);
    const std::size_t n = y.size() - first;
    const double binHz = 44100.0 / static_cast<double>(n);
    const std::vector<double> m = spectrum::hannMagnitudes(y, first, n);
    EXPECT_NEAR(spectrum::peakFrequency(m, binHz, 50.0, 300.0), 110.0, 0.1);
    EXPECT_NEAR(spectrum::peakFrequency(m, binHz, 1000.0, 3000.0), 1760.0, 0.1);
    auto at = [&](double f) { return m[static_cast<std::size_t>(std::lround(f / binHz))]; };
    EXPECT_NEAR(spectrum::db(at(1760.0) / at(110.0)), 0.0, 0.1);
    EXPECT_LT(spectrum::db(at(440.0) / at(110.0)), -80.0);
}

// "Phase" p starts every copy at table index 1,024 p: a sine table answers
// sin(2 pi p) at the first frame.
TEST_F(OscDigital3Test, PhaseSetsTheStartIndexOfEveryCopy) {
    for (int phase : {0, 25, 50, 75}) {
        Rig rig(44100.0f);
        rig.mix(Rig::kSine);
        rig.stopDrift();
        rig.setInt(0, OscDigital3_c::kPhase, phase);
        rig.start(Note_c(69, 100));
        for (int c = 0; c < Generator_c::kUnisonCopies; ++c)
            EXPECT_DOUBLE_EQ(rig.part().copyPhase(c), phase / 100.0 * 1024.0);
        const std::vector<float> y = rig.render(8);
        EXPECT_NEAR(y[0], std::sin(kTwoPi * phase / 100.0), 1e-6) << "phase " << phase;
    }
    // A retrigger keeps the running phase; FreeRun starts at random whole indexes.
    Rig rig(44100.0f);
    rig.setInt(0, OscDigital3_c::kPhase, 25);
    rig.start(Note_c(69, 100));
    rig.render(100);
    const double running = rig.part().copyPhase(0);
    rig.start(Note_c(72, 100), 0, 0, true);
    EXPECT_EQ(rig.part().copyPhase(0), running);
    rig.setInt(0, OscDigital3_c::kFreeRun, 1);
    os::seedRandom(5);
    rig.start(Note_c(69, 100));
    int distinct = 0;
    for (int c = 0; c < Generator_c::kUnisonCopies; ++c) {
        const double p = rig.part().copyPhase(c);
        EXPECT_EQ(p, std::floor(p));
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 1024.0);
        if (c > 0 && p != rig.part().copyPhase(0)) ++distinct;
    }
    EXPECT_GT(distinct, 0);
}

// Skew d = 1.99 with one table sample per frame: the first half cycle (512
// frames) reads table positions 0 .. 512 x 1.99 = 1,018.88, so the sine's
// downward zero crossing (position 512) falls at frame 512 / 1.99 and the
// second half covers the last 5.12 samples up to the next cycle at frame 1,024.
TEST_F(OscDigital3Test, SkewPutsMostOfTheTableIntoTheFirstHalfCycle) {
    Rig rig(44100.0f);
    rig.mix(Rig::kSine);
    rig.stopDrift();
    rig.tune(69, 44100.0f / 1024.0f);
    rig.shape.fill(1.99f);
    rig.start(Note_c(69, 100));
    const std::vector<float> y = rig.render(1100);
    const std::vector<double> down = crossings(y, false);
    ASSERT_FALSE(down.empty());
    EXPECT_NEAR(down[0], 512.0 / 1.99, 0.01);
    // The position at frame 512, read back from the sine: 1,024 + asin(y) / 2 pi x 1,024.
    const double position = 1024.0 + std::asin(y[512]) / kTwoPi * 1024.0;
    EXPECT_NEAR(position, 1018.88, 0.01);
    const std::vector<double> up = crossings(y, true);
    ASSERT_FALSE(up.empty());
    EXPECT_NEAR(up[0], 1024.0, 0.5);
}

// Pitch stream 0.2 lifts the frequency by P(0.2)^4 and selects zone
// trunc(0.2 x 16.01) = 3: the table band-limited for the note 9 steps up.
// A sawtooth at key 96 (2,093 Hz) then sounds at 3,653 Hz with harmonics
// 1..4 only (the zone built for note 107 keeps partials below 0.475 x the
// rate at 3,951 Hz); its own zone's table (built for note 98) would carry
// harmonics up to 7, whose alias would fall at 44,100 - 7 f.
TEST_F(OscDigital3Test, PitchModulationSwitchesToTheBandLimitedZone) {
    Rig rig(44100.0f);
    rig.mix(Rig::kSawtooth);
    rig.stopDrift();
    rig.pitch.fill(0.2f);
    rig.start(Note_c(96, 100));
    const std::vector<float> y = rig.render(3 * 44100);
    EXPECT_EQ(rig.part().copyZone(0), 3);
    const double f0 = 440.0 * std::pow(2.0, 27.0 / 12.0) * pitchFactorOf(0.2);
    const auto first = static_cast<std::size_t>(44100);
    const std::size_t n = y.size() - first;
    const double binHz = 44100.0 / static_cast<double>(n);
    const std::vector<double> m = spectrum::hannMagnitudes(y, first, n);
    EXPECT_NEAR(spectrum::peakFrequency(m, binHz, 1000.0, 5000.0), f0, 0.1);
    auto level = [&](double f) {
        double peak = 0.0;
        for (std::size_t k = 0; k < m.size(); ++k)
            if (std::fabs(static_cast<double>(k) * binHz - f) < 3.0) peak = std::max(peak, m[k]);
        return peak;
    };
    const double h1 = level(f0);
    for (int h = 2; h <= 4; ++h)
        EXPECT_NEAR(spectrum::db(level(h * f0) / h1), spectrum::db(1.0 / h), 0.5) << "harmonic " << h;
    EXPECT_LT(spectrum::db(level(5 * f0) / h1), -70.0);
    EXPECT_LT(spectrum::db(level(6 * f0) / h1), -70.0);
    EXPECT_LT(spectrum::db(level(44100.0 - 7 * f0) / h1), -70.0);
}

// Through-zero FM: the input scales the phase step, so a constant input of
// -0.5 plays the note at half speed backwards (a sine then starts downwards)
// and 2 at twice the speed; the phase stays within one cycle.
TEST_F(OscDigital3Test, FrequencyModulationScalesAndReversesThePhaseStep) {
    struct Case {
        float input;
        double hz;
    };
    for (const Case c : {Case{-0.5f, 220.0}, Case{2.0f, 880.0}, Case{1.0f, 440.0}}) {
        Rig rig(44100.0f);
        rig.mix(Rig::kSine);
        rig.stopDrift();
        rig.part().setRenderMode(Generator_c::kFrequencyModulation);
        rig.inputSignal = [c](int) { return c.input; };
        // Backwards the phase wraps below 0 at once; forwards it passes
        // 1,024 at the end of a call and wraps at the next frame.
        const double highest = c.input < 0.0f ? 1024.0 : 2048.0;
        bool bounded = true;
        rig.afterPart = [&rig, &bounded, highest](int, int, int) {
            for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy)
                bounded = bounded && rig.part().copyPhase(copy) >= 0.0 && rig.part().copyPhase(copy) <= highest;
        };
        rig.start(Note_c(69, 100));
        const std::vector<float> y = rig.render(5 * 44100, 100);
        EXPECT_TRUE(bounded) << "input " << c.input;
        EXPECT_NEAR(measuredPeak(y, 44100.0, 50.0, 2000.0), c.hz, 0.1) << "input " << c.input;
        EXPECT_EQ(y[1] < 0.0f, c.input < 0.0f) << "input " << c.input;
    }
}

// Ring modulation multiplies the plain output by the input, frame by frame.
// The ring kernel keeps its phase in single precision between calls (it
// moves by up to 3e-5 table samples per call), so the waves are gentle ones
// (sine and triangle), on which that phase difference stays below 1e-4.
TEST_F(OscDigital3Test, RingModulationMultipliesByTheInput) {
    Rig plain(44100.0f);
    Rig ring(44100.0f);
    auto input = [](int frame) { return static_cast<float>(0.7 * std::sin(frame * 0.0123) + 0.2); };
    for (Rig* rig : {&plain, &ring}) {
        rig->mix(Rig::kSine, 0, kTriangle, 1, 40);
        rig->stopDrift();
        rig->inputSignal = input;
        rig->pitch.fill(0.05f);
        rig->start(Note_c(57, 100));
    }
    ring.part().setRenderMode(Generator_c::kRingModulation);
    const std::vector<float> p = plain.render(20000, 77, 12.0f);
    const std::vector<float> r = ring.render(20000, 77, 12.0f);
    float loudest = 0.0f;
    for (std::size_t k = 0; k < p.size(); ++k) {
        ASSERT_NEAR(r[k], p[k] * input(static_cast<int>(k)), 1e-4f) << "frame " << k;
        loudest = std::max(loudest, std::fabs(r[k]));
    }
    EXPECT_GT(loudest, 1.0f);
}

// A sync source in plain mode marks the frame of every cycle start. At
// 32,768 Hz a 256 Hz note steps exactly 8 table samples per frame: from
// "Phase" 0.3 (index 307.2) the phase passes 1,024 at frame 90 and then
// every 128 frames. The FM and ring kernels mark nothing. An analog
// follower reading the marks repeats with the source's period.
TEST_F(OscDigital3Test, SyncSourceMarksEveryCycleStart) {
    constexpr float kRate = 32768.0f;
    constexpr int kPeriod = 128;
    const PreparedWaveRom keeper32k(kRate);  // one wave store for the rigs below
    for (int mode : {Generator_c::kPlain, Generator_c::kFrequencyModulation, Generator_c::kRingModulation}) {
        Rig rig(kRate);
        rig.stopDrift();
        rig.tune(69, 256.0f);
        rig.setInt(0, OscDigital3_c::kPhase, 30);
        rig.part().setSyncSource(true);
        rig.part().setRenderMode(mode);
        rig.inputSignal = [](int) { return 1.0f; };
        std::vector<int> marks;
        rig.afterPart = [&rig, &marks](int, int first, int n) {
            for (int k = 0; k < n; ++k)
                if ((rig.syncArray(0)[k / 32] >> (k % 32)) & 1u) marks.push_back(first + k);
        };
        rig.start(Note_c(69, 100));
        rig.render(10 * kChunkFrames);
        if (mode != Generator_c::kPlain) {
            EXPECT_TRUE(marks.empty()) << "mode " << mode;
            continue;
        }
        ASSERT_EQ(marks.size(), 20u);
        for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], 90 + kPeriod * static_cast<int>(i));
    }

    Rig source(kRate);
    GeneratorRig<OscAnalog3_c> follower(kRate);
    source.stopDrift();
    source.tune(69, 256.0f);
    source.part().setSyncSource(true);
    follower.part().attachToVoice(nullptr, source.syncArrays());
    follower.part().setSyncFollower(true);
    follower.part().drift().setDepth(0.0f);
    follower.setInt(0, OscAnalog3_c::kWaveform, 30);
    source.start(Note_c(69, 100));
    follower.start(Note_c(74, 100));
    std::vector<float> y;
    for (int chunk = 0; chunk < 200; ++chunk) {
        source.render(kChunkFrames);
        const std::vector<float> part = follower.render(kChunkFrames);
        y.insert(y.end(), part.begin(), part.end());
    }
    float periodic = 0.0f;
    float unsynced = 0.0f;
    for (std::size_t k = y.size() / 2; k < y.size(); ++k) {
        periodic = std::max(periodic, std::fabs(y[k] - y[k - kPeriod]));
        unsynced = std::max(unsynced, std::fabs(y[k] - y[k - kPeriod - 1]));
    }
    EXPECT_LT(periodic, 1e-4f);
    EXPECT_GT(unsynced, 0.05f);
}

// Generator_c's unison pass: five copies of a sine at 440 Hz x 1, 1.011,
// 0.9883, 0.9944 and 1.006 for a detune of 10.
TEST_F(OscDigital3Test, UnisonCopiesPlayTheirDetuneFactors) {
    for (bool vector : {true, false}) {
        Rig rig(44100.0f);
        rig.mix(Rig::kSine);
        rig.stopDrift();
        rig.part().setVectorKernel(vector);
        rig.start(Note_c(69, 100));
        const std::vector<float> y = rig.render(9 * 44100, kChunkFrames, 10.0f);
        const auto first = static_cast<std::size_t>(44100);
        const std::size_t n = y.size() - first;
        const double binHz = 44100.0 / static_cast<double>(n);
        const std::vector<double> m = spectrum::hannMagnitudes(y, first, n);
        for (double factor : {1.0, 1.011, 0.9883, 0.9944, 1.006}) {
            const double f = 440.0 * factor;
            EXPECT_NEAR(spectrum::peakFrequency(m, binHz, f - 0.6, f + 0.6), f, 0.05)
                << "factor " << factor << (vector ? " (vector)" : " (scalar)");
        }
    }
}

// Without waves to play (no ROM, or one never prepared) or at 1,000 Hz the
// oscillator is not ready, a note start does nothing, it renders nothing,
// and its tables are the ROM's silent table, never null.
TEST_F(OscDigital3Test, NotReadyWithoutWaves) {
    GeneratorRig<OscDigital3_c> bare(44100.0f);
    EXPECT_FALSE(bare.part().isReady());
    WaveROM3C_c unprepared;
    bare.part().setWaveRom(&unprepared);
    EXPECT_FALSE(bare.part().isReady());
    bare.start(Note_c(69, 100));
    for (int c = 0; c < Generator_c::kUnisonCopies; ++c) EXPECT_EQ(bare.part().copyTable(c), WaveROM3_c::silentTable());
    for (float v : bare.render(512, 64, 20.0f)) ASSERT_EQ(v, 0.0f);

    Rig slow(1000.0f);
    EXPECT_FALSE(slow.part().isReady());
    Rig ready(1001.0f);
    EXPECT_TRUE(ready.part().isReady());
}

// A slot the audio side gives other waves is mixed while read until the
// user-interface side makes its own tables: five copies, drifting apart
// into zones of their own, sweeping the pitch across many zones (more than
// the ROM's read tables), each kernel, play the same samples throughout as
// an oscillator whose slot had its own tables from the start.
TEST_F(OscDigital3Test, ASlotMixedWhileReadPlaysTheSamplesOfItsOwnTables) {
    for (bool vector : {true, false}) {
        Rig own(44100.0f);
        Rig read(44100.0f);
        own.mix(Rig::kSawtooth, -1, 40, 1, 35);
        {
            const os::ThreadRoleScope audio(os::ThreadRole::Audio);
            read.mix(Rig::kSawtooth, -1, 40, 1, 35);
        }
        ASSERT_TRUE(read.waves.rom().isMixedWhileRead(0));
        std::vector<float> out[2];
        Rig* rigs[] = {&own, &read};
        for (Rig* rig : rigs) {
            rig->part().drift().setRate(10.0f);
            rig->part().drift().setDepth(0.4f);
            rig->part().setVectorKernel(vector);
            rig->fill = [rig](int first, int) {
                for (int t = 0; t < Rig::kTicks; ++t) {
                    const double x = (first / kControlDivider + t) * 0.02;
                    rig->pitch[static_cast<std::size_t>(t)] = static_cast<float>(0.9 * std::sin(x));
                }
            };
        }
        // Both hold the same note with the same drift; halfway the idle
        // gives the slot its own tables.
        for (Rig* rig : rigs) {
            os::seedRandom(5);
            rig->start(Note_c(60, 100));
        }
        read.part().drift() = own.part().drift();
        for (int half = 0; half < 2; ++half) {
            for (int r = 0; r < 2; ++r) {
                const std::vector<float> y = rigs[r]->render(30000, 100, 23.0f);
                out[r].insert(out[r].end(), y.begin(), y.end());
            }
            EXPECT_EQ(read.waves.rom().isMixedWhileRead(0), half == 0);
            read.waves.rom().makeOwnTables();
        }
        EXPECT_FALSE(read.waves.rom().isMixedWhileRead(0));
        ASSERT_EQ(out[0].size(), out[1].size());
        float loudest = 0.0f;
        for (std::size_t k = 0; k < out[0].size(); ++k) {
            ASSERT_EQ(out[1][k], out[0][k]) << (vector ? "vector " : "scalar ") << k;
            loudest = std::max(loudest, std::fabs(out[0][k]));
        }
        EXPECT_GT(loudest, 0.5f);
    }
}

// ---- the several-frame reads against the frame-at-a-time reference

struct KernelCase {
    float rate;
    int mode;
};

class OscDigital3VectorTest : public ::testing::TestWithParam<KernelCase> {
protected:
    // Keeps the wave stores of the two rates alive for the suite.
    static void SetUpTestSuite() {
        keepers[0] = new PreparedWaveRom(44100.0f);
        keepers[1] = new PreparedWaveRom(192000.0f);
    }
    static void TearDownTestSuite() {
        for (PreparedWaveRom*& k : keepers) {
            delete k;
            k = nullptr;
        }
    }
    static PreparedWaveRom* keepers[2];
};
PreparedWaveRom* OscDigital3VectorTest::keepers[2] = {};

// The two rigs of a kernel comparison: the same sawtooth mix, note, drift,
// input and modulated level, pitch and skew, the first reading several
// frames at a time, the second a frame at a time. tickOffsets: each
// call begins where its first frame falls in the control ticks, as a voice
// tells its generators.
void setUpKernelRigs(Rig* (&rigs)[2], const KernelCase& c, bool tickOffsets) {
    for (int r = 0; r < 2; ++r) {
        Rig& rig = *rigs[r];
        rig.part().setVectorKernel(r == 0);
        rig.part().setSyncSource(true);
        rig.part().setRenderMode(c.mode);
        rig.mix(Rig::kSawtooth, -1, 40, 1, 35);
        rig.setInt(0, OscDigital3_c::kPhase, 30);
        rig.start(Note_c(50, 100));
        rig.part().drift().setRate(10.0f);
        rig.part().drift().setDepth(0.05f);
        rig.fill = [&rig, tickOffsets](int first, int) {
            if (tickOffsets) rig.part().setTickOffset(first % kControlDivider);
            for (int t = 0; t < Rig::kTicks; ++t) {
                const double x = (first / kControlDivider + t) * 0.013;
                rig.level[static_cast<std::size_t>(t)] = static_cast<float>(0.8 + 0.3 * std::sin(x * 3.1));
                rig.pitch[static_cast<std::size_t>(t)] = static_cast<float>(0.4 * std::sin(x * 1.7));
                rig.shape[static_cast<std::size_t>(t)] = static_cast<float>(1.0 + 0.9 * std::sin(x * 2.3));
            }
        };
        rig.inputSignal = [](int frame) { return static_cast<float>(0.3 + 1.4 * std::sin(frame * 0.0431)); };
    }
    rigs[1]->part().drift() = rigs[0]->part().drift();
}

using TableReads = OscDigital3_c::TableReads;

// Every way of reading the tables this CPU runs, and its name.
std::vector<std::pair<TableReads, const char*>> tableReadsToTry() {
    std::vector<std::pair<TableReads, const char*>> ways = {{TableReads::kFour, "four at a time"}};
    if (OscDigital3_c::cpuReadsEightFrames()) {
        ways.emplace_back(TableReads::kEightGathered, "eight at a time, gathered");
        ways.emplace_back(TableReads::kEightLoaded, "eight at a time, loaded");
    }
    return ways;
}

// Unison passes of five copies (and single copies after them), over calls
// of every length whose control ticks begin anywhere, with the copies side
// by side (where the CPU reads eight frames at a time, by gathers and by
// loads) and in turn: sample for sample, sync mark for mark and phase for
// phase the frame-at-a-time reference.
TEST_P(OscDigital3VectorTest, UnisonPassesMatchTheReference) {
    const KernelCase c = GetParam();
    for (const auto& [reads, how] : tableReadsToTry()) {
        for (const bool tickOffsets : {false, true}) {
            Rig several(c.rate);
            Rig reference(c.rate);
            Rig* rigs[] = {&several, &reference};
            setUpKernelRigs(rigs, c, tickOffsets);
            several.part().setTableReads(reads);
            ASSERT_EQ(several.part().tableReads(), reads);

            const int chunks[] = {256, 1, 37, 200, 8, 255, 64, 3, 13, 7};
            std::vector<float> out[2];
            std::vector<std::uint32_t> bits[2];
            for (int r = 0; r < 2; ++r) {
                Rig& rig = *rigs[r];
                rig.afterPart = [&rig, &bits, r](int, int, int) {
                    for (int a = 0; a < Generator_c::kUnisonCopies; ++a)
                        bits[r].insert(bits[r].end(), rig.syncArray(a), rig.syncArray(a) + Generator_c::kSyncWords);
                };
                os::seedRandom(77);
                for (int round = 0; round < 40; ++round)
                    for (int n : chunks) {
                        const std::vector<float> y = rig.render(n, n, 23.0f);
                        out[r].insert(out[r].end(), y.begin(), y.end());
                    }
                // Single copies afterwards continue copy 0.
                const std::vector<float> y = rig.render(1024);
                out[r].insert(out[r].end(), y.begin(), y.end());
            }
            ASSERT_EQ(out[0].size(), out[1].size());
            float loudest = 0.0f;
            for (std::size_t k = 0; k < out[0].size(); ++k) {
                ASSERT_EQ(out[0][k], out[1][k]) << "frame " << k << ", copies " << how;
                loudest = std::max(loudest, std::fabs(out[1][k]));
            }
            EXPECT_GT(loudest, 1.0f);
            EXPECT_EQ(bits[0], bits[1]) << how;
            for (int copy = 0; copy < Generator_c::kUnisonCopies; ++copy) {
                EXPECT_EQ(several.part().copyPhase(copy), reference.part().copyPhase(copy)) << how;
                EXPECT_EQ(several.part().copyZone(copy), reference.part().copyZone(copy)) << how;
            }
        }
    }
}

// A single copy reads its table four frames at a time, or eight where the
// CPU has AVX2 and fast gathers (within each control tick, from the
// positions its phase gives frame by frame): sample for sample, sync mark
// for mark and phase for phase what it renders reading a frame at a time,
// over calls of every length and control ticks that begin anywhere in a
// call.
TEST_P(OscDigital3VectorTest, ASingleCopyReadsSeveralFramesAtATimeAsOneAtATime) {
    const KernelCase c = GetParam();
    for (const auto& [reads, how] : tableReadsToTry()) {
        Rig several(c.rate);
        Rig ones(c.rate);
        Rig* rigs[] = {&several, &ones};
        setUpKernelRigs(rigs, c, true);
        several.part().setTableReads(reads);
        ASSERT_EQ(several.part().tableReads(), reads);

        const int chunks[] = {256, 1, 37, 200, 8, 255, 64, 3, 13, 7, 4, 5, 9, 16};
        std::vector<float> out[2];
        std::vector<std::uint32_t> bits[2];
        for (int r = 0; r < 2; ++r) {
            Rig& rig = *rigs[r];
            rig.afterPart = [&rig, &bits, r](int, int, int) {
                bits[r].insert(bits[r].end(), rig.syncArray(0), rig.syncArray(0) + Generator_c::kSyncWords);
            };
            for (int round = 0; round < 30; ++round)
                for (int n : chunks) {
                    const std::vector<float> y = rig.render(n, n);
                    out[r].insert(out[r].end(), y.begin(), y.end());
                }
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        float loudest = 0.0f;
        for (std::size_t k = 0; k < out[0].size(); ++k) {
            ASSERT_EQ(out[0][k], out[1][k]) << "frame " << k << ", " << how;
            loudest = std::max(loudest, std::fabs(out[1][k]));
        }
        EXPECT_GT(loudest, 0.5f);
        EXPECT_EQ(bits[0], bits[1]);
        EXPECT_EQ(several.part().copyPhase(0), ones.part().copyPhase(0));
        EXPECT_EQ(several.part().copyZone(0), ones.part().copyZone(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, OscDigital3VectorTest,
                         ::testing::Values(KernelCase{44100.0f, 0}, KernelCase{44100.0f, 1}, KernelCase{44100.0f, 2},
                                           KernelCase{192000.0f, 0}, KernelCase{192000.0f, 1},
                                           KernelCase{192000.0f, 2}));

}  // namespace
