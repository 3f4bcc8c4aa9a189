// The factory bank "Ambient Sounds" as a listener meets it: each multi file
// of the committed bank, loaded into an opened and resumed instrument the way
// a host's program change loads it, plays a held five-note chord in host
// blocks and lets it go; the render is measured against what any sound of
// the bank must do.
//
// - It sounds while the keys are held.
// - Its release is not louder than the held chord (by more than 3 dB,
//   unless the table says the sound is meant to rise after the note-off),
//   and it continues the held sound: from the quarter second before the
//   note-off to the quarter second after it, no octave band that carries
//   the sound moves by more than 10 dB against the whole, so a filter that
//   only reaches its set cutoff once the key is let go (or a sound that
//   turns into another) fails.
// - No DC: the (Hann-weighted) mean of every second of each channel stays
//   within 1e-3.
// - No clicks: no burst of the second difference that stands far above
//   everything else within 50 ms, after the chord's onset.
// - The held chord peaks near the -8 dBFS the bank is voiced for.
//
// The random numbers are seeded: those the instrument draws when it is made
// (analog drift, the LFOs' random values) and those a note draws. The noise
// table is drawn once in a process, by whichever test makes the first noise
// generator, and the windows below leave room for what it changes.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/tools/Disk.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBankFolder = fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks" / "Ambient Sounds";

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kHoldFrames = 3 * kRate;  // the chord is let go after 3 s
constexpr int kFrames = kHoldFrames + 2 * kRate;
const int kChord[] = {48, 55, 60, 64, 71};
constexpr int kVelocity = 100;

// The held chord's peak, in dBFS: -8 and what phases and drift move it by.
constexpr double kPeakLow = -11.0;
constexpr double kPeakHigh = -5.0;

// What each multi is meant to do where the bank's rules allow a choice.
struct MultiExpectation {
    const char* name;
    bool releaseRises;  // the release may be louder than the held chord
    bool arpeggiated;   // the steps stop at the note-off: the release is the last step's, not the chord's
};
const MultiExpectation kExpectations[] = {
    {"01 Glass Horizon", false, false},  {"02 Slow Tides", false, false},   {"03 Deep Drone", false, false},
    {"04 Crystal Bells", false, false},  {"05 Arp Bed", false, true},       {"06 Shimmer Strings", false, false},
    {"07 Dust Choir", false, false},     {"08 Frozen Lake", false, false},  {"09 Sub Pulse", false, false},
    {"10 Night Air", false, false},      {"11 Glass Keys", false, false},   {"12 Two Worlds", false, false},
    {"13 Distant Signal", false, false}, {"14 Warm Blanket", false, false}, {"15 Ember Drone", false, false},
    {"16 Init", false, false},
};

void PrintTo(const MultiExpectation& multi, std::ostream* out) { *out << multi.name; }

struct Stereo {
    std::vector<float> left, right;
};

// The multi loaded into a fresh instrument that a host has opened and
// resumed; the chord held for kHoldFrames, then released.
Stereo renderMulti(const std::string& path) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    const os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    os::holdStartSeed(0x1A57u);
    Vesprain_c synth{&TestHost::callback};
    os::holdStartSeed(std::nullopt);
    synth.setSampleRate(static_cast<float>(kRate));
    synth.setBlockSize(kBlock);
    synth.resume();
    Stereo out;
    if (synth.loadBankProgramFile(path.c_str()) <= 0) {
        ADD_FAILURE() << "cannot load " << path;
        synth.close();
        return out;
    }
    // The random numbers a note draws (free-running phases, noise, the
    // per-note analog imprecision) start from the same seeds every run.
    os::seedRandom(0x5EEDu);
    synth.voiceRandom().setSeed(0xB0A7u);

    out.left.resize(kFrames);
    out.right.resize(kFrames);
    for (int at = 0; at < kFrames; at += kBlock) {
        const int n = std::min(kBlock, kFrames - at);
        test_support::MidiEvents events;
        for (int key : kChord) {
            if (at == 0) events.add(0, 0x90, static_cast<unsigned char>(key), kVelocity);
            if (at <= kHoldFrames && kHoldFrames < at + n)
                events.add(kHoldFrames - at, 0x80, static_cast<unsigned char>(key), 0);
        }
        synth.processEvents(events.list());
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        synth.processReplacing(nullptr, outs, n);
    }
    synth.close();
    return out;
}

