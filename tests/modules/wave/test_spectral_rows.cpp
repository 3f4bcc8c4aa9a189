// Every spectral row keeps the rules of the wave set, and the rows the wave
// set fixes hold exactly their values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "modules/wave/SpectralRows.h"

namespace {

// Checks the spectral row table in two passes, one for rules that hold across all rows and one for
// the exact cells of six chosen rows. Both passes convert between a row's number and its array
// index through kFirstSpectralNumber, and both find harmonic h in cell h - 1. The name a row must
// carry is built from its number, padded to two digits, so 5 gives Spectr05. That ties a row's
// position in the array to its name, and a row out of order fails.
std::string nameOf(int number) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "Spectr%02d", number);
    return buffer;
}

TEST(SpectralRows, EveryRowKeepsTheRules) {
    // (row number, harmonic) -> the only cells outside whole 0..100.
    const std::map<std::pair<int, int>, float> special = {{{8, 25}, 2800.0f}, {{20, 32}, 0.3f}};
    // Harmonic 1 must be 100 in each row not listed here.
    const std::map<int, float> fundamental = {{9, 0.0f}, {10, 0.0f}, {15, 90.0f}, {16, 90.0f}};
    std::set<std::string> sounds;
    for (int r = 0; r < kSpectralRowCount; ++r) {
        const SpectralRow& row = kSpectralRows[r];
        const int number = r + kFirstSpectralNumber;
        EXPECT_EQ(row.name, nameOf(number));
        // Fatal on purpose, because strlen and strchr below need a real string.
        ASSERT_NE(row.sound, nullptr);
        EXPECT_GT(std::strlen(row.sound), 8u) << row.name;
        EXPECT_EQ(std::strchr(row.sound, '\n'), nullptr) << row.name;
        // The set holds std::string copies, so two rows clash on equal text even when their
        // pointers differ.
        EXPECT_TRUE(sounds.insert(row.sound).second) << row.name << ": the same sound as another row";

        int nonZero = 0;
        for (int h = 1; h <= SpectralRow::kHarmonics; ++h) {
            const float v = row.percent[h - 1];
            if (v != 0.0f) ++nonZero;
            const auto s = special.find({number, h});
            if (s != special.end()) {
                EXPECT_EQ(v, s->second) << row.name << " harmonic " << h;
                // Leaves out the whole-number and range checks, which 2800 and 0.3 would fail; the
                // cell has already been counted in nonZero.
                continue;
            }
            EXPECT_EQ(v, std::floor(v)) << row.name << " harmonic " << h;
            EXPECT_GE(v, 0.0f) << row.name << " harmonic " << h;
            EXPECT_LE(v, 100.0f) << row.name << " harmonic " << h;
        }
        EXPECT_GE(nonZero, 3) << row.name;
        EXPECT_LE(nonZero, 32) << row.name;
        const auto f = fundamental.find(number);
        EXPECT_EQ(row.percent[0], f == fundamental.end() ? 100.0f : f->second) << row.name;
    }
}

TEST(SpectralRows, FixedRowsHoldTheirValues) {
    const std::map<int, std::map<int, float>> fixed = {
        {5, {{1, 100}, {3, 74}, {6, 100}, {8, 27}, {9, 11}, {13, 53}, {18, 1}}},
        {11, {{1, 100}, {9, 9}, {10, 29}, {11, 48}, {12, 62}, {13, 73}, {14, 81}, {15, 89}, {16, 100}}},
        {20,
         {{1, 100}, {2, 96},  {3, 92},  {4, 90},  {5, 86},  {6, 82},  {7, 79},  {8, 76},  {9, 73},  {10, 70},  {11, 67},
          {12, 64}, {13, 60}, {14, 57}, {15, 54}, {16, 51}, {17, 48}, {18, 45}, {19, 41}, {20, 37}, {21, 33},  {22, 29},
          {23, 26}, {24, 23}, {25, 20}, {26, 16}, {27, 14}, {28, 44}, {29, 8},  {30, 6},  {31, 2},  {32, 0.3f}}},
        {38, {{1, 100}, {5, 48}, {8, 49}, {28, 1}, {31, 7}}},
        {63, {{1, 100}, {10, 58}, {11, 50}, {18, 51}, {19, 44}}},
        {69, {{1, 100}, {11, 28}, {18, 45}}},
    };
    for (const auto& [number, cells] : fixed) {
        const SpectralRow& row = kSpectralRows[number - kFirstSpectralNumber];
        for (int h = 1; h <= SpectralRow::kHarmonics; ++h) {
            const auto c = cells.find(h);
            // A harmonic missing from the list must be exactly 0, such as harmonic 2 of row 38.
            EXPECT_EQ(row.percent[h - 1], c == cells.end() ? 0.0f : c->second) << row.name << " harmonic " << h;
        }
    }
}

}  // namespace
