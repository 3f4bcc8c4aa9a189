/*
 * Binds MIDI controllers to host parameters through a slot table kept in the part's own
 * parameters, and copies a whole slot to or from an EcsAssignment under the table lock. An
 * incoming message is decoded to a number and a kind, findNextMatch steps through the slots it
 * addresses, and the mapping functions turn the controller value into a parameter value or back
 * again for feedback. Learning takes two steps: setLearnTarget stores a target, and a later
 * controller message binds it through assign. Changes raise saveRequested_, which flushToRegistry
 * turns into a store write on the user-interface side. Methods take the lock again inside one
 * another, so it has to stay recursive.
 */
#include "framework/plugin/ECS2.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/OsLib.h"
#include "framework/tools/SafeDivide.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/ThreadRole.h"

namespace {

// Entries 9 characters wide.
constexpr const char* kCommandTable = "Off      Learn    Clear    Clear AllLoad     Save     Rest.Fact";
// Entries 10 characters wide.
constexpr const char* kSlotModeTable = "Unused    Normal    Relative ARelative BRelative C";

constexpr int kMaxNumber = 999999999;
constexpr int kMaxLayerIndex = 1024;
constexpr int kMaxControllerValue = 127;
constexpr int kMaxGroup = 5;
constexpr int kParameterRangeSteps = 1000;  // "Min Par" / "Max Par": 0.0 .. 100.0 %
constexpr int kNrpnMsbMask = 0xFF80;
constexpr int kNrpnLsbMask = 0x7F;
constexpr int kNrpnMsbShift = 128;
// Acceleration: x = (25 / dt - 0.05) * 1.0526316 reaches 0 at 500 ms.
constexpr double kAccelerationOffset = 0.05;
// This is 1 / 0.95, which undoes the offset: at 25 ms the bracket is 1 - 0.05 = 0.95 and the
// product comes back to 1.
constexpr double kAccelerationScale = 1.0526316;
constexpr std::uint64_t kMaxIntervalMs = 999999999;
// valueToCC: the rounding of the lower half and the scale of odd ranges.
constexpr double kLowerHalfRounding = 0.25;
// Keeps the scaled product just below the step count, so that truncation lands on the last step:
// for 0..126 the count is 127, and 127 * 0.9961 = 126.5 gives 126.
constexpr double kOddRangeScale = 0.9961;

// Holds the table lock for one scope, so that the early returns in the methods below release it
// too. Copying is ruled out because a second destructor would unlock once too often.
class TableGuard {
public:
    explicit TableGuard(Lock_c& lock) : lock_(lock) { lock_.lock(); }
    ~TableGuard() { lock_.unlock(); }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

private:
    Lock_c& lock_;
};

}  // namespace

// A null prefix leaves just the part name as the store's value name. clearAll skips the slots
// while there is no set, so at this point it only resets the flags, the learn target and the
// decoder state.
ECS2_c::ECS2_c(const char* prefix, Synth* owner) : synth_(owner) {
    const std::string name = std::string(prefix ? prefix : "") + kPartName;
    copyString(valueName_, name.c_str(), static_cast<int>(sizeof valueName_));
    clearAll();
}