double rmsDb(const Stereo& s, int from, int to) {
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += double(s.left[i]) * s.left[i] + double(s.right[i]) * s.right[i];
    return 10.0 * std::log10(sum / (2.0 * (to - from)) + 1e-20);
}

// The loudest 100 ms (in steps of 50 ms) of [from, to).
double loudestDb(const Stereo& s, int from, int to) {
    constexpr int kWindow = kRate / 10;
    double loudest = -400.0;
    for (int at = from; at + kWindow <= to; at += kWindow / 2) loudest = std::max(loudest, rmsDb(s, at, at + kWindow));
    return loudest;
}

double peakDb(const Stereo& s) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < s.left.size(); ++i)
        peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return 20.0 * std::log10(peak + 1e-20);
}

// Power (dB) of the octave bands from 177 Hz up in the channels' sum over
// [from, from + kQuarter): Hann-windowed 4096-frame pieces, half
// overlapping, added. The band below 177 Hz holds the chord's lowest note
// alone, whose detuned copies beat: it is left out.
constexpr int kQuarter = kRate / 4, kPiece = 4096, kBands = 7;
constexpr double kFirstBandHz = 176.8;
std::vector<double> octaveBandsDb(const Stereo& s, int from) {
    std::vector<double> in(kPiece);
    std::vector<std::complex<double>> spectrum(kPiece / 2 + 1);
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(kPiece, in.data(), reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    std::vector<double> power(kBands, 1e-20);
    for (int at = from; at + kPiece <= from + kQuarter; at += kPiece / 2) {
        for (int i = 0; i < kPiece; ++i)
            in[i] = (double(s.left[at + i]) + s.right[at + i]) * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / kPiece));
        fftw_execute(plan);
        for (int k = 1; k <= kPiece / 2; ++k) {
            const int band = static_cast<int>(std::floor(std::log2(double(k) * kRate / kPiece / kFirstBandHz)));
            if (band >= 0 && band < kBands) power[band] += std::norm(spectrum[k]);
        }
    }
    fftw_destroy_plan(plan);
    std::vector<double> db(kBands);
    for (int b = 0; b < kBands; ++b) db[b] = 10.0 * std::log10(power[b]);
    return db;
}

double totalDb(const std::vector<double>& bands) {
    double power = 0.0;
    for (double db : bands) power += std::pow(10.0, db / 10.0);
    return 10.0 * std::log10(power);
}

// The largest move of one octave band against the whole, from the quarter
// second before `at` to the quarter second from 20 ms after it, among the
// bands within 20 dB of the loudest on either side; `band` tells which.
double largestBandMove(const Stereo& s, int at, int& band) {
    const std::vector<double> before = octaveBandsDb(s, at - kQuarter);
    const std::vector<double> after = octaveBandsDb(s, at + kRate / 50);
    const double loudestBefore = *std::max_element(before.begin(), before.end());
    const double loudestAfter = *std::max_element(after.begin(), after.end());
    const double totalBefore = totalDb(before), totalAfter = totalDb(after);
    double largest = 0.0;
    band = -1;
    for (int b = 0; b < kBands; ++b) {
        if (before[b] < loudestBefore - 20.0 && after[b] < loudestAfter - 20.0) continue;
        const double move = (after[b] - totalAfter) - (before[b] - totalBefore);
        if (std::fabs(move) > std::fabs(largest)) {
            largest = move;
            band = b;
        }
    }
    return largest;
}

// The largest mean of one channel over any second (Hann-weighted, so that
// the tones themselves leave next to nothing), in steps of a quarter second.
double largestDc(const std::vector<float>& x) {
    constexpr int kWindow = kRate;
    std::vector<double> w(kWindow);
    double weights = 0.0;
    for (int i = 0; i < kWindow; ++i) weights += w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kWindow);
    double largest = 0.0;
    for (std::size_t at = 0; at + kWindow <= x.size(); at += kWindow / 4) {
        double sum = 0.0;
        for (int i = 0; i < kWindow; ++i) sum += w[i] * x[at + i];
        largest = std::max(largest, std::fabs(sum / weights));
    }
    return largest;
}

