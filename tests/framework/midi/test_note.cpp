/*
 * Checks how the note types bring key, velocity and channel into range and which notes count as
 * valid. The constructors store their arguments unchanged, so a test can build an out-of-range
 * note, run a clamp or validity check on it and read the fields back. The last test passes such a
 * note to a Part_c to show that the caller's copy is not touched.
 */
#include <gtest/gtest.h>

#include "framework/midi/Note.h"
#include "framework/parts/Part.h"

namespace {

TEST(NoteTest, SetNormalizesKeyAndVelocity) {
    Note_c note;
    note.set(130, -4);
    EXPECT_EQ(note.key, 127);
    EXPECT_EQ(note.velocity, 0);
}

// In MIDI a note-on with velocity 0 means note-off, so clampNoteOn() raises 0 to 1 where clamp()
// keeps it.
TEST(NoteTest, NoteOnClampDiffersFromPlainClampAtVelocityZero) {
    Note_c on(60, 0);
    on.clampNoteOn();
    EXPECT_EQ(on.velocity, 1);
    Note_c plain(60, 0);
    plain.clamp();
    EXPECT_EQ(plain.velocity, 0);
    Note_c loud(200, 300);
    loud.clampNoteOn();
    EXPECT_EQ(loud.key, 127);
    EXPECT_EQ(loud.velocity, 127);
}

TEST(NoteTest, ChannelIsClampedByNormalize) {
    struct Case {
        int channel;
        int expected;
    } cases[] = {{20, 15}, {-1, 0}, {7, 7}};
    for (const Case& c : cases) {
        NoteC_c note;
        note.setWithChannel(60, 100, c.channel);
        EXPECT_EQ(note.channel, c.expected) << c.channel;
    }
    NoteC_c keyed;
    keyed.set(64, 90);  // normalize also clamps the unset channel
    EXPECT_EQ(keyed.channel, 0);
}

// On a plain Note_c the call drops all its arguments: 70 and 80 do not replace 10 and 20.
TEST(NoteTest, PlainNoteIgnoresSetWithChannel) {
    Note_c note(10, 20);
    note.setWithChannel(70, 80, 3);
    EXPECT_EQ(note.key, 10);
    EXPECT_EQ(note.velocity, 20);
}

TEST(NoteTest, Validity) {
    EXPECT_FALSE(Note_c(60, 0).isValidNoteOn());
    EXPECT_TRUE(Note_c(60, 0).isValid());
    EXPECT_TRUE(Note_c(127, 127).isValidNoteOn());
    EXPECT_FALSE(Note_c(128, 1).isValid());
    EXPECT_FALSE(NoteC_c(60, 100, 16).isValid());
    EXPECT_TRUE(NoteC_c(60, 100, 15).isValidNoteOn());
    NoteC_c none(60, 100, 3);
    // The cleared fields hold -1, which lies outside the valid ranges, so a cleared note cannot
    // pass for key 0 on channel 0.
    none.clear();
    EXPECT_TRUE(none.isNone());
    EXPECT_EQ(none.velocity, -1);
    EXPECT_EQ(none.channel, -1);
}

// Notes travel by value: a part that clamps the note it starts leaves the
// caller's note as it was.
TEST(NoteTest, APartClampsItsOwnCopyOfTheNote) {
    Part_c part;
    Note_c note(300, -9);
    part.startNote(0, note, false);
    part.noteOn(0, note, false, false);
    part.noteOff(0, note);
    EXPECT_EQ(note.key, 300);
    EXPECT_EQ(note.velocity, -9);
}

}  // namespace
