// The two command queues and their executors: the audio queue, drained at
// the start of every block on the audio thread, and the idle queue, drained
// on the user-interface side (host idle, the idle timer, the editor's idle,
// chunk operations) under the Synth lock.
#include <algorithm>
#include <cstring>
#include <new>

#include "framework/globals/SysGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/layer/StepSeq.h"
#include "framework/parts/GlobalPart.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"

namespace {

BufferedCommand commandOf(char type, int a, int b, void* pointer1, void* pointer2) {
    BufferedCommand command;
    command.type = type;
    command.a = static_cast<std::int16_t>(std::clamp(a, -32768, 32767));
    command.b = static_cast<std::int16_t>(std::clamp(b, -32768, 32767));
    command.pointer1 = pointer1;
    command.pointer2 = pointer2;
    return command;
}

}  // namespace

bool Synth::postIdleCommand(char type, int a, int b, void* pointer1, void* pointer2, int mode) {
    return idleQueue_.push(commandOf(type, a, b, pointer1, pointer2), mode);
}

// MIDI feedback waits for audio: before the first block it is not posted.
bool Synth::postAudioCommand(char type, int a, int b, void* pointer1, void* pointer2, int mode) {
    if (type == cmd::kControllerFeedback && samplesRendered_.load() == 0) return false;
    return audioQueue_.push(commandOf(type, a, b, pointer1, pointer2), mode);
}

bool Synth::postErrorBox(const char* title, const char* text) {
    const char* body = text ? text : "";
    const std::size_t length = std::strlen(body);
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy) return false;  // not posted when the text cannot be copied
    std::memcpy(copy, body, length + 1);
    BufferedCommand command;
    command.type = cmd::kErrorBox;
    command.pointer1 = copy;
    command.pointer2 = const_cast<char*>(title ? title : "");  // titles are constant texts
    command.ownsText = true;
    return idleQueue_.push(command, CmdBuffer_c::kReplace);
}

bool Synth::postEditorNote(int layer, NoteC_c note, bool on) {
    note.key = std::clamp(note.key, 0, 127);
    note.velocity = std::clamp(note.velocity, 0, 127);
    note.channel = std::clamp(note.channel, 0, 15);
    if (!sysGlo_.isOn(0, SysGlo_c::kPadVelocity) && note.velocity != 0) note.velocity = 127;
    BufferedCommand command;
    command.type = on ? cmd::kZoneNote : cmd::kPadNote;
    command.a = static_cast<std::int16_t>(std::clamp(layer, -32768, 32767));
    command.midi[0] = static_cast<unsigned char>((note.velocity != 0 ? 0x90 : 0x80) + note.channel);
    command.midi[1] = static_cast<unsigned char>(note.key);
    command.midi[2] = static_cast<unsigned char>(note.velocity);
    command.midi[3] = 0;
    if (audioQueue_.push(command, CmdBuffer_c::kAppend)) return true;
    // Refused (and counted by the queue): a note-on never sounds; a note-off
    // still ends its note, with all notes off on its channel.
    if (note.velocity == 0 && layer >= 0 && layer < dims_.layers && layerTable_ && layerTable_[layer])
        layerTable_[layer]->releaseChannelAtNextBlock(note.channel);
    return false;
}

vst::RefusalCounts Synth::refusals() const {
    vst::RefusalCounts counts;
    counts.idleCommands = idleQueue_.refusals();
    counts.audioCommands = audioQueue_.refusals();
    for (int l = 0; layerTable_ && l < dims_.layers; ++l)
        if (layerTable_[l]) counts.midiEvents += layerTable_[l]->refusedMidi();
    counts.parameterWrites = writes_.refusals();
    counts.hostNotices = notices_.refusals();
    counts.threadRoles = os::threadWordRefusals();
    counts.effectMemory = effectMemoryShortfalls();
    return counts;
}

// ---------------------------------------------------------------- audio side

void Synth::drainAudioQueue() {
    const ParameterWrites::BlockRun run(writes_);
    writes_.runInBlock([this](const ParameterWrites::Record& record) { runHandedWrite(record); });
    // Only what is queued now: a command that re-posts itself (a deferred
    // text whose lock is still busy) runs again at the next block.
    const int pending = audioQueue_.size();
    // Outside a block (the host renders nothing) MIDI for the host waits
    // for a block: it reaches the host only from inside its process call.
    const bool inBlock = blockThread_.load() == os::currentThreadKey();
    for (int i = 0; i < pending; ++i) {
        BufferedCommand command;
        if (!audioQueue_.pop(command)) break;
        if (!inBlock && command.type == cmd::kControllerFeedback) {
            audioQueue_.push(command, CmdBuffer_c::kAppend);
            continue;
        }
        executeAudioCommand(command);
        if (textRequeued_)
            textRequeued_ = false;  // the text went back to the queue with its command
        else
            command.releaseText();
    }
}

