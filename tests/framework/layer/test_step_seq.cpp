// The arpeggiator and step sequencer: step timing, the orders of its modes,
// ties, rests and the end of a phrase, mode changes, the step data text, the
// bound on sounding notes, and its alignment with the host's transport and
// with another layer's arpeggio.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LayerFixture.h"
#include "framework/parts/ParaSet.h"
#include "framework/tools/CommandCodes.h"

namespace {

using layer_test::SeqLayerTest;
using S = StepSeq_c;

class StepSeqTest : public SeqLayerTest {};

// A sixteenth note at 120 BPM and 44,100 Hz.
constexpr double kSixteenth = 0.25 * 60.0 / 120.0 * 44100.0;

// A step-data text: running step 0, `active` steps, first values 60 and the
// given step values (100 for the steps not given).
std::string stepData(const std::vector<int>& values, int active = 16) {
    std::string text(S::kStepDataLength, '\0');
    text[0] = 1;
    text[1] = static_cast<char>(active + 1);
    for (int i = 0; i < S::kPatternSteps; ++i) {
        const int v = i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : 100;
        text[static_cast<std::size_t>(2 + 2 * i)] = static_cast<char>(61);
        text[static_cast<std::size_t>(3 + 2 * i)] = static_cast<char>(v + 1);
    }
    return text;
}

// ---------------------------------------------------------------- timing

struct TimingCase {
    int swing;              // %
    double lengths[2];      // even and odd steps, frames
    int soundingFrames[2];  // note length 50 %
};

class StepTimingTest : public SeqLayerTest, public ::testing::WithParamInterface<TimingCase> {};

// 1/16 at 120 BPM and 44,100 Hz: 5,512.5 frames; swing 50 % makes the even
// steps 1.25 and the odd ones 0.75 of that. Each note starts on the frame
// nearest to its exact step start (the steps do not drift) and sounds for
// half its step.
TEST_P(StepTimingTest, StepsFollowResolutionSwingAndNoteLength) {
    const TimingCase& c = GetParam();
    setArp(S::kMode, S::kModeUp);
    setArp(S::kSwing, c.swing);
    EXPECT_DOUBLE_EQ(arp().stepLength(0), c.lengths[0]);
    EXPECT_DOUBLE_EQ(arp().stepLength(1), c.lengths[1]);

    press(0, 60);
    runTo(static_cast<long long>(40 * kSixteenth));
    const std::vector<int> on = frames('+');
    const std::vector<int> off = frames('-');
    ASSERT_GE(on.size(), 30u);
    ASSERT_GE(off.size(), 30u);
    double exact = 0.0;
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_LE(std::fabs(on[k] - exact), 0.5) << "step " << k;
        EXPECT_EQ(off[k] - on[k], c.soundingFrames[k % 2]) << "step " << k;
        exact += c.lengths[k % 2];
    }
}

INSTANTIATE_TEST_SUITE_P(Swing, StepTimingTest,
                         ::testing::Values(TimingCase{0, {kSixteenth, kSixteenth}, {2756, 2756}},
                                           TimingCase{50, {6890.625, 4134.375}, {3445, 2067}}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                             return "Swing" + std::to_string(info.param.swing);
                         });

// ---------------------------------------------------------------- orders

struct OrderCase {
    const char* name;
    int mode;
    int octaves;
    std::vector<int> pressed;  // in this order, at frame 0
    std::vector<int> played;
};

