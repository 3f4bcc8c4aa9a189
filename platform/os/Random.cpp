#include "platform/os/Random.h"

#include <atomic>

namespace os {

namespace {

// A Weyl sequence (odd increment, period 2^32) passed through a 32-bit
// integer hash with full avalanche; the 15 highest output bits are returned.
// Advancing the counter is a single fetch_add, so concurrent callers never
// wait and never get the same draw.
constexpr std::uint32_t kIncrement = 0x9E3779B9u;

std::atomic<std::uint32_t> counter{0x2545F491u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

void seedRandom(std::uint32_t seed) { counter.store(mix(seed ^ 0xA5A5A5A5u)); }

int random15() {
    const std::uint32_t position = counter.fetch_add(kIncrement, std::memory_order_relaxed);
    return static_cast<int>(mix(position + kIncrement) >> 17);
}

}  // namespace os
