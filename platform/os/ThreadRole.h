// Which side of the plug-in the calling thread is acting for. The VST
// dispatcher marks non-audio opcodes as the user-interface side and the
// process calls as the audio side; editor callbacks and timer callbacks mark
// themselves. Code that must not block or must run on the user-interface side
// asks here instead of guessing from the kind of call in progress. The role
// is kept without thread-local storage (ThreadWord.h), so that marking a new
// host thread allocates nothing.
#pragma once

namespace os {

enum class ThreadRole { Other = 0, UserInterface = 1, Audio = 2 };

ThreadRole currentThreadRole();
bool isUserInterfaceThread();
bool isAudioThread();

// Sets the calling thread's role for the scope and restores the previous one.
class ThreadRoleScope {
public:
    explicit ThreadRoleScope(ThreadRole role);
    ~ThreadRoleScope();
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole previous_;
};

}  // namespace os
