/*
 * Turns the host's C calls through the effect record into virtual calls on the plug-in object, and
 * the plug-in's own requests into calls of the host callback. The static entries recover the
 * object from the record and stop exceptions; an opcode goes first to the object's virtual
 * dispatcher, where AudioEffectX passes what it does not handle down to AudioEffect. Both sides
 * share the record cEffect, while hostInputs_ and hostOutputs_ hold the channel counts the host
 * knows. The constructor fills the record, publishRecord fixes the host's counts, and effClose
 * ends the object's life.
 */
#include "platform/vst/AudioEffect.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "platform/os/AudioThreadWaits.h"
#include "platform/os/Notifier.h"
#include "platform/os/ThreadRole.h"
#include "platform/vst/VendorQueries.h"
#include "platform/vst/AEffEditor.h"

using namespace vst;

namespace {

// ---- C entry points of the effect record; nothing may unwind past them ----

VstIntPtr VSTCALL dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
    // Null for a record without the right magic and for one whose object pointer was cleared; both
    // answer 0, like an opcode nobody handles.
    AudioEffect* plugin = AudioEffect::fromEffect(effect);
    if (!plugin) return 0;
    try {
        if (opcode == effClose) {
            // The record dies with the object; the host never touches it again.
            {
                // The mutex is a member of the object about to be deleted, so this inner block
                // must end, releasing the guard, before the delete below.
                os::ThreadRoleScope role(os::ThreadRole::UserInterface);
                std::lock_guard<std::recursive_mutex> guard(plugin->uiLock());
                plugin->dispatcher(opcode, index, value, ptr, opt);
            }
            delete plugin;
            return 1;
        }
        if (opcode == effVendorSpecific && index == kVendorQueryIndex && value == kLockWaitQuery) {
            // An atomic read: answered on any thread without the UI lock.
            if (!ptr) return 0;
            const std::uint64_t waits = os::audioThreadLockWaits();
            // Copied as bytes, so ptr must offer room for eight bytes but needs no particular
            // alignment.
            std::memcpy(ptr, &waits, sizeof waits);
            return 1;
        }
        // These three skip the UI lock, the depth count and the notifier, so a block being
        // prepared never waits here for the user-interface side.
        const bool audioSide = opcode == effProcessEvents || opcode == effStartProcess || opcode == effStopProcess;
        if (audioSide) {
            os::ThreadRoleScope role(os::ThreadRole::Audio);
            return plugin->dispatcher(opcode, index, value, ptr, opt);
        }
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        // The order matters: the depth is raised only once the lock is held, so a waiting call is
        // not counted as in progress, and it falls again before the lock is released, since locals
        // are destroyed in reverse. When the host calls in again from a callback on the same
        // thread, the recursive lock lets it through and the depth goes from 1 to 2.
        const std::unique_lock<std::recursive_mutex> guard = plugin->lockForDispatch();
        const AudioEffect::DispatchScope depth(*plugin);
        // Messages raised during the call reach this instance's editor.
        AEffEditor* editor = plugin->getEditor();
        const os::NotifierScope messages(editor ? editor->messageNotifier() : nullptr);
        return plugin->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VSTCALL processEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioEffect* plugin = AudioEffect::fromEffect(effect);
    if (!plugin) return;
    try {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        plugin->process(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    AudioEffect* plugin = AudioEffect::fromEffect(effect);
    if (!plugin) return;
    try {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        // No UI lock is taken here. If the plug-in throws, the block ends early and the outputs
        // keep whatever was written up to then.
        plugin->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

// Hosts automate from their audio or automation thread: this entry is never
// the user-interface side, so it never waits for a lock that side may hold.
void VSTCALL setParameterEntry(AEffect* effect, VstInt32 index, float value) {
    AudioEffect* plugin = AudioEffect::fromEffect(effect);
    if (!plugin) return;
    try {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        plugin->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALL getParameterEntry(AEffect* effect, VstInt32 index) {
    AudioEffect* plugin = AudioEffect::fromEffect(effect);
    if (!plugin) return 0.0f;
    try {
        // Unlike the setter's entry this sets no thread role, so the caller's current role stays
        // in force.
        return plugin->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

// The size counts the terminator: with size 4, "Gain" is copied as "Gai" and the fourth byte
// becomes the terminator. A null source yields an empty string.
void vstStrncpy(char* destination, const char* source, std::size_t size) {
    if (!destination || size < 1) return;
    std::size_t n = 0;
    if (source) {
        while (n + 1 < size && source[n] != '\0') {
            destination[n] = source[n];
            ++n;
        }
    }
    destination[n] = '\0';
}

// ---------------------------------------------------------------- AudioEffect

std::unique_lock<std::recursive_mutex> AudioEffect::lockForDispatch() {
    // Trying first keeps uncontended calls and re-entry by the owning thread out of the waiter
    // count.
    std::unique_lock<std::recursive_mutex> guard(uiMutex, std::try_to_lock);
    if (guard.owns_lock()) return guard;
    // Raised before blocking, so that the lock's holder can see hostWaitsForUserInterface turn
    // true and give way.
    dispatchWaiters_.fetch_add(1);
    struct Waiting {
        std::atomic<int>& count;
        // The destructor lowers the count on every way out, including a throw from lock(). On the
        // normal path it runs after the lock has been obtained.
        ~Waiting() { count.fetch_sub(1); }
    } waiting{dispatchWaiters_};
    guard.lock();
    return guard;
}

AudioEffect::AudioEffect(HostCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // The record has no initialisers of its own. The flags in particular must start at zero,
    // because the setters only add or remove single bits.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Goes through the setters so that the host's counts get the same values, as nothing is
    // published yet. A derived constructor may still change them.
    setNumInputs(1);
    setNumOutputs(2);
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, which is exactly the type fromEffect casts back to;
    // storing a derived pointer instead could break that cast.
    cEffect.object = this;
    cEffect.uniqueID = fourCC("NoEf");
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    canProcessReplacing(true);
}

AudioEffect::~AudioEffect() {
    // The effect owns its editor. The derived class's part is already destroyed at this point, so
    // an editor's destructor must not reach into it.
    delete editor;
    editor = nullptr;
    cEffect.object = nullptr;
}

void AudioEffect::setNumInputs(VstInt32 inputs) {
    // After publishing, only the record changes. If the host was told 2 inputs and this sets 4,
    // hostInputCount stays 2 until ioChanged is accepted, so processing must go by the host's
    // count.
    cEffect.numInputs = inputs;
    if (!published_.load()) hostInputs_.store(inputs);
}

void AudioEffect::setNumOutputs(VstInt32 outputs) {
    cEffect.numOutputs = outputs;
    if (!published_.load()) hostOutputs_.store(outputs);
}

void AudioEffect::publishRecord() {
    // The counts are stored before the flag, so a thread that sees the record as published also
    // sees the counts that belong to it.
    hostInputs_.store(cEffect.numInputs);
    hostOutputs_.store(cEffect.numOutputs);
    published_.store(true);
}

AudioEffect* AudioEffect::fromEffect(AEffect* effect) {
    // The magic is tested before the object pointer is used, so a foreign record is never cast.
    if (!effect || effect->magic != kEffectMagic) return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Without a callback the answer is 0, the same as from a host that does not support the
    // request; callers for whom 0 means yes must test the callback themselves.
    if (!audioMaster) return 0;
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

// The default processing leaves the output arrays as the host passed them.
void AudioEffect::process(float**, float**, VstInt32) {}
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The value is set first and then read back. A parameter that moves in steps of 0.25 and is
    // given 0.3 may hold 0.25, and 0.25 is what the host is told.
    setParameter(index, value);
    // The host records what the parameter holds (it may round the value).
    callHost(audioMasterAutomate, index, 0, nullptr, getParameter(index));
}

void AudioEffect::setProgramName(char*) {}
// The text defaults write an empty string, so the host's buffer never stays unset. The length
// constants are passed as full buffer sizes, terminator included.
void AudioEffect::getProgramName(char* name) { vstStrncpy(name, "", kVstMaxProgNameLen); }
void AudioEffect::getParameterLabel(VstInt32, char* label) { vstStrncpy(label, "", kVstMaxParamStrLen); }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { vstStrncpy(text, "", kVstMaxParamStrLen); }
void AudioEffect::getParameterName(VstInt32, char* text) { vstStrncpy(text, "", kVstMaxParamStrLen); }
VstInt32 AudioEffect::getChunk(void** data, bool) {
    if (data) *data = nullptr;
    return 0;
}
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::canProcessReplacing(bool state) {
    if (state)
        cEffect.flags |= effFlagsCanReplacing;
    else
        cEffect.flags &= ~effFlagsCanReplacing;
}

void AudioEffect::programsAreChunks(bool state) {
    if (state)
        cEffect.flags |= effFlagsProgramChunks;
    else
        cEffect.flags &= ~effFlagsProgramChunks;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    // Only the pointer is replaced: an editor set earlier is not deleted here, and the destructor
    // deletes just the last one. The flag follows the pointer, so the record tells the host
    // whether there is an editor to open.
    editor = newEditor;
    if (editor)
        cEffect.flags |= effFlagsHasEditor;
    else
        cEffect.flags &= ~effFlagsHasEditor;
}

VstInt32 AudioEffect::getMasterVersion() {
    if (!audioMaster) return 1;
    // Calls the callback directly, because callHost would pass the record and this question goes
    // out with a null one. An answer of 0 counts as version 1, as does having no callback.
    const VstIntPtr version = audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    return version == 0 ? 1 : static_cast<VstInt32>(version);
}

VstInt32 AudioEffect::getCurrentUniqueId() { return static_cast<VstInt32>(callHost(audioMasterCurrentId)); }

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

bool AudioEffect::isInputConnected(VstInt32 input) {
    // A pin is connected when the host answers 0, so a host that ignores the question counts as
    // connected. A null callback must be ruled out first, since callHost would also give 0 then.
    // The value 0 asks about an input, 1 about an output.
    return audioMaster && callHost(audioMasterPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(VstInt32 output) {
    return audioMaster && callHost(audioMasterPinConnected, output, 1) == 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            return 0;
        case effSetProgram:
            // With 16 programs, 0 to 15 pass; other values are dropped without telling the host.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (ptr) setProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetProgramName:
            if (ptr) getProgramName(static_cast<char*>(ptr));
            return 0;
        case effGetParamLabel:
            // Only the pointer is checked here and in the two cases below. The index arrives as
            // the host sent it, so overrides must check its range.
            if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamDisplay:
            if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
            return 0;
        case effGetParamName:
            if (ptr) getParameterName(index, static_cast<char*>(ptr));
            return 0;
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(static_cast<VstInt32>(value));
            return 0;
        case effMainsChanged:
            if (value)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect:
            if (!ptr) return 0;
            if (!editor) {
                *static_cast<ERect**>(ptr) = nullptr;
                return 0;
            }
            return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return editor && editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor) editor->close();
            return 0;
        case effEditIdle:
            if (editor) editor->idle();
            return 0;
        case effIdentify:
            return kIdentifyAnswer;
        case effGetChunk:
            if (!ptr) return 0;
            // A non-zero index selects the single preset, zero the whole bank; effSetChunk follows
            // the same rule.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // The upper bound is the largest VstInt32. On 64-bit systems value is wider, and a
            // larger size would be altered by the cast below.
            if (!ptr || value < 0 || value > 0x7FFFFFFF) return 0;
            return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        default:
            return 0;
    }
}

// --------------------------------------------------------------- AudioEffectX

AudioEffectX::AudioEffectX(HostCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case effProcessEvents:
            return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
        case effCanBeAutomated:
            return canParameterBeAutomated(index) ? 1 : 0;
        case effString2Parameter:
            return ptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProgramNameIndexed:
            // The arguments cross over: the category travels in value and the program in index.
            return ptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr)) ? 1 : 0;
        case effGetInputProperties:
            return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetOutputProperties:
            return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorString:
            return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetProductString:
            return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr, opt);
        case effCanDo:
            return ptr ? canDo(static_cast<char*>(ptr)) : 0;
        case effGetTailSize:
            return getTailSize();
        case effIdle:
            return fxIdle();
        case effGetVstVersion:
            return getVstVersion();
        case effEditKeyDown:
        case effEditKeyUp:
            if (editor) {
                VstKeyCode key;
                key.character = index;
                key.virt = static_cast<unsigned char>(value);
                // Going through int keeps the conversion defined for numbers beyond a byte. For
                // example 9.0 becomes 9, which is Shift (1) plus Control (8).
                key.modifier = static_cast<unsigned char>(static_cast<int>(opt));  // modifiers arrive as a number
                const bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
                return used ? 1 : 0;
            }
            return 0;
        case effSetEditKnobMode:
            return editor && editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
        case effGetMidiProgramName:
            return ptr ? getMidiProgramName(index, static_cast<MidiProgramName*>(ptr)) : 0;
        case effGetCurrentMidiProgram:
            // A missing record gets -1, the same answer as the default getCurrentMidiProgram,
            // because 0 would name a program.
            return ptr ? getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr)) : -1;
        case effStartProcess:
            return startProcess();
        case effStopProcess:
            return stopProcess();
        case effGetNumMidiInputChannels:
            return getNumMidiInputChannels();
        case effGetNumMidiOutputChannels:
            return getNumMidiOutputChannels();
        default:
            // Opcodes not listed above reach the base switch, so a derived class that overrides
            // dispatcher must likewise pass on what it does not handle.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstInt32 AudioEffectX::processEvents(VstEvents*) { return 0; }
// The limit is the parameter count given to the constructor.
bool AudioEffectX::canParameterBeAutomated(VstInt32 index) { return index >= 0 && index < numParams; }
bool AudioEffectX::string2parameter(VstInt32, char*) { return false; }
bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char*) { return false; }
bool AudioEffectX::getInputProperties(VstInt32, VstPinProperties*) { return false; }
bool AudioEffectX::getOutputProperties(VstInt32, VstPinProperties*) { return false; }
VstInt32 AudioEffectX::getPlugCategory() { return kPlugCategUnknown; }
bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
VstInt32 AudioEffectX::getVendorVersion() { return 0; }
VstIntPtr AudioEffectX::vendorSpecific(VstInt32, VstIntPtr, void*, float) { return 0; }
VstInt32 AudioEffectX::canDo(char*) { return 0; }

// beginEdit and endEdit bracket a user's gesture on one parameter; the setParameterAutomated calls
// of that gesture belong between them.
bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }
void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The host returns the address as an integer. It is null without a callback or when the host
    // has no time to give, so callers must test it.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    return events && callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }
bool AudioEffectX::needIdle() { return callHost(audioMasterNeedIdle) != 0; }
bool AudioEffectX::ioChanged() {
    // On refusal the known counts stay, and the plug-in must go on working with the channels the
    // host already provides.
    if (callHost(audioMasterIOChanged) == 0) return false;
    hostInputs_.store(cEffect.numInputs);
    hostOutputs_.store(cEffect.numOutputs);
    return true;
}
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

VstInt32 AudioEffectX::canHostDo(const char* text) {
    if (!text) return 0;
    // Hosts may answer with a negative number for an explicit no; that and 0 both become 0.
    return callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)) > 0 ? 1 : 0;
}

bool AudioEffectX::getHostVendorString(char* text) {
    if (!text) return false;
    text[0] = '\0';
    // The host writes into a larger zeroed buffer, which leaves 64 bytes of slack for one that
    // exceeds the limit. The caller's text then receives at most kVstMaxVendorStrLen bytes with
    // the terminator, and it is filled even when the result is false.
    char buffer[kVstMaxVendorStrLen + 64] = {};
    const bool ok = callHost(audioMasterGetVendorString, 0, 0, buffer) != 0;
    vstStrncpy(text, buffer, kVstMaxVendorStrLen);
    return ok;
}

bool AudioEffectX::getHostProductString(char* text) {
    if (!text) return false;
    text[0] = '\0';
    char buffer[kVstMaxProductStrLen + 64] = {};
    const bool ok = callHost(audioMasterGetProductString, 0, 0, buffer) != 0;
    vstStrncpy(text, buffer, kVstMaxProductStrLen);
    return ok;
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    // Without a callback this gives 0, which cannot be told apart from a host that answers 0.
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

void AudioEffectX::isSynth(bool state) {
    if (state)
        cEffect.flags |= effFlagsIsSynth;
    else
        cEffect.flags &= ~effFlagsIsSynth;
}

void AudioEffectX::noTail(bool state) {
    if (state)
        cEffect.flags |= effFlagsNoSoundInStop;
    else
        cEffect.flags &= ~effFlagsNoSoundInStop;
}
