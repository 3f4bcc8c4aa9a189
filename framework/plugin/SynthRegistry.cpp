// The part registry: every module slot's instances grouped into one row with
// one shared parameter set, found again to propagate changes, reset layers,
// write programs and deliver audio buses.
//
// Rows are made while the plug-in opens and emptied by close, both on the
// user-interface side; in between the registry is read-only, and the
// iterators keep their position in caller-owned state.
#include <algorithm>
#include <functional>
#include <new>
#include <thread>

#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"
#include "framework/voice/Tone.h"

namespace {

Part_c* partAt(Part_c* first, std::ptrdiff_t stepBytes, int i) {
    return reinterpret_cast<Part_c*>(reinterpret_cast<char*>(first) + stepBytes * i);
}

// The calling thread, as a number that no other running thread has.
std::size_t thisThreadKey() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

}  // namespace

void Synth::clearRegistry() {
    for (int r = 0; r < PartRow::kMaxRows; ++r) {
        delete[] rows_[r].parts;
        delete[] rows_[r].records;
        rows_[r] = PartRow();
    }
    rowCount_ = 0;
    for (StandingLayer& layer : standing_) layer = StandingLayer();
}

int Synth::registerPartRow(Part_c* first, std::ptrdiff_t stepBytes, int order, int count, int kind) {
    if (stepBytes <= 0) return -1;
    Part_c** parts = newRow(first, order, count, kind);
    if (!parts) return -1;
    for (int i = 0; i < count; ++i) parts[i] = partAt(first, stepBytes, i);
    const int row = rowCount_ - 1;
    bindPartRow(row);
    return row;
}

int Synth::registerPartRowFirst(Part_c* first, int order, int count, int kind) {
    Part_c** parts = newRow(first, order, count, kind);
    if (!parts) return -1;
    parts[0] = first;
    const int row = rowCount_ - 1;
    if (count == 1) bindPartRow(row);
    return row;
}

// Appends an empty row of count instances; its part list, or null when the
// row cannot be made (no part, no count, registry full, no memory).
Part_c** Synth::newRow(Part_c* first, int order, int count, int kind) {
    if (!first || count <= 0 || rowCount_ >= PartRow::kMaxRows) return nullptr;
    auto* parts = new (std::nothrow) Part_c*[static_cast<std::size_t>(count) + 1]();
    if (!parts) return nullptr;
    first->setModuleSlot(rowCount_, 0);
    PartRow& r = rows_[rowCount_++];
    r.parts = parts;
    r.typeId = first->getTypeId();
    r.order = order;
    r.count = count;
    r.kind = kind;
    return parts;
}

bool Synth::setRowPart(int row, int column, Part_c* part) {
    if (row < 0 || row >= rowCount_ || !part) return false;
    PartRow& r = rows_[row];
    if (!r.parts || column < 0 || column >= r.count) return false;
    r.parts[column] = part;
    part->setModuleSlot(row, column);
    if (column == r.count - 1)
        bindPartRow(row);
    else if (r.copies)
        bindRowMirrors(row);
    return true;
}

void Synth::registerPart(int& row, int column, Part_c* part, int order, int count, int kind) {
    if (column == 0) {
        row = registerPartRowFirst(part, order, count, kind);
    } else {
        setRowPart(row, column, part);
    }
}

void Synth::bindPartRow(int row) {
    if (row < 0 || row >= rowCount_) return;
    PartRow& r = rows_[row];
    if (!r.parts) return;
    const int setRows = r.kind == kKindLayer ? dims_.layerProgramSlots : r.kind == kKindFx ? dims_.fxProgramSlots : 1;
    for (int i = 0; i < r.count; ++i) {
        Part_c* part = r.parts[i];
        if (!part) continue;
        part->setOwner(this);
        part->defineParameters(&r.set, std::max(setRows, 1));
        part->attach(this, &tuningPart_);
        if (rateValid_.load()) part->setSampleRate(synthRate_);
    }
    if (r.set) r.set->setOrder(r.order);
    r.restartsOnReset = r.parts[0] && r.parts[0]->restartsOnReset();
    bindRowMirrors(row);
    if (r.set && !r.records) {
        r.records = new (std::nothrow) PartRow::RowRecord[static_cast<std::size_t>(r.set->rows())];
        r.recordedRows = r.records ? r.set->rows() : 0;
    }
    gatherMarkedLayerRows();
}

