// Lifecycle of the plug-in object: construction, open, resume, suspend,
// close, sample rate and block size, and the flags that gate everything else.
#include "framework/plugin/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/EngineBlock.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/GlobalPart.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"
#include "framework/tools/MemC.h"
#include "framework/tools/SafeDivide.h"
#include "framework/voice/Tone.h"
#include "platform/os/Clock.h"
#include "platform/os/ModuleFolder.h"
#include "platform/os/Notifier.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"
#include "platform/vst/AEffEditor.h"

namespace {

// The host sees no parameters without automation, the named entries with one
// layer, else every layer block plus one more (the last one short by one).
int hostParameterCount(const SynthDimensions& d) {
    if (!d.hostAutomation) return 0;
    if (d.layers < 2) return d.namedEntries;
    return d.stride * (d.layers + 1) - 1;
}

template <typename T>
T* allocateCleared(int count) {
    if (count <= 0) return nullptr;
    T* table = new (std::nothrow) T[static_cast<std::size_t>(count)]();
    return table;
}

}  // namespace

Synth::Synth(vst::HostCallback audioMaster, const SynthDimensions& dimensions)
    : AudioEffectX(audioMaster, dimensions.hostPrograms, hostParameterCount(dimensions)),
      sysGlo_(dimensions.fileStem ? dimensions.fileStem : ""),
      synGlo_(std::max(dimensions.stereoOutputs, 0) + std::max(dimensions.monoOutputs, 0)),
      synGloIns_(std::max(dimensions.hostPrograms, 1), std::max(dimensions.stereoOutputs, 0),
                 std::max(dimensions.monoOutputs, 0)),
      controllerTable_(dimensions.fileStem ? dimensions.fileStem : "", this),
      audioQueue_(kQueueCapacity),
      idleQueue_(kQueueCapacity),
      noteTable_(std::max(dimensions.voices, 0)),
      patchBay_(kPatchBayRoutes, kPatchBayRoutes, rows_) {
    constructing_.store(1);
    noteTable_.setClock(this);
    for (int i = 0; i <= kSelectors; ++i) {
        selectorParameter_[i] = -1;
        selectorStride_[i] = -1;
    }
    hostKind_ = kHostOther;
    if (dimensions.namedEntries > dimensions.mapSize || dimensions.layers >= kMaxLayers || dimensions.layers < 0 ||
        dimensions.voices < 0 || dimensions.fxParts < 0 || dimensions.stride < 1 || dimensions.layerProgramSlots < 0 ||
        dimensions.fxProgramSlots < 0) {
        constructing_.store(0);
        return;  // unusable: no table exists, so open fails
    }

    dims_ = dimensions;
    productName_ = dimensions.productName ? dimensions.productName : "";
    acceptedIds_ = dimensions.acceptedIds ? dimensions.acceptedIds : "";
    versionText_ = dimensions.versionText ? dimensions.versionText : "";
    fileStem_ = dimensions.fileStem ? dimensions.fileStem : "";
    dims_.productName = productName_.c_str();
    dims_.acceptedIds = acceptedIds_.c_str();
    dims_.versionText = versionText_.c_str();
    dims_.fileStem = fileStem_.c_str();
    maxBlockSize_ = 256;

    configureOutputs(std::max(dimensions.stereoOutputs, 0), std::max(dimensions.monoOutputs, 0), 0);
    if (!outputPointers_ && outputChannels_ > 0) {
        constructing_.store(0);
        return;
    }

    savedMutes_.assign(static_cast<std::size_t>(dims_.layers), 0);
    makeLayerFileLists();
    publishedVoiceCounts_.reset(new std::atomic<int>[static_cast<std::size_t>(std::max(dims_.layers, 1))]());

    synthRate_ = -1.0f;
    inverseRate_ = -1.0f;
    hostTempo_ = -1.0;
    hostBeatSeconds_ = -1.0;
    globalTuneOffset_ = 0.0f;
    globalTuneRatio_ = 1.0f;

    // The clock's seed changes every millisecond, so that two instances
    // opened within one second do not draw the same numbers.
    os::seedRandom(os::startSeed(static_cast<std::uint32_t>(os::wallClockSeconds() * 1000u + os::monotonicMs())));

    if (audioMaster) {
        programsAreChunks(true);
        canProcessReplacing(true);
        if (dims_.voices > 0) isSynth(true);
    }

    // The settings store is written on the user-interface side outside
    // parameter writes; other changes wait for the idle drain.
    sysGlo_.setWriteNowRule(&Synth::onUserInterfaceSideUnlocked);

    fillConstantBuffers();
    detectHost();
    usable_ = true;
    constructing_.store(0);
}

