// Whole tick counts from durations. Every conversion of a time into control
// ticks (or samples) of a segment goes through clampTicks, which clamps in
// floating point before the conversion to an integer: a float-to-int
// conversion of a value beyond the 32-bit range is undefined, and long times
// at high rates (99,999 s at 192 kHz, a tiny drift or LFO rate, large key and
// velocity scaling) exceed it.
//
// Thread: any; no state.
#pragma once

#include <cstdint>

// The count of a segment that has no end: 1,024 below the largest 32-bit
// value, so that a consumer may subtract runs and add to it without
// overflowing.
inline constexpr std::int32_t kHoldTicks = 2147482623;  // 0x7FFFFBFF

// ticks truncated toward zero and clamped to 1..kHoldTicks; NaN gives 1.
inline std::int32_t clampTicks(double ticks) {
    if (!(ticks >= 1.0)) return 1;
    if (ticks >= static_cast<double>(kHoldTicks)) return kHoldTicks;
    return static_cast<std::int32_t>(ticks);
}

// seconds x ticksPerSecond + bias (0.5 rounds to the nearest tick), as clampTicks.
inline std::int32_t secondsToTicks(double seconds, double ticksPerSecond, double bias = 0.0) {
    return clampTicks(seconds * ticksPerSecond + bias);
}