class StepOrderTest : public SeqLayerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StepOrderTest, ModePlaysItsOrder) {
    const OrderCase& c = GetParam();
    setArp(S::kMode, c.mode);
    setArp(S::kOctaves, c.octaves);
    for (int key : c.pressed) press(0, key);
    runTo(static_cast<long long>((c.played.size() + 0.5) * kSixteenth));
    std::vector<int> played = keys('+');
    played.resize(c.played.size());
    EXPECT_EQ(played, c.played) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StepOrderTest,
    ::testing::Values(OrderCase{"Up over 2 octaves", S::kModeUp, 2, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60, 64}},
                      OrderCase{"Up/Down", S::kModeUpDown, 1, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67, 64}},
                      OrderCase{"Up/Down+", S::kModeUpDownRepeat, 1, {60, 64, 67}, {60, 64, 67, 67, 64, 60, 60, 64}},
                      OrderCase{"Down", S::kModeDown, 1, {60, 64, 67}, {60, 67, 64, 60, 67, 64}},
                      // One key over two octaves turns at the top and bottom octave.
                      OrderCase{"Up/Down one key", S::kModeUpDown, 2, {60}, {60, 72, 60, 72, 60}},
                      OrderCase{"Up/Down+ one key", S::kModeUpDownRepeat, 2, {60}, {60, 72, 72, 60, 60, 72}},
                      OrderCase{"AsPlayed", S::kModeAsPlayed, 1, {67, 60, 64}, {67, 60, 64, 67, 60, 64}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// "Chord" plays every held key at each step; a key pressed while the chord
// sounds joins it at once, one pressed in the silent part waits for the
// next step.
TEST_F(StepSeqTest, ChordPlaysEveryHeldKeyAndAKeyPressedWhileItSoundsJoins) {
    setArp(S::kMode, S::kModeChord);
    for (int key : {60, 64, 67}) press(0, key);
    press(1000, 72);
    press(4000, 76);
    runTo(8000);
    const std::vector<Call> on = calls('+');
    ASSERT_EQ(on.size(), 9u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(on[static_cast<std::size_t>(i)].frame, 0);
    EXPECT_EQ(on[3].key, 72);
    EXPECT_EQ(on[3].frame, 1000);
    std::vector<int> second;
    for (std::size_t i = 4; i < on.size(); ++i) {
        EXPECT_NEAR(on[i].frame, kSixteenth, 0.5);
        second.push_back(on[i].key);
    }
    EXPECT_EQ(second, (std::vector<int>{60, 64, 67, 72, 76}));
    EXPECT_EQ(keys('-'), (std::vector<int>{60, 64, 67, 72}));  // the first step's notes, at its end
}

// ---------------------------------------------------------------- ties, rests, phrases

// Step 1 a tie, step 2 a rest: the first note sounds on through the tie's
// sounding part, the rest plays nothing and zeroes the modulation value, and
// step 3 plays the next key.
TEST_F(StepSeqTest, TieHoldsTheNoteAndRestSilencesIt) {
    setArp(S::kMode, S::kModeUp);
    setArpText(S::kStepData, stepData({100, S::kTie, S::kRest, 90}));
    press(0, 60);
    press(0, 64);
    runTo(static_cast<long long>(1.4 * kSixteenth));  // past the first step's sounding part
    EXPECT_TRUE(frames('-').empty());
    EXPECT_FLOAT_EQ(layer().sequencerModulation(), 100.0f / 127.0f);

    runTo(static_cast<long long>(2.2 * kSixteenth));
    EXPECT_EQ(keys('+'), std::vector<int>{60});
    ASSERT_EQ(frames('-').size(), 1u);
    EXPECT_NEAR(frames('-')[0], kSixteenth + 2756, 1.0);
    EXPECT_EQ(layer().sequencerModulation(), 0.0f);

    runTo(static_cast<long long>(3.5 * kSixteenth));
    EXPECT_EQ(keys('+'), (std::vector<int>{60, 64}));
    EXPECT_NEAR(frames('+')[1], 3 * kSixteenth, 0.5);
    EXPECT_FLOAT_EQ(layer().sequencerModulation(), 90.0f / 127.0f);
}

// With every key up the arpeggio ends at the next step that would play a
// note (a rest before it still passes); the restart switch makes the next
// key begin at step 0.
TEST_F(StepSeqTest, ReleasingEveryKeyEndsThePhraseAndTheNextKeyStartsAtStepZero) {
    setArp(S::kMode, S::kModeUp);
    setArpText(S::kStepData, stepData({100, S::kRest, 100}));
    press(0, 60);
    release(3000, 60);
    runTo(6000);
    EXPECT_TRUE(arp().isRunning());
    EXPECT_EQ(arp().currentStep(), 1);
    runTo(11100);
    EXPECT_FALSE(arp().isRunning());
    EXPECT_EQ(synth->heldVoices(0), 0);

    press(20000, 64);
    runTo(20100);
    EXPECT_EQ(keys('+'), (std::vector<int>{60, 64}));
    EXPECT_EQ(frames('+')[1], 20000);
    EXPECT_EQ(arp().currentStep(), 0);
}

// Switching "Up" to "Off" while notes play releases the layer's voices and
// forgets the held keys, whose note-offs then change nothing.
TEST_F(StepSeqTest, ModeChangeToOffReleasesTheLayersVoices) {
    setArp(S::kMode, S::kModeUp);
    press(0, 60);
    press(0, 64);
    runTo(1000);
    ASSERT_EQ(synth->heldVoices(0), 1);
    setArp(S::kMode, S::kModeOff);
    runTo(1512);
    EXPECT_EQ(synth->heldVoices(0), 0);
    EXPECT_FALSE(arp().isRunning());
    EXPECT_EQ(arp().heldCount(), 0);
    release(2000, 60);
    runTo(3000);
    EXPECT_EQ(synth->heldVoices(0), 0);
}

// "Mod-Only": keys play as received and end with their note-offs; the
// steps run only for the modulation value.
TEST_F(StepSeqTest, ModOnlyPlaysTheKeysAndStepsTheModulation) {
    setArp(S::kMode, S::kModeModOnly);
    setArpText(S::kStepData, stepData({20, 40, S::kRest, 80}));
    press(100, 60);
    press(100, 64);
    runTo(static_cast<long long>(100 + 1.5 * kSixteenth));
    EXPECT_EQ(keys('+'), (std::vector<int>{60, 64}));
    EXPECT_EQ(frames('+'), (std::vector<int>{100, 100}));
    EXPECT_FLOAT_EQ(layer().sequencerModulation(), 40.0f / 127.0f);
    runTo(static_cast<long long>(100 + 2.5 * kSixteenth));
    EXPECT_EQ(layer().sequencerModulation(), 0.0f);
    release(now, 60);
    runTo(now + 64);
    EXPECT_EQ(keys('-'), std::vector<int>{60});
    EXPECT_EQ(synth->heldVoices(0), 1);
    EXPECT_EQ(keys('+').size(), 2u);
}

// A reset of the rows keeps each row's mode; a row in "Mod-Only" gets the
// pattern 128 x (60, 60).
TEST_F(StepSeqTest, ResetKeepsTheModeOfEachRow) {
    setArp(S::kMode, S::kModeModOnly, 0);
    setArp(S::kMode, S::kModeDown, 1);
    setArp(S::kLength, 5, 0);
    setArp(S::kLength, 5, 1);
    setArpText(S::kStepData, stepData({1, 2, 3}), 1);
    arp(0).resetParameterRows(0, 2);
    EXPECT_EQ(arp(0).getInt(0, S::kMode), S::kModeModOnly);
    EXPECT_EQ(arp(0).getInt(1, S::kMode), S::kModeDown);
    EXPECT_EQ(arp(0).activeSteps(), 16);
    EXPECT_EQ(arp(1).activeSteps(), 16);
    EXPECT_EQ(arp(0).stepValue(0), 60);
    EXPECT_EQ(arp(1).stepValue(0), 100);
}

// ---------------------------------------------------------------- step data

TEST_F(StepSeqTest, StepDataIsCheckedWhenItIsRead) {
    // Bytes above 127 are values, not negative numbers; values beyond a
    // tie are ties, first values beyond 127 are 127.
    std::string text = stepData({S::kTie, 5});
    text[3] = static_cast<char>(0x80);  // step 0: 127
    text[5] = static_cast<char>(0xFF);  // step 1: 254, a tie
    text[2] = static_cast<char>(0xFF);  // first value 0: 254
    setArpText(S::kStepData, text);
    EXPECT_EQ(arp().stepValue(0), 127);
    EXPECT_EQ(arp().stepValue(1), S::kTie);
    EXPECT_EQ(arp().firstValue(0), 127);
    EXPECT_EQ(arp().stepValue(2), 100);

    // "Length" is kept in byte 1.
    setArp(S::kLength, 8);
    std::string stored;
    arp().getTextString(0, S::kStepData, stored);
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(S::kStepDataLength));
    EXPECT_EQ(stored[1], 9);
    EXPECT_EQ(arp().activeSteps(), 8);

    // A text of another length changes nothing.
    setArpText(S::kStepData, stepData({7, 7, 7}).substr(0, S::kStepDataLength - 1));
    EXPECT_EQ(arp().stepValue(0), 127);
}

// What a module file stores and loads back: the part chunk of one row,
// then a change of the whole row.
TEST_F(StepSeqTest, PatternTravelsInThePartChunkOfItsRow) {
    setArpText(S::kStepData, stepData({1, S::kTie, S::kRest, 127, 64}), 1);
    setArp(S::kLength, 5, 1);
    ASSERT_EQ(arp(1).stepValue(3), 127);
    ParaSet_c* set = arp(0).parameterSet();
    std::vector<char> chunk(static_cast<std::size_t>(set->chunkSize(1)));
    ASSERT_EQ(arp(0).writeChunk(chunk.data(), static_cast<int>(chunk.size()), 1), static_cast<int>(chunk.size()));

    setArpText(S::kStepData, stepData({}), 1);
    setArp(S::kLength, 16, 1);
    ASSERT_EQ(arp(1).stepValue(3), 100);

    ASSERT_GT(set->readChunk(chunk.data(), static_cast<int>(chunk.size()), 1), 0);
    arp(0).parameterChanged(1, -1);
    const int expected[] = {1, S::kTie, S::kRest, 127, 64, 100};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(arp(1).stepValue(i), expected[i]) << i;
    EXPECT_EQ(arp(1).activeSteps(), 5);
    EXPECT_EQ(arp(0).stepValue(3), 100);  // the other layer's row is its own
}

// "File IO" is a command for the module files: it goes to the idle queue,
// never runs on the thread of the write.
TEST_F(StepSeqTest, FileCommandGoesToTheIdleQueue) {
    synth->clearIdleQueue();
    setArp(S::kFileIo, S::kFileSave, 1);
    arp(0).parameterChanged(1, -1);  // a whole row: no command
    BufferedCommand command;
    ASSERT_TRUE(synth->idleQueue().pop(command));
    EXPECT_EQ(command.type, cmd::kModuleFile);
    EXPECT_EQ(command.a, 1);
    EXPECT_EQ(command.b, S::kFileSave);
    EXPECT_EQ(command.pointer1, &arp(0));
    EXPECT_FALSE(synth->idleQueue().pop(command));
}

// A long "Chord" step while keys are swapped faster than it lasts: at most
// 48 notes start in it, and each one is released at its end.
TEST_F(StepSeqTest, SoundingNotesStayBoundedInChord) {
    setArp(S::kMode, S::kModeChord);
    setArp(S::kResolution, 1);  // 1/1: 88,200 frames
    setArp(S::kNoteLength, 100);
    for (int key = 30; key < 62; ++key) press(0, key);
    for (int i = 0; i < 40; ++i) {
        release(100 + 100 * i, 30 + i);
        press(150 + 100 * i, 62 + i);
    }
    runTo(80000);
    EXPECT_EQ(calls('+').size(), static_cast<std::size_t>(S::kMaxSounding));
    EXPECT_EQ(arp().soundingCount(), S::kMaxSounding);
    for (int key = 70; key < 102; ++key) release(80000, key);
    runTo(3 * 88200);
    EXPECT_FALSE(arp().isRunning());
    EXPECT_EQ(arp().soundingCount(), 0);
    EXPECT_EQ(synth->heldVoices(0), 0);
    EXPECT_EQ(keys('-').size(), keys('+').size());
}

// ---------------------------------------------------------------- the host's transport

// Keys held while the host stands still run on their own grid; when the
// transport starts at the bar, the phrase starts again on the host's grid.
TEST_F(StepSeqTest, TransportStartAlignsTheStepsToTheBar) {
    setArp(S::kMode, S::kModeUp);
    transport(false);
    press(1000, 60);
    press(1000, 64);
    runTo(30000);
    ASSERT_FALSE(calls('+').empty());
    const std::size_t before = calls('+').size();
    const std::size_t offsBefore = calls('-').size();

    transport(true, 0.0);
    runTo(30000 + static_cast<long long>(4.5 * kSixteenth));
    const std::vector<Call> on = calls('+');
    ASSERT_EQ(on.size(), before + 5);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(on[before + k].frame, 30000 + k * kSixteenth, 0.5) << k;
        EXPECT_EQ(on[before + k].key, k % 2 == 0 ? 60 : 64) << k;
    }
    // The note that sounded when the host started ends there.
    ASSERT_GT(calls('-').size(), offsBefore);
    EXPECT_EQ(calls('-')[offsBefore].frame, 30000);
}

