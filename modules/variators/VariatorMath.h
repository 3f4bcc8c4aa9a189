// Per-sample and per-tick helpers shared by the filters and effects: the
// cubic soft clips, the fast power-of-two polynomials, the clamps and the
// scans of control streams.
//
// Every helper is pure and allocation-free; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace variator {

// ---- cubic soft clips ----
// y - a*y^3 rises to its maximum at y = 1/sqrt(3a) and falls beyond it,
// through zero at sqrt(1/a) and on towards infinity. Inside a feedback loop
// that fall turns a loud input into a runaway, so the argument is first
// clamped to the curve's maximum. Below the clamp the result is bit-identical
// to the plain polynomial.

// The constants are rounded to the precision of the caller's type.
// a = 0.166666: maximum at 1.4142157, clamped at sqrt(2) (still rising there).
inline constexpr double kCubicClipCoefficient = 0.166666;
inline constexpr double kCubicClipLimit = 1.4142135623730951;
// a = 0.02: maximum at sqrt(1/0.06) = 4.0824829.
inline constexpr double kBandLimitCoefficient = 0.02;
inline constexpr double kBandLimitLimit = 4.0824829046386302;

template <class T>
constexpr T clampSymmetric(T x, T limit) {
    return x < -limit ? -limit : (x > limit ? limit : x);
}

// clampSymmetric for every input (NaN passes), as a branch that only a
// clipping signal takes: a recursive kernel's next sample then does not
// wait for a compare. Always inlined, so that a kernel built with fused
// multiply-adds (framework/audio/FusedKernels.h) takes it in.
template <class T>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline T clampRarely(T x, T limit) {
    if (std::fabs(x) > limit) [[unlikely]]
        return x < T(0) ? -limit : limit;
    return x;
}

// y - y^3 * 0.166666 with |y| clamped to sqrt(2); output within +-0.942809.
template <class T>
constexpr T softClipCubic(T y) {
    y = clampSymmetric(y, static_cast<T>(kCubicClipLimit));
    return y - y * y * y * static_cast<T>(kCubicClipCoefficient);
}

// x - x^3 * 0.02 with |x| clamped to 4.0824829; output within +-2.7216553.
template <class T>
constexpr T softLimitCubic(T x) {
    x = clampSymmetric(x, static_cast<T>(kBandLimitLimit));
    return x - x * x * x * static_cast<T>(kBandLimitCoefficient);
}

// ---- clamps for control values ----
// lo when x is below lo or NaN, hi when above hi: a control value that went
// bad from its stream never reaches a coefficient as NaN.
template <class T>
constexpr T clampControl(T x, T lo, T hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}

// ---- scans of control streams ----
// Whether each of values[0 .. n) equals value (none is NaN then), and
// whether any exceeds limit: four at a time where the build has vectors,
// as a per-call check over a stream's ticks costs less than a tick's work.
#if defined(__GNUC__) || defined(__clang__)
namespace scan {
typedef float Four __attribute__((vector_size(4 * sizeof(float))));
typedef int FourMask __attribute__((vector_size(4 * sizeof(int))));
}  // namespace scan
#endif

// Whether test holds for any of values[0 .. n): test takes a vector of
// four floats (answering a mask) or a float (answering a bool).
template <class Test>
inline bool anyOf(const float* values, int n, Test test) {
    int i = 0;
    int found = 0;
#if defined(__GNUC__) || defined(__clang__)
    scan::FourMask lanes{};
    for (; i + 4 <= n; i += 4) {
        scan::Four v;
        std::memcpy(&v, values + i, sizeof v);
        lanes |= test(v);
    }
    found = lanes[0] | lanes[1] | lanes[2] | lanes[3];
#endif
    for (; i < n; ++i) found |= test(values[i]) ? 1 : 0;
    return found != 0;
}

inline bool allEqual(const float* values, int n, float value) {
    return !anyOf(values, n, [value](const auto& v) { return v != value; });
}

inline bool anyAbove(const float* values, int n, float limit) {
    return anyOf(values, n, [limit](const auto& v) { return v > limit; });
}

// ---- fast powers of two ----
// (1 + 0.174502948013078 x + 0.0157739370387826 x^2 + 0.00082312050791077 x^3)^4,
// about 2^x over -5..5 (31.54 at 5, 0.0308 at -5).
inline double powerOfTwoPoly(double x) {
    const double p = ((0.00082312050791077 * x + 0.0157739370387826) * x + 0.174502948013078) * x + 1.0;
    const double p2 = p * p;
    return p2 * p2;
}

// (1 + 0.695218770961068 u + 0.2480732860777168 u^2 + 0.05362607007876781 u^3)^4,
// about 2^(4u); equal to the velocity polynomial V(4u)^4.
inline double powerOfSixteenPoly(double u) {
    const double p = ((0.05362607007876781 * u + 0.2480732860777168) * u + 0.695218770961068) * u + 1.0;
    const double p2 = p * p;
    return p2 * p2;
}

// ---- logarithm ----
// log10 of a positive, finite, normal float from its parts: the mantissa m
// in [sqrt(1/2), sqrt(2)) and the power of two e, through the series
// ln m = 2 atanh(t), t = (m - 1) / (m + 1). All in the type F of its
// arguments, a float or a vector of floats, by the same operations, so that
// a kernel working out several at once gets what one alone gets, bit for
// bit. Always inlined, so that a kernel built with fused multiply-adds
// (framework/audio/FusedKernels.h) takes it in; arguments by reference, as
// wide vectors are built for the kernel's target.
template <class F>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void log10FromParts(const F& mantissa, const F& exponent, F& out) {
    constexpr float kLog10Of2 = 0.30102999566f;
    constexpr float kTwoLog10OfE = 0.86858896381f;
    const F t = (mantissa - 1.0f) / (mantissa + 1.0f);
    const F t2 = t * t;
    const F series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f + t2 * (1.0f / 7.0f + t2 * (1.0f / 9.0f))));
    out = exponent * kLog10Of2 + (kTwoLog10OfE * t) * series;
}

// The parts of a positive normal float's bits, as log10FromParts takes
// them: the mantissa, and the exponent with its bias of 127. I an unsigned
// 32-bit integer or a vector of them, F the float type of as many lanes.
template <class I, class F>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void log10Parts(const I& bits, F& mantissa, I& biasedExponent) {
    const I fraction = bits & 0x7fffffu;
    // 1 where the mantissa lies above sqrt(2) (fraction 0x3504f4 and up):
    // it is halved, and the exponent counts one more.
    const I upper = (fraction + (0x800000u - 0x3504f4u)) >> 23;
    const I mantissaBits = fraction | (0x3f800000u - (upper << 23));
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    biasedExponent = (bits >> 23) + upper;
}

// log10 x for a positive, finite, normal x, within about 2e-7 of the exact
// value (and |2e-7 log10 x| for large x); no call, no table.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline float log10Positive(float x) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    std::uint32_t biasedExponent = 0;
    float mantissa = 0.0f, out = 0.0f;
    log10Parts(bits, mantissa, biasedExponent);
    const float exponent = static_cast<float>(static_cast<int>(biasedExponent) - 127);
    log10FromParts(mantissa, exponent, out);
    return out;
}

}  // namespace variator
