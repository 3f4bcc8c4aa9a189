#include "modules/generators/OscAnalog3.h"

#include <algorithm>
#include <cmath>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using State = OscAnalog3_c::State;

constexpr const char* kUnusedModeTable = "XA0";  // width 1

// Reset: the first step starts a cycle at once (phase >= 1 with an increment
// below kResetIncrementLimit takes the reset branch of the edge).
constexpr double kResetPhase = 1.000000001;
constexpr double kResetIncrement = 0.000000001;
constexpr double kResetIncrementLimit = 0.00000001;
// Keeps the pulse's sign (its half) when the level is 0.
constexpr double kPulseOffset = 0.00001;
constexpr double kShapeWidthScale = 0.95;
constexpr double kMinPulseWidth = 0.05;
// Smoothing filter: frequency coefficient and damping.
constexpr double kSmoothFrequency = 0.5;
constexpr double kSmoothDamping = 0.85;
constexpr double kDcCoefficient = 0.0004;

// The oscillator's own unison factors per unit of detune, copies 0 to 4.
constexpr float kCopySteps[Generator_c::kUnisonCopies] = {0.0f, 0.0011f, 0.00056f, -0.0006f, -0.00117f};

// What every copy of one render call shares.
struct Shared {
    const float* level = nullptr;
    const float* pitch = nullptr;
    const float* shape = nullptr;
    const float* input = nullptr;  // modes 1 and 2
    float* output = nullptr;
    double limit = 0.25;  // baseIncrement ceiling, 0.5 / os
    double pulseShare = 0.5;
    float sawShare = 0.5f;
    float subGain = 0.0f;
    double pulseWidth = 1.0;
    bool source = false;
};

// What differs between copies.
struct PerCopy {
    const float* drift = nullptr;   // one drift value per control tick
    double frequencyScale = 0.0;    // 2 f / (rate x os) of the copy, before pitch
    std::uint32_t* bits = nullptr;  // its sync bit array, or null
};

// FM: the phase advances by max(input, 0) times the increment.
inline double fmFactor(float in) {
    if (!(in > 0.0f)) return 0.0;  // NaN too
    return std::min(in, OscAnalog3_c::kMaxFmFactor);
}

inline void refreshLevelOffset(State& s) { s.levelOffset = s.rampOffset * s.rampSlope + s.pulseLevel + s.subLevel; }

// Width and the half increments change only at cycle starts.
inline void updatePulseWidth(State& s) {
    double w = s.pulseWidthState;
    if (w > 1.0) w = 2.0 - w;
    if (w < kMinPulseWidth) w = 2.0 * kMinPulseWidth - w;
    const double lowest = std::clamp(2.0 * s.baseIncrement, kMinPulseWidth, 1.0);
    w = w < lowest ? lowest : std::min(w, 1.0);
    s.pulseWidthState = w;
    s.incrementA = s.baseIncrement / w;
    s.incrementB = 0.5 / (1.0 - 0.5 * w) * s.baseIncrement;
}

// What a control tick gives every copy alike: from the level and the shape
// of tick t.
struct TickValues {
    double pulse;
    double rampSlope;
    float sub;
    double pulseWidth;
};

inline TickValues tickValues(const Shared& sh, int t) {
    const float g = Generator_c::clampLevel(sh.level[t]);
    float shape = sh.shape[t];
    if (std::isnan(shape)) shape = 1.0f;
    return TickValues{std::fabs(g) * sh.pulseShare + kPulseOffset, -g * sh.sawShare, std::fabs(g) * sh.subGain,
                      (shape - 1.0) * kShapeWidthScale + sh.pulseWidth};
}

