// Cost of starting notes: the block that starts a six-note chord against a
// block of the same chord held, at 44,100 and 192,000 Hz in 64-frame blocks
// (a third of a millisecond at 192 kHz), for the factory program "09 Sub
// Pulse" and for a worst-case patch of layer 0 (four generators, analog and
// wave-table in turn, with five unison copies each, both filters with their
// saturators, both envelope kinds and every modulation slot in use, and an
// amplitude release of 0.1 s).
//
// Each iteration plays a chord as a player does: the chord starts, is held
// for three blocks and released, and the next one follows a quarter second
// later, while the chords before still sound in their release ("09 Sub
// Pulse" releases for 2.5 s, so its voices are reused and stolen as in a
// performance). Counters, from the render thread's CPU time
// (medians, since a shared machine preempts the thread now and then and
// leaves its caches cold): start_block_pct is the starting block's time as a
// percentage of the block's duration (above 100 a real-time host drops out),
// start_block_p90_pct the 90th percentile, held_block_pct the same for a held
// block, start_us_per_voice the starting block's time above a held block's
// per voice started.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "platform/os/ThreadRole.h"
#include "BenchHost.h"
#include "product/Vesprain.h"

namespace {

using G = VesprainGlo_c;

constexpr int kBlock = 64;
constexpr int kChord = 6;
constexpr int kChordKeys[kChord] = {48, 52, 55, 60, 64, 67};
constexpr int kHeldBlocks = 3;
constexpr double kSecondsBetweenChords = 0.25;
// The worst-case patch's amplitude release, 0.1 s.
constexpr int kWorstCaseRelease = 100;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

enum class Patch { SubPulse, WorstCase };

struct Instrument : bench::HostedSynth<kBlock> {
    explicit Instrument(float rate) : HostedSynth(rate) {}

    bool load(Patch patch) {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        if (patch == Patch::SubPulse) {
            const std::string path = std::string(ZARVEL_FACTORY_BANK_DIR) + "/09 Sub Pulse.fxp";
            return synth.loadBankProgramFile(path.c_str()) > 0;
        }
        worstCase(0);
        return true;
    }

    void worstCase(int layer) {
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kMute, 0);
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kInsChIdx, 16);
        for (int g = 0; g < 4; ++g) {
            global(layer, G::kGen0Type + g * G::kGenStride, g % 2);
            global(layer, G::kGen0On + g * G::kGenStride, 1);
            global(layer, G::kGen0Vol + g * G::kGenStride, -60);
            global(layer, G::kSpread0 + g, 2000);
        }
        global(layer, G::kVar0Type, 0);
        global(layer, G::kVar0On, 1);
        global(layer, G::kVar1Type, 1);
        global(layer, G::kVar1On, 1);
        for (int e = 0; e < 8; ++e) global(layer, G::kEnv0Type + e, e % 2 == 1 && e != 7 ? 1 : 0);
        for (int m = 0; m < 16; ++m) {
            global(layer, G::kModSource0 + m, m % 12);
            global(layer, G::kModDest0 + m, m % 20);
            global(layer, G::kModAmount0 + m, 2000);
        }
        synth.productVoice(0).part(VesprainTone_c::kAdsfr0 + 7)->setInt(layer, EnvADSFR_c::kRTime, kWorstCaseRelease);
    }

    // The chord's note-ons (0x90) or note-offs (0x80) on channel 1.
    void chord(int status) {
        sendMidi(kChord, [status](int i) { return std::array<int, 3>{status, kChordKeys[i], 100}; });
    }

    // Renders one block; answers its thread CPU time in seconds.
    double block() {
        const double start = bench::threadSeconds();
        synth.processReplacing(nullptr, outs, kBlock);
        const double seconds = bench::threadSeconds() - start;
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        return seconds;
    }

};

// args: sample rate in Hz, patch (0 "09 Sub Pulse", 1 worst case).
void BM_ChordStart(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    Instrument instrument(rate);
    if (!instrument.load(static_cast<Patch>(state.range(1)))) {
        state.SkipWithError("the factory program could not be loaded");
        return;
    }
    os::ThreadRoleScope role(os::ThreadRole::Audio);
    const int blocksBetweenChords = static_cast<int>(kSecondsBetweenChords * rate / kBlock);
    for (int i = 0; i < 8; ++i) instrument.block();
    std::vector<double> starts, helds;
    double voices = 0.0;
    for (auto _ : state) {
        const unsigned before = instrument.synth.noteTable().heldCount();
        instrument.chord(0x90);
        starts.push_back(instrument.block());
        voices += static_cast<double>(instrument.synth.noteTable().heldCount() - before);
        for (int b = 0; b < kHeldBlocks; ++b) helds.push_back(instrument.block());
        instrument.chord(0x80);
        for (int b = 0; b < blocksBetweenChords; ++b) instrument.block();
    }
    if (starts.empty()) return;
    const double blockSeconds = kBlock / static_cast<double>(rate);
    const double start = percentile(starts, 0.5), held = percentile(helds, 0.5);
    const double perChord = voices / static_cast<double>(starts.size());
    state.counters["start_block_pct"] = 100.0 * start / blockSeconds;
    state.counters["start_block_p90_pct"] = 100.0 * percentile(starts, 0.9) / blockSeconds;
    state.counters["held_block_pct"] = 100.0 * held / blockSeconds;
    state.counters["voices_per_chord"] = perChord;
    state.counters["start_us_per_voice"] = perChord > 0.0 ? 1e6 * (start - held) / perChord : 0.0;
}
BENCHMARK(BM_ChordStart)
    ->ArgNames({"rate", "patch"})
    ->Args({44100, 0})
    ->Args({192000, 0})
    ->Args({44100, 1})
    ->Args({192000, 1})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
