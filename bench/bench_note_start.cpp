// Cost of starting notes: the block that starts a six-note chord (48 52 55
// 60 64 67) at 192,000 Hz in 64-frame blocks (a third of a millisecond), for
// every program of the factory bank, for one layer of the worst-case voice
// (bench::HostedSynth::worstCase) and for four layers of it with four
// effects each (every chord then starts 24 voices).
//
// Each iteration plays a chord as a player does: the chord starts, is held
// for three blocks and released, and the next one follows a quarter second
// later, while the chords before still sound in their release (the factory
// multis release for up to several seconds, so their voices are reused and
// stolen as in a performance). A live host hears every starting block that
// takes longer than its 333 us as a click, so the tail counts: the counters
// give the starting block's render-thread CPU time as a percentage of the
// block's duration at the median (start_p50_pct), the 99th percentile
// (start_p99_pct) and the maximum (start_max_pct) over the iterations' chords;
// held_p50_pct is the median of a held block, start_us_per_voice the median
// starting block's time above the median held block's per voice started.
// A shared machine preempts the thread now and then and leaves its caches
// cold, which shows in the tail: compare several runs. held_p99_pct is the
// same percentile as start_p99_pct over the block that follows each start
// (as many blocks, a chord held): what the machine's stalls alone give.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"
#include "product/VesprainInst.h"

namespace {

using G = VesprainGlo_c;

constexpr int kBlock = 64;
constexpr float kRate = 192000.0f;
constexpr int kHeldBlocks = 3;
constexpr double kSecondsBetweenChords = 0.25;
constexpr int kChords = 200;
// Patches after the factory programs (0 .. 15).
constexpr int kWorstCase = 16;
constexpr int kWorstCaseFourLayers = 17;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0.0;
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

// The factory bank's program files in bank order.
std::vector<std::filesystem::path> factoryPrograms() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ZARVEL_FACTORY_BANK_DIR, error))
        if (entry.path().extension() == ".fxp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Instrument : bench::HostedSynth<kBlock> {
    Instrument() : HostedSynth(kRate) {}

    // Answers the patch's name, empty when it could not be set up.
    std::string load(int patch) {
        if (patch < kWorstCase) {
            const auto files = factoryPrograms();
            if (patch >= static_cast<int>(files.size())) return {};
            os::ThreadRoleScope role(os::ThreadRole::UserInterface);
            if (synth.loadBankProgramFile(files[static_cast<std::size_t>(patch)].string().c_str()) <= 0) return {};
            return files[static_cast<std::size_t>(patch)].stem().string();
        }
        if (patch == kWorstCase) {
            worstCase(0, 16);
            return "worst case";
        }
        static constexpr std::array<std::array<int, 4>, 2> kEffects = {{
            {VesprainInst_c::kDelay, VesprainInst_c::kChorus, VesprainInst_c::kReverb, VesprainInst_c::kPhaser},
            {VesprainInst_c::kStereoDelay, VesprainInst_c::kChorus2, VesprainInst_c::kFlanger,
             VesprainInst_c::kCompressor},
        }};
        static constexpr std::array<std::array<int, 2>, 4> kEffectSlots = {
            {{G::kEff0Type, G::kEff0On}, {G::kEff1Type, G::kEff1On}, {G::kEff2Type, G::kEff2On}, {G::kEff3Type, G::kEff3On}}};
        for (int layer = 0; layer < 4; ++layer) {
            worstCase(layer, 16);
            os::ThreadRoleScope role(os::ThreadRole::UserInterface);
            for (std::size_t s = 0; s < 4; ++s) {
                global(layer, kEffectSlots[s][0], kEffects[static_cast<std::size_t>(layer % 2)][s]);
                global(layer, kEffectSlots[s][1], 1);
            }
        }
        return "worst case, four layers with four effects each";
    }
};

// arg: patch (0 .. 15 the factory programs in bank order, 16 the worst
// case, 17 four layers of it).
void BM_ChordStart(benchmark::State& state) {
    Instrument instrument;
    const std::string name = instrument.load(static_cast<int>(state.range(0)));
    if (name.empty()) {
        state.SkipWithError("the program could not be loaded");
        return;
    }
    state.SetLabel(name);
    os::ThreadRoleScope role(os::ThreadRole::Audio);
    const int blocksBetweenChords = static_cast<int>(kSecondsBetweenChords * kRate / kBlock);
    for (int i = 0; i < 8; ++i) instrument.block();
    std::vector<double> starts, helds, firstHelds;
    double voices = 0.0;
    for (auto _ : state) {
        const unsigned before = instrument.synth.noteTable().heldCount();
        instrument.chord(0x90);
        starts.push_back(instrument.block());
        voices += static_cast<double>(instrument.synth.noteTable().heldCount() - before);
        for (int b = 0; b < kHeldBlocks; ++b) {
            helds.push_back(instrument.block());
            if (b == 0) firstHelds.push_back(helds.back());
        }
        instrument.chord(0x80);
        for (int b = 0; b < blocksBetweenChords; ++b) instrument.block();
    }
    if (starts.empty()) return;
    const double blockSeconds = kBlock / static_cast<double>(kRate);
    const double start = percentile(starts, 0.5), held = percentile(helds, 0.5);
    const double perChord = voices / static_cast<double>(starts.size());
    state.counters["start_p50_pct"] = 100.0 * start / blockSeconds;
    state.counters["start_p99_pct"] = 100.0 * percentile(starts, 0.99) / blockSeconds;
    state.counters["start_max_pct"] = 100.0 * *std::max_element(starts.begin(), starts.end()) / blockSeconds;
    state.counters["held_p50_pct"] = 100.0 * held / blockSeconds;
    state.counters["held_p99_pct"] = 100.0 * percentile(firstHelds, 0.99) / blockSeconds;
    state.counters["voices_per_chord"] = perChord;
    state.counters["start_us_per_voice"] = perChord > 0.0 ? 1e6 * (start - held) / perChord : 0.0;
}
BENCHMARK(BM_ChordStart)->ArgName("patch")->DenseRange(0, kWorstCaseFourLayers)->Iterations(kChords)->Unit(
    benchmark::kMillisecond);

}  // namespace