// One control tick of one copy: the shared values of tick t, and the pitch
// with the copy's drift.
inline void controlTick(State& s, const Shared& sh, const PerCopy& pc, int t, const TickValues& v) {
    const float m = Generator_c::clampPitchOffset(pc.drift[t] + sh.pitch[t]);
    const double raw = Generator_c::pitchFactor(m) * pc.frequencyScale;
    s.baseIncrement = std::max(Generator_c::foldOctavesDown(raw, sh.limit), 0.0);
    s.pulseLevel = s.pulseLevel >= 0.0 ? v.pulse : -v.pulse;
    s.rampSlope = v.rampSlope;
    // The sub-oscillator keeps its half in the sign (a negative level must
    // not flip it at every tick).
    s.subLevel = std::signbit(s.subLevel) ? -v.sub : v.sub;
    s.pulseWidthState = v.pulseWidth;
    refreshLevelOffset(s);
}

// Hard sync at an output frame whose bit is set.
inline void syncRestart(State& s) {
    if (s.pulseLevel <= 0.0) {
        s.phase = 1.0;  // half B: the edge happens in this step
    } else {
        s.phase = 0.0;  // half A starts again
        s.increment = s.inHalfB ? s.incrementB : s.incrementA;
    }
}

// Position of an edge within its step, -1 (end of the step) .. 1 (start),
// from the overshoot past the edge and the step taken. A step of zero (a
// synced follower whose FM input held it still) puts the edge at the end.
inline float edgePosition(double overshoot, double last) {
    if (!(last > 0.0)) return -1.0f;
    const float e = static_cast<float>((2.0 * overshoot - last) / last);
    return std::clamp(e, -1.0f, 1.0f);
}

// Increment that finishes the new half on time although the phase was not
// rescaled: (1 - phase) / (1 / new - phase / old). Falls back to the new
// half's nominal increment where that is not a positive finite number (the
// step before the edge was zero, as in a synced FM follower).
inline double edgeIncrement(double phase, double nominalNew, double old) {
    const double r = (1.0 - phase) / (1.0 / nominalNew - phase / old);
    return (r > 0.0 && std::isfinite(r)) ? r : nominalNew;
}

// The waveform value of a step that starts at or past an edge. xPrevious:
// the value of the previous step; e: the last ordinary edge's position.
template <int Mode>
inline double edgeStep(State& s, const Shared& sh, const PerCopy& pc, double xPrevious, float& e, int frame) {
    s.rampOffset = -s.rampOffset - 1.0;
    s.pulseLevel = -s.pulseLevel;
    s.phase -= 1.0;
    double x;
    if (s.increment < kResetIncrementLimit) {
        x = (s.rampOffset + s.phase) * s.rampSlope + s.pulseLevel;
        updatePulseWidth(s);
        if (s.phase >= 1.0) {
            s.increment = s.inHalfB ? s.incrementB : s.incrementA;
            s.phase -= 1.0;
        } else {
            s.inHalfB = !s.inHalfB;
            s.increment = s.inHalfB ? s.incrementB : s.incrementA;
        }
    } else if (s.phase > 1.0) {
        // Skipped halves (FM faster than one half per step): drop the whole
        // ones so that the phase stays bounded.
        s.phase -= std::floor(s.phase);
        x = xPrevious;
    } else {
        if (sh.source && s.pulseLevel > 0.0 && pc.bits)
            pc.bits[frame / Generator_c::kSyncWordBits] |= 1u << (frame % Generator_c::kSyncWordBits);
        if (s.pulseLevel > 0.0) updatePulseWidth(s);
        const double last = Mode == Generator_c::kFrequencyModulation ? s.effectiveIncrement : s.increment;
        e = edgePosition(s.phase, last);
        const double t = s.rampOffset > -0.5 ? s.rampOffset + s.phase : -static_cast<double>(e);
        s.inHalfB = !s.inHalfB;
        x = s.rampSlope * t + e * s.pulseLevel;
        const double nominalNew = s.inHalfB ? s.incrementB : s.incrementA;
        const double old = Mode == Generator_c::kFrequencyModulation ? s.effectiveIncrement
                                                                     : (s.inHalfB ? s.incrementA : s.incrementB);
        s.increment = edgeIncrement(s.phase, nominalNew, old);
    }
    s.subPhase = !s.subPhase;
    if (s.subPhase) {
        s.subLevel = -s.subLevel;
        x += e * s.subLevel;
    } else {
        x += s.subLevel;
    }
    refreshLevelOffset(s);
    return x;
}

