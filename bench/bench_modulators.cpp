// The modulators of one voice (8 envelopes, 4 LFOs with delay envelope, 2
// simple LFOs and the glide ramp) driven as the voice drives them: every
// control tick each value advances by its slope and is used; a count that
// runs out asks its modulator for the next segment. Notes start and end
// every half second, so the envelopes keep passing through their stages.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/modulators/RampGlide.h"

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kRows = 4;
constexpr int kEnvelopes = 8;
constexpr int kAdvancedLfos = 4;
constexpr int kSimpleLfos = 2;
constexpr int kModulators = kEnvelopes + kAdvancedLfos + kSimpleLfos + 1;
// Ticks between note starts (half a second at 44.1 kHz), held for 3/4 of it.
constexpr int kNoteTicks = 2756;
constexpr int kHeldTicks = kNoteTicks * 3 / 4;

struct Cells {
    float value = 0.0f;
    float slope = 0.0f;
    std::int32_t count = 0;
};

class VoiceModulators {
public:
    VoiceModulators() {
        for (auto& e : envelopes_) e.defineParameters(&envelopeSet_, kRows);
        for (auto& l : advanced_) {
            l.defineParameters(&advancedSet_, kRows);
            l.innerLfo().defineParameters(&innerLfoSet_, kRows);
            l.innerEnvelope().defineParameters(&innerEnvelopeSet_, kRows);
        }
        for (auto& l : simple_) l.defineParameters(&simpleSet_, kRows);
        glide_.defineParameters(&glideSet_, kRows);

        // Curved envelope: 5 ms attack, 300 ms decay to 0.6, 200 ms release.
        Part_c& e = envelopes_[0];
        e.setInt(0, EnvADSFR_c::kATime, 5);
        e.setInt(0, EnvADSFR_c::kDTime, 300);
        e.setInt(0, EnvADSFR_c::kSLevel, 600);
        e.setInt(0, EnvADSFR_c::kRTime, 200);
        // Sine at 5 Hz after 0.1 s, fading in over 0.3 s.
        Part_c& a = advanced_[0];
        a.setInt(0, AdvLFO_c::kWaveform, LFOSimp_c::kSine);
        a.setInt(0, AdvLFO_c::kNoteValue, -13);
        a.setInt(0, AdvLFO_c::kFrequency, 500);
        a.setInt(0, AdvLFO_c::kDelay, 100);
        a.setInt(0, AdvLFO_c::kAttack, 300);
        for (auto& l : advanced_) l.parameterChanged(0, -1);
        // Triangle at 3 Hz.
        simple_[0].setInt(0, LFOSimp_c::kFrequency, 300);
        glide_.setInt(0, RampGlide_c::kGlideMode, RampGlide_c::kOn);
        glide_.setInt(0, RampGlide_c::kTime, 50);

        int i = 0;
        for (auto& m : envelopes_) bind(m, i++);
        for (auto& m : advanced_) bind(m, i++);
        for (auto& m : simple_) bind(m, i++);
        bind(glide_, i++);
        for (Modulator_c* m : all_) {
            m->setSampleRate(kSampleRate);
            m->setTempo(120.0f);
        }
    }

    void start(int key) {
        glide_.setPreviousNote(0, key - 5, true);
        for (Modulator_c* m : all_) m->noteOn(0, Note_c(key, 100), false, false);
    }
    void release(int key) {
        for (Modulator_c* m : all_) m->noteOff(0, Note_c(key, 0));
    }
    // One control tick of the voice; the sum of the values stands for their use.
    float tick() {
        float sum = 0.0f;
        for (int i = 0; i < kModulators; ++i) {
            Cells& c = cells_[static_cast<std::size_t>(i)];
            c.value += c.slope;
            sum += c.value;
            if (--c.count < 1) all_[static_cast<std::size_t>(i)]->nextSegment();
        }
        return sum;
    }

private:
    void bind(Modulator_c& m, int i) {
        Cells& c = cells_[static_cast<std::size_t>(i)];
        m.bindOutputs(&c.value, &c.slope, &c.count);
        all_[static_cast<std::size_t>(i)] = &m;
    }

    ParaSet_c* envelopeSet_ = nullptr;
    ParaSet_c* advancedSet_ = nullptr;
    ParaSet_c* innerLfoSet_ = nullptr;
    ParaSet_c* innerEnvelopeSet_ = nullptr;
    ParaSet_c* simpleSet_ = nullptr;
    ParaSet_c* glideSet_ = nullptr;
    std::array<EnvADSFR_c, kEnvelopes> envelopes_;
    std::array<AdvLFO_c, kAdvancedLfos> advanced_;
    std::array<LFOSimp_c, kSimpleLfos> simple_;
    RampGlide_c glide_;
    std::array<Cells, kModulators> cells_{};
    std::array<Modulator_c*, kModulators> all_{};
};

// Time per control tick of one voice's modulators, note starts and ends included.
void BM_VoiceModulatorsPerTick(benchmark::State& state) {
    VoiceModulators voice;
    int tick = 0, key = 48;
    voice.start(key);
    for (auto _ : state) {
        benchmark::DoNotOptimize(voice.tick());
        if (++tick == kHeldTicks) voice.release(key);
        if (tick == kNoteTicks) {
            tick = 0;
            key = key == 72 ? 48 : key + 1;
            voice.start(key);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceModulatorsPerTick);

// One note start of all fifteen (curved stages planned, LFO phases set).
void BM_VoiceModulatorsNoteStart(benchmark::State& state) {
    VoiceModulators voice;
    int key = 48;
    for (auto _ : state) {
        voice.start(key);
        key = key == 72 ? 48 : key + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoiceModulatorsNoteStart);

}  // namespace
