// Tempo-synchronised note values: one table of note lengths in beats
// (quarter notes), indexed -12..26 from 16/1 dotted down to 1/64, then 5/16 to
// 15/16. Index -13 stands for "Off". Tempo-synchronised lists are contiguous
// ranges of this index whose list minimum is the index of their first cell.
#pragma once

// Index of the "Off" cell; callers test for it themselves.
inline constexpr int kNoteValueOff = -13;
inline constexpr int kNoteValueFirst = -12;
inline constexpr int kNoteValueLast = 26;
inline constexpr int kNoteValueCellWidth = 5;

// The full list, cells of 5 characters for indexes -13..26 ("*" dotted,
// "T" triplet). A list parameter over -13..26 takes it as its table.
inline constexpr char kNoteValueListText[] =
    " Off 16/1*16/1 16/1T 8/1* 8/1  8/1T 4/1* 4/1  4/1T 2/1* 2/1  2/1T 1/1* 1/1  1/1T 1/2* 1/2  1/2T"
    " 1/4* 1/4  1/4T 1/8* 1/8  1/8T1/16*1/16 1/16T1/32*1/32 1/32T 1/64 5/16 7/16 9/16 5/8 11/1613/16"
    " 7/8 15/16";
static_assert(sizeof kNoteValueListText - 1 == (kNoteValueLast - kNoteValueOff + 1) * kNoteValueCellWidth);

// Length of note value `index` in beats. Triplets are four-decimal
// truncations (1/1T is 2.6666). "Off" (-13) and every index outside
// -12..26 give 1 beat.
double noteValueBeats(int index);
