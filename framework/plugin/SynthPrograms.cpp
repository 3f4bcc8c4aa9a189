// Programs as files in folders: the host's program numbers, the bank and
// layer selections of programs and folders, the lists behind them, the
// program names the host reads and the folder openers.
//
// Two modes: with the bank program list (bank mode) the host's programs are
// the multi files of the current bank folder; without it they are the
// current layer's presets. The selections live in parameters ("Program",
// "Bank" of the synth globals and of each layer's globals) so that banks
// and the editor carry them.
//
// Threads: user-interface side. The host's setProgram, MIDI program and
// folder changes and the editor's selections arrive as idle commands and
// run in the idle drain; every folder read and file load runs there, never
// on the audio thread or under a layer's parameter lock.
#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/Utf8.h"
#include "platform/os/ThreadRole.h"

namespace {

// The list's answer, or "unknown" when it gives none. A name cut to the
// host's size is cut between characters: a UTF-8 sequence the cut split is
// left out whole.
void copyProgramName(const FileList_c* list, int index, char* text) {
    const char* name = list ? list->name(index) : nullptr;
    vstStrncpy(text, name ? name : "unknown", vst::kVstMaxProgNameLen);
    const std::size_t kept = std::strlen(text);
    if (!name || std::strlen(name) <= kept) return;
    std::size_t lead = kept;
    while (lead > 0 && utf8::isContinuation(static_cast<unsigned char>(text[lead - 1]))) --lead;
    if (lead == 0) return;
    const int length = utf8::letterLength(static_cast<unsigned char>(text[lead - 1]));
    if (kept - (lead - 1) < static_cast<std::size_t>(length)) text[lead - 1] = '\0';
}

// Restores the refresh-enabled flag when a selector ends.
class RefreshSuppression {
public:
    explicit RefreshSuppression(bool& flag) : flag_(flag), previous_(flag) { flag_ = false; }
    ~RefreshSuppression() { flag_ = previous_; }
    bool previous() const { return previous_; }

private:
    bool& flag_;
    bool previous_;
};

}  // namespace

// ---------------------------------------------------------------- lists

void Synth::makeLayerFileLists() {
    for (int l = 0; l < dims_.layers; ++l) {
        layerPresetLists_.push_back(std::make_unique<FileList_c>());
        layerFolderLists_.push_back(std::make_unique<FileList_c>());
    }
}

void Synth::setUpFileLists() {
    const std::vector<std::string> programs = {"FXP"};
    const std::vector<std::string> none;
    if (!bankProgramList_) bankProgramList_ = std::make_unique<FileList_c>();
    if (!bankFolderList_) bankFolderList_ = std::make_unique<FileList_c>();
    bankProgramList_->setup(kFileListNameBytes, "empty", programs, false);
    bankFolderList_->setup(kFileListNameBytes, "empty", none, false);
    hasBankProgramList_ = true;
    hasBankFolderList_ = true;
    for (auto& list : layerPresetLists_) list->setup(kFileListNameBytes, "empty", programs, false);
    for (auto& list : layerFolderLists_) list->setup(kFileListNameBytes, "empty", none, true);
}

FileList_c* Synth::layerPresetList(int layer) const {
    if (layer < 0 || layer >= static_cast<int>(layerPresetLists_.size())) return nullptr;
    return layerPresetLists_[static_cast<std::size_t>(layer)].get();
}

FileList_c* Synth::layerFolderList(int layer) const {
    if (layer < 0 || layer >= static_cast<int>(layerFolderLists_.size())) return nullptr;
    return layerFolderLists_[static_cast<std::size_t>(layer)].get();
}

// ---------------------------------------------------------------- settings

void Synth::storeGlobalSetting(Part_c& part, int row, int index, int value) {
    if (!part.parameterSet()) return;
    Instrument_c* layer = &part == &synGlo_ ? instrument(0) : (&part == &synGloIns_ ? instrument(row) : nullptr);
    Lock_c* lock = layer && onUserInterfaceSideUnlocked() ? &layer->parameterLock() : nullptr;
    if (lock) lock->lock();
    if (part.getInt(row, index) != value) part.setInt(row, index, value);
    if (lock) lock->unlock();
}

