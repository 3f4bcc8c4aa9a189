#include "platform/os/Notifier.h"

#include <atomic>
#include <cstdio>
#include <new>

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

}  // namespace

// Constructed on first use and never destroyed, so it stays usable from
// other objects' destructors at exit.
Notifier& headlessNotifier() {
    alignas(HeadlessNotifier) static unsigned char storage[sizeof(HeadlessNotifier)];
    static HeadlessNotifier* const instance = ::new (storage) HeadlessNotifier();
    return *instance;
}

Notifier& notifier() {
    if (Notifier* n = installed.load()) return *n;
    return systemNotifier();
}

void setNotifier(Notifier* n) { installed.store(n); }

}  // namespace os
