// Cost of the per-voice filters, saturator and balance split and of the
// layer's level and pan stage: one 256-frame chunk per iteration at 44,100 Hz,
// with the control streams bound and moving as a voice would fill them.
// items_per_second counts output frames; ns per frame = 1e9 / items_per_second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/EngineBlock.h"
#include "framework/audio/FusedKernels.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "modules/variators/FilterCM.h"
#include "modules/variators/FilterMoog.h"
#include "modules/variators/FilterSV3.h"
#include "modules/variators/FilterSaturator.h"
#include "modules/variators/FilterXM.h"
#include "modules/variators/GloVolPan.h"
#include "modules/variators/LadderCore.h"
#include "modules/variators/Pan.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kTicks = kChunkFrames / kControlDivider;

// Buses, streams and a saw input for one processor.
struct Chain {
    Chain() {
        fillConstantBuffers();
        in.init("in", kChunkFrames, 2, antiDenormalPattern(), false, false);
        second.init("in2", kChunkFrames, 1, antiDenormalPattern(), false, false);
        out.init("out", kChunkFrames, 2, antiDenormalPattern(), false, false);
        outB.init("outB", kChunkFrames, 1, antiDenormalPattern(), false, false);
        for (int i = 0; i < kChunkFrames; ++i) {
            saw[static_cast<size_t>(i)] = 0.5f * static_cast<float>((i % 100) / 50.0 - 1.0);
            slow[static_cast<size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i));
        }
        for (int t = 0; t < kTicks; ++t) {
            cutoff[static_cast<size_t>(t)] = 0.4f + 0.3f * std::sin(0.2f * static_cast<float>(t));
            resonance[static_cast<size_t>(t)] = 0.7f;
            level[static_cast<size_t>(t)] = 0.8f;
            pan[static_cast<size_t>(t)] = 0.2f;
            drive[static_cast<size_t>(t)] = 1.2f;
        }
    }
    // The saw times gain (16 drives a filter into its clamps).
    void scaleInput(float gain) {
        for (float& x : saw) x *= gain;
    }
    void bind(VariatorTone_c& p, bool secondInput = false) {
        p.setControlStream(VariatorTone_c::kCutoff, cutoff.data());
        p.setControlStream(VariatorTone_c::kResonance, resonance.data());
        p.setControlStream(VariatorTone_c::kLevel, level.data());
        p.setControlStream(VariatorTone_c::kPan, pan.data());
        p.setControlStream(VariatorTone_c::kDrive, drive.data());
        p.setControlStream(VariatorTone_c::kBalance, pan.data());
        p.setInput(&in);
        if (secondInput) p.setSecondInput(&second);
        p.setOutputs(&out, &outB);
    }
    // A new chunk: the input written as a generator would.
    void beginChunk() {
        in.beginBlock(kChunkFrames);
        second.beginBlock(kChunkFrames);
        out.beginBlock(kChunkFrames);
        outB.beginBlock(kChunkFrames);
        float* p = nullptr;
        in.monoWritePointer(&p, false, kChunkFrames);
        std::copy(saw.begin(), saw.end(), p);
        in.commitMono();
        second.monoWritePointer(&p, false, kChunkFrames);
        std::copy(slow.begin(), slow.end(), p);
        second.commitMono();
    }
    InBuffer2_c in, second, out, outB;
    std::vector<float> saw = std::vector<float>(kChunkFrames), slow = std::vector<float>(kChunkFrames);
    std::vector<float> cutoff = std::vector<float>(kTicks), resonance = std::vector<float>(kTicks),
                       level = std::vector<float>(kTicks), pan = std::vector<float>(kTicks),
                       drive = std::vector<float>(kTicks);
};

// Defines the part's parameters, sets one parameter, starts a note.
template <class P>
std::unique_ptr<P> makePart(ParaSet_c*& set, int index, int value) {
    auto p = std::make_unique<P>();
    p->defineParameters(&set, 4);
    if (index >= 0) p->setInt(0, index, value);
    p->setSampleRate(kRate);
    return p;
}

