#include "tools/wintest/InputInjector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>

namespace wintest {

namespace {

constexpr unsigned kWheelUpButton = 4;
constexpr unsigned kWheelDownButton = 5;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

InputInjector::InputInjector(unsigned long targetWindow) : target_(targetWindow) {
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    usable_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
}

InputInjector::~InputInjector() {
    join();
    if (display_) XCloseDisplay(display_);
}

InputInjector& InputInjector::move(int x, int y) {
    steps_.push_back({Step::Kind::Move, x, y, {}});
    return *this;
}

InputInjector& InputInjector::press(unsigned button) {
    steps_.push_back({Step::Kind::Press, int(button), 0, {}});
    return *this;
}

InputInjector& InputInjector::release(unsigned button) {
    steps_.push_back({Step::Kind::Release, int(button), 0, {}});
    return *this;
}

InputInjector& InputInjector::wheel(int notches) {
    const unsigned button = notches > 0 ? kWheelUpButton : kWheelDownButton;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) press(button).release(button);
    return *this;
}

InputInjector& InputInjector::key(const std::string& keysymName) {
    steps_.push_back({Step::Kind::Key, 0, 0, keysymName});
    return *this;
}

InputInjector& InputInjector::pause(int ms) {
    steps_.push_back({Step::Kind::Pause, ms, 0, {}});
    return *this;
}

void InputInjector::start() {
    if (thread_.joinable()) return;
    done_ = false;
    thread_ = std::thread([this] { run(); });
}

void InputInjector::join() {
    if (thread_.joinable()) thread_.join();
}

void InputInjector::run() {
    if (usable_) {
        const Window root = DefaultRootWindow(display_);
        for (const Step& step : steps_) {
            switch (step.kind) {
                case Step::Kind::Move: {
                    int x = 0;
                    int y = 0;
                    Window child = 0;
                    XTranslateCoordinates(display_, target_, root, step.a, step.b, &x, &y, &child);
                    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
                    break;
                }
                case Step::Kind::Press:
                case Step::Kind::Release:
                    XTestFakeButtonEvent(display_, unsigned(step.a), step.kind == Step::Kind::Press, CurrentTime);
                    break;
                case Step::Kind::Key: {
                    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(step.text.c_str()));
                    XTestFakeKeyEvent(display_, code, True, CurrentTime);
                    XTestFakeKeyEvent(display_, code, False, CurrentTime);
                    break;
                }
                case Step::Kind::Pause:
                    sleepMs(step.a);
                    break;
            }
            XSync(display_, False);
            sleepMs(kSettleMs);
        }
    }
    done_ = true;
}

}  // namespace wintest
