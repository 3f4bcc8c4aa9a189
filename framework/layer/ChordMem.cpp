// The chord memory: parameters, learning, the chord of each received key and
// the keys its note-off releases. Thread rules are in the header.
#include "framework/layer/ChordMem.h"

#include <algorithm>

#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// Each mode's name fills exactly five characters, so mode n starts at character 5n: "Play ", mode
// 2, starts at 10. The assertion fails the build when a mode is added without its cell, or a name
// is not padded.
constexpr int kModeCellWidth = 5;
constexpr const char kModeTable[] = "Off  LearnPlay ";
static_assert(sizeof kModeTable - 1 == (ChordMem_c::kModePlay + 1) * kModeCellWidth);

constexpr const char* kNoteNames[ChordMem_c::kMaxChordNotes] = {"Note 0", "Note 1", "Note 2", "Note 3",
                                                                "Note 4", "Note 5", "Note 6", "Note 7"};
constexpr const char* kVelocityNames[ChordMem_c::kMaxChordNotes] = {"Velo 0", "Velo 1", "Velo 2", "Velo 3",
                                                                    "Velo 4", "Velo 5", "Velo 6", "Velo 7"};
// A major triad on C3; the further notes repeat its root.
constexpr int kDefaultNotes[ChordMem_c::kMaxChordNotes] = {60, 64, 67, 60, 60, 60, 60, 60};
constexpr int kDefaultVelocity = 100;
constexpr int kMaxKey = 127;
constexpr int kMaxVelocity = 127;
constexpr int kOctave = 12;
// Releases a key can owe (note-ons while its note-offs wait for the pedal).
constexpr std::uint8_t kMaxPending = 255;

// Notes and velocities alternate in the row: chord note 2 has its key at 8 and its velocity at 9,
// and the last pair ends at 19, just below kParameterCount.
int noteIndex(int i) { return ChordMem_c::kFirstNote + 2 * i; }
int velocityIndex(int i) { return ChordMem_c::kFirstVelocity + 2 * i; }

}  // namespace

// The header gives the two atomic arrays no initial values, so they are filled here, before a
// first publishChord.
ChordMem_c::ChordMem_c(Instrument_c* layer) : layer_(layer) {
    for (int i = 0; i < kMaxChordNotes; ++i) {
        chordNotes_[i].store(kDefaultNotes[i], std::memory_order_relaxed);
        chordVelocities_[i].store(kDefaultVelocity, std::memory_order_relaxed);
    }
}

// The clamp on the count matters to nextChordNote, which uses it as the bound for indexing both
// eight-entry arrays. The stores are relaxed and set no order among themselves.
void ChordMem_c::publishChord(const Parameter_c* p) {
    polyphony_.store(std::clamp(p[kPolyphony].intValue(), 0, kMaxChordNotes), std::memory_order_relaxed);
    for (int i = 0; i < kMaxChordNotes; ++i) {
        chordNotes_[i].store(p[noteIndex(i)].intValue(), std::memory_order_relaxed);
        chordVelocities_[i].store(p[velocityIndex(i)].intValue(), std::memory_order_relaxed);
    }
}

void ChordMem_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("On/Off", 0);
        p[kMode].defineList("Op.Mode", "", kModeOff, kModePlay, kModeCellWidth, kModeOff, kModeTable);
        p[kPolyphony].defineNumber("Polyphony", "", 0.0f, 0, kMaxChordNotes, 0, 1);
        for (int i = 0; i < kMaxChordNotes; ++i) {
            p[noteIndex(i)].defineNote(kNoteNames[i], 0, kMaxKey, 0, kDefaultNotes[i]);
            p[velocityIndex(i)].defineNumber(kVelocityNames[i], "", 0.0f, 0, kMaxVelocity, 0, kDefaultVelocity);
        }
        endDefinition();
    }
    // A row bound before the set existed was only remembered; binding it again here makes up for
    // the skipped startNote.
    if (layerRow_ >= 0) bindLayerRow(layerRow_);
}

