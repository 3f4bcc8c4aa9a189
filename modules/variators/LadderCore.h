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
// LadderState (LP 12) then waits per frame for one multiply, one
// subtraction and a clip (two with LP 12). LadderFourPole (LP 24) goes
// further, see there. Both equal the plain recurrence up to rounding.
//
// Pure and allocation-free; any thread.
#pragma once

#include <algorithm>
#include <cmath>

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

// The four-pole (LP 24) ladder over the frames of one tick, whose
// coefficients hold for the tick.
//
// With the stage terms c_n as above, the clipped stage's input is
//   u = p^4 gain in + (p^3 c1 + p^2 c2 + p c3 + p y3') - q y4',  q = p^4 r + k,
// the bracket free of y4'. A tick's first frame works it out from the
// stages' outputs. Within the tick the terms are carried instead of the
// outputs: from one frame to the next,
//   c1 <- p(1 - k) x - k c1
//   c2 <- p^2(1 - k) x + p(1 - k) c1 - k c2
//   c3 <- p^3(1 - k) x + p^2(1 - k) c1 + p(1 - k) c2 - k c3
// and the next frame's bracket is g x + B, with g = p^4 (4 - 3k) and
// B = p^3 (3 - 3k) c1 + p^2 (2 - 2k) c2 + p (1 - k) c3 of this frame: the
// bracket then waits for this frame's x alone, one frame ahead of its use.
// The clip's input v (clamped) stands for y4' = v - a v^3, so that u waits
// for v by one multiply and one multiply-add, and the clamp is a branch
// taken only by a clipping signal. A frame then waits for about two
// operations where the chain above waits for seven.
struct LadderFourPole {
    // What a tick works with, from its coefficients (a kernel keeps them
    // while the coefficients hold).
    struct Constants {
        Constants() = default;
        explicit Constants(const LadderCoefficients& c)
            : k(c.k), p(c.p), p2(c.p2), p3(c.p3), p4gain(c.p4gain), gain(c.gain), r(c.r), q(c.p4r + c.k),
              qa(q * kCubicClipCoefficient), a1(c.p * (1.0 - c.k)), a2(c.p2 * (1.0 - c.k)), a3(c.p3 * (1.0 - c.k)),
              e1(3.0 * a3), e2(2.0 * a2), g(c.p4 * (4.0 - 3.0 * c.k)), gg(g * c.gain), gr(g * c.r),
              m1(e2 * a1 + a1 * a2 - c.k * e1), m2(a1 * a1 - c.k * e2), m3(-c.k * a1),
              beta((e1 * a1 + e2 * a2) + a1 * a3) {}
        double k = 0.0, p = 0.0, p2 = 0.0, p3 = 0.0, p4gain = 0.0, gain = 0.0, r = 0.0;
        double q = 0.0, qa = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, e1 = 0.0, e2 = 0.0, g = 0.0, gg = 0.0, gr = 0.0;
        // B = e c (e = (e1, e2, a1)) one frame on: (e M) c + (e a) x, with
        // M and a the terms' update above.
        double m1 = 0.0, m2 = 0.0, m3 = 0.0, beta = 0.0;
    };

    // The stages' outputs and the first stage's input, between ticks.
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0, x = 0.0;

    // Renders count frames (1 .. 8) of one tick from in, writing y4 to out.
    // Always inlined, so that a kernel built with fused multiply-adds
    // (framework/audio/FusedKernels.h) builds it with them too.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    void tick(const Constants& c, const float* in, float* out, int count) {
        constexpr double a = kCubicClipCoefficient;
        constexpr double limit = kCubicClipLimit;
        const double k = c.k, p = c.p, p2 = c.p2, p3 = c.p3, p4gain = c.p4gain, r = c.r;
        const double q = c.q, qa = c.qa, a1 = c.a1, a2 = c.a2, a3 = c.a3, e1 = c.e1, e2 = c.e2;
        const double gr = c.gr, m1 = c.m1, m2 = c.m2, m3 = c.m3, beta = c.beta;

        // The input's terms of the tick's frames, beside the recurrence:
        // gain in, and p^4 gain in + g gain in' of the bracket.
        double fed[kTickFrames];
        double driven[kTickFrames];
        inputTerms(c, in, count, fed, driven);

        // The first frame, from the stages' outputs.
        double c1 = p * x - k * y1;
        double c2 = p * y1 - k * y2;
        double c3 = p * y2 - k * y3;
        double u = (p4gain * static_cast<double>(in[0]) + ((p3 * c1 + p2 * c2) + (p * c3 + p * y3))) - q * y4;
        double xn = fed[0] - r * y4;
        double y4Before = y4;
        double v = clamp(u, limit);
        double vv = v * v;
        double out4 = v - vv * (v * a);
        out[0] = static_cast<float>(out4);
        // The terms the last frame used, for the outputs at the tick's end.
        double t1 = c1, t2 = c2, t3 = c3;
        // B of the frame before, for the bracket of this one.
        double b = (e1 * c1 + e2 * c2) + a1 * c3;
        for (int i = 1; i < count; ++i) {
            // Bracket: g x' + B', with g x' = g gain in' - g r y4'' (in
            // `driven` and here), B' going in last.
            const double fixed = (driven[i] - gr * y4Before) + b;
            u = (fixed - q * v) + (qa * v) * vv;
            // This frame's B from the terms before and x' (the terms' own
            // update folded in), x' last: B = (e M) c' + (e a) x'.
            b = ((m1 * c1 + m2 * c2) + m3 * c3) + beta * xn;
            const double next1 = a1 * xn - k * c1;
            const double next2 = (a2 * xn + a1 * c1) - k * c2;
            const double next3 = (a3 * xn + (a2 * c1 + a1 * c2)) - k * c3;
            c1 = next1;
            c2 = next2;
            c3 = next3;
            xn = fed[i] - r * out4;
            y4Before = out4;
            v = clamp(u, limit);
            vv = v * v;
            out4 = v - vv * (v * a);
            out[i] = static_cast<float>(out4);
            t1 = c1;
            t2 = c2;
            t3 = c3;
        }
        x = xn;
        y1 = p * xn + t1;
        y2 = p * y1 + t2;
        y3 = p * y2 + t3;
        y4 = out4;
    }

private:
    static constexpr int kTickFrames = 8;

    // fed[i] = gain in[i], driven[i] = p^4 gain in[i] + g gain in[i - 1]
    // (from i = 1): a whole tick at once, in vector registers where the
    // build has them.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    static void inputTerms(const Constants& c, const float* in, int count, double* fed, double* driven) {
        if (count == kTickFrames) {
            double x[kTickFrames];
            for (int i = 0; i < kTickFrames; ++i) x[i] = static_cast<double>(in[i]);
            for (int i = 0; i < kTickFrames; ++i) fed[i] = c.gain * x[i];
            for (int i = 1; i < kTickFrames; ++i) driven[i] = c.p4gain * x[i] + c.gg * x[i - 1];
            return;
        }
        for (int i = 0; i < count; ++i) fed[i] = c.gain * static_cast<double>(in[i]);
        for (int i = 1; i < count; ++i)
            driven[i] = c.p4gain * static_cast<double>(in[i]) + c.gg * static_cast<double>(in[i - 1]);
    }

    // Clamped to +-limit; NaN passes. A branch: only a clipping signal
    // takes it, so that the frames do not wait for a compare.
    static double clamp(double u, double limit) {
        if (std::fabs(u) > limit) [[unlikely]]
            return u > 0.0 ? limit : -limit;
        return u;
    }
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
