// The system settings: machine-wide settings of every plug-in object with
// the same file stem (knob movement, note display, pad velocity, font colour,
// default preset path ...). They are not saved in banks; SysGloBase_c mirrors
// row 0 of the part's set into the settings store (key "Software\Merovin",
// value named prefix + part name, e.g. "Zarvel3SysGlo") as upper-case
// hexadecimal text of the part chunk.
//
// Store rules:
// - The loaded flag means the stored value was read into the set, or the set
//   was written to the store (the two agree from then on).
// - A stored value that is absent leaves the defaults and lets the next change
//   write the current values.
// - A stored value that is present but cannot be used (the store answers
//   Unreadable, the text is not hexadecimal, or the chunk is refused by
//   ParaSet_c::readChunk) leaves the defaults and blocks writing: a change
//   then does not replace the stored value with this object's values. Every
//   later change (and flush) tries to load again and writes only when the
//   value has become readable or absent.
// - A change made while nothing is loaded first loads the stored value (which
//   replaces the change when a value is stored), so that an early change
//   cannot overwrite the stored settings with defaults.
//
// Threads: loading and writing read and write a file and run on the
// user-interface side only. parameterChanged on the audio thread
// (os::isAudioThread) touches no file: it marks the settings dirty, and the
// plug-in's idle drain (user-interface side) calls flushToRegistry, which
// then loads and writes as a user-interface change would. The flags are
// atomics; the parameter values follow Part_c's rules (writers hold the
// parameter lock or run while loading has stopped the audio thread).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class SysGloBase_c : public Part_c {
public:
    // Bytes of the registry value name, terminator included; longer names are cut.
    static constexpr int kValueNameSize = 320;

    // The registry value name is prefix followed by partName (null counts as empty).
    SysGloBase_c(const char* prefix, const char* partName);

    // User-interface side. Reads the stored value into row 0 of the set.
    // True when it was read (the loaded flag); false without a set, when the
    // value is absent, unusable (then writing is blocked) or when called on
    // the audio thread (then nothing is read and the flags stay).
    virtual bool loadFromRegistry();
    virtual bool isLoaded() const { return loaded_.load(); }

    // Any thread: Part_c's change handling, then the store mirror. On the
    // user-interface side: load when nothing is loaded yet, then write row 0
    // unless writing is blocked. On the audio thread: mark dirty only.
    void parameterChanged(int row, int index) override;

    // User-interface side (the plug-in's idle drain). When dirty: clears the
    // mark, loads when nothing is loaded yet and writes unless blocked. True
    // when nothing was pending or the value was written; false when the
    // write was blocked or failed, or on the audio thread (the mark stays).
    bool flushToRegistry();

    // Writes row 0 as the stored value now, unless writing is blocked.
    // User-interface side. True when written.
    bool storeToRegistry();

    const char* registryValueName() const { return valueName_; }
    // A stored value is present but could not be used: changes do not write.
    bool isStoreBlocked() const { return storeBlocked_.load(); }
    // A change arrived on the audio thread and is not written yet.
    bool isDirty() const { return dirty_.load(); }

private:
    char valueName_[kValueNameSize] = {};
    std::atomic<bool> loaded_{false};
    std::atomic<bool> storeBlocked_{false};
    std::atomic<bool> dirty_{false};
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
