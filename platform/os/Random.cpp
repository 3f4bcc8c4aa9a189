#include "platform/os/Random.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace os {

namespace {

// A Weyl sequence (odd increment, period 2^32) passed through a 32-bit
// integer hash with full avalanche; the 15 highest output bits are returned.
// Advancing the counter is a single fetch_add, so concurrent callers never
// wait and never get the same draw.
constexpr std::uint32_t kIncrement = 0x9E3779B9u;

std::atomic<std::uint32_t> counter{0x2545F491u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace

void seedRandom(std::uint32_t seed) { counter.store(hashBits(seed ^ 0xA5A5A5A5u)); }

namespace {

std::mutex heldSeedLock;
std::optional<std::uint32_t> heldSeed;
bool environmentRead = false;

// ZARVEL_RANDOM_SEED: digits only, below 2^32; anything else is ignored.
std::optional<std::uint32_t> environmentSeed() {
    const char* text = std::getenv("ZARVEL_RANDOM_SEED");
    if (!text || !*text) return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t startSeed(std::uint32_t fromClock) {
    const std::lock_guard<std::mutex> guard(heldSeedLock);
    if (!environmentRead) {
        environmentRead = true;
        if (!heldSeed) heldSeed = environmentSeed();
    }
    return heldSeed ? *heldSeed : fromClock;
}

void holdStartSeed(std::optional<std::uint32_t> seed) {
    const std::lock_guard<std::mutex> guard(heldSeedLock);
    environmentRead = true;
    heldSeed = seed;
}

int random15() {
    const std::uint32_t position = counter.fetch_add(kIncrement, std::memory_order_relaxed);
    return static_cast<int>(hashBits(position + kIncrement) >> 17);
}

void skipRandom(std::uint32_t draws) {
    if (draws != 0) counter.fetch_add(draws * kIncrement, std::memory_order_relaxed);
}

}  // namespace os
