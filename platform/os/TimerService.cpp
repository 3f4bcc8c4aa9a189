#include "platform/os/TimerService.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/ThreadWord.h"

namespace os {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Nonzero on the timer thread only (not thread-local storage: see ThreadWord.h).
constinit const ThreadWord timerThreadWord(kTimerThreadWord);
bool onTimerThread() { return timerThreadWord.get() != 0; }

struct TimerEntry {
    int id;
    std::chrono::milliseconds interval;
    TickFn fn;
    void* user;
    SteadyClock::time_point due;
};

class TimerServiceImpl {
public:
    ~TimerServiceImpl() {
        // Library unload or process exit: stop whatever is left, then join.
        std::thread worker;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            timers_.clear();
            wake_.notify_all();
            worker = std::move(worker_);
        }
        if (!worker.joinable()) return;
        if (onTimerThread())
            worker.detach();
        else
            worker.join();
    }

    int start(std::uint32_t intervalMs, TickFn fn, void* user) {
        if (fn == nullptr) return 0;
        const auto interval = std::chrono::milliseconds(std::max<std::uint32_t>(intervalMs, 1));

        if (onTimerThread()) {
            std::lock_guard<std::mutex> guard(mutex_);
            return addTimer(interval, fn, user);
        }

        std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
        std::unique_lock<std::mutex> lock(mutex_);
        reapFinishedWorker(lock);
        const int id = addTimer(interval, fn, user);
        if (!worker_.joinable()) {
            try {
                workerExiting_ = false;
                worker_ = std::thread([this] { run(); });
            } catch (...) {
                removeTimer(id);
                return 0;
            }
        } else {
            wake_.notify_all();
        }
        return id;
    }

    void stop(int id) {
        if (onTimerThread()) {
            // Inside a callback (this timer's or another's): nothing of this
            // timer can be running elsewhere, so removing it is enough.
            std::lock_guard<std::mutex> guard(mutex_);
            removeTimer(id);
            return;
        }

        std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
        std::unique_lock<std::mutex> lock(mutex_);
        removeTimer(id);
        finished_.wait(lock, [&] { return runningId_ != id; });
        reapFinishedWorker(lock);
    }

    bool threadRunning() {
        std::lock_guard<std::mutex> guard(mutex_);
        return worker_.joinable();
    }

private:
    // Caller holds mutex_.
    int addTimer(std::chrono::milliseconds interval, TickFn fn, void* user) {
        int id = nextId_;
        while (id == 0 || findTimer(id) != timers_.end() || id == runningId_) {
            id = (id == INT_MAX) ? 1 : id + 1;
        }
        nextId_ = (id == INT_MAX) ? 1 : id + 1;
        timers_.push_back(TimerEntry{id, interval, fn, user, SteadyClock::now() + interval});
        return id;
    }

    // Caller holds mutex_.
    void removeTimer(int id) {
        const auto it = findTimer(id);
        if (it != timers_.end()) timers_.erase(it);
    }

    std::vector<TimerEntry>::iterator findTimer(int id) {
        return std::find_if(timers_.begin(), timers_.end(), [id](const TimerEntry& entry) { return entry.id == id; });
    }

    // Joins the timer thread when it has no timers left. A callback still
    // running may start new timers; then the thread carries on and is not
    // joined. Caller holds lifecycleMutex_ and lock (released while joining);
    // never called on the timer thread.
    void reapFinishedWorker(std::unique_lock<std::mutex>& lock) {
        if (!worker_.joinable() || !timers_.empty()) return;
        wake_.notify_all();
        finished_.wait(lock, [this] { return workerExiting_ || !timers_.empty(); });
        if (!workerExiting_) return;
        std::thread worker = std::move(worker_);
        lock.unlock();
        worker.join();
        lock.lock();
    }

    void run() {
        timerThreadWord.set(1);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!timers_.empty()) {
            auto next = std::min_element(timers_.begin(), timers_.end(),
                                         [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; });
            const SteadyClock::time_point due = next->due;  // next is invalid once the lock is released
            if (SteadyClock::now() < due) {
                wake_.wait_until(lock, due);
                continue;  // timers may have changed meanwhile
            }

            const int id = next->id;
            const TickFn fn = next->fn;
            void* const user = next->user;
            runningId_ = id;
            lock.unlock();
            try {
                fn(user);
            } catch (...) {
            }
            lock.lock();
            runningId_ = 0;
            finished_.notify_all();

            const auto it = findTimer(id);
            if (it != timers_.end()) {
                it->due += it->interval;
                const auto now = SteadyClock::now();
                if (it->due <= now) it->due = now + it->interval;
            }
        }
        timerThreadWord.set(0);
        workerExiting_ = true;
        finished_.notify_all();
    }

    std::mutex lifecycleMutex_;  // serialises start/stop from outside the timer thread
    std::mutex mutex_;           // guards everything below
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<TimerEntry> timers_;
    std::thread worker_;
    bool workerExiting_ = false;  // the timer thread has left its loop
    int runningId_ = 0;
    int nextId_ = 1;
};

TimerServiceImpl& service() {
    static TimerServiceImpl instance;
    return instance;
}

}  // namespace

int startTimer(std::uint32_t intervalMs, TickFn fn, void* user) { return service().start(intervalMs, fn, user); }

void stopTimer(int id) {
    if (id > 0) service().stop(id);
}

bool timerThreadRunning() { return service().threadRunning(); }

bool isTimerThread() { return onTimerThread(); }

}  // namespace os
