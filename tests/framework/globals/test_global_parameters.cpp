// The parameter definitions of the synth globals, the per-layer globals and
// the system settings: names, types, ranges, defaults, shown texts and the
// packed list tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/TypeId.h"
#include "support/SettingsSandbox.h"

namespace {

// One expected row of a definition table. The brace lists below fill the fields by position, so
// adding or moving a field here means changing every row of all three tables. The numbers are the
// raw stored integers, not the shown ones: Glo Tune has the default 4400 with one decimal and is
// shown as "440.0".
struct ParamCase {
    // Enum constant of the parameter; it must also equal the row's position in its table, so the
    // tables have to stay in enum order without gaps.
    int index;
    const char* name;
    int type;
    int minimum;
    int maximum;
    int defaultValue;
    int width;  // decimals of numbers, notes and levels; cell width of lists and switches
    // Shown text of the default value, with its padding: a switch that is on gives "On " with a
    // trailing space, to fill its three characters.
    const char* display;
    const char* unit;
    // Expected state of the display bits that expectParameters masks out; 0 demands that all of
    // those bits are clear.
    unsigned flags;  // display flags
};

// Both bits together. As the masked word is compared for equality, a parameter carrying just one
// of the two fails.
constexpr unsigned kFileName = kFileNameOnly | kWithoutExtension;

// Changes of the system settings reach the settings store: keep it in a sandbox.
class GlobalParameters : public ::testing::Test {
protected:
    // Being a fixture member, it exists before a test body starts and goes away only after the
    // parts declared in that body are destroyed.
    testing_support::SettingsSandbox sandbox;
};

// Takes the index before the row, the reverse of getDisplay, so that the row can default to 0.
std::string displayOf(const Part_c& part, int index, int row = 0) {
    char text[400];
    part.getDisplay(row, index, text, sizeof text);
    // The conversion stops at the first zero byte: padding spaces are kept, but a cell made of
    // zero bytes comes back as an empty string.
    return text;
}

// Compares a freshly defined part with its table, first the set as a whole, then each parameter in
// the last row. Call it before anything changes a value, because current values are expected to
// equal the defaults. A failing ASSERT leaves only this function; the calling test carries on.
void expectParameters(const Part_c& part, std::int32_t typeId, int rows, const std::vector<ParamCase>& cases) {
    const ParaSet_c* set = part.parameterSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->typeId(), typeId);
    EXPECT_EQ(set->rows(), rows);
    // Has to hold before the loop: a surplus parameter at the end would otherwise go unnoticed,
    // and a missing one would make the loop ask for an index the set does not have.
    ASSERT_EQ(set->count(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ParamCase& c = cases[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " \"" << c.name << "\"");
        // Stops at the first misplaced constant, since the rows after it would mostly repeat the
        // same shift. The checks further down use EXPECT, so several wrong fields of one parameter
        // are reported together.
        ASSERT_EQ(c.index, static_cast<int>(i)) << "enum out of order";
        // The last row is row 0 for a single-row set and row 3 for a set of four.
        const Parameter_c* p = part.getParameter(rows - 1, c.index);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->definition(), nullptr);
        EXPECT_STREQ(p->definition()->name, c.name);
        EXPECT_EQ(p->type(), c.type);
        EXPECT_EQ(p->minimum(), c.minimum);
        EXPECT_EQ(p->maximum(), c.maximum);
        EXPECT_EQ(p->defaultValue(), c.defaultValue);
        // Defining must also load the default into the current value, not merely record it in the
        // definition.
        EXPECT_EQ(p->intValue(), c.defaultValue);
        EXPECT_EQ(p->width(), c.width);
        EXPECT_EQ(displayOf(part, c.index, rows - 1), c.display);
        char unit[32];
        p->copyUnit(unit, sizeof unit);
        EXPECT_STREQ(unit, c.unit);
        // Other bits in the flag word are masked away, so a parameter may carry further flags
        // without failing here.
        EXPECT_EQ(p->definition()->flags.word() & (kFileName | kShowMinusInfinity | kShowNoteName), c.flags);
    }
}

