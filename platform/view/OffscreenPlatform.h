// A platform without a screen, for tests and headless rendering. Input is a
// script on a virtual time line: pointer states (position, buttons and
// modifiers) that hold from their time on, wheel and key events, and calls
// to run at given times. The platform installs its own manual clock as the
// process clock.
//
// runUntil delivers the script in time order as a window system would:
// each change of the pointer's state becomes events (a move when the
// position changed, then a press for each button newly held and a release
// for each let go), however short the time between; the frame's timers run
// at the times they ask for. Nothing reads the buttons live.
//
// One platform at a time; installs itself for its lifetime and restores the
// headless platform and the system clock afterwards. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/view/Platform.h"
#include "platform/vst/AEffEditor.h"

namespace VSTGUI {

class OffscreenPlatform final : public Platform {
public:
    explicit OffscreenPlatform(std::uint64_t startMs = 0);
    ~OffscreenPlatform() override;
    OffscreenPlatform(const OffscreenPlatform&) = delete;
    OffscreenPlatform& operator=(const OffscreenPlatform&) = delete;

    std::unique_ptr<PlatformWindow> openWindow(void* parent, CFrame& frame, const CRect& size) override;

    // ---- the script (times in virtual milliseconds) ----
    void pointer(std::uint64_t t, const CPoint& where, long buttons);
    void press(std::uint64_t t, const CPoint& where, long buttons = kLButton) { pointer(t, where, buttons); }
    // Moves the pointer, keeping the buttons scripted before t.
    void move(std::uint64_t t, const CPoint& where);
    void release(std::uint64_t t, const CPoint& where) { pointer(t, where, 0); }
    void wheel(std::uint64_t t, const CPoint& where, float distance);
    void key(std::uint64_t t, const VstKeyCode& key, bool down = true);
    void at(std::uint64_t t, std::function<void()> call);

    // Delivers everything due up to t and leaves the clock at t (or later,
    // when a modal loop ran past it).
    void runUntil(std::uint64_t t);
    std::uint64_t now() const;
    os::ManualClock& clock() { return clock_; }
    // The screen, in frame pixels: lists keep within it (default: the
    // whole frame).
    void setScreenArea(const CRect& area) { screen_ = area; }
    const CRect& screenArea() const { return screen_; }

    // The frame of the most recently opened window, or null.
    CFrame* frame() const { return frame_; }
    int presentCount() const { return presents_; }
    void setDoubleClickTime(int ms) { doubleClickMs_ = ms; }
    // Key answers of the frame, in delivery order.
    const std::vector<long>& keyAnswers() const { return keyAnswers_; }

    // ---- what the windows read ----
    CPoint locationNow();
    bool exhausted();
    int doubleClickTime() const { return doubleClickMs_; }
    void windowClosed(CFrame* frame);
    void presented() { ++presents_; }

private:
    struct State {
        std::uint64_t t;
        CPoint where;
        long buttons;
    };
    struct Wheel {
        std::uint64_t t;
        CPoint where;
        float distance;
        bool delivered;
    };
    struct Key {
        std::uint64_t t;
        VstKeyCode key;
        bool down;
        bool delivered;
    };
    struct Call {
        std::uint64_t t;
        std::function<void()> call;
        bool done;
    };
    State stateAt(std::uint64_t t) const;
    void runCalls(std::uint64_t t);
    void deliverDue();
    bool nextAfter(std::uint64_t t, std::uint64_t& next) const;
    std::uint64_t lastScripted() const;

    os::ManualClock clock_;
    std::vector<State> states_;
    std::vector<Wheel> wheels_;
    std::vector<Key> keys_;
    std::vector<Call> calls_;
    std::vector<long> keyAnswers_;
    CFrame* frame_ = nullptr;
    State delivered_{0, CPoint(-1, -1), 0};
    std::size_t nextState_ = 0;
    CRect screen_;
    int presents_ = 0;
    int doubleClickMs_ = 500;
    bool inCalls_ = false;
};

}  // namespace VSTGUI
