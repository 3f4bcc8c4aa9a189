// The controller assignment table ("ECS2"): 128 slots, each binding a MIDI
// controller (a plain controller number or an NRPN number) on one channel to
// one host parameter (a map index) in one layer, with a controller range and
// a parameter range. The slots are ordinary parameters of the part's
// single-row set, so the part chunk carries them into the settings store
// (value prefix + "ECS2", e.g. "Zarvel3ECS2"), into "ECS" module files and,
// from banks that hold an "ECS1" block, back into the table.
//
// Global parameters: 0 "Version", 1 "On/Off" (enables learning and removal
// by touching controls; assignments act either way), 2 "Mode" (the
// commands), 3 "Active Group", 4..6 reserved. Slot i occupies the eleven
// parameters from kFirstSlot + 11 i (see SlotField).
//
// Threads. The slots are shared by the audio thread (matching, learning,
// feedback lookups) and the user-interface side (commands, removal, the
// store, module files, banks). Every operation that reads or writes slots
// holds the table lock only while it touches them, never during a question
// box, a file dialog or a write of another part's parameter. The audio side
// never waits for it: it takes it with tryTableLock first and, when that
// fails, puts its work off to the next block (the operations below then
// re-enter the recursive lock without waiting). The commands that block (the
// two questions, module files, the settings store) run only on the
// user-interface side outside any parameter write; arising anywhere else they
// go to the plug-in's idle queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"
#include "framework/tools/Lock.h"

class Synth;

// The working form of one slot.
struct EcsAssignment {
    int ccIdx = 0;         // controller 0..127, or an NRPN number 0..16383
    int editIdx = 0;       // target map index; a negative value names the same target as its magnitude
    float minPar = 0.0f;   // parameter range, normalized 0..1
    float maxPar = 1.0f;
    int minCC = 0;         // controller value giving minPar
    int maxCC = 127;       // controller value giving maxPar (stored as 127 - maxCC)
    int insIdx = -1;       // the layer (parameter row) written
    int midiCh = 0;        // 0..15
    int curve = 0;         // stored and carried, not interpreted
    int mode = 0;          // 0 unused (a free slot); any other value active
    int group = 0;         // 0 always active, 1..5 only while "Active Group" has that value

    bool isActive() const { return mode != 0; }
    int target() const { return editIdx < 0 ? -editIdx : editIdx; }
};

class ECS2_c : public Part_c {
public:
    static constexpr int kSlots = 128;
    static constexpr int kSlotFields = 11;
    enum GlobalIndex {
        kVersion = 0,
        kOnOff = 1,
        kMode = 2,
        kActiveGroup = 3,
        kReserved1 = 4,
        kReservedSw0 = 5,
        kReservedSw1 = 6,
        kFirstSlot = 7,
    };
    enum SlotField {
        kCCIdx = 0,
        kEditIdx = 1,
        kMinPar = 2,  // 0..1000, one decimal: 0.0..100.0 %
        kMaxPar = 3,
        kInsIdx = 4,
        kMidiCh = 5,
        kCurve = 6,
        kSlotMode = 7,  // "Unused", "Normal", "Relative A", "Relative B", "Relative C"
        kMinCC = 8,
        kMaxCC = 9,  // 127 minus the upper controller value
        kGroup = 10,
    };
    static constexpr int kParameterCount = kFirstSlot + kSlots * kSlotFields;
    // Values of "Mode".
    enum Command { kOff = 0, kLearn = 1, kClear = 2, kClearAll = 3, kLoad = 4, kSave = 5, kRestoreFactory = 6 };
    // What a controller message means to the table.
    enum Kind { kNone = 0, kAbsolute = 1, kIncrement = 2, kDecrement = 3 };
    static constexpr int kDataIncrement = 96;
    static constexpr int kDataDecrement = 97;
    static constexpr int kNrpnLsb = 98;
    static constexpr int kNrpnMsb = 99;
    static constexpr const char* kModuleName = "ECS";
    static constexpr const char* kPartName = "ECS2";

    // prefix: the plug-in's file stem (the store's value is prefix + "ECS2");
    // owner: the plug-in (null: no store, no module files, no idle queue).
    ECS2_c(const char* prefix, Synth* owner);
    ~ECS2_c() override = default;

    std::int32_t getTypeId() const override { return typeIdOf("ECS2"); }
    void defineGlobalParameters(ParaSet_c** setSlot) override;
    // The commands of "On/Off" and "Mode" (index 1, 2); every change ends
    // clear mode and refreshes the table-on flag. Nothing before the
    // parameters exist.
    void parameterChanged(int row, int index) override;

    // ---- the lock ----
    // Audio side: takes the table lock only when it is free (or already
    // held by this thread). Pair a true answer with unlockTable.
    bool tryTableLock() { return tableLock_.tryLock(); }
    void unlockTable() { tableLock_.unlock(); }
    // The lock the table's values are read and written under (module loads
    // take it around their read).
    Lock_c& tableLock() { return tableLock_; }

