// Drives a plug-in through its effect record, as a host does: every call
// goes through the record's C entry points (the dispatcher, processReplacing,
// setParameter), so each arrives on the side of the plug-in its entry gives.
#pragma once

#include <vector>

#include "framework/plugin/PluginEntry.h"
#include "platform/vst/vst2abi.h"
#include "product/CreateInstance.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"

namespace test_support {

using namespace vst;

// The product's plug-in through the library's entry, as a host creates it.
inline AEffect* createProduct(HostCallback host = &TestHost::callback) {
    const TestHost::InCall inCall;
    return pluginMain(host, &createEffectInstance);
}

// A host's event list: MIDI events with their frame offsets.
class MidiEvents {
public:
    void add(int frame, unsigned char status, unsigned char data1, unsigned char data2) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = frame;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
    }
    VstEvents* list() {
        storage_.assign(sizeof(VstEvents) + events_.size() * sizeof(VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage_.data());
        list->numEvents = static_cast<VstInt32>(events_.size());
        VstEvent** slots = list->events;
        for (std::size_t i = 0; i < events_.size(); ++i) slots[i] = reinterpret_cast<VstEvent*>(&events_[i]);
        return list;
    }
    void clear() { events_.clear(); }

private:
    std::vector<VstMidiEvent> events_;
    std::vector<char> storage_;
};

class Driver {
public:
    explicit Driver(AEffect* effect) : effect_(effect) {}

    // Every call is marked as the host's (TestHost::InCall).
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
        const TestHost::InCall inCall;
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void open() { call(effOpen); }
    void close() {
        call(effClose);
        effect_ = nullptr;
    }
    void rate(float r) { call(effSetSampleRate, 0, 0, nullptr, r); }
    void block(int frames) { call(effSetBlockSize, 0, frames); }
    void resume() { call(effMainsChanged, 0, 1); }
    void suspend() { call(effMainsChanged, 0, 0); }

    // Renders one block into fresh outputs; returns the first output channel.
    std::vector<float> render(int frames) {
        const int outs = effect_->numOutputs;
        const int ins = effect_->numInputs;
        std::vector<std::vector<float>> out(static_cast<std::size_t>(outs), std::vector<float>(frames, 5.0f));
        std::vector<std::vector<float>> in(static_cast<std::size_t>(ins), std::vector<float>(frames, 0.0f));
        std::vector<float*> outPtr, inPtr;
        for (auto& c : out) outPtr.push_back(c.data());
        for (auto& c : in) inPtr.push_back(c.data());
        const TestHost::InCall inCall;
        effect_->processReplacing(effect_, inPtr.data(), outPtr.data(), frames);
        return outs > 0 ? out[0] : std::vector<float>();
    }

    void setParameter(VstInt32 index, float value) {
        const TestHost::InCall inCall;
        effect_->setParameter(effect_, index, value);
    }
    void events(VstEvents* list) { call(effProcessEvents, 0, 0, list); }
    VstInt32 getChunk(void** data, bool preset) { return static_cast<VstInt32>(call(effGetChunk, preset ? 1 : 0, 0, data)); }
    VstInt32 setChunk(void* data, VstInt32 size, bool preset) {
        return static_cast<VstInt32>(call(effSetChunk, preset ? 1 : 0, size, data));
    }

    Vesprain_c* plugin() const { return static_cast<Vesprain_c*>(effect_->object); }
    AEffect* effect() const { return effect_; }

private:
    AEffect* effect_;
};

}  // namespace test_support