void Synth::storeGlobalText(Part_c& part, int row, int index, const char* text) {
    if (!part.parameterSet()) return;
    Instrument_c* layer = &part == &synGlo_ ? instrument(0) : (&part == &synGloIns_ ? instrument(row) : nullptr);
    Lock_c* lock = layer && onUserInterfaceSideUnlocked() ? &layer->parameterLock() : nullptr;
    if (lock) lock->lock();
    part.setFromText(row, index, text ? text : "");
    if (lock) lock->unlock();
}

void Synth::setCurrentProgramIndex(int index, bool bankMode) {
    if (bankMode) {
        storeGlobalSetting(synGlo_, 0, SynGlo_c::kProgram, index);
    } else {
        storeGlobalSetting(synGloIns_, clampLayer(currentLayer_), SynGloIns_c::kProgram, index);
    }
    curProgram = currentProgramIndex(bankMode);
}

int Synth::currentProgramIndex(bool bankMode) const {
    if (bankMode) return synGlo_.parameterSet() ? synGlo_.getInt(0, SynGlo_c::kProgram) : 0;
    return layerSetting(currentLayer_, SynGloIns_c::kProgram);
}

int Synth::layerPresetIndex(int layer) const { return layerSetting(layer, SynGloIns_c::kProgram); }

void Synth::setBankPath(const char* path) {
    if (path) storeGlobalText(synGlo_, 0, SynGlo_c::kMultiLoad, path);
}

const char* Synth::bankPath() {
    bankPathBuffer_.clear();
    if (synGlo_.parameterSet()) synGlo_.getTextString(0, SynGlo_c::kMultiLoad, bankPathBuffer_);
    return bankPathBuffer_.c_str();
}

void Synth::setLayerPresetPath(int layer, const char* path) {
    if (!path || layer < 0 || layer >= dims_.layers) return;
    storeGlobalText(synGloIns_, layer, SynGloIns_c::kPresetLoadPath, std::strcmp(path, "fault") == 0 ? "" : path);
}

const char* Synth::layerPresetPath(int layer) {
    if (layer < 0 || layer >= dims_.layers) return nullptr;
    layerPathBuffer_.clear();
    if (synGloIns_.parameterSet()) synGloIns_.getTextString(layer, SynGloIns_c::kPresetLoadPath, layerPathBuffer_);
    return layerPathBuffer_.c_str();
}

void Synth::setLastFolder(const char* path) {
    if (!path) return;
    storeGlobalText(sysGlo_, 0, SysGlo_c::kDefaultPresetPath, path);
    if (*path) presetRoot_ = Disk_c::folderOf(Disk_c::folderOf(path));
}

const char* Synth::lastFolder(const char* path, bool useStored) {
    std::string stored;
    if (sysGlo_.parameterSet()) sysGlo_.getTextString(0, SysGlo_c::kDefaultPresetPath, stored);
    // A remembered file that is gone (moved, deleted, another machine's)
    // gives way to the file given.
    if (useStored && !stored.empty() && (Disk_c::isRegularFile(stored) || !path)) {
        lastFolderBuffer_ = stored;
    } else {
        if (!path) return nullptr;
        lastFolderBuffer_ = path;
        setLastFolder(lastFolderBuffer_.c_str());
    }
    presetRoot_ = Disk_c::folderOf(Disk_c::folderOf(lastFolderBuffer_));
    return lastFolderBuffer_.c_str();
}

void Synth::rebaseOnPresetRoot(std::string& path) const {
    if (path.empty() || presetRoot_.empty()) return;
    std::string rebased = presetRoot_;
    if (!Disk_c::appendName(rebased, Disk_c::fileNameOf(Disk_c::folderOf(path)))) return;
    if (!Disk_c::appendName(rebased, Disk_c::fileNameOf(path))) return;
    path = rebased;
}

paths::PathObject Synth::makePath(const char* text) const {
    paths::PathObject path;
    path.text = paths::sanitizeFileName(text ? text : "");
    paths::isAbsolutePath(path);
    return path;
}

// ---------------------------------------------------------------- host programs

