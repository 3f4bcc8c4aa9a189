#include "platform/os/ThreadRole.h"

namespace os {

namespace {
thread_local ThreadRole tlsRole = ThreadRole::Other;
}

ThreadRole currentThreadRole() { return tlsRole; }
bool isUserInterfaceThread() { return tlsRole == ThreadRole::UserInterface; }
bool isAudioThread() { return tlsRole == ThreadRole::Audio; }

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : previous_(tlsRole) { tlsRole = role; }
ThreadRoleScope::~ThreadRoleScope() { tlsRole = previous_; }

}  // namespace os
