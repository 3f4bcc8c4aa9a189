// What the host asks of the plug-in (names, version, category,
// capabilities, pins), host detection, and the preparation of the host's
// buffers before each block.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/DenormalGuard.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/Synth.h"
#include "platform/vst/VendorQueries.h"
#include "platform/os/ThreadRole.h"
#include "platform/vst/AEffEditor.h"

namespace {

constexpr const char* kVendor = "Merovin";

// Capabilities the plug-in claims; every other query is answered "no".
constexpr const char* kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent",
                                  "midiProgramNames"};

struct HostRule {
    const char* prefix;
    int kind;
};

// Applied in order: a later match overrides an earlier one.
constexpr HostRule kHostRules[] = {
    {"Cubase", kHostCubase},
    {"Cubasis", kHostCubase},
    {"Nuendo", kHostCubase},
    {"ProTools", kHostProTools},
    {"Live", kHostLive},
    {"Fruity", kHostFruity},
    {"Orion", kHostOrion},
    {"Logic", kHostLogic},
    {"Making Waves", kHostMakingWaves},
    {"MultitrackStudio", kHostMultitrackStudio},
    {"SingerSongWriter", kHostSingerSongWriter},
    {"Cakewalk", kHostCakewalk},
    {"Samplitude", kHostSamplitude},
    {"Tracktion", kHostTracktion},
    {"GarageBand", kHostGarageBand},
    {"Receptor", kHostReceptor},
    {"REAPER", kHostReaper},
    {"Chainer", kHostChainer},
    {"FX Teleport Server", kHostFxTeleport},
    {"Kore", kHostKore},
};

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// ---------------------------------------------------------------- names and version

bool Synth::getEffectName(char* name) {
    if (!name) return false;
    vstStrncpy(name, productName_.c_str(), vst::kVstMaxEffectNameLen);
    return true;
}

bool Synth::getProductString(char* text) {
    if (!text) return false;
    vstStrncpy(text, productName_.c_str(), vst::kVstMaxProductStrLen);
    return true;
}

bool Synth::getVendorString(char* text) {
    if (!text) return false;
    vstStrncpy(text, kVendor, vst::kVstMaxVendorStrLen);
    return true;
}

// Digits of the version text make a four-digit number: "3.1.1" gives 3110.
vst::VstInt32 Synth::getVendorVersion() {
    int value = 0;
    for (const char* p = versionText_.c_str(); *p && value < 1000; ++p)
        if (*p >= '0' && *p <= '9') value = value * 10 + (*p - '0');
    if (value == 0) return 0;
    while (value < 1000) value *= 10;
    return value;
}

vst::VstInt32 Synth::getPlugCategory() { return vst::kPlugCategSynth; }

vst::VstInt32 Synth::canDo(char* text) {
    if (!text) return -1;
    for (const char* capability : kCanDo)
        if (std::strcmp(text, capability) == 0) return 1;
    return -1;
}

void Synth::detectHost() {
    char product[vst::kVstMaxProductStrLen] = {};
    char vendor[vst::kVstMaxVendorStrLen] = {};
    getHostProductString(product);
    getHostVendorString(vendor);
    hostKind_ = kHostOther;
    for (const HostRule& rule : kHostRules)
        if (startsWith(product, rule.prefix)) hostKind_ = rule.kind;
    if (startsWith(vendor, "Muse Research")) hostKind_ = kHostReceptor;
}

vst::VstIntPtr Synth::vendorSpecific(vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
    HostCallScope counted(*this);
    if (index == vst::kVendorQueryIndex && ptr &&
        (value == vst::kSilencedBlockQuery || value == vst::kDroppedEventQuery)) {
        const std::uint64_t count = value == vst::kSilencedBlockQuery ? silencedBlocks() : droppedEvents();
        std::memcpy(ptr, &count, sizeof count);
        return 1;
    }
    if (editor && index == vst::fourCC("stCA") && value == vst::fourCC("Whee")) return editor->onWheel(opt) ? 1 : 0;
    if (index == vst::kVendorQueryIndex && value == vst::kRefusalQuery && ptr) {
        *static_cast<vst::RefusalCounts*>(ptr) = refusals();
        return 1;
    }
    return 0;
}

void Synth::updateDisplayIfAllowed() {
    if (!bankLoaded_.load()) return;
    announceToHost(kNoticeUpdateDisplay);
}