void Synth::executeAudioCommand(const BufferedCommand& command) {
    const int a = command.a;
    switch (command.type) {
        case 0:
            return;
        case cmd::kZoneNote:
        case cmd::kPadNote: {
            Instrument_c* layer = a >= 0 && a < dims_.layers && layerTable_ ? layerTable_[a] : nullptr;
            if (layer) layer->handleMidiMessage(command.midi, command.type == cmd::kZoneNote);
            return;
        }
        case cmd::kStopAllNotes:
            stopAllNotes();
            return;
        case cmd::kReleaseVoices:
            if (a == cmd::kAllLayers)
                releaseAllVoices();
            else if (a >= 0 && a < dims_.layers && instrument(a))
                releaseLayerVoices(a);
            return;
        case cmd::kControllerFeedback:
            if (command.b == -1)
                sendAllControllerFeedback();
            else
                sendControllerFeedback(a, command.b);
            return;
        case cmd::kDeferredController:
            runDeferredController(command);
            return;
        case cmd::kDeferredText:
            runDeferredText(command);
            return;
        case kDeferredSetting:
            storeLayerSetting(a, command.b,
                              static_cast<int>(reinterpret_cast<std::intptr_t>(command.pointer2)));
            return;
        default: {
            BufferedCommand forward;
            forward.type = command.type;
            forward.a = command.a;
            forward.b = command.b;
            forward.pointer1 = command.pointer1;
            idleQueue_.push(forward, CmdBuffer_c::kAppend);
            return;
        }
    }
}

// ---------------------------------------------------------------- user-interface side

void Synth::processIdleCommands() {
    synthLock_.lock();
    // Work handed to the next block while the host has stopped rendering
    // runs here, with the audio side held still.
    if (isRenderIdle() && (audioQueue_.pending() > 0 || writes_.waiting() > 0) && tryBeginAudioPause()) {
        drainAudioQueue();
        endAudioPause();
    }
    publishVoiceCounts();
    const std::uint64_t now = osLib_.milliseconds();
    // Only what is queued now: a command that posts itself again (a module
    // command that finds a parameter lock held) waits for the next drain
    // instead of spinning here.
    BufferedCommand command;
    for (int pending = idleQueue_.size(); pending > 0 && idleQueue_.pop(command); --pending) {
        executeIdleCommand(command);
        command.releaseText();
    }
    preparePrograms();
    moduleManager_.pollDialog();
    bindSettingsValuesLock();
    sysGlo_.flushToRegistry();
    controllerTable_.flushToRegistry();
    lastIdleDrain_.store(now);
    synthLock_.unlock();
}

void Synth::executeIdleCommand(BufferedCommand& command) {
    const int a = command.a;
    const int b = command.b;
    switch (command.type) {
        case 0:
            return;
        case cmd::kSetPartParameter:
            setPartParameterFromIdle(static_cast<Part_c*>(command.pointer1), a, b,
                                     static_cast<const float*>(command.pointer2));
            return;
        case cmd::kHostProgramChange:
            onHostProgramChange(b);
            return;
        case cmd::kSelectLayerPreset:
            selectLayerPreset(a, b);
            return;
        case cmd::kSelectLayerFolder:
            selectLayerFolder(a, b);
            return;
        case cmd::kParameterReaction:
            onParameterChanged(a, static_cast<Part_c*>(command.pointer1), b);
            return;
        case cmd::kProgramChange:
            if (hasBankProgramList_)
                selectBankProgram(b);
            else
                selectLayerPreset(a, b);
            return;
        case cmd::kSelectBankProgram:
            selectBankProgram(b);
            return;
        case cmd::kBankChange:
            if (hasBankFolderList_)
                selectBankFolder(b);
            else
                selectLayerFolder(a, b);
            return;
        case cmd::kSelectBankFolder:
            selectBankFolder(b);
            return;
        case cmd::kFolderSelect:
            selectBankFolderFromMidi(b);
            programSwitch_.answerFolderSelect();
            return;
        case cmd::kSelectLayer:
            selectLayer(a);
            return;
        case cmd::kProgramApplied:
            finishAppliedProgram(b);
            return;
        case cmd::kProgramRefused:
            reportPreparedRefusal(b);
            // A bank select may have shown its folder's first program.
            if (hasBankProgramList_) showPlayingBankSelection(currentFolderIndex_, currentProgramIndex(true));
            return;
        case cmd::kErrorBox:
            osLib_.errorBox(static_cast<const char*>(command.pointer2), static_cast<const char*>(command.pointer1));
            command.releaseText();
            return;
        case kDeferredReaction:
            runUserInterfaceReactions(a, static_cast<Part_c*>(command.pointer1), b);
            return;
        case cmd::kControllerTableAction:
            controllerTable_.runAction(a);
            return;
        case cmd::kFileImport:
            runFileImport(b, static_cast<Part_c*>(command.pointer2), a, command.c,
                          static_cast<const char*>(command.pointer1));
            command.releaseText();
            return;
        case kModuleCommand:
            moduleManager_.runCommand(static_cast<Part_c*>(command.pointer2), a, b,
                                      static_cast<const char*>(command.pointer1));
            command.releaseText();
            return;
        default:
            handleCommand(static_cast<unsigned char>(command.type), a, b, command.pointer1);
            return;
    }
}

