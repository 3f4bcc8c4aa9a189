// Benchmarks of the wave ROM: building a process-wide store at a sample rate
// (the user-interface side's cost at open and at a rate change), re-mixing
// one slot (a wave parameter change) and a note's table lookup (audio
// thread). Counters report the store's bytes and the memory of one ROM
// object; a plug-in instance holds four objects.
#include <benchmark/benchmark.h>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/wave/WaveROM3C.h"

namespace {

// Memory one object allocates besides its own size while its slots play
// the default waves (the store's shared mix): the read tables, the display
// zone of a slot mixed while read, the packed wave names with their other
// spellings, and its parameter set of four rows. A slot that plays other
// waves adds its own tables (slot_bytes).
double objectBytes() {
    const double reading = (WaveROM3_c::kReadTables + 1) * WaveBase_c::kTableSize * sizeof(float);
    const double names = 2.0 * (WaveROM3_c::kWaveCount * WaveROM3C_c::kNameWidth + 1);
    const double parameters = WaveROM3_c::kSlotCount * WaveROM3C_c::kParameterCount * sizeof(Parameter_c) +
                              WaveROM3C_c::kParameterCount * sizeof(ParamDef) + sizeof(ParaSet_c);
    return sizeof(WaveROM3C_c) + reading + names + parameters;
}

// One store build per iteration: the only object at that rate comes and goes.
void BM_WaveStoreBuild(benchmark::State& state) {
    const auto rate = static_cast<float>(state.range(0));
    for (auto _ : state) {
        WaveROM3C_c rom;
        rom.setSampleRate(rate);
        rom.prepare(true);
        benchmark::DoNotOptimize(rom.storeWave(0, 0));
    }
    state.counters["store_bytes"] = static_cast<double>(WaveROM3_c::kStoreBytes + WaveROM3_c::kSlotBlockBytes);
    state.counters["slot_bytes"] = static_cast<double>(WaveROM3_c::kSlotBlockBytes);
    state.counters["object_bytes"] = objectBytes();
    state.counters["instance_bytes"] = 4.0 * objectBytes();
}
BENCHMARK(BM_WaveStoreBuild)->Arg(44100)->Arg(192000)->Unit(benchmark::kMillisecond);

struct DefinedRom {
    DefinedRom() {
        rom.defineParameters(&set, WaveROM3_c::kSlotCount);
        rom.setSampleRate(44100.0f);
        rom.prepare(true);
    }
    ParaSet_c* set = nullptr;  // owned by the part
    WaveROM3C_c rom;
};

// A wave parameter change: the slot's 25 zone tables are mixed again (the
// first change makes them).
void BM_WaveSlotMix(benchmark::State& state) {
    DefinedRom defined;
    int wave = 0;
    for (auto _ : state) {
        defined.rom.setInt(1, WaveROM3C_c::kWave1, wave);
        wave = (wave + 1) % WaveROM3_c::kWaveCount;
    }
}
BENCHMARK(BM_WaveSlotMix)->Unit(benchmark::kMicrosecond);

// The oscillator's lookup at a note start.
void BM_WaveTableLookup(benchmark::State& state) {
    DefinedRom defined;
    int note = 0;
    for (auto _ : state) {
        const float* table = nullptr;
        float factor = 0.0f;
        defined.rom.getWaveTable(note & 3, note & 127, table, factor);
        benchmark::DoNotOptimize(table);
        benchmark::DoNotOptimize(factor);
        ++note;
    }
}
BENCHMARK(BM_WaveTableLookup);

}  // namespace
