// Flush-to-zero and denormals-are-zero for the lifetime of a scope: a render
// entry creates one on the stack, so that decaying filter and envelope state
// never runs into the slow denormal range, and the caller's floating-point
// mode is restored when the scope ends (the host owns the thread's mode).
//
// SSE control register (MXCSR) on x86 and x86-64; elsewhere it does nothing.
// Thread: the calling thread's mode only; no allocation.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define ZARVEL_DENORMAL_GUARD_SSE 1
#else
#define ZARVEL_DENORMAL_GUARD_SSE 0
#endif

class DenormalGuard {
public:
    // MXCSR bits: flush-to-zero (results) and denormals-are-zero (inputs).
    static constexpr std::uint32_t kFlushToZero = 0x8000;
    static constexpr std::uint32_t kDenormalsAreZero = 0x0040;

    DenormalGuard() {
#if ZARVEL_DENORMAL_GUARD_SSE
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
#endif
    }
    ~DenormalGuard() {
#if ZARVEL_DENORMAL_GUARD_SSE
        _mm_setcsr(saved_);
#endif
    }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

    // Whether this build can change the mode at all.
    static constexpr bool isSupported() { return ZARVEL_DENORMAL_GUARD_SSE != 0; }

private:
    std::uint32_t saved_ = 0;
};
