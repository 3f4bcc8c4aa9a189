// The plug-in's state as opaque chunks: the bank (synth globals, per-layer
// globals, tuning, one program per layer) and the layer program (the part
// chunks of one layer's module rows), the host's getChunk and setChunk, and
// the readers that put a chunk back into the parameter sets.
//
// Chunks come from outside (hosts, files): every block's size is checked
// against the bytes that remain before it is used. Each chunk kind has one
// reader, which walks the whole chunk once, checks every block against the
// set that takes it and collects what it would read (readProgramChunk,
// readBankChunk); nothing changes, and nothing is reset, until that walk has
// succeeded. What the walk collected is then applied, which cannot fail, so
// a refused chunk leaves the state exactly as it was and an accepted one is
// read whole.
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
#include <memory>
#include <new>
#include <optional>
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
    PlainPartBlock() = default;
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
    // Moving keeps data() valid (the copy's bytes move with it); a copy would not.
    PlainPartBlock(PlainPartBlock&&) = default;
    PlainPartBlock& operator=(PlainPartBlock&&) = default;
    PlainPartBlock(const PlainPartBlock&) = delete;
    PlainPartBlock& operator=(const PlainPartBlock&) = delete;

    const std::uint8_t* data() const { return data_; }
    int size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    int size_ = 0;
    std::vector<std::uint8_t> copy_;
};

// Appends to a reader's list; false when the list cannot grow (the loaders
// run on the user-interface side, where a refused allocation refuses the
// chunk).
template <typename T>
bool append(std::vector<T>& list, T&& item) {
    try {
        list.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The blocks in a chunk's outermost level (a walk reserves its lists to
// that count, so that they hold no room beyond it).
int countBlocks(const void* data, int size) {
    ChunkReader_c reader(data, size);
    int count = 0;
    BlockHeader block;
    while (!reader.atEnd() && readBlockHeader(reader, block)) {
        ++count;
        reader.skip(block.size);
    }
    return count;
}

void tagText(std::int32_t tag, char (&text)[5]) { typeIdText(tag, text); }

}  // namespace

// What the program reader found in a program chunk: the part blocks in
// their order, and the owned copy of the chunk that the store keeps (none
// for a bank program prepared for the audio side: see commitProgram).
struct Synth::ProgramRead {
    int slot = 0;
    int kind = kKindLayer;
    std::unique_ptr<MemC_c> program;
    PartBlockList parts;
    std::uint64_t blocks = 0;  // blocksPrint(parts), once walked
};

// What the bank reader found in a bank chunk, block by block in the
// chunk's order.
struct Synth::BankRead {
    enum class Step { kPart, kTuning, kControllerTable, kProgram };
    struct Item {
        Step step = Step::kPart;
        const PartBlockPool_c::Block* part = nullptr;  // kPart, kTuning, kControllerTable: held by parts
        ProgramRead program;                           // kProgram
    };
    std::vector<Item> items;
    PartBlockList parts;
};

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
    settleHandedWrites();
    // A consistent state while audio runs: no write lands while the sets are
    // copied (writes from the audio side are retried next block). The
    // layers render on: they only try these locks.
    const ParameterValuesScope locked(*this);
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
        // While blocks run, the audio thread applies it, with the follow-up
        // writes, at a block's start. Otherwise the layers' renders stay out
        // until the program and the follow-up writes are in place.
        result = loadLayerProgramThroughAudio(layer, copy.data(), size);
        if (result == kStateNotTaken) {
            const ParameterLocksScope locked(*this);
            result = setLayerProgramChunk(currentLayer_, copy.data(), size);
            if (result >= 0) followLoadedState(layer);
        }
    } else {
        // While blocks run, the audio thread applies the walked state at a
        // block's start; otherwise the audio side stands still for the whole
        // load, and automation (which only tries the parameter locks) waits
        // for the next block.
        result = loadStateThroughAudio(copy.data(), size);
        std::optional<AudioPause> pause;
        std::optional<ParameterLocksScope> locked;
        if (result == kStateNotTaken) {
            pause.emplace(*this);
            locked.emplace(*this);
            result = loadBank(copy.data(), size, false, true);
        }
        if (result >= 0) {
            if (!pause) {
                // The part of the load that belongs to this side (lists and
                // the selected layer; no lock the audio side tries is held).
                selectLayer(synGlo_.getInt(0, SynGlo_c::kEditIns));
                if (hasBankProgramList_) {
                    curProgram = synGlo_.getInt(0, SynGlo_c::kProgram);
                    currentFolderIndex_ = synGlo_.getInt(0, SynGlo_c::kBank);
                    rescanBankFolders(std::string(bankPath()).c_str());
                } else {
                    curProgram = layerSetting(currentLayer_, SynGloIns_c::kProgram);
                }
            }
            if (pause) followLoadedState(-1);
            // The program lists follow the files the restored bank names.
            for (int layer = 0; layer < dims_.layers; ++layer) {
                std::string path = layerPresetPath(layer) ? layerPresetPath(layer) : "";
                rebaseOnPresetRoot(path);
                rescanLayerFolders(layer, path.c_str());
            }
            if (multiIntoLayer_ || bankLoadFlag_) rescanBankFolders(std::string(bankPath()).c_str());
            bankLoaded_.store(true);
            preparePrograms();
        }
    }
    // The host's program calls that follow a restore are held off for a
    // while; a refused state restored nothing, and holds off none.
    if (result >= 0) {
        lastSetChunkTime_.store(osLib_.milliseconds());
        chunkSetOnce_.store(true);
    }
    return result;
}

