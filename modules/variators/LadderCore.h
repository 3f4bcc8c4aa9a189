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

#include "modules/variators/FrameLanes.h"
#include "modules/variators/VariatorMath.h"

namespace variator {

// The ladder's soft clip: softClipCubic up to rounding, with a branchless
// clamp (NaN passes as there) and a cube that waits for two multiplies.
inline double ladderClip(double y) {
    constexpr double kLimit = kCubicClipLimit;
    y = std::min(std::max(y, -kLimit), kLimit);
    return y - (y * y) * (y * kCubicClipCoefficient);
}

// The one-pole stages' k (their pole is -k) from a tick's coefficient c in
// (0, 1].
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline double ladderStageK(double c) {
    return 3.6 * c - 1.6 * c * c - 1.0;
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
// With rho = -k and s = 1 - k, each stage is p (1 + z^-1) / (1 - rho z^-1)
// = p (1 + s M), M = z^-1 / (1 - rho z^-1). So the first three stages carry
// their state as n_j = s^j M^j x, a chain of three one-pole sums:
//   n1 <- rho n1 + s x,  n2 <- rho n2 + s n1,  n3 <- rho n3 + s n2,
// from which y1 = p (x + n1), y2 = p^2 (x + 2 n1 + n2) and
// y3 = p^3 v, v = x + 3 n1 + 3 n2 + n3; the clipped stage's input is
// u = p^4 (v + v') + rho y4'. A tick's first frames work from the stages'
// outputs (the state between ticks) and the tick's end gives them back.
//
// Written so, a frame would wait for x, then the chain, then the clip. In
// between, u of frame i is taken two frames ahead instead: with h the
// impulse response of the stages from x (h0 = p^4, h1 = p^4 (1 + 3 s),
// h2 = 6 s^2 p^4) and x = gain in - r y4',
//   u_i = (h0 fed_i + h1 fed_i-1 + h2 fed_i-2) + g . n(i-2)
//         - q y_i-1 - h1 r y_i-2 - h2 r y_i-3,      q = p^4 r + k,
// where g takes the chain two frames on. The input's terms come beside the
// recurrence, g . n and the two older outputs while the frame before is
// still being clipped: the clip's input v (clamped) stands for
// y_i-1 = v - a v^3, so that u waits for v by one multiply and one
// multiply-add, and the clamp is a branch taken only by a clipping signal.
// Some twenty operations a frame, none of them waiting on more than the two
// frames before.
struct LadderFourPole {
    // What a tick works with, from its coefficients (a kernel keeps them
    // while the coefficients hold).
    struct Constants {
        Constants() = default;
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((always_inline))
#endif
        Constants(double k, double r, double inputGain) {
            of(k, r, inputGain, *this);
        }
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((always_inline))
#endif
        explicit Constants(const LadderCoefficients& c) : Constants(c.k, c.r, c.gain) {}
        double p = 0.0, p2 = 0.0, p3 = 0.0, p4 = 0.0, rho = 0.0, s = 0.0, gain = 0.0, r = 0.0;
        double ip = 0.0, ip2 = 0.0, ip3 = 0.0;  // 1 / p^j
        double q = 0.0, qa = 0.0, h1 = 0.0, h2 = 0.0, h1r = 0.0, h2r = 0.0, sr = 0.0;
        double g1 = 0.0, g2 = 0.0, g3 = 0.0;

        // Works them out into o, whose members have these names: a
        // Constants (T double) or ladders' lanes (T a vector of doubles),
        // by the same operations, so that a lane holds what a ladder alone
        // holds. Always inlined: a kernel built with fused multiply-adds
        // works them out with those.
        template <class T, class Out>
#if defined(__GNUC__) || defined(__clang__)
        __attribute__((always_inline))
#endif
        static void of(const T& k, const T& r, const T& inputGain, Out& o) {
            const T p = (k + 1.0) * 0.5;
            const T p2 = p * p;
            const T p4 = p2 * p2;
            const T s = 1.0 - k;
            const T ip = 1.0 / p;
            const T ip2 = ip * ip;
            const T q = p4 * r + k;
            const T h1 = p4 * (1.0 + 3.0 * s);
            const T h2 = 6.0 * s * s * p4;
            o.p = p;
            o.p2 = p2;
            o.p3 = p2 * p;
            o.p4 = p4;
            o.rho = -k;
            o.s = s;
            o.gain = inputGain;
            o.r = r;
            o.ip = ip;
            o.ip2 = ip2;
            o.ip3 = ip2 * ip;
            o.q = q;
            o.qa = q * kCubicClipCoefficient;
            o.h1 = h1;
            o.h2 = h2;
            o.h1r = h1 * r;
            o.h2r = h2 * r;
            o.sr = s * r;
            o.g1 = p4 * s * (6.0 * -k + 4.0 * s);
            o.g2 = p4 * s * (4.0 * -k + s);
            o.g3 = p4 * s * -k;
        }
    };

    // The stages' outputs and the first stage's input, between runs.
    double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0, x = 0.0;

    // Renders count frames (1 .. 8) of one tick from in, writing y4 to out.
    // Ticks that follow each other with the same constants run on as one:
    // the ladder keeps its recurrence between them, and settle() (with the
    // constants of those ticks) gives back the stages' outputs before the
    // constants change or the outputs are read. Always inlined, so that a
    // kernel built with fused multiply-adds (framework/audio/FusedKernels.h)
    // builds it with them too.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    void tick(const Constants& c, const float* in, float* out, int count) {
        count = count < 1 ? 0 : count > kTickFrames ? kTickFrames : count;
        if (count == 0) return;
        // fed[i + 2] = gain in of frame i, after the two frames before.
        double fed[kTickFrames + 2];
        const int i = start(c, in, out, count, fed);
        if (i >= 0) runOn(c, fed, out, i, count);
    }

    // tick() in its two parts (count 1 .. 8). start() fills fed and, where
    // the ladder does not run on from the tick before, renders the first
    // frames from the stages' outputs; it answers the frame the run-on loop
    // takes up from, or -1 where the tick is already done (a single frame
    // that does not run on).
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    int start(const Constants& c, const float* in, float* out, int count, double* fed) {
        constexpr double a = kCubicClipCoefficient;
        constexpr double limit = kCubicClipLimit;
        const double rho = c.rho, s = c.s, r = c.r;
        fed[0] = fedTwo_;
        fed[1] = fedOne_;
        inputTerms(c, in, count, fed + 2);

        int i = 0;
        if (!running_) {
            // The chain at the frame before, from the stages' outputs, then
            // one frame on.
            const double xBefore = x;
            const double vBefore = y3 * c.ip3;
            n1_ = y1 * c.ip - xBefore;
            n2_ = (y2 * c.ip2 - xBefore) - 2.0 * n1_;
            n3_ = ((vBefore - xBefore) - 3.0 * n1_) - 3.0 * n2_;
            advance(rho, s, n1_, n2_, n3_, s * xBefore);
            // The first two frames plainly, from the chain (n at frame 0
            // kept for frame 2).
            double n1 = n1_, n2 = n2_, n3 = n3_;
            double vPrevious = vBefore;
            yThree_ = y4;
            yTwo_ = y4;
            yOne_ = y4;
            for (; i < count && i < 2; ++i) {
                const double xi = fed[i + 2] - r * yOne_;
                const double t = 3.0 * (n1 + n2) + n3;
                const double u = c.p4 * ((xi + t) + vPrevious) + rho * yOne_;
                vPrevious = xi + t;
                if (i == 0) advance(rho, s, n1, n2, n3, s * xi);
                v_ = clampRarely(u, limit);
                vv_ = v_ * v_;
                const double y = v_ - vv_ * (v_ * a);
                out[i] = static_cast<float>(y);
                yTwo_ = yOne_;
                yOne_ = y;
            }
            if (count == 1) {
                // Too short to run on: the outputs at once, from the chain
                // at frame 0.
                x = fed[2] - r * y4;
                y4 = yOne_;
                outputs(c, n1_, n2_, n3_);
                return -1;
            }
            running_ = true;
        }
        return i;
    }

    // The run-on loop over frames [i, end) of the tick (fed as start() left
    // it), and the recurrence it leaves for the frames after.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    void runOn(const Constants& c, const double* fed, float* out, int i, int end) {
        constexpr double a = kCubicClipCoefficient;
        constexpr double limit = kCubicClipLimit;
        const double rho = c.rho, s = c.s;
        // u of frame i from the chain two frames back, the two older outputs
        // and the clip input of the frame before.
        const double q = c.q, qa = c.qa, h1r = c.h1r, h2r = c.h2r, sr = c.sr;
        const double g1 = c.g1, g2 = c.g2, g3 = c.g3, p4 = c.p4, h1 = c.h1, h2 = c.h2;
        double n1 = n1_, n2 = n2_, n3 = n3_;
        double yOne = yOne_, yTwo = yTwo_, yThree = yThree_, v = v_, vv = vv_;
        for (; i < end; ++i) {
            // The input's terms first: they do not wait for the ladder.
            const double driven = (p4 * fed[i + 2] + h1 * fed[i + 1]) + h2 * fed[i];
            const double e = g1 * n1 + (g2 * n2 + (g3 * n3 + driven));
            const double f = (e - h2r * yThree) - h1r * yTwo;
            const double u = (f - q * v) + (qa * v) * vv;
            // The chain one frame on, with x of frame i - 2.
            advance(rho, s, n1, n2, n3, s * fed[i] - sr * yThree);
            v = clampRarely(u, limit);
            vv = v * v;
            const double y = v - vv * (v * a);
            out[i] = static_cast<float>(y);
            yThree = yTwo;
            yTwo = yOne;
            yOne = y;
        }
        n1_ = n1;
        n2_ = n2;
        n3_ = n3;
        yOne_ = yOne;
        yTwo_ = yTwo;
        yThree_ = yThree;
        v_ = v;
        vv_ = vv;
        fedOne_ = fed[end + 1];
        fedTwo_ = fed[end];
    }

