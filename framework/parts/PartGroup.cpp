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
    children_[index] = part;
    if (childCount_ < index + 1) childCount_ = index + 1;
}

Part_c* PartGroup_c::child(int index) const { return children_[std::clamp(index, 0, kMaxChildren - 1)]; }