// What follows a state the host loaded (layer: that layer's program; -1:
// the whole state), with the audio side held: no notes are counted held,
// and the loaded programs' rules apply.
void Synth::followLoadedState(int layer) {
    if (layer >= 0) {
        storeLayerSetting(layer, SynGloIns_c::kNotesOn, 0);
        onLayerProgramLoaded(layer);
        return;
    }
    outputsProbed_.store(false);
    for (int l = 0; l < dims_.layers; ++l) storeLayerSetting(l, SynGloIns_c::kNotesOn, 0);
    onLayerProgramsLoaded(0, dims_.layerProgramSlots);
    onFxProgramsLoaded(0, dims_.fxProgramSlots);
}

// A whole bank from outside. With resetFirst every part goes back to its
// defaults first, once the bank's walk has succeeded.
int Synth::loadBank(const void* data, int size, bool withoutGlobals, bool resetFirst) {
    if (!data || size < kHeaderBytes) return -1;
    if (!resetFirst) return parseBankChunk(data, size, 0, 0, withoutGlobals);
    const PendingReset reset(*this, false, 0, 0);
    return parseBankChunk(data, size, 0, 0, withoutGlobals);
}

Synth::PendingReset::PendingReset(Synth& synth, bool keepSelection, int program, int bank) : synth_(synth) {
    synth_.resetRequest_ = {true, false, keepSelection, program, bank};
}

Synth::PendingReset::~PendingReset() { synth_.resetRequest_ = {}; }

bool Synth::PendingReset::ran() const { return synth_.resetRequest_.ran; }

