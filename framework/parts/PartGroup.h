// Container of up to 64 child parts with a sample rate. Group operations
// (sample rate, reset, restart, parameter reset, note on and off, fade out)
// reach every child; the note operations reach only enabled children.
// Base of Part_c and of the voice.
#pragma once

#include <memory>

#include "framework/midi/Note.h"
#include "framework/tools/OsLib.h"

class Part_c;
class PartHost_i;

class PartGroup_c {
public:
    static constexpr int kMaxChildren = 64;

    PartGroup_c() = default;
    virtual ~PartGroup_c() = default;

    PartGroup_c(const PartGroup_c&) = delete;
    PartGroup_c& operator=(const PartGroup_c&) = delete;

    // User-interface thread (or the loader while the audio side stands still).
    virtual void setSampleRate(float rate);
    virtual void reset();
    virtual void restart();
    virtual void resetParameters();
    virtual void allParametersChanged(int row);
    // Audio thread, or the user-interface thread while loading; no allocation.
    virtual void noteOn(int row, Note_c note, bool retrigger, bool legato);
    virtual void noteOff(int row, Note_c note);
    virtual void fadeOut();

    // index is clamped to 0..63; the child count grows to index + 1 (the
    // list is made larger here: user-interface side, while the group is made).
    void setChild(int index, Part_c* part);
    // A negative index gives child 0, one above 63 child 63.
    Part_c* child(int index) const;
    int childCount() const { return childCount_; }

    PartHost_i* owner() const { return owner_; }
    void setOwner(PartHost_i* owner) { owner_ = owner; }
    float sampleRate() const { return sampleRate_; }
    float inverseSampleRate() const { return inverseSampleRate_; }

protected:
    PartHost_i* owner_ = nullptr;
    OsLib_c osLib;
    float sampleRate_ = -1.0f;
    float inverseSampleRate_ = -1.0f;
    // childCount_ entries, exactly: most parts have no children, and a
    // group's children are set while it is made (user-interface side).
    std::unique_ptr<Part_c*[]> children_;
    int childCount_ = 0;
};
