// The framework's layer: receives one layer's MIDI in a time-ordered queue,
// turns notes into voices through the plug-in object and renders the layer's
// share of every block: its voices from the shared pool, then its own
// processing (renderLayerEffects, which the product overrides).
//
// Threads: everything runs where the plug-in's render may be changed (in a
// block, on the thread that renders between its blocks, or while the audio
// side stands still; see Synth::RenderAccess): the block itself, the receive
// switches, setTranspose and setVoiceMode (a parameter write), and setActive
// (loaders, which hold the audio side still). queueMidi runs on any thread
// (hosts deliver events on a thread of their own too): it only pushes the
// message into a ring without a lock, which the block takes in at its
// start. The block tries the program lock (a program being applied: the
// layer is silent for the block) and, per chunk, the parameter lock; it
// waits for neither.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "framework/midi/Note.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"
#include "framework/tools/Lock.h"
#include "framework/tools/MpscRing.h"

class InBuffer2_c;
class LayerHost_i;
class Tone_c;

class Instrument_c : public Part_c {
public:
    static constexpr int kQueueCapacity = 384;
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;
    static constexpr int kClocks = 4;
    static constexpr int kSmoothed = 5;  // pitch bend, mod wheel, controllers 2, 4, 11
    static constexpr int kSubBlockFrames = 64;
    static constexpr int kMaxSubBlocks = 5;

    enum Smoothed { kPitchBend = 0, kModWheel = 1, kController2 = 2, kController4 = 3, kController11 = 4 };

    struct QueuedEvent {
        std::int32_t frame = 0;
        unsigned char status = 0;
        unsigned char data1 = 0;
        unsigned char data2 = 0;
        unsigned char spare = 0;
    };

    explicit Instrument_c(int outputChannels = 2);
    ~Instrument_c() override;

    // ---- part overrides ----
    void setSampleRate(float rate) override;
    void setTempo(float bpm) override;
    // Clears the four tempo clock phases, then the group's restart.
    void restart() override;

