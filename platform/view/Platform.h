// What the kit needs of a windowing system, one interface per frame window.
// The offscreen platform (OffscreenPlatform.h) serves tests; the X11 and
// Win32 windows implement the same interface. Without an installed platform
// the system's own is used: a real child window of the host's window, or a
// headless window (shows nothing, has no pointer) when there is no parent
// window or no display.
//
// Input is delivered as events: a window hands each press, pointer move,
// release, wheel notch and key to its frame (CFrame::platform...) as the
// system reports it, from the editor's idle (pumpEvents) or from the
// system's own dispatch, and never waits for the user.
//
// Time comes from os::monotonicMs, so a test clock drives the kit's timers.
// User-interface thread only.
#pragma once

#include <memory>

#include "platform/view/CGeometry.h"
#include "platform/view/CSurface.h"

namespace VSTGUI {

class CFrame;

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // The pointer in frame pixels, now (for hover; presses come as events).
    virtual CPoint mouseLocation() = 0;
    // Shows the painted pixels of area (frame pixels).
    virtual void present(const CSurface& surface, const CRect& area) = 0;
    virtual void resize(CCoord width, CCoord height) = 0;
    // Hands the window events that are pending to the frame; never waits.
    virtual void pumpEvents() {}
    // Milliseconds within which a second press makes a double click.
    virtual int doubleClickTimeMs() const { return 500; }
    // True when no more input can come (headless, or a window whose
    // connection to the window system ended).
    virtual bool inputExhausted() = 0;
    // The part of frameArea (frame pixels) that lies on the screen, so that
    // pop-up lists stay where the user can reach them; frameArea itself when
    // the window system cannot tell.
    virtual CRect visibleArea(const CRect& frameArea) { return frameArea; }
    // The windows of the dialog process processId (a file chooser run by the
    // plug-in) are made to belong to the host's top-level window once they
    // appear, so that the host cannot cover them; with raise they are
    // brought to the front as well. Nothing where the system has no such
    // windows.
    virtual void keepDialogInFront(long processId, bool raise) {
        (void)processId;
        (void)raise;
    }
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
