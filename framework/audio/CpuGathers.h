// Whether the running CPU's vector gathers are fast enough to read a table
// or a ring at several positions at once. AMD's families 15h (Excavator)
// and 17h (Zen to Zen 2) have AVX2 but run a gather as a long microcoded
// sequence: there, separate loads put together read the same samples
// sooner. Kernels that read so keep both ways and take this as their
// default; both ways give the same samples.
//
// Cheap, lock-free and allocation-free: any thread.
#pragma once

inline bool cpuGathersFast() {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
    __builtin_cpu_init();
    return !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
#else
    return true;
#endif
}
