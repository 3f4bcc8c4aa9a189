#include "framework/plugin/ModuleManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/Disk.h"

namespace {

constexpr int kChunkHeaderBytes = 12;

// The clipboard of every instance in the process; all zero before the first copy.
struct Clipboard {
    std::mutex mutex;
    unsigned char bytes[ModuleManager_c::kClipboardBytes] = {};
};

Clipboard& clipboard() {
    static Clipboard board;
    return board;
}

std::int32_t readWord(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

ModuleManager_c::ModuleManager_c(Synth* owner) : owner_(owner), dialog_(owner) {}

int ModuleManager_c::checkModuleImage(const unsigned char* data, std::size_t size, std::int32_t typeId, int limit) {
    if (!data || size < static_cast<std::size_t>(kChunkHeaderBytes)) return -1;
    if (readWord(data) != typeId) return -1;
    const std::int32_t n = readWord(data + 4);
    if (n < kChunkHeaderBytes || n > limit || static_cast<std::size_t>(n) > size) return -1;
    return n;
}

void ModuleManager_c::clearClipboard() {
    Clipboard& board = clipboard();
    std::lock_guard<std::mutex> guard(board.mutex);
    std::memset(board.bytes, 0, sizeof board.bytes);
}

void ModuleManager_c::runCommand(Part_c* part, int row, int command, const char* moduleName) {
    if (!owner_ || !part || !moduleName) return;
    // Dialogs and files block: only on the user-interface side, outside any
    // parameter write; from anywhere else the command waits for the idle drain.
    if (!Synth::isUserInterfaceSideUnlocked()) {
        const std::size_t length = std::strlen(moduleName);
        char* name = new (std::nothrow) char[length + 1];
        if (!name) return;
        std::memcpy(name, moduleName, length + 1);
        owner_->postModuleCommand(part, row, command, name);
        return;
    }
    // One file dialog at a time: a load or save asked for while one is still
    // open (hidden behind the host's window, or hung) closes it unanswered
    // and opens its own, so that the buttons never go dead.
    char product[vst::kVstMaxProductStrLen] = {};
    if (!owner_->getProductString(product)) return;

    dialog_.setRegistryName((std::string(product) + "_MOD_" + moduleName).c_str());
    dialog_.setFilterDescription((std::string(moduleName) + " Module Parameters").c_str());
    dialog_.setPattern("*.MOD");
    dialog_.setFurtherPatterns({});
    dialog_.setTitle(moduleName);
    switch (command) {
        case kLoad:
        case kSave:
            dialog_.setMode(command == kLoad ? FileDialog_c::kOpen : FileDialog_c::kSave);
            owner_->storeModuleFolder(moduleName);
            dialogPart_ = part;
            dialogRow_ = row;
            dialogCommand_ = command;
            dialog_.begin();
            pollDialog();
            return;
        case kCopy:
            copyModule(part, row);
            return;
        case kPaste:
            pasteModule(part, row);
            owner_->refreshEditor();
            return;
        case kInitialise:
            initialiseModule(part, row);
            owner_->refreshEditor();
            return;
        default:
            return;
    }
}

void ModuleManager_c::initialiseModule(Part_c* part, int row) {
    // The part's values and instances change: the audio side stands still.
    const Synth::AudioPause pause(*owner_);
    part->resetParameterRows(row, row + 1);
}

void ModuleManager_c::pollDialog() {
    if (!dialogPart_ || !dialog_.poll()) return;
    Part_c* const part = dialogPart_;
    dialogPart_ = nullptr;
    const std::string path = dialog_.chosenPath();
    if (dialogCommand_ == kLoad) {
        // A file the loader refused changed nothing, and the musician is
        // told; a cancelled dialog is not.
        if (!path.empty() && !loadModule(part, path.c_str(), dialogRow_))
            OsLib_c().errorBox("Load Error", "This module could not be loaded!");
        owner_->refreshEditor();
    } else if (!path.empty() && !saveModule(part, path.c_str(), dialogRow_)) {
        // A file the disk refused is reported; a cancelled dialog is not.
        OsLib_c().errorBox("Save Error", "This module could not be saved!");
    }
}

bool ModuleManager_c::loadModule(Part_c* part, const char* path, int row) {
    if (!part || !path || !owner_ || !owner_->instrument(row) || path[0] == '\0') return false;
    Disk_c disk;
    if (!disk.openRead(path)) return false;
    const long long fileSize = disk.fileSize();
    unsigned char header[kChunkHeaderBytes];
    if (fileSize < kChunkHeaderBytes || disk.read(header, kChunkHeaderBytes) != kChunkHeaderBytes) return false;
    // The header decides, before any allocation, how much is read.
    const std::size_t available = static_cast<std::size_t>(std::min<long long>(fileSize, kMaxModuleBytes));
    const int n = checkModuleImage(header, available, part->getTypeId(), kMaxModuleBytes);
    if (n < 0 || !disk.seek(0)) return false;
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (disk.read(bytes.data(), n) != n) return false;
    disk.close();
    return loadModuleImage(part, bytes.data(), bytes.size(), row);
}

bool ModuleManager_c::loadModuleImage(Part_c* part, const unsigned char* data, std::size_t size, int row) {
    if (!part || !owner_ || !owner_->instrument(row)) return false;
    const int n = checkModuleImage(data, size, part->getTypeId(), kMaxModuleBytes);
    if (n < 0) return false;
    return applyChunk(part, row, data, n, true);
}

bool ModuleManager_c::applyChunk(Part_c* part, int row, const unsigned char* data, int size, bool stopLayer) {
    ParaSet_c* set = part->parameterSet();
    if (!set || set->checkChunk(data, size, row) < 0) return false;
    Instrument_c* layer = owner_->instrument(row);
    // The part's instances, the layer and its voices change: the audio side
    // stands still for the whole load.
    const Synth::AudioPause pause(*owner_);
    if (stopLayer && layer) {
        layer->setActive(false);
        owner_->stopLayerVoices(row);
    }
    // The layer's render waits while its parameters are rewritten; no
    // parameter write lands in between.
    if (layer) {
        layer->programLock().lock();
        layer->parameterLock().lock();
    }
    Lock_c* valuesLock = owner_->valuesLockOf(part);
    acquireLock(valuesLock);
    const bool read = set->readChunk(data, size, row) >= 0;
    releaseLock(valuesLock);
    if (layer) {
        layer->parameterLock().unlock();
        layer->programLock().unlock();
    }
    if (stopLayer) {
        part->parameterChanged(row, -1);
        owner_->propagateParameterLinks(-1, 0.0f);
    } else if (read) {
        // A paste sends the part no change report, but the part's instances
        // must still take the pasted values (the arpeggiator unpacks its
        // pattern only when told).
        owner_->updateInstancesOfPart(Part_c::kRefresh, row, part, -1);
    }
    owner_->onLayerProgramLoaded(row);
    if (stopLayer && layer) layer->setActive(true);
    return read;
}

bool ModuleManager_c::saveModule(Part_c* part, const char* path, int row) {
    if (!part || !path || path[0] == '\0') return false;
    ParaSet_c* set = part->parameterSet();
    if (!set) return false;
    // A buffer of its own: the plug-in's chunk buffer may still be the
    // host's copy of the last bank.
    const int size = set->chunkSize(row);
    if (size <= 0) return false;
    std::vector<unsigned char> bytes;
    try {
        bytes.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (set->writeChunk(bytes.data(), size, row) != size) return false;
    Disk_c disk;
    if (!disk.openWrite(path)) return false;
    disk.write(bytes.data(), size);
    return disk.commit();
}

bool ModuleManager_c::copyModule(Part_c* part, int row) {
    if (!part || !part->parameterSet()) return false;
    ParaSet_c* set = part->parameterSet();
    const int size = set->chunkSize(row);
    if (size <= 0 || size >= kClipboardBytes) return false;
    unsigned char bytes[kClipboardBytes] = {};
    if (set->writeChunk(bytes, size, row) != size) return false;
    Clipboard& board = clipboard();
    std::lock_guard<std::mutex> guard(board.mutex);
    std::memcpy(board.bytes, bytes, static_cast<std::size_t>(size));
    return true;
}

bool ModuleManager_c::pasteModule(Part_c* part, int row) {
    if (!part || !owner_) return false;
    unsigned char bytes[kClipboardBytes];
    {
        Clipboard& board = clipboard();
        std::lock_guard<std::mutex> guard(board.mutex);
        std::memcpy(bytes, board.bytes, sizeof bytes);
    }
    const int n = checkModuleImage(bytes, sizeof bytes, part->getTypeId(), kClipboardBytes);
    if (n < 0) return false;
    return applyChunk(part, row, bytes, n, false);
}
