#if defined(_WIN32)

#include <windows.h>

#include <new>

#include "platform/os/Notifier.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/WideText_win32.h"
#include "platform/os/WindowsSession_win32.h"

namespace os {

namespace {

// Modal boxes without an owner. Outside an interactive session, on the audio
// thread (a caller's mistake: the box would stall the host's audio), or when
// the box cannot be shown, the text goes to the headless notifier instead
// and questions are answered "No".
class MessageBoxNotifier final : public Notifier {
public:
    void errorBox(const std::string& title, const std::string& text) override {
        if (!canShow() || show(title, text, MB_OK | MB_ICONERROR) != IDOK) headlessNotifier().errorBox(title, text);
    }

    bool askYesNo(const std::string& question, const std::string& title) override {
        if (!canShow()) return headlessNotifier().askYesNo(question, title);
        const int answer = show(title, question, MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES && answer != IDNO) return headlessNotifier().askYesNo(question, title);
        return answer == IDYES;
    }

private:
    static bool canShow() { return !isAudioThread() && win32::interactiveSession(); }

    // The button chosen; anything else (0, or -1 from some systems without a
    // display) when the box could not be shown.
    static int show(const std::string& title, const std::string& text, UINT style) {
        const std::wstring wideTitle = win32::toWideForDisplay(title);
        const std::wstring wideText = win32::toWideForDisplay(text);
        return MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(), style | MB_TASKMODAL | MB_SETFOREGROUND);
    }
};

}  // namespace

// Constructed on first use and never destroyed.
Notifier& systemNotifier() {
    alignas(MessageBoxNotifier) static unsigned char storage[sizeof(MessageBoxNotifier)];
    static MessageBoxNotifier* const instance = ::new (storage) MessageBoxNotifier();
    return *instance;
}

}  // namespace os

#endif  // _WIN32
