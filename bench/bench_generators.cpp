// Benchmarks of a voice's generators: one analog-style oscillator and one
// wave-table oscillator, each as one copy and as a five-copy unison pass
// (vector kernel and scalar reference), and a whole voice of four analog
// oscillators with five copies each. Each iteration
// renders one chunk of 256 frames; items are output frames, so the time per
// output sample is 1 / items_per_second.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "modules/generators/OscAnalog3.h"
#include "modules/generators/OscDigital3.h"
#include "modules/wave/WaveROM3C.h"

namespace {

constexpr float kDetune = 20.0f;  // cents of "Spread"

// The generator slots of one voice: oscillators, streams, an output bus and
// the sync bit arrays, bound as the product voice binds them.
struct VoiceSlots {
    explicit VoiceSlots(int count, float rate) : oscillators(static_cast<std::size_t>(count)) {
        tuning.defineGlobalParameters(&tuningSet);
        for (int c = 0; c < Generator_c::kUnisonCopies; ++c) syncPointers[c] = syncWords[c].data();
        bus.init("out", kChunkFrames, 1, zeros.data(), false, false);
        level.fill(0.8f);
        pitch.fill(0.0f);
        shape.fill(1.0f);
        const int keys[] = {45, 52, 57, 64};
        for (std::size_t i = 0; i < oscillators.size(); ++i) {
            auto& o = oscillators[i];
            o = std::make_unique<OscAnalog3_c>();
            o->attachToVoice(nullptr, syncPointers.data());
            o->defineParameters(&sets[i], 4);
            o->setTuning(&tuning);
            o->setSampleRate(rate);
            o->setStreams(level.data(), pitch.data(), shape.data());
            o->setOutputs(&bus, nullptr);
            o->noteOn(0, Note_c(keys[i % 4], 100), false, false);
            o->drift().setDepth(0.004f);
        }
    }
    NoteFreqTable_c tuning;
    ParaSet_c* tuningSet = nullptr;
    std::array<ParaSet_c*, 4> sets{};
    std::array<float, kChunkFrames> zeros{};
    std::array<float, kChunkFrames / kControlDivider> level{}, pitch{}, shape{};
    std::array<std::array<std::uint32_t, Generator_c::kSyncWords>, Generator_c::kUnisonCopies> syncWords{};
    std::array<std::uint32_t*, Generator_c::kUnisonCopies> syncPointers{};
    InBuffer2_c bus;
    // Each oscillator owns its slot's set; declared last, destroyed first.
    std::vector<std::unique_ptr<OscAnalog3_c>> oscillators;
};

// Arguments: sample rate in Hz; copies (1: render, 5: renderUnison); vector kernel (1) or scalar reference (0).
void BM_AnalogOscillator(benchmark::State& state) {
    VoiceSlots v(1, static_cast<float>(state.range(0)));
    const bool unison = state.range(1) > 1;
    v.oscillators[0]->setVectorKernel(state.range(2) != 0);
    for (auto _ : state) {
        v.bus.beginBlock(kChunkFrames);
        if (unison)
            v.oscillators[0]->renderUnison(kChunkFrames, kDetune);
        else
            v.oscillators[0]->render(kChunkFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_AnalogOscillator)
    ->ArgNames({"rate", "copies", "vector"})
    ->Args({44100, 1, 1})
    ->Args({44100, 5, 1})
    ->Args({44100, 5, 0})
    ->Args({96000, 1, 1})
    ->Args({96000, 5, 1})
    ->Args({96000, 5, 0});

// One voice: four analog oscillators, five copies each. Arguments: sample rate; vector kernel.
void BM_VoiceGenerators(benchmark::State& state) {
    VoiceSlots v(4, static_cast<float>(state.range(0)));
    for (auto& o : v.oscillators) o->setVectorKernel(state.range(1) != 0);
    for (auto _ : state) {
        v.bus.beginBlock(kChunkFrames);
        for (auto& o : v.oscillators) o->renderUnison(kChunkFrames, kDetune);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_VoiceGenerators)->ArgNames({"rate", "vector"})->Args({44100, 1})->Args({44100, 0})->Args({96000, 1});

// One wave-table oscillator with the wave ROM of its slot, bound as the
// product voice binds it, playing a mix of two waves with a moving pitch
// (zone changes included) and skew.
struct WaveSlot {
    explicit WaveSlot(float rate) {
        tuning.defineGlobalParameters(&tuningSet);
        for (int c = 0; c < Generator_c::kUnisonCopies; ++c) syncPointers[c] = syncWords[c].data();
        bus.init("out", kChunkFrames, 1, zeros.data(), false, false);
        rom.defineParameters(&romSet, WaveROM3_c::kSlotCount);
        rom.setSampleRate(rate);
        rom.prepare(true);
        rom.setInt(0, WaveROM3C_c::kWave1, 2);
        rom.setInt(0, WaveROM3C_c::kWave2, 40);
        rom.setInt(0, WaveROM3C_c::kRange2, 1);
        rom.setInt(0, WaveROM3C_c::kBalance, 30);
        level.fill(0.8f);
        shape.fill(1.2f);
        osc.attachToVoice(nullptr, syncPointers.data());
        osc.defineParameters(&set, WaveROM3_c::kSlotCount);
        osc.setTuning(&tuning);
        osc.setSampleRate(rate);
        osc.setStreams(level.data(), pitch.data(), shape.data());
        osc.setWaveRom(&rom);
        osc.setOutputs(&bus, nullptr);
        osc.noteOn(0, Note_c(57, 100), false, false);
        osc.drift().setDepth(0.004f);
    }
    // A slow vibrato of +-6 semitones over the chunks.
    void nextChunk() {
        const float m = 0.125f * static_cast<float>(chunk++ % 64 - 32) / 32.0f;
        pitch.fill(m);
    }
    NoteFreqTable_c tuning;
    ParaSet_c* tuningSet = nullptr;
    ParaSet_c* romSet = nullptr;
    ParaSet_c* set = nullptr;
    std::array<float, kChunkFrames> zeros{};
    std::array<float, kChunkFrames / kControlDivider> level{}, pitch{}, shape{};
    std::array<std::array<std::uint32_t, Generator_c::kSyncWords>, Generator_c::kUnisonCopies> syncWords{};
    std::array<std::uint32_t*, Generator_c::kUnisonCopies> syncPointers{};
    InBuffer2_c bus;
    int chunk = 0;
    // The parts own their sets; declared last, destroyed first.
    WaveROM3C_c rom;
    OscDigital3_c osc;
};

// Arguments: sample rate in Hz; copies (1: render, 5: renderUnison); vector kernel (1) or scalar reference (0);
// the table reads (0: this CPU's, 1: four frames at a time, 2: eight gathered, 3: eight loaded; a way the CPU
// lacks reads four).
void BM_WaveTableOscillator(benchmark::State& state) {
    WaveSlot v(static_cast<float>(state.range(0)));
    const bool unison = state.range(1) > 1;
    v.osc.setVectorKernel(state.range(2) != 0);
    using Reads = OscDigital3_c::TableReads;
    constexpr Reads kReads[] = {Reads::kFour, Reads::kEightGathered, Reads::kEightLoaded};
    if (state.range(3) >= 1 && state.range(3) <= 3) v.osc.setTableReads(kReads[state.range(3) - 1]);
    for (auto _ : state) {
        v.nextChunk();
        v.bus.beginBlock(kChunkFrames);
        if (unison)
            v.osc.renderUnison(kChunkFrames, kDetune);
        else
            v.osc.render(kChunkFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_WaveTableOscillator)
    ->ArgNames({"rate", "copies", "vector", "reads"})
    ->ArgsProduct({{44100, 96000}, {1, 5}, {1}, {0, 1, 2, 3}})
    ->Args({44100, 5, 0, 0})
    ->Args({96000, 5, 0, 0});

}  // namespace