bool Synth::runPendingReset() {
    ResetRequest& request = resetRequest_;
    if (!request.armed || request.ran) return false;
    request.ran = true;
    resetPartsToDefaults();
    if (request.keepSelection && synGlo_.parameterSet()) {
        storeGlobalSetting(synGlo_, 0, SynGlo_c::kProgram, request.program);
        storeGlobalSetting(synGlo_, 0, SynGlo_c::kBank, request.bank);
    }
    return true;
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

// The bank reader's walk: every block framed, every part block checked
// against the set and row that take it, every program walked by the program
// reader; what would be read is collected in read. Changes nothing. Reports
// the first fault ("Bank Load Error") and answers false there.
bool Synth::readBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals, BankRead& read,
                          bool copyPrograms) {
    read.items.clear();
    read.parts.clear();
    if (!data || size < 0) return false;
    const int blocks = countBlocks(data, size);
    std::vector<int> lists;
    try {
        read.items.reserve(static_cast<std::size_t>(blocks));
    } catch (const std::bad_alloc&) {
        bankLoadError(0, -1, size);
        return false;
    }
    if (!read.parts.reserve(static_cast<std::size_t>(blocks))) {
        bankLoadError(0, -1, size);
        return false;
    }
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
        BankRead::Item item;
        bool ok = true;
        bool take = false;
        // A part block for the set at the row, unless the set has no such
        // row (a layer or table row this plug-in does not have: passed over).
        auto takePart = [&](ParaSet_c* set, int row, BankRead::Step step, bool rowMustExist) {
            if (!set) return false;
            if (!rowMustExist && !set->hasRow(row)) return true;
            const PlainPartBlock part(bytes, block);
            if (!part.data() || set->checkChunk(part.data(), part.size(), row) < 0) return false;
            if (!set->decodeLists(part.data(), part.size(), row, lists)) return false;
            if (!read.parts.add(partBlocks_, set, row, part.data(), part.size(), lists)) return false;
            item.step = step;
            item.part = &read.parts.back();
            take = true;
            return true;
        };
        if (block.tag == kTagProg || block.tag == kTagFxpg) {
            const bool layerProgram = block.tag == kTagProg;
            const int slot = (layerProgram ? layerBase : fxBase) + block.order;
            const int slots = layerProgram ? dims_.layerProgramSlots : dims_.fxProgramSlots;
            // A bank inside a bank is refused: its size would make the
            // layer's reader take it as a whole bank again.
            ok = bodySize < kLayerChunkLimit && readProgramChunk(slot, layerProgram ? kKindLayer : kKindFx, body,
                                                                 bodySize, item.program, copyPrograms);
            // A program for a slot this plug-in does not have is passed over.
            item.step = BankRead::Step::kProgram;
            take = ok && slot >= 0 && slot < slots && programObject(slot, item.program.kind);
        } else if (block.tag == kTagMid1) {
            // Skipped: MIDI blocks carry nothing for this plug-in.
        } else if (block.tag == kTagEcs1) {
            // Controller assignments (banks of an earlier layout; this
            // plug-in writes none into its banks); the table's one row.
            if (!withoutGlobals)
                ok = takePart(controllerTable_.parameterSet(), block.order, BankRead::Step::kControllerTable, false);
        } else if (block.tag == kTagSyg1) {
            ok = takePart(synGloIns_.parameterSet(), layerBase + block.order, BankRead::Step::kPart, false);
        } else if (block.tag == kTagTun0) {
            if (!withoutGlobals) ok = takePart(tuningPart_.parameterSet(), block.order, BankRead::Step::kTuning, true);
        } else {
            const int r = bankPartRow(block.tag, block.order);
            ok = r >= 0 && takePart(rows_[r].set, 0, BankRead::Step::kPart, true);
        }
        if (ok && take) ok = append(read.items, std::move(item));
        if (!ok) {
            bankLoadError(block.tag, block.order, block.size);
            return false;
        }
        reader.skip(block.size);
    }
    return true;
}

// The program reader's walk over one program chunk: each part block goes to
// the module row of the kind with its type id and order, checked against
// that row's set at the slot; retired tags are passed over. Changes
// nothing. Reports the first fault ("Load Error", through the idle queue)
// and answers false there.
bool Synth::walkProgram(int slot, int kind, const std::uint8_t* bytes, int size, PartBlockList& parts) {
    parts.clear();
    if (!bytes || size < 0) return false;
    if (!parts.reserve(static_cast<std::size_t>(countBlocks(bytes, size)))) {
        postFormatMismatch(0, -1);
        return false;
    }
    std::vector<int> lists;
    ChunkReader_c reader(bytes, size);
    while (!reader.atEnd()) {
        BlockHeader block;
        if (!readBlockHeader(reader, block)) {
            postFormatMismatch(0, -1);
            return false;
        }
        const int r = programPartRow(kind, block.tag, block.order);
        bool ok = r >= 0 || isIgnoredChunkTag(block.tag);
        if (r >= 0) {
            ParaSet_c* set = rows_[r].set;
            const PlainPartBlock part(reader.peek(block.size), block);
            ok = part.data() && set->checkChunk(part.data(), part.size(), slot) >= 0 &&
                 set->decodeLists(part.data(), part.size(), slot, lists) &&
                 parts.add(partBlocks_, set, slot, part.data(), part.size(), lists);
        }
        if (!ok) {
            postFormatMismatch(block.tag, block.order);
            return false;
        }
        reader.skip(block.size);
    }
    return true;
}

