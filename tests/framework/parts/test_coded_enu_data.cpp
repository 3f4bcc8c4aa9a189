// CodedEnuData_c: packing a string table into fixed-width cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/parts/CodedEnuData.h"

namespace {

// Copies by length, because the cells are filled with zeros and a C string would end at the first
// one. The text must hold at least rows * width characters.
std::string packed(const char* text, int rows, int width) {
    return std::string(text, static_cast<size_t>(rows) * width);
}

// A source row is a main text, its further texts and a null; a row that starts with null ends the
// table. "OffOn" sets the width to 5, so "Mod" is filled with two zeros and "modulated" is cut to
// "modul".
TEST(CodedEnuData, PacksEveryColumnToTheWidthOfTheFirstEntry) {
    const char* const table[] = {
        "OffOn", "off",       nullptr,  // row 0
        "Mod",   "modulated", nullptr,  // a shorter first column, a longer further one
        nullptr, nullptr,     nullptr,
    };
    CodedEnuData_c enu;
    enu.build(table);
    EXPECT_EQ(enu.getWidth(), 5);
    EXPECT_EQ(enu.getRowCount(), 2);
    EXPECT_EQ(packed(enu.getPackedText(), 2, 5), std::string("OffOnMod\0\0", 10));
    // One terminator follows the 2 * 5 = 10 cell characters.
    EXPECT_EQ(enu.getPackedText()[10], '\0');
    const char* const* columns = enu.getColumnTexts();
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(packed(columns[0], 2, 5), std::string("off\0\0modul", 10));
    EXPECT_EQ(columns[1], nullptr);
}

TEST(CodedEnuData, TakesAtMost256RowsAnd10Columns) {
    // 300 rows of one column.
    std::vector<const char*> tall;
    for (int r = 0; r < 300; ++r) {
        tall.insert(tall.end(), {"row", "alt", nullptr});
    }
    tall.insert(tall.end(), {nullptr, nullptr, nullptr});
    CodedEnuData_c enuTall;
    EXPECT_EQ(enuTall.countRows(tall.data()), 256);
    enuTall.build(tall.data());
    EXPECT_EQ(enuTall.getRowCount(), 256);

    // Two rows of 12 further texts: 10 columns kept, the rows still found.
    std::vector<const char*> wide;
    const char* const row0[] = {"a0", "b0", "c0", "d0", "e0", "f0", "g0", "h0", "i0", "j0", "k0", "l0", "m0"};
    const char* const row1[] = {"a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1", "i1", "j1", "k1", "l1", "m1"};
    wide.insert(wide.end(), std::begin(row0), std::end(row0));
    wide.push_back(nullptr);
    wide.insert(wide.end(), std::begin(row1), std::end(row1));
    wide.push_back(nullptr);
    // The end row is as long as the others, 13 texts and a null, so stepping by whole rows stays
    // inside the vector.
    wide.insert(wide.end(), 14, nullptr);
    CodedEnuData_c enuWide;
    EXPECT_EQ(enuWide.countColumns(wide.data()), 10);
    enuWide.build(wide.data());
    EXPECT_EQ(enuWide.getRowCount(), 2);
    EXPECT_EQ(packed(enuWide.getPackedText(), 2, 2), "a0a1");
    const char* const* columns = enuWide.getColumnTexts();
    ASSERT_NE(columns, nullptr);
    // The further columns start at the b texts, so index 9, the last one kept, holds the k texts;
    // l and m are dropped.
    EXPECT_EQ(packed(columns[9], 2, 2), "k0k1");
    EXPECT_EQ(columns[10], nullptr);
}

TEST(CodedEnuData, BuildsNothingFromAnEmptyTable) {
    // An empty first text would give cells of width 0, so the table counts as empty although a row
    // is present.
    const char* const empty[] = {"", nullptr, nullptr, nullptr};
    const char* const none[] = {nullptr, nullptr};
    for (const char* const* table : {empty, none, static_cast<const char* const*>(nullptr)}) {
        CodedEnuData_c enu;
        enu.build(table);
        EXPECT_EQ(enu.getPackedText(), nullptr);
        EXPECT_EQ(enu.getRowCount(), 0);
        EXPECT_EQ(enu.getColumnTexts(), nullptr);
    }

    // With a null right after each text there are no further columns, but the rows are still
    // counted and packed.
    const char* const oneColumn[] = {"Sine", nullptr, "Saw", nullptr, nullptr, nullptr};
    CodedEnuData_c enu;
    enu.build(oneColumn);
    EXPECT_EQ(enu.getRowCount(), 2);
    EXPECT_EQ(enu.getColumnTexts(), nullptr);
}

}  // namespace