Synth::~Synth() {
    // The editor goes first, while the plug-in it talks to is still whole.
    if (AEffEditor* owned = editor) {
        editor = nullptr;
        delete owned;
    }
    setEditorServices(nullptr);
    if (opened_.load()) releaseResources();
    idleTimer_.stop();
    clearRegistry();
    delete[] outputPointers_;
    delete[] pieceOutputs_;
    outputPointers_ = nullptr;
    delete[] outputUnchanged_;
    outputUnchanged_ = nullptr;
    for (float*& buffer : privateInputs_) {
        delete[] buffer;
        buffer = nullptr;
    }
}

// ---------------------------------------------------------------- audio pause

// One thread at a time holds the audio side still (its nested holds count
// on): two holders would change what the render reads beside each other.
bool Synth::takePauseOwnership() {
    const std::uintptr_t me = os::currentThreadKey();
    std::uintptr_t expected = 0;
    if (pauseOwner_.load() != me && !pauseOwner_.compare_exchange_strong(expected, me)) return false;
    ++pauseDepth_;
    return true;
}

void Synth::releasePauseOwnership() {
    if (--pauseDepth_ == 0) pauseOwner_.store(0);
}

bool Synth::holdsAudioPause() const { return pauseOwner_.load() == os::currentThreadKey(); }

void Synth::beginAudioPause() {
    while (!takePauseOwnership()) osLib_.sleep(kPauseOwnerWaitMs);
    pauses_.fetch_add(1);
    ready_.store(false);
    // The audio side never waits for itself (a host may call suspend or
    // resume from its audio thread, but never from inside a block).
    if (os::isAudioThread()) return;
    while (inAudio_.load() > 0) osLib_.sleep(kAudioWaitMs);
}

// The pause count and `inAudio` are raised before each looks at the other
// (sequentially consistent), so a pause taken here and an audio entry
// never both go ahead.
bool Synth::tryBeginAudioPause() {
    if (!takePauseOwnership()) return false;
    pauses_.fetch_add(1);
    if (inAudio_.load() > 0) {
        pauses_.fetch_sub(1);
        releasePauseOwnership();
        return false;
    }
    ready_.store(false);
    return true;
}

void Synth::endAudioPause() {
    releasePauseOwnership();
    pauses_.fetch_sub(1);
    updateReadyState();
}

bool Synth::isRenderIdle() const {
    if (blocksStarted_.load() == 0) return true;
    const std::uint64_t now = osLib_.milliseconds();
    const std::uint64_t last = lastBlockStartMs_.load();
    return now > last && now - last > kRenderIdleMs;
}

Synth::RenderAccess::RenderAccess(Synth& synth) : synth_(synth) {
    const std::uintptr_t me = os::currentThreadKey();
    if (synth.blockThread_.load() == me || synth.holdsAudioPause()) {
        mode_ = Mode::kHeld;
        return;
    }
    if (synth.renderThread_.load() == me) {
        // Counted as an audio entry, so that a loader waits for it; and
        // announced before looking for a block, which looks for such writes
        // after announcing itself (see renderBlock).
        synth.inAudio_.fetch_add(1);
        synth.betweenBlockWriters_.fetch_add(1);
        if (!synth.isLoading() && synth.blockThread_.load() == 0) {
            mode_ = Mode::kBetweenBlocks;
            return;
        }
        synth.betweenBlockWriters_.fetch_sub(1);
        synth.inAudio_.fetch_sub(1);
        return;
    }
    if (synth.isRenderIdle() && synth.tryBeginAudioPause()) mode_ = Mode::kPaused;
}