// ---------------------------------------------------------------- host notices

void Synth::makeHostNotice(int notice, int index, float value) {
    switch (notice) {
        case kNoticeUpdateDisplay:
            updateDisplay();
            return;
        case kNoticeIoChanged:
            announceIoChange();
            return;
        case kNoticeBeginEdit:
            AudioEffectX::beginEdit(index);
            return;
        case kNoticeEndEdit:
            AudioEffectX::endEdit(index);
            return;
        case kNoticeAutomate:
            callHost(vst::audioMasterAutomate, index, 0, nullptr, value);
            return;
        case kNoticeSizeWindow:
            sizeWindow(index, static_cast<vst::VstInt32>(value));
            return;
        default:
            return;
    }
}

void Synth::hostIdle() {
    // An idle the host sends from inside another of its calls (from one of
    // our callbacks, in a set-up call) is still part of that call.
    const bool nested = dispatchDepth() > 1 || notices_.isInSetUpCall();
    if (!nested) notices_.endSetUp();
    processIdleCommands();
    if (!nested) notices_.deliverInHostCall();
}

vst::VstIntPtr Synth::dispatcher(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                 float opt) {
    const vst::VstIntPtr answer = AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    const bool setsUp = opcode == vst::effOpen || opcode == vst::effClose || opcode == vst::effMainsChanged ||
                        opcode == vst::effSetSampleRate || opcode == vst::effSetBlockSize;
    if (!setsUp && dispatchDepth() == 1 && notices_.keptCount() > 0) notices_.deliverInHostCall();
    return answer;
}

// ---------------------------------------------------------------- pins and outputs

bool Synth::getOutputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) {
    if (!properties) return false;
    char label[vst::kVstMaxLabelLen] = {};
    const char first = productName_.size() > 0 ? productName_[0] : ' ';
    const char second = productName_.size() > 1 ? productName_[1] : ' ';
    const int stereo = stereoOut_.load();
    if (stereo == 1 && monoOut_.load() == 0) {
        vstStrncpy(label, productName_.substr(0, 6).c_str(), sizeof(label));
        properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    } else if (index < 2 * stereo) {
        std::snprintf(label, sizeof(label), "%c%c S%02d", first, second, static_cast<int>(index / 2 + 1));
        properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    } else {
        std::snprintf(label, sizeof(label), "%c%c M%02d", first, second, static_cast<int>(index - 2 * stereo + 1));
        properties->flags = vst::kVstPinIsActive;
    }
    vstStrncpy(properties->label, label, sizeof(properties->label));
    vstStrncpy(properties->shortLabel, label, sizeof(properties->shortLabel));
    return true;
}

// Called on the user-interface side with any counts (constructor, open) and
// on the audio thread only to shrink them (probeOutputs): the arrays are
// reallocated only when they must grow, so the audio thread never allocates.
void Synth::configureOutputs(int stereo, int mono, int inputs) {
    stereo = std::max(stereo, 0);
    mono = std::max(mono, 0);
    const int channels = 2 * stereo + mono;
    if (channels > outputCapacity_) {
        auto* pointers = new (std::nothrow) float*[static_cast<std::size_t>(channels)]();
        auto* pieces = new (std::nothrow) float*[static_cast<std::size_t>(channels)]();
        auto* unchanged = new (std::nothrow) unsigned char[static_cast<std::size_t>(channels)]();
        if (!pointers || !pieces || !unchanged) {
            delete[] pointers;
            delete[] pieces;
            delete[] unchanged;
            return;
        }
        delete[] outputPointers_;
        delete[] pieceOutputs_;
        delete[] outputUnchanged_;
        outputPointers_ = pointers;
        pieceOutputs_ = pieces;
        outputUnchanged_ = unchanged;
        outputCapacity_ = channels;
    } else {
        std::fill(outputPointers_, outputPointers_ + outputCapacity_, nullptr);
        std::fill(outputUnchanged_, outputUnchanged_ + outputCapacity_, 0);
    }
    stereoOut_ = stereo;
    monoOut_ = mono;
    outputChannels_ = channels;
    outputBuses_ = stereo + mono;
    const bool inputsAppear = inputs > 0 && inputs_.load() == 0;
    inputs_ = std::max(inputs, 0);
    // Inputs declared after the host announced its block size (open) get
    // their private buffers now; the audio thread never adds inputs.
    if (inputsAppear && !os::isAudioThread() && privateInputFrames_ < blockSize()) makePrivateInputs(blockSize());
    // The record changes only on the user-interface side: the audio side
    // only shrinks what it renders, never what the host was told.
    if (audioMaster && !os::isAudioThread()) {
        setNumOutputs(channels);
        setNumInputs(inputs_.load());
        if (isRecordPublished() && (hostOutputCount() != channels || hostInputCount() != inputs_.load()))
            announceToHost(kNoticeIoChanged);
    }
}