    // ---- slots ----
    // Nothing for a slot outside 0..127 or before the parameters exist.
    void getAssignment(int slot, EcsAssignment& record) const;
    void setAssignment(int slot, const EcsAssignment& record);
    // True when the slot is active; false for a slot of 128 or more. The
    // map index is the magnitude of "EditIdx".
    bool getAssignmentInfo(int slot, int& channel, int& controller, int& layer, int& mapIndex) const;
    // The n-th (from 0) active slot with that layer and map index.
    bool findNthForTarget(int layer, int mapIndex, int n, int& channel, int& controller, int& slot) const;
    // The next active slot after `slot` that the message addresses (its
    // number, channel and group); slot, layer, map index, kind and, for
    // increments and decrements, the acceleration factor come back.
    bool findNextMatch(int channel, int controller, int value, int& slot, int& layer, int& mapIndex, int& kind,
                       float& acceleration);

    // ---- value mapping ----
    // A controller value to a parameter value 0..1; a parameter value to the
    // controller value that feedback sends; x 0..1 into the slot's range.
    float ccToNormalized(int slot, int controllerValue) const;
    int valueToCC(int slot, float value) const;
    float rangeFromNormalized(int slot, float x) const;
    static float ccToNormalized(const EcsAssignment& record, int controllerValue);
    static int valueToCC(const EcsAssignment& record, float value);
    static float rangeFromNormalized(const EcsAssignment& record, float x);

    // ---- controller decoding ----
    // Updates the current number: 96 / 97 increment and decrement it (in
    // NRPN mode the current NRPN number, else the number given by the
    // value), 98 / 99 select an NRPN number (kind kNone), anything else is
    // an absolute controller.
    int decodeController(int controller, int value, int& kind);
    // Factor 0..1 for increments and decrements of the same target in quick
    // succession: 1 at 25 ms apart or less, 0 at 500 ms or more. Milliseconds
    // from the process clock (os::monotonicMs).
    void accelerate(int layer, int mapIndex, int kind, float& factor);
    static constexpr double kAccelerationFullMs = 25.0;

    // ---- learning and removal ----
    // The next controller binds (layer, mapIndex); in clear mode the
    // target's slots are removed instead. Nothing while the table is off.
    void setLearnTarget(int layer, int mapIndex);
    // From the first layer's controllers while the table is on.
    void learnFromCC(int channel, int controller, int value);
    // Binds the first free slot or the one bound to the target; answers the
    // slot, or kSlots when the table is full. Changes of the table (here and
    // in removeTarget) are saved to the store at the next flushToRegistry.
    int assign(int channel, int number, int layer, int mapIndex, bool remove, int group);
    // Removes every active slot bound to the target (only while "On/Off" is
    // on); later slots move up, the freed ones at the end are cleared.
    void removeTarget(int layer, int mapIndex);
    void clearAll();
    void restoreFactory();
    bool hasLearnTarget() const;
    bool isTableOn() const { return tableOn_.load(); }
    bool isClearMode() const { return clearMode_.load(); }

    // ---- stored copies ----
    // User-interface side. Reads the store's copy into the row (a copy the
    // chunk reader refuses changes nothing), then turns "On/Off" and "Mode"
    // off. Answers the loaded flag.
    bool loadFromRegistry();
    // User-interface side: writes the row's part chunk as the store's copy.
    bool saveToRegistry();
    // Any side: the store's copy is written now where blocking work may run,
    // else at the next flushToRegistry.
    void requestRegistrySave();
    // User-interface side (the idle drain, resume): writes a requested save.
    void flushToRegistry();
    bool isLoaded() const { return loaded_.load(); }
    bool isRegistrySavePending() const { return saveRequested_.load(); }
    const char* registryValueName() const { return valueName_; }
    // A table from a bank block ("ECS1"): read into the row like the store's
    // copy; false when refused (nothing changed). Saved to the store.
    bool readTableChunk(const void* data, int size);

    // The blocking half of a command (idle queue; see parameterChanged).
    enum Action {
        kActionSave = 0,       // the store's copy
        kActionSwitchOn = 1,   // the store's copy read back, then "On/Off" on
        kActionClearAll = 2,   // question, then every slot cleared
        kActionLoad = 3,       // an "ECS" module file through the module manager
        kActionSaveModule = 4,
        kActionRestoreFactory = 5,  // question, then the factory table
    };
    void runAction(int action);

private:
    int index(int slot, int field) const { return kFirstSlot + slot * kSlotFields + field; }
    // Under the table lock, with the parameters present and slot in range.
    void readSlot(int slot, EcsAssignment& record) const;
    bool slotAddresses(int slot, int number, int channel, int activeGroup) const;
    // Writes "On/Off" and "Mode" straight into the set (no commands run).
    void setSwitches(int onOff, int mode);
    // Runs the action now on the user-interface side, else posts it.
    void startAction(int action);

    Synth* synth_;
    char valueName_[320] = {};
    mutable Lock_c tableLock_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> storeBlocked_{false};
    std::atomic<bool> saveRequested_{false};
    std::atomic<bool> tableOn_{false};
    std::atomic<bool> clearMode_{false};
    // Under the table lock:
    int learnLayer_ = -1;
    int learnMapIndex_ = -1;
    int currentNumber_ = 0;
    bool nrpnMode_ = false;
    int lastStepMapIndex_ = -1;
    int lastStepLayer_ = -1;
    std::uint64_t lastStepMs_ = 0;
};
