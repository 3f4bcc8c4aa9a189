// The wave ROM's machinery: band-limited single-cycle tables of kTableSize
// samples in kZoneCount zones (one per three semitones), the process-wide
// wave stores built by additive synthesis, and, per object, kSlotCount slots
// of mixed zone tables with their lookups.
//
// Wave stores. A store holds kWaveCount waves in every zone (kStoreBytes),
// zone-major (zone, then wave, then sample), built for one sample rate, and
// the mix of the derived class's default waves (kSlotBlockFloats, built with
// it, so that the slots that play the default share it). The stores live in
// one process-wide list shared by every object of every plug-in instance: an
// object holds one reference to the store of its rate; the first object that
// needs a rate builds its store, later ones share it, and the last one to
// leave a store frees it. A built store is never written again, so a rate
// change in one instance builds (or finds) the store of the new rate and
// swaps it in, while instances at other rates keep theirs. The list, the
// object count, every build and the mixes of the slots are serialised by
// the process-wide lock (processWideLock()).
//
// Slots. What a slot's lookups read takes one of four forms:
//   - shared: the store's default mix (the slot plays the default waves);
//   - own: a block of kZoneCount tables of the object's own, made on the
//     user-interface side the first time the slot plays other waves (then
//     remixed in place), and freed there once the slot reads another form
//     and no render call that could still read them runs;
//   - mixed while read: the audio side changed the slot's waves before it
//     had own tables (it never allocates): each zone a voice reads is mixed
//     into one of the object's kReadTables read tables when it is taken, the
//     same samples the own tables will hold; makeOwnTables, on the
//     user-interface side, then gives the slot its own tables;
//   - silent: no store, or no memory for the slot's tables.
// Every form of one mix holds the same samples, so the form never changes
// the sound. A voice takes its table again at every render call
// (acquireNoteTable, releaseTable), so that it always reads the current form.
//
// Threads: construction, prepare, setSampleRate, makeOwnTables and
// destruction run on the user-interface side (they may allocate, build and
// wait for the lock); a rate changes while the audio side stands still. The
// lookups (getWaveTable, acquireNoteTable, releaseTable, noteTable,
// zoneTable, displayTable, wavesReady) are for the audio thread: no
// allocation, no waiting; the read tables belong to it. While the object is
// not ready they answer silentTable(), never null.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/tools/SamplePicture.h"
#include "modules/wave/WaveBase.h"

class WaveROM3_c : public WaveBase_c {
public:
    static constexpr int kFirstZoneNote = 41;  // MIDI note that band-limits zone 0
    static constexpr int kLastZoneNote = 113;  // MIDI note that band-limits the last zone
    static constexpr int kZoneStep = 3;        // semitones per zone
    static constexpr int kZoneCount = (kLastZoneNote - kFirstZoneNote) / kZoneStep + 1;
    static constexpr int kWaveCount = 101;
    static constexpr int kSlotCount = 4;  // mixing slots of an object, one per layer
    static constexpr int kNoteCount = 128;
    static constexpr int kDisplayNote = 83;  // the display table is this note's zone
    // Harmonic tables made for a build; harmonic numbers from this one on
    // are ignored.
    static constexpr int kHarmonicCount = 256;
    // A store is built only above this sample rate (Hz).
    static constexpr float kMinBuildRate = 10000.0f;
    // The rate prepare uses when the part's rate is set but below kMinBuildRate.
    static constexpr float kDefaultRate = 44100.0f;

    static constexpr int kSharedZoneStride = kWaveCount * kTableSize;  // floats
    static constexpr std::size_t kStoreFloats = static_cast<std::size_t>(kZoneCount) * kSharedZoneStride;
    static constexpr std::size_t kStoreBytes = kStoreFloats * sizeof(float);
    // One slot's kZoneCount tables, zone after zone (a store's default mix, a
    // slot's own tables).
    static constexpr std::size_t kSlotBlockFloats = static_cast<std::size_t>(kZoneCount) * kTableSize;
    static constexpr std::size_t kSlotBlockBytes = kSlotBlockFloats * sizeof(float);
    // Read tables of an object: a voice holds one per unison copy at most,
    // and takes the next before it lets the last go; the audio side renders
    // one voice at a time.
    static constexpr int kReadTables = 8;

    // Counts the object and allocates its read tables; not ready.
    WaveROM3_c();
    ~WaveROM3_c() override;

    // User-interface side, once when the plug-in opens: keeps `build` as
    // the builder flag, points the note and display tables at the slot
    // tables and, when the part has a rate, takes the store of that rate
    // (building it when no object has), mixes every slot that has a
    // parameter row and becomes ready (a rate below kMinBuildRate takes
    // kDefaultRate). Without a rate the store waits for
    // the first setSampleRate, so that it is built once, at the rate that
    // plays.
    virtual void prepare(bool build);
    // Audio thread. Always answers a readable table of kTableSize samples
    // and a frequency factor: the slot's mixed table for the note and the
    // factor of its octave range when the slot can play (true), otherwise
    // silentTable() and 1 (false). Here: always the silent answer.
    virtual bool getWaveTable(int slot, int note, const float*& table, float& factor);
    // Computes the waves of the store being built (the part's sample rate);
    // outside a store build it does nothing. Here: nothing.
    virtual void buildWaves() {}