// A jump of the host's position re-aligns a running arpeggio: the phrase
// starts again at the next grid line of the new position.
TEST_F(StepSeqTest, PositionJumpAlignsTheStepsToTheNewPosition) {
    setArp(S::kMode, S::kModeUp);
    transport(true, 0.0);
    press(0, 60);
    press(0, 64);
    runTo(20000);
    const std::vector<int> steady = frames('+');
    ASSERT_EQ(steady.size(), 4u);
    for (std::size_t k = 0; k < steady.size(); ++k) EXPECT_NEAR(steady[k], k * kSixteenth, 0.5);

    // 2.375 quarter notes: 52,368 frames into the bar, 2,757 before the line
    // at 55,125 where step 10 begins.
    host.timeInfo.ppqPos = 2.375;
    runTo(20000 + static_cast<long long>(3 * kSixteenth));
    const std::vector<Call> on = calls('+');
    ASSERT_EQ(on.size(), 7u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(on[4 + k].frame, 20000 + 2757 + k * kSixteenth, 0.5) << k;
        EXPECT_EQ(on[4 + k].key, k % 2 == 0 ? 60 : 64) << k;
    }
    EXPECT_EQ(arp().currentStep(), 12);  // the grid's step 10, then two more
}

struct SyncCase {
    const char* name;
    long long pressAt;
    int hostBlock;  // frames per host block (above 8,192: rendered in pieces)
    double secondNote;
};