    // Two ladders over the same count frames (1 .. 8) of a tick of each:
    // a with its constants ca from inA to outA, b likewise, each as tick()
    // renders it, sample for sample. Once both run on (from earlier ticks,
    // or after the first frames of a tick that starts again), each carries
    // its recurrence in one lane of a vector: a ladder's frame
    // waits on its clipped feedback more than it computes, and the two
    // lanes share those waits, so that the pair costs little more than one
    // (BM_LadderFourPole in bench/bench_variators.cpp).
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    static void tickTwo(LadderFourPole& a, const Constants& ca, const float* inA, float* outA, LadderFourPole& b,
                        const Constants& cb, const float* inB, float* outB, int count) {
#if defined(__GNUC__) || defined(__clang__)
        if (count < 1 || count > kTickFrames) {
            a.tick(ca, inA, outA, count);
            b.tick(cb, inB, outB, count);
            return;
        }
        // Each starts as tick() starts it; the one that takes up its run-on
        // loop sooner runs alone up to the other's first frame.
        double fedA[kTickFrames + 2];
        double fedB[kTickFrames + 2];
        const int fromA = a.start(ca, inA, outA, count, fedA);
        const int fromB = b.start(cb, inB, outB, count, fedB);
        if (fromA < 0 || fromB < 0) {
            if (fromA >= 0) a.runOn(ca, fedA, outA, fromA, count);
            if (fromB >= 0) b.runOn(cb, fedB, outB, fromB, count);
            return;
        }
        const int from = fromA > fromB ? fromA : fromB;
        if (fromA < from) a.runOn(ca, fedA, outA, fromA, from);
        if (fromB < from) b.runOn(cb, fedB, outB, fromB, from);
        typedef double Two __attribute__((vector_size(2 * sizeof(double))));
        typedef long long TwoMask __attribute__((vector_size(2 * sizeof(long long))));
        constexpr double clipA = kCubicClipCoefficient;
        const Two limit = {kCubicClipLimit, kCubicClipLimit};
        Two fed[kTickFrames + 2];
        for (int i = 0; i < count + 2; ++i) fed[i] = Two{fedA[i], fedB[i]};
        const Two rho = {ca.rho, cb.rho}, s = {ca.s, cb.s}, q = {ca.q, cb.q}, qa = {ca.qa, cb.qa};
        const Two h1r = {ca.h1r, cb.h1r}, h2r = {ca.h2r, cb.h2r}, sr = {ca.sr, cb.sr};
        const Two g1 = {ca.g1, cb.g1}, g2 = {ca.g2, cb.g2}, g3 = {ca.g3, cb.g3};
        const Two p4 = {ca.p4, cb.p4}, h1 = {ca.h1, cb.h1}, h2 = {ca.h2, cb.h2};
        Two n1 = {a.n1_, b.n1_}, n2 = {a.n2_, b.n2_}, n3 = {a.n3_, b.n3_};
        Two yOne = {a.yOne_, b.yOne_}, yTwo = {a.yTwo_, b.yTwo_}, yThree = {a.yThree_, b.yThree_};
        Two v = {a.v_, b.v_}, vv = {a.vv_, b.vv_};
        for (int i = from; i < count; ++i) {
            // As in tick(), term for term.
            const Two driven = (p4 * fed[i + 2] + h1 * fed[i + 1]) + h2 * fed[i];
            const Two e = g1 * n1 + (g2 * n2 + (g3 * n3 + driven));
            const Two f = (e - h2r * yThree) - h1r * yTwo;
            Two u = (f - q * v) + (qa * v) * vv;
            const Two sx = s * fed[i] - sr * yThree;
            const Two next3 = rho * n3 + s * n2;
            const Two next2 = rho * n2 + s * n1;
            n1 = rho * n1 + sx;
            n2 = next2;
            n3 = next3;
            // A clipping lane is rare: both lanes then go through clampRarely().
            const TwoMask outside = (u > limit) | (u < -limit);
            if ((outside[0] | outside[1]) != 0) [[unlikely]]
                u = Two{clampRarely(u[0], kCubicClipLimit), clampRarely(u[1], kCubicClipLimit)};
            v = u;
            vv = v * v;
            const Two y = v - vv * (v * clipA);
            outA[i] = static_cast<float>(y[0]);
            outB[i] = static_cast<float>(y[1]);
            yThree = yTwo;
            yTwo = yOne;
            yOne = y;
        }
        a.n1_ = n1[0], b.n1_ = n1[1];
        a.n2_ = n2[0], b.n2_ = n2[1];
        a.n3_ = n3[0], b.n3_ = n3[1];
        a.yOne_ = yOne[0], b.yOne_ = yOne[1];
        a.yTwo_ = yTwo[0], b.yTwo_ = yTwo[1];
        a.yThree_ = yThree[0], b.yThree_ = yThree[1];
        a.v_ = v[0], b.v_ = v[1];
        a.vv_ = vv[0], b.vv_ = vv[1];
        a.fedOne_ = fed[count + 1][0], b.fedOne_ = fed[count + 1][1];
        a.fedTwo_ = fed[count][0], b.fedTwo_ = fed[count][1];
#else
        a.tick(ca, inA, outA, count);
        b.tick(cb, inB, outB, count);
#endif
    }

#if defined(__GNUC__) || defined(__clang__)
    // Two or four ladders that all run on, carried from tick to tick in the
    // lanes of vectors while all keep their constants: their recurrences,
    // their constants and their last two frames' fed input stay in the
    // lanes, not packed at each tick's start and taken apart at its end as
    // tickTwo() does. Each lane renders what its ladder renders alone,
    // sample for sample (the same operations, lane by lane). Four lanes pay
    // where the build has vectors of four doubles.
    template <int Lanes>
    struct LaneTypes;
    template <int Lanes>
    struct RunningLanes {
        static_assert(Lanes == 2 || Lanes == 4, "two or four ladders");
        using Vec = typename LaneTypes<Lanes>::Vec;
        using Mask = typename LaneTypes<Lanes>::Mask;

