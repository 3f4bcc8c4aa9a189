// What the benchmarks share: a host that answers only its version, the
// calling thread's CPU time, and the plug-in set up as a host sets it up.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "modules/variators/FilterSaturator.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"

namespace bench {

inline vst::VstIntPtr host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// CPU time of the calling thread, seconds: on a shared machine it counts
// only the instrument's own work.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The plug-in object, set up on the user-interface side and rendered on the
// audio side as a host does, with a stereo output of Block frames.
template <int Block>
struct HostedSynth {
    explicit HostedSynth(float rate) : synth(&host) {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.setSampleRate(rate);
        synth.setBlockSize(Block);
        synth.resume();
        outs[0] = left.data();
        outs[1] = right.data();
    }
    ~HostedSynth() {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.close();
    }
    HostedSynth(const HostedSynth&) = delete;
    HostedSynth& operator=(const HostedSynth&) = delete;

    // A layer-global setting, with the change rules a host write runs.
    void global(int layer, int index, int value) {
        synth.layerGlobalPart().setInt(layer, index, value);
        synth.onParameterChanged(layer, &synth.layerGlobalPart(), index);
    }

    // Sends `count` MIDI messages in one event list at the block's start, as
    // a host does; message(i) answers the i-th message's three bytes.
    template <class Message>
    void sendMidi(int count, Message&& message) {
        events.assign(static_cast<std::size_t>(count), vst::VstMidiEvent{});
        storage.assign(sizeof(vst::VstEvents) + static_cast<std::size_t>(count) * sizeof(vst::VstEvent*), 0);
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = count;
        vst::VstEvent** slots = list->events;  // the array continues past its declared size
        for (int i = 0; i < count; ++i) {
            vst::VstMidiEvent& e = events[static_cast<std::size_t>(i)];
            e.type = vst::kVstMidiType;
            e.byteSize = sizeof(vst::VstMidiEvent);
            const std::array<int, 3> bytes = message(i);
            for (int b = 0; b < 3; ++b) e.midiData[b] = static_cast<char>(bytes[static_cast<std::size_t>(b)]);
            slots[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
        synth.processEvents(list);
    }

    // The six-note chord the chord benchmarks start (48 52 55 60 64 67):
    // its note-ons (0x90) or note-offs (0x80) on channel 1.
    static constexpr std::array<int, 6> kChordKeys{48, 52, 55, 60, 64, 67};
    void chord(int status) {
        sendMidi(static_cast<int>(kChordKeys.size()), [status](int i) {
            return std::array<int, 3>{status, kChordKeys[static_cast<std::size_t>(i)], 100};
        });
    }

    // Renders one block; answers its thread CPU time in seconds.
    double block() {
        const double start = threadSeconds();
        synth.processReplacing(nullptr, outs, Block);
        const double seconds = threadSeconds() - start;
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        return seconds;
    }

    // The worst voice the instrument can be asked for, on `layer`
    // (listening to MIDI channel `channel`, 0-based; 16 for every channel):
    // see below.
    void worstCase(int layer, int channel);

    Vesprain_c synth;
    std::vector<vst::VstMidiEvent> events;
    std::vector<char> storage;
    std::array<float, Block> left{}, right{};
    float* outs[2];
};

// The worst-case voice: the worst the instrument can be asked for. Each
// choice a layer offers was measured on its own against its alternatives and
// again in combination (one voice's render at 44.1 kHz, thread time and
// instruction counts), and its costliest setting kept:
// - four generators switched on, all of the analog kind (which costs more
//   time than the wave-table and noise kinds), each with five unison copies
//   (a spread of 20 cents);
// - the first generator frequency-modulating the second and the third the
//   fourth, the second and fourth feeding the filters' second inputs, and
//   the second and fourth synced to the first and third;
// - both filter slots on, of the comb kind (the distortion kind costs as
//   much, the ladder and the state-variable kinds less), their saturators at
//   full intensity;
// - every envelope slot of the ADSFR kind with its curved (log) stages;
// - the sixteen applied modulation-matrix slots all reading per-tick
//   sources (the four LFOs and the eight envelopes, then the LFOs again),
//   slots 1, 5, 9 and 13 modulating the amounts of slots 2, 3, 4 and 1, the
//   others the generators' and the first filter's destinations;
// - an amplitude release of 0.1 s, so that chords a quarter second apart do
//   not overlap.
// Effects are the layer's, and the benchmarks add them where they say so.
template <int Block>
void HostedSynth<Block>::worstCase(int layer, int channel) {
    using G = VesprainGlo_c;
    // Generator routes: 3 frequency-modulates the next slot (first and
    // third) or feeds the filters' second inputs (second and fourth).
    constexpr int kRouteModulates = 3;
    constexpr int kComb = 3;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kMute, 0);
    synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kInsChIdx, channel);
    for (int g = 0; g < 4; ++g) {
        global(layer, G::kGen0Type + g * G::kGenStride, 0);
        global(layer, G::kGen0On + g * G::kGenStride, 1);
        global(layer, G::kGen0Route + g * G::kGenStride, kRouteModulates);
        global(layer, G::kGen0Vol + g * G::kGenStride, -60);
        global(layer, G::kSpread0 + g, 2000);
    }
    global(layer, G::kSync1From0, 1);
    global(layer, G::kSync3From2, 1);
    global(layer, G::kVar0Type, kComb);
    global(layer, G::kVar0On, 1);
    global(layer, G::kVar1Type, kComb);
    global(layer, G::kVar1On, 1);
    for (int s = 0; s < 2; ++s)
        synth.productVoice(0).part(VesprainTone_c::kSaturator0 + s)->setInt(layer, FilterSaturator_c::kIntense, 100);
    for (int e = 0; e < 8; ++e) global(layer, G::kEnv0Type + e, 0);
    for (int m = 0; m < 16; ++m) {
        global(layer, G::kModSource0 + m, 13 + m % 12);
        global(layer, G::kModDest0 + m, m % 4 == 0 ? 24 + (m / 4 + 1) % 4 : m % 20);
        global(layer, G::kModAmount0 + m, 2000);
    }
    synth.productVoice(0).part(VesprainTone_c::kAdsfr0 + VesprainTone_c::kAmpEnvelopeSlot)->setInt(layer, EnvADSFR_c::kRTime, 100);
}

}  // namespace bench
