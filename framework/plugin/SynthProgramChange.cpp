// Program changes at their frame of audio time. The lifecycle is told in
// ProgramSwitch.h: the bank's programs are prepared in memory on the
// user-interface side; a MIDI program change, or the host's setProgram
// while blocks run, is applied by the audio thread at its frame, from the
// prepared program, with the events behind it kept and the old sound faded
// out over a few milliseconds; the user-interface side finishes the lists,
// names, display and stored programs afterwards.
//
// Threads: processEvents' keeping, the block split and the apply run on the
// audio thread, never read a file and never wait for a lock (a lock another
// thread holds defers the change, and the events behind it, to the next
// block). Preparing, finishing and telling why a program was refused run on
// the user-interface side.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/FxpFile.h"
#include "framework/plugin/Synth.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"

// One host program's prepared state, owned by whichever side holds it
// (kBusy) or free for either to take (kReady, kFree).
struct Synth::PreparedSlot {
    enum State : int { kFree = 0, kBusy = 1, kReady = 2 };
    std::atomic<int> state{kFree};
    // Written only while owned on the user-interface side.
    std::string path;
    std::uint64_t stamp = 0;  // the file's as it was read
    std::string refusal;  // not empty: the file is refused, and this says why
    bool multi = false;   // a multi the audio side can apply
    PreparedProgram* program = nullptr;

    bool claim() {
        int expected = kReady;
        if (state.compare_exchange_strong(expected, kBusy)) return true;
        expected = kFree;
        return state.compare_exchange_strong(expected, kBusy);
    }
    bool claimReady() {
        int expected = kReady;
        return state.compare_exchange_strong(expected, kBusy);
    }
    void release() { state.store(kReady); }
    ~PreparedSlot() { destroyPrepared(program); }
};

void Synth::PreparedSlotsDelete::operator()(PreparedSlot* slots) const { delete[] slots; }