        // Takes up the ladders with their constants, all running on.
        __attribute__((always_inline)) void load(LadderFourPole* const* ladders, const Constants* const* c) {
            loadConstants(c);
            for (int l = 0; l < Lanes; ++l) {
                const LadderFourPole& a = *ladders[l];
                n1[l] = a.n1_, n2[l] = a.n2_, n3[l] = a.n3_;
                yOne[l] = a.yOne_, yTwo[l] = a.yTwo_, yThree[l] = a.yThree_, v[l] = a.v_, vv[l] = a.vv_;
                fedOne[l] = a.fedOne_, fedTwo[l] = a.fedTwo_;
            }
        }

        // count frames (1 .. 8) of each, from in[lane] to out[lane], as
        // tickTwo()'s loop renders them; a whole tick unrolled.
        __attribute__((always_inline)) void run(const float* const* in, float* const* out, int count) {
            if (count == kTickFrames)
                frames<kTickFrames, false>(in, out, kTickFrames);
            else
                frames<0, false>(in, out, count);
        }

        // Ladders that all start their tick afresh (none runs on) with the
        // constants c, count frames (2 .. 8): as start() renders the first
        // two frames of each from its stages' outputs, then as runOn() the
        // rest; the ladders then run on in the lanes.
        __attribute__((always_inline)) void restart(LadderFourPole* const* ladders, const Constants* const* c,
                                                    const float* const* in, float* const* out, int count) {
            loadConstants(c);
            Vec y1, y2, y3, y4, before;
            for (int l = 0; l < Lanes; ++l) {
                const LadderFourPole& a = *ladders[l];
                y1[l] = a.y1, y2[l] = a.y2, y3[l] = a.y3, y4[l] = a.y4, before[l] = a.x;
            }
            restartFrom(y1, y2, y3, y4, before, in, out, count);
        }