// A program from outside, walked, and with copyProgram read into an owned
// copy that the store keeps. Refused (false): no data, an empty program (no
// store takes one), no memory for the copy, or a walk that fails.
bool Synth::readProgramChunk(int slot, int kind, const void* data, int size, ProgramRead& read, bool copyProgram) {
    read.slot = slot;
    read.kind = kind;
    read.parts.clear();
    read.blocks = 0;
    read.program.reset();
    if (!data || size <= 0) return false;
    if (copyProgram) {
        read.program.reset(new (std::nothrow) MemC_c(size));
        if (!read.program || !read.program->copyFrom(data, size)) {
            read.program.reset();
            return false;
        }
    }
    if (walkProgram(slot, kind, static_cast<const std::uint8_t*>(data), size, read.parts)) {
        read.blocks = blocksPrint(read.parts);
        return true;
    }
    read.program.reset();
    return false;
}

// Puts a walked program's blocks into the parameter sets: the slot's rows of
// the kind go back to their defaults, then each block is read. The caller
// holds the slot's program lock.
void Synth::applyProgram(int slot, int kind, const PartBlockList& parts) {
    // The first block of a set at the slot's row is read over the row's
    // defaults (each value it carries is set once); the rows no block reads
    // are reset. The same as resetting every row and reading the blocks.
    // Each set of the kind's rows that has the slot's row takes a note of
    // this apply on that row: not read yet, then read by its first block.
    const std::uint32_t unread = 2 * (applyNotes_.fetch_add(1, std::memory_order_relaxed) % 0x7fffffffu + 1);
    const std::uint32_t read = unread + 1;
    for (int r = 2; r < rowCount_; ++r)
        if (rows_[r].set && rows_[r].kind == kind && rows_[r].set->hasRow(slot)) rows_[r].set->setApplyNote(slot, unread);
    for (const PartBlockPool_c::Block* part : parts) {
        bool first = false;
        if (part->row() == slot && part->set() && part->set()->applyNote(slot) == unread) {
            first = true;
            part->set()->setApplyNote(slot, read);
        }
        part->read(first);
    }
    for (int r = 2; r < rowCount_; ++r)
        if (rows_[r].set && rows_[r].kind == kind && rows_[r].set->applyNote(slot) == unread &&
            rows_[r].set->rowMark(slot) != ParaSet_c::kRowDefaults)
            rows_[r].set->resetRow(slot);
}

// The layer, or the fx part that is a layer, that renders the program slot;
// null when there is none.
Instrument_c* Synth::programObject(int slot, int kind) const {
    if (kind != kKindFx) return slot >= 0 && slot < dims_.layers ? instrument(slot) : nullptr;
    if (!fxPartTable_ || slot < 0 || slot >= dims_.fxParts) return nullptr;
    return dynamic_cast<Instrument_c*>(fxPartTable_[slot]);
}

// Stores a walked program and applies it: the layer (or fx part) goes
// quiet, the program replaces the slot's stored one and is read under the
// slot's program lock, then the slot is re-initialised. A layer program that
// stands (layerStands) is stored the same way, and its layer re-initialised
// without its read and its recomputes. Answers the program's size.
int Synth::commitProgram(ProgramRead& read, bool standing) {
    const int slot = read.slot;
    const int kind = read.kind;
    const int size = read.program ? read.program->getSize() : 0;
    Instrument_c* object = programObject(slot, kind);
    if (object) {
        object->setActive(false);
        if (kind == kKindFx)
            object->panic();
        else
            stopLayerVoices(slot);
    }
    const ParameterLocksScope locked(*this);
    // The copy goes to the store; the copy it replaces leaves with the read,
    // freed where the read is (never on the audio side). A read without a
    // copy (a bank program prepared for the audio side, applied as often as
    // it is selected) leaves the store as it is: the user-interface side
    // stores the program when it finishes the change.
    if (read.program) {
        MemC_c* previous = storedProgram(slot, kind);
        if (previous) (kind == kKindFx ? fxProgramChunks_ : layerProgramChunks_)[slot] = nullptr;
        replaceStoredProgram(slot, kind, read.program.release());
        read.program.reset(previous);
    }
    if (standing) {
        standingLayersKept_.fetch_add(1, std::memory_order_relaxed);
    } else {
        if (kind == kKindLayer && slot >= 0 && slot < kStandingLayers) standing_[slot].valid = false;
        if (object) object->programLock().lock();
        applyProgram(slot, kind, read.parts);
        if (object) object->programLock().unlock();
    }
    // The slot's parts whose rows the program left as they stood keep
    // what they worked out from them (Synth::recomputedAsItStands).
    setApplyingProgram(true);
    if (kind == kKindFx) {
        initFxPart(slot);
        onFxProgramLoaded(slot);
    } else {
        reinitLayer(slot, standing);
        onLayerProgramLoaded(slot);
    }
    setApplyingProgram(false);
    if (refreshEnabled_) {
        refreshEditor();
        // Cubase rescans every parameter on a display update; it learns of a
        // stored program through its own program calls instead.
        if (hostKind_ != kHostCubase) updateDisplayIfAllowed();
    }
    updateReadyState();
    if (object) object->setActive(true);
    return size;
}