// Until the host accepts the change it keeps the counts it knew: the input
// intake and the output writes stay within those.
void Synth::announceIoChange() { ioChanged(); }

void Synth::probeOutputs() {
    // Cubase and Live answer the pin-connection query wrongly (every output
    // unconnected): their outputs are taken as they were declared.
    if (hostKind_ == kHostCubase || hostKind_ == kHostLive) {
        outputsProbed_.store(true);
        return;
    }
    const int stereoNow = stereoOut_.load();
    const int monoNow = monoOut_.load();
    int stereo = 0;
    while (stereo < stereoNow && isOutputConnected(2 * stereo) && isOutputConnected(2 * stereo + 1)) ++stereo;
    int mono = 0;
    while (mono < monoNow && isOutputConnected(2 * stereoNow + mono)) ++mono;
    if (2 * stereo + mono < 2) {
        stereo = 1;
        mono = 0;
    }
    configureOutputs(std::min(stereo, std::max(stereoNow, 1)), mono, inputs_.load());
    for (int layer = 0; layer < dims_.layers; ++layer) checkLayerOutput(layer);
    refreshEditor();
    updateDisplayIfAllowed();
    outputsProbed_.store(true);
}

void Synth::checkLayerOutput(int layer) {
    ParaSet_c* settings = synGloIns_.parameterSet();
    if (!settings || layer < 0 || layer >= dims_.layers) return;
    int selection = settings->getValue(layer, SynGloIns_c::kOutputSelection);
    const int buses = outputBuses_.load();
    if (selection >= buses) {
        selection = 0;
        settings->setValue(layer, SynGloIns_c::kOutputSelection, 0);
    }
    Instrument_c* object = layerTable_ ? layerTable_[layer] : nullptr;
    if (!object) return;
    const int stereo = stereoOut_.load();
    object->setOutputChannel(selection < stereo ? 2 * selection : stereo + selection);
}

// Output channels this block may touch: those the plug-in renders, within
// those the host sized its array for.
int Synth::writableOutputs() const { return std::min<int>(outputChannels_.load(), hostOutputCount()); }

void Synth::checkOutputPointers(float** outputs) {
    if (!outputsProbed_.load()) probeOutputs();
    if (!outputs || !outputPointers_) return;
    bool changed = false;
    const int channels = outputChannels_.load();
    const int writable = writableOutputs();
    for (int c = 0; c < channels; ++c) {
        float* given = c < writable ? outputs[c] : nullptr;
        if (outputPointers_[c] != given) {
            outputPointers_[c] = given;
            outputUnchanged_[c] = 0;
            changed = true;
        } else {
            outputUnchanged_[c] = 1;
        }
    }
    if (changed) setHostOutputs();
}

void Synth::clearOutputs(float** outputs, int frames) {
    if (!outputsProbed_.load()) probeOutputs();
    fillOutputs(outputs, frames);
}

// Fills each output channel, in order up to the first null pointer, with the
// anti-denormal pattern repeating its 256 values, each frame of audio time
// with its own value: the pattern alternates, so that a block that begins on
// an odd frame begins at its second value, in pieces of an even length.
void Synth::fillOutputs(float** outputs, int frames) const {
    if (!outputs) return;
    const float* pattern = antiDenormalPattern();
    const int start = static_cast<int>(samplesRendered_.load() & 1);
    const int channels = writableOutputs();
    for (int c = 0; c < channels; ++c) {
        float* out = outputs[c];
        if (!out) break;
        for (int done = 0; done < frames;) {
            const int piece = std::min(kChunkFrames - 2, frames - done);
            std::memcpy(out + done, pattern + start, sizeof(float) * static_cast<std::size_t>(piece));
            done += piece;
        }
    }
}