// The smoothing filter, per oversampled step:
//   high = x - low - D band;  band += F high;  low += F band
// Both kernels run it as a state update, (band, low) <- A (band, low) + B x,
// equal up to rounding: each new state is a sum of products of the old one,
// so that one step (and two oversampled steps at once) wait for a multiply
// and two adds instead of a chain of five operations.
struct SmoothStep {
    static constexpr double kF = kSmoothFrequency;
    static constexpr double kD = kSmoothDamping;
    // One step.
    static constexpr double a11 = 1.0 - kF * kD, a12 = -kF, b1 = kF;
    static constexpr double a21 = kF * (1.0 - kF * kD), a22 = 1.0 - kF * kF, b2 = kF * kF;
    // Two steps: A^2 and A B (the first step's input).
    static constexpr double m11 = a11 * a11 + a12 * a21, m12 = a11 * a12 + a12 * a22;
    static constexpr double m21 = a21 * a11 + a22 * a21, m22 = a21 * a12 + a22 * a22;
    static constexpr double p1 = a11 * b1 + a12 * b2, p2 = a21 * b1 + a22 * b2;
};

inline void smoothOne(State& s, double x) {
    using S = SmoothStep;
    const double band = s.filterBand, low = s.filterLow;
    s.filterHigh = x - low - kSmoothDamping * band;
    s.filterBand = (S::a11 * band + S::a12 * low) + S::b1 * x;
    s.filterLow = (S::a21 * band + S::a22 * low) + S::b2 * x;
}

inline void smoothTwo(State& s, double x1, double x2) {
    using S = SmoothStep;
    const double band = s.filterBand, low = s.filterLow;
    // The second step's high-pass value, from the state between the steps.
    const double band1 = (S::a11 * band + S::a12 * low) + S::b1 * x1;
    const double low1 = (S::a21 * band + S::a22 * low) + S::b2 * x1;
    s.filterHigh = x2 - low1 - kSmoothDamping * band1;
    s.filterBand = (S::m11 * band + S::m12 * low) + (S::p1 * x1 + S::b1 * x2);
    s.filterLow = (S::m21 * band + S::m22 * low) + (S::p2 * x1 + S::b2 * x2);
}

// The scalar kernel: one copy, count output frames.
template <int Mode, bool Follower, int Os>
void scalarKernel(State& s, const Shared& sh, const PerCopy& pc, int count) {
    double x = 0.0;
    float e = 0.0f;
    std::uint32_t word = 0;
    for (int k = 0; k < count; ++k) {
        if (k % kControlDivider == 0) {
            const int t = k / kControlDivider;
            controlTick(s, sh, pc, t, tickValues(sh, t));
        }
        if constexpr (Follower) {
            if (k % Generator_c::kSyncWordBits == 0) word = pc.bits ? pc.bits[k / Generator_c::kSyncWordBits] : 0u;
            if (word & 1u) syncRestart(s);
            word >>= 1;
        }
        const float in = Mode == Generator_c::kPlain ? 0.0f : sh.input[k];
        // The waveform values of the oversampled steps (the phase does not
        // depend on the filter), then the filter over them.
        double filterInput[Os];
        for (int j = 0; j < Os; ++j) {
            x = s.phase >= 1.0 ? edgeStep<Mode>(s, sh, pc, x, e, k) : s.phase * s.rampSlope + s.levelOffset;
            filterInput[j] = Mode == Generator_c::kRingModulation ? x * in : x;
            if constexpr (Mode == Generator_c::kFrequencyModulation) {
                s.effectiveIncrement = fmFactor(in) * s.increment;
                s.phase += s.effectiveIncrement;
            } else {
                s.phase += s.increment;
            }
        }
        if constexpr (Os == 2)
            smoothTwo(s, filterInput[0], filterInput[1]);
        else
            smoothOne(s, filterInput[0]);
        const double y = s.filterLow - s.dcState;
        s.dcState += kDcCoefficient * y;
        sh.output[k] += static_cast<float>(y);
    }
}