void Synth::gatherMarkedLayerRows() {
    if (!markedLayerRows_) markedLayerRows_.reset(new (std::nothrow) MarkedLayerRow[PartRow::kMaxRows]);
    markedLayerRowCount_ = 0;
    if (!markedLayerRows_) return;
    for (int r = 2; r < rowCount_; ++r)
        if (const PartRow& row = rows_[r]; row.kind == kKindLayer && row.set)
            markedLayerRows_[markedLayerRowCount_++] = {row.set, row.records, row.recordedRows};
}

void Synth::bindRowMirrors(int row) {
    if (row < 0 || row >= rowCount_) return;
    PartRow& r = rows_[row];
    r.copies = nullptr;
    r.mirroredCount = 0;
    if (!r.parts) return;
    int count = 0;
    while (count < r.count && r.parts[count]) ++count;
    if (count == 0) return;
    if (!rowCopies_) {
        rowCopies_.reset(new (std::nothrow) RowCopies[PartRow::kMaxRows]);
        if (!rowCopies_) return;
    }
    RowCopies& copies = rowCopies_[row];
    if (copies.capacity == 0) {
        copies.rows.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(count)]());
        copies.writers.reset(new (std::nothrow) const Part_c*[static_cast<std::size_t>(count)]());
        if (!copies.rows || !copies.writers) return;
        copies.capacity = count;
    }
    // Parts may still write into copies made before (a registry emptied and
    // filled again): a row that no longer fits them, a part that keeps a
    // copy elsewhere (it sits in another row too) or a copy another part
    // writes leave this row to visit its instances.
    if (count > copies.capacity) return;
    for (int i = 0; i < count; ++i) {
        const Part_c* part = r.parts[i];
        const Part_c* writer = copies.writers[i];
        if ((writer && writer != part) || (part->rowMirror() && part->rowMirror() != &copies.rows[i])) return;
    }
    for (int i = 0; i < count; ++i) {
        copies.writers[i] = r.parts[i];
        r.parts[i]->bindRowMirror(&copies.rows[i]);
    }
    r.copies = copies.rows.get();
    r.mirroredCount = count;
}

// A part's row is left as it stands only in a program's apply, only for the
// first part of a module slot (the one that recomputes the slot's row), and
// only while the row's mark stands (no parameter written since its last read
// or reset) with the mark count the part last recomputed it at (not read or
// reset again since), and only when that recompute wrote no parameter: one
// that wrote other rows (a filter its LFO's, an LFO its inner parts') must
// write them again, whatever was done to them since.
void Synth::setApplyingProgram(bool on) {
    applyingProgramBy_.store(on ? std::this_thread::get_id() : std::thread::id(), std::memory_order_relaxed);
}

