#include "platform/os/Notifier.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/os/ThreadWord.h"

namespace os {

namespace {

class HeadlessNotifier final : public Notifier {
public:
    void errorBox(const std::string& title, const std::string& text) override { print(title + ": " + text + "\n"); }

    bool askYesNo(const std::string& question, const std::string& title) override {
        print(title + ": " + question + " [answered No]\n");
        return false;
    }

private:
    // One write per message, so messages from several threads do not mix.
    static void print(const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

std::atomic<Notifier*> installed{nullptr};

constinit const ThreadWord callNotifier(kNotifierWord);

}  // namespace

// Constructed on first use and never destroyed, so it stays usable from
// other objects' destructors at exit.
Notifier& headlessNotifier() {
    alignas(HeadlessNotifier) static unsigned char storage[sizeof(HeadlessNotifier)];
    static HeadlessNotifier* const instance = ::new (storage) HeadlessNotifier();
    return *instance;
}

Notifier& notifier() {
    if (auto* n = reinterpret_cast<Notifier*>(callNotifier.get())) return *n;
    return processNotifier();
}

Notifier& processNotifier() {
    if (Notifier* n = installed.load()) return *n;
    return systemNotifier();
}

NotifierScope::NotifierScope(Notifier* n) {
    if (!n) return;
    previous_ = reinterpret_cast<void*>(callNotifier.get());
    set_ = callNotifier.set(reinterpret_cast<std::intptr_t>(n));
}

NotifierScope::~NotifierScope() {
    if (set_) callNotifier.set(reinterpret_cast<std::intptr_t>(previous_));
}

void setNotifier(Notifier* n) { installed.store(n); }

}  // namespace os