template <int Mode, bool Follower>
void runScalar(State& s, const Shared& sh, const PerCopy& pc, int count, int os) {
    if (os == 1)
        scalarKernel<Mode, Follower, 1>(s, sh, pc, count);
    else
        scalarKernel<Mode, Follower, 2>(s, sh, pc, count);
}

template <bool Follower>
void runScalarMode(int mode, State& s, const Shared& sh, const PerCopy& pc, int count, int os) {
    switch (mode) {
        case Generator_c::kPlain:
            runScalar<Generator_c::kPlain, Follower>(s, sh, pc, count, os);
            break;
        case Generator_c::kFrequencyModulation:
            runScalar<Generator_c::kFrequencyModulation, Follower>(s, sh, pc, count, os);
            break;
        case Generator_c::kRingModulation:
            runScalar<Generator_c::kRingModulation, Follower>(s, sh, pc, count, os);
            break;
        default:
            break;
    }
}

#if defined(__SSE2__)

// ---- the five copies side by side: lanes 0..4 are the copies, lane 5 an
// inert pad (zero level, zero increment). Three vectors of two doubles.

constexpr int kLanes = 6;
constexpr int kVectors = kLanes / 2;

// The loops over the three vectors must unroll, so that the vectors stay in registers.
#define ZARVEL_UNROLL_VECTORS _Pragma("GCC unroll 3")

struct alignas(16) Lanes {
    double phase[kLanes] = {};
    double increment[kLanes] = {};
    double effective[kLanes] = {};
    double slope[kLanes] = {};
    double offset[kLanes] = {};
    double high[kLanes] = {};
    double band[kLanes] = {};
    double low[kLanes] = {};
    double dc[kLanes] = {};
    double x[kLanes] = {};
};

inline void loadVectors(__m128d (&v)[kVectors], const double* a) {
    ZARVEL_UNROLL_VECTORS
    for (int i = 0; i < kVectors; ++i) v[i] = _mm_load_pd(a + 2 * i);
}

inline void storeVectors(double* a, const __m128d (&v)[kVectors]) {
    ZARVEL_UNROLL_VECTORS
    for (int i = 0; i < kVectors; ++i) _mm_store_pd(a + 2 * i, v[i]);
}

