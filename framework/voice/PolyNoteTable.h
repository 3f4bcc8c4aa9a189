// The voice table: one entry per voice of the shared pool, recording whether
// the voice is free, held, released or killed, which layer and note it plays,
// and when it started and was released, in frames of audio time (the
// plug-in's own count of the frames it rendered, never the wall clock), with
// the order of the starts to tell notes of one frame apart. It chooses the
// voice of a new note (stealing when a layer reaches its polyphony or the
// pool is full) and keeps the per-layer voice counts in the layer objects.
//
// Threads: used on the audio thread (layer renders, audio commands) and on
// the user-interface side when a layer is stopped or reloaded. Every
// operation takes the table's re-entrant lock; an iteration over a layer's
// entries holds it from the first to the last step (lock()/unlock()), so the
// shared cursor is never used by two iterations at once.
#pragma once

#include <cstdint>

#include "framework/midi/Note.h"
#include "framework/tools/Lock.h"
#include "framework/tools/Tool.h"

class Instrument_c;

// Where audio time stands when a note starts or ends: the frame the plug-in
// is rendering, counted from the first frame it rendered.
class AudioClock_i {
public:
    virtual std::int64_t audioFrame() const = 0;

protected:
    ~AudioClock_i() = default;
};

class PolyNoteTable_c : public Tool_c {
public:
    enum State { kFree = 0, kHeld = 1, kReleased = 2, kKilled = 3 };

    static constexpr int kAnyKey = 128;
    static constexpr int kAnyChannel = 16;
    // Iteration results besides an index.
    static constexpr int kNoneInUse = -3;
    static constexpr int kEnd = -2;
    static constexpr int kAfterEnd = -1;
    static constexpr std::int64_t kLegatoStartMs = 30;

    struct Entry {
        int state = kFree;
        int layer = -1;
        Instrument_c* layerObject = nullptr;
        int key = -1;
        int velocity = -1;
        int channel = 0;
        bool legatoStart = false;
        std::int64_t startTime = -1;    // frame of audio time the note started at
        std::int64_t releaseTime = -1;  // frame of its note-off
        std::uint64_t startOrder = 0;   // notes started before it, ever (ties of equal frames)
    };

    explicit PolyNoteTable_c(int voices);
    ~PolyNoteTable_c() override;
    PolyNoteTable_c(const PolyNoteTable_c&) = delete;
    PolyNoteTable_c& operator=(const PolyNoteTable_c&) = delete;

    // The clock the stamps come from (not owned; without one every stamp is
    // frame 0 and the start order alone decides) and the sample rate that
    // turns kLegatoStartMs into frames. Set-up, while the audio side stands
    // still.
    void setClock(const AudioClock_i* clock) { clock_ = clock; }
    void setSampleRate(double rate);

    bool isValid() const { return entries_ != nullptr; }
    int count() const { return count_; }
    unsigned inUseCount() const { return inUse_; }
    unsigned heldCount() const { return held_; }

    // Every entry free, every layer object's counters 0.
    void reset();
    // The voice of a new note, or -1 (the note is dropped: every voice is
    // killed). retrigger is set when the voice was taken from another note.
    // A limit of 0 counts as 1. A layer above its limit first frees its
    // oldest voices; a layer at its limit gives up one of its own (a free one
    // when all its voices are fading out); a full pool gives up the voice
    // findVoiceToSteal chooses.
    int allocate(int layer, Instrument_c* layerObject, int limit, const NoteC_c& note, bool& retrigger, bool reuse);
    // Releases the first held entry of the layer with the note's key and
    // channel (channel 16: any); answers its index or -1.
    int noteOff(int layer, const NoteC_c& note);

    // Stores the note into the entry and makes it held for the layer object
    // (nothing without one); sets legatoStart when another note of the layer
    // on the channel has been held for more than kLegatoStartMs of audio time.
    void startNote(int layer, Instrument_c* layerObject, int index, const NoteC_c& note);
    // A held entry becomes released (release time now, the release velocity
    // stored); entries in any other state are left as they are.
    void releaseEntry(int index, int velocity);
    // Free and killed; the entry is returned with its layer, layer object and
    // key still in place.
    Entry& freeEntry(int index);
    Entry& killEntry(int index);
    // Moves the entry to state and keeps the in-use and held counts and the
    // counters of the layer objects concerned exact (each clamped to
    // 0..count()). Becoming held needs a layer object, which the entry then
    // keeps; a free entry is never released or killed.
    void setState(int index, int state, Instrument_c* layerObject);

