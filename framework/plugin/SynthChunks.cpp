// The plug-in's state as opaque chunks: the bank (synth globals, per-layer
// globals, tuning, one program per layer) and the layer program (the part
// chunks of one layer's module rows), the host's getChunk and setChunk, and
// the readers that put a chunk back into the parameter sets.
//
// Chunks come from outside (hosts, files): every block's size is checked
// against the bytes that remain before it is used, and a chunk that is
// refused leaves what was loaded before. Loading a bank first builds a copy of
// the current state; a bank or program that fails part-way is undone by
// reading that copy back.
//
// Threads: getChunk and setChunk run on the user-interface side. The bank
// reader stops the audio side (loading flag, waiting for inAudio) before it
// resets or writes any parameter set; each layer program is applied under
// the layer's program lock, which the layer's render also takes. Both hold
// the parameter locks of what they change, so that host automation (which
// only tries them) is retried at the next block instead of writing beside
// the load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Part.h"
#include "framework/parts/PartChunk.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/MemC.h"
#include "platform/os/ThreadRole.h"

namespace {

constexpr std::int32_t kTagProg = typeIdOf("PROG");
constexpr std::int32_t kTagFxpg = typeIdOf("FXPG");
constexpr std::int32_t kTagSyg1 = typeIdOf("SYG1");
constexpr std::int32_t kTagTun0 = typeIdOf("TUN0");
constexpr std::int32_t kTagEcs1 = typeIdOf("ECS1");
constexpr std::int32_t kTagMid1 = typeIdOf("MID1");
constexpr int kHeaderBytes = 12;

// The legacy header form stores the size through a fixed invertible mapping:
// rotated left by 7 bits, then combined with a mask.
constexpr std::uint32_t kLegacyMask = 0x5A3C96E1u;
std::uint32_t legacySizeFromStored(std::uint32_t stored) {
    const std::uint32_t x = stored ^ kLegacyMask;
    return (x >> 7) | (x << 25);
}

struct BlockHeader {
    std::int32_t tag = 0;
    std::int32_t size = 0;
    std::int32_t order = 0;
    bool legacy = false;  // stored in the legacy form (negative order word)
};

// Reads the header at the reader's position. False when the header or the
// block it announces does not fit into what remains, or announces less than
// a header: the walk must end there.
bool readBlockHeader(const ChunkReader_c& at, BlockHeader& header) {
    ChunkReader_c reader = at;
    std::int32_t tag = 0, size = 0, order = 0;
    if (!reader.readInt(tag) || !reader.readInt(size) || !reader.readInt(order)) return false;
    const bool legacy = order < 0;
    if (legacy) {
        order = ~order;
        size = static_cast<std::int32_t>(legacySizeFromStored(static_cast<std::uint32_t>(size)));
    }
    if (size < kHeaderBytes || size > at.remaining()) return false;
    header.tag = tag;
    header.size = size;
    header.order = order;
    header.legacy = legacy;
    return true;
}

// A part block as the part chunk reader takes it: the block in place, or,
// for a block in the legacy form, a copy whose size and order words hold the
// decoded values. Loaders run on the user-interface side, where the copy may
// allocate; an empty data() means the copy could not be made.
class PlainPartBlock {
public:
    PlainPartBlock(const std::uint8_t* bytes, const BlockHeader& header) : data_(bytes), size_(header.size) {
        if (!header.legacy || !bytes) return;
        try {
            copy_.assign(bytes, bytes + header.size);
        } catch (const std::bad_alloc&) {
            data_ = nullptr;
            return;
        }
        ChunkWriter_c words(copy_.data(), kHeaderBytes);
        words.writeInt(header.tag);
        words.writeInt(header.size);
        words.writeInt(header.order);
        data_ = copy_.data();
    }
    const std::uint8_t* data() const { return data_; }
    int size() const { return size_; }

private:
    const std::uint8_t* data_;
    int size_;
    std::vector<std::uint8_t> copy_;
};

void tagText(std::int32_t tag, char (&text)[5]) { typeIdText(tag, text); }

}  // namespace

// ---------------------------------------------------------------- host side

