// A random number generator of one part (or of one copy within a part), for
// draws made while the part renders: the draws of one voice then never
// interleave with another voice's, so the sound does not depend on how the
// host cuts its blocks (the voices render one after another, a call at a
// time). It is seeded from the process-wide generator where the note starts,
// which happens in the order of the music at every block size.
//
// The same kind of sequence as the process-wide one: a Weyl counter passed
// through a 32-bit hash, 15-bit draws. No allocation, no lock; one thread at
// a time (the audio thread).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/os/Random.h"

class PartRandom_c {
public:
    explicit PartRandom_c(std::uint32_t seed = 0x2545F491u) { setSeed(seed); }

    void setSeed(std::uint32_t seed) { counter_ = mix(seed ^ 0x5BD1E995u); }

    // A seed of 30 bits from two draws of the process-wide generator.
    static std::uint32_t sharedSeed() {
        const auto high = static_cast<std::uint32_t>(os::random15());
        return (high << 15) ^ static_cast<std::uint32_t>(os::random15());
    }
    // A seed derived from `seed` for stream `index` (a unison copy): streams
    // of one seed are unrelated sequences.
    static std::uint32_t streamSeed(std::uint32_t seed, int index) {
        return mix(seed + static_cast<std::uint32_t>(index) * 0x6C8E9CF5u);
    }

    // 0 ... 32767 inclusive.
    int random() {
        counter_ += kIncrement;
        return static_cast<int>(mix(counter_) >> 17);
    }
    // random() / 32767: 0 ... 1.
    float random01() { return std::min(1.0f, static_cast<float>(random()) * (1.0f / 32767.0f)); }
    // random() * 2 / 32767 - 1: -1 ... 1.
    float randomBipolar() { return std::clamp(static_cast<float>(random()) * (2.0f / 32767.0f) - 1.0f, -1.0f, 1.0f); }

private:
    static constexpr std::uint32_t kIncrement = 0x9E3779B9u;
    static std::uint32_t mix(std::uint32_t x) { return os::hashBits(x); }

    std::uint32_t counter_ = 0;
};