// Frames (block starts) where a click stands out: the RMS of the second
// difference over a block of 32 frames exceeds three times that of every
// other block within 50 ms (its direct neighbours aside). A waveform's own
// edges repeat within 50 ms at any pitch the chord plays, so they do not
// count; a step, a spike or a gain jump does.
std::vector<int> clickFrames(const std::vector<float>& x, int from) {
    constexpr int kBlockFrames = 32, kReach = kRate / 20 / kBlockFrames, kNeighbours = 3;
    constexpr double kRatio = 3.0, kFloor = 1e-4;
    const int blocks = static_cast<int>(x.size()) / kBlockFrames;
    std::vector<double> energy(static_cast<std::size_t>(blocks));
    for (int b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (int i = std::max(2, b * kBlockFrames); i < (b + 1) * kBlockFrames; ++i) {
            const double d = double(x[i]) - 2.0 * x[i - 1] + x[i - 2];
            sum += d * d;
        }
        energy[b] = std::sqrt(sum / kBlockFrames);
    }
    std::vector<int> found;
    for (int b = from / kBlockFrames; b < blocks; ++b) {
        double around = 0.0;
        for (int c = std::max(0, b - kReach); c < std::min(blocks, b + kReach + 1); ++c)
            if (std::abs(c - b) > kNeighbours) around = std::max(around, energy[c]);
        if (energy[b] > kFloor && energy[b] > kRatio * around) found.push_back(b * kBlockFrames);
    }
    return found;
}

std::vector<std::string> bankFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kBankFolder))
        if (entry.is_regular_file() && entry.path().extension() == ".fxp") names.push_back(entry.path().stem());
    Disk_c::sortNames(names);
    return names;
}

TEST(FactoryBank, SixteenMultisEachWithItsExpectations) {
    const std::vector<std::string> names = bankFiles();
    ASSERT_EQ(names.size(), std::size(kExpectations));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kExpectations[i].name);
}

class FactoryBankMulti : public ::testing::TestWithParam<MultiExpectation> {};

TEST_P(FactoryBankMulti, HeldChordAndReleaseSoundAsVoiced) {
    const MultiExpectation& multi = GetParam();
    const Stereo s = renderMulti((kBankFolder / (std::string(multi.name) + ".fxp")).string());
    ASSERT_EQ(s.left.size(), static_cast<std::size_t>(kFrames));

    const double held = loudestDb(s, 0, kHoldFrames);
    const double release = loudestDb(s, kHoldFrames, kFrames);
    EXPECT_GT(rmsDb(s, kHoldFrames - kRate / 2, kHoldFrames), -40.0) << "the held chord's last half second";
    if (!multi.releaseRises) {
        EXPECT_LE(release, held + 3.0) << "held " << held << " dB";
    }

    // The release goes on from the held sound (a sound that ends at once has
    // no release to compare).
    if (!multi.arpeggiated && rmsDb(s, kHoldFrames + kRate / 50, kHoldFrames + kRate / 50 + kQuarter) > -60.0) {
        int band = -1;
        const double move = largestBandMove(s, kHoldFrames, band);
        EXPECT_LE(std::fabs(move), 10.0) << "the octave band from " << kFirstBandHz * std::pow(2.0, band)
                                         << " Hz moves by " << move << " dB at the note-off";
    }

    EXPECT_LE(largestDc(s.left), 1e-3);
    EXPECT_LE(largestDc(s.right), 1e-3);

    constexpr int kOnset = kRate / 20;  // the chord's own attack
    for (const auto* channel : {&s.left, &s.right}) {
        const std::vector<int> clicks = clickFrames(*channel, kOnset);
        EXPECT_TRUE(clicks.empty()) << clicks.size() << " clicks, the first at " << (clicks.empty() ? 0 : clicks[0])
                                    << " frames";
    }

    const double peak = peakDb(s);
    EXPECT_GE(peak, kPeakLow);
    EXPECT_LE(peak, kPeakHigh);
}

INSTANTIATE_TEST_SUITE_P(AmbientSounds, FactoryBankMulti, ::testing::ValuesIn(kExpectations),
                         [](const ::testing::TestParamInfo<MultiExpectation>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return "Multi" + name;
                         });

}  // namespace