vst::VstInt32 Synth::getChunk(void** data, bool isPreset) {
    if (data) *data = nullptr;
    if (!opened_.load() || !data) return 0;
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    // Kore asks for the chunk without ever calling idle: the program and
    // folder changes still waiting must land before the state is saved.
    if (hostKind_ == kHostKore) processIdleCommands();
    publishVoiceCounts();
    // A consistent state while audio runs: no write lands while the sets are
    // copied (writes from the audio side are retried next block).
    const ParameterLocksScope locked(*this);
    if (isPreset) return std::max(getLayerProgramChunk(currentLayer_, data), 0);
    return buildBankChunk(data, 0, dims_.layerProgramSlots - 1, 0, dims_.fxProgramSlots - 1, true, true, true);
}

vst::VstInt32 Synth::setChunk(void* data, vst::VstInt32 size, bool isPreset) {
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    processIdleCommands();
    if (!opened_.load()) return 0;
    // Shorter than one block header, or longer than any state this plug-in
    // can hold: refused before anything changes.
    if (!data || size < kHeaderBytes || size >= kChunkBufferBytes) return -1;
    // The host may hand back a buffer that getChunk gave it, which the load
    // itself rebuilds: read from a copy.
    std::vector<unsigned char> copy;
    try {
        copy.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    int result = 0;
    if (isPreset) {
        const int layer = clampLayer(currentLayer_);
        // The layers' renders stay out until the program and the follow-up
        // writes are in place.
        const ParameterLocksScope locked(*this);
        result = setLayerProgramChunk(currentLayer_, copy.data(), size);
        if (result >= 0) {
            storeLayerSetting(layer, SynGloIns_c::kNotesOn, 0);
            onLayerProgramLoaded(layer);
        }
    } else {
        // The audio side stands still for the whole load, and automation
        // (which only tries the parameter locks) waits for the next block.
        const AudioPause pause(*this);
        const ParameterLocksScope locked(*this);
        result = loadBank(copy.data(), size, false, true);
        if (result >= 0) {
            outputsProbed_.store(false);
            for (int layer = 0; layer < dims_.layers; ++layer) storeLayerSetting(layer, SynGloIns_c::kNotesOn, 0);
            // The program lists follow the files the restored bank names.
            for (int layer = 0; layer < dims_.layers; ++layer) {
                std::string path = layerPresetPath(layer) ? layerPresetPath(layer) : "";
                rebaseOnPresetRoot(path);
                rescanLayerFolders(layer, path.c_str());
            }
            if (multiIntoLayer_ || bankLoadFlag_) rescanBankFolders(std::string(bankPath()).c_str());
            bankLoaded_.store(true);
            onLayerProgramsLoaded(0, dims_.layerProgramSlots);
            onFxProgramsLoaded(0, dims_.fxProgramSlots);
        }
    }
    lastSetChunkTime_.store(osLib_.milliseconds());
    chunkSetOnce_.store(true);
    return result;
}

// A whole bank from outside: checked whole before anything changes. The
// current state is kept as a bank of our own and read back should the load
// still fail part-way.
std::vector<unsigned char> Synth::currentBankCopy() {
    void* built = nullptr;
    const int bytes =
        buildBankChunk(&built, 0, dims_.layerProgramSlots - 1, 0, dims_.fxProgramSlots - 1, true, true, true);
    if (bytes <= 0 || !built) return {};
    const auto* first = static_cast<unsigned char*>(built);
    return std::vector<unsigned char>(first, first + bytes);
}

int Synth::loadBank(const void* data, int size, bool withoutGlobals, bool resetFirst) {
    if (!data || size < kHeaderBytes) return -1;
    if (!isBankChunkWellFormed(data, size, withoutGlobals)) return -1;
    // No parameter write lands while the sets are saved and replaced (host
    // automation meanwhile is retried at the next block).
    const ParameterLocksScope locked(*this);
    const std::vector<unsigned char> previous = currentBankCopy();
    // Banks of this plug-in carry no controller assignments: the table is
    // kept apart, for a bank whose "ECS1" block was read before it failed.
    std::vector<unsigned char> previousTable;
    if (const ParaSet_c* table = controllerTable_.parameterSet()) {
        previousTable.assign(static_cast<std::size_t>(table->chunkSize(0)), 0);
        if (table->writeChunk(previousTable.data(), static_cast<int>(previousTable.size()), 0) <= 0)
            previousTable.clear();
    }
    // The audio side stands still before any set is reset.
    const StateLoad load(*this, -1);
    if (resetFirst) resetPartsToDefaults();
    layersReadFromBank_.assign(static_cast<std::size_t>(std::max(dims_.layers, 0)), false);
    const int result = parseBankChunk(data, size, 0, 0, withoutGlobals);
    if (result >= 0) {
        // A layer the bank carries no program for stays at the defaults it
        // was reset to: it is re-initialised as a loaded program would be,
        // so that its modules and change rules follow those defaults.
        if (resetFirst)
            for (int layer = 0; layer < dims_.layers; ++layer)
                if (!layersReadFromBank_[static_cast<std::size_t>(layer)]) initLayer(layer);
        return result;
    }
    resetPartsToDefaults();
    restoringBank_ = true;
    if (!previous.empty()) parseBankChunk(previous.data(), static_cast<int>(previous.size()), 0, 0, false);
    restoringBank_ = false;
    if (!previousTable.empty())
        controllerTable_.readTableChunk(previousTable.data(), static_cast<int>(previousTable.size()));
    return -1;
}

// The registry row that reads a bank-level part block: the synth globals
// (row 0) and the global parts. Layer and fx parts travel only inside
// programs. -1 when none matches.
int Synth::bankPartRow(std::int32_t tag, int order) const {
    for (int r = 0; r < rowCount_; ++r) {
        if (r == 1 || (r >= 2 && rows_[r].kind != kKindGlobal)) continue;
        if (rows_[r].typeId == tag && rows_[r].order == order && rows_[r].set) return r;
    }
    return -1;
}

// Everything the bank reader would refuse, found without changing anything:
// block framing, the programs inside, and every part block against its set.
// Reports the first fault as the reader does.
bool Synth::isBankChunkWellFormed(const void* data, int size, bool withoutGlobals) {
    if (!data || size < kHeaderBytes) return false;
    ChunkReader_c reader(data, size);
    while (!reader.atEnd()) {
        BlockHeader block;
        if (!readBlockHeader(reader, block)) {
            bankLoadError(0, -1, reader.remaining());
            return false;
        }
        const std::uint8_t* bytes = reader.peek(block.size);
        const std::uint8_t* body = bytes + kHeaderBytes;
        const int bodySize = block.size - kHeaderBytes;
        bool ok = true;
        if (block.tag == kTagProg || block.tag == kTagFxpg) {
            const int kind = block.tag == kTagProg ? kKindLayer : kKindFx;
            ok = bodySize < kLayerChunkLimit && isProgramChunkWellFormed(block.order, kind, body, bodySize);
        } else if (block.tag == kTagMid1) {
        } else if (block.tag == kTagEcs1) {
            // The table's one row; a block for another row is passed over.
            const ParaSet_c* set = controllerTable_.parameterSet();
            const PlainPartBlock part(bytes, block);
            ok = withoutGlobals ||
                 (set && (!set->hasRow(block.order) || set->checkChunk(part.data(), part.size(), block.order) >= 0));
        } else if (block.tag == kTagSyg1) {
            const ParaSet_c* set = synGloIns_.parameterSet();
            const PlainPartBlock part(bytes, block);
            ok = set && (!set->hasRow(block.order) || set->checkChunk(part.data(), part.size(), block.order) >= 0);
        } else if (block.tag == kTagTun0) {
            const ParaSet_c* set = tuningPart_.parameterSet();
            const PlainPartBlock part(bytes, block);
            ok = withoutGlobals || (set && set->checkChunk(part.data(), part.size(), block.order) >= 0);
        } else {
            const int r = bankPartRow(block.tag, block.order);
            const PlainPartBlock part(bytes, block);
            ok = r >= 0 && rows_[r].set->checkChunk(part.data(), part.size(), 0) >= 0;
        }
        if (!ok) {
            bankLoadError(block.tag, block.order, block.size);
            return false;
        }
        reader.skip(block.size);
    }
    return true;
}

// The checks of parsePartChunk on a program that is not stored yet. An empty
// program passes (it resets the slot). Posts the reader's message.
bool Synth::isProgramChunkWellFormed(int slot, int kind, const void* data, int size) {
    if (!data || size < 0) return false;
    ChunkReader_c reader(data, size);
    while (!reader.atEnd()) {
        BlockHeader block;
        if (!readBlockHeader(reader, block)) {
            postFormatMismatch(0, -1);
            return false;
        }
        const PlainPartBlock part(reader.peek(block.size), block);
        const int r = programPartRow(kind, block.tag, block.order);
        const bool ok =
            r >= 0 ? rows_[r].set->checkChunk(part.data(), part.size(), slot) >= 0 : isIgnoredChunkTag(block.tag);
        if (!ok) {
            postFormatMismatch(block.tag, block.order);
            return false;
        }
        reader.skip(block.size);
    }
    return true;
}

// The module row of a program's part block: a layer or fx row (from row 2)
// with the block's type id and order; -1 when none matches.
int Synth::programPartRow(int kind, std::int32_t tag, int order) const {
    for (int r = 2; r < rowCount_; ++r)
        if (rows_[r].kind == kind && rows_[r].typeId == tag && rows_[r].order == order && rows_[r].set) return r;
    return -1;
}

// ---------------------------------------------------------------- building

int Synth::buildBankChunk(void** data, int firstLayer, int lastLayer, int firstFx, int lastFx, bool withSynthGlobals,
                          bool withGlobalParts, bool withTuning) {
    if (data) *data = nullptr;
    if (!data || !chunkBuffer_) return 0;
    for (int l = firstLayer; l <= lastLayer; ++l) buildLayerProgram(l);
    for (int f = firstFx; f <= lastFx; ++f) buildFxProgram(f);

    ParaSet_c* synthSet = rowCount_ > 0 ? rows_[0].set : nullptr;
    ParaSet_c* layerSet = synGloIns_.parameterSet();
    ParaSet_c* tuningSet = tuningPart_.parameterSet();
    long long total = 0;
    if (withSynthGlobals) {
        if (!synthSet) return 0;
        total += synthSet->chunkSize(0);
    }
    if (!layerSet) return 0;
    for (int l = firstLayer; l <= lastLayer; ++l) total += layerSet->chunkSize(l);
    if (withGlobalParts)
        for (int r = 2; r < rowCount_; ++r)
            if (rows_[r].set && rows_[r].kind == kKindGlobal) total += rows_[r].set->chunkSize(0);
    if (withTuning) {
        if (!tuningSet) return 0;
        total += tuningSet->chunkSize(0);
    }
    for (int l = firstLayer; l <= lastLayer; ++l)
        if (MemC_c* program = storedProgram(l, kKindLayer)) total += kHeaderBytes + program->getSize();
    for (int f = firstFx; f <= lastFx; ++f)
        if (MemC_c* program = storedProgram(f, kKindFx)) total += kHeaderBytes + program->getSize();
    if (total >= kChunkBufferBytes) return 0;

    ChunkWriter_c writer(chunkBuffer_.get(), kChunkBufferBytes);
    auto writePart = [&](const ParaSet_c* set, int row, int orderWord, bool overwriteOrder) {
        const int start = writer.position();
        const int size = set->chunkSize(row);
        if (!writer.writeZeros(size)) return false;
        if (set->writeChunk(chunkBuffer_.get() + start, size, row) != size) return false;
        return !overwriteOrder || writer.patchWord(start + 8, static_cast<std::uint32_t>(orderWord));
    };
    if (withSynthGlobals && !writePart(synthSet, 0, 0, false)) return 0;
    for (int l = firstLayer; l <= lastLayer; ++l)
        if (!writePart(layerSet, l, l - firstLayer, true)) return 0;
    if (withGlobalParts)
        for (int r = 2; r < rowCount_; ++r)
            if (rows_[r].set && rows_[r].kind == kKindGlobal && !writePart(rows_[r].set, 0, 0, false)) return 0;
    if (withTuning && !writePart(tuningSet, 0, 0, true)) return 0;
    auto writePrograms = [&](int first, int last, int kind, std::int32_t tag) {
        for (int slot = first; slot <= last; ++slot) {
            MemC_c* program = storedProgram(slot, kind);
            if (!program) continue;
            if (!program->data() || program->getSize() < 1) return false;
            writer.writeInt(tag);
            writer.writeInt(kHeaderBytes + program->getSize());
            writer.writeInt(slot - first);
            writer.writeBytes(program->data(), program->getSize());
        }
        return writer.ok();
    };
    if (!writePrograms(firstLayer, lastLayer, kKindLayer, kTagProg)) return 0;
    if (!writePrograms(firstFx, lastFx, kKindFx, kTagFxpg)) return 0;
    if (!writer.ok()) return 0;
    *data = chunkBuffer_.get();
    return writer.position();
}

MemC_c* Synth::storedProgram(int slot, int kind) const {
    MemC_c** table = kind == kKindFx ? fxProgramChunks_ : layerProgramChunks_;
    const int slots = kind == kKindFx ? dims_.fxProgramSlots : dims_.layerProgramSlots;
    if (!table || slot < 0 || slot >= slots) return nullptr;
    return table[slot];
}

void Synth::replaceStoredProgram(int slot, int kind, MemC_c* program) {
    MemC_c** table = kind == kKindFx ? fxProgramChunks_ : layerProgramChunks_;
    const int slots = kind == kKindFx ? dims_.fxProgramSlots : dims_.layerProgramSlots;
    if (!table || slot < 0 || slot >= slots) {
        delete program;
        return;
    }
    delete table[slot];
    table[slot] = program;
}

void Synth::buildPartChunk(int slot, int kind) {
    replaceStoredProgram(slot, kind, nullptr);
    if (kind == kKindLayer && !hasLayerProgram(slot)) return;
    long long total = 0;
    for (int r = 2; r < rowCount_; ++r) {
        if (rows_[r].kind != kind) continue;
        if (!rows_[r].set) return;
        total += rows_[r].set->chunkSize(slot);
    }
    if (total >= kChunkBufferBytes) return;
    auto* program = new (std::nothrow) MemC_c(static_cast<int>(total));
    if (!program || (!program->data() && total > 0)) {
        delete program;
        return;
    }
    int position = 0;
    for (int r = 2; r < rowCount_ && position < total; ++r) {
        if (rows_[r].kind != kind) continue;
        if (!rows_[r].set) break;
        const int written =
            rows_[r].set->writeChunk(program->data() + position, static_cast<int>(total) - position, slot);
        position += written & ~3;
    }
    replaceStoredProgram(slot, kind, program);
}

void Synth::buildLayerProgram(int layer) {
    if (dims_.layerProgramSlots < 1) return;
    buildPartChunk(std::clamp(layer, 0, dims_.layerProgramSlots - 1), kKindLayer);
}

void Synth::buildFxProgram(int slot) {
    if (dims_.fxProgramSlots < 1) return;
    buildPartChunk(std::clamp(slot, 0, dims_.fxProgramSlots - 1), kKindFx);
}

int Synth::getLayerProgramChunk(int layer, void** data) {
    if (layer < 0 || layer >= dims_.layerProgramSlots) return -1;
    if (!data) return -2;
    *data = nullptr;
    buildLayerProgram(layer);
    MemC_c* program = storedProgram(layer, kKindLayer);
    if (!program || !program->data()) return 0;
    *data = program->data();
    return program->getSize();
}

// ---------------------------------------------------------------- storing and applying

int Synth::storeProgramChunk(int slot, int kind, const void* data, int size) {
    if (!data || size <= 0) return -1;
    // A program the reader would refuse changes nothing at all.
    if (!isProgramChunkWellFormed(slot, kind, data, size)) return -1;
    const ParameterLocksScope locked(*this);
    // The program that was there, built from the live parameters, is put
    // back when the new one fails.
    buildPartChunk(slot, kind);
    MemC_c* previous = nullptr;
    if (MemC_c* current = storedProgram(slot, kind)) {
        previous = new (std::nothrow) MemC_c(current->getSize());
        if (previous && !previous->copyFrom(current->data(), current->getSize())) {
            delete previous;
            previous = nullptr;
        }
    }
    auto* program = new (std::nothrow) MemC_c(size);
    if (!program || !program->copyFrom(data, size)) {
        delete program;
        delete previous;
        return -1;
    }
    replaceStoredProgram(slot, kind, program);
    bool applied = kind == kKindFx ? loadFxProgram(slot) : loadLayerProgram(slot);
    if (!applied) {
        replaceStoredProgram(slot, kind, previous);
        previous = nullptr;
        if (kind == kKindFx)
            loadFxProgram(slot);
        else
            loadLayerProgram(slot);
    }
    delete previous;
    if (kind == kKindFx) {
        initFxPart(slot);
        onFxProgramLoaded(slot);
    } else {
        initLayer(slot);
        onLayerProgramLoaded(slot);
    }
    if (refreshEnabled_) {
        refreshEditor();
        // Cubase rescans every parameter on a display update; it learns of a
        // stored program through its own program calls instead.
        if (hostKind_ != kHostCubase) updateDisplayIfAllowed();
    }
    updateReadyState();
    return applied ? size : -1;
}

int Synth::setLayerProgramChunk(int layer, const void* data, int size) {
    if (!data || size <= 0) return -1;
    if (layer < 0 || layer >= dims_.layerProgramSlots || !instrument(layer) || layer >= dims_.layers) return 0;
    const StateLoad load(*this, layer);
    Instrument_c* object = layerTable_[layer];
    object->setActive(false);
    stopLayerVoices(layer);
    const int result = storeProgramChunk(layer, kKindLayer, data, size);
    object->setActive(true);
    return result;
}

bool Synth::isLayerProgramChunkReadable(int layer, const void* data, int size) {
    if (!data || size <= 0) return false;
    return isProgramChunkWellFormed(layer, kKindLayer, data, size);
}

int Synth::setFxProgramChunk(int slot, const void* data, int size) {
    if (!data || size <= 0) return -1;
    if (slot < 0 || slot >= dims_.fxProgramSlots || !fxPartTable_ || !fxPartTable_[slot]) return 0;
    const StateLoad load(*this, -1);
    auto* object = dynamic_cast<Instrument_c*>(fxPartTable_[slot]);
    if (object) {
        object->setActive(false);
        object->panic();
    }
    const int result = storeProgramChunk(slot, kKindFx, data, size);
    if (object) object->setActive(true);
    return result;
}

bool Synth::loadLayerProgram(int layer) {
    Instrument_c* object = instrument(layer);
    if (!object || dims_.layerProgramSlots < 1) return false;
    layer = std::clamp(layer, 0, dims_.layerProgramSlots - 1);
    object->programLock().lock();
    const bool ok = parsePartChunk(layer, kKindLayer);
    object->programLock().unlock();
    return ok;
}

bool Synth::loadFxProgram(int slot) {
    if (dims_.fxProgramSlots < 1 || !fxPartTable_) return false;
    slot = std::clamp(slot, 0, dims_.fxProgramSlots - 1);
    auto* object = dynamic_cast<Instrument_c*>(fxPartTable_[slot]);
    if (object) object->programLock().lock();
    const bool ok = parsePartChunk(slot, kKindFx);
    if (object) object->programLock().unlock();
    return ok;
}

bool Synth::parsePartChunk(int slot, int kind) {
    MemC_c* program = storedProgram(slot, kind);
    if (!program || !program->data()) return false;
    for (int r = 2; r < rowCount_; ++r)
        if (rows_[r].set && rows_[r].kind == kind && rows_[r].set->hasRow(slot)) rows_[r].set->resetRow(slot);
    ChunkReader_c reader(program->data(), program->getSize());
    while (!reader.atEnd()) {
        BlockHeader block;
        if (!readBlockHeader(reader, block)) {
            // A block that does not fit what remains: the data is damaged.
            postFormatMismatch(0, -1);
            return false;
        }
        const PlainPartBlock part(reader.peek(block.size), block);
        const int matched = programPartRow(kind, block.tag, block.order);
        if (matched >= 0) {
            if (rows_[matched].set->readChunk(part.data(), part.size(), slot) < 0) {
                postFormatMismatch(block.tag, block.order);
                return false;
            }
        } else if (!isIgnoredChunkTag(block.tag)) {
            postFormatMismatch(block.tag, block.order);
            return false;
        }
        reader.skip(block.size);
    }
    return true;
}

void Synth::postFormatMismatch(std::int32_t tag, int order) {
    char tagName[5];
    tagText(tag, tagName);
    char text[96];
    std::snprintf(text, sizeof(text), "format mismatch %s Order %ld", tag ? tagName : "----", static_cast<long>(order));
    postErrorBox("Load Error", text);
}

// ---------------------------------------------------------------- banks

int Synth::parseBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals) {
    MemC_c wrapper(size, const_cast<void*>(data));
    if (!data || size < 0 || !wrapper.data()) return -1;
    const AudioPause pause(*this);
    ChunkReader_c reader(wrapper.data(), wrapper.getSize());
    bool failed = false;
    while (!reader.atEnd()) {
        BlockHeader block;
        if (!readBlockHeader(reader, block)) {
            bankLoadError(0, -1, reader.remaining());
            failed = true;
            break;
        }
        const std::uint8_t* bytes = reader.peek(block.size);
        const std::uint8_t* body = bytes + kHeaderBytes;
        const int bodySize = block.size - kHeaderBytes;
        bool ok = true;
        if (block.tag == kTagProg) {
            // A bank inside a bank is refused: its size would make the
            // layer's reader take it as a whole bank again.
            const int layer = layerBase + block.order;
            const int stored = bodySize < kLayerChunkLimit ? setLayerProgramChunk(layer, body, bodySize) : -1;
            ok = stored >= 0;
            if (stored > 0 && layer >= 0 && layer < static_cast<int>(layersReadFromBank_.size()))
                layersReadFromBank_[static_cast<std::size_t>(layer)] = true;
        } else if (block.tag == kTagFxpg) {
            ok = bodySize < kLayerChunkLimit && setFxProgramChunk(fxBase + block.order, body, bodySize) >= 0;
        } else if (block.tag == kTagMid1) {
            // Skipped: MIDI blocks carry nothing for this plug-in.
        } else if (block.tag == kTagEcs1) {
            // Controller assignments (banks of an earlier layout; this
            // plug-in writes none into its banks).
            if (!withoutGlobals) {
                const ParaSet_c* set = controllerTable_.parameterSet();
                if (!set) return -1;
                const PlainPartBlock part(bytes, block);
                if (set->hasRow(block.order)) ok = controllerTable_.readTableChunk(part.data(), part.size());
            }
        } else if (block.tag == kTagSyg1) {
            ParaSet_c* set = synGloIns_.parameterSet();
            const int row = layerBase + block.order;
            if (!set) return -1;
            // A layer this plug-in does not have is passed over.
            const PlainPartBlock part(bytes, block);
            if (set->hasRow(row)) ok = set->readChunk(part.data(), part.size(), row) >= 0;
        } else if (block.tag == kTagTun0) {
            if (!withoutGlobals) {
                ParaSet_c* set = tuningPart_.parameterSet();
                if (!set) return -1;
                const PlainPartBlock part(bytes, block);
                ok = set->readChunk(part.data(), part.size(), block.order) >= 0;
                if (ok) tuningPart_.parameterChanged(0, -1);
            }
        } else {
            const int r = bankPartRow(block.tag, block.order);
            const PlainPartBlock part(bytes, block);
            ok = r >= 0 && rows_[r].set->readChunk(part.data(), part.size(), 0) >= 0;
        }
        if (!ok) {
            bankLoadError(block.tag, block.order, block.size);
            failed = true;
            break;
        }
        reader.skip(block.size);
    }
    if (failed) return -1;
    selectLayer(synGlo_.getInt(0, SynGlo_c::kEditIns));
    if (hasBankProgramList_) {
        curProgram = synGlo_.getInt(0, SynGlo_c::kProgram);
        currentFolderIndex_ = synGlo_.getInt(0, SynGlo_c::kBank);
        if (!restoringBank_) rescanBankFolders(std::string(bankPath()).c_str());
    } else {
        curProgram = layerSetting(currentLayer_, SynGloIns_c::kProgram);
    }
    int soloed = 0;
    for (int l = 0; l < dims_.layers; ++l) soloed += layerSetting(l, SynGloIns_c::kSolo) != 0 ? 1 : 0;
    soloedCount_ = soloed;
    return size;
}

void Synth::bankLoadError(std::int32_t tag, int order, int size) {
    char tagName[5];
    tagText(tag, tagName);
    char text[128];
    std::snprintf(text, sizeof(text), "format mismatch %s Order %ld Size %ld", tag ? tagName : "----",
                  static_cast<long>(order), static_cast<long>(size));
    // At once on the user-interface side; from anywhere else through the idle queue.
    if (onUserInterfaceSideUnlocked())
        osLib_.errorBox("Bank Load Error", text);
    else
        postErrorBox("Bank Load Error", text);
}
