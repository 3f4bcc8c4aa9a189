// What the kit needs of a windowing system, one interface per frame window.
// The offscreen platform (OffscreenPlatform.h) serves tests; the X11 and
// Win32 windows implement the same interface. Without an installed platform
// the system's own is used: a real child window of the host's window, or a
// headless window (shows nothing, has no pointer) when there is no parent
// window or no display.
//
// Time comes from os::monotonicMs and os::sleepMs, so a test clock drives
// every wait of the kit. User-interface thread only.
#pragma once

#include <memory>

#include "platform/view/CGeometry.h"
#include "platform/view/CSurface.h"

namespace VSTGUI {

class CFrame;

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // The pointer in frame pixels, now.
    virtual CPoint mouseLocation() = 0;
    // Mouse buttons and modifier keys as CButton bits, now.
    virtual long mouseButtons() = 0;
    // Shows the painted pixels of area (frame pixels).
    virtual void present(const CSurface& surface, const CRect& area) = 0;
    virtual void resize(CCoord width, CCoord height) = 0;
    // Lets the system deliver pending window events; modal loops call it
    // between polls.
    virtual void pumpEvents() {}
    // Milliseconds within which a second press makes a double click.
    virtual int doubleClickTimeMs() const { return 500; }
    // True when no more input can come (headless, or a script that has run
    // out): modal loops that wait for the user end.
    virtual bool inputExhausted() = 0;
    // The native window that dialogs opened from this window belong to: on
    // X11 the id of the top-level window holding it, on Windows its HWND;
    // null for a window without one.
    virtual void* dialogOwner() { return nullptr; }
};

class Platform {
public:
    virtual ~Platform() = default;
    // A window for frame inside the host's parent window (may be null: a
    // headless window); null when the system refused the window (the parent
    // is no window).
    virtual std::unique_ptr<PlatformWindow> openWindow(void* parent, CFrame& frame, const CRect& size) = 0;
};

// The installed platform, or the system's.
Platform& currentPlatform();
// The system's windows: X11 on Linux (parent: the host's window id), Win32 on
// Windows (parent: the host's HWND).
Platform& systemPlatform();
// A window that shows nothing and has no pointer.
std::unique_ptr<PlatformWindow> makeHeadlessWindow();
// Installs platform (null: headless). The caller keeps it alive while any
// frame made under it exists.
void setPlatform(Platform* platform);

}  // namespace VSTGUI