TEST_F(GlobalParameters, SynthGlobalsAreDefinedAsListed) {
    // The 4 is the maximum that the table expects for Stereo Outs.
    SynGlo_c part(4);
    ParaSet_c* slot = nullptr;
    part.defineParameters(&slot, 4);  // forwards to the single-row definition
    using S = SynGlo_c;
    // One row is expected although 4 was passed above.
    expectParameters(
        part, typeIdOf("SYG0"), 1,
        {
            {S::kVersion, "Version", kParamNumber, 200, 9900, 200, 2, "2.00", "", 0},
            {S::kEditIns, "Edit Ins", kParamNumber, 0, 64, 0, 0, "0", "", 0},
            {S::kUndoRedo, "Undo/Redo", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kGloTune, "Glo Tune", kParamNumber, 4153, 4662, 4400, 1, "440.0", "", 0},
            {S::kCcAssignActive, "CCAssignActive", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kSavedOrLoadedPresets, "Saved or Loaded Presets", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kCpuLoad, "CPU Load", kParamNumber, 0, 1000, 0, 1, "0.0", "%", 0},
            {S::kSrFactor, "SRFactor", kParamNumber, 10, 100, 100, 2, "1.00", "", 0},
            {S::kVelCurve, "VelCurve", kParamNumber, 0, 9, 5, 0, "5", "", 0},
            {S::kAutomatik1, "Automatik 1", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kKeyboard, "keyboard", kParamNumber, 0, 1000000, 0, 0, "0", "", 0},
            {S::kStereoOuts, "Stereo Outs", kParamNumber, 0, 4, 1, 0, "1", "", 0},
            {S::kMonoOuts, "Mono Outs", kParamNumber, 0, 4, 0, 0, "0", "", 0},
            {S::kDqInsMpd, "DQ Ins MPD", kParamList, 0, 2, 0, 5, "Pan  ", "", 0},
            {S::kKnobMovement, "", kParamList, 0, 2, 0, 8, "Circular", "", 0},
            {S::kUnnamedSwitch, "", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kGenerationRange, "Generation Range", kParamNumber, 0, 100, 5, 2, "5", "%", 0},
            {S::kEcsSavePath, "ECS Save Path", kParamText, 0, 0, 0, 0, "", "", 0},
            {S::kEcsLoadPath, "ECS Load Path", kParamText, 0, 0, 0, 0, "", "", 0},
            {S::kVersionString, "Version string to display", kParamText, 0, 0, 0, 0, "", "", 0},
            {S::kSystemErrorCode, "System Error Code", kParamNumber, 0, 65535, 0, 0, "0", "", 0},
            {S::kSynthEdited, "SynthEdited", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {S::kChoke, "Choke", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {S::kSampleDisplay, "Sample Display", kParamList, 0, 1, 0, 4, "Off ", "", 0},
            {S::kKitNameDisplay, "Kit Name Display", kParamText, 0, 0, 0, 0, "", "", kFileName},
            {S::kEditPage, "Edit Page", kParamNumber, 0, 99, 0, 0, "0", "", 0},
            {S::kProgram, "Program", kParamNumber, 0, 127, 0, 0, "0", "", 0},
            {S::kBank, "Bank", kParamNumber, 0, 127, 0, 0, "0", "", 0},
            {S::kMasterVol, "Master Vol", kParamLevel, -121, 30, 0, 0, "0.0", "dB", kShowMinusInfinity},
            {S::kMultiSave, "Multi Save", kParamText, 0, 0, 0, 0, "", "", 0},
            {S::kMultiLoad, "Multi Load", kParamText, 0, 0, 0, 0, "", "", 0},
            {S::kPitchBendUpAmount, "Pitch Bend Up Amount", kParamNumber, 0, 24, 2, 0, "2", "semitones", 0},
            {S::kPitchBendDownAmount, "Pitch Bend Down Amount", kParamList, -1, 24, -1, 4, "link", "semitones", 0},
            {S::kMidiCcMode, "MIDI CC Mode", kParamList, 0, 1, 1, 12, "receive+send", "", 0},
        });
    // ParamCase has no field for the curve, so this one is checked on its own.
    EXPECT_FLOAT_EQ(part.getParameter(0, S::kGenerationRange)->curve(), 4.0f);
}

TEST_F(GlobalParameters, LayerGlobalsAreDefinedAsListed) {
    // Four stereo and no mono outputs give the output parameters the range 0 to 3 and make "S01"
    // the first cell shown.
    SynGloIns_c part(128, 4, 0);
    ParaSet_c* slot = nullptr;
    part.defineParameters(&slot, 4);
    using L = SynGloIns_c;
    // Checked in the last row: every row starts as row 0 was defined.
    expectParameters(
        part, typeIdOf("SYG1"), 4,
        {
            {L::kVersion, "Version", kParamNumber, 200, 9900, 200, 2, "2.00", "", 0},
            {L::kProgram, "Program", kParamNumber, 0, 127, 0, 0, "0", "", 0},
            {L::kUnusedSwitch, "Unused", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {L::kUnusedOutput, "unused ", kParamNumber, 0, 3, 0, 0, "0", "", 0},
            {L::kMute, "Mute", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {L::kSolo, "Solo", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {L::kNotesOn, "NotesOn", kParamNumber, 0, 8, 0, 0, "0", "", 0},
            {L::kChoke, "Choke", kParamList, 0, 12, 0, 3, " - ", "", 0},
            {L::kInsChIdx, "InsChIdx", kParamChannel, 0, 16, 16, 0, "all", "", 0},
            {L::kUnnamedNumber, "", kParamNumber, -99999999, 99999999, 0, 0, "0", "", 0},
            {L::kEdited, "Edited", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {L::kLegato, "Legato", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
            {L::kPitchBendUpAmount, "Pitch Bend Up Amount", kParamNumber, 0, 24, 2, 0, "2", "semitones", 0},
            {L::kUnusedText, "Unused", kParamText, 0, 0, 0, 0, "", "", 0},
            {L::kPresetLoadPath, "Preset Load Path", kParamText, 0, 0, 0, 0, "", "", 0},
            {L::kPresetSavePath, "Preset Save Path", kParamText, 0, 0, 0, 0, "", "", 0},
            {L::kGlobalDisplay, "Global Display", kParamText, 0, 0, 0, 0, "", "", 0},
            {L::kTrigger, "Trigger", kParamNote, 0, 127, 36, 0, "C1", "", kShowNoteName},
            {L::kBank, "Bank", kParamNumber, 0, 127, 0, 0, "0", "", 0},
            {L::kNoteLo, "Note Lo", kParamNote, 0, 127, 0, 0, "C-2", "", kShowNoteName},
            {L::kNoteHi, "Note Lo", kParamNote, 0, 127, 127, 0, "G8", "", kShowNoteName},
            {L::kVeloLo, "Velo Lo", kParamNumber, 1, 127, 1, 0, "1", "", 0},
            {L::kVeloHi, "Velo Hi", kParamNumber, 1, 127, 127, 0, "127", "", 0},
            {L::kNoteFade, "Note Fade", kParamNumber, -24, 24, 0, 0, "0", "", 0},
            {L::kVeloFade, "Velo Fade", kParamNumber, -127, 127, 0, 0, "0", "", 0},
            {L::kPitchBendDownAmount, "Pitch Bend Down Amount", kParamList, -1, 24, -1, 4, "link", "semitones", 0},
            {L::kReceiveModWheel, "Receive Mod Wheel", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {L::kReceivePitchwheel, "Receive Pitchwheel", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {L::kReceiveAftertouch, "Receive Aftertouch", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {L::kReceiveSustainPed, "Receive SustainPed", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
            {L::kMasterVol, "Master Vol", kParamLevel, -121, 30, 0, 0, "0.0", "dB", kShowMinusInfinity},
            {L::kOutputSelection, "Output Selection", kParamList, 0, 3, 0, 3, "S01", "", 0},
            {L::kMidiModWheel, "MIDI Mod Wheel", kParamNumber, 0, 127, 0, 0, "0", "", 0},
        });
}

TEST_F(GlobalParameters, SystemSettingsAreDefinedAsListed) {
    SysGlo_c part("Zarvel3");
    ParaSet_c* slot = nullptr;
    part.defineGlobalParameters(&slot);
    using G = SysGlo_c;
    expectParameters(part, typeIdOf("SYPS"), 1,
                     {
                         {G::kVersion, "Version", kParamNumber, 200, 9900, 200, 2, "2.00", "", 0},
                         {G::kReserved1, "", kParamText, 0, 0, 0, 0, "", "", 0},
                         {G::kKnobMovement, "Cir/Lin Knob Movement", kParamList, 0, 1, 1, 8, " Linear ", "", 0},
                         {G::kNoteDisplayType, "NoteDisplayType", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
                         {G::kPadVelocity, "Pad Velocity", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
                         {G::kPanMode, "PanMode", kParamList, 0, 1, 1, 5, "EqPow", "", 0},
                         {G::kJumpToSaveDir, "Jump To Save Dir", kParamSwitch, 0, 1, 1, 3, "On ", "", 0},
                         {G::kFontColor, "Font Color", kParamList, 0, 2, 0, 8, "Red     ", "", 0},
                         {G::kDefaultPresetPath, "Default Preset Path", kParamText, 0, 0, 0, 0, "", "", kFileName},
                         {G::kReserved9, "", kParamText, 0, 0, 0, 0, "", "", 0},
                         {G::kFormerTvomexStuff, "Former TVOMEX stuff", kParamNumber, 0, 9, 0, 0, "0", "", 0},
                         {G::kDataPath, "Data Path", kParamText, 0, 0, 0, 0, "", "", kFileName},
                         {G::kVersionString, "Version string to display", kParamText, 0, 0, 0, 0, "", "", 0},
                         {G::kReserved13, "", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
                         {G::kEditInsFollowsMorph, "EditIns follows Morp", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
                         {G::kEcsFollowsEditIns, "ECS follows EditIns", kParamSwitch, 0, 1, 0, 3, "Off", "", 0},
                     });
    // The name is the constructor's text followed by "SysGlo".
    EXPECT_STREQ(part.registryValueName(), "Zarvel3SysGlo");
}

// Every list: the packed table holds exactly these cells, each value shows
// its cell and each cell finds its value.
struct ListCase {
    // Names the case in failure messages; the parameter's own name would not do, as one list has
    // an empty name and Pitch Bend Down Amount occurs in two parts.
    const char* label;
    // Borrowed: the part must be defined already and outlive the case.
    const Part_c* part;
    int index;
    // Cells in value order, the first belonging to the parameter's minimum, each padded to the
    // full cell width.
    std::vector<std::string> cells;
};

// Checks one list parameter in row 0 in both directions, value to text and text to value. Every
// ASSERT stands before the first setValue, so an early return leaves the value untouched, and a
// full run ends by restoring the default.
void expectListCells(const ListCase& c) {
    SCOPED_TRACE(c.label);
    // Set on the parameter itself: no change handling (nor settings store) involved.
    Parameter_c* p = c.part->getParameter(0, c.index);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type(), kParamList);
    // Together with the width check below, this makes the packed length equal to the table's own,
    // so the comparison does not read past its end.
    ASSERT_EQ(p->definition()->tableCells, static_cast<int>(c.cells.size()));
    std::string packed;
    for (const std::string& cell : c.cells) {
        ASSERT_EQ(static_cast<int>(cell.size()), p->width()) << '"' << cell << '"';
        packed += cell;
    }
    // Cells lie back to back without separators, for example "EqVolEqPow" for PanMode, so the view
    // is given its length explicitly.
    EXPECT_EQ(std::string_view(p->textTable(), packed.size()), packed);
    for (std::size_t k = 0; k < c.cells.size(); ++k) {
        // Values count from the minimum, not from 0. Pitch Bend Down Amount starts at -1: k = 0
        // gives -1 for "link", k = 1 gives 0 for "  0 " and k = 25 gives 24.
        const int value = p->minimum() + static_cast<int>(k);
        p->setValue(value);
        EXPECT_EQ(displayOf(*c.part, c.index), c.cells[k]);
        // Looking up a cell must lead back to its own value, so no cell may be mistaken for an
        // earlier one.
        EXPECT_EQ(p->findListEntry(c.cells[k].c_str()), value) << '"' << c.cells[k] << '"';
    }
    p->reset();
}

// Builds 26 cells of four characters for the values -1 to 24: "link", then the numbers
// right-aligned in three columns plus a space.
std::vector<std::string> pitchBendDownCells() {
    std::vector<std::string> cells = {"link"};
    for (int n = 0; n <= 24; ++n) {
        const std::string number = std::to_string(n);
        // 7 becomes "  7 " and 12 becomes " 12 ". The subtraction is unsigned, so a number must
        // not have more than three digits.
        cells.push_back(std::string(3 - number.size(), ' ') + number + " ");
    }
    return cells;
}

TEST_F(GlobalParameters, ListTablesHoldExactlyTheListedCells) {
    SynGlo_c synth(4);
    SynGloIns_c layer(128, 4, 0);
    SysGlo_c system("Zarvel3");
    // Each part gets its own empty slot, because a slot that is already filled makes a part attach
    // to the existing set instead of defining one.
    ParaSet_c* synthSlot = nullptr;
    ParaSet_c* layerSlot = nullptr;
    ParaSet_c* systemSlot = nullptr;
    synth.defineGlobalParameters(&synthSlot);
    layer.defineParameters(&layerSlot, 4);
    system.defineGlobalParameters(&systemSlot);

    // The cases point into the three parts above, which therefore must be defined first. Output
    // Selection is absent because its cells depend on the constructor arguments; it has its own
    // test below.
    const ListCase cases[] = {
        {"DQ Ins MPD", &synth, SynGlo_c::kDqInsMpd, {"Pan  ", "Level", "Tune "}},
        {"unnamed knob list", &synth, SynGlo_c::kKnobMovement, {"Circular", " Linear ", "KitVers5"}},
        {"Sample Display", &synth, SynGlo_c::kSampleDisplay, {"Off ", "Norm"}},
        {"synth Pitch Bend Down Amount", &synth, SynGlo_c::kPitchBendDownAmount, pitchBendDownCells()},
        {"MIDI CC Mode", &synth, SynGlo_c::kMidiCcMode, {"receive only", "receive+send"}},
        {"Choke",
         &layer,
         SynGloIns_c::kChoke,
         {" - ", "me ", "prv", "nxt", " 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 ", " 8 ", " 9 "}},
        {"layer Pitch Bend Down Amount", &layer, SynGloIns_c::kPitchBendDownAmount, pitchBendDownCells()},
        {"Cir/Lin Knob Movement", &system, SysGlo_c::kKnobMovement, {"Circular", " Linear "}},
        {"PanMode", &system, SysGlo_c::kPanMode, {"EqVol", "EqPow"}},
        {"Font Color", &system, SysGlo_c::kFontColor, {"Red     ", "LightRed", "White   "}},
    };
    for (const ListCase& c : cases) expectListCells(c);
}

// The spellings stand in value order and none equals the current cell text. "5xx", for instance,
// must give 8, the value whose cell is " 5 ", since " - ", "me ", "prv", "nxt" and " 1 " to " 4 "
// take 0 to 7.
TEST_F(GlobalParameters, ChokeTakesTheOlderSpellingsByName) {
    SynGloIns_c layer(128, 4, 0);
    ParaSet_c* slot = nullptr;
    layer.defineParameters(&slot, 4);
    const char* const older[] = {"0  ", "X  ", "P  ", "N  ", "1  ", "2  ", "3  ",
                                 "4  ", "5xx", "6xx", "7xx", "8xx", "9xx"};
    for (int value = 0; value < 13; ++value) {
        // Starts from a value other than the expected one, 5 when 0 is expected and 0 otherwise,
        // so that a text which is ignored cannot pass.
        layer.setInt(2, SynGloIns_c::kChoke, value == 0 ? 5 : 0);
        layer.setFromText(2, SynGloIns_c::kChoke, older[value]);
        EXPECT_EQ(layer.getInt(2, SynGloIns_c::kChoke), value) << older[value];
    }
}

// Output counts given to the constructor and the cells they must produce; mono numbering starts
// again at 01 after the stereo cells.
struct OutputCase {
    int stereo;
    int mono;
    std::vector<std::string> cells;
};

TEST_F(GlobalParameters, OutputSelectionListsStereoThenMonoOutputs) {
    const OutputCase cases[] = {
        {4, 0, {"S01", "S02", "S03", "S04"}},
        {1, 2, {"S01", "M01", "M02"}},
        {0, 0, {std::string(3, '\0')}},  // no outputs: one empty cell, range 0 ... 0
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stereo << " stereo + " << c.mono << " mono");
        SynGloIns_c layer(128, c.stereo, c.mono);
        ParaSet_c* slot = nullptr;
        layer.defineParameters(&slot, 4);
        // Highest list value, as the list starts at 0: one stereo and two mono outputs make three
        // cells, so 2. The single empty cell without outputs gives 0.
        const int last = static_cast<int>(c.cells.size()) - 1;
        EXPECT_EQ(layer.getParameter(0, SynGloIns_c::kUnusedOutput)->maximum(), last);
        // Read in the last row, while the check above reads row 0, so the range has to reach
        // beyond the first row.
        const Parameter_c* output = layer.getParameter(3, SynGloIns_c::kOutputSelection);
        EXPECT_EQ(output->maximum(), last);
        std::string packed;
        for (const std::string& cell : c.cells) packed += cell;
        // One byte more than the cells is compared, so the table must end with a zero byte:
        // "S01M01M02" is checked over 10 bytes. Building the string with a length keeps the zero
        // bytes of the empty cell.
        EXPECT_EQ(std::string(layer.outputSelectionTable(), packed.size() + 1), packed + '\0');
        // The empty cell cannot go through expectListCells: it is three zero bytes long, whereas
        // its shown text has length 0, so the two would never compare equal.
        if (c.stereo + c.mono > 0) {
            expectListCells({"Output Selection", &layer, SynGloIns_c::kOutputSelection, c.cells});
        } else {
            EXPECT_EQ(displayOf(layer, SynGloIns_c::kOutputSelection), "");
        }
    }
}

TEST_F(GlobalParameters, GloTuneStoresTenthsOfHertz) {
    SynGlo_c synth(4);
    ParaSet_c* slot = nullptr;
    synth.defineGlobalParameters(&slot);
    EXPECT_EQ(synth.getInt(0, SynGlo_c::kGloTune), 4400);
    // getValue applies the one decimal, turning the stored 4400 into 440.0, while getInt returns
    // the stored number.
    EXPECT_FLOAT_EQ(synth.getValue(0, SynGlo_c::kGloTune), 440.0f);

    // The ends of the normalized range must land exactly on the minimum and maximum.
    const struct {
        float normalized;
        int stored;
        const char* shown;
    } cases[] = {{0.0f, 4153, "415.3"}, {1.0f, 4662, "466.2"}};
    for (const auto& c : cases) {
        synth.setNormalized(0, SynGlo_c::kGloTune, c.normalized);
        EXPECT_EQ(synth.getInt(0, SynGlo_c::kGloTune), c.stored);
        EXPECT_EQ(displayOf(synth, SynGlo_c::kGloTune), c.shown);
    }
    // A value above the range is limited to the maximum, not rejected: 5000 becomes 4662, and the
    // previous value would not show the difference, being 4662 as well.
    synth.setInt(0, SynGlo_c::kGloTune, 5000);
    EXPECT_EQ(synth.getInt(0, SynGlo_c::kGloTune), 4662);
}

TEST_F(GlobalParameters, LaterPartsAttachToTheDefinedSet) {
    // The output counts 4 and 2 differ on purpose, so the range read at the end tells which part
    // defined the set. The owner is declared first and so destroyed last, after the part that only
    // shares the set.
    SynGlo_c first(4);
    SynGlo_c second(2);
    ParaSet_c* slot = nullptr;
    first.defineParameters(&slot, 4);
    ASSERT_NE(slot, nullptr);
    // Any value but the default 0 will do: a second definition would put the 0 back and be
    // noticed.
    first.setInt(0, SynGlo_c::kEditIns, 3);
    // The slot is no longer null here, which is what makes this call attach.
    second.defineGlobalParameters(&slot);
    EXPECT_EQ(second.parameterSet(), slot);
    EXPECT_TRUE(first.ownsSet());
    EXPECT_FALSE(second.ownsSet());
    // Not defined again: the value stays and the range is the first part's.
    EXPECT_EQ(second.getInt(0, SynGlo_c::kEditIns), 3);
    // 4 comes from the first part; a definition by the second would have given 2.
    EXPECT_EQ(second.getParameter(0, SynGlo_c::kStereoOuts)->maximum(), 4);
}

}  // namespace
