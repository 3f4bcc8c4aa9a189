// A process-wide count of the times a thread acting for the audio side (see
// ThreadRole.h) had to wait for another thread: found a lock held, or waited
// for a render running elsewhere to end. The plug-in's locks and waits report
// here; a host checking real-time safety reads the count through the
// plug-in's vendor-specific query (AudioEffect.cpp). Any thread; lock-free.
#pragma once

#include <cstdint>

namespace os {

// Counts one wait when the calling thread acts for the audio side; nothing
// otherwise. Call before blocking on a lock that a try failed to take, or
// before any other wait for another thread.
void noteLockWait();
// Waits counted since the library was loaded.
std::uint64_t audioThreadLockWaits();

}  // namespace os
