// Cost of a host's program change made from its audio thread (as MusE makes
// it) against rendering one 256-frame block of the program it selects, at
// 44,100 Hz, between two factory programs ("09 Sub Pulse" and "01 Glass
// Horizon") of the factory bank opened as the bank folder.
//
// Each iteration: the user-interface side's idle turn (the programs are
// prepared there again, as a host's idle or the plug-in's timer does;
// not timed), then on the audio thread effSetProgram, the block that
// applies the change and starts a six-note chord, three blocks of the chord
// held, the note-offs, a quarter second of release, and the same chord
// started again without a change. Counters, from the render thread's CPU
// time (medians): set_program_us the effSetProgram call itself,
// change_block_us the block that applies the change and starts the chord,
// chord_block_us the block that starts the same chord without a change,
// apply_us the difference of the two (the change's own cost: applying the
// prepared program and fading out the sound it ends), held_block_us a block
// of the program with the chord held.
//
// BM_ProgramChangeFromAudioThreadWhenSilent: the same change made once the
// chord has ended and the output has been silent for a while (every voice
// and effect tail ended: below -100 dBFS), so that it fades nothing out: apply_silent_us is
// the change block less the silent block before it (the apply's own cost),
// silent_block_us that block, silent_fraction the share of changes made in
// silence (1 unless a tail outlasted the wait).
//
// BM_ProgramChangeBackToBack: changes between the two programs when nothing
// has ever sounded, one a block (the user-interface side's idle turn between
// them, not timed): nothing is faded, so apply_us (the change block less the
// block after it) is the apply alone, without the old sound's tail that the
// two above include (rendered a few milliseconds ahead and faded out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "BenchHost.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"

namespace {

constexpr int kBlock = 256;
constexpr int kRate = 44100;

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto at = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

struct Instrument : bench::HostedSynth<kBlock> {
    Instrument() : HostedSynth(kRate) {}

    // Opens the factory bank as the bank folder; answers the host programs
    // of the two files, or false.
    bool open(int& first, int& second) {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        const std::string path = std::string(ZARVEL_FACTORY_BANK_DIR) + "/09 Sub Pulse.fxp";
        if (synth.loadBankProgramFile(path.c_str()) <= 0 || !synth.hasBankProgramList()) return false;
        first = second = -1;
        char name[vst::kVstMaxProgNameLen + 1] = {};
        for (int p = 0; p < 128; ++p) {
            if (!synth.getProgramNameIndexed(0, p, name)) continue;
            const std::string text = name;
            if (text.starts_with("09 ")) first = p;
            if (text.starts_with("01 ")) second = p;
        }
        synth.processIdleCommands();
        return first >= 0 && second >= 0;
    }

    // open(), or the benchmark skipped with the reason.
    bool openOrSkip(benchmark::State& state, int (&programs)[2]) {
        if (open(programs[0], programs[1])) return true;
        state.SkipWithError("the factory bank could not be opened as the bank folder");
        return false;
    }

    void idleTurn() {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.processIdleCommands();
    }

    // The user-interface side's idle turn before a change (not timed), then
    // the program of the change: the two in turn.
    int nextChange(benchmark::State& state, const int (&programs)[2]) {
        state.PauseTiming();
        idleTurn();
        state.ResumeTiming();
        return programs[++turn % 2];
    }

    // Whether the change to program landed; if not, the benchmark stops
    // with the reason.
    bool landed(benchmark::State& state, int program) {
        if (synth.getProgram() == program) return true;
        state.SkipWithError("the program change did not land");
        return false;
    }

    int turn = 0;
};

void BM_ProgramChangeFromAudioThread(benchmark::State& state) {
    Instrument instrument;
    int programs[2] = {-1, -1};
    if (!instrument.openOrSkip(state, programs)) return;
    const int releaseBlocks = kRate / 4 / kBlock;
    std::vector<double> calls, changes, chords, helds;
    for (auto _ : state) {
        const int program = instrument.nextChange(state, programs);
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        const double before = bench::threadSeconds();
        instrument.synth.setProgram(program);
        calls.push_back(bench::threadSeconds() - before);
        instrument.chord(0x90);
        changes.push_back(instrument.block());
        for (int b = 0; b < 3; ++b) helds.push_back(instrument.block());
        instrument.chord(0x80);
        for (int b = 0; b < releaseBlocks; ++b) instrument.block();
        instrument.chord(0x90);
        chords.push_back(instrument.block());
        instrument.chord(0x80);
        for (int b = 0; b < releaseBlocks; ++b) instrument.block();
        if (!instrument.landed(state, program)) return;
    }
    const double change = median(changes), chord = median(chords);
    state.counters["set_program_us"] = 1e6 * median(calls);
    state.counters["change_block_us"] = 1e6 * change;
    state.counters["chord_block_us"] = 1e6 * chord;
    state.counters["apply_us"] = 1e6 * (change - chord);
    state.counters["held_block_us"] = 1e6 * median(helds);
    state.counters["block_duration_us"] = 1e6 * kBlock / kRate;
}
BENCHMARK(BM_ProgramChangeFromAudioThread)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_ProgramChangeFromAudioThreadWhenSilent(benchmark::State& state) {
    Instrument instrument;
    int programs[2] = {-1, -1};
    if (!instrument.openOrSkip(state, programs)) return;
    constexpr int kSilentBlocks = 16;  // in a row before the change
    constexpr float kSilence = 1e-5f;  // -100 dBFS
    constexpr int kMostBlocks = 20 * kRate / kBlock;  // 20 s of tail at most
    const auto silent = [&instrument] {
        for (int i = 0; i < kBlock; ++i)
            if (std::abs(instrument.left[static_cast<std::size_t>(i)]) > kSilence ||
                std::abs(instrument.right[static_cast<std::size_t>(i)]) > kSilence)
                return false;
        return true;
    };
    std::vector<double> changes, quiet;
    int inSilence = 0;
    for (auto _ : state) {
        const int program = instrument.nextChange(state, programs);
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        instrument.chord(0x90);
        for (int b = 0; b < 4; ++b) instrument.block();
        instrument.chord(0x80);
        int run = 0;
        for (int b = 0; b < kMostBlocks && run < kSilentBlocks; ++b) {
            instrument.block();
            run = silent() ? run + 1 : 0;
        }
        inSilence += run >= kSilentBlocks ? 1 : 0;
        const double before = instrument.block();
        instrument.synth.setProgram(program);
        const double change = instrument.block();
        changes.push_back(change - before);
        quiet.push_back(before);
        if (!instrument.landed(state, program)) return;
    }
    state.counters["apply_silent_us"] = 1e6 * median(changes);
    state.counters["silent_block_us"] = 1e6 * median(quiet);
    state.counters["silent_fraction"] =
        static_cast<double>(inSilence) / static_cast<double>(std::max(instrument.turn, 1));
    state.counters["block_duration_us"] = 1e6 * kBlock / kRate;
}
BENCHMARK(BM_ProgramChangeFromAudioThreadWhenSilent)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_ProgramChangeBackToBack(benchmark::State& state) {
    Instrument instrument;
    int programs[2] = {-1, -1};
    if (!instrument.openOrSkip(state, programs)) return;
    std::vector<double> applies;
    for (auto _ : state) {
        const int program = instrument.nextChange(state, programs);
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        instrument.synth.setProgram(program);
        const double change = instrument.block();
        applies.push_back(change - instrument.block());
        if (!instrument.landed(state, program)) return;
    }
    state.counters["apply_us"] = 1e6 * median(applies);
}
BENCHMARK(BM_ProgramChangeBackToBack)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