        // Ladders that all run on in the lanes and all take new constants
        // at this tick, worked out from their stages' k and feedback r,
        // count frames (2 .. 8): as settle() and then restart() with those
        // constants, without the states leaving the lanes in between. The
        // lanes then hold constants that the ladders' own do not have yet:
        // store() gives them back.
        __attribute__((always_inline)) void retune(const Vec& k, const Vec& feedback, const float* const* in,
                                                   float* const* out, int count) {
            Vec y1, y2, y3, before;
            outputs(y1, y2, y3, before);
            const Vec y4 = yOne;
            Constants::of(k, feedback, gain, *this);
            restartFrom(y1, y2, y3, y4, before, in, out, count);
            ahead_ = true;
        }

        // Each ladder's stages' outputs where the lanes' run ends, as
        // settle() works them out; the ladders then no longer run on.
        __attribute__((always_inline)) void settle(LadderFourPole* const* ladders) {
            Vec y1, y2, y3, x;
            outputs(y1, y2, y3, x);
            for (int l = 0; l < Lanes; ++l) {
                LadderFourPole& a = *ladders[l];
                a.running_ = false;
                a.x = x[l];
                a.y4 = yOne[l];
                a.y1 = y1[l], a.y2 = y2[l], a.y3 = y3[l];
            }
            ahead_ = false;
        }

