// Cost of the whole instrument, driven through its parameters as a program
// sets them: one voice of a typical patch (with the ladder's band-pass and
// low-pass responses), the worst-case voice (the worst the instrument can be
// asked for, see bench::HostedSynth::worstCase), each layer effect kind, the
// full instrument (32 voices, 4 layers of 4 effects) and a ten-minute silent
// tail. Every iteration renders one 256-frame block at 44,100 Hz through
// processReplacing.
//
// Counters (from the render thread's CPU time, which a loaded machine
// disturbs less than wall time): ns_per_sample is the time per output frame; core_pct is the
// percentage of one core the instrument takes in real time (block time over
// block duration). Per-voice benchmarks also divide by the voices playing
// (ns_per_voice_sample, core_pct_per_voice), with nothing subtracted: the
// instrument's cost without notes is BM_InstrumentIdle.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "modules/generators/OscAnalog3.h"
#include "modules/variators/FilterMoog.h"
#include "platform/os/ThreadRole.h"
#include "BenchHost.h"
#include "product/Vesprain.h"

namespace {

using G = VesprainGlo_c;

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;
// Audio of one block in seconds.
constexpr double kBlockSeconds = kBlock / static_cast<double>(kRate);

enum class Patch { Typical, WorstCase };

// The plug-in object as a host drives it, with the patches measured below.
struct Instrument : bench::HostedSynth<kBlock> {
    Instrument() : HostedSynth(kRate) {}

