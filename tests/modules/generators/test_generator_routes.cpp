// Every oscillator route stays finite and bounded: the analog-style and the
// wave-table oscillator in every render route (plain, FM, ring, hard sync,
// FM with hard sync), at sample rates from 22,050 to 384,000 Hz, in render
// calls of 1, 7, 8, 13 and 256 frames, with streams beyond their ranges and
// tuning tables holding huge, infinite, NaN, zero or negative entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/generators/OscAnalog3.h"
#include "modules/generators/OscDigital3.h"
#include "tests/modules/generators/GeneratorRig.h"
#include "tests/modules/generators/WaveRig.h"

namespace {

enum Kind { kAnalog, kDigital };
enum Route { kPlainRoute, kFmRoute, kRingRoute, kSyncRoute, kFmSyncRoute, kRouteCount };
// Tables with entries no file can give; the oscillators must take them in their stride.
enum Tuning { kEqual, kHuge, kInfinite, kNotANumber, kZeroOrNegative, kTuningCount };

constexpr int kBlocks[] = {1, 7, 8, 13, 256};
constexpr int kBlockCount = 5;
constexpr int kKeys[] = {0, 69, 127};
constexpr int kChunks = 16;  // chunks of kChunkFrames per render
const float kPitches[] = {1.0f, -1.0f, 0.37f, std::nanf("")};
const float kShapes[] = {0.0f, 2.0f, 1e6f, std::nanf("")};

void applyTuning(NoteFreqTable_c& tuning, Tuning t) {
    Parameter_c* p = tuning.getParameter(0, NoteFreqTable_c::kFrequencies);
    for (int n = 0; n < NoteFreqTable_c::kNotes; ++n) {
        float v = p->getFloatAt(n);
        switch (t) {
            case kHuge:
                v = n % 2 ? 1e30f : 3.4e38f;
                break;
            case kInfinite:
                // Odd notes at 999,999 cents (infinite in single precision):
                // notes just below them interpolate to an infinite frequency.
                v = n % 2 ? 8.1758f * std::exp2(999999.0f / 1200.0f) : 440.0f;
                break;
            case kNotANumber:
                v = n % 2 ? std::nanf("") : 440.0f;
                break;
            case kZeroOrNegative:
                v = n % 2 ? 0.0f : -500.0f;
                break;
            default:
                break;
        }
        p->setFloatAt(n, v);
    }
}

// Instance 0 feeds instance 1's modulation input, as slot 1 feeds slot 2;
// it is the sync source and instance 1 the follower in the sync routes.
template <class Rig>
void routeInstances(Rig& rig, int route) {
    rig.part(0).setOutputs(&rig.input(), nullptr);
    const bool sync = route == kSyncRoute || route == kFmSyncRoute;
    rig.part(0).setSyncSource(sync);
    rig.part(1).setSyncFollower(sync);
    rig.part(1).setRenderMode(route == kFmRoute || route == kFmSyncRoute ? Generator_c::kFrequencyModulation
                              : route == kRingRoute                      ? Generator_c::kRingModulation
                                                                         : Generator_c::kPlain);
}

// Streams beyond their ranges, changing every chunk.
template <class Rig>
void driveStreams(Rig& rig, int chunk) {
    rig.pitch.fill(kPitches[chunk % 4]);
    rig.shape.fill(kShapes[(chunk / 4) % 4]);
    rig.level.fill(chunk % 3 == 2 ? -1.0f : 1.0f);
}

struct Case {
    Kind kind;
    float rate;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.kind == kAnalog ? "Analog" : "Digital") +
           std::to_string(static_cast<int>(info.param.rate));
}

class GeneratorRoutesTest : public ::testing::TestWithParam<Case> {};

// Five copies of pulse + sub at full level reach about 12 after the
// smoothing filter; ring modulation by another such signal about 150.
constexpr float kAnalogBound = 1000.0f;

void everyAnalogRoute(float rate) {
    using Pair = GeneratorRig<OscAnalog3_c, 2>;
    struct Tone {
        int waveform;
        int pulseWidth;
        int sub;
    };
    const Tone tones[] = {{0, 100, 0}, {50, 50, 50}, {100, 5, 100}, {100, 100, 100}};
    int combo = 0;
    for (int route = 0; route < kRouteCount; ++route)
        for (const Tone& tone : tones)
            for (int tuning = 0; tuning < kTuningCount; ++tuning)
                for (int key : kKeys)
                    for (float detune : {0.0f, 50.0f}) {
                        const int block = kBlocks[combo++ % kBlockCount];
                        Pair rig(rate);
                        applyTuning(rig.tuning(), static_cast<Tuning>(tuning));
                        rig.setInt(0, OscAnalog3_c::kWaveform, tone.waveform);
                        rig.setInt(0, OscAnalog3_c::kPulseWidth, tone.pulseWidth);
                        rig.setInt(0, OscAnalog3_c::kSubOscVol, tone.sub);
                        rig.setInt(0, OscAnalog3_c::kOctave, key == 127 ? 7 : 0);
                        rig.setInt(0, OscAnalog3_c::kCent, 99);
                        routeInstances(rig, route);
                        rig.start(Note_c(key, 100), 0, 0);
                        rig.start(Note_c(key == 0 ? 127 : key - 40, 100), 0, 1);
                        rig.fill = [&rig](int first, int) { driveStreams(rig, first / kChunkFrames); };
                        const std::vector<float> y = rig.render(kChunks * kChunkFrames, block, detune);
                        for (std::size_t k = 0; k < y.size(); ++k)
                            ASSERT_TRUE(std::isfinite(y[k]) && std::fabs(y[k]) < kAnalogBound)
                                << "route " << route << ", waveform " << tone.waveform << ", tuning " << tuning
                                << ", key " << key << ", detune " << detune << ", block " << block << ", frame " << k
                                << ": " << y[k];
                        for (int i = 0; i < 2; ++i) ASSERT_TRUE(std::isfinite(rig.part(i).workingState().phase));
                    }
}

