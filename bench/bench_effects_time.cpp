// Cost of the time-based and dynamics layer effects (delay, stereo delay,
// reverb, chorus, simple chorus, compressor): one 256-frame chunk per
// iteration at 44,100 Hz through processFromInput, as the layer runs an
// effect slot, with the render entry's flush-to-zero in force.
// items_per_second counts output frames; ns per frame = 1e9 / items_per_second.
//
// BM_DelayTailEnd: the stereo delay at 192 kHz after three loud seconds, with its
// input left unwritten (a layer whose voices have ended) until a second past
// the end of its tail: the chunk where the tail ends and the slowest chunk of
// the second after it, in us (counters, the least over the iterations).
//
// BM_ReverbSilentTail renders a loud second and then ten minutes of exact
// silence into the reverb in one iteration: its ns per frame, set against
// BM_Reverb2's steady state, is the cost of a long silent tail (arg 1: with
// the render entry's flush-to-zero, as the product runs; arg 0: without it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/DenormalGuard.h"
#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "modules/variators/Chorus1.h"
#include "modules/variators/Chorus2.h"
#include "modules/variators/Compressor.h"
#include "modules/variators/Delay2.h"
#include "modules/variators/DelayStereo.h"
#include "modules/variators/Reverb2.h"

namespace {

constexpr float kRate = 44100.0f;

// Input and output buses and a loud input for one layer effect.
struct Slot {
    explicit Slot(bool stereo) : stereo(stereo) {
        fillConstantBuffers();
        in.init("EffBuf0", kChunkFrames, 2, antiDenormalPattern(), false, false);
        out.init("EffBuf1", kChunkFrames, 2, antiDenormalPattern(), false, false);
        unsigned seed = 7;
        for (int i = 0; i < kChunkFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<int>(seed >> 16) % 2001 - 1000) * 5e-4f;
            right[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.02f * static_cast<float>(i));
        }
    }
    void bind(Part_c& p) {
        p.setInput(&in);
        p.setOutputs(&out, nullptr);
    }
    // A new chunk with the input written as the layer's voices would (silent: exact zeros).
    void beginChunk(bool silent = false) {
        in.beginBlock(kChunkFrames);
        out.beginBlock(kChunkFrames);
        static const std::array<float, kChunkFrames> zeros{};
        const float* l = silent ? zeros.data() : left.data();
        const float* r = silent ? zeros.data() : right.data();
        if (stereo) {
            float* a = nullptr;
            float* b = nullptr;
            in.stereoWritePointers(&a, &b, kChunkFrames);
            std::copy(l, l + kChunkFrames, a);
            std::copy(r, r + kChunkFrames, b);
            in.commitStereo();
        } else {
            float* a = nullptr;
            in.monoWritePointer(&a, false, kChunkFrames);
            std::copy(l, l + kChunkFrames, a);
            in.commitMono();
        }
    }
    // A new chunk with nothing written into the input.
    void beginUnwrittenChunk() {
        in.beginBlock(kChunkFrames);
        out.beginBlock(kChunkFrames);
    }
    bool stereo;
    InBuffer2_c in, out;
    std::array<float, kChunkFrames> left{}, right{};
};

// An effect set up as the product runs it: parameters defined (four rows),
// rate, processing enabled, started in row 0, the given values, refreshed and
// restarted. Sweep LFOs get sets of their own.
template <class P>
struct Effect {
    Effect(Slot& slot, std::initializer_list<std::pair<int, int>> values, float rate = kRate)
        : part(std::make_unique<P>()) {
        part->defineParameters(&set, 4);
        if constexpr (requires { P::kLfoCount; })
            for (int k = 0; k < P::kLfoCount; ++k) {
                part->lfo(k).defineParameters(&lfoSets[static_cast<std::size_t>(k)], 4);
                part->lfo(k).setSampleRate(rate);
            }
        part->setSampleRate(rate);
        part->enableProcessing();
        slot.bind(*part);
        part->startNote(0, Note_c(60, 100), false);
        part->parameterChanged(0, -1);
        for (const auto& [index, value] : values) part->setInt(0, index, value);
        part->refresh();
        part->restart();
    }
    ParaSet_c* set = nullptr;
    std::array<ParaSet_c*, 4> lfoSets{};
    std::unique_ptr<P> part;
};

template <class P>
void runChunks(benchmark::State& state, Slot& slot, P& part) {
    const DenormalGuard guard;
    for (auto _ : state) {
        slot.beginChunk();
        part.processFromInput(kChunkFrames);
        benchmark::DoNotOptimize(slot.out.coveredFrames());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChunkFrames);
}

// Arg: "Fil " (-40 low-pass, 0 none, 40 high-pass); arg 2: stereo input. Modulated.
void BM_Delay2(benchmark::State& state) {
    Slot slot(state.range(1) != 0);
    Effect<Delay2_c> fx(
        slot,
        {{Delay2_c::kFilter, static_cast<int>(state.range(0))}, {Delay2_c::kModDepth, 300}, {Delay2_c::kFeed, 60}});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_Delay2)->Args({0, 0})->Args({-40, 0})->Args({40, 0})->Args({-40, 1});