Synth::RenderAccess::~RenderAccess() {
    switch (mode_) {
        case Mode::kBetweenBlocks:
            synth_.betweenBlockWriters_.fetch_sub(1);
            synth_.inAudio_.fetch_sub(1);
            break;
        case Mode::kPaused:
            synth_.endAudioPause();
            break;
        case Mode::kRefused:
        case Mode::kHeld:
            break;
    }
}

// ---------------------------------------------------------------- open and close

void Synth::open() {
    if (opened_.load() || !usable_) return;
    const SetUpScope setUp(*this);
    constructing_.store(1);
    // The audio side must not read the tables while they are made.
    const AudioPause pause(*this);

    // A second open after a failed one starts from nothing.
    releaseResources();

    map_ = new (std::nothrow) EPAS_c[static_cast<std::size_t>(std::max(dims_.mapSize, 1))];
    callbackBits_ = new (std::nothrow) std::uint64_t[static_cast<std::size_t>(callbackWords())]();
    if (map_ && callbackBits_)
        for (int m = 0; m < dims_.mapSize; ++m) map_[m].attachCallbackBits(callbackBits_, m);
    const int linkSlots = (dims_.mapSize + 1) * 16;
    linkTable_ = allocateCleared<std::int16_t>(linkSlots);
    const bool writesMade = writes_.make(dims_.mapSize, dims_.layers);
    if (!map_ || !callbackBits_ || !linkTable_ || !writesMade) {
        constructing_.store(0);
        return;
    }
    std::fill(linkTable_, linkTable_ + linkSlots, static_cast<std::int16_t>(-1));
    pairCount_ = 0;

    layerProgramChunks_ = allocateCleared<MemC_c*>(std::max(dims_.layerProgramSlots, 1));
    if (!layerProgramChunks_) {
        constructing_.store(0);
        return;
    }
    if (dims_.fxProgramSlots > 0) {
        fxProgramChunks_ = allocateCleared<MemC_c*>(dims_.fxProgramSlots);
        if (!fxProgramChunks_) {
            constructing_.store(0);
            return;
        }
    }
    if (dims_.voices > 0) {
        voiceTable_ = allocateCleared<Tone_c*>(dims_.voices);
        if (!voiceTable_) {
            constructing_.store(0);
            return;
        }
    }
    layerTable_ = allocateCleared<Instrument_c*>(std::max(dims_.layers, 1));
    if (!layerTable_) {
        constructing_.store(0);
        return;
    }
    if (dims_.fxParts > 0) {
        fxPartTable_ = allocateCleared<Part_c*>(dims_.fxParts);
        if (!fxPartTable_) {
            constructing_.store(0);
            return;
        }
    }

    const std::uint64_t now = osLib_.milliseconds();
    openTime_.store(now);
    lastIdleDrain_.store(now);

    // The synth globals and the per-layer globals are the first two rows.
    registerPartRowFirst(&synGlo_, 0, 1, kKindLayer);
    registerPartRowFirst(&synGloIns_, 0, 1, kKindLayer);
    // "NotesOn" publishes a layer's voice count, which can reach every voice.
    for (int layer = 0; layer < dims_.layerProgramSlots; ++layer)
        if (synGloIns_.getParameter(layer, SynGloIns_c::kNotesOn) &&
            synGloIns_.getParameter(layer, SynGloIns_c::kNotesOn)->maximum() < dims_.voices)
            synGloIns_.setMaximum(layer, SynGloIns_c::kNotesOn, dims_.voices);
    // Single-row global parts with sets of their own.
    bindGlobalPart(tuningPart_, tuningSet_);
    bindGlobalPart(sysGlo_, sysGloSet_);
    bindGlobalPart(controllerTable_, controllerTableSet_);
    for (int i = 0; i < globalPartCount_; ++i) {
        bindGlobalPart(*globalParts_[i], globalPartSets_[i]);
        if (globalPartSets_[i]) globalPartSets_[i]->setOrder(i);
    }

    detectHost();
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();

    if (canHostDo("supplyIdle")) {
        idleDriven_.store(true);
    } else {
        idleDriven_.store(startIdleTimer());
    }

    fillConstantBuffers();
    constructing_.store(0);
}

