// The layer's note paths through the chord memory and the arpeggiator, and
// its alignment with the host's transport. Thread rules are in the header.
#include "framework/layer/InstrumentWithSeq.h"

#include <algorithm>

#include "framework/layer/LayerHost.h"

InstrumentWithSeq_c::InstrumentWithSeq_c(int outputChannels)
    : Instrument_c(outputChannels), stepSeq_(this, kMaxSteps), chordMem_(this) {
    // The arpeggiator keeps time even while no voice sounds.
    alwaysRender_ = true;
}

InstrumentWithSeq_c::~InstrumentWithSeq_c() = default;

void InstrumentWithSeq_c::setSampleRate(float rate) {
    Instrument_c::setSampleRate(rate);
    stepSeq_.setSampleRate(rate);
    chordMem_.setSampleRate(rate);
}

void InstrumentWithSeq_c::setTempo(float bpm) {
    Instrument_c::setTempo(bpm);
    stepSeq_.setTempo(bpm);
}

void InstrumentWithSeq_c::reset() {
    stepSeq_.reset();
    Instrument_c::reset();
}

void InstrumentWithSeq_c::init(LayerHost_i* host, int layerIndex, int polyphony, bool routingSwitch) {
    Instrument_c::init(host, layerIndex, polyphony, routingSwitch);
    if (!host) return;
    stepSeq_.setOwner(host);
    chordMem_.setOwner(host);
    stepSeq_.bindLayerRow(layerIndex);
    chordMem_.bindLayerRow(layerIndex);
    timelineSeen_ = host->timelineChanges();
}

void InstrumentWithSeq_c::setActive(bool on) {
    if (!on) {
        stepSeq_.stop(true);
        // The voices stop and the note-offs that would end them are dropped.
        chordMem_.clearProduced();
    }
    Instrument_c::setActive(on);
}

float InstrumentWithSeq_c::sequencerPhaseOffset(bool earlier, float resolution) {
    return stepSeq_.phaseOffset(earlier, static_cast<int>(resolution));
}

void InstrumentWithSeq_c::onVoiceStolen(int voice, int key) {
    Instrument_c::onVoiceStolen(voice, key);
    stepSeq_.removeHeldNote(key);
}

void InstrumentWithSeq_c::allNotesOff(int channel) {
    stepSeq_.restart();
    Instrument_c::allNotesOff(channel);
    // Every voice of the layer is released: the keys' later note-offs have
    // nothing left to end.
    chordMem_.clearProduced();
}

void InstrumentWithSeq_c::renderPiece(int frames) { stepSeq_.render(frames); }

void InstrumentWithSeq_c::resetState() {
    Instrument_c::resetState();
    chordMem_.clearProduced();
}

int InstrumentWithSeq_c::nextEventFrame() const {
    const int queued = Instrument_c::nextEventFrame();
    if (!isBlockOpen()) return queued;
    const int step = stepSeq_.framesToNextStepStart();
    return step > 0 ? std::min(queued, framesRendered_ + step) : queued;
}

void InstrumentWithSeq_c::onBlockStart(int) {
    stepSeq_.beginBlock();
    chordMem_.flushPendingLearn();
    if (!host_) return;
    const unsigned changes = host_->timelineChanges();
    if (changes == timelineSeen_) return;
    timelineSeen_ = changes;
    followHostPosition();
}

void InstrumentWithSeq_c::followHostPosition() {
    int bar = 0;
    int position = 0;
    if (!songPosition(bar, position)) return;
    stepSeq_.alignToPosition(position);
    setStepPosition(position);
}

// ---------------------------------------------------------------- notes

void InstrumentWithSeq_c::midiNoteOn(const NoteC_c& note) {
    if (!host_) return;
    alignClocks(note);
    int bar = 0;
    int position = 0;
    if (songPosition(bar, position)) {
        stepSeq_.syncToPosition(position);
        setStepPosition(position);
    } else {
        // A correction from an earlier phrase must not move this one.
        stepSeq_.clearCorrection();
    }
    if (chordMem_.mode() == ChordMem_c::kModeLearn) chordMem_.learnNote(note);
    bool restart = true;
    NoteC_c chordNote;
    while (chordMem_.nextChordNote(restart, note, chordNote)) stepSeq_.noteOn(chordNote, note);
}

void InstrumentWithSeq_c::midiNoteOff(const NoteC_c& note) {
    if (sustainDown(note.channel) && holdNote(note)) return;
    releaseThroughChord(note);
}

void InstrumentWithSeq_c::releaseThroughChord(const NoteC_c& note) {
    bool restart = true;
    NoteC_c released;
    while (chordMem_.nextReleasedNote(restart, note, released)) stepSeq_.noteOff(released);
}

void InstrumentWithSeq_c::releaseSustained(int) {
    if (!sustainList_) return;
    // Held-back notes of every channel go, in the order they arrived.
    const int count = sustainCount_;
    sustainCount_ = 0;
    for (int i = 0; i < count; ++i) releaseThroughChord(sustainList_[i]);
}