namespace {

std::uint64_t mixPrint(std::uint64_t print, std::uint64_t value) {
    // splitmix64's finaliser over the running print and the value.
    std::uint64_t x = print ^ (value + 0x9E3779B97F4A7C15ull + (print << 6) + (print >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// One step of a settings print: for a given print a bijection of the value,
// and for a given value one of the print, so that a print taken again after
// any one value changed differs from the one before.
std::uint64_t stepPrint(std::uint64_t print, std::uint64_t value) { return (print ^ value) * 0x100000001B3ull; }

}  // namespace

// What the program's blocks hold, in their order (a program walked again
// from the same bytes has the same print).
std::uint64_t Synth::blocksPrint(const PartBlockList& parts) {
    std::uint64_t print = mixPrint(0, parts.size());
    for (const PartBlockPool_c::Block* part : parts) print = mixPrint(print, part->contentPrint());
    return print;
}

// The layer's row of the per-layer globals: every value, range, text and
// float the rules and reactions of the layer read.
std::uint64_t Synth::layerSettingsPrint(int layer) {
    const ParaSet_c* set = synGloIns_.parameterSet();
    const Parameter_c* row = set && set->hasRow(layer) ? synGloIns_.parameterRow(layer) : nullptr;
    if (!row) return 0;
    std::uint64_t print = mixPrint(1, static_cast<std::uint64_t>(layer));
    const int count = set->count();
    for (int i = 0; i < count; ++i) {
        const Parameter_c& p = row[i];
        print = stepPrint(print, static_cast<std::uint32_t>(p.intValue()));
        print = stepPrint(print, (std::uint64_t{static_cast<std::uint32_t>(p.minimum())} << 32) |
                                     static_cast<std::uint32_t>(p.maximum()));
        const std::string_view text = p.textView();
        print = stepPrint(print, text.size());
        for (const char c : text) print = stepPrint(print, static_cast<unsigned char>(c));
        for (int f = 0; f < p.floatCount(); ++f) {
            std::uint32_t bits = 0;
            const float x = p.data()[f];
            std::memcpy(&bits, &x, sizeof bits);
            print = stepPrint(print, bits);
        }
    }
    return mixPrint(print, static_cast<std::uint64_t>(count));
}

// A layer program that a bank read with its reset is about to apply stands
// when the layer's last full apply was of the same blocks over the same
// settings, no voice holds the layer, and every row of the layer keeps the
// mark and mark count it had after that apply: neither written nor read
// since (a write clears the mark, a read or reset moves the count).
bool Synth::layerStands(const ProgramRead& read, std::uint64_t settings) {
    const int layer = read.slot;
    if (!keepsStandingLayers_ || read.kind != kKindLayer || layer < 0 || layer >= kStandingLayers ||
        layer >= dims_.layers || !programObject(layer, kKindLayer))
        return false;
    const StandingLayer& standing = standing_[layer];
    if (!standing.valid || standing.settings != settings || standing.blocks != read.blocks) return false;
    if (layerHoldsVoices(layer) || !markedLayerRows_) return false;
    for (int i = 0; i < markedLayerRowCount_; ++i) {
        const MarkedLayerRow& row = markedLayerRows_[i];
        std::uint64_t mark = 0;
        std::uint32_t count = 0;
        if (!row.set->rowMarkAndCount(layer, mark, count)) continue;
        if (!row.records || layer >= row.recordedRows) return false;
        const PartRow::RowRecord& record = row.records[layer];
        if (mark == ParaSet_c::kRowUnknown || mark != record.standingMark || count != record.standingCount)
            return false;
    }
    return true;
}

// After a bank read applied the layer's program (in full, or standing): the
// marks its rows have now. A row that a recompute or a rule wrote after its
// read has no mark: it takes a number no block has, so that any later
// change is seen. A row that cannot be marked (pinned, read-only) leaves
// the layer unrecorded.
void Synth::recordStanding(int layer, std::uint64_t blocks, std::uint64_t settings) {
    if (layer < 0 || layer >= kStandingLayers) return;
    StandingLayer& standing = standing_[layer];
    standing.valid = false;
    if (!markedLayerRows_) return;
    for (int i = 0; i < markedLayerRowCount_; ++i) {
        const MarkedLayerRow& row = markedLayerRows_[i];
        std::uint64_t mark = 0;
        std::uint32_t count = 0;
        if (!row.set->rowMarkAndCount(layer, mark, count)) continue;
        if (!row.records || layer >= row.recordedRows) return;
        if (mark == ParaSet_c::kRowUnknown) {
            row.set->markRow(layer, PartBlockPool_c::Block::unusedNumber());
            row.set->rowMarkAndCount(layer, mark, count);
        }
        if (mark == ParaSet_c::kRowUnknown || mark == Parameter_c::kRowPinned) return;
        row.records[layer].standingMark = mark;
        row.records[layer].standingCount = count;
    }
    standing = {true, blocks, settings};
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
    if (!data) return 0;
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
    // The buffer holds the chunk written last until the next one (the host
    // reads it after this call): sized to it, here on the user-interface side.
    if (chunkBufferBytes_ != static_cast<std::size_t>(total)) {
        chunkBuffer_.reset();
        chunkBufferBytes_ = 0;
        chunkBuffer_.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(total)]);
        if (!chunkBuffer_) return 0;
        chunkBufferBytes_ = static_cast<std::size_t>(total);
    }
    ChunkWriter_c writer(chunkBuffer_.get(), static_cast<int>(total));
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
    const int slots = kind == kKindFx ? dims_.fxProgramSlots : dims_.layerProgramSlots;
    if (slot < 0 || slot >= slots) return -1;
    // A program the reader refuses changes nothing at all.
    ProgramRead read;
    if (!readProgramChunk(slot, kind, data, size, read)) return -1;
    // The slot's parts, its layer and the voices change: the audio side
    // stands still, and writes handed to the next block before the load no
    // longer apply to the slot's layer.
    const StateLoad load(*this, kind == kKindFx ? -1 : slot);
    runPendingReset();
    return commitProgram(read);
}

int Synth::setLayerProgramChunk(int layer, const void* data, int size) {
    if (!data || size <= 0) return -1;
    if (layer < 0 || layer >= dims_.layerProgramSlots || !instrument(layer) || layer >= dims_.layers) return 0;
    return storeProgramChunk(layer, kKindLayer, data, size);
}

int Synth::setFxProgramChunk(int slot, const void* data, int size) {
    if (!data || size <= 0) return -1;
    if (slot < 0 || slot >= dims_.fxProgramSlots || !fxPartTable_ || !fxPartTable_[slot]) return 0;
    return storeProgramChunk(slot, kKindFx, data, size);
}

bool Synth::loadLayerProgram(int layer) {
    if (!instrument(layer) || dims_.layerProgramSlots < 1) return false;
    return parsePartChunk(std::clamp(layer, 0, dims_.layerProgramSlots - 1), kKindLayer);
}

bool Synth::loadFxProgram(int slot) {
    if (dims_.fxProgramSlots < 1 || !fxPartTable_) return false;
    return parsePartChunk(std::clamp(slot, 0, dims_.fxProgramSlots - 1), kKindFx);
}

// Applies the slot's stored program under the slot's program lock, once the
// program reader's walk over it has succeeded.
bool Synth::parsePartChunk(int slot, int kind) {
    MemC_c* program = storedProgram(slot, kind);
    if (!program || !program->data()) return false;
    PartBlockList parts;
    if (!walkProgram(slot, kind, program->data(), program->getSize(), parts)) return false;
    Instrument_c* object = programObject(slot, kind);
    if (object) object->programLock().lock();
    applyProgram(slot, kind, parts);
    if (object) object->programLock().unlock();
    return true;
}

void Synth::postFormatMismatch(std::int32_t tag, int order) {
    char tagName[5];
    tagText(tag, tagName);
    char text[96];
    std::snprintf(text, sizeof(text), "format mismatch %s Order %ld", tag ? tagName : "----", static_cast<long>(order));
    if (refusalSink_) {
        *refusalSink_ = text;
        return;
    }
    postErrorBox("Load Error", text);
}

// ---------------------------------------------------------------- banks

// Reads a bank once the bank reader's walk has succeeded: a reset asked for
// by the caller runs then, and the collected blocks are read in the bank's
// order. Answers size, or -1 when the walk refused the bank (nothing changed).
int Synth::parseBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals) {
    BankRead read;
    if (!readBankChunk(data, size, layerBase, fxBase, withoutGlobals, read)) return -1;
    return commitBankRead(read, size, false);
}