class NoteOnSyncTest : public SeqLayerTest, public ::testing::WithParamInterface<SyncCase> {};

// A note-on while the host plays fits the phrase's first step onto the
// host's grid: shortened to the next line when it comes early in a step,
// stretched to the line after when late. The position counts the frames of
// a long host block already rendered in earlier pieces.
TEST_P(NoteOnSyncTest, FirstStepEndsOnTheHostGrid) {
    const SyncCase& c = GetParam();
    setArp(S::kMode, S::kModeUp);
    transport(true, 0.0);
    press(c.pressAt, 60);
    runTo(c.pressAt + 3 * static_cast<long long>(kSixteenth), c.hostBlock);
    const std::vector<int> on = frames('+');
    ASSERT_GE(on.size(), 2u);
    EXPECT_EQ(on[0], c.pressAt);
    EXPECT_NEAR(on[1], c.secondNote, 0.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Host, NoteOnSyncTest,
                         ::testing::Values(SyncCase{"early", 1000, 512, kSixteenth},
                                           SyncCase{"late", 3000, 512, 2 * kSixteenth},
                                           SyncCase{"secondPieceOfALongHostBlock", 10000, 20000, 3 * kSixteenth}),
                         [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

struct PhaseCase {
    int first;  // the layer whose arpeggio runs from frame 0
    int later;  // the layer that starts at frame 7,000
};

class LayerPhaseTest : public SeqLayerTest, public ::testing::WithParamInterface<PhaseCase> {};

// Without the host's transport a new phrase fits onto the grid of another
// layer's running arpeggio, whichever of the two renders first.
TEST_P(LayerPhaseTest, NewPhraseFitsTheOtherLayersGrid) {
    const PhaseCase& c = GetParam();
    setArp(S::kMode, S::kModeUp, 0);
    setArp(S::kMode, S::kModeUp, 1);
    press(0, 48, 100, c.first);
    press(7000, 60, 100, c.later);
    runTo(20000);
    const std::vector<int> running = frames('+', c.first);
    const std::vector<int> joined = frames('+', c.later);
    ASSERT_GE(running.size(), 3u);
    ASSERT_GE(joined.size(), 2u);
    EXPECT_EQ(joined[0], 7000);
    EXPECT_NEAR(running[2], 2 * kSixteenth, 0.5);
    EXPECT_NEAR(joined[1], running[2], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerPhaseTest, ::testing::Values(PhaseCase{1, 0}, PhaseCase{0, 1}),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) {
                             return info.param.first < info.param.later ? "JoinsAnEarlierLayer" : "JoinsALaterLayer";
                         });

}  // namespace