    // ---- layer operations (slot order) ----
    virtual void init(LayerHost_i* host, int layerIndex, int polyphony, bool routingSwitch);
    virtual void advanceClocks(int frames);
    virtual bool songPosition(int& barLength, int& position);
    virtual void alignClocks(const NoteC_c& note);
    // The message reaches the queue at the next block's start, after every
    // queued event with the same or an earlier offset. With 384 queued the
    // message is dropped, except a release (note-off, sustain pedal up, all
    // notes off, system reset): it takes the place of the latest queued
    // event that is not a release; when every queued event is a release (or
    // the ring between here and the block is full), its channel is marked
    // and gets all notes off after the block's last event. So a refused
    // note-on never sounds and a refused note-off still ends its note. Every
    // message dropped, and every release ended by all notes off instead, is
    // counted (refusedMidi). Any thread; never waits.
    virtual void queueMidi(int frameOffset, const unsigned char message[4]);
    // Marks the channel (0..15) for all notes off after the next block's
    // last event: a release that could not be delivered. Any thread.
    void releaseChannelAtNextBlock(int channel);
    // MIDI messages refused since the layer was made (see queueMidi). Any thread.
    std::uint64_t refusedMidi() const { return refusedMidi_.load(std::memory_order_relaxed); }
    // Called once per chunk after the voices; the framework only updates
    // the active flag.
    virtual void renderLayerEffects(int frames);
    // A layer that falls silent renders nothing until its next sound; this
    // moves its effects on by the frames of audio it skips (as if they had
    // rendered silence): chunk by chunk while the layer still takes its
    // blocks, else all at once when it sounds again. Nothing in the
    // framework.
    virtual void advanceLayerEffects(std::int64_t) {}
    // A program change rendered the sound the layer's effects still ring
    // into its faded tail: they end it now, so that it is not heard twice.
    // Nothing in the framework.
    virtual void cutEffectTails() {}
    // Keeps the voices and effects rendering while the layer is silent: the
    // reference that the skipping above has to match.
    void setRenderWhileSilent(bool on) { renderWhileSilent_ = on; }
    virtual void renderBlock(int frames);
    virtual void render(int frames) { renderBlock(frames); }
    // A block in steps, so that the plug-in can take every layer's events in
    // the order of audio time: beginBlock (false: the layer sits the block
    // out, as renderBlock would), then renderUntil any number of times, each
    // rendering up to a frame and handling the events at or before it, then
    // endBlock (finishBlock first, when the layers are to reach the block's
    // end before any of them closes it). renderBlock is all three at once.
    // Between steps the host's output positions stand at the block's start.
    virtual bool beginBlock(int frames);
    // The frame of the block where the layer next has something to start:
    // its next queued event (the block's frames when there is none; the
    // largest int when the layer sits the block out).
    virtual int nextEventFrame() const;
    void renderUntil(int end, bool renderToEnd = true);
    void finishBlock();
    virtual void endBlock();
    bool isBlockOpen() const { return blockOpen_; }
    virtual void setActive(bool on);
    virtual void panic();
    virtual void handleMidiMessage(const unsigned char message[4], bool zoneTest);
    virtual void setSustainPedal(int channel, bool down);
    virtual void controlChange(int channel, int controller, int value);
    virtual void monoNoteReleased(const NoteC_c& note);
    virtual void channelPressure(float value);
    // One smoothing step per 64 frames of audio, carried across chunks and
    // blocks: a chunk takes a step for each sub-block that begins in it.
    virtual void smoothControllers(int frames);
    virtual void restartSmoothing() { subBlockIndex_ = 0; }
    // Each voice calls it once every 64 frames.
    virtual void nextControllerState(int voiceIndex, Tone_c* voice);
    virtual void currentControllerState();
    virtual float sequencerPhaseOffset(bool earlier, float resolution);
    virtual void setModWheelEnabled(bool on);
    virtual void setPressureEnabled(bool on);
    virtual void setSustainEnabled(bool on);
    virtual void setTranspose(int semitones) { transposition_ = semitones; }
    virtual bool setVoiceMode(int limit);
    virtual int voiceMode() const { return polyphonyLimit_; }
    virtual bool isOnlyHeldNote(int channel) const;
    virtual int lastNote(int channel) const;
    virtual void setOnlyHeldNote(int channel, bool flag);
    virtual void setLastNote(int channel, int key);
    virtual void setOutputChannel(int channel);
    virtual void setTempoRatio(double ratio);
    virtual int triggerNote(const NoteC_c& note, const NoteC_c& zoneNote);
    virtual void releaseNote(const NoteC_c& note);
    virtual void onVoiceStolen(int voice, int key);
    virtual void renderChunked(int frames);
    virtual void releaseSustained(int channel);
    virtual bool holdNote(const NoteC_c& note);
    virtual void allNotesOff(int channel);
    virtual void setStepPosition(double frames);
    virtual void onSequencerStep() {}
    // Start of a block that renders, inside the MIDI-queue and program locks,
    // before its first event (audio thread).
    virtual void onBlockStart(int) {}
    virtual void updateStepLength();
    virtual InBuffer2_c* inputBuffer(int) { return nullptr; }
    virtual InBuffer2_c* outputBuffer(int) { return nullptr; }
    virtual void renderPiece(int frames) { renderChunked(frames); }
    virtual void renderVoices(int frames);
    virtual void resetState();
    virtual void midiNoteOn(const NoteC_c& note);
    virtual void midiNoteOff(const NoteC_c& note);
    virtual int framesToNextStep(int frames);
    virtual void releaseMonoNote(const NoteC_c& note);
    virtual int firstHeldNote(const NoteC_c& note);

    // ---- non-virtual ----
    void setClockRate(int clock, double cyclesPerFrame);
    void clearNoteTable();

