// Time for the whole process: 64-bit monotonic milliseconds, wall-clock
// seconds and sleeping. The monotonic clock and sleep can be replaced by a
// ClockSource (tests install a ManualClock); the timer service always runs on
// the system's steady clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace os {

// Milliseconds since an arbitrary fixed point; never goes backwards, never
// wraps. Any thread.
std::uint64_t monotonicMs();

// Seconds since 1970-01-01 UTC; for seeding, not for measuring intervals.
std::uint64_t wallClockSeconds();

// Blocks the calling thread for about ms milliseconds (through the installed
// source, if any). Never call on the audio thread.
void sleepMs(std::uint32_t ms);

// Replacement for monotonicMs and sleepMs.
struct ClockSource {
    virtual ~ClockSource() = default;
    virtual std::uint64_t nowMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// Installs source for every thread; nullptr restores the system clock. The
// caller keeps source alive until it has been replaced and no thread can
// still be inside one of its calls.
void setClockSource(ClockSource* source);

// A clock that moves only when told to; sleeping advances it instead of
// blocking. Thread-safe.
class ManualClock final : public ClockSource {
public:
    explicit ManualClock(std::uint64_t startMs = 0) : now_(startMs) {}
    std::uint64_t nowMs() override { return now_.load(); }
    void sleepMs(std::uint32_t ms) override { now_.fetch_add(ms); }
    void advance(std::uint64_t ms) { now_.fetch_add(ms); }
    void set(std::uint64_t ms) { now_.store(ms); }

private:
    std::atomic<std::uint64_t> now_;
};

// Installs a source for the scope and restores the system clock afterwards.
class ScopedClockSource {
public:
    explicit ScopedClockSource(ClockSource& source) { setClockSource(&source); }
    ~ScopedClockSource() { setClockSource(nullptr); }
    ScopedClockSource(const ScopedClockSource&) = delete;
    ScopedClockSource& operator=(const ScopedClockSource&) = delete;
};

}  // namespace os