// Arg: "Filters in Feedback"; arg 2: "Crossdelay".
void BM_DelayStereo(benchmark::State& state) {
    Slot slot(true);
    Effect<DelayStereo_c> fx(slot, {{DelayStereo_c::kFiltersInFeedback, static_cast<int>(state.range(0))},
                                    {DelayStereo_c::kCrossDelay, static_cast<int>(state.range(1))},
                                    {DelayStereo_c::kStereo, 40}});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_DelayStereo)->Args({0, 0})->Args({1, 1});

// Arg: "Modulation On/Off"; arg 2: "Diffusors".
void BM_Reverb2(benchmark::State& state) {
    Slot slot(false);
    Effect<Reverb2_c> fx(slot, {{Reverb2_c::kModulation, static_cast<int>(state.range(0))},
                                {Reverb2_c::kDiffusors, static_cast<int>(state.range(1))}});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_Reverb2)->Args({0, 4})->Args({1, 4})->Args({0, 6});

void BM_DelayTailEnd(benchmark::State& state) {
    constexpr float kHighRate = 192000.0f;
    constexpr long kSecond = static_cast<long>(kHighRate) / kChunkFrames;
    Slot slot(true);
    Effect<DelayStereo_c> fx(slot, {{DelayStereo_c::kFeed, 60}}, kHighRate);
    const DenormalGuard guard;
    using Clock = std::chrono::steady_clock;
    // The least of each iteration's figures: the machine's noise only adds.
    double endChunk = 1e30, nextChunks = 1e30;
    for (auto _ : state) {
        // Longer than the lines, so that every page of them is touched.
        for (long c = 0; c < 3 * kSecond; ++c) {
            slot.beginChunk();
            fx.part->processFromInput(kChunkFrames);
        }
        long after = -1;  // chunks since the tail ended
        double end = 0.0, next = 0.0, previous = 0.0;
        while (after < kSecond) {
            slot.beginUnwrittenChunk();
            const auto start = Clock::now();
            const bool rendered = fx.part->processWithTail(false, kChunkFrames);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (after >= 0) next = std::max(next, us);
            // The tail's last rendered chunk, or the first one after it.
            if (!rendered && after < 0) end = std::max(previous, us);
            if (!rendered || after >= 0) ++after;
            previous = us;
        }
        endChunk = std::min(endChunk, end);
        nextChunks = std::min(nextChunks, next);
        benchmark::ClobberMemory();
    }
    state.counters["tail_end_chunk_us"] = endChunk;
    state.counters["slowest_chunk_after_us"] = nextChunks;
}
BENCHMARK(BM_DelayTailEnd)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReverbSilentTail(benchmark::State& state) {
    Slot slot(false);
    Effect<Reverb2_c> fx(slot, {{Reverb2_c::kRevTime, 100}, {Reverb2_c::kWet, 1000}});
    const bool flush = state.range(0) != 0;
    constexpr long kLoudChunks = static_cast<long>(kRate) / kChunkFrames;
    constexpr long kSilentChunks = static_cast<long>(kRate) * 600 / kChunkFrames;
    for (auto _ : state) {
        std::unique_ptr<DenormalGuard> guard;
        if (flush) guard = std::make_unique<DenormalGuard>();
        state.PauseTiming();
        for (long c = 0; c < kLoudChunks; ++c) {
            slot.beginChunk();
            fx.part->processFromInput(kChunkFrames);
        }
        state.ResumeTiming();
        for (long c = 0; c < kSilentChunks; ++c) {
            slot.beginChunk(true);
            fx.part->processFromInput(kChunkFrames);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSilentChunks * kChunkFrames);
}
BENCHMARK(BM_ReverbSilentTail)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arg: "Chorus Mode" (0 two taps, 1 four); arg 2: stereo input.
void BM_Chorus1(benchmark::State& state) {
    Slot slot(state.range(1) != 0);
    Effect<Chorus1_c> fx(slot, {{Chorus1_c::kMode, static_cast<int>(state.range(0))}});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_Chorus1)->Args({0, 0})->Args({1, 0})->Args({1, 1});

void BM_Chorus2(benchmark::State& state) {
    Slot slot(true);
    Effect<Chorus2_c> fx(slot, {});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_Chorus2);

// Arg: stereo input. Ratio 4 at -20 dB: the curve runs above the threshold.
void BM_Compressor(benchmark::State& state) {
    Slot slot(state.range(0) != 0);
    Effect<Compressor_c> fx(slot, {{Compressor_c::kRatio, 400}, {Compressor_c::kThreshold, -200}});
    runChunks(state, slot, *fx.part);
}
BENCHMARK(BM_Compressor)->Arg(0)->Arg(1);

}  // namespace