// Applies a walked bank. On the audio side (a prepared program applied at
// its frame) it allocates nothing and leaves the lists, the selected layer
// and the host's display to the user-interface side.
int Synth::commitBankRead(BankRead& read, int size, bool audioSide) {
    const StateLoad load(*this, -1);
    const ParameterLocksScope locked(*this);
    // The layer (below kStandingLayers) whose program an item reads, or -1.
    const auto trackedLayer = [](const BankRead::Item& item) {
        const bool tracked = item.step == BankRead::Step::kProgram && item.program.kind == kKindLayer &&
                             item.program.slot >= 0 && item.program.slot < kStandingLayers;
        return tracked ? item.program.slot : -1;
    };
    // A layer's program resets the layer's rows before it is read: the reset
    // of every part leaves those rows to it.
    int visits[kStandingLayers] = {};
    layersResetByPrograms_ = 0;
    for (const BankRead::Item& item : read.items)
        if (const int layer = trackedLayer(item); layer >= 0) {
            ++visits[layer];
            layersResetByPrograms_ |= std::uint64_t{1} << layer;
        }
    const bool reset = runPendingReset();
    layersResetByPrograms_ = 0;
    // The layers' settings as the bank left them when their programs came.
    std::uint64_t settings[kStandingLayers] = {};
    for (BankRead::Item& item : read.items) {
        const PartBlockPool_c::Block* part = item.part;
        switch (item.step) {
            case BankRead::Step::kPart:
                part->read();
                break;
            case BankRead::Step::kTuning:
                part->read();
                tuningPart_.parameterChanged(0, -1);
                break;
            case BankRead::Step::kControllerTable:
                controllerTable_.readTableChunk(part->data(), part->size());
                break;
            case BankRead::Step::kProgram: {
                const int layer = trackedLayer(item);
                if (layer >= 0) settings[layer] = layerSettingsPrint(layer);
                commitProgram(item.program, layer >= 0 && reset && layerStands(item.program, settings[layer]));
                break;
            }
        }
    }
    // A layer the bank carries no program for stays at the defaults it was
    // reset to: it is re-initialised as a loaded program would be, so that
    // its modules and change rules follow those defaults.
    if (reset)
        for (int layer = 0; layer < dims_.layers; ++layer)
            if (layer >= kStandingLayers || visits[layer] == 0) {
                if (layer < kStandingLayers) standing_[layer].valid = false;
                initLayer(layer);
            }
    // What each layer's program left, once every rule of the read has run.
    // A layer a read visits twice, or one without its reset, is not recorded.
    for (const BankRead::Item& item : read.items) {
        const int layer = trackedLayer(item);
        if (layer < 0) continue;
        if (reset && visits[layer] == 1)
            recordStanding(layer, item.program.blocks, settings[layer]);
        else
            standing_[layer].valid = false;
    }
    // The audio side leaves the program number to its caller.
    if (audioSide) {
    } else if (selectLayer(synGlo_.getInt(0, SynGlo_c::kEditIns)); hasBankProgramList_) {
        curProgram = synGlo_.getInt(0, SynGlo_c::kProgram);
        currentFolderIndex_ = synGlo_.getInt(0, SynGlo_c::kBank);
        rescanBankFolders(std::string(bankPath()).c_str());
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
    if (refusalSink_) {
        *refusalSink_ = text;
        return;
    }
    // At once on the user-interface side; from anywhere else through the idle queue.
    if (onUserInterfaceSideUnlocked())
        osLib_.errorBox("Bank Load Error", text);
    else
        postErrorBox("Bank Load Error", text);
}

// ---------------------------------------------------------------- prepared programs

// A bank program held in memory for the audio side: the bank reader's walk
// over the file's chunk, with its part blocks kept in the instance's pool
// (not the file's bytes). A program file's walk carries no copies for the
// store, so that nothing in it changes when it is applied: it is applied
// as often as it is selected, and walked again only when the file is.
// A state the host loads carries the copies and is applied once.
struct Synth::PreparedProgram {
    BankRead read;
    int size = 0;  // the chunk's bytes (what the apply answers)
    bool walked = false;
    bool withoutGlobals = true;  // a program file; false: the host's whole state
    bool resetFirst = true;      // false: one layer's program, nothing else changes
    bool once = false;           // its copies go to the store: applied once
    int followLayer = -1;        // the layer of a layer's program (followLoadedState)
};

// One layer's program from the host, read here and applied by the audio
// thread at a block's start (kStateNotTaken: load it as before).
int Synth::loadLayerProgramThroughAudio(int layer, const unsigned char* data, int size) {
    if (!blocksCanTakeState()) return kStateNotTaken;
    if (layer < 0 || layer >= dims_.layerProgramSlots || !instrument(layer) || layer >= dims_.layers)
        return kStateNotTaken;
    std::unique_ptr<PreparedProgram> state(new (std::nothrow) PreparedProgram);
    if (!state) return kStateNotTaken;
    state->resetFirst = false;
    state->followLayer = layer;
    state->once = true;
    BankRead::Item item;
    item.step = BankRead::Step::kProgram;
    // A program the reader refuses changes nothing at all.
    if (!readProgramChunk(layer, kKindLayer, data, size, item.program)) return -1;
    if (!append(state->read.items, std::move(item))) return kStateNotTaken;
    state->size = size;
    state->walked = true;
    const int result = offerToAudio(*state);
    return result >= 0 ? size : result;
}

// The audio side's apply of an offered state: a whole state starts from
// the defaults, as a load on this side does.
int Synth::applyOfferedPrepared(PreparedProgram& state) {
    int result = -1;
    if (!state.resetFirst) {
        result = applyPrepared(state);
    } else {
        const PendingReset reset(*this, false, 0, 0);
        result = applyPrepared(state);
    }
    // The locks are this thread's already (they are recursive).
    if (result >= 0) followLoadedState(state.followLayer);
    return result;
}

Synth::PreparedProgram* Synth::makePrepared(bool withoutGlobals) {
    auto* prepared = new (std::nothrow) PreparedProgram;
    if (!prepared) return nullptr;
    prepared->withoutGlobals = withoutGlobals;
    prepared->once = !withoutGlobals;
    return prepared;
}

void Synth::destroyPrepared(PreparedProgram* prepared) { delete prepared; }

// The walk of a multi file's chunk (or the host's state), as the multi
// loader walks it; what a previous walk held is given back first.
bool Synth::walkPrepared(PreparedProgram& prepared, const std::uint8_t* data, int size) {
    prepared.read.items.clear();
    prepared.read.parts.clear();
    prepared.size = std::max(size, 0);
    prepared.walked = readBankChunk(data, size, 0, 0, prepared.withoutGlobals, prepared.read, prepared.once);
    return prepared.walked;
}

void Synth::announceWalked(int key, const PreparedProgram& prepared) {
    if (key >= 0 && !prepared.walked) return;
    std::vector<int> lists;
    const auto announce = [&](const PartBlockPool_c::Block* part) {
        if (!part || !part->set()) return;
        try {
            lists.assign(part->lists(), part->lists() + part->listCount());
        } catch (const std::bad_alloc&) {
            lists.clear();
        }
        onWalkedPart(key, part->set(), part->row(), part->data(), part->size(), lists);
    };
    onWalkedProgram(key);
    for (const BankRead::Item& item : prepared.read.items) {
        if (item.step == BankRead::Step::kPart) announce(item.part);
        if (item.step == BankRead::Step::kProgram)
            for (const PartBlockPool_c::Block* part : item.program.parts) announce(part);
    }
    onWalkedProgramEnd(key);
}

int Synth::preparedProgramSlots(const PreparedProgram& prepared, std::pair<int, int>* slots, int capacity) {
    int count = 0;
    for (const BankRead::Item& item : prepared.read.items)
        if (item.step == BankRead::Step::kProgram && count < capacity)
            slots[count++] = {item.program.slot, item.program.kind};
    return count;
}

int Synth::applyPrepared(PreparedProgram& prepared) {
    if (!prepared.walked) return -1;
    // A state hands its copies to the store: what is left is not applied again.
    if (prepared.once) prepared.walked = false;
    return commitBankRead(prepared.read, prepared.size, true);
}
