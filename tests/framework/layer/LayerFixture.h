// Test doubles for the layer: a layer that records what its block does (and
// then does it), and a plug-in object with two layers of a chosen class that
// records the voice operations the layers ask for (and then performs them).
// With layers that hold an arpeggiator and a chord memory, the plug-in
// registers both as layer module rows, as the product does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/layer/Instrument.h"
#include "framework/layer/InstrumentWithSeq.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/CmdBuffer.h"
#include "framework/voice/Tone.h"
#include "platform/os/Clock.h"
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

template <class LayerT>
class BasicLayerTestSynth : public Synth {
public:
    static constexpr int kLayers = 2;
    static constexpr int kPolyphony = 8;
    static constexpr int kVoices = Vesprain_c::kVoices;
    static constexpr bool kWithSequencer = std::is_base_of_v<InstrumentWithSeq_c, LayerT>;

    struct Call {
        char kind;  // '+' noteOn, '-' noteOff, 'R' releaseLayerVoices, 'S' stopLayerVoices
        int layer;
        int key;
        int velocity;
        int channel;
        int frame = 0;  // blockStart + frames of the layer's block rendered at the call
    };

    BasicLayerTestSynth() : Synth(&TestHost::callback, dimensions()) {
        open();
        setSampleRate(44100.0f);
        clearIdleQueue();
    }
    ~BasicLayerTestSynth() override { close(); }  // while the layers still exist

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
        if constexpr (kWithSequencer) {
            int stepRow = -1;
            int chordRow = -1;
            for (int i = 0; i < kLayers; ++i) {
                registerPart(stepRow, i, &layers[i].stepSeq(), 0, kLayers, kKindLayer);
                registerPart(chordRow, i, &layers[i].chordMemory(), 0, kLayers, kKindLayer);
            }
        }
        if (voiceTable_ && dims_.voices == kVoices)
            for (int i = 0; i < kVoices; ++i) voiceTable_[i] = &tones[i];
        opened_.store(isAllocated());
    }

    int noteOn(int layer, NoteC_c note, NoteC_c zoneNote) override {
        calls.push_back({'+', layer, note.key, note.velocity, note.channel, framesOf(layer)});
        return Synth::noteOn(layer, note, zoneNote);
    }
    void noteOff(int layer, NoteC_c note) override {
        calls.push_back({'-', layer, note.key, note.velocity, note.channel, framesOf(layer)});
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

    // Voice-table entries of the layer still held (not released).
    int heldVoices(int layer) {
        PolyNoteTable_c& table = noteTable();
        int n = 0;
        for (int i = 0; i < table.count(); ++i) {
            const PolyNoteTable_c::Entry& e = table.getEntry(i);
            if (e.state == PolyNoteTable_c::kHeld && e.layer == layer) ++n;
        }
        return n;
    }

    LayerT layers[kLayers];
    RecordingTone tones[kVoices];
    std::vector<Call> calls;
    std::vector<Handled> controllerMessages;
    int outOfZoneKey = -1;

private:
    int framesOf(int layer) const {
        return layer >= 0 && layer < kLayers ? blockStart + pieceStart + layers[layer].framesRendered() : -1;
    }

public:
    // Pieces of a long host block: each renders after the one before.
    void renderBlock(float** outputs, int frames) override {
        Synth::renderBlock(outputs, frames);
        pieceStart += frames;
    }

    int blockStart = 0;  // frame of the current host block's start, kept by the test
    int pieceStart = 0;  // frames of that host block rendered in earlier pieces
};

using LayerTestSynth = BasicLayerTestSynth<RecordingLayer>;
using SeqLayerTestSynth = BasicLayerTestSynth<InstrumentWithSeq_c>;

// A MIDI message as the dispatch hands it to a layer.
struct Midi {
    unsigned char bytes[4];
    Midi(int status, int data1, int data2)
        : bytes{static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                static_cast<unsigned char>(data2), 0} {}
};

// Drives a plug-in whose two layers hold an arpeggiator and a chord memory
// as a host does: blocks of processReplacing, MIDI queued at absolute frames,
// and the host's transport in the time info (its position advanced by every
// block while it plays). Parameters are written as the plug-in writes them:
// into the module slot's first instance (layer 0's) for the written layer's
// row, holding that layer's parameter lock.
class SeqLayerTest : public ::testing::Test {
protected:
    using Call = SeqLayerTestSynth::Call;
    static constexpr int kBlock = 512;
    static constexpr int kMaxHostBlock = 4 * kMaxBlockFrames;
    static constexpr double kRate = 44100.0;

