// Program files (FXP) and the module folders: saving a layer program or a
// whole multi, loading one into a layer or into the whole plug-in, the id
// test, and the program operations that wait on them (clearing a stored
// program, the fx program chunk).
//
// Files come from outside: the reader checks the header before anything is
// allocated (FxpFile_c), the chunk goes through the same checked setters as
// a host's chunk, and a file that is refused leaves the sound as it was.
// Saves are atomic and report a refused write.
//
// Threads: user-interface side, outside any parameter write (the idle drain,
// the reactions that run there, the host's calls, the editor). File work
// asked for anywhere else answers 0 and does nothing.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/layer/Instrument.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/plugin/FxpFile.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/MemC.h"

namespace {

constexpr const char* kSaveErrorTitle = "Save Error";
constexpr const char* kSaveErrorText = "This preset could not be saved!";
constexpr const char* kLoadErrorTitle = "Load Error";
constexpr const char* kPresetLoadErrorText = "This preset could not be loaded!";
constexpr const char* kTuningLoadErrorText = "This tuning could not be loaded!";

}  // namespace

bool Synth::isAcceptedPresetId(std::int32_t id) const {
    const std::string& ids = acceptedIds_;
    for (std::size_t p = 0; p + 4 <= ids.size(); p += 5) {
        const auto c = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(ids[p + i]));
        };
        const auto forward = static_cast<std::int32_t>((c(0) << 24) | (c(1) << 16) | (c(2) << 8) | c(3));
        const auto reversed = static_cast<std::int32_t>((c(3) << 24) | (c(2) << 16) | (c(1) << 8) | c(0));
        if (id == forward || id == reversed) return true;
        if (p + 4 >= ids.size()) break;
    }
    return false;
}

std::int32_t Synth::programFileId() const { return cEffect.uniqueID; }

void Synth::announceProgramFile() {
    if (programFileIndex_ < 0) return;
    // The plug-in's own set ignores both writes; the host sees two changes.
    for (const float value : {1.0f, osLib_.random01()}) {
        setParameter(programFileIndex_, value);
        announceToHost(kNoticeAutomate, programFileIndex_, value);
    }
}

// ---------------------------------------------------------------- FXP files

int Synth::saveProgramFile(int layer, const char* path) {
    if (!onUserInterfaceSideUnlocked()) return 0;
    void* data = nullptr;
    const int size = getLayerProgramChunk(layer, &data);
    if (size <= 0 || !data || !path || !*path) return 0;
    const std::string file = path;  // the path may live in a buffer the rescans reuse

    // The name the host shows for the current program, without loading a
    // default bank for it.
    char name[vst::kVstMaxProgNameLen] = {};
    const FileList_c* list = hasBankProgramList_ ? bankProgramList_.get() : layerPresetList(clampLayer(currentLayer_));
    const char* listed = list ? list->name(currentProgramIndex(hasBankProgramList_)) : nullptr;
    vstStrncpy(name, listed ? listed : "unknown", sizeof name);

    if (FxpFile_c::write(file.c_str(), programFileId(), name, data, size) != FxpFile_c::Result::kOk) {
        osLib_.errorBox(kSaveErrorTitle, kSaveErrorText);
        return 0;
    }
    // A bank program written over is prepared again before it is selected.
    stampCheckDue_ = true;
    if (sysGlo_.isOn(0, SysGlo_c::kJumpToSaveDir)) {
        if (multiSave_) {
            rescanBankFolders(file.c_str());
            setBankPath(file.c_str());
        } else {
            rescanLayerFolders(layer, file.c_str());
            setLayerPresetPath(layer, file.c_str());
        }
    }
    announceProgramFile();
    return size;
}

int Synth::loadProgramFile(int layer, const char* path) {
    if (!path || !*path || !onUserInterfaceSideUnlocked()) return 0;
    const std::string file = path;
    std::vector<unsigned char> chunk;
    const auto accepted = [this](std::int32_t id) { return isAcceptedPresetId(id); };
    // A state of this plug-in is always shorter than its chunk buffer.
    if (FxpFile_c::read(file.c_str(), accepted, kChunkBufferBytes - 1, chunk) != FxpFile_c::Result::kOk) return 0;
    const int result = setLayerProgramChunk(layer, chunk.data(), static_cast<int>(chunk.size()));
    if (result <= 0) return result;
    if (bankLoadFlag_) {
        setBankPath(file.c_str());
        rescanBankFolders(file.c_str());
    } else {
        setLayerPresetPath(layer, file.c_str());
        rescanLayerFolders(layer, file.c_str());
    }
    announceProgramFile();
    return result;
}

int Synth::loadBankProgramFile(const char* path) {
    if (!path || !*path || !onUserInterfaceSideUnlocked()) return 0;
    const std::string file = path;
    bankLoadFlag_ = true;
    const bool refresh = refreshEnabled_;
    refreshEnabled_ = false;
    const bool globals = synGlo_.parameterSet() != nullptr;
    const int gloTune = globals ? synGlo_.getInt(0, SynGlo_c::kGloTune) : 0;
    const int program = globals ? synGlo_.getInt(0, SynGlo_c::kProgram) : 0;
    const int bank = globals ? synGlo_.getInt(0, SynGlo_c::kBank) : 0;
    int result = 0;
    {
        // The audio side stands still while every set is reset and read.
        const AudioPause pause(*this);
        // Every part goes back to its defaults (the bank program and folder
        // kept) only once the file was read and the reader's walk over its
        // program accepted it: a file that cannot be read, or whose program
        // is refused, changes nothing at all.
        const PendingReset reset(*this, true, program, bank);
        result = loadProgramFile(0, file.c_str());
        if (globals && reset.ran()) {
            storeGlobalSetting(synGlo_, 0, SynGlo_c::kGloTune, gloTune);
            onParameterChanged(0, &synGlo_, SynGlo_c::kGloTune);
        }
    }
    bankLoadFlag_ = false;
    refreshEnabled_ = refresh;
    if (result > 0) selectLayer(0);
    return result;
}

