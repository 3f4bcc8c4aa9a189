// A note as it travels from the MIDI dispatch through the layer, the chord
// memory and the arpeggiator to the voice table and the parts of a voice.
// Notes are passed by value: a callee that clamps its copy never changes the
// caller's note. A field of -1 is unset; a key of -1 stands for no note.
#pragma once

#include <algorithm>

class Note_c {
public:
    Note_c() = default;
    Note_c(int key, int velocity) : key(key), velocity(velocity) {}
    virtual ~Note_c() = default;

    Note_c(const Note_c&) = default;
    Note_c& operator=(const Note_c&) = default;

    // A plain note has no channel: this changes nothing.
    virtual Note_c& setWithChannel(int key, int velocity, int channel);
    // Stores key and velocity, then normalize.
    virtual Note_c& set(int key, int velocity);
    virtual void clear() {
        key = -1;
        velocity = -1;
    }
    // Key 0..127 and velocity 1..127.
    virtual bool isValidNoteOn() const;
    // Key 0..127 and velocity 0..127.
    virtual bool isValid() const;
    // Key clamped to 0..127; velocity 0 or below becomes 1, above 127 becomes 127.
    virtual void clampNoteOn() {
        key = std::clamp(key, 0, 127);
        velocity = std::clamp(velocity, 1, 127);
    }
    // Key and velocity clamped to 0..127.
    virtual void clamp() {
        key = std::clamp(key, 0, 127);
        velocity = std::clamp(velocity, 0, 127);
    }
    virtual void normalizeNoteOn() { clampNoteOn(); }
    virtual void normalize() { clamp(); }

    bool isNone() const { return key == -1; }

    int key = -1;
    int velocity = -1;
};

// A note with its MIDI channel 0..15. In the voice table's searches channel
// 16 matches any channel and key 128 any key.
class NoteC_c : public Note_c {
public:
    NoteC_c() = default;
    NoteC_c(int key, int velocity, int channel) : Note_c(key, velocity), channel(channel) {}

    Note_c& setWithChannel(int key, int velocity, int channel) override;
    void clear() override {
        Note_c::clear();
        channel = -1;
    }
    bool isValidNoteOn() const override;
    bool isValid() const override;
    void clampNoteOn() override {
        Note_c::clampNoteOn();
        channel = std::clamp(channel, 0, 15);
    }
    void clamp() override {
        Note_c::clamp();
        channel = std::clamp(channel, 0, 15);
    }

    int channel = -1;
};
