// The layer with arpeggiator and chord memory, from which the product
// derives its layer. Every incoming note first passes the chord memory,
// which may turn it into a chord; every resulting note then passes the
// arpeggiator, which plays it at once (mode "Off") or keeps it and plays
// notes at its step times. The layer renders its pieces through the
// arpeggiator, so notes start and end on exact frames, and keeps the
// arpeggiator on the host's tempo, position and transport: a note-on while
// the host plays fits the next phrase onto the host's step grid, and a
// transport start or a jump of the song position re-aligns a running
// arpeggio (and the layer's step clock) to the bar.
//
// The arpeggiator and the chord memory read the layer's rows of their own
// parameter sets: the product registers each as a layer module row (one
// instance per layer, set rows = layer program slots) before or after init.
//
// Threads as for Instrument_c: the note paths run on the audio thread inside
// the layer's block; setActive and reset may run on the user-interface side
// while the audio side stands still.
#pragma once

#include "framework/layer/ChordMem.h"
#include "framework/layer/Instrument.h"
#include "framework/layer/StepSeq.h"

class InstrumentWithSeq_c : public Instrument_c {
public:
    static constexpr int kMaxSteps = 32;

    explicit InstrumentWithSeq_c(int outputChannels = 2);
    ~InstrumentWithSeq_c() override;

    // ---- part overrides: the arpeggiator and chord memory follow the layer ----
    void setSampleRate(float rate) override;
    void setTempo(float bpm) override;
    // Stops and rewinds the arpeggiator, then the part group's reset.
    void reset() override;

    // ---- layer overrides ----
    // Instrument_c::init, then binds the arpeggiator and the chord memory to
    // the plug-in and to this layer's parameter row.
    void init(LayerHost_i* host, int layerIndex, int polyphony, bool routingSwitch) override;
    // Switching off stops and rewinds the arpeggiator and forgets the chord
    // memory's notes.
    void setActive(bool on) override;
    float sequencerPhaseOffset(bool earlier, float resolution) override;
    void onVoiceStolen(int voice, int key) override;
    // Releases every held-back note, of any channel, through the chord memory.
    void releaseSustained(int channel) override;
    // Restarts the arpeggiator, releases the layer's voices and forgets the
    // chord memory's notes.
    void allNotesOff(int channel) override;
    void renderPiece(int frames) override;
    void midiNoteOn(const NoteC_c& note) override;
    void midiNoteOff(const NoteC_c& note) override;
    void onBlockStart(int frames) override;
    // The next queued event, or sooner the arpeggiator's next step.
    int nextEventFrame() const override;
    // Also forgets what the chord memory produced.
    void resetState() override;

    // The current step's value / 127 (0 after a rest): a modulation source
    // the voices read on the audio thread.
    virtual void setSequencerModulation(float value) { sequencerModulation_ = value; }
    float sequencerModulation() const { return sequencerModulation_; }
    const float* sequencerModulationCell() const { return &sequencerModulation_; }
    float* sequencerValueCell() override { return &sequencerModulation_; }

    StepSeq_c& stepSeq() { return stepSeq_; }
    ChordMem_c& chordMemory() { return chordMem_; }

private:
    // The note's chord through the arpeggiator's note-off.
    void releaseThroughChord(const NoteC_c& note);
    // A transport start or position jump: the arpeggio and the step clock
    // move onto the host's grid.
    void followHostPosition();

    StepSeq_c stepSeq_;
    ChordMem_c chordMem_;
    float sequencerModulation_ = 0.0f;
    unsigned timelineSeen_ = 0;
};