bool Synth::recomputedAsItStands(const Part_c& part, int row) const {
    if (applyingProgramBy_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
    const int slot = part.moduleSlot();
    if (slot < 0 || slot >= rowCount_) return false;
    const PartRow& r = rows_[slot];
    if (r.part(0) != &part || !r.set || row < 0 || row >= r.recordedRows) return false;
    const std::uint64_t at = r.records[row].recomputedAt.load(std::memory_order_relaxed);
    const std::uint64_t mark = r.set->rowMark(row);
    return at != 0 && mark != ParaSet_c::kRowUnknown && mark != Parameter_c::kRowPinned &&
           at == std::uint64_t{r.set->rowMarkCount(row)} + 1;
}

void Synth::rowRecomputed(const Part_c& part, int row, bool withoutWrites) {
    const int slot = part.moduleSlot();
    if (slot < 0 || slot >= rowCount_) return;
    const PartRow& r = rows_[slot];
    if (r.part(0) != &part || !r.set || row < 0 || row >= r.recordedRows) return;
    // Outside an apply the values may be any: the next apply recomputes.
    const std::uint64_t mark = r.set->rowMark(row);
    const bool known = withoutWrites && applyingProgramBy_.load(std::memory_order_relaxed) == std::this_thread::get_id() &&
                       mark != ParaSet_c::kRowUnknown && mark != Parameter_c::kRowPinned;
    r.records[row].recomputedAt.store(known ? std::uint64_t{r.set->rowMarkCount(row)} + 1 : 0,
                                      std::memory_order_relaxed);
}

void Synth::forgetRecomputedRows() {
    for (int slot = 0; slot < rowCount_; ++slot)
        for (int row = 0; row < rows_[slot].recordedRows; ++row)
            rows_[slot].records[row].recomputedAt.store(0, std::memory_order_relaxed);
}

int Synth::partKind(const ParaSet_c* set) const {
    if (!set) return kKindLayer;
    for (int r = 0; r < rowCount_; ++r)
        if (rows_[r].set == set) return rows_[r].kind;
    return kKindLayer;
}

int Synth::findPartRow(const Part_c* part) const {
    if (!part) return -1;
    // Every registered part knows its row (its module slot): no search for it.
    const int slot = part->moduleSlot();
    if (slot >= 0 && slot < rowCount_ && rows_[slot].parts) {
        const PartRow& row = rows_[slot];
        for (int i = 0; i < row.count; ++i)
            if (row.parts[i] == part) return slot;
    }
    for (int r = 0; r < rowCount_; ++r)
        if (rows_[r].parts && rows_[r].parts[0] == part) return r;
    for (int r = 0; r < rowCount_; ++r) {
        const PartRow& row = rows_[r];
        if (!row.parts || row.count < 2) continue;
        for (int i = 1; i < row.count; ++i)
            if (row.parts[i] == part) return r;
    }
    return -1;
}

bool Synth::nextPartOfRow(int match, Part_c*& part, int registryRow, int& position) const {
    if (registryRow < 0 || registryRow >= rowCount_) return false;
    const PartRow& r = rows_[registryRow];
    while (r.parts && position >= 0 && position < r.count) {
        position = r.nextMayPlay(position, match);
        if (position >= r.count) return false;
        Part_c* candidate = r.parts[position];
        if (!candidate) return false;  // iteration ends at the first gap
        ++position;
        if (candidate->currentRow() == match) {
            part = candidate;
            return true;
        }
    }
    return false;
}

bool Synth::nextPartWithParameter(PartIterator& it, int layer, int mapIndex, Part_c*& part) const {
    if (layer < 0 || layer >= dims_.layers) return false;
    if (it.row < 0) {
        if (!map_ || mapIndex < 0 || mapIndex >= dims_.mapSize) return false;
        it.row = findPartRow(map_[mapIndex].owner);
        it.position = 0;
        if (it.row < 0) return false;
    }
    return nextPartOfRow(layer, part, it.row, it.position);
}

bool Synth::nextPartOfObject(PartIterator& it, int layer, const Part_c* object, Part_c*& part) const {
    if (layer < 0 || layer >= dims_.layers || !object) return false;
    if (it.row < 0) {
        it.row = findPartRow(object);
        it.position = 0;
        if (it.row < 0) return false;
    }
    return nextPartOfRow(layer, part, it.row, it.position);
}

void Synth::updateInstancesOfPart(int reason, int layer, Part_c* part, int index) {
    if (index == -1 && reason == Part_c::kParameterChanged && resettingKind_ >= 0) {
        const int r = findPartRow(part);
        if (r >= 0 && rows_[r].kind == resettingKind_ && rows_[r].part(0)) return;
    }
    PartIterator it;
    Part_c* instance = nullptr;
    while (nextPartOfObject(it, layer, part, instance)) instance->updateParameters(reason, layer, index);
}

void Synth::updateInstancesOfEntry(int reason, int layer, int mapIndex, int localIndex) {
    PartIterator it;
    Part_c* instance = nullptr;
    while (nextPartWithParameter(it, layer, mapIndex, instance)) instance->updateParameters(reason, layer, localIndex);
}

void Synth::connectRowClient(int row, InBuffer2_c* bus, bool second) { connectRowClientRange(row, -1, bus, second); }

void Synth::connectRowClientRange(int row, int column, InBuffer2_c* bus, bool second) {
    if (row < -1 || !bus || inputBusCount_ >= kMaxInputBuses) return;
    const bool listed = std::find(inputBuses_, inputBuses_ + inputBusCount_, bus) != inputBuses_ + inputBusCount_;
    if (!listed) inputBuses_[inputBusCount_++] = bus;
    if (row == -1 || row >= rowCount_) return;
    const PartRow& r = rows_[row];
    for (int i = 0; i < r.count; ++i) {
        if (column != -1 && i != column) continue;
        Part_c* part = r.parts ? r.parts[i] : nullptr;
        if (!part) continue;
        if (second)
            part->setSecondInput(bus);
        else
            part->setInput(bus);
    }
}

// ---------------------------------------------------------------- resets

class Synth::RecomputePass {
public:
    explicit RecomputePass(Synth& synth) : synth_(synth), outer_(synth.recomputePass_) {
        if (outer_ != 0) return;  // a pass already runs: it covers this one
        if (++synth_.recomputeSerial_ == 0) ++synth_.recomputeSerial_;
        synth_.recomputePass_ = synth_.recomputeSerial_;
    }
    ~RecomputePass() { synth_.recomputePass_ = outer_; }
    RecomputePass(const RecomputePass&) = delete;
    RecomputePass& operator=(const RecomputePass&) = delete;

private:
    Synth& synth_;
    unsigned outer_;
};

void Synth::resetPart(int row, int kind) { resetRowInstances(row, kind, true); }

// Each module slot of the kind recomputes the row, and its instances that
// play the row take it again; without the recomputes only the instances
// of the parts whose reset restarts something.
void Synth::resetRowInstances(int row, int kind, bool recompute) {
    propagateParameterLinks(-1, 0.0f);
    postAudioCommand(cmd::kControllerFeedback, -1, -1, nullptr, nullptr, CmdBuffer_c::kReplace);
    const int outerKind = resettingKind_;
    resettingKind_ = kind;
    for (int r = 0; r < rowCount_; ++r) {
        const PartRow& registryRow = rows_[r];
        if (registryRow.kind != kind || (!recompute && !registryRow.restartsOnReset)) continue;
        Part_c* first = registryRow.part(0);
        if (!first) continue;
        if (recompute) {
            first->prepareReset();
            first->recomputeAll(row);
        }
        if (registryRow.copies) {
            // The instances up to the first gap, as below, found through
            // their copies of their current rows.
            for (int i = registryRow.nextMayPlay(0, row); i < registryRow.mirroredCount;
                 i = registryRow.nextMayPlay(i + 1, row)) {
                Part_c* instance = registryRow.parts[i];
                if (instance->currentRow() == row && instance->isReady())
                    instance->updateParameters(Part_c::kPartReset, row, -1);
            }
            continue;
        }
        for (int i = 0; i < registryRow.count; ++i) {
            Part_c* instance = registryRow.part(i);
            if (!instance) break;
            if (instance->currentRow() == row && instance->isReady())
                instance->updateParameters(Part_c::kPartReset, row, -1);
        }
    }
    resettingKind_ = outerKind;
}

void Synth::initLayer(int layer) { reinitLayer(layer, false); }

// A layer whose program stands (layerStands) is re-initialised without its
// recomputes: its rows hold what the program's read would leave and its
// parts what their recomputes would work out from them, and its audio
// routes, which follow those rows, stay as they are. What reads more than
// the layer's rows runs for it too: the change rules (the synth-wide
// settings, the other layers, the layer's clocks and effect slots), the
// globals' reactions, and the reset of the instances that play the layer
// where a reset restarts something (Part_c::restartsOnReset).
void Synth::reinitLayer(int layer, bool standing) {
    layer = clampLayer(layer);
    const RecomputePass pass(*this);
    // The routes follow the layer's parameters as they stand at the end:
    // the reactions on the way leave the dispatch to that one.
    const int outerDeferred = routingDeferredLayer_.load(std::memory_order_relaxed);
    const std::size_t outerBy = routingDeferredBy_.load(std::memory_order_relaxed);
    routingDeferredBy_.store(thisThreadKey(), std::memory_order_relaxed);
    routingDeferredLayer_.store(layer, std::memory_order_relaxed);
    onParameterChanged(layer, nullptr, -1);
    synGlo_.parameterChanged(layer, -1);
    synGloIns_.parameterChanged(layer, -1);
    if (routeOwner_) {
        if (standing) {
            resetRowInstances(layer, kKindLayer, false);
        } else {
            routeOwner_->parameterChanged(layer, -1);
            resetPart(layer, kKindLayer);
            if (Tone_c* first = voice(0)) first->allParametersChanged(layer);
            if (Instrument_c* object = instrument(layer)) object->allParametersChanged(layer);
        }
        onLayerPartChanged(layer, nullptr, -1);
    }
    routingDeferredLayer_.store(outerDeferred, std::memory_order_relaxed);
    routingDeferredBy_.store(outerBy, std::memory_order_relaxed);
    if (!standing) applyAudioRoutes(layer);
    refreshEditor();
}

void Synth::initFxPart(int fx) {
    if (dims_.fxParts < 1) return;
    fx = std::clamp(fx, 0, dims_.fxParts - 1);
    const RecomputePass pass(*this);
    onFxParameterChanged(fx, nullptr, -1);
    resetPart(fx, kKindFx);
    if (fxPartTable_ && fxPartTable_[fx]) fxPartTable_[fx]->allParametersChanged(fx);
    refreshEditor();
}

void Synth::resetPartsToDefaults() {
    // Whether the programs read next reset every one of `rows` set rows.
    const auto leavesEveryRow = [this](int rows) {
        if (rows <= 0 || rows > 64) return false;
        const std::uint64_t all = rows == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << rows) - 1;
        return (layersResetByPrograms_ & all) == all;
    };
    for (int r = 0; r < rowCount_; ++r) {
        // A layer row the programs take whole is not looked at (its records
        // were made for each of its set's rows).
        if (r >= 2 && rows_[r].kind == kKindLayer && rows_[r].records && leavesEveryRow(rows_[r].recordedRows))
            continue;
        Part_c* first = rows_[r].part(0);
        if (!rows_[r].set || !first) continue;
        ParaSet_c* set = first->parameterSet();
        const std::uint64_t left = r >= 2 && rows_[r].kind == kKindLayer ? layersResetByPrograms_ : 0;
        if (!left || !set) {
            first->resetParameters();
            continue;
        }
        for (int row = 0; row < set->rows(); ++row)
            if (row >= 64 || ((left >> row) & 1) == 0) set->resetRow(row);
    }
    resetLayers(0, dims_.layers);
    resetFxParts(0, dims_.fxParts);
}

