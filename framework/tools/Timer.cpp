#include "framework/tools/Timer.h"

#include "platform/os/TimerService.h"

namespace {

std::mutex slotMutex;
Timer_c* slotTable[Timer_c::kSlots] = {};

}  // namespace

Timer_c::~Timer_c() {
    stop();
    callback_ = nullptr;
}

bool Timer_c::start(TimerCallback callback, std::uint32_t intervalMs, void* user) {
    stop();
    callback_ = callback;
    user_ = user;
    intervalMs_ = intervalMs;

    int slot = -1;
    {
        std::lock_guard<std::mutex> guard(slotMutex);
        for (int i = 0; i < kSlots && slot < 0; ++i) {
            if (slotTable[i] == nullptr) {
                slotTable[i] = this;
                slot = i;
            }
        }
    }
    if (slot < 0) return false;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        slot_ = slot;
        startPending_ = true;
        stoppedWhilePending_ = false;
    }

    // The first tick may come (and stop this timer) before the id is recorded.
    const int id = os::startTimer(intervalMs, &Timer_c::tick, this);
    bool stopNow;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        startPending_ = false;
        timerId_ = id;
        stopNow = (id == 0) || stoppedWhilePending_;
        if (!stopNow) running_.store(true);
    }
    if (stopNow) stop();
    return id != 0;
}

void Timer_c::stop() {
    int id = 0;
    int slot = -1;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        if (startPending_) {
            // Called by the first tick while start is still running: start
            // stops the timer once it has its id.
            stoppedWhilePending_ = true;
            return;
        }
        id = timerId_;
        slot = slot_;
        timerId_ = 0;
        slot_ = -1;
    }
    // No lock held: stopTimer waits for a running tick, and a tick may itself
    // start or stop timers.
    if (id != 0) os::stopTimer(id);
    if (slot >= 0) {
        std::lock_guard<std::mutex> guard(slotMutex);
        slotTable[slot] = nullptr;
    }
    running_.store(false);
}

int Timer_c::slot() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return slot_;
}

void Timer_c::tick(void* self) {
    auto* timer = static_cast<Timer_c*>(self);
    {
        // Stopped by an earlier tick while start was still running: start
        // stops the os timer shortly; no further calls until then.
        std::lock_guard<std::mutex> guard(timer->stateMutex_);
        if (timer->stoppedWhilePending_) return;
    }
    if (timer->callback_ != nullptr) timer->callback_(timer->user_);
}