void ECS2_c::defineGlobalParameters(ParaSet_c** setSlot) {
    // A false answer ends the definition before any row is touched.
    if (!beginDefinition(setSlot, 1, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("On/Off", 0);
    p[kMode].defineList("Mode", "", kOff, kRestoreFactory, 9, kOff, kCommandTable);
    p[kActiveGroup].defineNumber("Active Group", "", 0.0f, 1, kMaxGroup, 0, 1);
    p[kReserved1].defineNumber("Glo Reserved1", "", 0.0f, 0, 1, 0, 0);
    p[kReservedSw0].defineSwitch("Glo Reserved Sw0", 0);
    p[kReservedSw1].defineSwitch("Glo Reserved Sw1", 0);
    for (int slot = 0; slot < kSlots; ++slot) {
        // Field numbers are offsets from the slot's first parameter, so the SlotField values fix
        // the layout: slot 0 starts at 7, slot 1 at 18. Changing a field number or kSlotFields
        // moves parameters that stored chunks refer to.
        Parameter_c* s = p + index(slot, 0);
        s[kCCIdx].defineNumber("CCIdx", "", 0.0f, 0, kMaxNumber, 0, 0);
        s[kEditIdx].defineNumber("EditIdx", "", 0.0f, -kMaxNumber, kMaxNumber, 0, 0);
        s[kMinPar].defineNumber("Min Par", "", 0.0f, 0, kParameterRangeSteps, 1, 0);
        s[kMaxPar].defineNumber("Max Par", "", 0.0f, 0, kParameterRangeSteps, 1, kParameterRangeSteps);
        s[kInsIdx].defineNumber("Ins Idx", "", 0.0f, 0, kMaxLayerIndex, 0, 0);
        s[kMidiCh].defineNumber("MIDI Ch", "", 0.0f, 0, 15, 0, 0);
        s[kCurve].defineNumber("Curve", "", 0.0f, -9, 9, 0, 0);
        s[kSlotMode].defineList("Mode", "", 0, 4, 10, 0, kSlotModeTable);
        s[kMinCC].defineNumber("Min CC", "", 0.0f, 0, kMaxControllerValue, 0, 0);
        // The default of 0 stands for an upper controller value of 127, because readSlot and
        // setAssignment turn this field round.
        s[kMaxCC].defineNumber("Max CC", "", 0.0f, 0, kMaxControllerValue, 0, 0);
        s[kGroup].defineNumber("Group", "", 0.0f, 0, kMaxGroup, 0, 0);
    }
    endDefinition();
}

// ---------------------------------------------------------------- slots

void ECS2_c::getAssignment(int slot, EcsAssignment& record) const {
    // The record is left as the caller made it, so a default-constructed one stays an inactive
    // slot with full ranges. The mapping overloads that take a slot number build on this.
    if (slot < 0 || slot >= kSlots || !set_) return;
    TableGuard guard(tableLock_);
    readSlot(slot, record);
}

// Under the table lock.
bool ECS2_c::slotAddresses(int slot, int number, int channel, int activeGroup) const {
    // Runs for each slot a message is tried against, so it reads at most four values and rejects a
    // free slot after the first. The full record is read only after a match.
    if (set_->getValue(0, index(slot, kSlotMode)) == 0) return false;
    if (set_->getValue(0, index(slot, kCCIdx)) != number || set_->getValue(0, index(slot, kMidiCh)) != channel)
        return false;
    const int group = set_->getValue(0, index(slot, kGroup));
    return group == 0 || group == activeGroup;
}

void ECS2_c::readSlot(int slot, EcsAssignment& record) const {
    record.ccIdx = set_->getValue(0, index(slot, kCCIdx));
    record.editIdx = set_->getValue(0, index(slot, kEditIdx));
    record.minPar = set_->getNormalized(0, index(slot, kMinPar));
    record.maxPar = set_->getNormalized(0, index(slot, kMaxPar));
    record.minCC = set_->getValue(0, index(slot, kMinCC));
    // Stored as the distance from 127: a stored 27 reads as 100. setAssignment applies the same
    // subtraction, and the two must stay mirrored or a slot would change each time it is copied.
    record.maxCC = kMaxControllerValue - set_->getValue(0, index(slot, kMaxCC));
    record.insIdx = set_->getValue(0, index(slot, kInsIdx));
    record.midiCh = set_->getValue(0, index(slot, kMidiCh));
    record.curve = set_->getValue(0, index(slot, kCurve));
    record.mode = set_->getValue(0, index(slot, kSlotMode));
    record.group = set_->getValue(0, index(slot, kGroup));
}

// Writes the slot but asks for no save: assign and removeTarget raise saveRequested_ themselves,
// while clearAll and restoreFactory leave the saving to their caller.
void ECS2_c::setAssignment(int slot, const EcsAssignment& record) {
    if (slot < 0 || slot >= kSlots || !set_) return;
    // Held across all the fields, so that a reader under the same lock sees either the old binding
    // or the new one, never a mixture.
    TableGuard guard(tableLock_);
    set_->setValue(0, index(slot, kCCIdx), record.ccIdx);
    set_->setValue(0, index(slot, kEditIdx), record.editIdx);
    set_->setNormalized(0, index(slot, kMinPar), record.minPar);
    set_->setNormalized(0, index(slot, kMaxPar), record.maxPar);
    set_->setValue(0, index(slot, kMinCC), record.minCC);
    set_->setValue(0, index(slot, kMaxCC), kMaxControllerValue - record.maxCC);
    set_->setValue(0, index(slot, kInsIdx), record.insIdx);
    set_->setValue(0, index(slot, kMidiCh), record.midiCh);
    set_->setValue(0, index(slot, kCurve), record.curve);
    set_->setValue(0, index(slot, kSlotMode), record.mode);
    set_->setValue(0, index(slot, kGroup), record.group);
}

bool ECS2_c::getAssignmentInfo(int slot, int& channel, int& controller, int& layer, int& mapIndex) const {
    if (slot < 0 || slot >= kSlots || !set_) return false;
    EcsAssignment record;
    getAssignment(slot, record);
    // The outputs are filled for a free slot as well, so the return value decides whether they
    // mean a binding. For a slot out of range they keep the caller's values.
    channel = record.midiCh;
    controller = record.ccIdx;
    layer = record.insIdx;
    mapIndex = record.target();
    return record.isActive();
}

bool ECS2_c::findNthForTarget(int layer, int mapIndex, int n, int& channel, int& controller, int& slot) const {
    if (!set_ || n < 0) return false;
    TableGuard guard(tableLock_);
    int found = 0;
    for (int s = 0; s < kSlots; ++s) {
        EcsAssignment record;
        readSlot(s, record);
        if (!record.isActive() || record.insIdx != layer || record.target() != mapIndex) continue;
        // Skips the first n matches: with n = 0 the first match is taken, with n = 2 the third. A
        // caller can list the bindings of a target by raising n until the answer is false.
        if (found++ < n) continue;
        channel = record.midiCh;
        controller = record.ccIdx;
        slot = s;
        return true;
    }
    return false;
}

bool ECS2_c::findNextMatch(int channel, int controller, int value, int& slot, int& layer, int& mapIndex, int& kind,
                           float& acceleration) {
    if (!set_) return false;
    TableGuard guard(tableLock_);
    // The message is decoded again on each call of a walk. That does no harm, because decoding the
    // same message twice leaves the same current number.
    const int number = decodeController(controller, value, kind);
    if (kind == kNone) return false;
    const int activeGroup = set_->getValue(0, kActiveGroup);
    // A walk starts with slot = -1 and passes the returned slot back in. Anything lower also
    // starts at slot 0.
    for (int s = std::max(slot + 1, 0); s < kSlots; ++s) {
        if (!slotAddresses(s, number, channel, activeGroup)) continue;
        EcsAssignment record;
        readSlot(s, record);
        slot = s;
        layer = record.insIdx;
        mapIndex = record.target();
        acceleration = 0.0f;
        if (kind == kIncrement || kind == kDecrement) accelerate(layer, mapIndex, kind, acceleration);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- value mapping

float ECS2_c::rangeFromNormalized(const EcsAssignment& record, float x) {
    if (!(x >= 0.0f)) x = 0.0f;  // NaN counts as 0
    x = std::min(x, 1.0f);
    // Works for a reversed range as well: minPar 0.8, maxPar 0.2 and x = 0.25 give 0.8 - 0.6 *
    // 0.25 = 0.65.
    return record.minPar + (record.maxPar - record.minPar) * x;
}

float ECS2_c::ccToNormalized(const EcsAssignment& record, int controllerValue) {
    const int lo = std::min(record.minCC, record.maxCC);
    const int hi = std::max(record.minCC, record.maxCC);
    const int e = std::clamp(controllerValue, lo, hi);
    // A single controller value has no position within its range, so it gives the middle of the
    // parameter range: 0.2..0.6 yields 0.4. Leaving here also keeps hi - lo above zero for the
    // divisions below.
    if (lo == hi) return rangeFromNormalized(record, 0.5f);
    const int n = hi - lo + 1;  // controller steps
    // An even count has no middle step, so the two halves are scaled apart. For 0..127, n is 128
    // and mid is 64: 32 gives 32 / 64 * 0.5 = 0.25, 64 gives 0.5, and 127 gives (63 / 63 + 1) *
    // 0.5 = 1. A single straight scale would put 64 slightly above one half, and a centred control
    // could not be reached.
    const int mid = lo + n / 2;
    float p = 0.0f;
    if (n % 2 == 0 && mid < hi) {
        // The step mid gives exactly one half.
        if (e > mid)
            p = (static_cast<float>(e - mid) * safeDivide(1.0f, static_cast<float>(hi - mid)) + 1.0f) * 0.5f;
        else
            p = static_cast<float>(e - lo) * safeDivide(1.0f, static_cast<float>(mid - lo)) * 0.5f;
    } else {
        // Odd counts, and two steps (whose upper step must reach the top).
        p = static_cast<float>(e - lo) * safeDivide(1.0f, static_cast<float>(hi - lo));
    }
    p = std::clamp(p, 0.0f, 1.0f);
    if (record.minCC > record.maxCC) p = 1.0f - p;  // a reversed range: MinCC still gives MinPar
    return rangeFromNormalized(record, p);
}

int ECS2_c::valueToCC(const EcsAssignment& record, float value) {
    const float low = std::min(record.minPar, record.maxPar);
    const float high = std::max(record.minPar, record.maxPar);
    const float x = value >= low ? std::min(value, high) : low;  // NaN gives the low end
    // A plain quotient (equal ends are handled apart), so that MaxPar gives
    // exactly 1.
    double p = 1.0;
    // With equal ends p stays 1, and the result is then record.maxCC.
    if (record.minPar != record.maxPar)
        p = std::clamp((static_cast<double>(x) - record.minPar) /
                           (static_cast<double>(record.maxPar) - static_cast<double>(record.minPar)),
                       0.0, 1.0);
    const int g = record.minCC;
    const int h = record.maxCC;
    // The step count carries the direction, so the same formulas run upwards or downwards from g.
    // Equal ends give -1, whose scaled product truncates to 0, and the result is g.
    const int l = h > g ? h - g + 1 : h - g - 1;  // negative for a reversed range
    const int mid = g + l / 2;
    int result = 0;
    // The even case mirrors the split in ccToNormalized. For 0..127, p = 0.5 gives int(64 + 0.25)
    // = 64, and p = 1 gives 64 + 63 = 127. The added quarter keeps a small rounding error in p
    // from dropping a lower-half value to the step below.
    if (l % 2 == 0)
        result = p <= 0.5 ? g + static_cast<int>(l * p + kLowerHalfRounding)
                          : mid + static_cast<int>((h - mid) * (p - 0.5) * 2.0);
    else
        result = g + static_cast<int>(l * p * kOddRangeScale);
    return std::clamp(result, std::min(g, h), std::max(g, h));
}

// The record is copied under the lock and the arithmetic runs after its release. The two overloads
// that follow work the same way.
float ECS2_c::ccToNormalized(int slot, int controllerValue) const {
    EcsAssignment record;
    getAssignment(slot, record);
    return ccToNormalized(record, controllerValue);
}

int ECS2_c::valueToCC(int slot, float value) const {
    EcsAssignment record;
    getAssignment(slot, record);
    return valueToCC(record, value);
}

float ECS2_c::rangeFromNormalized(int slot, float x) const {
    EcsAssignment record;
    getAssignment(slot, record);
    return rangeFromNormalized(record, x);
}

// ---------------------------------------------------------------- decoding

int ECS2_c::decodeController(int controller, int value, int& kind) {
    TableGuard guard(tableLock_);
    switch (controller) {
        case kDataIncrement:
        case kDataDecrement:
            kind = controller == kDataIncrement ? kIncrement : kDecrement;
            // Outside NRPN mode the message's value names the controller to step. In NRPN mode the
            // number selected earlier stands and the value is ignored.
            if (!nrpnMode_) currentNumber_ = value;
            return currentNumber_;
        case kNrpnLsb:
            // Each half replaces only its own seven bits, so the two select messages may come in
            // either order: 99 with value 2 gives 256, and 98 with value 5 then makes it 261.
            // nrpnMode_ stays set until clearAll.
            currentNumber_ = (currentNumber_ & kNrpnMsbMask) + value;
            nrpnMode_ = true;
            kind = kNone;
            return currentNumber_;
        case kNrpnMsb:
            currentNumber_ = value * kNrpnMsbShift + (currentNumber_ & kNrpnLsbMask);
            nrpnMode_ = true;
            kind = kNone;
            return currentNumber_;
        default:
            currentNumber_ = controller;
            kind = kAbsolute;
            return currentNumber_;
    }
}

void ECS2_c::accelerate(int layer, int mapIndex, int kind, float& factor) {
    factor = 0.0f;
    if (kind != kIncrement && kind != kDecrement) return;
    TableGuard guard(tableLock_);
    const std::uint64_t now = osLib.milliseconds();
    // A clock that has not moved on counts as 0 and is then raised to 1 ms, so the division below
    // never meets zero.
    const std::uint64_t elapsed = now > lastStepMs_ ? now - lastStepMs_ : 0;
    const double dt = static_cast<double>(std::clamp<std::uint64_t>(elapsed, 1, kMaxIntervalMs));
    // A first step on a new target gets factor 0, since there is no interval to measure for it.
    // The direction is not compared, so a quick decrement after an increment of the same target is
    // accelerated too.
    if (mapIndex == lastStepMapIndex_ && layer == lastStepLayer_) {
        // Squaring keeps moderate speeds gentle: 50 ms gives x = 0.45 * 1.0526316 = 0.474 and a
        // factor of about 0.22, while 100 ms gives only about 0.04.
        const double x = std::clamp((kAccelerationFullMs / dt - kAccelerationOffset) * kAccelerationScale, 0.0, 1.0);
        factor = static_cast<float>(x * x);
    }
    // Recorded for a new target too, so that its second step has a time to measure from.
    lastStepMapIndex_ = mapIndex;
    lastStepLayer_ = layer;
    lastStepMs_ = now;
}

// ---------------------------------------------------------------- learning and removal

void ECS2_c::setLearnTarget(int layer, int mapIndex) {
    if (!tableOn_.load() || layer < 0 || mapIndex < 0) return;
    // Handled before the guard below is taken: removeTarget locks for itself, and the possible
    // store write in flushToRegistry then starts with no table lock held by this call.
    if (clearMode_.load()) {
        removeTarget(layer, mapIndex);
        flushToRegistry();
        return;
    }
    TableGuard guard(tableLock_);
    learnLayer_ = layer;
    learnMapIndex_ = mapIndex;
}

bool ECS2_c::hasLearnTarget() const {
    TableGuard guard(tableLock_);
    return learnLayer_ >= 0 && learnMapIndex_ >= 0;
}

void ECS2_c::learnFromCC(int channel, int controller, int value) {
    TableGuard guard(tableLock_);
    if (learnLayer_ < 0 || learnMapIndex_ < 0 || !tableOn_.load() || channel < 0 || channel > 15 || controller < 0)
        return;
    int kind = kNone;
    // For an increment or decrement this is the number being stepped, not 96 or 97: outside NRPN
    // mode, 97 with value 20 binds controller 20.
    const int number = decodeController(controller, value, kind);
    if (kind == kNone) return;  // an NRPN select: the target waits for the next controller
    assign(channel, number, learnLayer_, learnMapIndex_, false, 0);
    // One message uses up the target whatever assign answers, so with a full table the request
    // ends here as well.
    learnLayer_ = -1;
    learnMapIndex_ = -1;
}

int ECS2_c::assign(int channel, int number, int layer, int mapIndex, bool remove, int group) {
    if (!set_) return kSlots;
    TableGuard guard(tableLock_);
    for (int slot = 0; slot < kSlots; ++slot) {
        EcsAssignment record;
        getAssignment(slot, record);
        const bool bound = record.isActive() && record.insIdx == layer && record.target() == mapIndex;
        // Stops at the first slot that is either free or already bound to this target.
        // removeTarget keeps the active slots packed at the front, and in such a table a free slot
        // is reached only after the active ones have been compared.
        if (record.isActive() && !bound) continue;
        if (remove || clearMode_.load()) {
            if (bound) removeTarget(layer, mapIndex);
            return slot;
        }
        // The parameter range, controller range and curve keep the values read from the slot, so
        // binding a known target to another controller preserves its ranges. The mode, however,
        // goes back to "Normal".
        record.ccIdx = number;
        record.midiCh = channel;
        record.editIdx = mapIndex;
        record.insIdx = layer;
        record.mode = 1;  // "Normal"
        record.group = group;
        setAssignment(slot, record);
        saveRequested_.store(true);
        return slot;
    }
    return kSlots;
}

// Every matching active slot goes; the later ones keep their order and move
// up, so the freed slots collect at the end as cleared records.
void ECS2_c::removeTarget(int layer, int mapIndex) {
    if (!set_ || !isOn(0, kOnOff)) return;
    TableGuard guard(tableLock_);
    // The surviving records are gathered in a copy first, so the rewrite below never reads a slot
    // it has already overwritten.
    EcsAssignment kept[kSlots];
    int count = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        EcsAssignment record;
        getAssignment(slot, record);
        if (record.isActive() && record.insIdx == layer && record.target() == mapIndex) continue;
        kept[count++] = record;
    }
    // Nothing matched: the slots stay unwritten and no save is requested.
    if (count == kSlots) return;
    for (int slot = 0; slot < kSlots; ++slot) {
        EcsAssignment record;
        // With matches in slots 2 and 5, count is 126: old slot 3 moves to 2, 4 to 3 and 6 to 4,
        // and slots 126 and 127 receive default records.
        if (slot < count) record = kept[slot];
        setAssignment(slot, record);
    }
    saveRequested_.store(true);
}

void ECS2_c::clearAll() {
    TableGuard guard(tableLock_);
    const EcsAssignment cleared;
    for (int slot = 0; set_ && slot < kSlots; ++slot) setAssignment(slot, cleared);
    lastStepMapIndex_ = -1;
    lastStepLayer_ = -1;
    lastStepMs_ = 0;
    nrpnMode_ = false;
    // Only the flags are dropped; the "On/Off" and "Mode" parameters keep their values. The menu
    // commands that lead here have already reset those through setSwitches.
    clearMode_.store(false);
    tableOn_.store(false);
    learnLayer_ = -1;
    learnMapIndex_ = -1;
    currentNumber_ = 0;
}

// Touches nothing but the slots. The command calls clearAll first, which resets the flags, the
// learn target and the decoder state.
void ECS2_c::restoreFactory() {
    TableGuard guard(tableLock_);
    // The factory table: every slot free.
    const EcsAssignment factory;
    for (int slot = 0; set_ && slot < kSlots; ++slot) setAssignment(slot, factory);
}

// ---------------------------------------------------------------- commands

void ECS2_c::setSwitches(int onOff, int mode) {
    if (!set_) return;
    set_->setValue(0, kOnOff, onOff);
    set_->setValue(0, kMode, mode);
}

void ECS2_c::parameterChanged(int row, int changed) {
    Part_c::parameterChanged(row, changed);
    if (!set_) return;
    clearMode_.store(false);
    if (changed == kOnOff) {
        if (isOn(0, kOnOff))
            startAction(kActionSwitchOn);
        else
            requestRegistrySave();
    } else if (changed == kMode) {
        // The one-shot commands put both switches back before their action starts, so "Mode" reads
        // "Off" again even when the action is posted for later or its question is answered with
        // no.
        switch (getInt(0, kMode)) {
            case kOff:
                setSwitches(0, kOff);
                requestRegistrySave();
                break;
            case kLearn:
                setSwitches(1, kLearn);
                break;
            case kClear:
                setSwitches(1, kClear);
                clearMode_.store(true);
                break;
            case kClearAll:
                setSwitches(0, kOff);
                startAction(kActionClearAll);
                break;
            case kLoad:
                setSwitches(0, kOff);
                startAction(kActionLoad);
                break;
            case kSave:
                setSwitches(0, kOff);
                startAction(kActionSaveModule);
                break;
            case kRestoreFactory:
                setSwitches(0, kOff);
                startAction(kActionRestoreFactory);
                break;
            default:
                break;
        }
    }
    // Comes last because the branches above may have rewritten "On/Off": choosing "Learn" turns
    // the table on, and choosing "Save" turns it off.
    tableOn_.store(isOn(0, kOnOff));
}

void ECS2_c::startAction(int action) {
    if (Synth::isUserInterfaceSideUnlocked()) {
        runAction(action);
        return;
    }
    // Without an owner there is no queue, and the action is dropped.
    if (synth_) synth_->postIdleCommand(cmd::kControllerTableAction, action, 0);
}

void ECS2_c::runAction(int action) {
    if (!set_) return;
    // Cases that break go on to the editor refresh at the end. Those that return either leave the
    // table's contents alone or refresh from their answer callback once the table has changed.
    switch (action) {
        case kActionSave:
            saveToRegistry();
            return;
        case kActionSwitchOn:
            loadFromRegistry();
            // Must follow loadFromRegistry, which always leaves "On/Off" at 0 on its way out with
            // a set and an owner. In the other order the table would switch itself off again.
            set_->setValue(0, kOnOff, 1);
            tableOn_.store(true);
            break;
        case kActionClearAll:
            // Asked without holding the host: the answer goes on here.
            osLib.ask("Do you want to clear all Controller Assigments of this instrument?", "Clear ECS",
                      [this](bool yes) {
                          if (!yes || !set_) return;
                          clearAll();
                          saveToRegistry();
                          if (synth_) synth_->refreshEditor();
                      });
            return;
        case kActionLoad:
            if (synth_) synth_->moduleManager().runCommand(this, 0, ModuleManager_c::kLoad, kModuleName);
            // A file cannot leave the table learning or clearing.
            setSwitches(0, kOff);
            clearMode_.store(false);
            tableOn_.store(false);
            // Saved after the switches are reset, so that the store's copy does not carry the
            // file's switch positions.
            saveToRegistry();
            break;
        case kActionSaveModule:
            saveToRegistry();
            if (synth_) synth_->moduleManager().runCommand(this, 0, ModuleManager_c::kSave, kModuleName);
            return;
        case kActionRestoreFactory:
            osLib.ask("Do you want to restore the ECS factory settings?", "Restore Factory ECS", [this](bool yes) {
                if (!yes || !set_) return;
                clearAll();
                restoreFactory();
                saveToRegistry();
                if (synth_) synth_->refreshEditor();
            });
            return;
        default:
            return;
    }
    if (synth_) synth_->refreshEditor();
}

// ---------------------------------------------------------------- stored copies

bool ECS2_c::loadFromRegistry() {
    if (!synth_ || !set_) return false;
    // Reading the settings store can block, so the audio thread gets the flag from earlier loads
    // and saves instead.
    if (os::isAudioThread()) return loaded_.load();
    std::string text;
    const os::SettingsRead answer = os::readSetting(OsLib_c::kRegistryKey, valueName_, text);
    // A value that exists but cannot be read must survive: no save overwrites it.
    storeBlocked_.store(answer == os::SettingsRead::Unreadable);
    if (answer == os::SettingsRead::Found) {
        std::vector<unsigned char> block;
        OsLib_c::decodeRegistryHex(text, block);
        TableGuard guard(tableLock_);
        // A copy the reader refuses leaves the table as it was.
        set_->readChunk(block.data(), static_cast<int>(block.size()), 0);
        // A target chosen before the read is dropped, so the next controller cannot bind into the
        // newly read table.
        learnLayer_ = -1;
        learnMapIndex_ = -1;
        loaded_.store(true);
    }
    // The chunk carries "On/Off" and "Mode" along with the slots, so they are reset after the
    // read. This also runs when no stored copy was found, and the slots then stay as they are.
    setSwitches(0, kOff);
    clearMode_.store(false);
    tableOn_.store(false);
    return loaded_.load();
}

bool ECS2_c::saveToRegistry() {
    if (!synth_ || !set_ || storeBlocked_.load()) return false;
    std::vector<unsigned char> block;
    int written = 0;
    {
        // The lock covers only the copy into memory. The store write below runs without it, so the
        // audio side is not kept from the table while the store is busy.
        TableGuard guard(tableLock_);
        const int size = set_->chunkSize(0);
        if (size <= 0) return false;
        block.assign(static_cast<std::size_t>(size) + 1, 0);
        written = set_->writeChunk(block.data(), static_cast<int>(block.size()), 0);
    }
    if (written <= 0 || !osLib.writeRegistryHex(valueName_, block.data(), written)) return false;
    // Cleared only after a successful write: a failed or blocked save stays pending, and the next
    // flushToRegistry tries again.
    saveRequested_.store(false);
    loaded_.store(true);
    return true;
}

void ECS2_c::requestRegistrySave() {
    saveRequested_.store(true);
    flushToRegistry();
}

void ECS2_c::flushToRegistry() {
    if (!synth_ || !Synth::isUserInterfaceSideUnlocked()) return;
    if (saveRequested_.load()) saveToRegistry();
}

bool ECS2_c::readTableChunk(const void* data, int size) {
    if (!set_ || !data) return false;
    {
        TableGuard guard(tableLock_);
        // A negative answer means the block was refused, and the method leaves before the learn
        // target, switches or flags are touched.
        if (set_->readChunk(data, size, 0) < 0) return false;
        learnLayer_ = -1;
        learnMapIndex_ = -1;
    }
    setSwitches(0, kOff);
    clearMode_.store(false);
    tableOn_.store(false);
    // Written at the next idle drain (the bank reader holds the layers' locks).
    saveRequested_.store(true);
    return true;
}
