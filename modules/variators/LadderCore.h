// The low-pass ladder's per-frame recurrence, in a form that is fast to run.
//
// The ladder, per frame, with input gain 0.125, feedback r and the one-pole
// stages' coefficients k and p = (k + 1) / 2:
//   x  = 0.125 in - r y4
//   y1 = (x  + x')  p - k y1
//   y2 = (y1 + y1') p - k y2      (LP 12: y2 soft-clipped here)
//   y3 = (y2 + y2') p - k y3
//   y4 = clip((y3 + y3') p - k y4)
// where a prime marks the previous frame's value of a stage's input.
//
// Written so, every frame waits for the whole chain x, y1, .., y4 (some
// seventy cycles). Each stage is p times its new input plus a term of the
// previous frame, c_n = p y_{n-1}' - k y_n; so the clipped stage's input is
// a power of p times x plus a sum of those terms, computed beside the chain.
// A frame then waits for one multiply, one subtraction and a clip (two with
// LP 12). The result equals the plain recurrence up to rounding.
//
// Pure and allocation-free; any thread.
#pragma once

#include <algorithm>

#include "modules/variators/VariatorMath.h"

namespace variator {

// The ladder's soft clip: softClipCubic up to rounding, with a branchless
// clamp (NaN passes as there) and a cube that waits for two multiplies.
inline double ladderClip(double y) {
    constexpr double kLimit = kCubicClipLimit;
    y = std::min(std::max(y, -kLimit), kLimit);
    return y - (y * y) * (y * kCubicClipCoefficient);
}

// One tick's coefficients.
struct LadderCoefficients {
    LadderCoefficients(double k, double r, double inputGain)
        : k(k), p((k + 1.0) * 0.5), p2(p * p), p3(p2 * p), p4(p2 * p2), gain(inputGain), r(r), p2r(p2 * r),
          p4r(p4 * r), p2gain(p2 * inputGain), p4gain(p4 * inputGain) {}
    double k, p, p2, p3, p4;
    double gain, r;
    double p2r, p4r, p2gain, p4gain;
};

// The ladder's eight state values: the stages' outputs and their inputs of
// the previous frame.
struct LadderState {
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
    double x = 0.0, x1 = 0.0, x2 = 0.0, x3 = 0.0;  // x', y1', y2', y3'

    // One frame; answers the output (y2 with Twelve, else y4).
    template <bool Twelve>
    double step(const LadderCoefficients& c, double in) {
        const double c1 = c.p * x - c.k * y1;
        const double c2 = c.p * x1 - c.k * y2;
        const double c3 = c.p * x2 - c.k * y3;
        const double c4 = c.p * x3 - c.k * y4;
        const double fed = c.r * y4;
        const double xNew = in * c.gain - fed;
        const double y1New = c.p * xNew + c1;
        if constexpr (Twelve) {
            // y2 = p^2 x + p c1 + c2 = p^2 gain in + p c1 + c2 - p^2 r y4.
            const double y2New = ladderClip((c.p2gain * in + (c.p * c1 + c2)) - c.p2r * y4);
            const double y3New = c.p * y2New + c3;
            y4 = ladderClip(c.p2 * y2New + (c.p * c3 + c4));
            y1 = y1New;
            y2 = y2New;
            y3 = y3New;
        } else {
            // y4 before its clip = p^4 x + p^3 c1 + p^2 c2 + p c3 + c4.
            const double sum = (c.p3 * c1 + c.p2 * c2) + (c.p * c3 + c4);
            y4 = ladderClip((c.p4gain * in + sum) - c.p4r * y4);
            y2 = c.p2 * xNew + (c.p * c1 + c2);
            y3 = c.p * y2 + c3;
            y1 = y1New;
        }
        x = xNew;
        x1 = y1;
        x2 = y2;
        x3 = y3;
        return Twelve ? y2 : y4;
    }
};

}  // namespace variator
