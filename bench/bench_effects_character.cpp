// Cost of the flanger, phaser, crusher, step gate, layer filter and wah: one
// 256-frame chunk per iteration at 44,100 Hz through processFromInput, as
// the layer runs a slot that is switched on, with a stereo saw (or a mono
// one) on the input bus. Effects with a sweep get their LFO as a row of its
// own and are restarted, so the sweep runs. items_per_second counts output
// frames; ns per frame = 1e9 / items_per_second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/DenormalGuard.h"
#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "modules/variators/CrushX.h"
#include "modules/variators/Flanger1.h"
#include "modules/variators/Gator.h"
#include "modules/variators/GloFil.h"
#include "modules/variators/Phaser1.h"
#include "modules/variators/WahWah.h"

namespace {

constexpr float kRate = 44100.0f;

// One effect with its parameter set (and its LFO's), buses and input.
template <class E>
struct Slot {
    Slot() {
        fillConstantBuffers();
        in.init("EffBuf0", kChunkFrames, 2, antiDenormalPattern(), false, false);
        out.init("EffBuf1", kChunkFrames, 2, antiDenormalPattern(), false, false);
        for (int i = 0; i < kChunkFrames; ++i) {
            left[static_cast<size_t>(i)] = 0.5f * static_cast<float>((i % 100) / 50.0 - 1.0);
            right[static_cast<size_t>(i)] = 0.4f * std::sin(0.05f * static_cast<float>(i));
        }
        effect.defineParameters(&parameters, 4);
        if constexpr (requires(E & e) { e.lfo(); }) {
            effect.lfo().defineParameters(&lfoSet, 4);
            effect.lfo().setSampleRate(kRate);
            effect.parameterChanged(0, -1);
        }
        effect.setSampleRate(kRate);
        effect.setInput(&in);
        effect.setOutputs(&out, nullptr);
    }
    // The layer's start, then the refresh the plug-in's sample rate brings.
    void start() {
        effect.startNote(0, Note_c(60, 100), false);
        effect.refresh();
        effect.restart();
    }
    void set(int index, int value) {
        effect.setInt(0, index, value);
        effect.updateParameters(Part_c::kParameterChanged, 0, index);
    }
    void run(benchmark::State& state, bool stereo) {
        const DenormalGuard flush;
        for (auto _ : state) {
            in.beginBlock(kChunkFrames);
            out.beginBlock(kChunkFrames);
            if (stereo)
                in.writeStereo(left.data(), right.data(), kChunkFrames);
            else
                in.writeMono(left.data(), kChunkFrames);
            effect.processFromInput(kChunkFrames);
            benchmark::DoNotOptimize(out.coveredFrames());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kChunkFrames);
    }
    E effect;
    ParaSet_c* parameters = nullptr;
    ParaSet_c* lfoSet = nullptr;
    InBuffer2_c in, out;
    std::vector<float> left = std::vector<float>(kChunkFrames), right = std::vector<float>(kChunkFrames);
};

void BM_Flanger(benchmark::State& state) {
    Slot<Flanger1_c> s;
    s.start();
    s.run(state, true);
}
BENCHMARK(BM_Flanger);

// Arg: stages; arg 2: 0 one chain, 1 two chains ("Phaser Stereo" 0.50).
void BM_Phaser(benchmark::State& state) {
    Slot<Phaser1_c> s;
    s.set(Phaser1_c::kStages, static_cast<int>(state.range(0)));
    s.set(Phaser1_c::kStereo, state.range(1) ? 50 : 0);
    s.start();
    s.run(state, true);
}
BENCHMARK(BM_Phaser)->Args({5, 0})->Args({9, 0})->Args({5, 1})->Args({9, 1});

// Arg: 0 defaults (quantizer with auto volume), 1 with dither, filter and
// "SLD" divider; arg 2: 0 mono, 1 stereo input.
void BM_Crusher(benchmark::State& state) {
    Slot<CrushX_c> s;
    if (state.range(0)) {
        s.set(CrushX_c::kDither, 1);
        s.set(CrushX_c::kCutoff, 3000);
        s.set(CrushX_c::kResonance, 50);
        s.set(CrushX_c::kDivider, 4);
    }
    s.start();
    s.run(state, state.range(1) != 0);
}
BENCHMARK(BM_Crusher)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

void BM_StepGate(benchmark::State& state) {
    Slot<Gator_c> s;
    s.start();
    s.run(state, true);
}
BENCHMARK(BM_StepGate);

// Arg: 0 LP12 .. 3 BR12.
void BM_LayerFilter(benchmark::State& state) {
    Slot<GloFil_c> s;
    s.set(GloFil_c::kType, static_cast<int>(state.range(0)));
    s.set(GloFil_c::kResonance, 60);
    s.start();
    s.run(state, true);
}
BENCHMARK(BM_LayerFilter)->Arg(0)->Arg(3);

void BM_Wah(benchmark::State& state) {
    Slot<WahWah_c> s;
    s.set(WahWah_c::kResonance, 60);
    s.start();
    s.run(state, true);
}
BENCHMARK(BM_Wah);

}  // namespace
