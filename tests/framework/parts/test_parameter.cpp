// Parameter_c: display texts, normalized conversions, ranges and list lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "framework/parts/CodedEnuData.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// A parameter with its own column definition.
struct Standalone {
    // The parameter refers to this definition, so it is declared first and destroyed last.
    ParamDef def;
    Parameter_c p;
    Standalone() { p.setDefinition(&def); }
};

// The buffer is larger than the longest stored text of 319 characters, so nothing is cut here. It
// relies on format() writing a terminator even when there is nothing to show.
std::string display(const Parameter_c& p) {
    char text[400];
    p.format(text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- display

struct DisplayCase {
    const char* label;
    // Also receives the definition, for flags that the define call has no argument for.
    std::function<void(Parameter_c&, ParamDef&)> define;
    int value;
    const char* expected;
};

// gtest finds this overload through the argument's namespace and prints the label and value of a
// failing case instead of its raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.label << " @ " << c.value; }

class ParameterDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ParameterDisplay, ShowsTheValueAsText) {
    const DisplayCase& c = GetParam();
    Standalone s;
    c.define(s.p, s.def);
    // setInt() does not clamp, so a case can show a value outside its range, such as 7 in a list
    // of 0 to 2. Text cases pass 0, which leaves the text set by define in place.
    s.p.setInt(c.value);
    EXPECT_EQ(display(s.p), c.expected);
}

// The last argument cuts the digits to 5 characters, not counting the sign: 5000 with 4 decimals
// is 0.5000 and reads "0.500", -5000 reads "-0.500".
const auto cutNumber = [](Parameter_c& p, ParamDef&) { p.defineNumber("Amt", "", 0.0f, -10000, 10000, 4, 0, 5); };
// After the unit come curve, minimum, maximum, decimals, default and cut length. With 2 decimals
// the stored 1205 reads "12.05".
const auto plainNumber = [](Parameter_c& p, ParamDef&) {
    p.defineNumber("Freq", "Hz", 0.0f, -100000, 100000, 2, 0, 0);
};
const auto percent = [](Parameter_c& p, ParamDef&) { p.defineNumber("Mix", "%", 0.0f, 0, 100, 2, 0, 0); };
// Only the maximum itself reads "oo"; 99 is still shown as a number.
const auto infiniteNumber = [](Parameter_c& p, ParamDef&) {
    p.defineNumber("Time", "sec", 0.0f, 0, 100, 0, 0, 0);
    p.setShowMaxInfinite(true);
};
// Levels are stored in steps of 0.2 dB, so -24 to 6 dB become -120 to 30, and one extra step at
// -121 stands for minus infinity. From -10 dB down the decimal is left out: -50 reads "-10", while
// -49 reads "-9.8".
const auto levelMinusInf = [](Parameter_c& p, ParamDef&) { p.defineDecibel("Level", -24, 6, 0, true); };
const auto levelPlain = [](Parameter_c& p, ParamDef&) { p.defineDecibel("Gain", 0, 36, 0, false); };
// Channels are stored from 0 and shown from 1 with two digits, so 9 reads "10". The value 16, one
// past the last channel, reads "all".
const auto channel = [](Parameter_c& p, ParamDef&) { p.defineChannel("Channel", 0, 16, 0); };
// Note 60 is C3 and note 0 is C-2. Below 0 the octave must round down, not toward zero: -1 reads
// "B-3" and -13 reads "B-4".
const auto noteName = [](Parameter_c& p, ParamDef&) { p.defineNote("Key", -24, 128, 0, 60); };
const auto noteNumber = [](Parameter_c& p, ParamDef&) {
    p.defineNote("Key", 0, 127, 0, 60);
    p.setShowNoteName(false);
};
// With 2 decimals the value is in cents: 6050 is note 60 plus 50. Below zero the cents still count
// upward from the lower note, so -50 is note -1 plus 50 and reads "B-3 50c".
const auto noteCents = [](Parameter_c& p, ParamDef&) { p.defineNote("Pitch", -1200, 12800, 2, 6000); };
const auto pan = [](Parameter_c& p, ParamDef&) { p.definePan("Pan"); };
// The cells lie side by side without separators, 8 characters each, so value 1 starts at character
// 8. The display keeps the padding, and a value above the range shows the last cell.
const auto wave = [](Parameter_c& p, ParamDef&) { p.defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  "); };
const auto waveMinusInf = [](Parameter_c& p, ParamDef& def) {
    p.defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ");
    // With this flag the minimum reads "-oo" in place of its cell text "Sine".
    def.flags.set(kShowMinusInfinity);
};
const auto onOff = [](Parameter_c& p, ParamDef&) { p.defineSwitch("On", 0); };
// The minimum is -13, so a value's cell is value + 13: value 13 reads cell 26, which starts at
// character 26 * 5 = 130.
const auto sync = [](Parameter_c& p, ParamDef&) { p.defineList("Sync", "", -13, 26, 5, 7, kNoteValueListText); };
// The inner lambda captures by value because it runs after textWith() has returned. Both slash and
// backslash end a folder name, and only the last extension is removed: "pad.v2.wav" becomes
// "pad.v2".
const auto textWith = [](bool fileOnly, bool noExtension, const char* text) {
    return [=](Parameter_c& p, ParamDef&) {
        p.defineText("File", fileOnly, noExtension, nullptr);
        p.setText(text);
    };
};

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParameterDisplay,
    ::testing::Values(
        DisplayCase{"number cut 5", cutNumber, 5000, "0.500"}, DisplayCase{"number cut 5", cutNumber, -5000, "-0.500"},
        DisplayCase{"number cut 5", cutNumber, 10000, "1.000"},
        DisplayCase{"number cut 5", cutNumber, -10000, "-1.000"},
        DisplayCase{"number 2 decimals", plainNumber, 1205, "12.05"},
        DisplayCase{"number 2 decimals", plainNumber, -5, "-0.05"},
        DisplayCase{"number 2 decimals", plainNumber, 0, "0.00"}, DisplayCase{"percent", percent, 37, "37"},
        DisplayCase{"number oo", infiniteNumber, 100, "oo"}, DisplayCase{"number oo", infiniteNumber, 99, "99"},
        DisplayCase{"level -oo", levelMinusInf, -121, "-oo"}, DisplayCase{"level", levelMinusInf, -120, "-24"},
        DisplayCase{"level", levelMinusInf, -50, "-10"}, DisplayCase{"level", levelMinusInf, -49, "-9.8"},
        DisplayCase{"level", levelMinusInf, -7, "-1.4"}, DisplayCase{"level", levelMinusInf, 7, "1.4"},
        DisplayCase{"level", levelMinusInf, 0, "0.0"}, DisplayCase{"level", levelMinusInf, 30, "6.0"},
        DisplayCase{"level no -oo", levelPlain, 0, "0.0"}, DisplayCase{"channel", channel, 16, "all"},
        DisplayCase{"channel", channel, 0, "01"}, DisplayCase{"channel", channel, 9, "10"},
        DisplayCase{"note", noteName, 60, "C3"}, DisplayCase{"note", noteName, 61, "C#3"},
        DisplayCase{"note", noteName, 0, "C-2"}, DisplayCase{"note", noteName, 127, "G8"},
        DisplayCase{"note", noteName, 128, "all"}, DisplayCase{"note below 0", noteName, -1, "B-3"},
        DisplayCase{"note below 0", noteName, -13, "B-4"}, DisplayCase{"note number", noteNumber, 60, "60"},
        DisplayCase{"note number", noteNumber, 128, "all"}, DisplayCase{"note cents", noteCents, 6050, "C3 50c"},
        DisplayCase{"note cents", noteCents, 128, "all"}, DisplayCase{"note cents", noteCents, 12800, "G#8 00c"},
        DisplayCase{"note cents below 0", noteCents, -50, "B-3 50c"}, DisplayCase{"pan", pan, -100, "L 1.00"},
        DisplayCase{"pan", pan, 50, "  0.50 R"}, DisplayCase{"pan", pan, 0, "  < C >  "},
        DisplayCase{"pan", pan, -5, "L 0.05"}, DisplayCase{"list", wave, 1, "Saw     "},
        DisplayCase{"list above range", wave, 7, "Square  "}, DisplayCase{"list -oo", waveMinusInf, 0, "-oo"},
        DisplayCase{"switch", onOff, 0, "Off"}, DisplayCase{"switch", onOff, 1, "On "},
        DisplayCase{"switch out of range", onOff, 2, ""}, DisplayCase{"sync", sync, 13, "1/16 "},
        DisplayCase{"sync", sync, -13, " Off "}, DisplayCase{"sync", sync, 26, "15/16"},
        DisplayCase{"sync", sync, 2, " 1/1T"},
        DisplayCase{"file name only, no extension", textWith(true, true, "C:\\Sounds\\pad.wav"), 0, "pad"},
        DisplayCase{"file name only", textWith(true, false, "/home/u/pad.wav"), 0, "pad.wav"},
        DisplayCase{"without extension", textWith(false, true, "Sounds/pad.v2.wav"), 0, "Sounds/pad.v2"},
        DisplayCase{"dot only in a folder", textWith(false, true, "my.dir/pad"), 0, "my"},
        DisplayCase{"dot in a folder, file name only", textWith(true, true, "my.dir/pad"), 0, "pad"},
        DisplayCase{"empty text", textWith(true, true, ""), 0, ""}));

// ---------------------------------------------------------------- values

TEST(ParameterValue, LevelGainDoublesEvery30StepsAndIsSilentAtMinusInfinity) {
    Standalone s;
    s.p.defineDecibel("Level", -24, 6, 0, true);
    EXPECT_EQ(s.p.minimum(), -121);
    EXPECT_EQ(s.p.maximum(), 30);
    EXPECT_FLOAT_EQ(s.p.gain(), 1.0f);
    // Thirty steps are 6 dB, which the exact decibel formula turns into 1.9953. The tolerance of
    // 1e-4 rules that out and demands a true doubling.
    s.p.setInt(30);
    EXPECT_NEAR(s.p.gain(), 2.0f, 1e-4f);
    s.p.setInt(-30);
    EXPECT_NEAR(s.p.gain(), 0.5f, 1e-4f);
    // One step below -120, which is still audible. Here the gain must be exactly 0 and not merely
    // small.
    s.p.setInt(-121);
    EXPECT_EQ(s.p.gain(), 0.0f);
    EXPECT_TRUE(s.p.isAtInfiniteLimit());

    // A parameter that is not a level answers gain 0, even though its value is 5.
    Standalone n;
    n.p.defineNumber("N", "", 0.0f, 0, 10, 0, 5, 0);
    EXPECT_EQ(n.p.gain(), 0.0f);
}

struct RoundingCase {
    int minimum;
    int maximum;
    float x;
    int expected;
};

class ParameterRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(ParameterRounding, SetNormalizedTruncatesTowardZeroButSnapsWithinATenth) {
    const RoundingCase& c = GetParam();
    Standalone s;
    s.p.defineNumber("N", "", 0.0f, c.minimum, c.maximum, 0, c.minimum, 0);
    s.p.setNormalized(c.x);
    EXPECT_EQ(s.p.intValue(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterRounding,
                         ::testing::Values(RoundingCase{0, 3, 0.5f, 1}, RoundingCase{-3, 0, 0.5f, -1},
                                           RoundingCase{0, 3, 0.0f, 0}, RoundingCase{0, 3, 1.0f, 3},
                                           RoundingCase{-3, 0, 0.0f, -3}, RoundingCase{-3, 0, 1.0f, 0},
                                           RoundingCase{0, 3, 0.6f, 1}, RoundingCase{0, 3, 0.64f, 2},
                                           RoundingCase{0, 3, 7.0f, 3}, RoundingCase{0, 3, -1.0f, 0},
                                           RoundingCase{0, 3, std::numeric_limits<float>::quiet_NaN(), 0},
                                           RoundingCase{5, 5, 0.7f, 5}));

// The snap to a near integer is what makes this hold: float error can leave the converted value
// slightly short of v, and cutting alone would then lose a step. Curves of both signs are tried
// because they bend the positions in opposite directions.
TEST(ParameterValue, NormalizedFormRoundTripsThroughTheCurve) {
    for (float curve : {0.0f, 3.0f, -2.0f}) {
        Standalone s;
        s.p.defineNumber("N", "", curve, -200, 1000, 0, 100, 0);
        EXPECT_FLOAT_EQ(s.p.defaultNormalized(), s.p.normalized()) << curve;
        for (int v = -200; v <= 1000; ++v) {
            s.p.setInt(v);
            const float x = s.p.normalized();
            ASSERT_GE(x, 0.0f);
            ASSERT_LE(x, 1.0f);
            s.p.setNormalized(x);
            ASSERT_EQ(s.p.intValue(), v) << "curve " << curve;
        }
        s.p.setInt(-200);
        EXPECT_EQ(s.p.normalized(), 0.0f);
        s.p.setInt(1000);
        EXPECT_NEAR(s.p.normalized(), 1.0f, 1e-6f);
    }
}

TEST(ParameterValue, SetValueClampsSetIntDoesNotAndTheFormsFollow) {
    Standalone s;
    s.p.defineNumber("N", "", 0.0f, 0, 1000, 2, 0, 0);
    // The clamp gives 1000, which value() scales by the 2 decimals to 10.0, while intValue() and
    // addValue() work in unscaled steps.
    s.p.setValue(5000);
    EXPECT_EQ(s.p.intValue(), 1000);
    EXPECT_FLOAT_EQ(s.p.value(), 10.0f);
    s.p.addValue(-250);
    EXPECT_EQ(s.p.intValue(), 750);
    EXPECT_FLOAT_EQ(s.p.normalized(), 0.75f);
    s.p.setInt(2000);
    EXPECT_EQ(s.p.intValue(), 2000);
    EXPECT_EQ(s.p.normalized(), 1.0f);  // a position, even outside the range
}

TEST(ParameterValue, QueriesDoNotChangeTheStoredValue) {
    Standalone list;
    list.p.defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ");
    // The value 9 has no cell, so the display falls back to the last one. That fallback must not
    // be written back to the parameter.
    list.p.setInt(9);
    EXPECT_EQ(display(list.p), "Square  ");
    EXPECT_EQ(list.p.intValue(), 9);

    Standalone n;
    n.p.defineNumber("N", "", 0.0f, 0, 100, 0, 37, 0);
    // The step is slightly larger than 1 / 100; with a tolerance of 1e-6 a plain 0.01 would fail.
    EXPECT_NEAR(n.p.stepSize(1), 0.01001f, 1e-6f);
    EXPECT_NEAR(n.p.stepSize(-1), -0.01001f, 1e-6f);
    EXPECT_EQ(n.p.intValue(), 37);
    EXPECT_FLOAT_EQ(n.p.normalized(), 0.37f);
}

// Range, type and flags come from the definition, so without one there is nothing to set and the
// getters need fixed answers. Most are zero or empty, but the default position is the middle, 0.5.
TEST(ParameterValue, WithoutADefinitionSettersDoNothingAndGettersAnswerNeutral) {
    Parameter_c p;
    p.setValue(5);
    p.setNormalized(0.5f);
    p.setText("x");
    p.setFloatAt(0, 1.0f);
    p.setMaximum(3);
    EXPECT_EQ(p.intValue(), 0);
    EXPECT_EQ(p.defaultNormalized(), 0.5f);
    EXPECT_EQ(p.stepSize(1), 0.0f);
    EXPECT_FALSE(p.isOn());
    EXPECT_EQ(p.getFloatAt(0), 0.0f);
    EXPECT_EQ(display(p), "");
}

// A refused definition leaves the type undefined, so later calls do not treat the parameter as a
// list. A width of 32 is already too wide, and a width of 0 could not tell cells apart.
TEST(ParameterValue, DefineListRefusesMissingTableAndWideCells) {
    Standalone noTable;
    noTable.p.defineList("L", "", 0, 1, 4, 0, nullptr);
    EXPECT_EQ(noTable.p.type(), kParamUndefined);
    Standalone wide;
    wide.p.defineList("L", "", 0, 0, 32, 0, "0123456789012345678901234567890123");
    EXPECT_EQ(wide.p.type(), kParamUndefined);
    Standalone zeroWidth;
    zeroWidth.p.defineList("L", "", 0, 1, 0, 0, "ab");
    EXPECT_EQ(zeroWidth.p.type(), kParamUndefined);
}

// ---------------------------------------------------------------- texts and buffers

TEST(ParameterText, TextIsCutTo319AndResetRestoresTheInitialText) {
    Standalone s;
    s.p.defineText("Name", false, false, "Init");
    const std::string longText(400, 'x');
    s.p.setText(longText.c_str());
    std::string out;
    s.p.getTextString(out);
    EXPECT_EQ(out, std::string(319, 'x'));
    // The initial text is kept apart from the current one, so it comes back in full after a longer
    // text replaced it.
    s.p.reset();
    s.p.getTextString(out);
    EXPECT_EQ(out, "Init");
    s.p.setText(nullptr);
    s.p.getTextString(out);
    EXPECT_EQ(out, "");
}

TEST(ParameterText, GettersWriteAtMostSizeMinusOneCharactersAndATerminator) {
    Standalone text;
    text.p.defineText("Long Parameter Name", false, false, "abcdefgh");
    Standalone list;
    list.p.defineList("Wave", "", 0, 2, 8, 1, "Sine    Saw     Square  ");

    // All getters share one contract: the size counts the terminator, so 4 allows 3 characters,
    // and a size of 0 must not even write the terminator.
    const std::function<void(char*, int)> getters[] = {
        [&](char* b, int n) { text.p.getText(b, n); },  [&](char* b, int n) { text.p.format(b, n); },
        [&](char* b, int n) { text.p.copyName(b, n); }, [&](char* b, int n) { list.p.getListText(b, n); },
        [&](char* b, int n) { list.p.format(b, n); },
    };
    for (const auto& get : getters) {
        char buffer[8];
        // The filler shows an overrun: after a call with size 4, buffer[4] must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        get(buffer, 4);
        EXPECT_EQ(std::strlen(buffer), 3u);
        EXPECT_EQ(buffer[4], '#');
        get(buffer, 0);  // nothing written
        EXPECT_EQ(std::strlen(buffer), 3u);
    }
}

TEST(ParameterText, FloatArrayIndexesAreClampedToTheArray) {
    Standalone s;
    s.p.defineFloatArray("Table", 4);
    // An index below the array writes to entry 0, one above it writes to the last entry, here 3.
    s.p.setFloatAt(-5, 1.5f);
    s.p.setFloatAt(99, 2.5f);
    EXPECT_EQ(s.p.getFloatAt(0), 1.5f);
    EXPECT_EQ(s.p.getFloatAt(3), 2.5f);
    EXPECT_EQ(s.p.getFloatAt(1000), 2.5f);
    s.p.reset();
    EXPECT_EQ(s.p.getFloatAt(0), 0.0f);

    Standalone empty;
    // An array of length 0 has no entry to clamp an index to, so writes are dropped and reads give
    // 0.
    empty.p.defineFloatArray("None", 0);
    empty.p.setFloatAt(0, 1.0f);
    EXPECT_EQ(empty.p.getFloatAt(0), 0.0f);
}

// ---------------------------------------------------------------- list lookups

TEST(ParameterList, FindListEntryMatchesWholeCellsOrCellStarts) {
    Standalone s;
    // The lookup returns a value, not a cell number: "Saw" is cell 1 and gives 10 + 1 = 11. A miss
    // gives 0, which with a range starting at 0 cannot be told from a hit on the first cell.
    s.p.defineList("Wave", "", 10, 12, 8, 10, "Sine    Saw     Square  ");
    EXPECT_EQ(s.p.findListEntry("Saw     "), 11);
    EXPECT_EQ(s.p.findListEntry("Square"), 12);
    EXPECT_EQ(s.p.findListEntry("aw"), 0);  // found inside a cell
    EXPECT_EQ(s.p.findListEntry("Nope"), 0);
    EXPECT_EQ(s.p.findListEntry(""), 0);
    EXPECT_EQ(s.p.findListEntry(nullptr), 0);
}

TEST(ParameterList, ZeroFilledCellsMatchTheirOwnEntry) {
    // Packed "SawtoothSaw\0\0\0\0\0": a plain search for "Saw" would hit cell 0.
    const char* const source[] = {"Sawtooth", nullptr, "Saw", nullptr, nullptr, nullptr};
    // Declared before the parameter, so the packed text exists for as long as the parameter does.
    CodedEnuData_c enu;
    enu.build(source);
    Standalone s;
    s.p.defineList("Wave", "", 0, 1, enu.getWidth(), 0, enu.getPackedText());
    // "Saw" is also the start of cell 0, so the match on a whole cell must win over a match on a
    // cell's start.
    EXPECT_EQ(s.p.findListEntry("Saw"), 1);
    EXPECT_EQ(s.p.findListEntry("Sawtooth"), 0);
    s.p.setInt(1);
    char cell[16];
    s.p.getListText(cell, sizeof cell);
    EXPECT_STREQ(cell, "Saw");
}

// A range widened past the table (setMaximum) must not read past the table's
// last cell: the display of such a value is empty and lookups stop there.
TEST(ParameterList, LookupsAndDisplayStayInsideTheTable) {
    // Exactly two cells and the terminator: any read past them is caught by ASan.
    auto table = std::make_unique<char[]>(9);
    std::memcpy(table.get(), "AAAABBBB", 9);
    Standalone s;
    s.p.defineList("L", "", 0, 1, 4, 0, table.get());
    s.p.setMaximum(5);
    s.p.setInt(5);
    EXPECT_EQ(display(s.p), "");
    EXPECT_EQ(s.p.findListEntry("CCCC"), 0);
    // This begins like cell 1 but is longer than a cell, so it must not match "BBBB".
    s.p.setListByName("BBBBC");
    EXPECT_EQ(s.p.intValue(), 0);  // not found, no alternatives: the default
}

// A stored name is looked up in the whole table, also beyond the range; a
// name found outside the range selects the nearer end of the range.
TEST(ParameterList, NamesBeyondTheRangeAreFoundAndClamped) {
    static const char* const alternatives[] = {"aaaabbbbccccdddd", nullptr};
    Standalone s;
    s.p.defineList("L", "", 0, 1, 4, 0, "AAAABBBBCCCCDDDD", alternatives);
    // The plain lookup reports cell 2 although the maximum is 1; setListByName() then clamps it to
    // 1.
    EXPECT_EQ(s.p.findListEntry("CCCC"), 2);
    s.p.setListByName("CCCC");
    EXPECT_EQ(s.p.intValue(), 1);
    // Back to 0 first, so that the 1 expected next cannot be left over from the lookup before.
    s.p.setInt(0);
    s.p.setListByName("dddd");
    EXPECT_EQ(s.p.intValue(), 1);
    char cell[8];
    s.p.getListText(cell, sizeof cell);
    EXPECT_STREQ(cell, "BBBB");
}

TEST(ParameterList, SetListByNameConsultsAlternativeTables) {
    // Each alternative table has the cell width and order of the main one, so a cell found there
    // is the value itself: "SQR" is cell 2 and selects "Square". A null ends the list of tables.
    static const char* const alternatives[] = {"sine    saw     square  ", "SIN     SAW     SQR     ", nullptr};
    Standalone s;
    s.p.defineList("Wave", "", 0, 2, 8, 1, "Sine    Saw     Square  ", alternatives);
    s.p.setListByName("SQR     ");
    EXPECT_EQ(s.p.intValue(), 2);
    s.p.setListByName("sine    ");
    EXPECT_EQ(s.p.intValue(), 0);
    s.p.setListByName("Triangle");  // nowhere: unchanged
    EXPECT_EQ(s.p.intValue(), 0);

    Standalone plain;
    plain.p.defineList("Wave", "", 0, 2, 8, 1, "Sine    Saw     Square  ");
    // Moved away from the default of 1, so that the fallback to it can be seen.
    plain.p.setInt(2);
    plain.p.setListByName("Triangle");  // nowhere, no alternatives: the default
    EXPECT_EQ(plain.p.intValue(), 1);
}

// ---------------------------------------------------------------- copy-on-write ranges

TEST(ParameterRange, SetMaximumAndMinimumChangeOnlyThatRow) {
    // Three rows of two columns. Only row 0 is defined, yet the other rows have the same ranges
    // once finishDefinition() has run.
    ParaSet_c set(0x54455354, 3, 2);
    set.parameter(0, 0)->defineNumber("N", "", 0.0f, 0, 100, 0, 50, 0);
    set.parameter(0, 1)->defineList("L", "", 0, 3, 4, 0, "AAAABBBBCCCCDDDD");
    set.finishDefinition();

    // Row 1 starts with value and default at 50, so a maximum of 40 must pull both down to 40.
    set.setMaximum(1, 0, 40);
    EXPECT_EQ(set.getValue(1, 0), 40);
    EXPECT_EQ(set.parameter(1, 0)->maximum(), 40);
    EXPECT_EQ(set.parameter(1, 0)->defaultValue(), 40);
    EXPECT_EQ(set.parameter(0, 0)->maximum(), 100);
    EXPECT_EQ(set.parameter(2, 0)->maximum(), 100);
    EXPECT_EQ(set.definition(0)->maximum, 100);
    // The row now has a definition of its own, which still points to the shared one it was made
    // from.
    EXPECT_EQ(set.parameter(1, 0)->definition()->source, set.definition(0));

    // The value of row 1 is still 0, so the new minimum lifts it to 2.
    set.setMinimum(1, 1, 2);
    EXPECT_EQ(set.getValue(1, 1), 2);
    char text[16];
    // Raising the minimum must not shift the texts: value 2 still reads the third cell, "CCCC", as
    // in the unchanged row 0, and not the first.
    for (int v = 2; v <= 3; ++v) {
        set.setValue(1, 1, v);
        set.setValue(0, 1, v);
        set.getDisplay(1, 1, text, sizeof text);
        // Copied because the same buffer is filled again for row 0.
        const std::string row1 = text;
        set.getDisplay(0, 1, text, sizeof text);
        EXPECT_EQ(row1, text) << "value " << v << " keeps its text";
    }
    EXPECT_EQ(set.parameter(0, 1)->minimum(), 0);
    set.setMinimum(1, 1, 1);  // a list's minimum only moves up
    EXPECT_EQ(set.parameter(1, 1)->minimum(), 2);
    // A limit that would cross the other one is refused as a whole: 41 is above the maximum of 40,
    // so the minimum stays 0.
    set.setMinimum(1, 0, 41);  // above the maximum
    EXPECT_EQ(set.parameter(1, 0)->minimum(), 0);
    set.setMaximum(1, 0, -1);  // below the minimum
    EXPECT_EQ(set.parameter(1, 0)->maximum(), 40);
}

TEST(ParameterRange, AShiftedListStillReadsItsAlternativeTablesAtTheSameCell) {
    static const char* const alternatives[] = {"aaaabbbbccccdddd", nullptr};
    Standalone s;
    s.p.defineList("L", "", 0, 3, 4, 3, "AAAABBBBCCCCDDDD", alternatives);
    // The list now starts at its third cell, and lookups in the alternative table must start there
    // too: "cccc" has to give 2, not a value moved by the skipped cells. The value starts at the
    // default 3, so the first lookup is a visible change.
    s.p.setMinimum(2);
    s.p.setListByName("cccc");
    EXPECT_EQ(s.p.intValue(), 2);
    s.p.setListByName("dddd");
    EXPECT_EQ(s.p.intValue(), 3);
    s.p.setListByName("bbbb");  // below the new minimum: not selectable
    EXPECT_EQ(s.p.intValue(), 3);
}

// A changed range lives in a private definition, and a copy needs its own. If both shared one,
// lowering the copy's maximum to 55 would also change the original's 60.
TEST(ParameterRange, CopiesOwnTheirPrivateDefinitions) {
    Standalone s;
    s.p.defineNumber("N", "", 0.0f, 0, 100, 0, 50, 0);
    s.p.setMaximum(60);
    Parameter_c copy(s.p);
    ASSERT_TRUE(copy.hasPrivateDefinition());
    EXPECT_NE(copy.definition(), s.p.definition());
    copy.setMaximum(55);
    EXPECT_EQ(s.p.maximum(), 60);
    // Afterwards the copy has no definition at all; it does not return to the one the original
    // started with.
    copy.dropPrivateDefinition();
    EXPECT_EQ(copy.definition(), nullptr);
}

}  // namespace
