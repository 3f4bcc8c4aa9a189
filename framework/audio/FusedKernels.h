// Kernels built a second time with fused multiply-adds, chosen at run time.
//
// A recursive filter waits, frame after frame, for a multiply and then an
// add; a fused multiply-add does both in the time of one. A kernel's source
// is compiled twice in its file: once plainly, once between
// ZARVEL_FUSED_BEGIN and ZARVEL_FUSED_END, where the compiler may fuse every
// multiply and add it meets. The plug-in still loads on any x86-64 CPU: the
// fused build is only called where cpuFusesMultiplyAdd() says the CPU can
// run it. The two builds are equal up to rounding (a fused product is not
// rounded before the add).
//
// Only GCC and clang on x86-64 outside Windows: there the target regions
// and the CPU check exist, and the stack is aligned for the wider registers
// the fused build may spill (MinGW's is not). Elsewhere the two macros are
// empty, the second build is a plain copy, and cpuFusesMultiplyAdd() is
// false, so callers choose between the builds without conditionals.
#pragma once

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
#define ZARVEL_FUSED_KERNELS 1
#if defined(__clang__)
#define ZARVEL_FUSED_BEGIN                                                                      \
    _Pragma("clang attribute push(__attribute__((target(\"avx,fma\"))), apply_to = function)") \
        _Pragma("float_control(push)") _Pragma("clang fp contract(fast)")
#define ZARVEL_FUSED_END _Pragma("float_control(pop)") _Pragma("clang attribute pop")
#else
#define ZARVEL_FUSED_BEGIN                                         \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx,fma\")") \
        _Pragma("GCC optimize(\"fp-contract=fast\")")
#define ZARVEL_FUSED_END _Pragma("GCC pop_options")
#endif
#else
#define ZARVEL_FUSED_KERNELS 0
#define ZARVEL_FUSED_BEGIN
#define ZARVEL_FUSED_END
#endif

// True where this build has fused kernels and the running CPU can run them.
// Cheap, lock-free and allocation-free: any thread.
inline bool cpuFusesMultiplyAdd() {
#if ZARVEL_FUSED_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}