    // The part operation; then, once prepared, a changed rate takes the
    // store of the new rate and re-mixes every slot from it.
    void setSampleRate(float rate) override;

    // ---- build machinery (inside buildWaves) ----
    // Makes the kHarmonicCount tapered sine tables; on an allocation failure
    // there are none and the build is marked failed (its store is dropped).
    void makeHarmonicTables();
    void freeHarmonicTables();
    // Adds harmonic `harmonic` (1..255) of amplitude value (1 / value when
    // invert) to wave `wave` (clamped to 0..kWaveCount-1) in every zone
    // whose top note keeps it below 0.475 x the sample rate.
    void addHarmonic(int wave, int harmonic, float value, bool invert);
    // The wave's table in a zone of the store being built; null outside a build.
    float* buildTable(int zone, int wave);

    // ---- lookups (audio thread; never null) ----
    // Ready: prepared and a built store of the rate.
    bool wavesReady() const { return wavesReady_.load(); }
    // The slot's table for note (notes 0..41 zone 0, n in 42..113 zone
    // ceil((n - 41) / 3), 114..127 zone 24; note clamped to 0..127), held by
    // the caller until it gives it back with releaseTable: a slot mixed
    // while read keeps that read table for it.
    const float* acquireNoteTable(int slot, int note);
    // Gives back a table of acquireNoteTable (any other table: nothing).
    void releaseTable(const float* table);
    // The same tables for a look (tests, tools): a read table is good until
    // the next lookup.
    // The slot's table of the zone built for note: (note - 41) / 3, clamped.
    const float* zoneTable(int slot, int note);
    // The slot's note table entry, as acquireNoteTable.
    const float* noteTable(int slot, int note);
    // The slot's table of kDisplayNote's zone.
    const float* displayTable(int slot);
    // The picture of that table for the editor's wave display: published
    // whole after every mix of the slot, so that the editor never draws a
    // table half mixed (any thread; null outside the slots).
    const SamplePicture* displayPicture(int slot) const {
        return slot >= 0 && slot < kSlotCount ? &displayPictures_[slot] : nullptr;
    }
    static const float* silentTable();

    // Zone of the note tables (rounded up to the zone that band-limits the
    // note's group of three) and zone of zoneTable (rounded down).
    static int noteZone(int note);
    static int zoneBelow(int note);

    // ---- store information (user-interface side or tests) ----
    bool isBuilder() const { return builder_; }
    bool isPrepared() const { return prepared_; }
    // The rate of the store the object holds; 0 when it holds none.
    float storeRate() const;
    // Wave `wave` of zone `zone` in the object's store; null without one.
    const float* storeWave(int zone, int wave) const;
    // Objects alive, stores alive and stores built since the process started.
    static int objectCount();
    static int storeCount();
    // User-interface side (idle): frees the own tables of the slots that
    // read another form now, when audioStandsStill (asked after the forms
    // were looked at) says that no render call of the object runs.
    void freeUnreadOwnTables(const std::function<bool()>& audioStandsStill);
    // Slots with own tables, and slots mixed while read, for tests and tools.
    bool hasOwnTables(int slot) const;
    bool isMixedWhileRead(int slot) const;
    // Frees the store kept after its last user left (the process's end does too).
    static void freeIdleStore();
    // The same without the process-wide lock: for the library's unloading only.
    static void freeIdleStoreUnlocked();
    static int buildCount();

protected:
    // Writes the store's default mix (kSlotBlockFloats) while the store is
    // built, from its waves (buildTable). Here: silence.
    virtual void buildSharedMix(float* target);
    // Mixes zone `zone` of the slot mixed while read into out (kTableSize),
    // reading the store through readWaves(). Audio thread. Here: silence.
    virtual void mixZoneForRead(int slot, int zone, float* out);
    // The same for a mix the audio side chose while another thread held
    // the process-wide lock (showAudioMix). Here: silence.
    virtual void mixZoneForAudioRead(int slot, int zone, float* out);

    // ---- a mix chosen on the audio side without the lock (audio thread) ----
    // From now on the slot's lookups mix each zone they take from the
    // store, with the mix the derived class keeps for it, whatever form the
    // slot shows, until endAudioMix: what the audio side chose plays at
    // once, without waiting for the lock. No allocation, no lock.
    void showAudioMix(int slot);
    // The slot reads the form it shows again (published under the lock
    // meanwhile, holding the same mix). Audio thread.
    void endAudioMix(int slot);
    bool isAudioMixShown(int slot) const {
        return slot >= 0 && slot < kSlotCount && audioMix_[slot].load(std::memory_order_relaxed);
    }

