/*
 * Stores note values and clamps them into MIDI range; the validity checks only test, so
 * out-of-range fields assigned directly stay detectable.
 */
#include "framework/midi/Note.h"

namespace {
bool inMidiRange(int v) { return v >= 0 && v <= 127; }
bool isChannel(int c) { return c >= 0 && c <= 15; }
}  // namespace

Note_c& Note_c::setWithChannel(int, int, int) { return *this; }

Note_c& Note_c::set(int newKey, int newVelocity) {
    key = newKey;
    velocity = newVelocity;
    // Virtual: on a NoteC_c this also clamps the channel, so an unset -1 becomes 0.
    normalize();
    return *this;
}

bool Note_c::isValidNoteOn() const { return inMidiRange(key) && velocity >= 1 && velocity <= 127; }

bool Note_c::isValid() const { return inMidiRange(key) && inMidiRange(velocity); }

Note_c& NoteC_c::setWithChannel(int newKey, int newVelocity, int newChannel) {
    key = newKey;
    velocity = newVelocity;
    channel = newChannel;
    normalize();
    return *this;
}

bool NoteC_c::isValidNoteOn() const { return Note_c::isValidNoteOn() && isChannel(channel); }

// The search wildcards, key 128 and channel 16, fail this.
bool NoteC_c::isValid() const { return Note_c::isValid() && isChannel(channel); }