// The host's program is applied within its call, on the user-interface side
// where the program file may be read: effGetProgram answers it at once and
// the next block plays it. It does not wait in the idle queue for an idle
// call that some hosts make only when asked, or never while they render
// offline, and so it never lands later in the middle of a note. Called
// elsewhere (off the user-interface side, before open, or from inside a
// program change the host answered with another) it waits in the idle
// queue as before, the newest one only.
void Synth::setProgram(vst::VstInt32 program) {
    // While blocks run, the audio side applies it at its next block.
    if (routeProgramToAudio(program)) return;
    if (!os::isUserInterfaceThread() || !opened_.load() || applyingHostProgram_) {
        postIdleCommand(cmd::kHostProgramChange, 0, program, nullptr, nullptr, CmdBuffer_c::kReplace);
        return;
    }
    HostCallScope counted(*this);
    synthLock_.lock();
    applyingHostProgram_ = true;
    // A change still waiting is older than this one.
    BufferedCommand waiting;
    waiting.type = cmd::kHostProgramChange;
    idleQueue_.removeEqual(waiting);
    // The host's numbers are the default bank's until a bank is loaded.
    if (!bankLoaded_.load()) {
        const RefreshSuppression quiet(refreshEnabled_);
        loadDefaultBank();
    }
    onHostProgramChange(program);
    applyingHostProgram_ = false;
    synthLock_.unlock();
}

void Synth::onHostProgramChange(int program) {
    const std::uint64_t now = osLib_.milliseconds();
    const bool afterChunk = chunkSetOnce_.load() && now - lastSetChunkTime_.load() < kProgramChangeAfterChunkMs;
    const bool afterOpen = hostKind_ == kHostFruity && now - openTime_.load() < kProgramChangeAfterOpenMs;
    // A host restoring a project sends its program right after the chunk:
    // the chunk already holds the sound, so only the display follows.
    if (afterChunk || afterOpen) {
        if (!updatingDisplay_) {
            updatingDisplay_ = true;
            updateDisplayIfAllowed();
            updatingDisplay_ = false;
        }
        return;
    }
    if (!opened_.load()) return;
    const bool bankMode = hasBankProgramList_;
    if (program == currentProgramIndex(bankMode)) return;
    if (bankMode)
        selectBankProgram(program);
    else
        selectLayerPreset(currentLayer_, program);
}

void Synth::getProgramName(char* name) {
    if (!name) return;
    if (!opened_.load()) {
        vstStrncpy(name, "", vst::kVstMaxProgNameLen);
        return;
    }
    HostCallScope counted(*this);
    if (hostKind_ == kHostKore) processIdleCommands();
    getProgramNameIndexed(0, currentProgramIndex(hasBankProgramList_), name);
}

bool Synth::getProgramNameIndexed(vst::VstInt32, vst::VstInt32 index, char* text) {
    if (!text || index < 0 || index >= dims_.hostPrograms) return false;
    HostCallScope counted(*this);
    // The first question for names loads the default bank, unless a bank
    // came before; an unopened plug-in has nothing to load into yet.
    if (!bankLoaded_.load() && opened_.load()) {
        const RefreshSuppression quiet(refreshEnabled_);
        loadDefaultBank();
    }
    const FileList_c* list = hasBankProgramList_ ? bankProgramList_.get() : layerPresetList(clampLayer(currentLayer_));
    copyProgramName(list, index, text);
    return true;
}

void Synth::loadDefaultBank() { bankLoaded_.store(true); }

// ---------------------------------------------------------------- selections

// The reaction to the layer's new "Preset Load Path" loads the file (and
// shows the load error): false when the loader refused it.
bool Synth::presetPathLoads(int layer) {
    presetPathLoad_ = kPresetPathNotLoaded;
    onParameterChanged(layer, &synGloIns_, SynGloIns_c::kPresetLoadPath);
    return presetPathLoad_ == kPresetPathNotLoaded || presetPathLoad_ > 0;
}