void Synth::close() {
    const SetUpScope setUp(*this);
    if (opened_.load()) releaseResources();
}

void Synth::releaseResources() {
    // Nothing the audio side may be reading is freed while it runs.
    const AudioPause pause(*this);

    if (idleTimer_.isRunning()) idleTimer_.stop();
    idleDriven_.store(false);

    clearRegistry();
    sysGlo_.setValuesLock(nullptr);

    if (layerProgramChunks_) {
        for (int i = 0; i < std::max(dims_.layerProgramSlots, 1); ++i) delete layerProgramChunks_[i];
        delete[] layerProgramChunks_;
        layerProgramChunks_ = nullptr;
    }
    if (fxProgramChunks_) {
        for (int i = 0; i < dims_.fxProgramSlots; ++i) delete fxProgramChunks_[i];
        delete[] fxProgramChunks_;
        fxProgramChunks_ = nullptr;
    }
    delete[] voiceTable_;
    voiceTable_ = nullptr;
    delete[] layerTable_;
    layerTable_ = nullptr;
    delete[] fxPartTable_;
    fxPartTable_ = nullptr;
    delete[] map_;
    map_ = nullptr;
    delete[] callbackBits_;
    callbackBits_ = nullptr;
    delete[] linkTable_;
    linkTable_ = nullptr;
    writes_.clear();

    opened_.store(false);
}

bool Synth::isAllocated() const {
    const bool base = map_ && linkTable_ && layerProgramChunks_ && layerTable_ &&
                      (outputChannels_ == 0 || (outputPointers_ && outputUnchanged_));
    if (!base) return false;
    if (dims_.fxProgramSlots > 0 && !fxProgramChunks_) return false;
    if (dims_.fxParts > 0 && !fxPartTable_) return false;
    return true;
}

void Synth::updateReadyState() {
    // While a loader works the tables may be changing: read none of them.
    if (isLoading() || !rateValid_.load() || !outputsProbed_.load()) {
        ready_.store(false);
        return;
    }
    bool allPresent = layerTable_ != nullptr || dims_.layers == 0;
    for (int i = 0; allPresent && i < dims_.layers; ++i) allPresent = layerTable_[i] != nullptr;
    if (dims_.fxParts > 0) {
        allPresent = allPresent && fxPartTable_ != nullptr;
        for (int i = 0; allPresent && i < dims_.fxParts; ++i) allPresent = fxPartTable_[i] != nullptr;
    }
    ready_.store(allPresent);
}

// ---------------------------------------------------------------- resume and suspend

void Synth::resume() {
    const SetUpScope setUp(*this);
    if (!opened_.load()) open();
    if (!opened_.load()) return;
    HostCallScope counted(*this);
    serviceIdleTimerRequest();

    moduleFolder();
    if (!rateValid_.load()) setSampleRate(44100.0f);
    bindSettingsValuesLock();
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();
    if (followsColorScheme_) editorServices().applyColorScheme(sysGlo_.getInt(0, SysGlo_c::kFontColor));
    onResume();
    // The store's copy of the controller assignments; a save still waiting
    // (a bank's table) is written first, so that reading it back loses nothing.
    if (controllerTable_.isRegistrySavePending()) controllerTable_.saveToRegistry();
    controllerTable_.loadFromRegistry();

    beginAudioPause();
    // The settings' rules reach what the render reads.
    for (int index : {SysGlo_c::kKnobMovement, SysGlo_c::kNoteDisplayType, SysGlo_c::kPadVelocity, SysGlo_c::kPanMode})
        onParameterChanged(0, &sysGlo_, index);
    stopAllNotes();
    forEachVoice([](Tone_c& voice) { voice.restart(); });
    for (int l = 0; l < dims_.layers; ++l) storeLayerSetting(l, SynGloIns_c::kNotesOn, 0);
    forEachLayer([](Instrument_c& layer) { layer.restart(); });
    forEachFxPart([](Part_c& fx) { fx.restart(); });
    endAudioPause();

    if (!bankLoaded_.load()) loadDefaultBank();

    wantEvents(1);
    AudioEffectX::resume();
}