template <int Mode, bool Follower, int Os>
void vectorKernel(State* copies, const Shared& sh, const PerCopy* pc, int count) {
    constexpr int kCopies = Generator_c::kUnisonCopies;
    Lanes L;
    float edge[kLanes] = {};
    for (int c = 0; c < kCopies; ++c) {
        const State& s = copies[c];
        L.phase[c] = s.phase;
        L.increment[c] = s.increment;
        L.effective[c] = s.effectiveIncrement;
        L.high[c] = s.filterHigh;
        L.band[c] = s.filterBand;
        L.low[c] = s.filterLow;
        L.dc[c] = s.dcState;
    }
    // Sync bits of all copies, ORed, to find the frames where any copy restarts.
    std::uint32_t anyBits[Generator_c::kSyncWords] = {};
    if constexpr (Follower) {
        for (int c = 0; c < kCopies; ++c)
            if (pc[c].bits)
                for (int w = 0; w < Generator_c::kSyncWords; ++w) anyBits[w] |= pc[c].bits[w];
    }

    __m128d phase[kVectors], increment[kVectors], effective[kVectors], slope[kVectors], offset[kVectors];
    __m128d band[kVectors], low[kVectors], high[kVectors], dc[kVectors], x[kVectors];
    loadVectors(phase, L.phase);
    loadVectors(increment, L.increment);
    loadVectors(effective, L.effective);
    loadVectors(band, L.band);
    loadVectors(low, L.low);
    loadVectors(high, L.high);
    loadVectors(dc, L.dc);
    ZARVEL_UNROLL_VECTORS
    for (int i = 0; i < kVectors; ++i) {
        x[i] = _mm_setzero_pd();
        slope[i] = _mm_setzero_pd();
        offset[i] = _mm_setzero_pd();
    }
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d damping = _mm_set1_pd(kSmoothDamping);
    using S = SmoothStep;
    const __m128d a11 = _mm_set1_pd(S::a11), a12 = _mm_set1_pd(S::a12), b1c = _mm_set1_pd(S::b1);
    const __m128d a21 = _mm_set1_pd(S::a21), a22 = _mm_set1_pd(S::a22), b2c = _mm_set1_pd(S::b2);
    const __m128d m11 = _mm_set1_pd(S::m11), m12 = _mm_set1_pd(S::m12), p1 = _mm_set1_pd(S::p1);
    const __m128d m21 = _mm_set1_pd(S::m21), m22 = _mm_set1_pd(S::m22), p2 = _mm_set1_pd(S::p2);
    __m128d filterInput[Os][kVectors];
    const __m128d dcCoefficient = _mm_set1_pd(kDcCoefficient);

    for (int k = 0; k < count; ++k) {
        if (k % kControlDivider == 0) {
            const TickValues tick = tickValues(sh, k / kControlDivider);
            for (int c = 0; c < kCopies; ++c) {
                controlTick(copies[c], sh, pc[c], k / kControlDivider, tick);
                L.slope[c] = copies[c].rampSlope;
                L.offset[c] = copies[c].levelOffset;
            }
            loadVectors(slope, L.slope);
            loadVectors(offset, L.offset);
        }
        if constexpr (Follower) {
            const int w = k / Generator_c::kSyncWordBits;
            const int b = k % Generator_c::kSyncWordBits;
            if ((anyBits[w] >> b) & 1u) {
                storeVectors(L.phase, phase);
                storeVectors(L.increment, increment);
                for (int c = 0; c < kCopies; ++c) {
                    if (!pc[c].bits || !((pc[c].bits[w] >> b) & 1u)) continue;
                    State& s = copies[c];
                    s.phase = L.phase[c];
                    s.increment = L.increment[c];
                    syncRestart(s);
                    L.phase[c] = s.phase;
                    L.increment[c] = s.increment;
                }
                loadVectors(phase, L.phase);
                loadVectors(increment, L.increment);
            }
        }
        __m128d in = _mm_setzero_pd();
        __m128d fm = _mm_setzero_pd();
        if constexpr (Mode != Generator_c::kPlain) in = _mm_set1_pd(sh.input[k]);
        if constexpr (Mode == Generator_c::kFrequencyModulation) fm = _mm_set1_pd(fmFactor(sh.input[k]));
        for (int j = 0; j < Os; ++j) {
            const int edges = _mm_movemask_pd(_mm_cmpge_pd(phase[0], one)) |
                              _mm_movemask_pd(_mm_cmpge_pd(phase[1], one)) |
                              _mm_movemask_pd(_mm_cmpge_pd(phase[2], one));
            if (edges) {
                // Rare: some copy passes an edge. Those copies take the scalar edge.
                storeVectors(L.phase, phase);
                storeVectors(L.increment, increment);
                storeVectors(L.effective, effective);
                storeVectors(L.x, x);
                ZARVEL_UNROLL_VECTORS
                for (int i = 0; i < kVectors; ++i) x[i] = _mm_add_pd(_mm_mul_pd(phase[i], slope[i]), offset[i]);
                double xs[kLanes];
                ZARVEL_UNROLL_VECTORS
                for (int i = 0; i < kVectors; ++i) _mm_storeu_pd(xs + 2 * i, x[i]);
                for (int c = 0; c < kCopies; ++c) {
                    if (!(L.phase[c] >= 1.0)) continue;
                    State& s = copies[c];
                    s.phase = L.phase[c];
                    s.increment = L.increment[c];
                    s.effectiveIncrement = L.effective[c];
                    xs[c] = edgeStep<Mode>(s, sh, pc[c], L.x[c], edge[c], k);
                    L.phase[c] = s.phase;
                    L.increment[c] = s.increment;
                    L.slope[c] = s.rampSlope;
                    L.offset[c] = s.levelOffset;
                }
                loadVectors(phase, L.phase);
                loadVectors(increment, L.increment);
                loadVectors(offset, L.offset);
                ZARVEL_UNROLL_VECTORS
                for (int i = 0; i < kVectors; ++i) x[i] = _mm_loadu_pd(xs + 2 * i);
            } else {
                ZARVEL_UNROLL_VECTORS
                for (int i = 0; i < kVectors; ++i) x[i] = _mm_add_pd(_mm_mul_pd(phase[i], slope[i]), offset[i]);
            }
            ZARVEL_UNROLL_VECTORS
            for (int i = 0; i < kVectors; ++i) {
                filterInput[j][i] = Mode == Generator_c::kRingModulation ? _mm_mul_pd(x[i], in) : x[i];
                if constexpr (Mode == Generator_c::kFrequencyModulation) {
                    effective[i] = _mm_mul_pd(fm, increment[i]);
                    phase[i] = _mm_add_pd(phase[i], effective[i]);
                } else {
                    phase[i] = _mm_add_pd(phase[i], increment[i]);
                }
            }
        }
        // The smoothing filter over the frame's steps, as the scalar kernel's
        // state update (smoothOne, smoothTwo), lane by lane in the same order.
        ZARVEL_UNROLL_VECTORS
        for (int i = 0; i < kVectors; ++i) {
            const __m128d b = band[i], l = low[i];
            const __m128d x1 = filterInput[0][i];
            const __m128d b1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a11, b), _mm_mul_pd(a12, l)), _mm_mul_pd(b1c, x1));
            const __m128d l1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(a21, b), _mm_mul_pd(a22, l)), _mm_mul_pd(b2c, x1));
            if constexpr (Os == 2) {
                const __m128d x2 = filterInput[1][i];
                high[i] = _mm_sub_pd(_mm_sub_pd(x2, l1), _mm_mul_pd(damping, b1));
                band[i] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(m11, b), _mm_mul_pd(m12, l)),
                                     _mm_add_pd(_mm_mul_pd(p1, x1), _mm_mul_pd(b1c, x2)));
                low[i] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(m21, b), _mm_mul_pd(m22, l)),
                                    _mm_add_pd(_mm_mul_pd(p2, x1), _mm_mul_pd(b2c, x2)));
            } else {
                high[i] = _mm_sub_pd(_mm_sub_pd(x1, l), _mm_mul_pd(damping, b));
                band[i] = b1;
                low[i] = l1;
            }
        }
        // DC blocker per copy, then the copies' sum into the output.
        __m128d sum = _mm_setzero_pd();
        ZARVEL_UNROLL_VECTORS
        for (int i = 0; i < kVectors; ++i) {
            const __m128d y = _mm_sub_pd(low[i], dc[i]);
            dc[i] = _mm_add_pd(dc[i], _mm_mul_pd(dcCoefficient, y));
            sum = _mm_add_pd(sum, y);
        }
        sum = _mm_add_sd(sum, _mm_unpackhi_pd(sum, sum));
        sh.output[k] += static_cast<float>(_mm_cvtsd_f64(sum));
    }

    storeVectors(L.phase, phase);
    storeVectors(L.increment, increment);
    storeVectors(L.effective, effective);
    storeVectors(L.high, high);
    storeVectors(L.band, band);
    storeVectors(L.low, low);
    storeVectors(L.dc, dc);
    for (int c = 0; c < kCopies; ++c) {
        State& s = copies[c];
        s.phase = L.phase[c];
        s.increment = L.increment[c];
        s.effectiveIncrement = L.effective[c];
        s.filterHigh = L.high[c];
        s.filterBand = L.band[c];
        s.filterLow = L.low[c];
        s.dcState = L.dc[c];
    }
}

