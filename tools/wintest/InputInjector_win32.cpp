// The injector's Win32 side: the pointer placed with SetCursorPos, buttons,
// wheel notches and keys sent with SendInput, as the system's input queue
// delivers a user's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tools/wintest/InputInjector.h"

namespace wintest {

namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kMiddleButton = 2;
constexpr unsigned kRightButton = 3;

// The data matters for wheel events, where it carries the signed scroll amount in an unsigned
// field.
void sendMouse(DWORD flags, DWORD data = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    SendInput(1, &input, sizeof input);
}

void sendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Gives 0 for a button without a flag of its own, the two wheel buttons included; run() then sends
// nothing for it.
DWORD buttonFlag(unsigned button, bool press) {
    switch (button) {
        case kLeftButton:
            return press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case kMiddleButton:
            return press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        case kRightButton:
            return press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        default:
            return 0;
    }
}

// The virtual key of a key name, or 0.
WORD virtualKey(const std::string& name) {
    if (name == "Return") return VK_RETURN;
    if (name == "BackSpace") return VK_BACK;
    if (name == "Escape") return VK_ESCAPE;
    if (name == "space") return VK_SPACE;
    if (name == "Up") return VK_UP;
    if (name == "Down") return VK_DOWN;
    if (name.size() == 1) {
        // The low byte is the virtual key and the high byte the shift state, which is dropped
        // here; -1 means that the keyboard layout has no key for the character.
        const SHORT scan = VkKeyScanA(name[0]);
        if (scan != -1) return WORD(scan & 0xFF);
    }
    return 0;
}

}  // namespace

// The window must already exist here: the check is made once, and run() skips the whole script
// when it failed.
InputInjector::InputInjector(NativeWindow targetWindow) : target_(targetWindow) {
    usable_ = IsWindow(reinterpret_cast<HWND>(target_)) != 0;
}

// Waits for the script to end, since the thread uses this object's members and destroying a
// joinable std::thread terminates the program.
InputInjector::~InputInjector() { join(); }

void InputInjector::run() {
    const HWND target = reinterpret_cast<HWND>(target_);
    if (usable_) {
        for (const Step& step : steps_) {
            switch (step.kind) {
                case Step::Kind::Move: {
                    POINT p{step.a, step.b};
                    // SetCursorPos takes screen coordinates, while the steps hold positions in the
                    // window's client area.
                    ClientToScreen(target, &p);
                    SetCursorPos(p.x, p.y);
                    sendMouse(MOUSEEVENTF_MOVE);  // a move of 0: the window hears of the new place
                    break;
                }
                case Step::Kind::Press:
                case Step::Kind::Release: {
                    const auto button = unsigned(step.a);
                    const bool press = step.kind == Step::Kind::Press;
                    if (button == kWheelUpButton || button == kWheelDownButton) {
                        // The notch is sent on the press alone. Its release sends nothing but
                        // still takes a settle pause, so one notch lasts about 60 ms.
                        if (press) sendMouse(MOUSEEVENTF_WHEEL, DWORD(button == kWheelUpButton ? WHEEL_DELTA : -WHEEL_DELTA));
                    } else if (const DWORD flag = buttonFlag(button, press)) {
                        sendMouse(flag);
                    }
                    break;
                }
                case Step::Kind::Click:
                    // The hold happens inside this one step, so the settle pause comes only after
                    // the release. A button without a flag skips the hold as well.
                    if (const DWORD down = buttonFlag(unsigned(step.a), true)) {
                        sendMouse(down);
                        Sleep(DWORD(step.b));
                        sendMouse(buttonFlag(unsigned(step.a), false));
                    }
                    break;
                case Step::Kind::Key:
                    if (const WORD key = virtualKey(step.text)) {
                        sendKey(key, false);
                        sendKey(key, true);
                    }
                    break;
                case Step::Kind::Pause:
                    Sleep(DWORD(step.a));
                    break;
            }
            // Added to pauses too: pause(100) takes about 130 ms.
            Sleep(DWORD(kSettleMs));
        }
    }
    // Set even when the window was not usable, so that a caller polling done() does not wait
    // forever.
    done_ = true;
}

}  // namespace wintest
