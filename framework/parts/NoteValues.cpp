#include "framework/parts/NoteValues.h"

namespace {

// Beats per note value, index -12..26 (triplets truncated to four decimals,
// as stored programs and tempo-synchronised timings were made with them).
constexpr double kNoteValueBeats[kNoteValueLast - kNoteValueFirst + 1] = {
    96.0,     // -12 16/1*
    64.0,     // -11 16/1
    42.6666,  // -10 16/1T
    48.0,     //  -9 8/1*
    32.0,     //  -8 8/1
    21.3333,  //  -7 8/1T
    24.0,     //  -6 4/1*
    16.0,     //  -5 4/1
    10.6666,  //  -4 4/1T
    12.0,     //  -3 2/1*
    8.0,      //  -2 2/1
    5.3333,   //  -1 2/1T
    6.0,      //   0 1/1*
    4.0,      //   1 1/1
    2.6666,   //   2 1/1T
    3.0,      //   3 1/2*
    2.0,      //   4 1/2
    1.3333,   //   5 1/2T
    1.5,      //   6 1/4*
    1.0,      //   7 1/4
    0.6666,   //   8 1/4T
    0.75,     //   9 1/8*
    0.5,      //  10 1/8
    0.3333,   //  11 1/8T
    0.375,    //  12 1/16*
    0.25,     //  13 1/16
    0.1666,   //  14 1/16T
    0.1875,   //  15 1/32*
    0.125,    //  16 1/32
    0.0833,   //  17 1/32T
    0.0625,   //  18 1/64
    1.25,     //  19 5/16
    1.75,     //  20 7/16
    2.25,     //  21 9/16
    2.5,      //  22 5/8
    2.75,     //  23 11/16
    3.25,     //  24 13/16
    3.5,      //  25 7/8
    3.75,     //  26 15/16
};

}  // namespace

double noteValueBeats(int index) {
    if (index < kNoteValueFirst || index > kNoteValueLast) {
        return 1.0;
    }
    return kNoteValueBeats[index - kNoteValueFirst];
}