// Idle command 28: a part's parameter (row, index) takes the normalized value
// that value addresses, under the parameter lock of the row's layer (or fx
// part), and the editor redraws its controls at the next idle.
void Synth::setPartParameterFromIdle(Part_c* part, int row, int index, const float* value) {
    if (!part || !value || !part->parameterSet()) return;
    const int kind = partKind(part->parameterSet());
    Lock_c* lock = nullptr;
    if (kind == kKindLayer && layerTable_ && row >= 0 && row < dims_.layers && layerTable_[row])
        lock = &layerTable_[row]->parameterLock();
    else if (kind == kKindFx)
        lock = fxLock(row);
    acquireLock(lock);
    part->setNormalized(row, index, *value);
    releaseLock(lock);
    notifyPartParameter(part, index, row, false);
}

bool Synth::handleCommand(int code, int a, int b, void* object) {
    HostCallScope counted(*this);
    const int layer = a == -1 ? currentLayer_ : a;
    switch (code) {
        case cmd::kPresetKey:
            return handlePresetKey(((b % 256) + 256) % 256);
        case cmd::kLoadPresetPath: {
            std::string path;
            if (synGloIns_.parameterSet())
                synGloIns_.getTextString(clampLayer(currentLayer_), SynGloIns_c::kPresetLoadPath, path);
            setParameterText(a, path.c_str());
            return true;
        }
        case cmd::kPresetUp:
            stepLayerPreset(layer, true);
            return true;
        case cmd::kPresetDown:
            stepLayerPreset(layer, false);
            return true;
        case cmd::kToggleBackFrame:
            editorServices().toggleBackFrame();
            return true;
        case cmd::kTriggerPad: {
            NoteC_c note(0, 0, 0);
            if (const auto* given = static_cast<const NoteC_c*>(object)) note = *given;
            onTriggerPad(a, note);
            return true;
        }
        case cmd::kClearControllers:
            if (controllerClearIndex_ >= 0) removeControllerAssignments(clampLayer(currentLayer_), controllerClearIndex_);
            return true;
        case cmd::kLargeView:
            editorServices().setLargeView(true);
            return true;
        case cmd::kSmallView:
            editorServices().setLargeView(false);
            return true;
        case cmd::kModWheelMoved:
            return true;
        case cmd::kModuleFile:
            // The arpeggiator's "File IO": load, save, copy, paste or
            // initialise its pattern for one layer.
            if (!object || a < 0 || a >= dims_.layers) return false;
            moduleManager_.runCommand(static_cast<Part_c*>(object), a, b, StepSeq_c::kModuleName);
            return true;
        default:
            return false;
    }
}

namespace {
// Guards the fan-out to global parts against re-entry, process-wide.
std::atomic<bool> gBroadcasting{false};
}  // namespace

void Synth::broadcastToGlobalParts(Part_c* sender, char message) {
    bool expected = false;
    if (!gBroadcasting.compare_exchange_strong(expected, true)) return;
    for (int i = 0; i < globalPartCount_; ++i)
        if (globalParts_[i] != sender) globalParts_[i]->onBroadcast(sender, message);
    gBroadcasting.store(false);
}

void Synth::setEditorServices(SynthEditorServices_i* services) {
    editorServices_ = services ? services : &NullEditorServices::instance();
}