        // Gives each ladder its lane back, running on, and its constants c
        // where the lanes took new ones (retune()).
        __attribute__((always_inline)) void store(LadderFourPole* const* ladders, Constants* const* c) {
            for (int l = 0; l < Lanes; ++l) {
                LadderFourPole& a = *ladders[l];
                a.running_ = true;
                a.n1_ = n1[l], a.n2_ = n2[l], a.n3_ = n3[l];
                a.yOne_ = yOne[l], a.yTwo_ = yTwo[l], a.yThree_ = yThree[l], a.v_ = v[l], a.vv_ = vv[l];
                a.fedOne_ = fedOne[l], a.fedTwo_ = fedTwo[l];
            }
            if (!ahead_) return;
            ahead_ = false;
            for (int l = 0; l < Lanes; ++l) {
                Constants& k = *c[l];
                k.rho = rho[l], k.s = s[l], k.q = q[l], k.qa = qa[l], k.h1r = h1r[l], k.h2r = h2r[l], k.sr = sr[l];
                k.g1 = g1[l], k.g2 = g2[l], k.g3 = g3[l], k.p4 = p4[l], k.h1 = h1[l], k.h2 = h2[l], k.gain = gain[l];
                k.r = r[l], k.p = p[l], k.p2 = p2[l], k.p3 = p3[l], k.ip = ip[l], k.ip2 = ip2[l], k.ip3 = ip3[l];
            }
        }

