#include "framework/tools/Lock.h"

#include <new>

#include "platform/os/AudioThreadWaits.h"

bool Lock_c::lock() {
    // A wait on the audio side is counted for the host's real-time check.
    if (mutex_.try_lock()) return true;
    os::noteLockWait();
    mutex_.lock();
    return true;
}

bool Lock_c::tryLock() { return mutex_.try_lock(); }

void Lock_c::unlock() { mutex_.unlock(); }

void acquireLock(Lock_c* lock) {
    if (lock != nullptr) lock->lock();
}

void releaseLock(Lock_c* lock) {
    if (lock != nullptr) lock->unlock();
}

Lock_c* processWideLock() {
    // Static storage without a destructor: usable from any other object's
    // destructor until the library is unloaded.
    alignas(Lock_c) static unsigned char storage[sizeof(Lock_c)];
    static Lock_c* const instance = ::new (storage) Lock_c();
    return instance;
}

namespace {
// Creates the lock while the library loads, before any thread can race for it.
[[maybe_unused]] Lock_c* const createdOnLoad = processWideLock();
}  // namespace