void ChordMem_c::bindLayerRow(int row) {
    layerRow_ = row;
    if (set_ && row >= 0) Part_c::startNote(row, Note_c(60, 100), false);
}

void ChordMem_c::updateParameters(int, int, int) {
    Parameter_c* p = currentParameters_;
    if (!p) return;
    const int newMode = std::clamp(p[kMode].intValue(), static_cast<int>(kModeOff), static_cast<int>(kModePlay));
    // The exchange yields the mode being left, so only the step into Learn empties the chord. An
    // update that arrives while already learning keeps the notes learned so far.
    const int oldMode = mode_.exchange(newMode);
    previousMode_.store(oldMode, std::memory_order_relaxed);
    // Learning starts a new chord.
    if (newMode == kModeLearn && oldMode != kModeLearn) p[kPolyphony].setValue(0);
    publishChord(p);
}

void ChordMem_c::parameterChanged(int row, int index) {
    // The two switches agree before the change is announced, so that the
    // instances read the mode that goes with it.
    if (Parameter_c* p = set_ ? set_->row(row) : nullptr) {
        // Switching on selects Play, even from Learn, while choosing Learn through kMode also sets
        // On/Off to 1.
        if (index == kOnOff) {
            p[kMode].setValue(p[kOnOff].intValue() != 0 ? kModePlay : kModeOff);
        } else if (index == kMode) {
            p[kOnOff].setValue(p[kMode].intValue() != kModeOff ? 1 : 0);
        } else if (index == -1 && p[kMode].intValue() == kModeLearn) {
            // A stored program never starts in learning.
            p[kMode].setValue(kModeOff);
            p[kOnOff].setValue(0);
        }
    }
    Part_c::parameterChanged(row, index);
}

// ---------------------------------------------------------------- learning

bool ChordMem_c::storeLearned(const NoteC_c& note) {
    Parameter_c* p = currentParameters_;
    // True means the note needs no further attempt, even if it was dropped for want of a row or
    // because the chord is full. Only a busy lock gives false, which makes the callers keep the
    // note.
    if (!p || !layer_) return true;
    Lock_c& lock = layer_->parameterLock();
    // The audio thread must not wait for a parameter write, so it only tries the lock.
    if (!lock.tryLock()) return false;
    const int n = p[kPolyphony].intValue();
    if (n >= 0 && n < kMaxChordNotes) {
        p[noteIndex(n)].setValue(note.key);
        p[velocityIndex(n)].setValue(note.velocity);
        p[kPolyphony].setValue(n + 1);
        publishChord(p);
    }
    lock.unlock();
    return true;
}

void ChordMem_c::flushPendingLearn() {
    if (mode() != kModeLearn) pendingCount_ = 0;
    // Oldest first, stopping at the first refusal: the order must survive because the first
    // learned note becomes the chord's reference.
    while (pendingCount_ > 0 && storeLearned(pendingLearn_[0])) {
        std::move(pendingLearn_ + 1, pendingLearn_ + pendingCount_, pendingLearn_);
        --pendingCount_;
    }
}

void ChordMem_c::learnNote(const NoteC_c& note) {
    flushPendingLearn();
    // A new note may be stored directly only when none is waiting; otherwise it would overtake
    // earlier ones.
    if (pendingCount_ == 0 && storeLearned(note)) return;
    if (pendingCount_ < kMaxChordNotes) pendingLearn_[pendingCount_++] = note;
}

// ---------------------------------------------------------------- playing

Flags128_c& ChordMem_c::generatedFor(const NoteC_c& received) {
    return generated_[std::clamp(received.channel, 0, kChannels - 1)][std::clamp(received.key, 0, kMaxKey)];
}

// Whatever writes generated_ or pendingReleases_ must also mark the key here, because
// clearProduced skips unmarked entries.
void ChordMem_c::touch(int channel, int key) {
    const int c = std::clamp(channel, 0, kChannels - 1);
    touched_[c].set(std::clamp(key, 0, kMaxKey));
    touchedChannels_ = static_cast<std::uint16_t>(touchedChannels_ | (1u << c));
    produced_ = true;
}

