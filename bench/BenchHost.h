// What the benchmarks share: a host that answers only its version, the
// calling thread's CPU time, and the plug-in set up as a host sets it up.
#pragma once

#include <time.h>

#include <array>
#include <cstddef>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"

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

    Vesprain_c synth;
    std::vector<vst::VstMidiEvent> events;
    std::vector<char> storage;
    std::array<float, Block> left{}, right{};
    float* outs[2];
};

}  // namespace bench
