// Decides which audio buses the parts of each module slot write to.
//
// A route names a module slot (a row of the plug-in's part registry: the same
// part in every voice, or the same effect slot in every layer), the two
// output buses for the parts of that slot and optionally a condition: a
// parameter of an owner part that must hold a required value in the layer's
// row, and a range of layers. Unconditional routes are delivered at once and
// for good (Part_c::setOutputs, which marks the outputs assigned);
// conditional routes are delivered per layer when that layer's selecting
// parameter changes (dispatch) and to a single part when it starts a note
// (dispatchToPart). The conditional routes of each slot are chained in list
// order, so that a note start reads only the routes of its part's slot.
//
// Threads: routes are added on the user-interface side while the plug-in
// opens, and the lists do not change after that. dispatch runs where a
// selecting parameter is written (under that layer's parameter lock);
// dispatchToPart runs on the audio thread at note start and allocates
// nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/parts/PartRow.h"
#include "framework/tools/Tool.h"

class InBuffer2_c;
class Part_c;

struct AudioRoute {
    const char* name = nullptr;  // descriptive, e.g. "Osc A 0"; not owned
    std::int16_t moduleSlot = -1;
    InBuffer2_c* busA = nullptr;
    InBuffer2_c* busB = nullptr;
    std::int16_t firstLayer = -1;  // -1: no layer range
    std::int16_t lastLayer = -1;
    Part_c* owner = nullptr;      // part that holds the selecting parameter
    std::int16_t parameter = -1;  // -1: no parameter condition
    std::int16_t requiredValue = -1;
};

class AudioPatchBay_c : public Tool_c {
public:
    enum List { kUnconditional = 0, kConditional = 1 };
    // Returned by the add operations when nothing was added.
    static constexpr int kNotAdded = -1;
    // Largest capacity of either list.
    static constexpr int kMaxCapacity = 1 << 15;

    // moduleTable (not owned) holds rowCount registry rows (at most
    // PartRow::kMaxRows); a route's module slot indexes it. Valid when both
    // route lists could be allocated and the table exists. Capacities are
    // clamped to 0..kMaxCapacity.
    AudioPatchBay_c(int unconditionalCapacity, int conditionalCapacity, const PartRow* moduleTable,
                    int rowCount = PartRow::kMaxRows);
    ~AudioPatchBay_c() override;
    AudioPatchBay_c(const AudioPatchBay_c&) = delete;
    AudioPatchBay_c& operator=(const AudioPatchBay_c&) = delete;

    // A route whose first layer, last layer and parameter are all -1 goes to
    // the unconditional list and is delivered at once to every part of its
    // slot; any other route goes to the conditional list. Nothing is added
    // (kNotAdded) when the patch bay is not valid, the list is full, the list
    // holds a duplicate, the module slot is outside the table, or a field does
    // not fit its 16 bits. A negative parameter means none. Returns the
    // route's index in its list.
    virtual int addRouteSorted(const char* name, int moduleSlot, int firstLayer, int lastLayer, InBuffer2_c* busA,
                               InBuffer2_c* busB, Part_c* owner, int parameter, int requiredValue);
    // addRouteSorted without a layer range.
    virtual int addSimpleRoute(const char* name, int moduleSlot, InBuffer2_c* busA, InBuffer2_c* busB, Part_c* owner,
                               int parameter, int requiredValue);
    // Delivers every conditional route whose condition holds for layer
    // (layer >= 0), in list order, to the parts of its slot playing in that
    // layer.
    virtual void dispatch(int layer);
    // Gives one part the buses of the first conditional route that holds for
    // layer and whose slot contains the part (through setOutputsForRow). A
    // part that knows its module slot (Part_c::moduleSlot) has only that
    // slot's routes read.
    virtual void dispatchToPart(Part_c* part, int layer);
    // Gives route `index` of a list to every part of its slot, from the last
    // to the first: layer -1 through setOutputs, any other layer through
    // setOutputsForRow (only parts whose current row is that layer).
    virtual void deliver(List list, int layer, int index);

    bool isValid() const { return valid_; }
    int count(List list) const { return list == kUnconditional ? unconditionalCount_ : conditionalCount_; }
    int capacity(List list) const { return list == kUnconditional ? unconditionalCapacity_ : conditionalCapacity_; }
    // Null for an index outside the list.
    const AudioRoute* route(List list, int index) const;

protected:
    // Appends route to a list of `capacity` entries holding `count` routes,
    // unless it is full or holds a duplicate: the same module slot, bus A,
    // owner, parameter and required value with an overlapping layer range
    // (-1..-1 overlaps -1..-1). Bus B and the name are not compared. Returns
    // the new index or kNotAdded.
    virtual int addRoute(AudioRoute* list, int& count, int capacity, const AudioRoute& route);
    // The parameter (in the owner's row for layer) equals the required value,
    // and layer lies in the range, for whichever of the two the route has. A
    // parameter condition fails for a missing owner, parameter or row.
    bool conditionHolds(const AudioRoute& route, int layer) const;
    const PartRow* slotRow(int moduleSlot) const;

private:
    int unconditionalCapacity_ = 0;
    int conditionalCapacity_ = 0;
    std::unique_ptr<AudioRoute[]> unconditional_;
    std::unique_ptr<AudioRoute[]> conditional_;
    // The conditional routes of one slot in list order: the first index per
    // slot, the next index per route; -1 ends a chain.
    std::unique_ptr<int[]> firstOfSlot_;
    std::unique_ptr<int[]> lastOfSlot_;
    std::unique_ptr<int[]> nextOfSlot_;
    const PartRow* moduleTable_ = nullptr;
    int rowCount_ = 0;
    bool valid_ = false;
    int unconditionalCount_ = 0;
    int conditionalCount_ = 0;
};
