// Per-thread words without thread-local storage. A thread-local variable in
// a library the host loads at run time is given its memory by the C library
// on the thread's first use of it, so the first plug-in call on a new host
// thread would allocate; the audio side must never allocate. These words
// live in one fixed table instead: a thread takes a slot of the table (found
// by its thread key) when one of its words becomes nonzero and gives it back
// when all of them are zero again, so only threads inside a plug-in call
// with state to keep hold a slot.
//
// More threads than slots inside plug-in calls at once: a thread that finds
// no free slot keeps no word, reads 0 for every one of them, and is counted
// (threadWordRefusals). Its role is then ThreadRole::Other: it never waits
// for a lock the audio side may hold and never runs blocking work itself
// (that goes to the idle queue); a parameter write that cannot keep its
// nesting is handed to the next block.
//
// Threads: each thread reads and writes only its own words; lock-free, and
// nothing is allocated. The words are meant for static objects (roles,
// nesting depths), a few of them per process.
#pragma once

#include <cstdint>

namespace os {

// A nonzero number that names the calling thread while it runs (a thread
// that has ended may pass its number on to a new one). Never allocates.
std::uintptr_t currentThreadKey();

// The words of the process, one user each.
enum ThreadWordIndex : int {
    kRoleWord = 0,         // ThreadRole.cpp
    kTimerThreadWord = 1,  // TimerService.cpp
    kWriteDepthWord = 2,   // parameter write nesting (framework)
    kWriteLockWord = 3,    // the lock the outermost parameter write holds (framework)
    kChangeRuleWord = 4,   // change rules running on this thread (product)
    kNotifierWord = 5,     // the notifier of the plug-in call in progress (Notifier.cpp)
    kWordCount = 6,
};

// Nonzero values that could not be kept (no free slot) since the process
// started. Any thread.
std::uint64_t threadWordRefusals();

class ThreadWord {
public:
    static constexpr int kSlots = 256;  // threads holding a nonzero word at once

    // Constant-initialised, so usable before any dynamic initialisation.
    constexpr explicit ThreadWord(ThreadWordIndex index) : index_(index) {}
    ThreadWord(const ThreadWord&) = delete;
    ThreadWord& operator=(const ThreadWord&) = delete;

    // The calling thread's value; 0 until it sets another.
    std::intptr_t get() const;
    // Stores the calling thread's value. False when the value could not be
    // kept (every slot is taken, counted): the thread then reads 0.
    bool set(std::intptr_t value) const;

private:
    int index_;
};

}  // namespace os
