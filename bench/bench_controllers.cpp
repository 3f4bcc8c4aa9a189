// Benchmarks of controller assignment on the audio thread: one controller
// message through a full table of 128 assignments (matching every slot, then
// the parameter writes), and a message no slot takes.
#include <benchmark/benchmark.h>

#include "framework/plugin/ECS2.h"
#include "platform/os/ThreadRole.h"
#include "BenchHost.h"
#include "product/Vesprain.h"

namespace {

constexpr int kLayerLevel = 498;  // the first layer's level

// Every slot is bound to the first layer's level on channel 0: the first
// `matching` slots by controller 21, the others by controllers 40..47.
void fillTable(ECS2_c& table, int matching) {
    for (int i = 0; i < ECS2_c::kSlots; ++i) {
        EcsAssignment record;
        record.ccIdx = i < matching ? 21 : 40 + i % 8;
        record.editIdx = kLayerLevel;
        record.insIdx = 0;
        record.mode = 1;
        table.setAssignment(i, record);
    }
}

void runController(benchmark::State& state, int matching) {
    Vesprain_c synth(&bench::host);
    synth.setSampleRate(44100.0f);
    synth.setBlockSize(256);
    synth.resume();
    fillTable(synth.controllerAssignment(), matching);
    const os::ThreadRoleScope role(os::ThreadRole::Audio);
    unsigned char message[3] = {0xB0, 21, 0};
    for (auto _ : state) {
        message[2] = static_cast<unsigned char>((message[2] + 1) & 0x7F);
        synth.handleControlChange(message);
        benchmark::ClobberMemory();
    }
    synth.close();
}

void BM_ControllerOneOfAFullTable(benchmark::State& state) { runController(state, 1); }
BENCHMARK(BM_ControllerOneOfAFullTable);

void BM_ControllerNoMatch(benchmark::State& state) { runController(state, 0); }
BENCHMARK(BM_ControllerNoMatch);

}  // namespace