void Synth::suspend() {
    const SetUpScope setUp(*this);
    if (!opened_.load()) return;
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    const AudioPause pause(*this);
    forEachFxPart([](Part_c& fx) { fx.reset(); });
    forEachLayer([](Instrument_c& layer) { layer.reset(); });
    forEachVoice([](Tone_c& voice) { voice.reset(); });
}

// Writes of the system settings go through map entries fixed to the first
// layer and hold its parameter lock: the store's load and write take the same.
void Synth::bindSettingsValuesLock() {
    Instrument_c* first = layerTable_ && dims_.layers > 0 ? layerTable_[0] : nullptr;
    sysGlo_.setValuesLock(first ? &first->parameterLock() : nullptr);
}

bool Synth::addGlobalPart(GlobalPart_c* part) {
    if (!part || globalPartCount_ >= kMaxGlobalParts || opened_.load()) return false;
    globalParts_[globalPartCount_++] = part;
    return true;
}

void Synth::bindGlobalPart(Part_c& part, ParaSet_c*& set) {
    part.setOwner(this);
    part.defineGlobalParameters(&set);
    part.attach(this, &tuningPart_);
    if (set) set->setOrder(0);
    if (rateValid_.load()) part.setSampleRate(synthRate_);
}

// ---------------------------------------------------------------- rate and block size

void Synth::setSampleRate(float rate) {
    const SetUpScope setUp(*this);
    if (!opened_.load()) open();
    if (!opened_.load()) return;
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    // Delay lines and tables are sized from the rate: a rate above the
    // highest supported one is refused before anything is made, and the
    // plug-in goes on at its last rate.
    char text[200];
    if (rate > kMaxSampleRate) {
        if (std::isfinite(rate)) {
            std::snprintf(text, sizeof(text),
                          "The host's sample rate of %.0f Hz is above the highest this instrument runs at (%.0f Hz): "
                          "it goes on at %.0f Hz.",
                          static_cast<double>(rate), static_cast<double>(kMaxSampleRate),
                          static_cast<double>(std::max(synthRate_, 0.0f)));
            postErrorBox("Sample Rate", text);
        }
        return;
    }
    // Told once for each rate the host sets that plays nothing.
    if (rate > 0.0f && rate <= kLowestSilentRate && rate != synthRate_) {
        std::snprintf(text, sizeof(text),
                      "At the host's sample rate of %.0f Hz this instrument is silent: its generators and filters "
                      "play at sample rates above %.0f Hz.",
                      static_cast<double>(rate), static_cast<double>(kLowestSilentRate));
        postErrorBox("Sample Rate", text);
    }

    // Parts may rebuild rate-dependent memory: the audio side stands still.
    const AudioPause pause(*this);
    AudioEffectX::setSampleRate(rate);
    synthRate_ = rate;
    inverseRate_ = safeDivide(1.0f, rate);
    rateValid_.store(std::isfinite(rate) && rate > 1000.0f);

    // What parts worked out from their rows depends on the rate too.
    forgetRecomputedRows();
    if (rateValid_.load()) {
        noteTable_.setSampleRate(rate);
        tuningPart_.setSampleRate(rate);
        sysGlo_.setSampleRate(rate);
        for (int i = 0; i < globalPartCount_; ++i) globalParts_[i]->setSampleRate(rate);
        forEachVoice([rate](Tone_c& voice) { voice.setSampleRate(rate); });
        forEachLayer([rate](Instrument_c& layer) { layer.setSampleRate(rate); });
        forEachFxPart([rate](Part_c& fx) { fx.setSampleRate(rate); });
        forEachRegisteredPart([rate](Part_c& part) { part.setSampleRate(rate); });
    }
    onTimingChanged();
}