// Five copies of a table that peaks at 1 (1.01 at most) at level 1; ring
// modulation by another such signal.
constexpr float kDigitalBound = 5.05f * 5.05f + 0.01f;

// The ROM's row of slot 0 changes every chunk, as a player turning the wave
// knobs would: over the 25 renders of each route at each rate Wave 1 takes
// every one of the 101 waves, with changing ranges, partners and balances.
void mixForChunk(WaveRig<2>& rig, int renderOfRoute, int chunk) {
    const int wave1 = (renderOfRoute * kChunks + chunk) % WaveROM3_c::kWaveCount;
    const int wave2 = (wave1 * 7 + 13) % WaveROM3_c::kWaveCount;
    rig.mix(wave1, chunk % 5 - 2, wave2, (chunk / 5 + renderOfRoute) % 5 - 2, (chunk * 37) % 101);
}

void everyDigitalRoute(float rate) {
    using Pair = WaveRig<2>;
    // Keeps the rate's wave store alive, so that every rig's ROM shares it.
    const PreparedWaveRom keeper(rate);
    int combo = 0;
    for (int route = 0; route < kRouteCount; ++route) {
        int renderOfRoute = 0;
        for (int tuning = 0; tuning < kTuningCount; ++tuning)
            for (int block : kBlocks) {
                const int key = kKeys[combo % 3];
                const float detune = combo % 2 ? 50.0f : 0.0f;
                ++combo;
                Pair rig(rate);
                applyTuning(rig.tuning(), static_cast<Tuning>(tuning));
                rig.setInt(0, OscDigital3_c::kOctave, key == 127 ? 7 : 0);
                rig.setInt(0, OscDigital3_c::kCent, key == 0 ? -100 : 100);
                rig.setInt(0, OscDigital3_c::kFreeRun, combo % 3 == 0 ? 1 : 0);
                rig.setInt(0, OscDigital3_c::kPhase, (combo * 29) % 101);
                routeInstances(rig, route);
                mixForChunk(rig, renderOfRoute, 0);
                rig.start(Note_c(key, 100), 0, 0);
                rig.start(Note_c(key == 0 ? 127 : key - 40, 100), 0, 1);
                int mixed = 0;
                rig.fill = [&rig, &mixed, renderOfRoute](int first, int) {
                    const int chunk = first / kChunkFrames;
                    if (chunk != mixed) mixForChunk(rig, renderOfRoute, chunk);
                    mixed = chunk;
                    driveStreams(rig, chunk);
                };
                const std::vector<float> y = rig.render(kChunks * kChunkFrames, block, detune);
                for (std::size_t k = 0; k < y.size(); ++k)
                    ASSERT_TRUE(std::isfinite(y[k]) && std::fabs(y[k]) < kDigitalBound)
                        << "route " << route << ", tuning " << tuning << ", key " << key << ", detune " << detune
                        << ", block " << block << ", frame " << k << ": " << y[k];
                for (int i = 0; i < 2; ++i)
                    for (int c = 0; c < Generator_c::kUnisonCopies; ++c) {
                        const double phase = rig.part(i).copyPhase(c);
                        ASSERT_TRUE(phase >= 0.0 && phase <= 2.0 * WaveBase_c::kTableSize) << phase;
                        ASSERT_NE(rig.part(i).copyTable(c), nullptr);
                    }
                ++renderOfRoute;
            }
    }
}

TEST_P(GeneratorRoutesTest, EveryRouteAndTuningRendersFiniteBoundedOutput) {
    const Case c = GetParam();
    if (c.kind == kAnalog)
        everyAnalogRoute(c.rate);
    else
        everyDigitalRoute(c.rate);
}

INSTANTIATE_TEST_SUITE_P(SampleRates, GeneratorRoutesTest,
                         ::testing::Values(Case{kAnalog, 22050.0f}, Case{kAnalog, 44100.0f}, Case{kAnalog, 48000.0f},
                                           Case{kAnalog, 96000.0f}, Case{kAnalog, 192000.0f}, Case{kAnalog, 384000.0f},
                                           Case{kDigital, 22050.0f}, Case{kDigital, 44100.0f}, Case{kDigital, 48000.0f},
                                           Case{kDigital, 96000.0f}, Case{kDigital, 192000.0f},
                                           Case{kDigital, 384000.0f}),
                         caseName);

}  // namespace