template <int Mode, bool Follower>
void runVector(State* copies, const Shared& sh, const PerCopy* pc, int count, int os) {
    if (os == 1)
        vectorKernel<Mode, Follower, 1>(copies, sh, pc, count);
    else
        vectorKernel<Mode, Follower, 2>(copies, sh, pc, count);
}

template <bool Follower>
void runVectorMode(int mode, State* copies, const Shared& sh, const PerCopy* pc, int count, int os) {
    switch (mode) {
        case Generator_c::kPlain:
            runVector<Generator_c::kPlain, Follower>(copies, sh, pc, count, os);
            break;
        case Generator_c::kFrequencyModulation:
            runVector<Generator_c::kFrequencyModulation, Follower>(copies, sh, pc, count, os);
            break;
        case Generator_c::kRingModulation:
            runVector<Generator_c::kRingModulation, Follower>(copies, sh, pc, count, os);
            break;
        default:
            break;
    }
}

#undef ZARVEL_UNROLL_VECTORS

#endif  // __SSE2__

}  // namespace

// What the scalar and the vector path set up alike.
struct OscAnalog3_c::Setup {
    // Takes the output bus (and in modes 1 and 2 the input bus) and fills
    // what every copy shares; false when nothing can be rendered.
    static bool begin(OscAnalog3_c& o, Shared& sh, int count) {
        if (!o.beginBuses(count, sh.output, sh.input)) return false;
        sh.level = o.levelStream_;
        sh.pitch = o.pitchStream_;
        sh.shape = o.shapeStream_;
        sh.limit = 0.5 / o.oversampling_;
        sh.pulseShare = o.pulseShare_;
        sh.sawShare = o.sawShare_;
        sh.subGain = o.subGain_;
        sh.pulseWidth = o.pulseWidth_;
        sh.source = o.syncSource_;
        return true;
    }
    // 2 f / (rate x os) at the current unison factor.
    static double frequencyScale(const OscAnalog3_c& o) {
        return o.noteFrequency_ * static_cast<double>(o.unisonFactor_) * o.inverseRate_ / o.oversampling_ * 2.0;
    }
};

