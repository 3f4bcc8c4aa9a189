// One step of the Chamberlin state-variable filter, shared by the per-layer
// effects that run it on their own terms (crusher, layer filter, wah):
//
//   hp = x - lp - damping * bp;  bp += f * hp;  lp += f * bp
//
// f is the frequency coefficient (about 2 sin(pi fc / rate)), damping 1/Q.
// Low-pass lp, band-pass bp, high-pass hp; lp + hp is the band-reject.
// Per sample, double precision; any thread.
#pragma once

namespace variator {

// Always inlined, so that a kernel built with fused multiply-adds
// (framework/audio/FusedKernels.h) builds it with them too. T is double, or
// a vector of doubles holding several filters' steps in its lanes.
template <class T>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void chamberlinStepOf(const T& x, const T& f, const T& damping, T& lp, T& hp, T& bp) {
    hp = x - lp - damping * bp;
    bp += f * hp;
    lp += f * bp;
}

#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline void chamberlinStep(double x, double f, double damping, double& lp, double& hp, double& bp) {
    chamberlinStepOf<double>(x, f, damping, lp, hp, bp);
}

}  // namespace variator
