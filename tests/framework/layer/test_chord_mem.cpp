// The chord memory: learning, the chord of each key, octave folding, the
// note-off of a chord, its two switches, and learning while a parameter
// write holds the layer's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LayerFixture.h"

namespace {

using layer_test::SeqLayerTest;
using C = ChordMem_c;

class ChordMemTest : public SeqLayerTest {
protected:
    void learn(const std::vector<int>& notes, int velocity = 100) {
        setChord(C::kMode, C::kModeLearn);
        for (int key : notes) {
            press(now, key, velocity);
            release(now + 10, key);
            runTo(now + 64);
        }
        setChord(C::kMode, C::kModePlay);
    }
    // The notes the chord memory gives for one note-on.
    std::vector<NoteC_c> chordOf(const NoteC_c& received) {
        std::vector<NoteC_c> notes;
        bool restart = true;
        NoteC_c out;
        while (chord().nextChordNote(restart, received, out)) notes.push_back(out);
        return notes;
    }
    std::vector<int> keysOf(const std::vector<NoteC_c>& notes) {
        std::vector<int> k;
        for (const NoteC_c& n : notes) k.push_back(n.key);
        return k;
    }
};

// Learned 60, 64, 67: key 62 at velocity 80 plays 62, 66, 69 at 80, and its
// note-off releases exactly these three.
TEST_F(ChordMemTest, LearnedChordFollowsEveryKeyAndItsNoteOffReleasesIt) {
    learn({60, 64, 67});
    EXPECT_EQ(chord().getInt(0, C::kPolyphony), 3);
    const std::size_t startsBefore = calls('+').size();
    const std::size_t releasesBefore = calls('-').size();

    press(now, 62, 80);
    runTo(now + 64);
    const std::vector<Call> on = calls('+');
    ASSERT_EQ(on.size(), startsBefore + 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(on[startsBefore + i].key, (std::vector<int>{62, 66, 69})[i]);
        EXPECT_EQ(on[startsBefore + i].velocity, 80);
    }
    press(now, 70);  // another key's chord stays
    release(now + 10, 62);
    runTo(now + 64);
    std::vector<int> released;
    for (std::size_t i = releasesBefore; i < calls('-').size(); ++i) released.push_back(calls('-')[i].key);
    EXPECT_EQ(released, (std::vector<int>{62, 66, 69}));
    EXPECT_EQ(synth->heldVoices(0), 3);
}

TEST_F(ChordMemTest, ChordNotesMoveByOctavesIntoTheKeyRange) {
    learn({60, 64, 67});
    EXPECT_EQ(keysOf(chordOf(NoteC_c(125, 100, 0))), (std::vector<int>{125, 117, 120}));
    // A chord below its first note, played from the bottom key.
    setChord(C::kFirstNote + 2, 50);  // "Note 1": 10 below the first
    EXPECT_EQ(keysOf(chordOf(NoteC_c(2, 100, 0))), (std::vector<int>{2, 4, 9}));
}

// Velocities keep their distance to the first learned one, within 1..127.
TEST_F(ChordMemTest, ChordVelocitiesFollowThePlayedOne) {
    setChord(C::kMode, C::kModePlay);
    setChord(C::kPolyphony, 3);
    setChord(C::kFirstVelocity, 100);
    setChord(C::kFirstVelocity + 2, 120);
    setChord(C::kFirstVelocity + 4, 20);
    const std::vector<NoteC_c> notes = chordOf(NoteC_c(60, 90, 3));
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].velocity, 90);
    EXPECT_EQ(notes[1].velocity, 110);
    EXPECT_EQ(notes[2].velocity, 10);
    EXPECT_EQ(notes[2].channel, 3);
    EXPECT_EQ(chordOf(NoteC_c(60, 120, 0))[1].velocity, 127);
    EXPECT_EQ(chordOf(NoteC_c(60, 5, 0))[2].velocity, 1);
}

// Two learned notes on one key (or two that fold onto one) play that key
// once, so the key's note-off leaves nothing sounding.
TEST_F(ChordMemTest, EqualChordNotesPlayOnceAndLeaveNothingSounding) {
    learn({60, 60, 67, 79});
    ASSERT_EQ(chord().getInt(0, C::kPolyphony), 4);
    EXPECT_EQ(keysOf(chordOf(NoteC_c(62, 100, 0))), (std::vector<int>{62, 69, 81}));
    EXPECT_EQ(keysOf(chordOf(NoteC_c(120, 100, 0))), (std::vector<int>{120, 127}));  // 139 folds onto 127

    press(now, 62);
    runTo(now + 64);
    ASSERT_EQ(synth->heldVoices(0), 3);
    release(now, 62);
    runTo(now + 64);
    EXPECT_EQ(synth->heldVoices(0), 0);
}

TEST_F(ChordMemTest, NinthLearnedNoteIsIgnoredAndAnEmptyChordPlaysTheKey) {
    learn({40, 41, 42, 43, 44, 45, 46, 47, 48});
    EXPECT_EQ(chord().getInt(0, C::kPolyphony), 8);
    EXPECT_EQ(chord().getInt(0, C::kFirstNote + 14), 47);  // "Note 7"
    setChord(C::kPolyphony, 0);
    EXPECT_EQ(keysOf(chordOf(NoteC_c(50, 100, 0))), std::vector<int>{50});
}

