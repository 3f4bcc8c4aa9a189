#include <pthread.h>

#include <cstdint>

#include "platform/os/ThreadWord.h"

namespace os {

// pthread_self reads the thread's own control block: no system call, no
// allocation. pthread_t is an integer or a pointer on the systems we build for.
std::uintptr_t currentThreadKey() { return static_cast<std::uintptr_t>(pthread_self()); }

}  // namespace os
