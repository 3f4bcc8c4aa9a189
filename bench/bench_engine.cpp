// Benchmarks of the framework's hot paths: one audio block through the
// plug-in with MIDI for every layer, the host parameter write path, and a
// bank built and read back.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "platform/os/ThreadRole.h"
#include "BenchHost.h"
#include "product/Vesprain.h"

namespace {

struct Instrument {
    Instrument() : synth(&bench::host) {
        synth.setSampleRate(44100.0f);
        synth.setBlockSize(256);
        synth.resume();
        for (int l = 0; l < 4; ++l) synth.layerGlobals().parameterSet()->setValue(l, SynGloIns_c::kMute, 0);
        outs[0] = left.data();
        outs[1] = right.data();
    }
    ~Instrument() { synth.close(); }
    Vesprain_c synth;
    std::vector<float> left = std::vector<float>(256), right = std::vector<float>(256);
    float* outs[2];
};

// A 256-frame block with eight note-ons and eight note-offs spread over it.
void BM_BlockWithMidi(benchmark::State& state) {
    Instrument instrument;
    std::vector<vst::VstMidiEvent> events(16);
    for (int i = 0; i < 16; ++i) {
        events[static_cast<std::size_t>(i)].type = vst::kVstMidiType;
        events[static_cast<std::size_t>(i)].byteSize = sizeof(vst::VstMidiEvent);
        events[static_cast<std::size_t>(i)].deltaFrames = i * 16;
        events[static_cast<std::size_t>(i)].midiData[0] = static_cast<char>(i < 8 ? 0x90 : 0x80);
        events[static_cast<std::size_t>(i)].midiData[1] = static_cast<char>(48 + (i % 8) * 3);
        events[static_cast<std::size_t>(i)].midiData[2] = 100;
    }
    std::vector<char> storage(sizeof(vst::VstEvents) + 16 * sizeof(vst::VstEvent*));
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = 16;
    vst::VstEvent** slots = list->events;
    for (int i = 0; i < 16; ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events[static_cast<std::size_t>(i)]);
    os::ThreadRoleScope role(os::ThreadRole::Audio);
    for (auto _ : state) {
        instrument.synth.processEvents(list);
        instrument.synth.processReplacing(nullptr, instrument.outs, 256);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_BlockWithMidi);

// Host automation of one per-layer setting (map entry, lock, change rules).
void BM_HostParameterWrite(benchmark::State& state) {
    Instrument instrument;
    instrument.synth.mapEntry(0)->define(0, "Note Fade", false, -1, 0, &instrument.synth.layerGlobals(),
                                         SynGloIns_c::kVeloFade, false, -1, nullptr);
    float value = 0.0f;
    for (auto _ : state) {
        instrument.synth.setParameter(1280, value);
        value = value > 0.99f ? 0.0f : value + 0.01f;
    }
}
BENCHMARK(BM_HostParameterWrite);

// The host's save and restore of the whole bank.
void BM_BankRoundTrip(benchmark::State& state) {
    Instrument instrument;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    for (auto _ : state) {
        void* data = nullptr;
        const int size = instrument.synth.getChunk(&data, false);
        std::vector<unsigned char> copy(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        instrument.synth.setChunk(copy.data(), size, false);
    }
}
BENCHMARK(BM_BankRoundTrip);

}  // namespace

BENCHMARK_MAIN();
