/*
 * Checks Timer_c with real 1 ms callbacks that count into atomics, since they arrive on another
 * thread. Timers share a small set of process-wide slots and one service thread: start takes the
 * lowest free slot, stop or destruction gives it back, and the thread ends with the last running
 * timer. The tests wait for a tick count instead of a fixed time, then stop the timer and check
 * that the count stays put.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "framework/tools/Timer.h"
#include "platform/os/TimerService.h"
#include "support/Eventually.h"

namespace {

// The user pointer must be the address of a std::atomic<int> that lives until the timer is
// stopped.
void count(void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }

TEST(Timer, StartStopStartFiveTimesInARow) {
    Timer_c timer;
    EXPECT_EQ(timer.intervalMs(), Timer_c::kDefaultIntervalMs);
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> ticks{0};
        ASSERT_TRUE(timer.start(count, 1, &ticks)) << round;
        EXPECT_TRUE(timer.isRunning());
        EXPECT_EQ(timer.slot(), 0);
        EXPECT_EQ(timer.intervalMs(), 1u);
        ASSERT_TRUE(eventually([&] { return ticks >= 2; }));
        timer.stop();
        EXPECT_FALSE(timer.isRunning());
        EXPECT_EQ(timer.slot(), -1);
        // Read after stop has returned; the 5 ms pause then gives a late callback several
        // intervals in which to show up.
        const int stopped = ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ticks, stopped);  // the callback never runs after stop
    }
    timer.stop();  // stopping a stopped timer does nothing
    EXPECT_FALSE(os::timerThreadRunning());
}

TEST(Timer, AtMostFourRunAtOnceInTheProcess) {
    std::array<Timer_c, Timer_c::kSlots> timers;
    std::array<std::atomic<int>, Timer_c::kSlots> ticks{};
    for (int i = 0; i < Timer_c::kSlots; ++i) {
        ASSERT_TRUE(timers[i].start(count, 1, &ticks[i]));
        EXPECT_EQ(timers[i].slot(), i);
    }
    std::atomic<int> fifthTicks{0};
    Timer_c fifth;
    // A refused start leaves the timer stopped, with slot -1, and its callback is not called.
    EXPECT_FALSE(fifth.start(count, 1, &fifthTicks));
    EXPECT_FALSE(fifth.isRunning());
    EXPECT_EQ(fifth.slot(), -1);
    ASSERT_TRUE(eventually([&] {
        for (auto& t : ticks)
            if (t < 2) return false;
        return true;
    }));
    EXPECT_EQ(fifthTicks, 0);

    timers[1].stop();
    ASSERT_TRUE(fifth.start(count, 1, &fifthTicks));
    // The fifth timer gets the slot just freed in the middle, not a new number.
    EXPECT_EQ(fifth.slot(), 1);
    ASSERT_TRUE(eventually([&] { return fifthTicks >= 2; }));
}

TEST(Timer, DestructorStopsAndFreesTheSlot) {
    std::atomic<int> ticks{0};
    {
        auto timer = std::make_unique<Timer_c>();
        ASSERT_TRUE(timer->start(count, 1, &ticks));
        ASSERT_TRUE(eventually([&] { return ticks >= 1; }));
    }
    const int afterDestruction = ticks;
    EXPECT_FALSE(os::timerThreadRunning());
    Timer_c next;
    // At 50 ms the first tick is not due before the stop, so the old count must still hold.
    ASSERT_TRUE(next.start(count, 50, &ticks));
    EXPECT_EQ(next.slot(), 0);
    next.stop();
    EXPECT_EQ(ticks, afterDestruction);
}

TEST(Timer, CallbackMayStopItsOwnTimer) {
    // The callback gets a single pointer, so the timer and its counter travel together.
    struct SelfStopping {
        Timer_c timer;
        std::atomic<int> ticks{0};
    } subject;
    auto tick = [](void* user) {
        auto* s = static_cast<SelfStopping*>(user);
        s->ticks.fetch_add(1);
        // Runs on the timer's own thread, so stop must not wait here for the running callback to
        // finish.
        s->timer.stop();
    };
    ASSERT_TRUE(subject.timer.start(tick, 1, &subject));
    ASSERT_TRUE(eventually([&] { return !subject.timer.isRunning(); }));
    // Exactly one tick: the stop made inside the first callback already prevents a second.
    EXPECT_EQ(subject.ticks, 1);
    EXPECT_EQ(subject.timer.slot(), -1);
    ASSERT_TRUE(subject.timer.start(count, 1, &subject.ticks));  // usable again
    subject.timer.stop();
}

}  // namespace