template <class P>
void runChunks(benchmark::State& state, Chain& chain, P& part) {
    for (auto _ : state) {
        chain.beginChunk();
        part.render(kChunkFrames);
        benchmark::DoNotOptimize(chain.out.coveredFrames());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}

// Only the chunk's bus handling (input written, buses restarted): the floor
// under every figure below.
void BM_BusesOnly(benchmark::State& state) {
    Chain chain;
    for (auto _ : state) {
        chain.beginChunk();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_BusesOnly);

// Arg: the response (1 LP12 .. 8 BR24); arg 2: 0 mono, 1 dual layout;
// arg 3: the input's gain (16: driven into the clamps at most samples).
void BM_FilterSV3(benchmark::State& state) {
    Chain chain;
    chain.scaleInput(static_cast<float>(state.range(2)));
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterSV3_c>(set, FilterSV3_c::kType, static_cast<int>(state.range(0)));
    const bool dual = state.range(1) != 0;
    f->setCutoffBound(true);
    chain.bind(*f, dual);
    f->refresh();
    f->noteOn(0, Note_c(60, 100), false, false);
    f->setDualInputMode(dual ? 1 : 0);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_FilterSV3)
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({3, 0, 1})
    ->Args({6, 0, 1})
    ->Args({8, 0, 1})
    ->Args({2, 1, 1})
    ->Args({1, 0, 16})
    ->Args({2, 0, 16})
    ->Args({8, 0, 16});

// Four voices' state-variable filters over a chunk, as the layer runs the
// ones its voices hand over: arg 0 the response (2 LP 24, 6 BP 24); arg 1:
// 0 one filter after the other (renderMono), 1 the four side by side
// (renderMonoSideBySide). items_per_second counts frames of one voice (four
// per chunk frame).
void BM_FilterSV3SideBySide(benchmark::State& state) {
    constexpr int kVoices = 4;
    Chain chain;
    ParaSet_c* set = nullptr;
    std::unique_ptr<FilterSV3_c> owners[kVoices];
    FilterSV3_c* filters[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        owners[v] = v == 0 ? makePart<FilterSV3_c>(set, FilterSV3_c::kType, static_cast<int>(state.range(0)))
                           : makePart<FilterSV3_c>(set, -1, 0);
        filters[v] = owners[v].get();
        filters[v]->setCutoffBound(true);
        chain.bind(*filters[v]);
        filters[v]->refresh();
        filters[v]->noteOn(0, Note_c(48 + 7 * v, 100), false, false);
    }
    const bool sideBySide = state.range(1) != 0;
    for (auto _ : state) {
        chain.beginChunk();
        float* in = nullptr;
        chain.in.monoReadPointer(&in, false, kChunkFrames);
        const float* inputs[kVoices] = {in, in, in, in};
        if (sideBySide) {
            FilterSV3_c::renderMonoSideBySide(filters, inputs, kVoices, kChunkFrames);
        } else {
            for (FilterSV3_c* f : filters) f->renderMono(in, kChunkFrames);
        }
        benchmark::DoNotOptimize(chain.out.coveredFrames());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames * kVoices);
}
BENCHMARK(BM_FilterSV3SideBySide)->ArgsProduct({{2, 6}, {0, 1}});

// Arg: -1 LP 12, 0 LP 24, 1 BP 24, 2 HP 12.
// args: response; 1 with a cutoff that holds (a settled envelope), 0 with
// one that moves every tick.
void BM_FilterMoog(benchmark::State& state) {
    Chain chain;
    if (state.range(1) != 0) std::fill(chain.cutoff.begin(), chain.cutoff.end(), 0.5f);
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterMoog_c>(set, FilterMoog_c::kType, static_cast<int>(state.range(0)));
    chain.bind(*f);
    f->refresh();
    f->noteOn(0, Note_c(60, 100), false, false);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_FilterMoog)->ArgsProduct({{-1, 0, 1, 2}, {0, 1}});

// Four voices' LP 24 ladders over a chunk side by side, as the layer runs
// the ones its voices hand over (FilterMoog_c::renderFourPoleQuad): arg 1
// the cutoffs hold (a settled envelope), 0 they move at every tick, all
// four together (one envelope or LFO shape a voice). items_per_second
// counts frames of one voice (four per chunk frame).
void BM_FilterMoogQuad(benchmark::State& state) {
    constexpr int kVoices = 4;
    constexpr int kLP24 = 0;
    Chain chains[kVoices];
    ParaSet_c* set = nullptr;
    std::unique_ptr<FilterMoog_c> owners[kVoices];
    FilterMoog_c* filters[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        if (state.range(0) != 0) std::fill(chains[v].cutoff.begin(), chains[v].cutoff.end(), 0.5f);
        owners[v] =
            v == 0 ? makePart<FilterMoog_c>(set, FilterMoog_c::kType, kLP24) : makePart<FilterMoog_c>(set, -1, 0);
        filters[v] = owners[v].get();
        chains[v].bind(*filters[v]);
        filters[v]->refresh();
        filters[v]->noteOn(0, Note_c(48 + 7 * v, 100), false, false);
    }
    for (auto _ : state) {
        const float* inputs[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            chains[v].beginChunk();
            float* in = nullptr;
            chains[v].in.monoReadPointer(&in, false, kChunkFrames);
            inputs[v] = in;
        }
        FilterMoog_c::renderFourPoleQuad(filters, inputs, kChunkFrames);
        benchmark::DoNotOptimize(chains[0].out.coveredFrames());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames * kVoices);
}
BENCHMARK(BM_FilterMoogQuad)->ArgName("held")->Arg(0)->Arg(1);

// The LP 24 recurrence of two voices over a chunk, their cutoffs held
// (running on from tick to tick): arg 0 one ladder after the other each
// tick, 1 the two side by side (LadderFourPole::tickTwo). Built with fused
// multiply-adds as the filter's kernel is where the CPU has them.
// items_per_second counts frames of one voice (two per chunk frame).
ZARVEL_FUSED_BEGIN
void ladderChunk(bool sideBySide, variator::LadderFourPole* ladders, const variator::LadderFourPole::Constants* c,
                 const float* inA, const float* inB, float* outA, float* outB) {
    for (int base = 0; base < kChunkFrames; base += kControlDivider) {
        if (sideBySide) {
            variator::LadderFourPole::tickTwo(ladders[0], c[0], inA + base, outA + base, ladders[1], c[1], inB + base,
                                              outB + base, kControlDivider);
        } else {
            ladders[0].tick(c[0], inA + base, outA + base, kControlDivider);
            ladders[1].tick(c[1], inB + base, outB + base, kControlDivider);
        }
    }
}
ZARVEL_FUSED_END

void BM_LadderFourPole(benchmark::State& state) {
    const bool sideBySide = state.range(0) != 0;
    std::vector<float> inA(kChunkFrames), inB(kChunkFrames), outA(kChunkFrames), outB(kChunkFrames);
    for (int i = 0; i < kChunkFrames; ++i) {
        inA[static_cast<size_t>(i)] = 0.5f * static_cast<float>((i % 100) / 50.0 - 1.0);
        inB[static_cast<size_t>(i)] = 0.5f * static_cast<float>((i % 73) / 36.5 - 1.0);
    }
    variator::LadderFourPole ladders[2];
    // Two voices a fifth apart, resonance 0.5.
    const double cutoffs[2] = {0.05, 0.075};
    variator::LadderFourPole::Constants c[2];
    for (int l = 0; l < 2; ++l) {
        const double k = 3.6 * cutoffs[l] - 1.6 * cutoffs[l] * cutoffs[l] - 1.0;
        const double r = (0.75 - std::log10(cutoffs[l] * cutoffs[l])) * 0.5;
        c[l] = variator::LadderFourPole::Constants(variator::LadderCoefficients(k, r, 0.125));
    }
    if (!cpuFusesMultiplyAdd()) {
        state.SkipWithError("no fused multiply-adds on this CPU");
        return;
    }
    for (auto _ : state) {
        ladderChunk(sideBySide, ladders, c, inA.data(), inB.data(), outA.data(), outB.data());
        benchmark::DoNotOptimize(outA.data());
        benchmark::DoNotOptimize(outB.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames * 2);
}
BENCHMARK(BM_LadderFourPole)->ArgName("sideBySide")->Arg(0)->Arg(1);

// Arg: 1 LP12 .. 7 FLAT.
void BM_FilterXM(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterXM_c>(set, FilterXM_c::kType, static_cast<int>(state.range(0)));
    f->setCutoffBound(true);
    chain.bind(*f);
    f->refresh();
    f->noteOn(0, Note_c(60, 100), false, false);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_FilterXM)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(7);

void BM_FilterCM(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterCM_c>(set, FilterCM_c::kStereo, 50);
    chain.bind(*f);
    f->refresh();
    f->noteOn(0, Note_c(60, 100), false, false);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_FilterCM);

// Arg: 0 Hard, 1 Soft, 2 Modula, 3 cubic. In place on the input bus.
void BM_FilterSaturator(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterSaturator_c>(set, FilterSaturator_c::kType, static_cast<int>(state.range(0)));
    chain.bind(*f);
    f->setOutputs(&chain.in, nullptr);
    f->noteOn(0, Note_c(60, 100), false, false);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_FilterSaturator)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_Pan(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<Pan_c>(set, -1, 0);
    chain.bind(*f);
    f->noteOn(0, Note_c(60, 100), false, false);
    runChunks(state, chain, *f);
}
BENCHMARK(BM_Pan);

// The filter chain switched off: the panned level stage alone.
void BM_MixToOutput(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<FilterSV3_c>(set, -1, 0);
    f->setCutoffBound(true);
    chain.bind(*f);
    f->refresh();
    f->noteOn(0, Note_c(60, 100), false, false);
    for (auto _ : state) {
        chain.beginChunk();
        f->mixToOutput(kChunkFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}
BENCHMARK(BM_MixToOutput);

void BM_GloVolPan(benchmark::State& state) {
    Chain chain;
    ParaSet_c* set = nullptr;
    auto f = makePart<GloVolPan_c>(set, GloVolPan_c::kPan, 30);
    f->setInput(&chain.in);
    f->setOutputs(&chain.out, nullptr);
    f->noteOn(0, Note_c(60, 100), false, false);
    f->refresh();
    runChunks(state, chain, *f);
}
BENCHMARK(BM_GloVolPan);

}  // namespace
