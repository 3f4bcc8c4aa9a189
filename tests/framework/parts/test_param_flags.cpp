// Flags_c and Flags128_c.
#include <gtest/gtest.h>

#include "framework/parts/Flags.h"

namespace {

// clear() also drops bits 16 and up, even when its argument does not name them: 0x10005 without
// bit 0 becomes 0x4. test() is true as soon as one of the given bits is set.
TEST(Flags, ClearKeepsOnlyTheLow16BitsThatWereNotCleared) {
    Flags_c f;
    EXPECT_EQ(f.word(), 0u);
    f.set(0x10000u | 0x5u);
    EXPECT_TRUE(f.test(0x4u | 0x8u));
    EXPECT_FALSE(f.test(0x8u));
    f.clear(0x1u);
    EXPECT_EQ(f.word(), 0x4u);
}

TEST(Flags, NoteSetIgnoresIndexesOutside0To127) {
    Flags128_c notes;
    for (int i : {0, 31, 32, 95, 127, 128, -1, 1000}) {
        notes.set(i);
    }
    // Checking all 128 indexes also shows a bit that landed in the wrong place.
    for (int i = 0; i < 128; ++i) {
        const bool expected = i == 0 || i == 31 || i == 32 || i == 95 || i == 127;
        EXPECT_EQ(notes.test(i), expected) << i;
    }
    EXPECT_FALSE(notes.test(128));
    EXPECT_FALSE(notes.test(-1));
    notes.clearAll();
    EXPECT_FALSE(notes.test(127));
}

}  // namespace