    // ---- the slots' forms; the caller holds the process-wide lock ----
    // The store's default mix; null without a store or without one in it.
    const float* sharedMix() const;
    // The slot's own tables; on the user-interface side (never on the audio
    // thread) made when missing. Null without them.
    float* ownTables(int slot, bool make);
    // The slot reads `block` (the shared mix or its own tables, mixed already).
    void showBlock(int slot, const float* block);
    // The slot is mixed while read from now on (a new mix: the read tables
    // of the last one are not taken again); makeOwnTables will follow.
    void showMixedWhileRead(int slot);
    void showSilence(int slot);
    // Publishes the picture of the slot's display zone, from its current
    // form (a slot mixed while read mixes that zone for it). Under the
    // process-wide lock (one writer at a time).
    void publishDisplay(int slot);
    // The audio side leaves the display to the user-interface side's next
    // turn (makeOwnTables): a picture is for the editor, not the sound.
    void wantDisplay(int slot) {
        displayWanted_[slot].store(true);
        ownTablesWanted_.store(true);
    }
    // Publishes the pictures the audio side left (under the lock).
    void publishWantedDisplays() {
        for (int s = 0; s < kSlotCount; ++s)
            if (displayWanted_[s].exchange(false)) publishDisplay(s);
    }
    // Whether the audio side left slots mixed while read, or displays to
    // publish (and clears it).
    bool takeOwnTablesWanted() { return ownTablesWanted_.exchange(false); }

    // Re-mixes every slot that has a parameter row (parameterChanged with
    // index -1). User-interface side.
    void remixSlots();
    // The store wave a mix reads; the caller holds the process-wide lock.
    const float* lockedStoreWave(int zone, int wave) const;
    // The store's waves (kStoreFloats, zone-major) without the lock, for the
    // mixes of the audio side (the store stays while the object holds it;
    // it changes only while the audio side stands still); null without one.
    const float* readWaves() const { return readWaves_.load(std::memory_order_acquire); }
    bool hasStore() const { return store_ != nullptr; }
    // Counts the stores the object has taken: a mix made from the store in
    // hand carries the count it was made at. Read under the process-wide lock.
    unsigned storeSerial() const { return storeSerial_; }

private:
    struct Store;

    // Swaps in the store of `rate` (found or built); true when the store
    // changed. Takes the process-wide lock.
    bool takeStoreForRate(float rate);
    Store* buildStore(float rate);
    static void releaseStore(Store* store);
    void updateReady();
    // The table of the slot's zone in its current form (a read table taken
    // for the caller when the slot is mixed while read).
    const float* acquireZone(int slot, int zone);

    // The process-wide list of stores.
    static Store* storeList_;
    static Store* idleStore_;  // no users; kept for the next user at its rate
    static void unlinkAndDelete(Store* store);

    std::unique_ptr<float[]> harmonics_;  // kHarmonicCount tables, only during a build
    Store* store_ = nullptr;              // changed under the process-wide lock
    unsigned storeSerial_ = 0;            // changed with store_
    float* buildTarget_ = nullptr;        // the store's waves while it is built
    std::atomic<const float*> readWaves_{nullptr};  // store_'s waves

    // The slots' forms: the block a slot reads (shared or own), else
    // whether it is mixed while read and the serial of its mix then.
    std::atomic<const float*> slotBlock_[kSlotCount] = {};
    std::atomic<bool> mixedWhileRead_[kSlotCount] = {};
    std::atomic<unsigned> readSerial_[kSlotCount] = {};
    // A mix the audio side chose without the lock, and its serial (apart
    // from readSerial_'s by its top bit).
    std::atomic<bool> audioMix_[kSlotCount] = {};
    std::atomic<unsigned> audioSerial_[kSlotCount] = {};
    std::unique_ptr<float[]> ownTables_[kSlotCount];  // made and read under the lock
    std::atomic<bool> ownTablesWanted_{false};
    std::atomic<bool> displayWanted_[kSlotCount] = {};
    // The display zone of a slot mixed while read (under the lock).
    std::unique_ptr<float[]> displayScratch_;

    // The read tables (audio thread): what each holds, how many voices hold
    // it, and when it was last taken.
    struct ReadTable {
        int slot = -1;
        int zone = -1;
        unsigned serial = 0;
        int holders = 0;
        unsigned taken = 0;
    };
    std::unique_ptr<float[]> readTables_;  // kReadTables x kTableSize
    ReadTable readInfo_[kReadTables];
    unsigned readClock_ = 0;

    SamplePicture displayPictures_[kSlotCount];
    std::atomic<bool> wavesReady_{false};
    bool builder_ = false;
    bool prepared_ = false;
    bool buildFailed_ = false;
};
