// The system settings: machine-wide settings of every plug-in object with
// the same file stem (knob movement, note display, pad velocity, font colour,
// default preset path ...). They are not saved in banks; SysGloBase_c mirrors
// row 0 of the part's set into the settings store (key "Software\Merovin",
// value named prefix + part name, e.g. "Zarvel3SysGlo") as upper-case
// hexadecimal text of the part chunk.
//
// Store rules:
// - Loading reads a stored value into row 0 as far as the part chunk reader
//   accepts it (a chunk of another type reads by entry order; an empty, short
//   or damaged one leaves the defaults of what it does not hold) and sets the
//   loaded flag. An absent value leaves the defaults and the flag clear.
// - A change writes the current values of row 0. While nothing is loaded the
//   change first loads again (so an early change cannot overwrite stored
//   settings with defaults; a stored value then replaces the change). A
//   successful write counts as loaded: the store holds this object's values.
// - A value that exists but cannot be read (the store answers Unreadable:
//   permissions, I/O) is never overwritten: while the load finds it so, a
//   change writes nothing (isStoreBlocked). Once it reads, or is absent, the
//   next change writes.
//
// Threads: loading and writing read and write a file. A change writes at once
// only where the write-now rule allows it (by default on the user-interface
// side; the plug-in adds: outside a parameter write, whose layer lock the
// audio side may be waiting for). Anywhere else the change only marks the
// settings dirty, and the plug-in's idle drain (user-interface side) calls
// flushToRegistry, which then loads and writes as a change there would. The
// flags are atomics; the values are read into and copied out of the set
// under the values lock when one is set (the lock that parameter writes of
// this part hold).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class Lock_c;

class SysGloBase_c : public Part_c {
public:
    // Bytes of the registry value name, terminator included; longer names are cut.
    static constexpr int kValueNameSize = 320;

    // The registry value name is prefix followed by partName (null counts as empty).
    SysGloBase_c(const char* prefix, const char* partName);

    // User-interface side. Reads the stored value into row 0 of the set.
    // True when a value was read (the loaded flag); false without a set, when
    // the value is absent or unreadable (then writing is blocked) or when
    // called on the audio thread (then nothing is read and the flags stay).
    virtual bool loadFromRegistry();
    virtual bool isLoaded() const { return loaded_.load(); }

    // Any thread: Part_c's change handling, then the store mirror. Where the
    // write-now rule allows: load when nothing is loaded yet, then write row
    // 0 unless writing is blocked. Elsewhere: mark dirty only.
    void parameterChanged(int row, int index) override;

    // Where the write-now rule allows (the plug-in's idle drain). When dirty:
    // clears the mark, loads when nothing is loaded yet and writes unless
    // blocked. True when nothing was pending or the value was written; false
    // when the write was blocked or failed, or where writing is not allowed
    // now (the mark stays).
    bool flushToRegistry();

    // Writes row 0 as the stored value now, unless writing is blocked.
    // User-interface side. True when written.
    bool storeToRegistry();

    // The rule that says whether the calling thread may read and write the
    // store now; null restores the default (the user-interface side).
    using WriteNowRule = bool (*)();
    void setWriteNowRule(WriteNowRule rule) { writeNowRule_.store(rule); }
    bool mayWriteNow() const;
    // The lock held by parameter writes of this part; loading and writing
    // take it while they touch the values. Null: none.
    void setValuesLock(Lock_c* lock) { valuesLock_.store(lock); }

    const char* registryValueName() const { return valueName_; }
    // The stored value exists but could not be read: changes do not write.
    bool isStoreBlocked() const { return storeBlocked_.load(); }
    // A change arrived where it could not be written and is not written yet.
    bool isDirty() const { return dirty_.load(); }

private:
    char valueName_[kValueNameSize] = {};
    std::atomic<bool> loaded_{false};
    std::atomic<bool> storeBlocked_{false};
    std::atomic<bool> dirty_{false};
    std::atomic<WriteNowRule> writeNowRule_{nullptr};
    std::atomic<Lock_c*> valuesLock_{nullptr};
};

class SysGlo_c : public SysGloBase_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kReserved1 = 1,     // text, neither shown nor used; keeps its place in the chunk
        kKnobMovement = 2,  // "Circular" / " Linear "
        kNoteDisplayType = 3,
        kPadVelocity = 4,
        kPanMode = 5,  // "EqVol" / "EqPow"
        kJumpToSaveDir = 6,
        kFontColor = 7,          // editor colour scheme: "Red     " / "LightRed" / "White   "
        kDefaultPresetPath = 8,  // the last preset file loaded; its grandparent is the preset root
        kReserved9 = 9,          // text, neither shown nor used
        kFormerTvomexStuff = 10,
        kDataPath = 11,
        kVersionString = 12,
        kReserved13 = 13,  // switch, neither shown nor used
        kEditInsFollowsMorph = 14,
        kEcsFollowsEditIns = 15,
        kParameterCount = 16,
    };

    static constexpr const char* kPartName = "SysGlo";

    // prefix: the plug-in's file stem ("Zarvel3" gives the value "Zarvel3SysGlo").
    explicit SysGlo_c(const char* prefix);

    std::int32_t getTypeId() const override { return typeIdOf("SYPS"); }
    // Creates the one-row set when *setSlot is empty (owned by this part),
    // attaches to it otherwise, and defines the parameters when the set is
    // not defined yet. Loads nothing.
    void defineGlobalParameters(ParaSet_c** setSlot) override;
};
