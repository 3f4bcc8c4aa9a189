// The plug-in's side of controller assignment: the first layer's controllers
// (NRPN decoding, learning, applying the assignment table), learning from the
// editor, removal, and MIDI feedback of assigned controllers to the host.
//
// Threads: handleControlChange and applyController run on the audio thread
// inside the first layer's block; feedback runs in the audio command executor
// at the start of a block, so its events reach the host from inside its
// process call. The audio side only tries the table's lock: a message that
// finds it busy waits, queued, for the next block; busy feedback is asked
// again at the next block. learnController and removeControllerAssignments
// run on the user-interface side.
#include <algorithm>
#include <cmath>

#include "framework/globals/SynGloIns.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"

namespace {

// NRPN numbers that step the program and the folder (value 64 and above).
constexpr int kNrpnProgramDown = 1024;
constexpr int kNrpnProgramUp = 1025;
constexpr int kNrpnFolderDown = 1026;
constexpr int kNrpnFolderUp = 1027;
constexpr int kNrpnStepFrom = 64;
// Increments and decrements: the integer range counted, at most this many steps.
constexpr int kMaxIncrementSteps = 512;
constexpr float kStepScale = 1.00001f;
constexpr float kAcceleratedStep = 0.05f;
constexpr int kLastPlainController = 127;

}  // namespace

void Synth::handleControlChange(const unsigned char message[3]) {
    const int channel = message[0] & 0x0F;
    int controller = message[1] & 0x7F;
    int value = message[2] & 0x7F;
    if (nrpn_.process(channel, controller, value)) {
        if (value >= kNrpnStepFrom) {
            const int layer = clampLayer(currentLayer_);
            // The program and folder the host sees: the bank's in bank mode.
            const int program = currentProgramIndex(hasBankProgramList_);
            const int folder = currentFolderIndex_.load();
            switch (controller) {
                case kNrpnProgramDown:
                    postIdleCommand(cmd::kProgramChange, layer, program - 1, nullptr, nullptr, CmdBuffer_c::kReplace);
                    break;
                case kNrpnProgramUp:
                    postIdleCommand(cmd::kProgramChange, layer, program + 1, nullptr, nullptr, CmdBuffer_c::kReplace);
                    break;
                case kNrpnFolderDown:
                    postIdleCommand(cmd::kBankChange, layer, folder - 1, nullptr, nullptr, CmdBuffer_c::kReplace);
                    break;
                case kNrpnFolderUp:
                    postIdleCommand(cmd::kBankChange, layer, folder + 1, nullptr, nullptr, CmdBuffer_c::kReplace);
                    break;
                default:
                    break;
            }
        }
        return;
    }
    runController(channel, controller, value, true);
}

void Synth::applyController(int channel, int controller, int value) {
    runController(channel, controller, value, false);
}

// Messages keep their order: while one waits for the next block, later ones
// queue behind it. A later message of the same absolute controller makes a
// waiting one void, as a later host write does.
void Synth::runController(int channel, int controller, int value, bool learn) {
    const std::uint32_t serial = nextControllerSerial(channel, controller);
    int count = 0;
    if (controllersWaiting_ > 0 || !collectControllerMatches(channel, controller, value, learn, count)) {
        deferController(channel, controller, value, learn, serial);
        return;
    }
    writeControllerMatches(count, value);
}

void Synth::runDeferredController(const BufferedCommand& command) {
    controllersWaiting_ = std::max(controllersWaiting_ - 1, 0);
    const int channel = command.a;
    const int controller = command.b;
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(command.pointer1));
    if (isAbsoluteController(controller) && serial != controllerSerials_[controllerSlot(channel, controller)])
        return;  // a later message of the controller came in between
    const bool learn = command.midi[0] != 0;
    int count = 0;
    if (!collectControllerMatches(channel, controller, command.c, learn, count)) {
        deferController(channel, controller, command.c, learn, serial);
        return;
    }
    writeControllerMatches(count, command.c);
}

// Data increment and decrement and the NRPN number selectors act by their
// order: every message counts. Every other controller sets a value.
bool Synth::isAbsoluteController(int controller) {
    return controller < ECS2_c::kDataIncrement || controller > ECS2_c::kNrpnMsb;
}

int Synth::controllerSlot(int channel, int controller) {
    return std::clamp(channel, 0, kMidiChannels - 1) * kControllerNumbers +
           std::clamp(controller, 0, kControllerNumbers - 1);
}

std::uint32_t Synth::nextControllerSerial(int channel, int controller) {
    if (!isAbsoluteController(controller)) return 0;
    return ++controllerSerials_[controllerSlot(channel, controller)];
}

bool Synth::collectControllerMatches(int channel, int controller, int value, bool learn, int& count) {
    count = 0;
    ECS2_c& table = controllerTable_;
    if (!table.tryTableLock()) return false;
    if (learn && table.isTableOn()) table.learnFromCC(channel, controller, value);
    int slot = -1, layer = -1, mapIndex = -1, kind = ECS2_c::kNone;
    float acceleration = 0.0f;
    while (count < ECS2_c::kSlots &&
           table.findNextMatch(channel, controller, value, slot, layer, mapIndex, kind, acceleration)) {
        ControllerMatch& match = controllerMatches_[count++];
        table.getAssignment(slot, match.record);
        match.mapIndex = mapIndex;
        match.kind = kind;
        match.acceleration = acceleration;
    }
    table.unlockTable();
    return true;
}