// ---------------------------------------------------------------- imports from the editor

bool Synth::requestFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path) {
    const bool tuning = part == &tuningPart_ && localIndex == NoteFreqTable_c::kLoadCommand;
    const bool import = tuning || (part == &synGlo_ && localIndex == SynGlo_c::kMultiLoad) ||
                        (part == &synGloIns_ && localIndex == SynGloIns_c::kPresetLoadPath);
    if (!import || !path || !*path) return false;
    const std::size_t length = strnlen(path, Parameter_c::kMaxTextLength);
    char* copy = new (std::nothrow) char[length + 1];
    bool posted = false;
    if (copy) {
        std::memcpy(copy, path, length);
        copy[length] = '\0';
        BufferedCommand command;
        command.type = cmd::kFileImport;
        command.a = static_cast<std::int16_t>(row);
        command.b = static_cast<std::int16_t>(mapIndex);
        command.c = static_cast<std::int16_t>(localIndex);
        command.pointer1 = copy;
        command.pointer2 = part;
        command.ownsText = true;
        posted = idleQueue_.push(command, CmdBuffer_c::kAppend);
    }
    // A request that cannot wait for the idle is not lost without a word.
    if (!posted) {
        const char* text = tuning ? kTuningLoadErrorText : kPresetLoadErrorText;
        if (onUserInterfaceSideUnlocked())
            osLib_.errorBox(kLoadErrorTitle, text);
        else
            postErrorBox(kLoadErrorTitle, text);
    }
    return true;
}

void Synth::runFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path) {
    if (!path || !*path) return;
    bool taken = false;
    const char* refusal = kPresetLoadErrorText;
    if (part == &synGlo_ && localIndex == SynGlo_c::kMultiLoad) {
        taken = loadBankProgramFile(path) > 0;
    } else if (part == &synGloIns_ && localIndex == SynGloIns_c::kPresetLoadPath) {
        taken = loadProgramFile(clampLayer(row), path) > 0;
    } else if (part == &tuningPart_ && localIndex == NoteFreqTable_c::kLoadCommand) {
        refusal = kTuningLoadErrorText;
        taken = tuningPart_.importFile(path);
        if (taken) refreshParameterControl(mapIndex, true);
    } else {
        return;
    }
    if (!taken) osLib_.errorBox(kLoadErrorTitle, refusal);
}

// ---------------------------------------------------------------- stored programs

void Synth::clearProgramChunk(int slot, int kind) {
    const int slots = kind == kKindFx ? dims_.fxProgramSlots : dims_.layerProgramSlots;
    if (slot < 0 || slot >= slots) return;
    replaceStoredProgram(slot, kind, nullptr);
    Instrument_c* layer = kind == kKindFx ? nullptr : instrument(slot);
    if (layer) layer->programLock().lock();
    for (int r = 2; r < rowCount_; ++r)
        if (rows_[r].set && rows_[r].kind == kind && rows_[r].set->hasRow(slot)) rows_[r].set->resetRow(slot);
    if (layer) layer->programLock().unlock();
    if (kind == kKindFx)
        initFxPart(slot);
    else
        initLayer(slot);
}

int Synth::getFxProgramChunk(int slot, void** data) {
    if (slot < 0 || slot >= dims_.fxProgramSlots) return -1;
    if (!data) return -2;
    *data = nullptr;
    buildFxProgram(slot);
    MemC_c* program = storedProgram(slot, kKindFx);
    if (!program || !program->data()) return 0;
    *data = program->data();
    return program->getSize();
}

// ---------------------------------------------------------------- module files

void Synth::storeModuleFolder(const char* moduleName) {
    const std::string& base = moduleFolder();
    if (base.empty() || !moduleName || !*moduleName) return;
    const std::string valueName = productName_ + "Mod_" + moduleName;
    char existing[Disk_c::kMaxPath + 1];
    if (osLib_.readRegistryString(valueName.c_str(), existing, sizeof existing)) return;
    std::string folder = base;
    if (!Disk_c::appendName(folder, productName_ + "Mod") || !Disk_c::appendName(folder, moduleName)) return;
    osLib_.writeRegistryString(valueName.c_str(), folder.c_str());
}

bool Synth::postModuleCommand(Part_c* part, int row, int command, char* ownedName) {
    BufferedCommand posted;
    posted.type = kModuleCommand;
    posted.a = static_cast<std::int16_t>(std::clamp(row, -32768, 32767));
    posted.b = static_cast<std::int16_t>(std::clamp(command, -32768, 32767));
    posted.pointer1 = ownedName;
    posted.pointer2 = part;
    posted.ownsText = ownedName != nullptr;
    return idleQueue_.push(posted, CmdBuffer_c::kAppend);
}
