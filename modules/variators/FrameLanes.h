// Eight frames of four signals (one per voice, in[lane][frame]) turned into
// eight vectors that each hold one frame of the four signals, and back: the
// kernels that run four voices' recurrences in the lanes of vectors take a
// whole tick in and out by shuffles, where a lane at a time would take a
// load, a conversion and an insert (or an extract and a store) each.
//
// GCC and clang only (vector extensions); Four is a vector of four floats
// built for the calling kernel's target. Always inlined. Any thread.
#pragma once

#if defined(__GNUC__) || defined(__clang__)

#include <cstring>

namespace variator {

// c[j][i] = r[i][j] for four vectors of four.
template <class Four>
__attribute__((always_inline)) inline void fourByFour(const Four* rows, Four* columns) {
    const Four t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const Four t1 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const Four t2 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const Four t3 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    columns[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    columns[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    columns[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    columns[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// frames[i] = {in[0][i], in[1][i], in[2][i], in[3][i]}, i in 0 .. 7.
template <class Four>
__attribute__((always_inline)) inline void eightFramesToLanes(const float* const* in, Four* frames) {
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        Four rows[4];
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) std::memcpy(&rows[l], in[l] + 4 * half, sizeof(Four));
        fourByFour(rows, frames + 4 * half);
    }
}

// out[l][i] = frames[i][l], i in 0 .. 7. Each signal's eight frames go out
// in one store: a tick read back whole right after (a level ramp adding it
// to a bus) is then taken from that store, where two stores of four would
// hold the read up until they reach the cache.
template <class Four>
__attribute__((always_inline)) inline void lanesToEightFrames(const Four* frames, float* const* out) {
    typedef float Eight __attribute__((vector_size(8 * sizeof(float))));
    Four first[4];
    Four second[4];
    fourByFour(frames, first);
    fourByFour(frames + 4, second);
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
        const Eight all = __builtin_shufflevector(first[l], second[l], 0, 1, 2, 3, 4, 5, 6, 7);
        std::memcpy(out[l], &all, sizeof(Eight));
    }
}

}  // namespace variator

#endif