    void unmute(int layer) {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kMute, 0);
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kInsChIdx, layer);
        synth.layer(layer).levelPan().setInt(layer, GloVolPan_c::kLevel, 0);
    }

    // Typical: one analog generator, the first filter (ladder, in its
    // default band-pass response), the amp envelope; no effects. Worst case:
    // bench::HostedSynth::worstCase, the worst voice the instrument can be
    // asked for.
    void patch(int layer, Patch kind) {
        unmute(layer);
        if (kind == Patch::WorstCase) {
            worstCase(layer, layer);
        } else {
            os::ThreadRoleScope role(os::ThreadRole::UserInterface);
            for (int g = 0; g < 4; ++g) {
                global(layer, G::kGen0Type + g * G::kGenStride, 0);
                global(layer, G::kGen0On + g * G::kGenStride, g == 0 ? 1 : 0);
                global(layer, G::kGen0Vol + g * G::kGenStride, -60);
                global(layer, G::kSpread0 + g, 0);
            }
            global(layer, G::kVar0Type, 0);
            global(layer, G::kVar0On, 1);
            global(layer, G::kVar1Type, 1);
            global(layer, G::kVar1On, 0);
            for (int e = 0; e < 8; ++e) global(layer, G::kEnv0Type + e, 0);
            for (int m = 0; m < 16; ++m) {
                global(layer, G::kModSource0 + m, -1);
                global(layer, G::kModDest0 + m, -1);
                global(layer, G::kModAmount0 + m, 0);
            }
        }
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        for (int on : kEffectOn) global(layer, on, 0);
    }

    static constexpr std::array<int, 4> kEffectType = {G::kEff0Type, G::kEff1Type, G::kEff2Type, G::kEff3Type};
    static constexpr std::array<int, 4> kEffectOn = {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On};

    void effects(int layer, const std::array<int, 4>& kinds, const std::array<bool, 4>& on) {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        for (std::size_t s = 0; s < 4; ++s) {
            global(layer, kEffectType[s], kinds[s]);
            global(layer, kEffectOn[s], on[s] ? 1 : 0);
        }
    }

    // MIDI as a host sends it: `count` notes on the layer's channel (the
    // layer listens to channel `layer`, see unmute).
    void midi(int layer, int count, int status, int velocity) {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        sendMidi(count, [&](int i) { return std::array<int, 3>{status | layer, 36 + 5 * i, velocity}; });
    }
    void notes(int layer, int count, int velocity = 100) { midi(layer, count, 0x90, velocity); }
    void release(int layer, int count) { midi(layer, count, 0x80, 64); }
    int voicesInUse() { return static_cast<int>(synth.noteTable().inUseCount()); }

    void block() {
        synth.processReplacing(nullptr, outs, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
};

// The thread CPU time of the measured loop, set into plain counters: ns_per_sample
// (per output frame), core_pct (percent of one core in real time) and, with
// voices, the same per voice.
void setCounters(benchmark::State& state, double seconds, int voices) {
    const double iterations = static_cast<double>(state.iterations());
    if (iterations <= 0.0) return;
    state.SetItemsProcessed(state.iterations() * kBlock);
    const double nsPerSample = seconds * 1e9 / (iterations * kBlock);
    const double corePct = 100.0 * seconds / (iterations * kBlockSeconds);
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["core_pct"] = corePct;
    if (voices > 0) {
        state.counters["ns_per_voice_sample"] = nsPerSample / voices;
        state.counters["core_pct_per_voice"] = corePct / voices;
    }
}

// Runs the measured blocks on the audio side.
template <class Body>
void measure(benchmark::State& state, int voices, Body&& body) {
    os::ThreadRoleScope role(os::ThreadRole::Audio);
    const double start = bench::threadSeconds();
    for (auto _ : state) body();
    setCounters(state, bench::threadSeconds() - start, voices);
}

void run(benchmark::State& state, Instrument& instrument, int voices) {
    // Past the note starts and the attack.
    for (int i = 0; i < 16; ++i) instrument.block();
    measure(state, voices, [&] { instrument.block(); });
    // The voices sounding at the end: the per-voice figures assume `voices`.
    state.counters["voices_in_use"] = instrument.voicesInUse();
}

// Layer 0 only, no notes, no effects on: the instrument's own cost.
void BM_InstrumentIdle(benchmark::State& state) {
    Instrument instrument;
    instrument.patch(0, Patch::Typical);
    run(state, instrument, 0);
}
BENCHMARK(BM_InstrumentIdle);

// args: voices of the typical patch on layer 0; the ladder's response
// (FilterMoog_c::Response: 1 its default BP 24, 0 LP 24).
void BM_TypicalVoice(benchmark::State& state) {
    Instrument instrument;
    instrument.patch(0, Patch::Typical);
    {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        instrument.synth.productVoice(0).part(VesprainTone_c::kMoog0)->setInt(0, FilterMoog_c::kType,
                                                                               static_cast<int>(state.range(1)));
    }
    const int voices = static_cast<int>(state.range(0));
    instrument.notes(0, voices);
    run(state, instrument, voices);
}
BENCHMARK(BM_TypicalVoice)
    ->ArgNames({"voices", "response"})
    ->Args({1, FilterMoog_c::kBP24})
    ->Args({8, FilterMoog_c::kBP24})
    ->Args({1, FilterMoog_c::kLP24})
    ->Args({8, FilterMoog_c::kLP24});

void BM_WorstCaseVoice(benchmark::State& state) {
    Instrument instrument;
    instrument.patch(0, Patch::WorstCase);
    const int voices = static_cast<int>(state.range(0));
    instrument.notes(0, voices);
    run(state, instrument, voices);
}
BENCHMARK(BM_WorstCaseVoice)->Arg(1)->Arg(8);

// One typical voice on layer 0 with effect kind `arg` switched on in slot 0
// (the other slots off); BM_TypicalVoice/1 is the same without the effect.
void BM_LayerEffect(benchmark::State& state) {
    Instrument instrument;
    instrument.patch(0, Patch::Typical);
    const int kind = static_cast<int>(state.range(0));
    instrument.effects(0, {kind, 1, 0, 1}, {true, false, false, false});
    instrument.notes(0, 1);
    run(state, instrument, 0);
}
BENCHMARK(BM_LayerEffect)->DenseRange(0, VesprainInst_c::kKinds - 1);

// The full instrument: four layers of eight voices each (32), every layer
// with four effects on (delay, chorus, reverb, phaser; stereo delay,
// chorus 2, flanger, compressor alternately). arg 0: typical voices,
// 1: worst-case voices.
void BM_FullInstrument(benchmark::State& state) {
    Instrument instrument;
    const Patch kind = state.range(0) != 0 ? Patch::WorstCase : Patch::Typical;
    for (int l = 0; l < 4; ++l) {
        instrument.patch(l, kind);
        if (l % 2 == 0)
            instrument.effects(l, {VesprainInst_c::kDelay, VesprainInst_c::kChorus, VesprainInst_c::kReverb,
                                   VesprainInst_c::kPhaser},
                               {true, true, true, true});
        else
            instrument.effects(l, {VesprainInst_c::kStereoDelay, VesprainInst_c::kChorus2, VesprainInst_c::kFlanger,
                                   VesprainInst_c::kCompressor},
                               {true, true, true, true});
    }
    for (int l = 0; l < 4; ++l) instrument.notes(l, 8);
    run(state, instrument, 32);
}
BENCHMARK(BM_FullInstrument)->Arg(0)->Arg(1);

// The silent tail: four layers with effects on, 32 loud worst-case notes
// held for two seconds and released, then ten minutes of silence (set-up);
// the measured blocks are the eleventh minute. BM_SteadyNoNotes is the same
// instrument that never played.
void tailInstrument(Instrument& instrument) {
    for (int l = 0; l < 4; ++l) {
        instrument.patch(l, Patch::WorstCase);
        instrument.effects(
            l, {VesprainInst_c::kDelay, VesprainInst_c::kChorus, VesprainInst_c::kReverb, VesprainInst_c::kPhaser},
            {true, true, true, true});
    }
}

void BM_SteadyNoNotes(benchmark::State& state) {
    Instrument instrument;
    tailInstrument(instrument);
    run(state, instrument, 0);
}
BENCHMARK(BM_SteadyNoNotes);

void BM_SilentTail(benchmark::State& state) {
    Instrument instrument;
    tailInstrument(instrument);
    for (int l = 0; l < 4; ++l) instrument.notes(l, 8, 127);
    os::ThreadRoleScope role(os::ThreadRole::Audio);
    const int blocksPerSecond = static_cast<int>(kRate / kBlock);
    for (int i = 0; i < 2 * blocksPerSecond; ++i) instrument.block();
    for (int l = 0; l < 4; ++l) instrument.release(l, 8);
    state.counters["voices_at_release"] = instrument.voicesInUse();
    for (int i = 0; i < 600 * blocksPerSecond; ++i) instrument.block();
    measure(state, 0, [&] { instrument.block(); });
    state.counters["voices_in_use"] = instrument.voicesInUse();
}
// One run with a fixed count (the ten-minute set-up runs once): 5,000
// blocks, the eleventh minute's first 29 s.
BENCHMARK(BM_SilentTail)->Iterations(5000);

}  // namespace
