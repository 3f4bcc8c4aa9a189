/*
 * Hands each group call on to the children in index order; a child is itself a group, so a call
 * can travel down a tree of parts. setChild builds the list that these loops walk.
 */
#include "framework/parts/PartGroup.h"

#include <algorithm>

#include "framework/parts/Part.h"
#include "framework/tools/SafeDivide.h"

void PartGroup_c::setSampleRate(float rate) {
    sampleRate_ = rate;
    inverseSampleRate_ = safeDivide(1.0f, rate);
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->setSampleRate(rate);
}

void PartGroup_c::reset() {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->reset();
}

void PartGroup_c::restart() {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->restart();
}

void PartGroup_c::resetParameters() {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->resetParameters();
}

void PartGroup_c::allParametersChanged(int row) {
    // recomputeAll, unlike a direct updateParameters, lets a child skip a row it has already
    // recomputed in the host's current pass.
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->recomputeAll(row);
}

void PartGroup_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i] && children_[i]->isEnabled()) children_[i]->noteOn(row, note, retrigger, legato);
}

void PartGroup_c::noteOff(int row, Note_c note) {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i] && children_[i]->isEnabled()) children_[i]->noteOff(row, note);
}

void PartGroup_c::fadeOut() {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i] && children_[i]->isEnabled()) children_[i]->fadeOut();
}

void PartGroup_c::setChild(int index, Part_c* part) {
    index = std::clamp(index, 0, kMaxChildren - 1);
    if (index >= childCount_) {
        // Setting child 5 in a group of 2 makes 6 entries and leaves 2 to 4 null, which is why the
        // loops test each pointer.
        auto grown = std::make_unique<Part_c*[]>(static_cast<std::size_t>(index) + 1);  // null filled
        std::copy(children_.get(), children_.get() + childCount_, grown.get());
        // Frees the old array, so no other thread may be walking the children now.
        children_ = std::move(grown);
        childCount_ = index + 1;
    }
    // Only the pointer is stored: a part replaced here is not deleted, and the group's destructor
    // deletes none.
    children_[static_cast<std::size_t>(index)] = part;
}

Part_c* PartGroup_c::child(int index) const {
    index = std::clamp(index, 0, kMaxChildren - 1);
    return index < childCount_ ? children_[static_cast<std::size_t>(index)] : nullptr;
}
