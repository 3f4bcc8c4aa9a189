// The chord memory of a layer with sequencer ("CMM1"): learns a chord of up
// to eight notes from the keyboard and plays it, transposed to every key that
// arrives, with velocities that follow the played one. Every note of the
// layer passes it before the arpeggiator; it remembers the keys it produced
// for each received key, so that the key's note-off releases exactly those.
// It remembers them per MIDI channel, so the same key held on two channels
// at once is released on each, and until every note-on of the key has had
// its release: a key pressed again while its note-off waits for the sustain
// pedal keeps the notes of both presses, even if the chord changed between.
//
// The chord keeps its intervals and velocity differences relative to its
// first note: the first note is always the received key with its own
// velocity. Generated keys outside 0..127 move by octaves into range; a key
// that the chord would produce twice for one received key plays once.
//
// Threads. learnNote, nextChordNote, nextReleasedNote and flushPendingLearn
// run on the audio thread inside the layer's block and read the chord only
// as published through atomics. updateParameters and parameterChanged run on
// the thread of a parameter write (under the layer's parameter lock) and
// publish the mode and the chord or write the row. learnNote writes the row
// only while no parameter write holds the layer's lock; otherwise the note
// waits (at most eight) for the next call.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/midi/Note.h"
#include "framework/parts/Flags.h"
#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class Instrument_c;

class ChordMem_c : public Part_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,
        kMode = 2,
        kPolyphony = 3,  // chord notes 0..8
        kFirstNote = 4,  // "Note i" at 4 + 2i, "Velo i" at 5 + 2i
        kFirstVelocity = 5,
        kParameterCount = 20,
    };
    enum Mode { kModeOff = 0, kModeLearn = 1, kModePlay = 2 };

    static constexpr int kMaxChordNotes = 8;
    static constexpr int kKeys = 128;
    static constexpr int kChannels = 16;

    explicit ChordMem_c(Instrument_c* layer);
    ~ChordMem_c() override = default;

    std::int32_t getTypeId() const override { return typeIdOf("CMM1"); }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void updateParameters(int reason, int row, int index) override;
    // Nothing of the chord memory depends on the tempo: no refresh.
    void setTempo(float) override {}
    // Makes "On/Off" and "Op.Mode" agree in the row (a whole row that
    // arrives in "Learn" is switched off), then announces the change.
    void parameterChanged(int row, int index) override;

    void bindLayerRow(int row);

    // ---- audio thread ----
    virtual void learnNote(const NoteC_c& note);
    // Each call gives the next note to play for the received note; restart
    // (set by the caller, cleared by the first call) begins a new note-on.
    virtual bool nextChordNote(bool& restart, const NoteC_c& received, NoteC_c& out);
    // Each call gives the next note produced for the received key on its
    // channel, with velocity 0, for its note-off; the call that answers
    // false ends that release.
    virtual bool nextReleasedNote(bool& restart, const NoteC_c& received, NoteC_c& out);
    // Forgets every produced note (the layer's panic).
    void clearProduced();
    void rememberNote(const NoteC_c& received, int key);
    // Stores learned notes that waited for the parameter lock.
    void flushPendingLearn();

    int mode() const { return mode_.load(std::memory_order_relaxed); }

private:
    bool storeLearned(const NoteC_c& note);
    // Copies the row's chord for the audio side (under the parameter lock).
    void publishChord(const Parameter_c* p);
    Flags128_c& generatedFor(const NoteC_c& received);

    Instrument_c* layer_ = nullptr;
    int layerRow_ = -1;
    std::atomic<int> mode_{kModeOff};
    std::atomic<int> previousMode_{kModeOff};
    std::atomic<int> polyphony_{1};
    std::atomic<int> chordNotes_[kMaxChordNotes];
    std::atomic<int> chordVelocities_[kMaxChordNotes];
    int cursor_ = 0;
    int iterationMode_ = kModeOff;  // the mode of the note-on being played
    Flags128_c iterationKeys_;      // the keys the note-on being played produced
    // Per received channel and key: the keys produced since the key's
    // releases last caught up with its note-ons, and the releases owed.
    Flags128_c generated_[kChannels][kKeys];
    std::uint8_t pendingReleases_[kChannels][kKeys] = {};
    bool produced_ = false;  // a note or a pending release since the last clear
    // The received keys, per channel, whose entries above were written since
    // the last clear: a clear forgets only those.
    Flags128_c touched_[kChannels];
    std::uint16_t touchedChannels_ = 0;
    void touch(int channel, int key);
    NoteC_c pendingLearn_[kMaxChordNotes];
    int pendingCount_ = 0;
};
