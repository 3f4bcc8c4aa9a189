// The injector's X11 side: XTest events on a display connection of its own.
#include "tools/wintest/InputInjector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>

namespace wintest {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Display* xDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

// XInitThreads has to precede the opening of the connection, because Xlib sets up its locking for
// connections opened after it.
InputInjector::InputInjector(NativeWindow targetWindow) : target_(targetWindow) {
    XInitThreads();
    display_ = WindowHost::openXDisplay();
    if (!display_) return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    usable_ = XTestQueryExtension(xDisplay(display_), &event, &error, &major, &minor);
}

// The join comes first because run() uses the connection until its last step; closing it earlier
// would pull it from under the running steps.
InputInjector::~InputInjector() {
    join();
    if (display_) XCloseDisplay(xDisplay(display_));
}

// Plays the steps in order. done_ is set at the end whether or not events could be injected, so a
// caller waiting on it is released either way.
void InputInjector::run() {
    Display* display = xDisplay(display_);
    if (usable_) {
        const Window root = DefaultRootWindow(display);
        for (const Step& step : steps_) {
            switch (step.kind) {
                case Step::Kind::Move: {
                    int x = 0;
                    int y = 0;
                    Window child = 0;
                    // Step positions are relative to the target window and translated when the
                    // step runs, so a window moved in between is still hit. With its corner at
                    // 100, 50, a step to 10, 20 goes to 110, 70.
                    XTranslateCoordinates(display, Window(target_), root, step.a, step.b, &x, &y, &child);
                    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
                    break;
                }
                case Step::Kind::Press:
                case Step::Kind::Release:
                    XTestFakeButtonEvent(display, unsigned(step.a), step.kind == Step::Kind::Press, CurrentTime);
                    break;
                case Step::Kind::Click:
                    XTestFakeButtonEvent(display, unsigned(step.a), True, CurrentTime);
                    // Sends the press before the wait; left in Xlib's buffer, it would reach the
                    // server together with the release.
                    XSync(display, False);
                    sleepMs(step.b);
                    XTestFakeButtonEvent(display, unsigned(step.a), False, CurrentTime);
                    break;
                case Step::Kind::Key: {
                    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(step.text.c_str()));
                    XTestFakeKeyEvent(display, code, True, CurrentTime);
                    XTestFakeKeyEvent(display, code, False, CurrentTime);
                    break;
                }
                case Step::Kind::Pause:
                    sleepMs(step.a);
                    break;
            }
            // The server has processed this step before the pause that separates it from the next.
            XSync(display, False);
            sleepMs(kSettleMs);
        }
    }
    done_ = true;
}

}  // namespace wintest
