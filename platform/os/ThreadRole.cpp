/*
 * Keeps the calling thread's role in one per-thread word; scopes must nest and end on the thread
 * that opened them.
 */
#include "platform/os/ThreadRole.h"

#include "platform/os/ThreadWord.h"

namespace os {

namespace {
// Not thread-local storage: see ThreadWord.h.
constinit const ThreadWord roleWord(kRoleWord);
}  // namespace

ThreadRole currentThreadRole() { return static_cast<ThreadRole>(roleWord.get()); }
bool isUserInterfaceThread() { return currentThreadRole() == ThreadRole::UserInterface; }
bool isAudioThread() { return currentThreadRole() == ThreadRole::Audio; }

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : previous_(currentThreadRole()) {
    roleWord.set(static_cast<std::intptr_t>(role));
}
// Restoring Other stores 0, which frees the thread's slot once its remaining words are zero too.
ThreadRoleScope::~ThreadRoleScope() { roleWord.set(static_cast<std::intptr_t>(previous_)); }

}  // namespace os
