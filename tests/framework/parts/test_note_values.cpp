// The tempo-synchronised note-value table and its list text.
#include <gtest/gtest.h>

#include <string>

#include "framework/parts/NoteValues.h"
#include "framework/parts/Parameter.h"

namespace {

TEST(NoteValues, BeatsOfEachKindAndOneBeatOutsideTheTable) {
    const struct {
        int index;
        double beats;
    } cases[] = {
        {-13, 1.0},  {-20, 1.0}, {27, 1.0},    {7, 1.0},     {-12, 96.0}, {-10, 42.6666},
        {2, 2.6666}, {13, 0.25}, {17, 0.0833}, {18, 0.0625}, {19, 1.25},  {26, 3.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(noteValueBeats(c.index), c.beats) << c.index;
    }
    // At 120 BPM: 1/16 lasts 0.125 s and 1/8 repeats at 4 Hz.
    const double tempo = 120.0;
    EXPECT_DOUBLE_EQ(noteValueBeats(13) * 60.0 / tempo, 0.125);
    EXPECT_DOUBLE_EQ(tempo / (noteValueBeats(10) * 60.0), 4.0);
}

TEST(NoteValues, EveryCellOfTheListIsFoundAgainByItsName) {
    // Lists are stored by cell name, so no cell may be found at another's place.
    ParamDef def;
    Parameter_c p;
    p.setDefinition(&def);
    p.defineList("Sync", "", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, 0, kNoteValueListText);
    for (int index = kNoteValueOff; index <= kNoteValueLast; ++index) {
        p.setValue(index);
        const std::string name(p.listEntryText());
        ASSERT_EQ(name.size(), 5u);
        p.setValue(0);
        p.setListByName(name.c_str());
        EXPECT_EQ(p.intValue(), index) << '"' << name << '"';
    }
}

}  // namespace