void Synth::selectLayerPreset(int layer, int index) {
    FileList_c* list = layerPresetList(layer);
    if (layer != currentLayer_ || index < 0 || index >= dims_.hostPrograms || !list || index >= list->count()) return;
    bool refresh = false, refused = false;
    {
        const RefreshSuppression quiet(refreshEnabled_);
        refresh = quiet.previous();
        // The preset that plays, shown again when the file is refused.
        std::string playing;
        synGloIns_.getTextString(layer, SynGloIns_c::kPresetLoadPath, playing);
        const int indexBefore = layerSetting(layer, SynGloIns_c::kProgram);
        storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kProgram, index);
        const char* path = list->fullPath(index);
        storeGlobalText(synGloIns_, layer, SynGloIns_c::kPresetLoadPath, path ? path : "");
        if (!hasBankProgramList_) setCurrentProgramIndex(index, false);
        if (!presetPathLoads(layer)) {
            // The editor's menu wrote the index before the load: the list's
            // entry of the preset that plays, else the index before.
            int shown = indexBefore;
            for (int i = 0; i < list->count(); ++i)
                if (const char* entry = list->fullPath(i); entry && playing == entry) shown = i;
            storeGlobalText(synGloIns_, layer, SynGloIns_c::kPresetLoadPath, playing.c_str());
            storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kProgram, shown);
            if (!hasBankProgramList_) setCurrentProgramIndex(shown, false);
            refused = true;
        }
    }
    if (refresh && refused) refreshEditor();
    if (refresh && hostKind_ != kHostReaper) updateDisplayIfAllowed();
}

void Synth::selectLayerFolder(int layer, int folder) {
    FileList_c* folders = layerFolderList(layer);
    FileList_c* presets = layerPresetList(layer);
    if (folder < 0 || folder > kMaxFolderIndex || layer != currentLayer_ || !folders || !presets ||
        folder >= folders->count())
        return;
    storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kBank, folder);
    storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kProgram, 0);
    const char* folderPath = folders->fullPath(folder);
    if (folderPath)
        presets->scan(folderPath, false);
    else
        presets->clear();
    if (presets->count() == 0) {
        refreshEditor();
    } else {
        std::string playing;
        synGloIns_.getTextString(layer, SynGloIns_c::kPresetLoadPath, playing);
        const char* path = presets->fullPath(0);
        storeGlobalText(synGloIns_, layer, SynGloIns_c::kPresetLoadPath, path ? path : "");
        if (!presetPathLoads(layer)) {
            // Refused: the preset that plays keeps its path, and its folder
            // and entry are shown again.
            storeGlobalText(synGloIns_, layer, SynGloIns_c::kPresetLoadPath, playing.c_str());
            if (!playing.empty()) {
                rescanLayerFolders(layer, playing.c_str());
                currentFolderIndex_ = layerSetting(layer, SynGloIns_c::kBank);
                refreshEditor();
                return;
            }
        }
        setCurrentProgramIndex(0, false);
    }
    if (layer == currentLayer_) currentFolderIndex_ = folder;
}

void Synth::selectBankProgram(int index) {
    FileList_c* list = bankProgramList_.get();
    if (list && index >= 0 && index < dims_.hostPrograms && index < list->count()) {
        const int previous = currentProgramIndex(true);
        setCurrentProgramIndex(index, true);
        const char* path = list->fullPath(index);
        // The load rescans the list: the path is copied first.
        if (path && loadListedBankProgram(index, std::string(path)) <= 0)
            showPlayingBankSelection(currentFolderIndex_, previous);
    }
    updateDisplayIfAllowed();
}

// A refused file changes nothing, and the musician is told why.
int Synth::loadListedBankProgram(int listed, const std::string& file) {
    std::string walkMessage;
    refusalSink_ = &walkMessage;
    const int result = loadBankProgramFile(file.c_str());
    refusalSink_ = nullptr;
    if (result > 0) return result;
    std::string reason = fileRefusalReason(file.c_str());
    if (reason.empty())
        reason = "its contents are damaged (" + (walkMessage.empty() ? std::string("unreadable") : walkMessage) + ")";
    reportProgramRefusal(listed, reason);
    return result;
}

// After a refused bank program the host and the editor show the multi that
// plays again: the file loaded last, where the bank lists hold it (the
// editor's menus write the folder and program before the load runs), else
// the folder and program shown before.
void Synth::showPlayingBankSelection(int folderBefore, int programBefore) {
    const std::string playing = bankPath();
    int folder = -1, listed = -1;
    if (locateBankFile(playing.c_str(), folder, listed) && folder >= 0 && listed >= 0) {
        // Stored only where it moved: storing leaves the layers' lists empty.
        if (folder != synGlo_.getInt(0, SynGlo_c::kBank) || listed != currentProgramIndex(true))
            storeBankSelection(folder, listed);
        curProgram = listed;
        currentFolderIndex_ = folder;
    } else {
        if (listBankFolder(folderBefore)) currentFolderIndex_ = folderBefore;
        setCurrentProgramIndex(programBefore, true);
    }
    refreshEditor();
}

