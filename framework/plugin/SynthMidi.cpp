// MIDI from the host: the event list of each block is routed message by
// message into the MIDI queues of the layers that listen on its channel; the
// layers handle each message at its frame during their next render. Also the
// MIDI the plug-in sends back to the host.
//
// Threads: the audio thread (processEvents, the layers' controller handling).
#include <algorithm>
#include <cstring>

#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/Synth.h"

namespace {

// The fields a MIDI event needs; hosts that send byteSize 24 still fill them.
constexpr int kMidiDataOffset = 24;

}  // namespace

vst::VstInt32 Synth::processEvents(vst::VstEvents* events) {
    if (!events || events->numEvents <= 0) return 1;
    AudioEntryScope entry(*this);
    // A hostile count cannot make the walk run away: events are read one by
    // one through the host's own pointer array (which really holds numEvents
    // entries, declared with two). Events that arrive while a loader holds
    // the audio side, and those from a program change on, are kept for the
    // block (SynthProgramChange.cpp).
    static_assert(offsetof(vst::VstMidiEvent, midiData) == kMidiDataOffset);
    keepOrDispatch(events);
    return 1;
}

void Synth::dispatchMidiEvent(int frameOffset, const unsigned char message[4]) {
    if (!layerTable_ || dims_.layers < 1) return;
    const unsigned status = message[0];
    const unsigned kind = status & 0xF0;
    bool firstOnly = false;
    if (status >= 0xF0) firstOnly = true;
    if (kind == 0xC0 && hasBankProgramList_) firstOnly = true;
    if (kind == 0xB0 && (message[1] == 0 || message[1] == 32) && hasBankFolderList_) firstOnly = true;
    if (firstOnly) {
        if (layerTable_[0]) layerTable_[0]->queueMidi(frameOffset, message);
        return;
    }
    const int channel = static_cast<int>(status & 0x0F);
    for (int layer = 0; layer < dims_.layers; ++layer)
        if (layerTable_[layer] && isLayerChannel(channel, layer)) layerTable_[layer]->queueMidi(frameOffset, message);
}

bool Synth::isLayerChannel(int channel, int layer) const {
    const int listening = layerSetting(layer, SynGloIns_c::kInsChIdx);
    return listening == 16 || listening == std::clamp(channel, 0, 15);
}

void Synth::handleSystemMessage(const unsigned char message[4]) {
    if (message[0] == 0xFF) stopAllNotes();
}

void Synth::sendNote(NoteC_c note, bool on) {
    if (!opened_.load()) return;
    note.clamp();
    sendMidiToHost(static_cast<unsigned char>((on ? 0x90 : 0x80) + note.channel), static_cast<unsigned char>(note.key),
                   static_cast<unsigned char>(note.velocity));
}

void Synth::sendControlChange(int channel, int controller, int value) {
    sendMidiToHost(static_cast<unsigned char>(0xB0 + std::clamp(channel, 0, 15)),
                   static_cast<unsigned char>(std::clamp(controller, 0, 127)),
                   static_cast<unsigned char>(std::clamp(value, 0, 127)));
}

void Synth::sendMidiToHost(unsigned char status, unsigned char data1, unsigned char data2) {
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof(vst::VstMidiEvent);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    vst::VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&event);
    sendVstEventsToHost(&list);
}

