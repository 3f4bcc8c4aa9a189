// The noise generator's spectra: octave-band levels of white, "pink" and
// "brown" noise against the kinds' defining recursions, and ring modulation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "modules/generators/OscNoiseWPB.h"
#include "platform/os/Random.h"
#include "tests/modules/generators/GeneratorRig.h"
#include "tests/modules/generators/Spectrum.h"

namespace {

using Rig = GeneratorRig<OscNoiseWPB_c>;

constexpr double kRate = 44100.0;
constexpr std::size_t kSegment = 16384;

// Octave bands centred on 63 Hz .. 16 kHz.
const double kCentres[] = {62.5, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

std::vector<double> octaveLevels(const std::vector<float>& x) {
    const std::vector<double> psd = spectrum::welch(x, kSegment, kRate);
    const double bin = kRate / static_cast<double>(kSegment);
    std::vector<double> levels;
    for (double fc : kCentres) {
        const double top = std::min(fc * std::sqrt(2.0), 20000.0);
        levels.push_back(10.0 * std::log10(spectrum::bandPower(psd, bin, fc / std::sqrt(2.0), top)));
    }
    return levels;
}

// The kinds as defined, driven by the same table read the same way (8
// entries from a random start 0..127 per tick) with positions from an
// independent generator: white n; pink state += 11000/rate x n + r, x 0.6;
// brown state = (n + state) x 0.9 + r, x 0.33; r pulls the state back
// towards +-0.5 by 5 % (pink) or 6.25 % (brown) of its excess, fixed per tick.
std::vector<float> defined(int mode, int frames) {
    const float* table = OscNoiseWPB_c::noiseTable();
    std::mt19937 positions(99);
    const double c = std::min(11000.0 / kRate, 1.0);
    double state = 0.0;
    double r = 0.0;
    int position = 0;
    std::vector<float> y(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        if (k % 8 == 0) {
            position = static_cast<int>(positions() % 128);
            const double pull = mode == 1 ? 0.05 : 0.0625;
            r = state > 0.5 ? -(state - 0.5) * pull : state < -0.5 ? -(state + 0.5) * pull : 0.0;
        }
        const double n = table[position++];
        double v = n;
        if (mode == 1) {
            state += c * n + r;
            v = 0.6 * state;
        } else if (mode == 2) {
            state = (n + state) * 0.9 + r;
            v = 0.33 * state;
        }
        y[static_cast<std::size_t>(k)] = static_cast<float>(v);
    }
    return y;
}

TEST(OscNoiseWPBTest, OctaveBandsFollowTheDefinedKinds) {
    const int frames = 60 * 44100;
    const char* names[] = {"white", "pink", "brown"};
    std::vector<double> whitePsd;
    for (int mode = 0; mode < 3; ++mode) {
        Rig rig(static_cast<float>(kRate));
        rig.setInt(0, OscNoiseWPB_c::kMode, mode);
        // The same read positions in every kind, whatever ran before in this
        // process: the note seeds them from the process-wide generator.
        os::seedRandom(17);
        rig.start(Note_c(60, 100));
        const std::vector<float> y = rig.render(frames);
        const std::vector<double> measured = octaveLevels(y);
        const std::vector<double> expected = octaveLevels(defined(mode, frames));
        for (std::size_t b = 0; b < measured.size(); ++b) {
            std::printf("[ noise    ] %s %6.0f Hz: %+.2f dB (defined %+.2f dB)\n", names[mode], kCentres[b],
                        measured[b], expected[b]);
            // The two lowest octaves hold few bins of a short table's walk:
            // their estimates spread further (up to 0.4 dB over seeds).
            const double tolerance = kCentres[b] < 200.0 ? 0.75 : 0.5;
            EXPECT_NEAR(measured[b], expected[b], tolerance) << names[mode] << " band " << kCentres[b] << " Hz";
        }
        // Above the tick rate (5.5 kHz) the restoring term, held for each
        // 8-frame tick, hardly shows: the coloured kinds are the white noise
        // through 0.6 x c / (1 - 1/z) and 0.33 x 0.9 / (1 - 0.9/z). (Below it
        // the term adds up to 0.5 dB to the octave at 4 kHz, depending on the
        // process's table: the comparison with the recursions covers it.)
        const std::vector<double> psd = spectrum::welch(y, kSegment, kRate);
        if (mode == 0) {
            whitePsd = psd;
            continue;
        }
        const double bin = kRate / static_cast<double>(kSegment);
        for (double fc : {8000.0, 16000.0}) {
            double shaped = 0.0;
            int bins = 0;
            for (std::size_t k = 0; k < psd.size(); ++k) {
                const double f = static_cast<double>(k) * bin;
                if (f < fc / std::sqrt(2.0) || f >= std::min(fc * std::sqrt(2.0), 20000.0)) continue;
                const std::complex<double> zi = std::exp(std::complex<double>(0.0, -2.0 * M_PI * f / kRate));
                const std::complex<double> h =
                    mode == 1 ? 0.6 * (11000.0 / kRate) / (1.0 - zi) : 0.33 * 0.9 / (1.0 - 0.9 * zi);
                shaped += whitePsd[k] * std::norm(h);
                ++bins;
            }
            const double level = 10.0 * std::log10(spectrum::bandPower(psd, bin, fc / std::sqrt(2.0),
                                                                       std::min(fc * std::sqrt(2.0), 20000.0)));
            EXPECT_NEAR(level, 10.0 * std::log10(shaped / bins), 0.25) << names[mode] << " band " << fc << " Hz";
        }
    }
}

// No kind carries an offset: what the ticks read (8 entries from each start
// 0..127) averages 0, so neither the pink walk nor the brown low-pass drifts
// onto a mean of the random table; the note's level is noise, not offset,
// from its start on (each note starts its state at 0).
TEST(OscNoiseWPBTest, NoKindCarriesAnOffset) {
    const float* table = OscNoiseWPB_c::noiseTable();
    double readMean = 0.0;
    for (int start = 0; start < OscNoiseWPB_c::kStartPositions; ++start)
        for (int i = 0; i < 8; ++i) readMean += table[start + i];
    readMean /= OscNoiseWPB_c::kStartPositions * 8.0;
    EXPECT_NEAR(readMean, 0.0, 1e-6);

    os::seedRandom(23);
    const char* names[] = {"white", "pink", "brown"};
    for (int mode = 0; mode < 3; ++mode) {
        // Forty notes of 100 ms.
        double sum = 0.0, squares = 0.0, noteOffsets = 0.0;
        constexpr int kNote = 4410, kNotes = 40;
        for (int note = 0; note < kNotes; ++note) {
            Rig rig(static_cast<float>(kRate));
            rig.setInt(0, OscNoiseWPB_c::kMode, mode);
            rig.start(Note_c(60, 100));
            const std::vector<float> y = rig.render(kNote);
            double noteSum = 0.0, noteSquares = 0.0;
            for (float v : y) {
                noteSum += v;
                noteSquares += static_cast<double>(v) * v;
            }
            sum += noteSum;
            squares += noteSquares;
            noteOffsets += std::fabs(noteSum / kNote) / std::sqrt(noteSquares / kNote);
        }
        // A walk over four seconds keeps some mean of its own: up to 0.07 of
        // its level over many seeds (an offset of the table made it 0.67).
        const double rms = std::sqrt(squares / (kNote * kNotes));
        EXPECT_LT(std::fabs(sum / (kNote * kNotes)) / rms, 0.15) << names[mode];
        // Within a note a slow walk shows some offset (up to 0.15 over many
        // seeds), never most of the level.
        EXPECT_LT(noteOffsets / kNotes, 0.3) << names[mode];
    }
}

// With the same random start positions, ring modulation by an input
// sample scales the plain noise by it, and the FM mode renders plain.
TEST(OscNoiseWPBTest, RingModulationScalesByTheInput) {
    for (int mode = 0; mode < 3; ++mode) {
        Rig plain(48000.0f);
        plain.setInt(0, OscNoiseWPB_c::kMode, mode);
        os::seedRandom(5);
        plain.start(Note_c(60, 100));
        const std::vector<float> y = plain.render(4800, 100);
        for (int renderMode : {Generator_c::kRingModulation, Generator_c::kFrequencyModulation}) {
            Rig rig(48000.0f);
            rig.setInt(0, OscNoiseWPB_c::kMode, mode);
            rig.part().setRenderMode(renderMode);
            rig.inputSignal = [](int frame) { return std::sin(frame * 0.01f); };
            os::seedRandom(5);
            rig.start(Note_c(60, 100));
            const std::vector<float> out = rig.render(4800, 100);
            for (std::size_t k = 0; k < y.size(); ++k) {
                const float factor = renderMode == Generator_c::kRingModulation ? std::sin(k * 0.01f) : 1.0f;
                ASSERT_NEAR(out[k], factor * y[k], 1e-6f) << "mode " << mode << ", frame " << k;
            }
        }
    }
}

TEST(OscNoiseWPBTest, EveryKindStaysBoundedAtEveryRate) {
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 384000.0f})
        for (int mode = 0; mode < 3; ++mode) {
            Rig rig(rate);
            rig.setInt(0, OscNoiseWPB_c::kMode, mode);
            rig.start(Note_c(60, 100));
            const std::vector<float> y = rig.render(static_cast<int>(rate), 256, 50.0f);  // five copies
            float loudest = 0.0f;
            for (float v : y) loudest = std::max(loudest, std::fabs(v));
            EXPECT_LT(loudest, 20.0f) << "rate " << rate << ", mode " << mode;
            EXPECT_GT(loudest, 0.1f) << "rate " << rate << ", mode " << mode;
        }
    Rig slow(22000.0f);
    slow.start(Note_c(60, 100));
    EXPECT_FALSE(slow.part().isReady());
}

}  // namespace