OscAnalog3_c::OscAnalog3_c() : Generator_c(false) { resetOscillator(); }

OscAnalog3_c::~OscAnalog3_c() = default;

void OscAnalog3_c::setSampleRate(float rate) {
    Generator_c::setSampleRate(rate);
    drift_.setSampleRate(rate);
    oversampling_ = rate >= kOversamplingLimitHz ? 1 : 2;
    inverseRate_ = safeDivideDouble(1.0, rate);
}

void OscAnalog3_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kWaveform].defineNumber("Waveform", "%", 0.0f, 0, 100, 2, 50);
        p[kPulseWidth].defineNumber("PulseWidth", "%", 0.0f, 5, 100, 2, 100);
        p[kUnusedMode].defineList("Unused Mode", "", 0, 2, 1, 2, kUnusedModeTable);
        p[kOctave].defineNumber("Octave", "", 0.0f, -2, 7, 0, 0);
        p[kSemitone].defineNumber("Semitone", "", 0.0f, -11, 11, 0, 0);
        p[kTrack].defineSwitch("Track", 1);
        p[kCent].defineNumber("Cent", "cent", 0.0f, -99, 99, 0, 0);
        p[kUnused10].defineNumber("", "%", 0.0f, 50, 150, 2, 100);
        p[kUnused11].defineNumber("", "%", 0.0f, 1, 3, 0, 2);
        p[kSpread].defineNumber("Spread", "cent", 4.0f, 0, 5000, 2, 0);
        p[kFreeRun].defineSwitch("FreeRun", 0);
        p[kSubOscVol].defineNumber("SubOsc Vol", "%", 0.0f, 0, 100, 2, 0);
        endDefinition();
    }
    refresh();
}

void OscAnalog3_c::checkReady() {
    ready_.store(set_ != nullptr && levelStream_ && pitchStream_ && shapeStream_ && sampleRate_ > kMinSampleRateHz);
}

void OscAnalog3_c::updateParameters(int, int, int) { refreshDerived(); }

void OscAnalog3_c::refreshDerived() {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    pulseWidth_ = p[kPulseWidth].value();
    pulseShare_ = p[kWaveform].value();
    sawShare_ = 1.0f - pulseShare_;
    const float sub = p[kSubOscVol].value();
    subGain_ = sub * sub;
}

void OscAnalog3_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Generator_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    updateParameters(kNoteStart, currentRow_, -1);
    noteFrequency_ = Generator_c::noteFrequency(lastNote_.key, kTrack, kOctave, kSemitone, kCent);
    if (!currentParameters_[kFreeRun].isOn() && !(retrigger && legato)) resetOscillator();
}