namespace {

constexpr const char* kRefusalTitle = "Load Error";
// The host's answer to audioMasterGetCurrentProcessLevel for an offline render.
constexpr vst::VstInt32 kProcessLevelOffline = 4;

const char* fxpRefusalText(FxpFile_c::Result result) {
    switch (result) {
        case FxpFile_c::Result::kOk:
            return "";
        case FxpFile_c::Result::kCannotOpen:
            return "the file cannot be opened or is not a regular file";
        case FxpFile_c::Result::kForeignId:
            return "the file is not a program of this instrument";
        case FxpFile_c::Result::kBadSize:
            return "the file's program size is 0 or negative";
        case FxpFile_c::Result::kTooLarge:
            return "the file's program size is larger than any program of this instrument";
        case FxpFile_c::Result::kTruncated:
            return "the file is shorter than a program file or than its program size says";
        case FxpFile_c::Result::kNoMemory:
            return "there is not enough memory to read it";
        case FxpFile_c::Result::kWriteFailed:
            break;
    }
    return "the file cannot be read";
}

// Tries once; offline, again 1 ms apart while it fails, up to `tries`
// times (the user-interface side then has what the audio side waits for).
template <class Attempt>
bool attemptOrWaitOffline(const OsLib_c& os, bool offline, int tries, Attempt&& attempt) {
    for (int i = 0; i < tries; ++i) {
        if (attempt()) return true;
        if (!offline) return false;
        os.sleep(1);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- audio side

// A block the host gets as silence because a loader holds the audio side;
// the events kept move on to the next block. Counted once the plug-in has
// rendered (a load before the first block silences nothing).
void Synth::noteSilencedBlock(int frames) {
    programSwitch_.endBlock(frames);
    if (samplesRendered_.load() > 0 && !inProgramPieces_) programSwitch_.countSilencedBlock();
}

void Synth::keepOrDispatch(const vst::VstEvents* events) {
    const int count = events->numEvents;
    vst::VstEvent* const* list = events->events;
    // In bank mode, while a loader holds the audio side, or while the host's
    // program or state waits for the next block's start, the events are kept
    // for the block split: they play after any change that comes first. In
    // bank mode always, since another thread of the host may select a
    // program before this block's audio call: its events then reach the
    // program that plays, not the one the change ends.
    bool keep = hasBankProgramList_ || isLoading() || programSwitch_.busy();
    for (int i = 0; i < count; ++i) {
        const vst::VstEvent* event = list[i];
        if (!event || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        unsigned char message[4];
        std::memcpy(message, midi->midiData, sizeof(message));
        if (keep)
            programSwitch_.hold(midi->deltaFrames, message);
        else
            dispatchMidiEvent(midi->deltaFrames, message);
    }
}

void Synth::renderSwitchPiece(float** inputs, float** outputs, int offset, int frames, bool continues, bool replacing) {
    if (frames <= 0) return;
    const int channels = std::min(outputs ? writableOutputs() : 0, kMaxSwitchChannels);
    for (int c = 0; c < channels; ++c) switchOutputs_[c] = outputs[c] ? outputs[c] + offset : nullptr;
    for (int i = 0; i < 2; ++i) switchInputs_[i] = inputs && inputs[i] ? inputs[i] + offset : nullptr;
    hostBlockContinues_ = continues;
    if (replacing)
        processReplacing(inputs ? switchInputs_ : nullptr, channels > 0 ? switchOutputs_ : nullptr, frames);
    else
        process(inputs ? switchInputs_ : nullptr, channels > 0 ? switchOutputs_ : nullptr, frames);
    programSwitch_.mixTail(switchOutputs_, channels, frames);
}

// The block in pieces: up to each kept program change, the change, then on.
void Synth::renderProgramChanges(float** inputs, float** outputs, int frames, bool replacing) {
    const bool outerContinues = hostBlockContinues_;
    inProgramPieces_ = true;
    int done = 0;
    // A state the host loads goes first; while it waits, so does the rest.
    if (!applyOfferedState(inputs, replacing)) {
        renderSwitchPiece(inputs, outputs, 0, frames, outerContinues, replacing);
        programSwitch_.endBlock(frames);
        hostBlockContinues_ = outerContinues;
        inProgramPieces_ = false;
        return;
    }
    // The host's program stays asked for (and answered by getProgram) until
    // it plays or is refused. A change that cannot be applied now waits,
    // with the events behind it.
    const int requested = programSwitch_.pendingRequest();
    bool deferred = requested >= 0 && !applyProgramChange(requested, inputs, outputs, 0, replacing);
    if (requested >= 0 && !deferred) programSwitch_.clearRequest(requested);
    // Another folder's first program, which the user-interface side read for
    // a bank select in real time, plays from here.
    const int reload = programSwitch_.pendingReload();
    if (!deferred && reload >= 0) {
        deferred = !applyProgramChange(reload, inputs, outputs, 0, replacing, true);
        if (!deferred) programSwitch_.clearReload(reload);
    }
    const bool bankMode = hasBankProgramList_;
    // A bank select (controller 32, which goes to the bank browser alone)
    // loads the folder's first program. Of the folder whose programs are
    // prepared: a change to that program at its frame, made even when it
    // plays. Of another folder: its programs are read first, on the
    // user-interface side (selectFolderAt).
    const auto selectsFolder = [this](const unsigned char message[4]) {
        return hasBankFolderList_ && ProgramSwitch_c::isBankSelect(message);
    };
    const auto reloadsFolder = [&](const unsigned char message[4]) {
        return selectsFolder(message) && (message[2] & 0x7F) == currentFolderIndex_.load();
    };
    int next = 0;
    const int count = programSwitch_.heldCount();
    while (!deferred) {
        int change = -1;
        for (; next < count; ++next) {
            const ProgramSwitch_c::Event& event = programSwitch_.held(next);
            if (bankMode && (ProgramSwitch_c::isProgramChange(event.message) || selectsFolder(event.message))) {
                change = next;
                break;
            }
            dispatchMidiEvent(std::max(event.frame - done, 0), event.message);
        }
        const int at = change >= 0 ? std::clamp(programSwitch_.held(change).frame, done, frames) : frames;
        renderSwitchPiece(inputs, outputs, done, at - done, at < frames || outerContinues, replacing);
        done = at;
        if (change < 0) break;
        const unsigned char* message = programSwitch_.held(change).message;
        const bool select = ProgramSwitch_c::isBankSelect(message);
        const bool applied =
            select && !reloadsFolder(message)
                ? selectFolderAt(message[2] & 0x7F, inputs, outputs, done, replacing)
                : applyProgramChange(select ? 0 : message[1] & 0x7F, inputs, outputs, done, replacing, select);
        if (!applied) {
            deferred = true;
            break;
        }
        next = change + 1;
    }
    renderSwitchPiece(inputs, outputs, done, frames - done, outerContinues, replacing);
    programSwitch_.dropFront(next);
    programSwitch_.endBlock(frames);
    hostBlockContinues_ = outerContinues;
    inProgramPieces_ = false;
}

// The old sound, rendered ahead over the tail's frames into the tail's
// buffers; the block's position in audio time is kept as it was.
void Synth::renderTail(float** inputs, int offset, bool replacing) {
    const int frames = ProgramSwitch_c::tailFrames(synthRate_);
    const int channels = std::min({outputChannels_.load(), ProgramSwitch_c::kTailChannels, kMaxSwitchChannels});
    if (frames <= 0 || channels <= 0 || !ready_.load()) return;
    float* tail[kMaxSwitchChannels] = {};
    for (int c = 0; c < channels; ++c) {
        tail[c] = programSwitch_.tailChannel(c);
        std::fill(tail[c], tail[c] + frames, 0.0f);
    }
    const int intoBlock = framesIntoHostBlock_;
    const bool pieceContinues = nextPieceContinues_;
    const double expected = expectedPpq_;
    const bool expectedValid = expectedPpqValid_;
    const std::int64_t rendered = samplesRendered_.load();
    // The host's input beyond the change is not the tail's: it renders without.
    (void)inputs;
    (void)offset;
    hostBlockContinues_ = true;
    if (replacing)
        processReplacing(nullptr, tail, frames);
    else
        process(nullptr, tail, frames);
    framesIntoHostBlock_ = intoBlock;
    nextPieceContinues_ = pieceContinues;
    expectedPpq_ = expected;
    expectedPpqValid_ = expectedValid;
    samplesRendered_.store(rendered);
    programSwitch_.startTail(frames, channels);
    // The tail holds the effects' ring too: what they hold now is not heard
    // again after the change.
    forEachLayer([](Instrument_c& layer) { layer.cutEffectTails(); });
    forEachFxPart([](Part_c& part) {
        if (auto* layerLike = dynamic_cast<Instrument_c*>(&part)) layerLike->cutEffectTails();
    });
}

// Takes the audio side for a load without waiting: the pause's ownership
// and every lock the load takes, or nothing.
bool Synth::holdAudioSideForProgram() {
    if (!takePauseOwnership()) return false;
    int programs = 0, parameters = 0;
    bool ok = true;
    forEachLayer([&](Instrument_c& layer) {
        if (ok && layer.programLock().tryLock()) ++programs;
        else ok = false;
    });
    forEachLayer([&](Instrument_c& layer) {
        if (ok && layer.parameterLock().tryLock()) ++parameters;
        else ok = false;
    });
    const bool table = ok && noteTable_.tableLock().tryLock();
    if (table && holdEffectLines()) return true;
    if (table) noteTable_.tableLock().unlock();
    int unlocked = 0;
    forEachLayer([&](Instrument_c& layer) {
        if (unlocked < parameters) layer.parameterLock().unlock();
        if (unlocked < programs) layer.programLock().unlock();
        ++unlocked;
    });
    releasePauseOwnership();
    return false;
}

void Synth::releaseAudioSideForProgram() {
    releaseEffectLines();
    noteTable_.tableLock().unlock();
    forEachLayer([](Instrument_c& layer) { layer.parameterLock().unlock(); });
    forEachLayer([](Instrument_c& layer) { layer.programLock().unlock(); });
    releasePauseOwnership();
}

// False: not applied now (the program is not prepared yet or another thread
// holds what the load needs); it waits for the next block.
bool Synth::applyProgramChange(int program, float** inputs, float** outputs, int offset, bool replacing, bool reload) {
    (void)outputs;
    if (!opened_.load() || program < 0 || program >= dims_.hostPrograms) return true;
    if (!hasBankProgramList_) {
        postIdleCommand(cmd::kProgramChange, clampLayer(currentLayer_), program, nullptr, nullptr, CmdBuffer_c::kAppend);
        return true;
    }
    if (!preparedSlots_ || program >= kPreparedSlots) return true;
    if (!reload && program == currentProgramIndex(true) && bankLoaded_.load()) return true;
    PreparedSlot& slot = preparedSlots_[program];
    // Offline the change waits here for the user-interface side, so that a
    // bounce repeats; in real time it waits for the next block instead.
    const bool offline = getCurrentProcessLevel() == kProcessLevelOffline;
    const auto retry = [&](auto&& attempt) { return attemptOrWaitOffline(osLib_, offline, kOfflineRetries, attempt); };
    if (!retry([&] { return slot.claimReady() || slot.state.load() == PreparedSlot::kFree; })) return false;
    if (slot.state.load() == PreparedSlot::kFree) {
        // Never prepared: the user-interface side loads it as it always did.
        postIdleCommand(cmd::kSelectBankProgram, 0, program, nullptr, nullptr, CmdBuffer_c::kAppend);
        idleTimerRequest_.store(true);
        return true;
    }
    if (!slot.refusal.empty() || !slot.multi || !slot.program) {
        const bool refused = !slot.refusal.empty();
        slot.release();
        // Refused: nothing changes, and the musician is told why. A file of
        // another kind loads the way it always did.
        if (refused)
            postIdleCommand(cmd::kProgramRefused, 0, program, nullptr, nullptr, CmdBuffer_c::kAppend);
        else
            postIdleCommand(cmd::kSelectBankProgram, 0, program, nullptr, nullptr, CmdBuffer_c::kAppend);
        return true;
    }
    if (!retry([&] { return holdAudioSideForProgram(); })) {
        slot.release();
        return false;
    }
    renderTail(inputs, offset, replacing);
    const bool globals = synGlo_.parameterSet() != nullptr;
    const int gloTune = globals ? synGlo_.getInt(0, SynGlo_c::kGloTune) : 0;
    const int bank = globals ? synGlo_.getInt(0, SynGlo_c::kBank) : 0;
    const bool refresh = refreshEnabled_;
    refreshEnabled_ = false;
    bankLoadFlag_ = true;
    int result = 0;
    inProgramChangeApply_ = true;
    {
        const PendingReset reset(*this, true, program, bank);
        result = applyPrepared(*slot.program);
        if (globals && reset.ran()) {
            synGlo_.setInt(0, SynGlo_c::kGloTune, gloTune);
            onParameterChanged(0, &synGlo_, SynGlo_c::kGloTune);
        }
    }
    inProgramChangeApply_ = false;
    onProgramChangeApplied();
    bankLoadFlag_ = false;
    refreshEnabled_ = refresh;
    if (result > 0) {
        if (globals) synGlo_.setInt(0, SynGlo_c::kProgram, program);
        appliedProgram_.store(program);
    }
    // Its random value is drawn here, at the change's frame, as a load on
    // the user-interface side draws it within the load: a bounce repeats.
    if (result > 0) announceProgramFile();
    releaseAudioSideForProgram();
    slot.release();
    postIdleCommand(result > 0 ? cmd::kProgramApplied : cmd::kProgramRefused, 0, program, nullptr, nullptr,
                    CmdBuffer_c::kAppend);
    return true;
}

// The select goes to the user-interface side once, which reads the folder's
// programs and asks for its first one (selectBankFolderFromMidi). Offline,
// where the plug-in's own timer serves that side, the select waits here
// for it, and the program plays from the select's frame: a bounce repeats.
// Otherwise the select, and the events behind it, wait for the next block
// (a host that calls idle between blocks answers it there), and the
// program plays from the start of the block after the answer.
bool Synth::selectFolderAt(int folder, float** inputs, float** outputs, int offset, bool replacing) {
    if (!folderSelectPosted_) {
        programSwitch_.postFolderSelect();
        if (!postIdleCommand(cmd::kFolderSelect, 0, folder, nullptr, nullptr, CmdBuffer_c::kAppend)) {
            // The idle queue is full (counted there): the select is lost.
            programSwitch_.answerFolderSelect();
            return true;
        }
        folderSelectPosted_ = true;
        idleTimerRequest_.store(true);
    }
    const auto answered = [this] { return !programSwitch_.folderSelectWaits(); };
    if (!attemptOrWaitOffline(osLib_, getCurrentProcessLevel() == kProcessLevelOffline && isIdleTimerRunning(),
                              kOfflineRetries, answered))
        return false;
    folderSelectPosted_ = false;
    const int reload = programSwitch_.pendingReload();
    if (reload < 0) return true;
    if (!applyProgramChange(reload, inputs, outputs, offset, replacing, true)) return false;
    programSwitch_.clearReload(reload);
    return true;
}

// The state the host loads while blocks run, applied at this block's start
// with the sound it ends faded out. False: another thread holds what the
// load needs; the offer stays for the next block.
bool Synth::applyOfferedState(float** inputs, bool replacing) {
    if (programSwitch_.stateStage() != ProgramSwitch_c::kStateOffered || !offeredState_.load()) return true;
    if (!holdAudioSideForProgram()) return false;
    if (!programSwitch_.takeState()) {
        releaseAudioSideForProgram();
        return true;  // taken back by the loader
    }
    renderTail(inputs, 0, replacing);
    const bool refresh = refreshEnabled_;
    refreshEnabled_ = false;
    const int result = applyOfferedPrepared(*offeredState_.load());
    refreshEnabled_ = refresh;
    releaseAudioSideForProgram();
    programSwitch_.finishState(result);
    return true;
}

// Whether a block can take a state this thread offers: blocks run, on
// another thread than this one (a host that renders and loads from one
// thread renders no block while the load waits for one).
bool Synth::blocksCanTakeState() const {
    return !isRenderIdle() && os::currentThreadRole() != os::ThreadRole::Audio && ready_.load() &&
           renderThread_.load() != os::currentThreadKey();
}

// Walks the host's state here and offers it to the audio side.
int Synth::loadStateThroughAudio(const unsigned char* data, int size) {
    if (!blocksCanTakeState()) return kStateNotTaken;
    std::unique_ptr<PreparedProgram, void (*)(PreparedProgram*)> state(makePrepared(false), &destroyPrepared);
    if (!state) return kStateNotTaken;
    // A damaged state is refused here, before anything changes (the
    // reader shows why, as the load always did).
    if (!walkPrepared(*state, data, size)) return -1;
    return offerToAudio(*state);
}

// Offers a walked state to the audio side and waits a bounded time for a
// block to take it: kStateNotTaken when none did (the offer is withdrawn
// and the caller loads it as before), else the apply's result. The stored
// copies the state replaced leave with it and are freed by the caller.
// A host call that waits meanwhile for this side (the host's audio thread
// selecting a program between blocks) ends the wait: no block comes before
// that call gets in.
int Synth::offerToAudio(PreparedProgram& state) {
    announceWalked(-1, state);
    offeredState_.store(&state);
    programSwitch_.offerState();
    constexpr int kWaitMs = 500;
    for (int waited = 0; waited < kWaitMs && programSwitch_.stateStage() == ProgramSwitch_c::kStateOffered &&
                         !hostWaitsForUserInterface();
         ++waited)
        osLib_.sleep(1);
    if (programSwitch_.withdrawState()) {
        offeredState_.store(nullptr);
        return kStateNotTaken;
    }
    // Taken: the audio side finishes within its block.
    while (programSwitch_.stateStage() != ProgramSwitch_c::kStateDone) osLib_.sleep(1);
    offeredState_.store(nullptr);
    return programSwitch_.collectState();
}

// ---------------------------------------------------------------- host programs

vst::VstInt32 Synth::getProgram() {
    const int requested = programSwitch_.pendingRequest();
    if (requested >= 0) return requested;
    const int applied = appliedProgram_.load();
    return applied >= 0 ? applied : curProgram;
}

// While blocks run, the host's program goes to the audio side, which applies
// it at the start of the next block. Answers false where the host's program
// is applied as before (no blocks running on the user-interface side, a
// program the audio side cannot apply, a host restoring its project).
bool Synth::routeProgramToAudio(int program) {
    if (!opened_.load() || !hasBankProgramList_ || !bankLoaded_.load() || !preparedSlots_) return false;
    if (program < 0 || program >= dims_.hostPrograms || program >= kPreparedSlots) return false;
    const bool userInterface = os::isUserInterfaceThread();
    if (userInterface && (isRenderIdle() || applyingHostProgram_)) return false;
    const std::uint64_t now = osLib_.milliseconds();
    if (chunkSetOnce_.load() && now - lastSetChunkTime_.load() < kProgramChangeAfterChunkMs) return false;
    if (hostKind_ == kHostFruity && now - openTime_.load() < kProgramChangeAfterOpenMs) return false;
    PreparedSlot& slot = preparedSlots_[program];
    if (userInterface && slot.claimReady()) {
        const std::string refusal = slot.refusal;
        const bool usable = slot.multi && slot.program;
        slot.release();
        if (!refusal.empty()) {
            // Refused: the host keeps the program that plays; the musician is told why.
            reportProgramRefusal(program, refusal);
            return true;
        }
        if (!usable) return false;
    }
    programSwitch_.requestProgram(program);
    return true;
}

// ---------------------------------------------------------------- user-interface side

void Synth::finishAppliedProgram(int program) {
    if (!preparedSlots_ || program < 0 || program >= kPreparedSlots) return;
    PreparedSlot& slot = preparedSlots_[program];
    std::string path;
    // The programs the change read (slot and kind): stored now, as a load
    // on this side stores them (the audio side leaves the store alone).
    constexpr int kMaxStored = 64;
    std::pair<int, int> stored[kMaxStored];
    int storedCount = 0;
    if (slot.claimReady()) {
        path = slot.path;
        if (slot.program) storedCount = preparedProgramSlots(*slot.program, stored, kMaxStored);
        slot.release();
    }
    if (storedCount > 0) {
        const ParameterValuesScope locked(*this);
        for (int i = 0; i < storedCount; ++i) buildPartChunk(stored[i].first, stored[i].second);
    }
    {
        // The audio side wrote the program when it applied it, and may have
        // applied a later one since (its notice follows this one): only the
        // notice of the latest applied program writes the selection (the
        // program, its file and folder) here, under the lock every apply
        // holds, so a late notice never brings back a program the audio
        // side has left. The folder scans read the disk: before the lock.
        int folder = -1, listed = -1;
        const bool located = locateBankFile(path.c_str(), folder, listed);
        Instrument_c* first = instrument(0);
        if (first) first->parameterLock().lock();
        if (appliedProgram_.load() == program) {
            if (!path.empty()) setBankPath(path.c_str());
            if (located) storeBankSelection(folder, listed);
            setCurrentProgramIndex(program, true);
        }
        curProgram = currentProgramIndex(true);
        int expected = program;
        appliedProgram_.compare_exchange_strong(expected, -1);
        if (first) first->parameterLock().unlock();
    }
    selectLayer(0);
    refreshEditor();
    updateDisplayIfAllowed();
    preparePrograms();
}

void Synth::reportPreparedRefusal(int program) {
    if (!preparedSlots_ || program < 0 || program >= kPreparedSlots) return;
    PreparedSlot& slot = preparedSlots_[program];
    if (!slot.claimReady()) return;
    const std::string reason = slot.refusal.empty() ? std::string("the program was refused") : slot.refusal;
    slot.release();
    reportProgramRefusal(program, reason);
}

void Synth::reportProgramRefusal(int program, const std::string& reason) {
    char name[vst::kVstMaxProgNameLen + 1] = {};
    const char* listed = bankProgramList_ ? bankProgramList_->name(program) : nullptr;
    vstStrncpy(name, listed ? listed : "unknown", vst::kVstMaxProgNameLen);
    const std::string text = std::string("The program \"") + name + "\" could not be loaded: " + reason +
                             ". The previous sound plays on.";
    if (onUserInterfaceSideUnlocked())
        osLib_.errorBox(kRefusalTitle, text.c_str());
    else
        postErrorBox(kRefusalTitle, text.c_str());
}

// Why the multi loader refuses the file (empty when it does not).
std::string Synth::fileRefusalReason(const char* path) {
    std::vector<unsigned char> chunk;
    const auto accepted = [this](std::int32_t id) { return isAcceptedPresetId(id); };
    const FxpFile_c::Result result = FxpFile_c::read(path, accepted, kChunkBufferBytes - 1, chunk);
    if (result != FxpFile_c::Result::kOk) return fxpRefusalText(result);
    return {};
}

// A slot's program file read and walked; the walk stays until the list
// names another file or the file is written again (applying it changes
// nothing in it).
void Synth::prepareSlot(PreparedSlot& slot, const char* path, std::uint64_t stamp) {
    const std::string file = path ? path : "";
    if (file == slot.path && stamp == slot.stamp && (slot.program || !slot.refusal.empty())) return;
    destroyPrepared(slot.program);
    slot.program = nullptr;
    slot.refusal.clear();
    slot.multi = false;
    slot.path = file;
    slot.stamp = stamp;
    if (file.empty()) return;
    std::vector<unsigned char> chunk;
    const auto accepted = [this](std::int32_t id) { return isAcceptedPresetId(id); };
    const FxpFile_c::Result result = FxpFile_c::read(file.c_str(), accepted, kChunkBufferBytes - 1, chunk);
    if (result != FxpFile_c::Result::kOk) {
        slot.refusal = fxpRefusalText(result);
        return;
    }
    std::int32_t tag = 0;
    if (chunk.size() >= 4)
        tag = static_cast<std::int32_t>(static_cast<std::uint32_t>(chunk[0]) | (static_cast<std::uint32_t>(chunk[1]) << 8) |
                                        (static_cast<std::uint32_t>(chunk[2]) << 16) |
                                        (static_cast<std::uint32_t>(chunk[3]) << 24));
    slot.multi = tag == synGlo_.getTypeId();
    // A file of another kind is marked prepared (the user-interface side
    // loads it when it is selected).
    slot.program = makePrepared();
    if (!slot.program) {
        slot.refusal = fxpRefusalText(FxpFile_c::Result::kNoMemory);
        return;
    }
    if (!slot.multi) return;
    std::string reason;
    refusalSink_ = &reason;
    const bool walked = walkPrepared(*slot.program, chunk.data(), static_cast<int>(chunk.size()));
    refusalSink_ = nullptr;
    if (walked) announceWalked(static_cast<int>(&slot - preparedSlots_.get()), *slot.program);
    if (!walked) slot.refusal = "its contents are damaged (" + (reason.empty() ? std::string("unreadable") : reason) + ")";
}

// User-interface side: the slot holds the file prepared (or refused, with
// its reason) for the audio side.
bool Synth::preparedSlotHolds(int program, const std::string& path) {
    if (!preparedSlots_ || program < 0 || program >= kPreparedSlots || path.empty()) return false;
    PreparedSlot& slot = preparedSlots_[program];
    if (!slot.claimReady()) return false;
    const bool holds = slot.path == path && (!slot.refusal.empty() || (slot.multi && slot.program));
    slot.release();
    return holds;
}

// Every program of the bank list, prepared for the audio side: files read
// again when the list names another file or when a file was written since
// it was read (this plug-in's own saves at once, other programs' edits
// within kStampCheckIdles idle turns), walks made again after use.
void Synth::preparePrograms() {
    if (!hasBankProgramList_ || !bankProgramList_ || !onUserInterfaceSideUnlocked()) return;
    if (!preparedSlots_) {
        preparedSlots_.reset(new (std::nothrow) PreparedSlot[kPreparedSlots]);
        if (!preparedSlots_) return;
    }
    const bool checkStamps = stampCheckDue_ || ++idlesSinceStampCheck_ >= kStampCheckIdles;
    if (checkStamps) {
        idlesSinceStampCheck_ = 0;
        stampCheckDue_ = false;
    }
    const int count = std::min({bankProgramList_->count(), dims_.hostPrograms, kPreparedSlots});
    for (int i = 0; i < kPreparedSlots; ++i) {
        PreparedSlot& slot = preparedSlots_[i];
        const char* path = i < count ? bankProgramList_->fullPath(i) : nullptr;
        const std::string file = path ? path : "";
        if (file.empty() && slot.path.empty()) continue;
        // The path and the stamp are this side's own.
        const bool same = file == slot.path;
        const std::uint64_t stamp = same && !checkStamps ? slot.stamp : Disk_c::fileStamp(file);
        if (same && stamp == slot.stamp && slot.state.load() != PreparedSlot::kFree) continue;
        if (!slot.claim()) {
            // Held by the audio side for now: looked at again next turn.
            if (same && stamp != slot.stamp) stampCheckDue_ = true;
            continue;
        }
        prepareSlot(slot, file.c_str(), stamp);
        slot.release();
    }
}