// A clear (the layer's panic) forgets the chords of every key on every
// channel, held once or pressed twice: their note-offs release nothing, and
// a key pressed again afterwards owes one release only.
TEST_F(ChordMemTest, ClearForgetsEveryKeysChordOnEveryChannel) {
    learn({60, 64, 67});
    const auto releasedBy = [&](const NoteC_c& received) {
        std::vector<NoteC_c> notes;
        bool restart = true;
        NoteC_c out;
        while (chord().nextReleasedNote(restart, received, out)) notes.push_back(out);
        return keysOf(notes);
    };
    const NoteC_c pressed[] = {NoteC_c(60, 100, 0), NoteC_c(62, 100, 5), NoteC_c(127, 100, 15)};
    for (const NoteC_c& n : pressed) ASSERT_FALSE(chordOf(n).empty());
    ASSERT_FALSE(chordOf(pressed[0]).empty());  // pressed twice: owes two releases
    chord().clearProduced();
    for (const NoteC_c& n : pressed) EXPECT_TRUE(releasedBy(n).empty()) << n.key << " on " << n.channel;

    EXPECT_EQ(keysOf(chordOf(pressed[0])), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(releasedBy(pressed[0]), (std::vector<int>{60, 64, 67}));
    EXPECT_TRUE(releasedBy(pressed[0]).empty());
}

// The same key held on two channels at once is released on each.
TEST_F(ChordMemTest, SameKeyOnTwoChannelsIsReleasedOnEach) {
    learn({60, 67});
    press(now, 60, 100, 0, 0);
    press(now, 60, 100, 0, 1);
    runTo(now + 64);
    ASSERT_EQ(synth->heldVoices(0), 4);
    release(now, 60, 0, 0);
    runTo(now + 64);
    EXPECT_EQ(synth->heldVoices(0), 2);
    release(now, 60, 0, 1);
    runTo(now + 64);
    EXPECT_EQ(synth->heldVoices(0), 0);
}

// A key pressed again while its note-off waits for the sustain pedal, with
// the chord changed between the two presses: the pedal's release ends the
// notes of both chords.
TEST_F(ChordMemTest, RepressUnderThePedalWithAChangedChordLeavesNothingSounding) {
    learn({60, 64, 67});
    at(now, 0xB0, 64, 127);
    press(now, 62);
    release(now + 10, 62);
    runTo(now + 64);
    setChord(C::kFirstNote + 2, 65);  // "Note 1": 64 -> 65
    press(now, 62);
    release(now + 10, 62);
    runTo(now + 64);
    ASSERT_EQ(synth->heldVoices(0), 6);  // 62, 66, 69 and 62, 67, 69
    at(now, 0xB0, 64, 0);
    runTo(now + 64);
    EXPECT_EQ(synth->heldVoices(0), 0);
}

// "On/Off" and "Op.Mode" follow each other, and the mode that goes with a
// change is the one the layer plays at once; a row stored in "Learn" comes
// back off.
TEST_F(ChordMemTest, SwitchAndModeAgree) {
    setChord(C::kOnOff, 1);
    EXPECT_EQ(chord().getInt(0, C::kMode), C::kModePlay);
    EXPECT_EQ(chord().mode(), C::kModePlay);
    setChord(C::kOnOff, 0);
    EXPECT_EQ(chord().mode(), C::kModeOff);
    setChord(C::kMode, C::kModeLearn);
    EXPECT_EQ(chord().getInt(0, C::kOnOff), 1);
    EXPECT_EQ(chord().getInt(0, C::kPolyphony), 0);  // learning starts a new chord
    EXPECT_EQ(chord().mode(), C::kModeLearn);

    chord(0).parameterChanged(0, -1);  // the row as a program load leaves it
    EXPECT_EQ(chord().getInt(0, C::kMode), C::kModeOff);
    EXPECT_EQ(chord().getInt(0, C::kOnOff), 0);
    EXPECT_EQ(chord().mode(), C::kModeOff);
}

// A note learned while a parameter write holds the layer's lock waits (the
// audio side never waits for that lock) and is stored by the next block.
TEST_F(ChordMemTest, NoteLearnedDuringAParameterWriteIsStoredAfterIt) {
    setChord(C::kMode, C::kModeLearn);
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        layer().parameterLock().lock();
        held.store(true);
        while (!done.load()) std::this_thread::yield();
        layer().parameterLock().unlock();
    });
    while (!held.load()) std::this_thread::yield();
    press(now, 72, 90);
    runTo(now + 64);
    EXPECT_EQ(chord().getInt(0, C::kPolyphony), 0);
    done.store(true);
    writer.join();

    runTo(now + 64);
    EXPECT_EQ(chord().getInt(0, C::kPolyphony), 1);
    EXPECT_EQ(chord().getInt(0, C::kFirstNote), 72);
    EXPECT_EQ(chord().getInt(0, C::kFirstVelocity), 90);
}

}  // namespace
