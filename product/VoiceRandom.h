// The random numbers of the voices' per-note analog imprecision: one
// generator per plug-in instance, drawn from only on the audio thread (note
// starts), seeded from the clock at construction or by a test.
#pragma once

#include <cstdint>

class VoiceRandom_c {
public:
    explicit VoiceRandom_c(std::uint32_t seed = 0x2545F491u) { setSeed(seed); }

    // A zero seed would stick at zero: it is replaced by a fixed odd value.
    void setSeed(std::uint32_t seed) { state_ = seed != 0 ? seed : 0x9E3779B9u; }

    // 0..1 inclusive, in 32,768 steps (the resolution of the 15-bit
    // generators the per-note offsets were designed with).
    float random01() { return static_cast<float>(next() >> 17) * (1.0f / 32767.0f); }

private:
    // xorshift32: period 2^32 - 1, no allocation, no lock.
    std::uint32_t next() {
        std::uint32_t x = state_;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state_ = x;
        return x;
    }

    std::uint32_t state_ = 1;
};