        // The lanes' constants, as Constants::of() writes them.
        Vec rho{}, s{}, q{}, qa{}, h1r{}, h2r{}, sr{}, g1{}, g2{}, g3{}, p4{}, h1{}, h2{}, gain{};
        Vec r{}, p{}, p2{}, p3{}, ip{}, ip2{}, ip3{};

    private:
        __attribute__((always_inline)) void loadConstants(const Constants* const* c) {
            ahead_ = false;
            for (int l = 0; l < Lanes; ++l) {
                const Constants& k = *c[l];
                rho[l] = k.rho, s[l] = k.s, q[l] = k.q, qa[l] = k.qa, h1r[l] = k.h1r, h2r[l] = k.h2r, sr[l] = k.sr;
                g1[l] = k.g1, g2[l] = k.g2, g3[l] = k.g3, p4[l] = k.p4, h1[l] = k.h1, h2[l] = k.h2, gain[l] = k.gain;
                r[l] = k.r, p[l] = k.p, p2[l] = k.p2, p3[l] = k.p3, ip[l] = k.ip, ip2[l] = k.ip2, ip3[l] = k.ip3;
            }
        }

        __attribute__((always_inline)) void advanceLanes(Vec& a1, Vec& a2, Vec& a3, const Vec& sx) const {
            const Vec next3 = rho * a3 + s * a2;
            const Vec next2 = rho * a2 + s * a1;
            a1 = rho * a1 + sx;
            a2 = next2;
            a3 = next3;
        }

        // The stages' outputs y1 .. y3 and the first stage's input x where
        // the lanes' run ends, with the constants it ran with.
        __attribute__((always_inline)) void outputs(Vec& y1, Vec& y2, Vec& y3, Vec& x) const {
            Vec a1 = n1, a2 = n2, a3 = n3;
            advanceLanes(a1, a2, a3, s * (fedTwo - r * yThree));
            x = fedOne - r * yTwo;
            y1 = p * (x + a1);
            y2 = p2 * ((x + 2.0 * a1) + a2);
            y3 = p3 * ((x + 3.0 * (a1 + a2)) + a3);
        }

        // restart() from the stages' outputs and the first stage's input
        // (before), with the lanes' constants.
        __attribute__((always_inline)) void restartFrom(const Vec& y1, const Vec& y2, const Vec& y3, const Vec& y4,
                                                        const Vec& before, const float* const* in, float* const* out,
                                                        int count) {
            // The chain at the frame before, from the stages' outputs, then
            // one frame on.
            const Vec vBefore = y3 * ip3;
            n1 = y1 * ip - before;
            n2 = (y2 * ip2 - before) - 2.0 * n1;
            n3 = ((vBefore - before) - 3.0 * n1) - 3.0 * n2;
            advanceLanes(n1, n2, n3, s * before);
            vPrevious = vBefore;
            yThree = y4;
            yTwo = y4;
            yOne = y4;
            if (count == kTickFrames)
                frames<kTickFrames, true>(in, out, kTickFrames);
            else
                frames<0, true>(in, out, count);
        }

        // A clipping lane is rare: every lane then goes through clampRarely().
        __attribute__((always_inline)) static void clampLanes(Vec& u) {
            for (int l = 0; l < Lanes; ++l) u[l] = clampRarely(u[l], kCubicClipLimit);
        }

        // A frame's clip: its input u, clamped where Clamp, as v, and v's
        // square, kept for the next frame, and the output y = v - a v^3.
        // Without Clamp, a lane whose square reaches a little below the
        // limit's (2) is noted in outside: every lane beyond the limit is,
        // and NaN is not, as clampRarely() leaves it.
        template <bool Clamp>
        __attribute__((always_inline)) void clip(const Vec& u, Vec& y, Mask& outside) {
            v = u;
            if constexpr (Clamp) clampLanes(v);
            vv = v * v;
            if constexpr (!Clamp) {
                static_assert(kCubicClipLimit * kCubicClipLimit > kNearLimitSquare, "the limit's square is noted");
                Vec near;
                for (int l = 0; l < Lanes; ++l) near[l] = kNearLimitSquare;
                outside |= vv > near;
            }
            y = v - vv * (v * kCubicClipCoefficient);
        }
        static constexpr double kNearLimitSquare = 1.9999;

