// A recursive lock: the owning thread may lock again and must unlock as
// often as it locked.
#pragma once

#include <mutex>

#include "framework/tools/Tool.h"

class Lock_c : public Tool_c {
public:
    Lock_c() = default;
    ~Lock_c() override = default;
    Lock_c(const Lock_c&) = delete;
    Lock_c& operator=(const Lock_c&) = delete;

    // Waits for the lock; always true.
    bool lock();
    // Takes the lock when it is free or already held by this thread; does
    // not wait.
    bool tryLock();
    void unlock();

private:
    std::recursive_mutex mutex_;
};

// lock->lock() / lock->unlock(); nothing for nullptr.
void acquireLock(Lock_c* lock);
void releaseLock(Lock_c* lock);

// The process-wide lock (guards the editor's shared bitmap cache). Created
// when the library is loaded, never destroyed; any thread.
Lock_c* processWideLock();