// Parameters are written with the table's lock released: a write may wait
// for nothing, but it runs change rules that must not meet the lock.
void Synth::writeControllerMatches(int count, int value) {
    for (int i = 0; i < count; ++i) {
        const ControllerMatch& match = controllerMatches_[i];
        Part_c* part = nullptr;
        int local = -1, row = -1;
        lookupParameter(match.mapIndex, part, local, row);
        // A target that resolves to no part ends the whole message.
        if (!part || local < 0) return;
        const int layer = match.record.insIdx;
        float x = 0.0f;
        if (match.kind == ECS2_c::kAbsolute) {
            x = ECS2_c::ccToNormalized(match.record, value);
        } else {
            const int direction = match.kind == ECS2_c::kIncrement ? 1 : -1;
            const int n =
                std::clamp(parameterMaximum(match.mapIndex) - parameterMinimum(match.mapIndex), 1, kMaxIncrementSteps);
            const float inverse = 1.0f / static_cast<float>(n);
            const float one = kStepScale * inverse;
            const float a = match.acceleration;
            const float h = inverse * (1.0f - a) * kStepScale + a * kAcceleratedStep;
            const float step = one <= h ? std::min(h, 1.0f) : one;
            // The value in the row the assignment writes.
            const float current = part->getNormalized(layer, local);
            const float integerStep = std::fabs(parameterStep(match.mapIndex, direction));
            const float t = std::clamp(current + static_cast<float>(direction) * std::max(step, integerStep), 0.0f, 1.0f);
            x = ECS2_c::rangeFromNormalized(match.record, t);
        }
        setParameterFromController(match.mapIndex, part, layer, local, x);
    }
}

void Synth::deferController(int channel, int controller, int value, bool learn, std::uint32_t serial) {
    BufferedCommand command;
    command.type = cmd::kDeferredController;
    command.a = static_cast<std::int16_t>(channel);
    command.b = static_cast<std::int16_t>(controller);
    command.c = static_cast<std::int16_t>(value);
    command.pointer1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial));
    command.midi[0] = learn ? 1 : 0;
    if (audioQueue_.push(command, CmdBuffer_c::kAppend)) ++controllersWaiting_;
}

// ---------------------------------------------------------------- learning and removal

void Synth::learnController(int mapIndex) {
    const EPAS_c* entry = mapEntry(mapIndex);
    if (!entry || !controllerTable_.isTableOn() || isLearnPairEntry(mapIndex)) return;
    const int layer = entry->layer == EPAS_c::kFollowsCurrentLayer ? clampLayer(currentLayer_) : entry->layer;
    controllerTable_.setLearnTarget(layer, mapIndex);
}

void Synth::removeControllerAssignments(int layer, int mapIndex) {
    controllerTable_.removeTarget(layer, mapIndex);
    controllerTable_.flushToRegistry();
}

Lock_c* Synth::valuesLockOf(const Part_c* part) {
    return part == &controllerTable_ ? &controllerTable_.tableLock() : nullptr;
}

// ---------------------------------------------------------------- MIDI feedback

float Synth::controllerTargetValue(int layer, int mapIndex) {
    const EPAS_c* entry = mapEntry(mapIndex);
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    if (!entry || !part || local < 0) return 0.0f;
    if (entry->layer == EPAS_c::kFollowsCurrentLayer && layer >= 0 && layer < dims_.layers) row = layer;
    return part->getNormalized(row, local);
}

void Synth::sendFeedbackMessages(int count) {
    for (int i = 0; i < count; ++i)
        sendControlChange(feedbackMessages_[i].channel, feedbackMessages_[i].controller, feedbackMessages_[i].value);
}

// NRPN-numbered assignments send nothing: their number is no controller.
void Synth::sendControllerFeedback(int layer, int mapIndex) {
    if (!opened_.load() || lastCcMode_ != 1) return;
    float x = controllerTargetValue(layer, mapIndex);
    if (isParameterInverted(mapIndex)) x = 1.0f - x;
    ECS2_c& table = controllerTable_;
    if (!table.tryTableLock()) {
        postAudioCommand(cmd::kControllerFeedback, layer, mapIndex, nullptr, nullptr, CmdBuffer_c::kUnique);
        return;
    }
    int count = 0;
    int channel = 0, controller = 0, slot = 0;
    for (int n = 0; count < ECS2_c::kSlots && table.findNthForTarget(layer, mapIndex, n, channel, controller, slot);
         ++n) {
        if (controller > kLastPlainController) continue;
        feedbackMessages_[count++] = {channel, controller, table.valueToCC(slot, x)};
    }
    table.unlockTable();
    sendFeedbackMessages(count);
}

// Every active slot from the first one up to the first free slot.
void Synth::sendAllControllerFeedback() {
    if (!opened_.load() || lastCcMode_ != 1 || hostKind_ == kHostCakewalk) return;
    ECS2_c& table = controllerTable_;
    if (!table.tryTableLock()) {
        postAudioCommand(cmd::kControllerFeedback, -1, -1, nullptr, nullptr, CmdBuffer_c::kReplace);
        return;
    }
    int count = 0;
    int channel = 0, controller = 0, layer = 0, mapIndex = 0;
    for (int slot = 0; table.getAssignmentInfo(slot, channel, controller, layer, mapIndex); ++slot) {
        if (controller > kLastPlainController) continue;
        EcsAssignment record;
        table.getAssignment(slot, record);
        float x = controllerTargetValue(layer, mapIndex);
        if (isParameterInverted(mapIndex)) x = 1.0f - x;
        feedbackMessages_[count++] = {channel, controller, ECS2_c::valueToCC(record, x)};
    }
    table.unlockTable();
    sendFeedbackMessages(count);
}
