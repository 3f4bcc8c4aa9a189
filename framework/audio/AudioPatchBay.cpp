/*
 * Stores bus routes and hands their buses to the parts they concern. addRouteSorted checks and
 * files a route: an unconditional one goes straight to its parts, a conditional one waits in its
 * list and in its slot's chain. Later dispatch pushes the routes that hold for a layer to their
 * rows, and dispatchToPart finds the route for a single part. Both judge routes with
 * conditionHolds, and valid_, settled in the constructor, guards adding and reading.
 */
#include "framework/audio/AudioPatchBay.h"

#include <algorithm>
#include <limits>
#include <new>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Part.h"

namespace {

bool fits16(int v) {
    return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

// Both ends belong to a range: 0..3 and 3..5 overlap, 0..2 and 3..5 do not.
bool rangesOverlap(const AudioRoute& a, const AudioRoute& b) {
    return a.firstLayer <= b.lastLayer && a.lastLayer >= b.firstLayer;
}

bool isDuplicate(const AudioRoute& existing, const AudioRoute& route) {
    return existing.moduleSlot == route.moduleSlot && existing.busA == route.busA && rangesOverlap(existing, route) &&
           existing.owner == route.owner && existing.parameter == route.parameter &&
           existing.requiredValue == route.requiredValue;
}

}  // namespace

AudioPatchBay_c::AudioPatchBay_c(int unconditionalCapacity, int conditionalCapacity, const PartRow* moduleTable,
                                 int rowCount)
    : unconditionalCapacity_(std::clamp(unconditionalCapacity, 0, kMaxCapacity)),
      conditionalCapacity_(std::clamp(conditionalCapacity, 0, kMaxCapacity)),
      moduleTable_(moduleTable),
      rowCount_(std::clamp(rowCount, 0, PartRow::kMaxRows)) {
    // nothrow yields null on failure, which valid_ records, instead of an exception. A capacity of
    // 0 still gives a non-null array, so a patch bay without one kind of route can be valid.
    unconditional_.reset(new (std::nothrow) AudioRoute[static_cast<std::size_t>(unconditionalCapacity_)]);
    conditional_.reset(new (std::nothrow) AudioRoute[static_cast<std::size_t>(conditionalCapacity_)]);
    firstOfSlot_.reset(new (std::nothrow) int[static_cast<std::size_t>(rowCount_)]);
    lastOfSlot_.reset(new (std::nothrow) int[static_cast<std::size_t>(rowCount_)]);
    nextOfSlot_.reset(new (std::nothrow) int[static_cast<std::size_t>(conditionalCapacity_)]);
    valid_ = unconditional_ && conditional_ && firstOfSlot_ && lastOfSlot_ && nextOfSlot_ && moduleTable_;
    if (!valid_) return;
    // new int[] leaves the values unset, and 0 would be a real route index, so empty chains are
    // marked with -1.
    std::fill(firstOfSlot_.get(), firstOfSlot_.get() + rowCount_, -1);
    std::fill(lastOfSlot_.get(), lastOfSlot_.get() + rowCount_, -1);
    std::fill(nextOfSlot_.get(), nextOfSlot_.get() + conditionalCapacity_, -1);
}

AudioPatchBay_c::~AudioPatchBay_c() = default;

const PartRow* AudioPatchBay_c::slotRow(int moduleSlot) const {
    if (!moduleTable_ || moduleSlot < 0 || moduleSlot >= rowCount_) return nullptr;
    return &moduleTable_[moduleSlot];
}

const AudioRoute* AudioPatchBay_c::route(List list, int index) const {
    if (!valid_ || index < 0 || index >= count(list)) return nullptr;
    return list == kUnconditional ? &unconditional_[index] : &conditional_[index];
}

int AudioPatchBay_c::addRoute(AudioRoute* list, int& count, int capacity, const AudioRoute& route) {
    if (!valid_ || !list || count < 0 || count >= capacity) return kNotAdded;
    for (int i = 0; i < count; ++i)
        if (isDuplicate(list[i], route)) return kNotAdded;
    list[count] = route;
    return count++;
}

int AudioPatchBay_c::addRouteSorted(const char* name, int moduleSlot, int firstLayer, int lastLayer, InBuffer2_c* busA,
                                    InBuffer2_c* busB, Part_c* owner, int parameter, int requiredValue) {
    if (!valid_ || !slotRow(moduleSlot)) return kNotAdded;
    // Gives "no parameter" a single form: -5 becomes -1 and so can still pass the unconditional
    // test below.
    if (parameter < 0) parameter = -1;
    // The casts below would otherwise change a value that is too wide, such as layer 70000.
    if (!fits16(firstLayer) || !fits16(lastLayer) || !fits16(parameter) || !fits16(requiredValue)) return kNotAdded;
    AudioRoute route;
    route.name = name;
    route.moduleSlot = static_cast<std::int16_t>(moduleSlot);
    route.busA = busA;
    route.busB = busB;
    route.firstLayer = static_cast<std::int16_t>(firstLayer);
    route.lastLayer = static_cast<std::int16_t>(lastLayer);
    route.owner = owner;
    route.parameter = static_cast<std::int16_t>(parameter);
    route.requiredValue = static_cast<std::int16_t>(requiredValue);
    if (firstLayer == -1 && lastLayer == -1 && parameter == -1) {
        const int index = addRoute(unconditional_.get(), unconditionalCount_, unconditionalCapacity_, route);
        // addRoute has already raised the count, without which route() would refuse this index.
        if (index != kNotAdded) deliver(kUnconditional, -1, index);
        return index;
    }
    const int index = addRoute(conditional_.get(), conditionalCount_, conditionalCapacity_, route);
    if (index != kNotAdded && index >= 0 && index < conditionalCapacity_) {
        // Appends at the tail, so a chain keeps list order. If routes 0 and 2 name slot 4 and
        // route 1 names slot 7, slot 4 has first 0, next of 0 is 2, and last 2.
        const int last = lastOfSlot_[moduleSlot];
        if (last >= 0)
            nextOfSlot_[last] = index;
        else
            firstOfSlot_[moduleSlot] = index;
        lastOfSlot_[moduleSlot] = index;
    }
    return index;
}

int AudioPatchBay_c::addSimpleRoute(const char* name, int moduleSlot, InBuffer2_c* busA, InBuffer2_c* busB,
                                    Part_c* owner, int parameter, int requiredValue) {
    return addRouteSorted(name, moduleSlot, -1, -1, busA, busB, owner, parameter, requiredValue);
}

bool AudioPatchBay_c::conditionHolds(const AudioRoute& route, int layer) const {
    if (route.parameter >= 0) {
        if (!route.owner) return false;
        const ParaSet_c* set = route.owner->parameterSet();
        // ParaSet_c clamps an index past the end to the last parameter: never
        // let a bad index or a missing row read some other value.
        if (!set || route.parameter >= set->count()) return false;
        const Parameter_c* value = set->parameter(layer, route.parameter);
        if (!value || value->intValue() != route.requiredValue) return false;
    }
    // Both ends count, so 2..3 holds for layers 2 and 3; a negative first layer switches the range
    // test off.
    if (route.firstLayer >= 0 && (layer < route.firstLayer || layer > route.lastLayer)) return false;
    return true;
}

// Layer -1 walks every column in turn, while any other layer lets nextMayPlay choose the columns
// to visit. The layer also decides which of the two setters the part receives its buses through.
void AudioPatchBay_c::deliver(List list, int layer, int index) {
    const AudioRoute* r = route(list, index);
    if (!r) return;
    const PartRow* row = slotRow(r->moduleSlot);
    if (!row) return;
    // Each instance takes its buses alone: the order does not matter.
    for (int column = layer == -1 ? 0 : row->nextMayPlay(0, layer); column < row->count;
         column = layer == -1 ? column + 1 : row->nextMayPlay(column + 1, layer)) {
        Part_c* part = row->part(column);
        if (!part) continue;
        if (layer == -1)
            part->setOutputs(r->busA, r->busB);
        else
            part->setOutputsForRow(layer, r->busA, r->busB);
    }
}

void AudioPatchBay_c::dispatch(int layer) {
    // A negative layer must stop here, since deliver takes -1 as the request for setOutputs on the
    // whole row.
    if (!valid_ || layer < 0) return;
    for (int i = 0; i < conditionalCount_; ++i)
        if (conditionHolds(conditional_[i], layer)) deliver(kConditional, layer, i);
}

void AudioPatchBay_c::dispatchToPart(Part_c* part, int layer) {
    if (!part || !valid_ || layer < 0) return;
    const int slot = part->moduleSlot();
    if (const PartRow* row = slotRow(slot)) {
        // Where the part's column is known, a look there; else along the row.
        const int known = part->moduleColumn();
        // A known column that holds another part leaves inRow false and leads to the full scan
        // below.
        bool inRow = known >= 0 && row->part(known) == part;
        if (known < 0)
            for (int column = 0; column < row->count && !inRow; ++column) inRow = row->part(column) == part;
        if (inRow) {
            // The chain is in list order, so the first match here is also the slot's first match
            // in the list. The search ends there, whereas dispatch delivers each route that holds.
            for (int i = firstOfSlot_[slot]; i >= 0 && i < conditionalCount_; i = nextOfSlot_[i]) {
                const AudioRoute& r = conditional_[i];
                if (!conditionHolds(r, layer)) continue;
                part->setOutputsForRow(layer, r.busA, r.busB);
                return;
            }
            // No route of this slot holds for the layer, so the part's outputs are left untouched.
            return;
        }
    }
    // Reached when the part's slot is outside the table or its row was not found to contain it.
    // Each route that holds then has its row searched for the part, so the cost grows with routes
    // times columns.
    for (int i = 0; i < conditionalCount_; ++i) {
        const AudioRoute& r = conditional_[i];
        if (!conditionHolds(r, layer)) continue;
        const PartRow* row = slotRow(r.moduleSlot);
        if (!row) continue;
        for (int column = 0; column < row->count; ++column) {
            if (row->part(column) != part) continue;
            part->setOutputsForRow(layer, r.busA, r.busB);
            return;
        }
    }
}