        // The last two outputs and fed inputs, a frame on.
        __attribute__((always_inline)) void moveOn(const Vec& y, const Vec& fed) {
            yTwo = yOne;
            yOne = y;
            fedTwo = fedOne;
            fedOne = fed;
        }

        // The recurrence where a tick starts.
        struct Recurrence {
            Vec n1, n2, n3, yOne, yTwo, yThree, v, vv, fedOne, fedTwo, vPrevious;
        };

        // The tick's frames, first as if no lane clipped: a clip input
        // beyond the limit is only noted, once a frame for all lanes, and
        // looked at once the tick is done. Only where one was (a clipping
        // signal) is the tick rendered again from its start, each frame's
        // clip input clamped: what the lanes render either way.
        template <int Fixed, bool Restart>
        __attribute__((always_inline)) void frames(const float* const* in, float* const* out, int count) {
            const Recurrence start = {n1, n2, n3, yOne, yTwo, yThree, v, vv, fedOne, fedTwo, vPrevious};
            if (framesOnce<Fixed, Restart, false>(in, out, count)) [[unlikely]] {
                n1 = start.n1, n2 = start.n2, n3 = start.n3;
                yOne = start.yOne, yTwo = start.yTwo, yThree = start.yThree;
                v = start.v, vv = start.vv, fedOne = start.fedOne, fedTwo = start.fedTwo;
                vPrevious = start.vPrevious;
                framesOnce<Fixed, Restart, true>(in, out, count);
            }
        }

        // One rendering of the tick's frames; answers whether a clip input
        // went beyond the limit (unclamped, without Clamp).
        template <int Fixed, bool Restart, bool Clamp>
        __attribute__((always_inline)) bool framesOnce(const float* const* in, float* const* out, int count) {
            const int n = Fixed > 0 ? Fixed : count;
            // A whole tick of four ladders goes in and out frame by frame,
            // four lanes at a time (FrameLanes.h).
            constexpr bool kWhole = Lanes == 4 && Fixed == kTickFrames;
            typedef float Four __attribute__((vector_size(4 * sizeof(float))));
            Four inFrames[kTickFrames];
            Four outFrames[kTickFrames];
            if constexpr (kWhole) eightFramesToLanes(in, inFrames);
            // (Vectors by reference: these are built for the kernel's target.)
            auto input = [&](int i, Vec& x) __attribute__((always_inline)) {
                if constexpr (kWhole)
                    x = __builtin_convertvector(inFrames[i], Vec);
                else if constexpr (Lanes == 2)
                    x = Vec{static_cast<double>(in[0][i]), static_cast<double>(in[1][i])};
                else
                    x = Vec{static_cast<double>(in[0][i]), static_cast<double>(in[1][i]),
                            static_cast<double>(in[2][i]), static_cast<double>(in[3][i])};
            };
            auto output = [&](int i, const Vec& y) __attribute__((always_inline)) {
                if constexpr (kWhole)
                    outFrames[i] = __builtin_convertvector(y, Four);
                else
                    for (int l = 0; l < Lanes; ++l) out[l][i] = static_cast<float>(y[l]);
            };
            Mask outside{};
            int i = 0;
            if constexpr (Restart) {
                // The first two frames plainly, from the chain (n at frame 0
                // kept for frame 2), as start() renders them.
                Vec m1 = n1, m2 = n2, m3 = n3;
                for (; i < 2; ++i) {
                    Vec x;
                    input(i, x);
                    const Vec fed = gain * x;
                    const Vec xi = fed - r * yOne;
                    const Vec t = 3.0 * (m1 + m2) + m3;
                    const Vec u = p4 * ((xi + t) + vPrevious) + rho * yOne;
                    vPrevious = xi + t;
                    if (i == 0) advanceLanes(m1, m2, m3, s * xi);
                    Vec y;
                    clip<Clamp>(u, y, outside);
                    output(i, y);
                    moveOn(y, fed);
                }
            }
#pragma GCC unroll 8
            for (; i < n; ++i) {
                Vec x;
                input(i, x);
                const Vec fed = gain * x;
                const Vec driven = (p4 * fed + h1 * fedOne) + h2 * fedTwo;
                const Vec e = g1 * n1 + (g2 * n2 + (g3 * n3 + driven));
                const Vec f = (e - h2r * yThree) - h1r * yTwo;
                const Vec u = (f - q * v) + (qa * v) * vv;
                const Vec sx = s * fedTwo - sr * yThree;
                advanceLanes(n1, n2, n3, sx);
                Vec y;
                clip<Clamp>(u, y, outside);
                output(i, y);
                yThree = yTwo;
                moveOn(y, fed);
            }
            if constexpr (kWhole) {
                const Four* framesOut = outFrames;
                lanesToEightFrames(framesOut, out);
            }
            long long any = outside[0] | outside[1];
            if constexpr (Lanes == 4) any |= outside[2] | outside[3];
            return any != 0;
        }