void Synth::setBlockSize(vst::VstInt32 frames) {
    const SetUpScope setUp(*this);
    if (frames < 1) return;
    AudioEffectX::setBlockSize(frames);
    maxBlockSize_ = std::min<int>(frames, kMaxBlockFrames);
    if (inputs_.load() > 0) makePrivateInputs(maxBlockSize_);
}

// The private input buffers stand in for the host's inputs inside a block
// (one host, and hosts that reuse an input as an output): replaced only while
// the audio side stands still. User-interface side.
void Synth::makePrivateInputs(int frames) {
    if (frames < 1) return;
    float* fresh[2] = {allocateCleared<float>(frames + 17), allocateCleared<float>(frames + 17)};
    if (!fresh[0] || !fresh[1]) {
        delete[] fresh[0];
        delete[] fresh[1];
        return;
    }
    const AudioPause pause(*this);
    for (int i = 0; i < 2; ++i) {
        delete[] privateInputs_[i];
        privateInputs_[i] = fresh[i];
    }
    privateInputFrames_ = frames;
}

bool Synth::beginEdit(vst::VstInt32 index) {
    if (index < 0 || index % dims_.stride >= dims_.namedEntries) return false;
    return announceToHost(kNoticeBeginEdit, index);
}

bool Synth::endEdit(vst::VstInt32 index) {
    if (index < 0 || index % dims_.stride >= dims_.namedEntries) return false;
    return announceToHost(kNoticeEndEdit, index);
}

// ---------------------------------------------------------------- helpers

void Synth::fillConstantBuffers() { ::fillConstantBuffers(); }

const std::string& Synth::moduleFolder() {
    if (moduleFolder_.empty()) moduleFolder_ = os::moduleFolder();
    return moduleFolder_;
}

Instrument_c* Synth::instrument(int layer) const {
    if (!layerTable_ || dims_.layers < 1) return nullptr;
    return layerTable_[std::clamp(layer, 0, dims_.layers - 1)];
}

Tone_c* Synth::voice(int index) const {
    if (!voiceTable_ || index < 0 || index >= dims_.voices) return nullptr;
    return voiceTable_[index];
}

// ---------------------------------------------------------------- idle side

bool Synth::startIdleTimer() {
    if (idleTimer_.isRunning()) return true;
    return idleTimer_.start(&Synth::idleTimerCallback, kIdleTimerMs, this);
}

void Synth::serviceIdleTimerRequest() {
    if (idleTimerRequest_.exchange(false) && !idleTimer_.isRunning()) startIdleTimer();
}

void Synth::idleTimerCallback(void* plugin) {
    auto* synth = static_cast<Synth*>(plugin);
    if (!synth) return;
    // A UI-side call in progress owns the user-interface side: skip the tick.
    std::unique_lock<std::recursive_mutex> guard(synth->uiLock(), std::try_to_lock);
    if (!guard.owns_lock()) return;
    try {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        HostCallScope counted(*synth);
        // Messages of the commands reach this instance's editor.
        AEffEditor* editor = synth->getEditor();
        const os::NotifierScope messages(editor ? editor->messageNotifier() : nullptr);
        // Runs the idle work only: no host callback is made on this thread
        // (HostNotices keeps them for the host's next call).
        synth->processIdleCommands();
    } catch (...) {
    }
}

vst::VstInt32 Synth::fxIdle() {
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    hostIdle();
    return 1;
}
