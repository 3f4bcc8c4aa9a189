#include <windows.h>

#include <cstdint>

#include "platform/os/ThreadWord.h"

namespace os {

// Thread ids are nonzero while the thread runs; read from the thread's own
// environment block, without allocation.
std::uintptr_t currentThreadKey() { return static_cast<std::uintptr_t>(GetCurrentThreadId()); }

}  // namespace os
