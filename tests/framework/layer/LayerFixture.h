// Test doubles for the layer: a layer that records what its block does (and
// then does it), and a plug-in object with two such layers that records the
// voice operations the layers ask for (and then performs them).
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "framework/audio/InBuffer2.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/CmdBuffer.h"
#include "framework/voice/Tone.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"

namespace layer_test {

struct Handled {
    int status;
    int data1;
    int data2;
    int frame;  // frames of the block rendered when the event was handled
};

class RecordingLayer : public Instrument_c {
public:
    void handleMidiMessage(const unsigned char message[4], bool zoneTest) override {
        handled.push_back({message[0], message[1], message[2], framesRendered()});
        Instrument_c::handleMidiMessage(message, zoneTest);
    }
    void renderPiece(int frames) override {
        piecesStarted.fetch_add(1);
        Instrument_c::renderPiece(frames);
    }
    void renderVoices(int frames) override {
        chunks.push_back(frames);
        if (duringChunk) duringChunk();
        Instrument_c::renderVoices(frames);
    }
    void onSequencerStep() override { ++steps; }
    void allNotesOff(int channel) override {
        allNotesOffCalls.push_back(channel);
        Instrument_c::allNotesOff(channel);
    }

    InBuffer2_c* outputBuffer(int i) override { return i == 0 ? output : nullptr; }

    void setAlwaysRender(bool on) { alwaysRender_ = on; }
    void syncClock(int clock) { clockSync_[clock] = true; }

    std::vector<Handled> handled;
    std::vector<int> chunks;
    std::vector<int> allNotesOffCalls;
    int steps = 0;
    InBuffer2_c* output = nullptr;  // the layer's one output bus, when set
    std::atomic<int> piecesStarted{0};
    std::function<void()> duringChunk;  // runs on the render thread before each chunk
};

// A voice that records its renders and reads the layer's smoothed
// controllers as a voice does (once per 64 frames). It finishes when told.
class RecordingTone : public Tone_c {
public:
    bool render(int frames) override {
        renders.push_back(frames);
        if (duringRender) duringRender(frames);
        if (owner)
            for (int i = 0; i < (frames + Instrument_c::kSubBlockFrames - 1) / Instrument_c::kSubBlockFrames; ++i) {
                owner->nextControllerState(voiceIndex(), this);
                modWheelSeen.push_back(owner->smoothedValue(Instrument_c::kModWheel));
            }
        return finishes;
    }

    Instrument_c* owner = nullptr;  // the layer whose controllers it reads
    bool finishes = false;
    std::function<void(int)> duringRender;
    std::vector<int> renders;
    std::vector<float> modWheelSeen;
};

class LayerTestSynth : public Synth {
public:
    static constexpr int kLayers = 2;
    static constexpr int kPolyphony = 8;
    static constexpr int kVoices = Vesprain_c::kVoices;

    struct Call {
        char kind;  // '+' noteOn, '-' noteOff, 'R' releaseLayerVoices, 'S' stopLayerVoices
        int layer;
        int key;
        int velocity;
        int channel;
    };

    LayerTestSynth() : Synth(&TestHost::callback, dimensions()) {
        open();
        setSampleRate(44100.0f);
        clearIdleQueue();
    }
    ~LayerTestSynth() override { close(); }  // while the layers still exist

    static SynthDimensions dimensions() {
        SynthDimensions d = Vesprain_c::productDimensions();
        d.layers = kLayers;
        return d;
    }

    void open() override {
        if (opened_.load()) return;
        Synth::open();
        if (layerTable_)
            for (int i = 0; i < kLayers; ++i) {
                layerTable_[i] = &layers[i];
                layers[i].init(this, i, kPolyphony, false);
            }
        if (voiceTable_ && dims_.voices == kVoices)
            for (int i = 0; i < kVoices; ++i) voiceTable_[i] = &tones[i];
        opened_.store(isAllocated());
    }

    int noteOn(int layer, NoteC_c note, NoteC_c zoneNote) override {
        calls.push_back({'+', layer, note.key, note.velocity, note.channel});
        return Synth::noteOn(layer, note, zoneNote);
    }
    void noteOff(int layer, NoteC_c note) override {
        calls.push_back({'-', layer, note.key, note.velocity, note.channel});
        Synth::noteOff(layer, note);
    }
    void releaseLayerVoices(int layer) override {
        calls.push_back({'R', layer, -1, -1, -1});
        Synth::releaseLayerVoices(layer);
    }
    void stopLayerVoices(int layer) override {
        calls.push_back({'S', layer, -1, -1, -1});
        Synth::stopLayerVoices(layer);
    }
    void handleControlChange(const unsigned char message[3]) override {
        controllerMessages.push_back({message[0], message[1], message[2], -1});
    }
    bool isNoteInZone(int layer, NoteC_c note) override {
        return note.key != outOfZoneKey && Synth::isNoteInZone(layer, note);
    }

    std::vector<Call> callsOf(char kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    void clearIdleQueue() {
        BufferedCommand command;
        while (idleQueue().pop(command)) command.releaseText();
    }

    // State of the voice-table entry that plays key on the layer, or -1.
    int entryState(int layer, int key) {
        const int v = voiceOf(layer, key);
        return v < 0 ? -1 : noteTable().getEntry(v).state;
    }

    // The voice-table entry that plays key on the layer, or -1.
    int voiceOf(int layer, int key) {
        PolyNoteTable_c& table = noteTable();
        for (int i = 0; i < table.count(); ++i) {
            const PolyNoteTable_c::Entry& e = table.getEntry(i);
            if (e.state != PolyNoteTable_c::kFree && e.layer == layer && e.key == key) return i;
        }
        return -1;
    }

    RecordingLayer layers[kLayers];
    RecordingTone tones[kVoices];
    std::vector<Call> calls;
    std::vector<Handled> controllerMessages;
    int outOfZoneKey = -1;
};

// A MIDI message as the dispatch hands it to a layer.
struct Midi {
    unsigned char bytes[4];
    Midi(int status, int data1, int data2)
        : bytes{static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                static_cast<unsigned char>(data2), 0} {}
};

}  // namespace layer_test