// Points the bank program list at the folder ("Bank" := folder, "Program"
// := 0): the list, or null when there is no such folder.
FileList_c* Synth::listBankFolder(int folder) {
    FileList_c* folders = bankFolderList_.get();
    FileList_c* programs = bankProgramList_.get();
    if (!folders || !programs || folder < 0 || folder >= folders->count()) return nullptr;
    storeGlobalSetting(synGlo_, 0, SynGlo_c::kBank, folder);
    storeGlobalSetting(synGlo_, 0, SynGlo_c::kProgram, 0);
    const char* folderPath = folders->fullPath(folder);
    if (folderPath)
        programs->scan(folderPath, false);
    else
        programs->clear();
    return programs;
}

void Synth::selectBankFolder(int folder) {
    const int folderBefore = currentFolderIndex_;
    const int programBefore = currentProgramIndex(true);
    FileList_c* programs = listBankFolder(folder);
    if (!programs) return;
    currentFolderIndex_ = folder;
    if (programs->count() == 0) {
        refreshEditor();
    } else {
        const char* path = programs->fullPath(0);
        const std::string file = path ? path : "";
        if (!file.empty() && loadListedBankProgram(0, file) <= 0)
            showPlayingBankSelection(folderBefore, programBefore);
        else
            setCurrentProgramIndex(0, true);
    }
    preparePrograms();
}

void Synth::selectBankFolderFromMidi(int folder) {
    FileList_c* programs = listBankFolder(folder);
    if (!programs) return;
    currentFolderIndex_ = folder;
    preparePrograms();
    if (programs->count() == 0) {
        refreshEditor();
        return;
    }
    setCurrentProgramIndex(0, true);
    // The first program, prepared from this folder, is the audio side's to
    // apply; one that could not be prepared here loads as it always did.
    const char* first = programs->fullPath(0);
    if (preparedSlotHolds(0, first ? first : "")) {
        programSwitch_.requestReload(0);
    } else if (first) {
        const std::string file = first;
        loadBankProgramFile(file.c_str());
    }
}

void Synth::stepLayerPreset(int layer, bool up) {
    FileList_c* list = layerPresetList(clampLayer(layer));
    if (!list) return;
    const int next = std::max(0, std::min(layerPresetIndex(layer) + (up ? 1 : -1), list->count() - 1));
    selectLayerPreset(layer, next);
}

void Synth::stepBankProgram(bool up) {
    FileList_c* list = bankProgramList_.get();
    if (!list) return;
    const int current = synGlo_.parameterSet() ? synGlo_.getInt(0, SynGlo_c::kProgram) : 0;
    const int next = std::max(0, std::min(current + (up ? 1 : -1), list->count() - 1));
    selectBankProgram(next);
}

// ---------------------------------------------------------------- rescans

void Synth::rescanLayerFolders(int layer, const char* path) {
    layer = clampLayer(layer);
    if (!path || !*path) return;
    const std::string file = path;  // the path may live in a buffer the rescans reuse
    FileList_c* folders = layerFolderList(layer);
    FileList_c* presets = layerPresetList(layer);
    const int folder = folders ? folders->locate(file.c_str(), true) : -1;
    const int program = presets ? presets->locate(file.c_str(), false) : -1;
    storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kBank, std::max(folder, 0));
    storeGlobalSetting(synGloIns_, layer, SynGloIns_c::kProgram, std::max(program, 0));
    if (!hasBankProgramList_ && layer == currentLayer_) setCurrentProgramIndex(std::max(program, 0), false);
    if (refreshEnabled_) {
        refreshEditor();
        updateDisplayIfAllowed();
    }
}

void Synth::rescanBankFolders(const char* path) {
    // A restored state may name a multi where another machine or copy of
    // the plug-in kept it: where that file is gone and this copy's bank
    // holds one of its folder and name, the lists follow this one, and it
    // becomes the multi the state names.
    std::string file = path ? path : "";
    if (!file.empty() && !Disk_c::isRegularFile(file)) {
        std::string rebased = file;
        rebaseOnPresetRoot(rebased);
        if (rebased != file && Disk_c::isRegularFile(rebased)) {
            setBankPath(rebased.c_str());
            file = rebased;
        }
    }
    int folder = -1, program = -1;
    if (locateBankFile(file.c_str(), folder, program)) storeBankSelection(folder, program);
}

