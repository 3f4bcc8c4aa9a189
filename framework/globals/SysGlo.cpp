/*
 * Keeps one row of settings in step with a text value in the settings store and defines the
 * entries of that row. A change either goes straight through load, change handling and store, or,
 * on a thread that may not write, sets a dirty mark that flushToRegistry picks up later. Three
 * atomic flags steer this: whether the store's content is known, whether writing is blocked and
 * whether a change is waiting. The set has to be defined first, as loading and storing return
 * false without one.
 */
#include "framework/globals/SysGlo.h"

#include <cstddef>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/Lock.h"
#include "framework/tools/OsLib.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/ThreadRole.h"

namespace {

constexpr const char* kKnobMovementTable = "Circular Linear ";       // width 8
constexpr const char* kPanModeTable = "EqVolEqPow";                  // width 5
constexpr const char* kFontColorTable = "Red     LightRedWhite   ";  // width 8

}  // namespace

// ---------------------------------------------------------------- SysGloBase_c

SysGloBase_c::SysGloBase_c(const char* prefix, const char* partName) {
    // The null checks come first because building a std::string from a null pointer is undefined.
    const std::string name = std::string(prefix ? prefix : "") + (partName ? partName : "");
    copyString(valueName_, name.c_str(), kValueNameSize);
}

bool SysGloBase_c::mayWriteNow() const {
    // The rule is read once, so the pointer tested is the pointer called even if another thread
    // resets the rule in between.
    const WriteNowRule rule = writeNowRule_.load();
    return rule ? rule() : os::isUserInterfaceThread();
}

bool SysGloBase_c::loadFromRegistry() {
    if (!set_) return false;
    // No file access on the audio thread; the caller gets the flag as it stands from earlier loads
    // or writes.
    if (os::isAudioThread()) return loaded_.load();

    std::string text;
    const os::SettingsRead answer = os::readSetting(OsLib_c::kRegistryKey, valueName_, text);
    // A value that exists but cannot be read must survive: block writing.
    storeBlocked_.store(answer == os::SettingsRead::Unreadable);
    // An absent or unreadable value does not clear the flag, so true here means that an earlier
    // load or write succeeded.
    if (answer != os::SettingsRead::Found) return loaded_.load();
    std::vector<unsigned char> block;
    OsLib_c::decodeRegistryHex(text, block);
    {
        // Entries are read by their order, whatever the chunk's type id; a
        // chunk the reader refuses leaves the values as they are.
        Lock_c* lock = valuesLock_.load();
        // Reading the store and decoding the text are done by now, so parameter writers wait only
        // for the copy into the set. The pointer is kept in a local so that the lock released is
        // the one acquired, even if setValuesLock runs meanwhile.
        acquireLock(lock);
        set_->readChunk(block.data(), static_cast<int>(block.size()), 0);
        releaseLock(lock);
    }
    loaded_.store(true);
    return true;
}

bool SysGloBase_c::storeToRegistry() {
    if (!set_ || storeBlocked_.load()) return false;
    std::vector<unsigned char> block;
    int written = 0;
    {
        Lock_c* lock = valuesLock_.load();
        acquireLock(lock);
        // Size and content are taken under one hold of the lock, so a parameter write that holds
        // it cannot fall between them. A size of 0 leaves written at 0 and ends in false below.
        const int size = set_->chunkSize(0);
        if (size > 0) {
            block.resize(static_cast<std::size_t>(size) + 1);
            written = set_->writeChunk(block.data(), static_cast<int>(block.size()), 0);
        }
        releaseLock(lock);
    }
    // The write works on the private copy after the lock is released, so no parameter writer waits
    // for the file.
    if (written <= 0 || !osLib.writeRegistryHex(valueName_, block.data(), written)) return false;
    // The store now holds this object's values: a later change must not
    // load them back over itself.
    loaded_.store(true);
    return true;
}

void SysGloBase_c::parameterChanged(int row, int index) {
    if (!mayWriteNow()) {
        Part_c::parameterChanged(row, index);
        // Marked after the change handling, so a drain that sees the mark does not run ahead of
        // it.
        dirty_.store(true);
        return;
    }
    // Loading comes before the change handling, so Part_c's handler and the write that follows
    // both see the row as loaded.
    if (!loaded_.load()) loadFromRegistry();
    Part_c::parameterChanged(row, index);
    storeToRegistry();
}

bool SysGloBase_c::flushToRegistry() {
    if (!mayWriteNow()) return false;
    // The mark is cleared before the values are copied. A change that arrives during the write
    // sets it again and is picked up by the next drain; clearing it afterwards could lose that
    // change.
    if (!dirty_.exchange(false)) return true;
    if (!loaded_.load()) loadFromRegistry();
    return storeToRegistry();
}

// ---------------------------------------------------------------- SysGlo_c

SysGlo_c::SysGlo_c(const char* prefix) : SysGloBase_c(prefix, kPartName) {}

void SysGlo_c::defineGlobalParameters(ParaSet_c** setSlot) {
    if (!beginDefinition(setSlot, 1, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kReserved1].defineText("", false, false, nullptr);
    p[kKnobMovement].defineList("Cir/Lin Knob Movement", "", 0, 1, 8, 1, kKnobMovementTable);
    p[kNoteDisplayType].defineSwitch("NoteDisplayType", 0);
    p[kPadVelocity].defineSwitch("Pad Velocity", 1);
    p[kPanMode].defineList("PanMode", "", 0, 1, 5, 1, kPanModeTable);
    p[kJumpToSaveDir].defineSwitch("Jump To Save Dir", 1);
    p[kFontColor].defineList("Font Color", "", 0, 2, 8, 0, kFontColorTable);
    p[kDefaultPresetPath].defineText("Default Preset Path", true, true, nullptr);
    p[kReserved9].defineText("", false, false, nullptr);
    p[kFormerTvomexStuff].defineNumber("Former TVOMEX stuff", "", 0.0f, 0, 9, 0, 0);
    p[kDataPath].defineText("Data Path", true, true, nullptr);
    p[kVersionString].defineText("Version string to display", false, false, nullptr);
    p[kReserved13].defineSwitch("", 0);
    p[kEditInsFollowsMorph].defineSwitch("EditIns follows Morp", 0);
    p[kEcsFollowsEditIns].defineSwitch("ECS follows EditIns", 0);
    endDefinition();
}
