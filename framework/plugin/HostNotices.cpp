#include "framework/plugin/HostNotices.h"

#include "platform/os/ThreadRole.h"
#include "platform/os/TimerService.h"

bool HostNotices::mayMakeNow(int notice) const {
    if (os::isTimerThread()) return false;
    // The editor's window exists only once the host opened it, and the
    // editor runs on no other thread of the host's: its size is no set-up
    // notice.
    if (notice == kSizeWindow) return true;
    if (isHostSettingUp()) return false;
    return notice == kAutomate || os::isUserInterfaceThread();
}

bool HostNotices::post(int notice, int index, float value) {
    if (mayMakeNow(notice)) {
        // What was kept goes first, where it may.
        if (os::isUserInterfaceThread()) deliverInHostCall();
        host_.makeHostNotice(notice, index, value);
        return true;
    }
    if (!keep(Kept{notice, index, value})) {
        refusals_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Hosts that idle only when asked: ask once for what is kept. The host
    // may idle from inside this call; such an idle makes nothing.
    if (os::isUserInterfaceThread() && !os::isTimerThread() && !idleAsked_.exchange(true)) host_.askHostForIdle();
    return true;
}

bool HostNotices::keep(const Kept& notice) {
    const bool once = notice.notice == kUpdateDisplay || notice.notice == kIoChanged || notice.notice == kSizeWindow;
    if (once) {
        const bool folded = kept_.visitWaiting([&](Kept& waiting, std::size_t) {
            if (waiting.notice != notice.notice) return false;
            waiting = notice;  // a window size: the last one asked for
            return true;
        });
        if (folded) return true;
    } else if (notice.notice == kAutomate) {
        // The parameter's last notice kept, when it is a value: the newer
        // value takes its place (an edit bracket in between keeps both).
        bool found = false;
        std::size_t last = 0;
        kept_.visitWaiting([&](Kept& waiting, std::size_t position) {
            if (waiting.index == notice.index && waiting.notice != kUpdateDisplay && waiting.notice != kIoChanged &&
                waiting.notice != kSizeWindow) {
                found = waiting.notice == kAutomate;
                last = position;
            }
            return false;
        });
        if (found && kept_.visitAt(last, [&](Kept& waiting) {
                if (waiting.notice != kAutomate || waiting.index != notice.index) return false;
                waiting.value = notice.value;
                return true;
            }))
            return true;
    }
    return kept_.push(notice);
}

void HostNotices::deliverInHostCall() {
    if (isHostSettingUp() || os::isTimerThread() || !os::isUserInterfaceThread()) return;
    // A host call made from inside one of these callbacks delivers nothing.
    if (delivering_.exchange(true)) return;
    idleAsked_.store(false);
    Kept notice;
    for (std::size_t left = kept_.size(); left > 0 && kept_.pop(notice); --left)
        host_.makeHostNotice(notice.notice, notice.index, notice.value);
    delivering_.store(false);
}