// ---------------------------------------------------------------- process

void Synth::processReplacing(float** inputs, float** outputs, vst::VstInt32 frames) {
    if (frames <= 0) return;
    const DenormalGuard denormals;  // for the whole render; the host's mode is restored
    if (frames > kMaxBlockFrames) {
        renderInPieces(inputs, outputs, frames, true);
        return;
    }
    AudioEntryScope entry(*this);
    if (isLoading()) {
        // A loader is changing what the block would read: silence only,
        // counted; the events kept wait for the next block.
        fillOutputs(outputs, frames);
        noteSilencedBlock(frames);
        return;
    }
    if (!inProgramPieces_ && programSwitch_.busy()) {
        renderProgramChanges(inputs, outputs, frames, true);
        return;
    }
    takeInputs(inputs, outputs, frames);
    clearOutputs(outputs, frames);
    checkOutputPointers(outputs);
    renderBlock(outputPointers_, frames);
}

void Synth::process(float** inputs, float** outputs, vst::VstInt32 frames) {
    if (frames <= 0) return;
    const DenormalGuard denormals;  // for the whole render; the host's mode is restored
    if (frames > kMaxBlockFrames) {
        renderInPieces(inputs, outputs, frames, false);
        return;
    }
    AudioEntryScope entry(*this);
    if (isLoading()) {
        noteSilencedBlock(frames);
        return;
    }
    if (!inProgramPieces_ && programSwitch_.busy()) {
        renderProgramChanges(inputs, outputs, frames, false);
        return;
    }
    takeInputs(inputs, outputs, frames);
    checkOutputPointers(outputs);
    renderBlock(outputPointers_, frames);
}

// A host block longer than the plug-in allocates for, as consecutive blocks
// over the same host buffers. MIDI events later than a piece wait in the
// layers' queues for the piece that holds them.
void Synth::renderInPieces(float** inputs, float** outputs, int frames, bool replacing) {
    const int outs = outputs && pieceOutputs_ ? writableOutputs() : 0;
    const int ins = inputs ? std::min<int>(hostInputCount(), 2) : 0;
    float* pieceInputs[2] = {nullptr, nullptr};
    for (int done = 0; done < frames;) {
        const int piece = std::min(kMaxBlockFrames, frames - done);
        for (int c = 0; c < outputCapacity_; ++c)
            pieceOutputs_[c] = c < outs && outputs[c] ? outputs[c] + done : nullptr;
        for (int i = 0; i < ins; ++i) pieceInputs[i] = inputs[i] ? inputs[i] + done : nullptr;
        done += piece;
        hostBlockContinues_ = done < frames;
        if (replacing)
            processReplacing(ins > 0 ? pieceInputs : nullptr, outs > 0 ? pieceOutputs_ : nullptr, piece);
        else
            process(ins > 0 ? pieceInputs : nullptr, outs > 0 ? pieceOutputs_ : nullptr, piece);
    }
    hostBlockContinues_ = false;
}

// Chooses the input channels of this block. A host that passes the same
// memory for an input and an output gets its input copied aside first, so
// that clearing the outputs does not erase it.
void Synth::takeInputs(float** inputs, float** outputs, int frames) {
    inputPointers_[0] = inputPointers_[1] = nullptr;
    if (inputs_ < 2 || hostInputCount() < 2 || !inputs || !inputs[0] || !inputs[1]) return;
    const bool haveOwn = privateInputs_[0] && privateInputs_[1] && frames <= privateInputFrames_;
    // FX Teleport passes input buffers that are not valid during the block:
    // the private buffers stand in for them.
    if (hostKind_ == kHostFxTeleport) {
        if (haveOwn) {
            inputPointers_[0] = privateInputs_[0];
            inputPointers_[1] = privateInputs_[1];
        }
        return;
    }
    for (int i = 0; i < 2; ++i) {
        bool aliased = false;
        const int channels = writableOutputs();
        for (int c = 0; outputs && c < channels && outputs[c]; ++c) aliased = aliased || outputs[c] == inputs[i];
        if (!aliased) {
            inputPointers_[i] = inputs[i];
        } else if (haveOwn) {
            std::memcpy(privateInputs_[i], inputs[i], sizeof(float) * static_cast<std::size_t>(frames));
            inputPointers_[i] = privateInputs_[i];
        }
    }
}
