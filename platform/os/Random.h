// The process-wide random number generator of the instrument's parts: 15-bit values,
// 0 ... 32767 on every platform. Lock-free and wait-free; safe on the audio
// thread and from several threads at once (each call gets its own draw).
#pragma once

#include <cstdint>
#include <optional>

namespace os {

// A 32-bit integer hash with full avalanche: the generators pass a Weyl
// counter through it.
constexpr std::uint32_t hashBits(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Restarts the sequence; the same seed gives the same sequence of draws in
// one thread.
void seedRandom(std::uint32_t seed);

// 0 ... 32767 inclusive.
int random15();
// Moves the sequence on as `draws` calls of random15 would, in one step.
void skipRandom(std::uint32_t draws);

// The seed a new plug-in instance starts its random numbers with: the one
// worked out from the clock, unless a seed is held for repeatable runs (by
// holdStartSeed, or by the environment variable ZARVEL_RANDOM_SEED, a
// decimal number, read at the first call).
std::uint32_t startSeed(std::uint32_t fromClock);

// Holds the seed that startSeed answers from now on; nullopt lets the clock
// decide again. For tests and tools, before the instance is made.
void holdStartSeed(std::optional<std::uint32_t> seed);

}  // namespace os