    SeqLayerTest() {
        synth->resume();
        const int channels = synth->getAeffect()->numOutputs;
        out.assign(static_cast<std::size_t>(channels), std::vector<float>(kMaxHostBlock));
        for (auto& c : out) outs.push_back(c.data());
    }

    InstrumentWithSeq_c& layer(int i = 0) { return synth->layers[i]; }
    StepSeq_c& arp(int i = 0) { return layer(i).stepSeq(); }
    ChordMem_c& chord(int i = 0) { return layer(i).chordMemory(); }

    void setArp(int index, int value, int row = 0) {
        const Written w(*this, row);
        arp(0).setInt(row, index, value);
    }
    void setArpText(int index, const std::string& text, int row = 0) {
        const Written w(*this, row);
        arp(0).setFromText(row, index, text.c_str());
    }
    void setChord(int index, int value, int row = 0) {
        const Written w(*this, row);
        chord(0).setInt(row, index, value);
    }

    void at(long long frame, int status, int data1, int data2, int layerIndex = 0) {
        events.push_back({frame, layerIndex, Midi(status, data1, data2)});
    }
    void press(long long frame, int key, int velocity = 100, int layerIndex = 0, int channel = 0) {
        at(frame, 0x90 | channel, key, velocity, layerIndex);
    }
    void release(long long frame, int key, int layerIndex = 0, int channel = 0) {
        at(frame, 0x80 | channel, key, 0, layerIndex);
    }

    // The host's transport from now on; the position is in quarter notes.
    void transport(bool playing, double ppq = 0.0, double tempo = 120.0) {
        host.provideTime = true;
        host.timeInfo.tempo = tempo;
        host.timeInfo.ppqPos = ppq;
        host.timeInfo.timeSigNumerator = 4;
        host.timeInfo.timeSigDenominator = 4;
        host.timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid |
                              (playing ? vst::kVstTransportPlaying : 0);
    }

    // One host block of n frames (n up to kMaxHostBlock) at the current frame.
    void hostBlock(int n) {
        for (auto it = events.begin(); it != events.end();) {
            if (it->frame < now + n) {
                layer(it->layer).queueMidi(static_cast<int>(std::max<long long>(it->frame - now, 0)), it->midi.bytes);
                it = events.erase(it);
            } else {
                ++it;
            }
        }
        synth->blockStart = static_cast<int>(now);
        synth->pieceStart = 0;
        synth->processReplacing(nullptr, outs.data(), n);
        if (host.provideTime && (host.timeInfo.flags & vst::kVstTransportPlaying))
            host.timeInfo.ppqPos += n * host.timeInfo.tempo / 60.0 / kRate;
        now += n;
    }
    // Renders until absolute frame end in host blocks of at most `block` frames.
    void runTo(long long end, int block = kBlock) {
        while (now < end) hostBlock(static_cast<int>(std::min<long long>(block, end - now)));
    }

    std::vector<Call> calls(char kind, int layerIndex = 0) const {
        std::vector<Call> found;
        for (const Call& c : synth->calls)
            if (c.kind == kind && c.layer == layerIndex) found.push_back(c);
        return found;
    }
    std::vector<int> keys(char kind, int layerIndex = 0) const {
        std::vector<int> found;
        for (const Call& c : calls(kind, layerIndex)) found.push_back(c.key);
        return found;
    }
    std::vector<int> frames(char kind, int layerIndex = 0) const {
        std::vector<int> found;
        for (const Call& c : calls(kind, layerIndex)) found.push_back(c.frame);
        return found;
    }

    struct Event {
        long long frame;
        int layer;
        Midi midi;
    };
    class Written {
    public:
        Written(SeqLayerTest& t, int row) : lock_(t.layer(row).parameterLock()) { lock_.lock(); }
        ~Written() { lock_.unlock(); }
        Written(const Written&) = delete;
        Written& operator=(const Written&) = delete;

    private:
        Lock_c& lock_;
    };

    os::ManualClock clock{1000};
    os::ScopedClockSource clockScope{clock};
    TestHost host;
    TestHostScope scope{host};
    std::unique_ptr<SeqLayerTestSynth> synth = std::make_unique<SeqLayerTestSynth>();
    std::vector<std::vector<float>> out;
    std::vector<float*> outs;
    std::vector<Event> events;
    long long now = 0;
};

}  // namespace layer_test