bool Synth::locateBankFile(const char* path, int& folder, int& program) {
    if (!bankProgramList_ || !bankFolderList_ || !path || !*path) return false;
    const std::string file = path;
    folder = bankFolderList_->locate(file.c_str(), true);
    program = bankProgramList_->locate(file.c_str(), false);
    return true;
}

void Synth::storeBankSelection(int folder, int program) {
    if (!bankProgramList_ || !bankFolderList_) return;
    // The host reads the current program back: never a negative number.
    curProgram = std::max(program, 0);
    storeGlobalSetting(synGlo_, 0, SynGlo_c::kBank, std::max(folder, 0));
    storeGlobalSetting(synGlo_, 0, SynGlo_c::kProgram, std::max(program, 0));
    for (int l = 0; l < dims_.layers; ++l) {
        if (FileList_c* list = layerFolderList(l)) list->clear();
        if (FileList_c* list = layerPresetList(l)) list->clear();
        storeGlobalSetting(synGloIns_, l, SynGloIns_c::kBank, 0);
        storeGlobalSetting(synGloIns_, l, SynGloIns_c::kProgram, 0);
    }
    if (refreshEnabled_) {
        refreshEditor();
        updateDisplayIfAllowed();
    }
}

// ---------------------------------------------------------------- folder openers

int Synth::openPresetFolder(const char* folder, bool useStored) {
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();
    if (!folder || !*folder) return 0;
    std::string path = folder;
    if (!Disk_c::isAbsolute(path)) {
        const std::string& base = moduleFolder();
        if (base.empty() || !Disk_c::prependFolder(base, path)) return 0;
    }
    const int result =
        hasBankProgramList_ ? openBankFolder(path.c_str(), useStored) : openLayerFolders(path.c_str(), useStored);
    bankLoaded_.store(true);
    preparePrograms();
    return result;
}

int Synth::openBankFolder(const char* folder, bool useStored) {
    if (!bankProgramList_ || !bankFolderList_ || !folder) return 0;
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();
    bankProgramList_->scan(folder, false);
    const char* file = lastFolder(bankProgramList_->fullPath(0), useStored);
    if (!file) return 0;
    const std::string path = file;
    bankLoadFlag_ = true;
    const int result = loadProgramFile(0, path.c_str());
    bankLoadFlag_ = false;
    return result;
}

int Synth::openLayerFolders(const char* folder, bool useStored) {
    if (!folder) return 0;
    onHostProgramChange(0);
    int result = 0;
    for (int l = 0; l < dims_.layers; ++l) {
        FileList_c* presets = layerPresetList(l);
        if (!presets) break;
        presets->scan(folder, false);
        const char* file = lastFolder(presets->fullPath(0), useStored);
        if (!file) break;
        const std::string path = file;
        bankLoadFlag_ = false;
        result = loadProgramFile(l, path.c_str());
    }
    return result;
}

int Synth::openBankFileByName(const char* name, bool useStored) {
    if (!sysGlo_.isLoaded()) sysGlo_.loadFromRegistry();
    const std::string& base = moduleFolder();
    if (base.empty() || !name) return 0;
    std::string folder = name;
    if (!Disk_c::isAbsolute(folder) && !Disk_c::prependFolder(base, folder)) return 0;
    std::string kit;
    int result = 0;
    if (Disk_c::firstKitFile(folder, kit)) {
        const char* file = lastFolder(kit.c_str(), useStored);
        if (file) {
            const paths::PathObject path = makePath(file);
            loadBankFile(path.text.c_str());
            result = 1;
        }
    }
    bankLoaded_.store(true);
    return result;
}

// ---------------------------------------------------------------- resets and notifications

void Synth::resetFxParts(int first, int end) { onFxProgramsLoaded(first, end); }

void Synth::onLayerProgramsLoaded(int first, int end) {
    for (int layer = std::max(first, 0); layer < std::min(end, dims_.layerProgramSlots); ++layer)
        onLayerProgramLoaded(layer);
}

void Synth::onFxProgramsLoaded(int first, int end) {
    for (int slot = std::max(first, 0); slot < std::min(end, dims_.fxProgramSlots); ++slot) onFxProgramLoaded(slot);
}
