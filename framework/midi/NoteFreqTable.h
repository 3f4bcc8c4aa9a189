// The instrument's tuning: 129 frequencies in Hz, one per MIDI note 0..128,
// through which every part converts pitch (Part_c::noteFrequency). The table
// is the float-array parameter "Frequencies" of this part and travels in
// banks in the "TUN0" part chunk. It starts as twelve-tone equal temperament
// and changes when a TUN file is loaded (text lines "Note <n> = <cents>", the
// cents counted from note 0 at 8.1758 Hz). After each load the part analyses
// the table: how many semitones one scale step spans and how many steps
// make an octave (used by the pitch-bend ranges and the octave transposition).
//
// Bounds: every entry the part writes lies in kMinFrequencyHz ..
// kMaxFrequencyHz. File cents are limited to 0..kMaxCents, that is 8.18 Hz
// (note 0) to 13 octaves above it (66,976 Hz); entries restored from a chunk
// that are not finite or lie outside the bounds are replaced by their
// equal-tempered values.
//
// Threads: the audio thread reads the table through frequency(). Definition,
// loading and analysis run on the user-interface side (file access), while
// the audio side stands still or reads whole floats: a load parses into a
// copy and writes the table in one pass at the end.
#pragma once

#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class NoteFreqTable_c : public Part_c {
public:
    static constexpr int kNotes = 129;
    // Frequency of note 0 in Hz: 440 x 2^(-69/12).
    static constexpr double kNoteZeroHz = 8.175798915643707;
    // Highest cents value a TUN file may give (13 octaves above note 0).
    static constexpr int kMaxCents = 15600;
    static constexpr float kMinFrequencyHz = 8.0f;
    static constexpr float kMaxFrequencyHz = 67000.0f;
    // Characters of a TUN line that are parsed; a longer note line fails.
    static constexpr int kMaxLineChars = 319;
    // Files larger than this are refused as a whole (bytes).
    static constexpr long kMaxFileBytes = 1 << 20;

    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,  // stored and shown; not used by the pitch computation
        kFrequencies = 2,
        kTunPath = 3,
        kLoadCommand = 4,
        kParameterCount = 5,
    };

    NoteFreqTable_c() = default;

    std::int32_t getTypeId() const override { return typeIdOf("TUN0"); }
    // Creates the single-row set when *setSlot is empty, defines the five
    // parameters when the set is new, binds the table and fills twelve-tone
    // equal temperament.
    void defineGlobalParameters(ParaSet_c** setSlot) override;
    // Equal temperament, or with tonewheel set the detuned pitch classes of a
    // tonewheel organ; "TUN-File Path" names the table (no change
    // notification). Nothing without a table.
    virtual void fillDefaultTable(bool tonewheel);
    // Index -1 (whole row, e.g. after a bank load) or 3 ("TUN-File Path"):
    // loads the named file (the stored table stays when it cannot be loaded)
    // and analyses the scale. Index 4 ("Load Command "): a non-empty command
    // is imported (importFile). Only row 0 exists.
    void parameterChanged(int row, int index) override;

    // Reads a TUN file into the table. False without a table, for an empty
    // or overlong path, for a file that is not a regular file, is larger than
    // kMaxFileBytes, cannot be read or holds a zero byte, and when any note
    // line fails to parse: a file is applied whole or not at all, so on
    // failure nothing changes. Lines end in LF, CRLF or CR. User-interface
    // side only.
    virtual bool loadTunFile(const char* path);
    // A file chosen by the musician: loaded, and only when it was, it names
    // the table ("TUN-File Path" and "Load Command " take the path) and the
    // scale is analysed again. False, with nothing changed, otherwise.
    bool importFile(const char* path);
    // Finds semitones per step (from the ratio of notes 42 and 43 when notes
    // 42..78 are equally stepped within 3 %; a flat or descending scale, or
    // steps below one cent, keep 1) and steps per octave (the distance from
    // note 60 to the note up to 126 whose frequency is closest to twice that
    // of note 60; 12 when none comes closer than F[60] itself).
    virtual void analyzeScale();
    int getStepsPerOctave() const { return stepsPerOctave_; }
    float getSemitonesPerStep() const { return semitonesPerStep_; }

    // Frequency in Hz of a fractional note (clamped to 0..127; NaN counts as
    // 0), interpolated linearly between neighbouring entries; 0 without a
    // table. Audio thread; no allocation.
    float frequency(float note) const;
    // The 129 entries, or null before definition.
    const float* frequencies() const { return frequencies_; }

private:
    // Replaces entries that are not finite or lie outside the frequency
    // bounds by their equal-tempered values.
    void sanitizeTable();

    float* frequencies_ = nullptr;
    bool lastLoadFailed_ = false;
    int stepsPerOctave_ = 12;
    float semitonesPerStep_ = 1.0f;
};
