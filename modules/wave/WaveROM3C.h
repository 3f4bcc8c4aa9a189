// The wave ROM of the wave-table oscillators (part type "TM01"): the 101
// concrete waves and their names, and per slot (one slot per layer, slot =
// parameter row) the mix of two chosen waves, each at its own octave range,
// at a balance between them.
//
// The oscillator's side (audio thread, never null, never waits):
//   - wavesReady(): the ROM has waves to play (checkReady requires it);
//   - lookUpNote(slot, note, entry, factor): the note table entry of the
//     note (shifted by the lower range, clamped) and the frequency factor
//     2^min(Range 1, Range 2); false while the slot cannot play;
//   - acquireNoteTable(slot, entry) / releaseTable (WaveROM3_c): the slot's
//     mixed table of that entry, taken at every render call;
//   - getWaveTable(slot, note, table, factor): both in one look; the silent
//     table and 1 while the slot cannot play.
// Per-sample reading of a table: WaveBase_c::readTable, foldStep.
//
// Mixing runs on the thread that writes a "TM01" parameter. It reads the
// object's store under the process-wide lock; on the audio thread it only
// tries that lock, and when another thread holds it the slot's lookups mix
// the new waves from the store as they read them (the same samples), and
// the slot is marked and mixed from its parameter row by the next lookup or
// write that gets the lock: what the audio side chose plays at once,
// whoever holds the lock.
// A slot that plays the default waves reads the store's default mix; one
// that plays others reads tables of its own, made on the user-interface
// side, or, when the audio side chose its waves before they existed, is
// mixed while read until makeOwnTables makes them (WaveROM3.h).
#pragma once

#include <atomic>
#include <memory>

#include "framework/parts/CodedEnuData.h"
#include "modules/wave/WaveROM3.h"

class WaveROM3C_c : public WaveROM3_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kWave1 = 1,
        kRange1 = 2,
        kWave2 = 3,
        kRange2 = 4,
        kBalance = 5,
        kParameterCount = 6,
    };
    // Octave ranges: r plays its wave at 2^r times the note's frequency.
    static constexpr int kMinRange = -2;
    static constexpr int kMaxRange = 2;
    static constexpr int kMaxSpeed = 16;  // table read speed of the upper wave
    static constexpr int kMaxShift = 48;  // semitones between base and upper wave
    static constexpr int kLowestLookupNote = 12;
    static constexpr int kHighestLookupNote = 115;
    static constexpr int kNameWidth = 18;  // "Classic  $Sawtooth"
    // Waves 0..29 follow formulas; 30..100 are the spectral rows.
    static constexpr int kFormulaWaves = 30;

    WaveROM3C_c();
    ~WaveROM3C_c() override;

    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return typeIdOf("TM01"); }
    // Any change of a row re-mixes that slot from the row's values and makes
    // the row current; the owner is not notified from here.
    void parameterChanged(int row, int index) override;
    bool getWaveTable(int slot, int note, const float*& table, float& factor) override;
    // The lookup getWaveTable makes: the note table entry (the note moved by
    // the lower range, clamped to 12..115) and the factor; false (entry -1,
    // factor 1) while the slot cannot play. Mixes slots marked pending when
    // the lock is free.
    bool lookUpNote(int slot, int note, int& entry, float& factor);
    void buildWaves() override;
    // User-interface side (idle): gives the slots the audio side left mixed
    // while read tables of their own, mixed from the same waves, and
    // publishes the display pictures the audio side left.
    void makeOwnTables();

    // Fills the slot's 25 zone tables: weight1 x wave1 at range1 plus
    // (1 - weight1) x wave2 at range2. The wave of the higher range is read
    // 2^|range2 - range1| times faster from the zone that band-limits the
    // pitch it sounds at. Waves are clamped to 0..100, ranges to -2..2,
    // weight1 to 0..1 (NaN: 0). Nothing while the part is not ready; the
    // slot's tables go silent while there is no store.
    void mixWaves(int slot, int wave1, int range1, float weight1, int wave2, int range2);
    // Whether a mix of the slot waits for the process-wide lock.
    bool isMixPending(int slot) const;
    // The octave range of the slot's lower wave in its last mix (-2..2).
    int lowRange(int slot) const;

    // The packed list of wave names (kWaveCount cells of kNameWidth).
    const char* waveNames() const { return names_.getPackedText(); }

private:
    void buildFormulaWaves();
    void buildSpectralWaves();
    // The mix itself; the caller holds the process-wide lock.
    void mixLocked(int slot, int wave1, int range1, float weight1, int wave2, int range2);
    void buildSharedMix(float* target) override;
    void mixZoneForRead(int slot, int zone, float* out) override;
    void mixZoneForAudioRead(int slot, int zone, float* out) override;
    // Mixes the marked slots from their rows when the lock is free.
    void mixPendingSlots();
    void mixSlotFromRow(int slot);

    // What a slot's tables were last mixed from (clamped), so that a mix of
    // the same waves from the same store leaves the tables as they are: a
    // program applied on the audio thread re-mixes only the slots it changes.
    struct MixKey {
        bool valid = false;
        unsigned store = 0;
        int wave1 = 0, range1 = 0, wave2 = 0, range2 = 0;
        float weight1 = 0.0f;
        bool operator==(const MixKey&) const = default;
        // The same waves, whatever store they come from.
        bool sameWaves(const MixKey& other) const {
            return wave1 == other.wave1 && range1 == other.range1 && wave2 == other.wave2 && range2 == other.range2 &&
                   weight1 == other.weight1;
        }
    };
    // The key of a mix, its values clamped as mixWaves documents.
    static MixKey keyOf(unsigned store, int wave1, int range1, float weight1, int wave2, int range2);
    // Zone `zone` of the mix of `key` from a store's waves (kStoreFloats,
    // zone-major) into out: every form of a slot is mixed by this.
    static void mixZone(const float* waves, const MixKey& key, int zone, float* out);
    static void mixBlock(const float* waves, const MixKey& key, float* block);
    // Zone `zone` of the slot's mix in keys, read from the store without the
    // lock (silence without a store).
    void mixZoneOf(const MixKey (&keys)[kSlotCount], int slot, int zone, float* out) const;

    CodedEnuData_c names_;
    MixKey mixed_[kSlotCount];    // under the process-wide lock
    MixKey readKey_[kSlotCount];  // of the slots mixed while read: written under the lock by the audio side
    MixKey audioKey_[kSlotCount];  // of the slots the audio side mixed without the lock (audio thread)
    std::atomic<bool> pending_[kSlotCount] = {};
    std::atomic<bool> anyPending_{false};
    std::atomic<int> lowRange_[kSlotCount] = {};
};