void OscAnalog3_c::resetOscillator() {
    State s = work_;
    s.phase = kResetPhase;
    s.increment = kResetIncrement;
    s.effectiveIncrement = kResetIncrement;
    s.inHalfB = true;
    s.subLevel = subGain_;
    s.rampOffset = 0.0;
    s.pulseLevel = -1.0;
    s.subPhase = true;
    s.filterHigh = s.filterBand = s.filterLow = 0.0;
    s.dcState = 0.0;
    s.pulseWidthState = 1.0;
    s.baseIncrement = 1.0;
    refreshLevelOffset(s);
    work_ = s;
    for (State& c : copies_) c = s;
}

float OscAnalog3_c::copyFactor(int copy, float detune) {
    if (copy < 0 || copy >= kUnisonCopies) return 1.0f;
    return 1.0f + kCopySteps[copy] * detune;
}

bool OscAnalog3_c::vectorKernelAvailable() const {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

bool OscAnalog3_c::render(int count) {
    unisonFactor_ = 1.0f;
    renderCopy(count, 0);
    return false;
}

bool OscAnalog3_c::renderPlain(int count, int copy) { return renderWorking(count, copy, false); }

bool OscAnalog3_c::renderCopy(int count, int copy) {
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
    if (syncSource_) clearSyncBits(count, copy);
    currentSyncBits_ = syncBitArray(copy);
    if (renderMode_ == kPlain && !syncFollower_) return renderPlain(count, copy);
    return renderWorking(count, copy, syncFollower_);
}

bool OscAnalog3_c::renderWorking(int count, int copy, bool follower) {
    count = std::min(count, kChunkFrames);
    if (count <= 0 || !isReady() || renderMode_ < kPlain || renderMode_ > kRingModulation) return false;
    Shared sh;
    if (!Setup::begin(*this, sh, count)) return false;

    float curve[kTicksPerChunk];
    drift_.advance(curve, ticksOf(count));
    PerCopy pc;
    pc.drift = curve;
    pc.frequencyScale = Setup::frequencyScale(*this);
    pc.bits = syncBitArray(copy);

    if (follower)
        runScalarMode<true>(renderMode_, work_, sh, pc, count, oversampling_);
    else
        runScalarMode<false>(renderMode_, work_, sh, pc, count, oversampling_);
    commitOutput();
    return false;
}

bool OscAnalog3_c::renderUnison(int count, float detune) {
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
#if defined(__SSE2__)
    if (vectorKernel_ && isReady() && renderMode_ >= kPlain && renderMode_ <= kRingModulation) {
        Shared sh;
        if (!Setup::begin(*this, sh, count)) return false;
        // Copies render in turn from one drift curve: copy c hears ticks
        // c x ticks .. (c + 1) x ticks - 1 of this pass.
        float curve[kUnisonCopies][kTicksPerChunk];
        const int ticks = ticksOf(count);
        PerCopy pc[kUnisonCopies];
        for (int c = 0; c < kUnisonCopies; ++c) {
            if (syncSource_) clearSyncBits(count, c);
            drift_.advance(curve[c], ticks);
            pc[c].drift = curve[c];
            unisonFactor_ = copyFactor(c, detune);
            pc[c].frequencyScale = Setup::frequencyScale(*this);
            pc[c].bits = syncBitArray(c);
        }
        unisonFactor_ = 1.0f;
        if (syncFollower_)
            runVectorMode<true>(renderMode_, copies_, sh, pc, count, oversampling_);
        else
            runVectorMode<false>(renderMode_, copies_, sh, pc, count, oversampling_);
        work_ = copies_[kUnisonCopies - 1];
        commitOutput();
        return false;
    }
#endif
    for (int c = 0; c < kUnisonCopies; ++c) {
        work_ = copies_[c];
        unisonFactor_ = copyFactor(c, detune);
        renderCopy(count, c);
        copies_[c] = work_;
    }
    unisonFactor_ = 1.0f;
    return false;
}
