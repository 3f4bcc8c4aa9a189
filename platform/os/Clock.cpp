/*
 * Serves monotonic time and sleeping from the installed source or else the standard library;
 * wall-clock time bypasses the source.
 */
#include "platform/os/Clock.h"

#include <chrono>
#include <thread>

namespace os {

namespace {
std::atomic<ClockSource*> installedSource{nullptr};
}

std::uint64_t monotonicMs() {
    // One load serves both the null test and the call, so a concurrent swap can't slip a null in
    // between.
    if (ClockSource* source = installedSource.load()) return source->nowMs();
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

std::uint64_t wallClockSeconds() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    // A system time before 1970 counts negative and would wrap to a huge unsigned value.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void sleepMs(std::uint32_t ms) {
    if (ClockSource* source = installedSource.load()) {
        source->sleepMs(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setClockSource(ClockSource* source) { installedSource.store(source); }

}  // namespace os