void Synth::resetLayers(int first, int end) {
    ParaSet_c* set = synGloIns_.parameterSet();
    if (!set) return;
    for (int layer = std::max(first, 0); layer < std::min(end, dims_.layers); ++layer) {
        set->setValue(layer, SynGloIns_c::kProgram, layer);
        set->setValue(layer, SynGloIns_c::kEdited, layer == 0 ? 1 : 0);
    }
    onLayerProgramsLoaded(first, end);
}

// ---------------------------------------------------------------- audio routes

int Synth::addAudioRoute(const char* name, int moduleSlot, InBuffer2_c* busA, InBuffer2_c* busB, Part_c* owner,
                         int parameterIndex, int requiredValue) {
    return patchBay_.addSimpleRoute(name, moduleSlot, busA, busB, owner, parameterIndex, requiredValue);
}

void Synth::applyAudioRoutes(int row) {
    const bool deferred = row == routingDeferredLayer_.load(std::memory_order_relaxed) &&
                          routingDeferredBy_.load(std::memory_order_relaxed) == thisThreadKey();
    if (!deferred) patchBay_.dispatch(row);
}

void Synth::routeAudio(Part_c* part, int row) { patchBay_.dispatchToPart(part, row); }

void Synth::rebuildPrograms() {
    suspend();
    resetPartsToDefaults();
    for (int slot = 0; slot < dims_.layerProgramSlots; ++slot) buildLayerProgram(slot);
    for (int slot = 0; slot < dims_.fxProgramSlots; ++slot) buildFxProgram(slot);
    for (int layer = 0; layer < dims_.layers; ++layer) selectLayerPreset(layer, layer);
    resume();
}