    // ---- state read by the plug-in, the voice table and the voices ----
    int layerIndex() const { return layerIndex_; }
    LayerHost_i* host() const { return host_; }
    bool isActive() const { return active_.load(); }
    bool isMidiEnabled() const { return midiSwitch_.load(); }
    bool isMono() const { return mono_; }
    int maxPolyphony() const { return maxPolyphony_; }
    bool legatoSwitch() const { return legato_; }
    void setLegato(bool on) { legato_ = on; }
    bool stolenVoiceWasHeld() const { return stolenVoiceWasHeld_; }
    int transposition() const { return transposition_; }
    // Events waiting for the layer's blocks, after taking in those on their
    // way from queueMidi (where the block may run).
    int queuedEvents() {
        takeInMessages();
        return queueCount_;
    }
    int framesRendered() const { return framesRendered_; }
    double stepLength() const { return stepLength_; }
    double stepPosition() const { return stepPosition_; }
    double clockPhase(int clock) const { return clock >= 0 && clock < kClocks ? clockPhases_[clock].load() : 0.0; }
    bool clocksRunning() const { return clocksRunning_; }
    // The rate of one clock in cycles per frame.
    double clockRate(int clock) const { return clock >= 0 && clock < kClocks ? clockRates_[clock].load() : 0.0; }

    // Counters kept by the voice table, clamped to 0..voices.
    int voiceCount() const { return voiceCount_; }
    void setVoiceCount(int n) { voiceCount_ = n; }
    int heldCount() const { return heldCount_; }
    void setHeldCount(int n) { heldCount_ = n; }

    // Controller values: the smoothed current values that the voices read,
    // and the stored ones.
    float smoothedValue(int which) const;
    float smoothedTarget(int which) const;
    // The smoothed value in effect at a frame of the chunk being rendered:
    // the value the chunk began with before its first step, then the value
    // of the latest step at or before the frame. It does not depend on how
    // the host cut its blocks.
    float smoothedValueAt(int which, int frame) const {
        if (which < 0 || which >= kSmoothed) return 0.0f;
        if (subBlockCount_ <= 0 || frame < firstStepFrame_) return chunkStart_[which];
        const int step = std::min((frame - firstStepFrame_) / kSubBlockFrames, subBlockCount_ - 1);
        return subBlock_[which][step];
    }
    // Cells the voices register as modulation sources: they read the current
    // value every block. Null for an index outside the table.
    float* smoothedCell(int which) { return which >= 0 && which < kSmoothed ? &current_[which] : nullptr; }
    float* generalControllerCell(int i) { return i >= 0 && i < 4 ? &general_[i] : nullptr; }
    // The arpeggiator's modulation value of the current step (0 without one).
    virtual float* sequencerValueCell() { return &noSequencerValue_; }
    // Sets a tempo clock's phase (0..1, wrapped): the voices of a layer whose
    // LFO runs in mono mode restart it from there.
    void setClockPhase(int clock, double phase);
    float pressureValue() const { return pressureValue_; }
    float receivedChannelPressure() const { return channelPressure_; }
    float volume() const { return volume_; }
    float pan() const { return pan_; }
    float generalController(int i) const { return i >= 0 && i < 4 ? general_[i] : 0.0f; }
    bool sustainDown(int channel) const { return channel >= 0 && channel < kChannels && pedals_[channel]; }
    int sustainCount() const { return sustainCount_; }

    Lock_c& programLock() { return programLock_; }
    Lock_c& parameterLock() { return parameterLock_; }

protected:
    void rpnSelect(int value);
    void advanceOutputPositions(int frames);

