// A periodic timer without a window, run by the process-wide timer thread
// (platform/os/TimerService.h). At most kSlots timers run at once in the
// process, whatever the number of plug-in objects; a further start answers
// false and the caller falls back on the host's idle calls.
//
// Callbacks run on the timer thread, not on the thread that started the
// timer. start and stop of one Timer_c are called by its owner, one at a
// time; different Timer_c objects may be used from different threads.
// isRunning may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/tools/Tool.h"

class Timer_c : public Tool_c {
public:
    using TimerCallback = void (*)(void* user);

    static constexpr int kSlots = 4;
    static constexpr std::uint32_t kDefaultIntervalMs = 50;

    Timer_c() = default;
    ~Timer_c() override;
    Timer_c(const Timer_c&) = delete;
    Timer_c& operator=(const Timer_c&) = delete;

    // Calls callback(user) every intervalMs from the timer thread. False when
    // all kSlots are taken or the timer could not start; nothing runs then.
    // Starting a running timer restarts it with the new arguments. If the
    // callback stops the timer before start has returned, start still answers
    // true and the timer ends stopped.
    bool start(TimerCallback callback, std::uint32_t intervalMs, void* user);

    // After stop returns the callback is not running and will not run again
    // (called from inside the callback itself, it returns at once and the
    // callback is not called again). Stopping a stopped timer does nothing.
    void stop();

    bool isRunning() const { return running_.load(); }
    std::uint32_t intervalMs() const { return intervalMs_; }
    // The process-wide slot held, or -1.
    int slot() const;

private:
    static void tick(void* self);

    std::uint32_t intervalMs_ = kDefaultIntervalMs;
    void* user_ = nullptr;
    TimerCallback callback_ = nullptr;
    std::atomic<bool> running_{false};

    // Never held while calling into the timer service.
    mutable std::mutex stateMutex_;
    int timerId_ = 0;  // os timer id, 0 when none
    int slot_ = -1;
    bool startPending_ = false;  // start is between starting the os timer and recording its id
    bool stoppedWhilePending_ = false;
};