// Produced keys are filed under the received key, since its note-off is what looks them up.
void ChordMem_c::rememberNote(const NoteC_c& received, int key) {
    generatedFor(received).set(std::clamp(key, 0, kMaxKey));
    touch(received.channel, received.key);
}

// The walk's position lives in the object and cursor_ is shared with nextReleasedNote, so one walk
// must finish before another starts.
bool ChordMem_c::nextChordNote(bool& restart, const NoteC_c& received, NoteC_c& out) {
    const int k = std::clamp(received.key, 0, kMaxKey);
    if (restart) {
        std::uint8_t& pending = pendingReleases_[std::clamp(received.channel, 0, kChannels - 1)][k];
        if (pending == 0) generatedFor(received).clearAll();
        if (pending < kMaxPending) ++pending;
        touch(received.channel, k);
        iterationKeys_.clearAll();
        cursor_ = 0;
        restart = false;
        iterationMode_ = mode();
    }
    const bool play = iterationMode_ == kModePlay;
    // An empty chord still plays the received key, as entry 0 adds no difference.
    const int count = play ? std::max(1, polyphony_.load(std::memory_order_relaxed)) : 1;
    while (cursor_ < count) {
        int key = k;
        int velocity = received.velocity;
        if (play) {
            // With chord 60, 64, 67, received key 62 gives 62, 66, 69. Received key 125 gives 125,
            // 129 and 132, which fold to 125, 117 and 120.
            key +=
                chordNotes_[cursor_].load(std::memory_order_relaxed) - chordNotes_[0].load(std::memory_order_relaxed);
            velocity += chordVelocities_[cursor_].load(std::memory_order_relaxed) -
                        chordVelocities_[0].load(std::memory_order_relaxed);
        }
        ++cursor_;
        while (key < 0) key += kOctave;
        while (key > kMaxKey) key -= kOctave;
        // Two chord notes on one key would start two voices that one
        // note-off could not both end: the key plays once.
        if (iterationKeys_.test(key)) continue;
        iterationKeys_.set(key);
        // The floor of 1 keeps a quiet chord note from becoming a note-on with velocity 0, which
        // MIDI treats as a note-off.
        out = NoteC_c(key, std::clamp(velocity, 1, kMaxVelocity), received.channel);
        rememberNote(received, key);
        return true;
    }
    return false;
}

// The caller must go on until false, and stop there, because that call counts the release. After
// two presses the first release gives the keys of both and leaves one owed; the second gives them
// again and clears the set.
bool ChordMem_c::nextReleasedNote(bool& restart, const NoteC_c& received, NoteC_c& out) {
    Flags128_c& generated = generatedFor(received);
    if (restart) {
        cursor_ = 0;
        restart = false;
    }
    for (; cursor_ < kKeys; ++cursor_) {
        if (!generated.test(cursor_)) continue;
        out = NoteC_c(cursor_, 0, std::clamp(received.channel, 0, kChannels - 1));
        ++cursor_;
        return true;
    }
    // This release is done: once the key owes none, its notes are forgotten.
    std::uint8_t& pending =
        pendingReleases_[std::clamp(received.channel, 0, kChannels - 1)][std::clamp(received.key, 0, kMaxKey)];
    // A note-off without a note-on must not wrap the unsigned count from 0 to 255.
    if (pending > 0) --pending;
    if (pending == 0) generated.clearAll();
    return false;
}

void ChordMem_c::clearProduced() {
    // Nothing played since the last clear (a program change of a layer that
    // never used its chord memory): the 34 KB stay as they are.
    if (!produced_) return;
    produced_ = false;
    for (int c = 0; c < kChannels; ++c) {
        // Channel bits, then key bits, limit the work to entries in use. Owed releases go along
        // with the keys, so a late note-off finds nothing to release.
        if ((touchedChannels_ & (1u << c)) == 0) continue;
        for (int k = 0; k < kKeys; ++k) {
            if (!touched_[c].test(k)) continue;
            generated_[c][k].clearAll();
            pendingReleases_[c][k] = 0;
        }
        touched_[c].clearAll();
    }
    touchedChannels_ = 0;
}