    int findActive(int layer, int key, int channel) const;
    int findFree() const;
    // The voices the next notes are likeliest to take, at most max of them
    // into out (answers how many): the free ones in the order findFree takes
    // them, then the released ones, oldest release first.
    int likelyNextVoices(int* out, int max) const;
    int findReusable(int layer, int key, int channel, bool& retrigger) const;
    // The first rule that finds a candidate decides, oldest first (the
    // earliest frame, and of notes started at one frame the first started):
    // released same key, layer and channel; released same layer and channel; held same
    // key, layer and channel; held same layer and channel; released of any
    // layer; held of any layer. Killed and free entries are never taken.
    int findVoiceToSteal(int layer, int key, int channel) const;
    // Frees n entries of the layer, oldest released first, then oldest held;
    // answers the index freed last or -1.
    int freeOldestOfLayer(int layer, int n);
    int countHeld(int channel) const;

    // index is clamped to the table (a negative index gives entry 0). Without
    // an entry array: a blank entry, an unset note, false.
    const Entry& getEntry(int index) const;
    NoteC_c getNote(int index) const;
    // True when held: layer and key of the entry; else -1 and -1.
    bool getEntryNote(int index, int& layer, int& key) const;
    bool getLayerEntryKey(int index, int layer, int& key) const;
    // free[i] for the first n entries: whether entry i is free (entries past
    // the table, or without an entry array: true).
    void freeEntries(bool* free, int n) const;

    // Iteration over one layer's entries that are not free: the next index,
    // kNoneInUse when no entry at all is in use, kEnd at the end and
    // kAfterEnd when called again after it. key is -1 with any of these. Hold
    // lock() around the whole iteration.
    int findFirstOfLayer(int layer, int& key);
    int findNextOfLayer(int layer, int& key);

    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

    // Holds the table's lock for a scope.
    class ScopedLock {
    public:
        explicit ScopedLock(PolyNoteTable_c& table) : table_(table) { table_.lock(); }
        ~ScopedLock() { table_.unlock(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        PolyNoteTable_c& table_;
    };
    Lock_c& tableLock() { return lock_; }

private:
    // Holds the table's lock for the lifetime of the scope.
    class Guard {
    public:
        explicit Guard(Lock_c& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Lock_c& lock_;
    };

    struct StealRule;

    int clampIndex(int index) const;
    int findByRules(const StealRule* rules, int ruleCount, int layer, int key, int channel) const;
    // A voice of the layer itself (any channel, the note's channel first),
    // for a layer at its polyphony limit; -1 when all its voices are killed.
    int findOwnVoiceToSteal(int layer, int key, int channel) const;
    std::int64_t now() const;
    // The oldest entry in the given state that matches (released entries by
    // release frame, held entries by start frame; on equal frames the one
    // started first), or -1. Layer INT_MIN matches any layer.
    int findOldest(int state, int layer, int key, int channel) const;
    // Held entries on the channel (16: all) other than entry except.
    int heldOnChannel(int channel, int except) const;
    // Those of entry index's channel: `counted` when the caller has counted
    // them (0 or more), else counted here.
    int heldOnChannelOf(int index, int counted) const;
    // setState under the lock the caller holds; heldElsewhere as `counted`
    // above.
    void changeState(int index, int state, Instrument_c* layerObject, int heldElsewhere);
    // Adds to the layer object's voice and held counts, clamped to 0..count.
    void adjustLayer(Instrument_c* layerObject, int voices, int held) const;

    int cursor_ = kEnd;
    int count_ = 0;
    Entry* entries_ = nullptr;
    unsigned inUse_ = 0;
    unsigned held_ = 0;
    mutable Lock_c lock_;
    // What the entry accessors hand out when the entry array is missing.
    Entry none_;
    const AudioClock_i* clock_ = nullptr;
    std::uint64_t starts_ = 0;
    std::int64_t legatoFrames_ = kLegatoStartMs * 44100 / 1000;
};
