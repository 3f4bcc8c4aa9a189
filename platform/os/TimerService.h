// Periodic timers without a window, served by one process-wide timer thread.
//
// The thread is created when the first timer starts and joined when the last
// timer stops, so no thread of this library outlives the last plug-in. (When
// the last timer is stopped from inside a timer callback the thread cannot
// join itself; it then ends on its own as soon as that callback returns, and
// is joined by the next startTimer or when the library is unloaded.)
//
// Callbacks run on the timer thread, one at a time, with no lock of this
// service held. A callback must not block on a lock that a thread calling
// stopTimer may hold: stopTimer waits for a running callback to finish. The
// plug-in's tick therefore takes its UI lock with a try-lock and skips the
// tick when the lock is busy. Callbacks should not throw; an exception that
// escapes one is swallowed.
//
// Intervals are measured on the system's steady clock (an installed
// os::ClockSource does not affect timers).
#pragma once

#include <cstdint>

namespace os {

using TickFn = void (*)(void* user);

// Starts a periodic timer calling fn(user) every intervalMs (0 is taken as
// 1 ms). The first call comes one interval after the start. A callback that
// overruns its interval delays the next call; missed ticks are not made up.
// Returns the timer's id (> 0), or 0 when fn is null or the thread could not
// be created. Any thread, including the timer thread.
int startTimer(std::uint32_t intervalMs, TickFn fn, void* user);

// Stops the timer. When it returns, the timer's callback is not running and
// will not run again; called from inside that timer's own callback it only
// marks the timer stopped and returns at once. Unknown or already stopped ids
// are ignored. Any thread.
void stopTimer(int id);

// True while the timer thread exists (created and not yet joined).
bool timerThreadRunning();

// True on the timer thread (inside a timer callback): a thread of the
// plug-in's own, never inside a call its host made.
bool isTimerThread();

}  // namespace os
