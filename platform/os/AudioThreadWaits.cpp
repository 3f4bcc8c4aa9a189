/*
 * Tallies blocking waits in one atomic; relaxed ordering is enough because the number guards no
 * other data.
 */
#include "platform/os/AudioThreadWaits.h"

#include <atomic>

#include "platform/os/ThreadRole.h"

namespace os {

namespace {
std::atomic<std::uint64_t> waits{0};
}

void noteLockWait() {
    if (isAudioThread()) waits.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t audioThreadLockWaits() { return waits.load(std::memory_order_relaxed); }

}  // namespace os