        Vec n1{}, n2{}, n3{}, yOne{}, yTwo{}, yThree{}, v{}, vv{}, fedOne{}, fedTwo{}, vPrevious{};
        bool ahead_ = false;  // the constants are newer than the ladders' own
    };
#endif

    // Whether the ladder runs on from the tick before: a tick then starts
    // without rendering anything alone (start() answers 0).
    bool runsOn() const { return running_; }

    // The stages' outputs where the ticks so far end, from c, the constants
    // they ran with; the next tick starts from them.
    void settle(const Constants& c) {
        if (!running_) return;
        running_ = false;
        // The chain at the last frame, from the one before it and that
        // frame's x; then the last frame's x.
        double n1 = n1_, n2 = n2_, n3 = n3_;
        advance(c.rho, c.s, n1, n2, n3, c.s * (fedTwo_ - c.r * yThree_));
        x = fedOne_ - c.r * yTwo_;
        y4 = yOne_;
        outputs(c, n1, n2, n3);
    }

private:
    static constexpr int kTickFrames = 8;

    // y1 .. y3 from x and the chain at the same frame.
    void outputs(const Constants& c, double n1, double n2, double n3) {
        y1 = c.p * (x + n1);
        y2 = c.p2 * ((x + 2.0 * n1) + n2);
        y3 = c.p3 * ((x + 3.0 * (n1 + n2)) + n3);
    }

#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    static void advance(double rho, double s, double& n1, double& n2, double& n3, double sx) {
        const double next3 = rho * n3 + s * n2;
        const double next2 = rho * n2 + s * n1;
        n1 = rho * n1 + sx;
        n2 = next2;
        n3 = next3;
    }

    // fed[i] = gain in[i]: a whole tick at once, in vector registers where
    // the build has them.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    static void inputTerms(const Constants& c, const float* in, int count, double* fed) {
        if (count == kTickFrames) {
            for (int i = 0; i < kTickFrames; ++i) fed[i] = c.gain * static_cast<double>(in[i]);
            return;
        }
        for (int i = 0; i < count; ++i) fed[i] = c.gain * static_cast<double>(in[i]);
    }

    // The recurrence between ticks: the chain two frames before the next
    // frame, the last three outputs, the last clip input and its square,
    // and the last two frames' fed input.
    bool running_ = false;
    double n1_ = 0.0, n2_ = 0.0, n3_ = 0.0;
    double yOne_ = 0.0, yTwo_ = 0.0, yThree_ = 0.0, v_ = 0.0, vv_ = 0.0;
    double fedOne_ = 0.0, fedTwo_ = 0.0;
};

#if defined(__GNUC__) || defined(__clang__)
template <>
struct LadderFourPole::LaneTypes<2> {
    typedef double Vec __attribute__((vector_size(2 * sizeof(double))));
    typedef long long Mask __attribute__((vector_size(2 * sizeof(long long))));
};
template <>
struct LadderFourPole::LaneTypes<4> {
    typedef double Vec __attribute__((vector_size(4 * sizeof(double))));
    typedef long long Mask __attribute__((vector_size(4 * sizeof(long long))));
};
#endif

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