    float pressureValue_ = 0.0f;
    float current_[kSmoothed] = {0, 0, 0, 0, 1.0f};
    float volume_ = 0.0f;
    float pan_ = 0.0f;
    float general_[4] = {};
    float unityValue_ = 1.0f;
    int voiceCount_ = 0;
    std::atomic<bool> active_{true};
    bool alwaysRender_ = false;
    bool renderWhileSilent_ = false;
    // Where in audio time the layer fell silent (skipping from then on).
    bool skipping_ = false;
    std::int64_t skippingFrom_ = 0;
    int heldCount_ = 0;
    Lock_c programLock_;
    Lock_c parameterLock_;
    int queueCount_ = 0;
    // Clock phases and rates: written by the change rules (any thread),
    // read and advanced by the layer's render.
    RelaxedValue<double> clockPhases_[kClocks] = {};
    float noSequencerValue_ = 0.0f;
    bool clockSync_[kClocks] = {};
    LayerHost_i* host_ = nullptr;  // the plug-in, set by init
    int layerIndex_ = -1;
    bool legato_ = false;
    int sustainCount_ = 0;
    NoteC_c* sustainList_ = nullptr;
    int outputChannelCount_ = 2;
    float subBlock_[kSmoothed][kMaxSubBlocks] = {};
    std::atomic<bool> midiSwitch_{true};
    RelaxedValue<bool> clocksRunning_ = false;
    int framesRendered_ = 0;
    double stepLength_ = 11025.0;
    double stepPosition_ = 2.0;
    double tempoRatio_ = 1.0;
    bool pedals_[kChannels] = {};
    int maxPolyphony_ = 0;
    bool routingSwitch_ = false;
    bool onlyHeld_[kChannels] = {};
    int lastKeys_[kChannels];
    bool stolenVoiceWasHeld_ = false;
    QueuedEvent queue_[kQueueCapacity];
    // Messages from queueMidi on their way to the queue, and the channels
    // whose release found that ring full.
    static constexpr std::size_t kIncomingCapacity = 1024;
    MpscRing<QueuedEvent> incoming_{kIncomingCapacity};
    std::atomic<unsigned> incomingOverflow_{0};
    std::atomic<std::uint64_t> refusedMidi_{0};
    RelaxedValue<double> clockRates_[kClocks] = {};
    bool receiveModWheel_ = true;
    bool receivePitchWheel_ = true;
    bool receivePressure_ = true;
    bool receiveSustain_ = true;
    int transposition_ = 0;
    int currentVoice_ = -1;
    int polyphonyLimit_ = 0;
    bool mono_ = false;
    std::int64_t heldTimes_[kKeys];
    NoteC_c noteRecords_[kKeys];
    float channelPressure_ = 0.0f;
    float target_[kSmoothed] = {0, 0, 0, 0, 1.0f};
    int subBlockIndex_ = 0;
    int subBlockCount_ = 0;
    // Frames of audio until the next smoothing step (0..63): chunks shorter
    // than a sub-block share one step, so the values move with audio time.
    int framesToStep_ = 0;
    // The chunk being rendered: its first step's frame and the values it
    // began with.
    int firstStepFrame_ = 0;
    float chunkStart_[kSmoothed] = {};
    int outputChannel_ = 0;
    int endChannel_ = 0;
    bool rpnPhase_ = true;
    int rpnNumber_ = -1;

    // Held-time stamp of the newest mono note (ms of the 64-bit clock, made
    // strictly increasing so two keys pressed in one millisecond keep their
    // order); -1 before the first.
    std::int64_t lastHeldStamp_ = -1;
    // Frames the output write positions were advanced in the current block.
    int advancedFrames_ = 0;
    // The block between beginBlock and endBlock: its frames, whether later
    // events wait for the next piece of a longer host block, and the queued
    // event it handles next.
    bool blockOpen_ = false;
    int blockFrames_ = 0;
    bool blockContinues_ = false;
    bool blockFinished_ = false;
    int nextEvent_ = 0;
    // Channels (bit per channel) whose release found the queue full of
    // releases; all notes off after the block's last event.
    unsigned overflowChannels_ = 0;

private:
    static bool isRelease(const QueuedEvent& event);
    // The frame where queued event `index` is handled in this block, or -1
    // when it waits for the next piece.
    int eventFrame(int index) const;
    // Moves the messages queueMidi pushed into the queue (block start).
    void takeInMessages();
    void enqueue(const QueuedEvent& event);
    void insertEvent(const QueuedEvent& event);
    void removeEvent(int index);
    int foldKey(int key) const;
    std::int64_t nextHeldStamp();
};
