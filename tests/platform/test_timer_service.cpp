/*
 * Runs real timers whose callback writes to a Probe, while the test thread polls its atomic fields
 * through eventually, so no check depends on an exact tick time. Starting the first timer brings
 * up a shared timer thread, and stopping the last one ends it. The probes live on the test's stack
 * and the callback gets a plain pointer to them, so a timer has to be stopped before its probe
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/os/TimerService.h"
#include "support/Eventually.h"

namespace {

struct Probe {
    std::atomic<int> ticks{0};
    std::atomic<bool> inside{false};
    std::atomic<int> id{0};
    std::atomic<int> busyMs{0};  // how long each tick stays inside
    std::atomic<bool> stopSelf{false};
};

// The order matters: inside is raised before the tick is counted and lowered last. A reader that
// sees a counted tick and then inside false knows that the sleep and any self-stop of that tick
// are over.
void probeTick(void* user) {
    auto* probe = static_cast<Probe*>(user);
    probe->inside = true;
    probe->ticks.fetch_add(1);
    if (probe->busyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(probe->busyMs.load()));
    if (probe->stopSelf) os::stopTimer(probe->id);
    probe->inside = false;
}

TEST(TimerService, TicksUntilStoppedThenThreadEnds) {
    ASSERT_FALSE(os::timerThreadRunning());
    // A null callback is refused with id 0 and starts no thread; real ids are above 0.
    EXPECT_EQ(os::startTimer(1, nullptr, nullptr), 0);
    EXPECT_FALSE(os::timerThreadRunning());

    Probe fast, slow;
    const int fastId = os::startTimer(1, probeTick, &fast);
    const int slowId = os::startTimer(5, probeTick, &slow);
    ASSERT_GT(fastId, 0);
    ASSERT_GT(slowId, 0);
    EXPECT_NE(fastId, slowId);
    EXPECT_TRUE(os::timerThreadRunning());
    ASSERT_TRUE(eventually([&] { return fast.ticks >= 5 && slow.ticks >= 2; }));

    os::stopTimer(fastId);
    // Taken after the stop has returned, so this count must be final, while slowTicks is only a
    // baseline for further ticks.
    const int fastTicks = fast.ticks;
    const int slowTicks = slow.ticks;
    ASSERT_TRUE(eventually([&] { return slow.ticks >= slowTicks + 2; }));  // the other timer keeps going
    EXPECT_EQ(fast.ticks, fastTicks);
    EXPECT_TRUE(os::timerThreadRunning());

    os::stopTimer(slowId);
    EXPECT_FALSE(os::timerThreadRunning());
    os::stopTimer(slowId);  // stopping twice is harmless
    os::stopTimer(12345);
}

TEST(TimerService, StopWaitsForARunningCallback) {
    for (int round = 0; round < 5; ++round) {
        Probe probe;
        probe.busyMs = 20;
        const int id = os::startTimer(1, probeTick, &probe);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(eventually([&] { return probe.inside.load(); }));
        os::stopTimer(id);
        // The callback lowers inside as its last step, so false here shows that the stop waited
        // out the 20 ms sleep.
        EXPECT_FALSE(probe.inside);
        const int ticks = probe.ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(probe.ticks, ticks);
        EXPECT_FALSE(os::timerThreadRunning());
    }
}

TEST(TimerService, CallbackMayStopItsOwnTimer) {
    Probe probe;
    probe.stopSelf = true;
    // The sleep also gives this thread time to store the id that the callback then passes to
    // stopTimer.
    probe.busyMs = 5;  // several intervals pass inside the callback
    probe.id = os::startTimer(1, probeTick, &probe);
    ASSERT_GT(probe.id, 0);
    ASSERT_TRUE(eventually([&] { return probe.ticks >= 1 && !probe.inside; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(probe.ticks, 1);

    // The thread ended by itself; the service starts again normally and the
    // next last stop joins the thread.
    Probe next;
    const int id = os::startTimer(1, probeTick, &next);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return next.ticks >= 2; }));
    os::stopTimer(id);
    EXPECT_FALSE(os::timerThreadRunning());
}

// A callback that starts and stops other timers (as a plug-in tick may when
// it opens or closes an editor) does not deadlock with an outside stop.
TEST(TimerService, CallbackMayStartAndStopOtherTimers) {
    struct Juggler {
        std::atomic<int> ticks{0};
        std::atomic<int> childId{0};
        Probe child;
    } juggler;
    // fetch_add returns the old count, so ticks 0, 2, 4 start the child and ticks 1, 3, 5 stop it.
    // The exchange takes the id out, leaving 0 for "no child running".
    auto juggle = [](void* user) {
        auto* j = static_cast<Juggler*>(user);
        if (j->ticks.fetch_add(1) % 2 == 0)
            j->childId = os::startTimer(1, probeTick, &j->child);
        else
            os::stopTimer(j->childId.exchange(0));
    };
    const int id = os::startTimer(2, juggle, &juggler);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return juggler.ticks >= 10; }));
    os::stopTimer(id);
    // The outer timer is stopped first, so no further child can be started. Whether one still runs
    // depends on the parity of the last tick.
    os::stopTimer(juggler.childId.exchange(0));
    EXPECT_FALSE(os::timerThreadRunning());
}

}  // namespace
