// The wave ROM's machinery: band-limited single-cycle tables of kTableSize
// samples in kZoneCount zones (one per three semitones), the process-wide
// wave stores built by additive synthesis, and, per object, kSlotCount slots
// of mixed zone tables with their note tables.
//
// Wave stores. A store holds kWaveCount waves in every zone (kStoreBytes),
// zone-major (zone, then wave, then sample), built for one sample rate. The
// stores live in one process-wide list shared by every object of every
// plug-in instance: an object holds one reference to the store of its rate;
// the first object that needs a rate builds its store, later ones share it,
// and the last one to leave a store frees it. A built store is never
// written again, so a rate change in one instance builds (or finds) the
// store of the new rate and swaps it in, while instances at other rates
// keep theirs. The list, the object count, every build and the reads of a
// store while mixing are serialised by the process-wide lock
// (processWideLock()).
//
// Slot tables. Each object owns kZoneCount x kSlotCount tables (zone-major:
// zone, then slot, then sample), filled by the derived class's mixing from
// its store; they are read by the object's own oscillators and by the
// editor's wave display, and are rewritten in place when a slot is mixed
// again. The addresses of the slot tables never change while the object
// lives, so note and display tables are fixed.
//
// Threads: construction, prepare, setSampleRate and destruction run on the
// user-interface side (they may allocate, build and wait for the lock).
// The lookups (getWaveTable, noteTable, zoneTable, displayTable, wavesReady)
// are for the audio thread: no allocation, no waiting. While the object is
// not ready or its memory failed they answer silentTable(), never null.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

    static constexpr int kObjectZoneStride = kSlotCount * kTableSize;  // floats
    static constexpr int kSharedZoneStride = kWaveCount * kTableSize;  // floats
    static constexpr std::size_t kStoreFloats = static_cast<std::size_t>(kZoneCount) * kSharedZoneStride;
    static constexpr std::size_t kStoreBytes = kStoreFloats * sizeof(float);
    static constexpr std::size_t kSlotTableFloats = static_cast<std::size_t>(kZoneCount) * kObjectZoneStride;
    static constexpr std::size_t kSlotTableBytes = kSlotTableFloats * sizeof(float);

    // Counts the object and allocates its slot tables (zeroed); not ready.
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
    // Ready: prepared, slot tables allocated and a built store of the rate.
    bool wavesReady() const { return wavesReady_.load(); }
    // The slot's table of the zone built for note: (note - 41) / 3, clamped.
    const float* zoneTable(int slot, int note) const;
    // The slot's note table entry (notes 0..41 zone 0, n in 42..113 zone
    // ceil((n - 41) / 3), 114..127 zone 24); note clamped to 0..127.
    const float* noteTable(int slot, int note) const;
    // The slot's table of kDisplayNote's zone.
    const float* displayTable(int slot) const;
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
    // Frees the store kept after its last user left (the process's end does too).
    static void freeIdleStore();
    // The same without the process-wide lock: for the library's unloading only.
    static void freeIdleStoreUnlocked();
    static int buildCount();

protected:
    // Writable table of a slot and zone; null without slot tables or for
    // indexes outside the dimensions.
    float* slotTable(int slot, int zone);
    // Re-mixes every slot that has a parameter row (parameterChanged with
    // index -1). User-interface side.
    void remixSlots();
    // The store wave a mix reads; the caller holds the process-wide lock.
    const float* lockedStoreWave(int zone, int wave) const;
    // Publishes the slot's display table as its picture, once a mix has
    // written it; the caller holds the process-wide lock.
    void publishDisplay(int slot);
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
    void fillNoteTables();
    void updateReady();

    // The process-wide list of stores.
    static Store* storeList_;
    static Store* idleStore_;  // no users; kept for the next user at its rate
    static void unlinkAndDelete(Store* store);

    std::unique_ptr<float[]> slotTables_;
    std::unique_ptr<float[]> harmonics_;  // kHarmonicCount tables, only during a build
    Store* store_ = nullptr;              // changed under the process-wide lock
    unsigned storeSerial_ = 0;            // changed with store_
    float* buildTarget_ = nullptr;        // the store's waves while it is built
    const float* noteTables_[kSlotCount][kNoteCount] = {};
    const float* displayTables_[kSlotCount] = {};
    SamplePicture displayPictures_[kSlotCount];
    std::atomic<bool> wavesReady_{false};
    bool builder_ = false;
    bool prepared_ = false;
    bool buildFailed_ = false;
};
