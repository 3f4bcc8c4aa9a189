// The window host's X11 side: a top-level window on a display connection of
// the host's own; every Xlib error of the process is counted, or left to
// Xlib's default handler.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tools/wintest/WindowHost.h"

namespace wintest {

namespace {

// Size of the host window before an editor asks for one.
constexpr int kInitialSize = 64;
// Connection tries and the pause between two, milliseconds.
constexpr int kConnectTries = 10;
constexpr int kConnectPauseMs = 10;

// Nothing resets this count, so it sums the errors of all the hosts and cycles of a run.
std::atomic<int> errorCount{0};
// A single slot for the process, filled by createWindow and given back by destroyWindow, so it
// serves one counting host at a time.
XErrorHandler previousHandler = nullptr;

// Returning lets the failed Xlib call come back to its caller, where Xlib's default handler would
// end the process. Xlib ignores the returned value.
int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

// Bits of an 8-bit channel value out of a pixel, by the visual's mask.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no set bit to stop the shift loop below, which would then run for ever.
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    for (unsigned long m = mask; m & 1; m >>= 1) ++bits;
    const unsigned long value = (pixel >> shift) & mask;
    // Scales to 8 bits by shifting: with mask 0xF800, pixel 0xFFFF gives shift 11, bits 5 and
    // value 31, returned as 31 << 3 = 248. A 10-bit 1023 becomes 1023 >> 2 = 255.
    return std::uint32_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

Display* xDisplay(void* display) { return static_cast<Display*>(display); }

// The child windows of window, bottom first; empty when it has none or the
// query fails.
std::vector<Window> childWindows(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return {};
    std::vector<Window> list(children, children + count);
    // Xlib allocates the list and the caller frees it; with no children the pointer stays null.
    if (children) XFree(children);
    return list;
}

}  // namespace

int WindowHost::xErrors() { return errorCount.load(); }

void* WindowHost::openXDisplay() {
    for (int attempt = 1;; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        // Tested before the pause, so ten failed tries sleep nine times, about 90 ms in all.
        if (attempt == kConnectTries) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(kConnectPauseMs));
    }
}

void WindowHost::createWindow() {
    // Xlib's locking has to be set up before the connection opens.
    XInitThreads();
    auto* display = static_cast<Display*>(openXDisplay());
    if (!display) {
        error_ = "cannot open the X display";
        return;
    }
    display_ = display;
    // Installed only once a display is open, because destroyWindow returns early without one and
    // would not restore the handler. It precedes makeWindow so that errors there are counted too.
    if (xErrors_ == XErrors::Count) previousHandler = XSetErrorHandler(countError);
    makeWindow();
}

void WindowHost::makeWindow() {
    Display* display = xDisplay(display_);
    const int screen = DefaultScreen(display);
    window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kInitialSize, kInitialSize, 0,
                                  BlackPixel(display, screen), BlackPixel(display, screen));
    // The host takes the keys that reach its window, as hosts do.
    XSelectInput(display, Window(window_), StructureNotifyMask | KeyPressMask | KeyReleaseMask);
    XStoreName(display, Window(window_), "zarvel-wintest");
    XSync(display, False);
}

// Keeps the connection and the error handler. The new window starts unmapped at the initial size,
// so showWindow has to run again.
void WindowHost::replaceWindow() {
    if (!display_) return;
    XDestroyWindow(xDisplay(display_), Window(window_));
    XSync(xDisplay(display_), False);
    mapped_ = false;
    makeWindow();
}

void WindowHost::destroyWindow() {
    if (!display_) return;
    Display* display = xDisplay(display_);
    XDestroyWindow(display, Window(window_));
    XSync(display, False);
    XCloseDisplay(display);
    // Restored after the sync and the close, so late errors from either still reach countError.
    if (xErrors_ == XErrors::Count) XSetErrorHandler(previousHandler);
    display_ = nullptr;
    window_ = 0;
}

void WindowHost::showWindow() {
    if (!display_ || mapped_) return;
    Display* display = xDisplay(display_);
    XMapWindow(display, Window(window_));
    XEvent event{};
    // Blocks until the server reports the window mapped. This relies on makeWindow having selected
    // StructureNotifyMask; key events stay queued for pumpEvents.
    do XWindowEvent(display, Window(window_), StructureNotifyMask, &event);
    while (event.type != MapNotify);
    mapped_ = true;
}

void WindowHost::sync() {
    if (display_) XSync(xDisplay(display_), False);
}

void WindowHost::pumpEvents() {
    if (!display_) return;
    Display* display = xDisplay(display_);
    // XNextEvent would block on an empty queue, so XPending is asked first.
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        char text[8] = {};
        KeySym sym = NoSymbol;
        const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
        const char* name = XKeysymToString(sym);
        // The cast keeps bytes above 127 positive. A key without text, such as an arrow, gives
        // length 0 and character 0.
        const int character = length == 1 ? static_cast<unsigned char>(text[0]) : 0;
        hostKey(name ? name : "", character, 0, 0, event.type == KeyPress);
    }
}

NativeWindow WindowHost::editorWindow() const {
    if (!display_) return 0;
    const std::vector<Window> children = childWindows(xDisplay(display_), Window(window_));
    // The bottom child in stacking order is taken as the editor.
    return children.empty() ? 0 : children.front();
}

int WindowHost::childCount() const {
    if (!display_) return 0;
    return int(childWindows(xDisplay(display_), Window(window_)).size());
}

// Window 0 means the host window. On failure width and height keep the caller's values.
bool WindowHost::windowSize(NativeWindow window, int& width, int& height) const {
    if (!display_) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(xDisplay(display_), Window(window ? window : window_), &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool WindowHost::capture(VSTGUI::CSurface& out) const {
    int width = 0;
    int height = 0;
    if (!windowSize(window_, width, height)) return false;
    Display* display = xDisplay(display_);
    XSync(display, False);
    // The image includes the visible parts of child windows, which brings in the editor's pixels.
    // The window must be mapped and wholly on screen, or the request fails.
    XImage* image = XGetImage(display, Window(window_), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    out.resize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = out.row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            row[x] = 0xFF000000u | channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                     channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

void WindowHost::resizeWindow(int width, int height) {
    // X refuses a zero size, and a negative one would turn huge as unsigned.
    if (!display_ || width < 1 || height < 1) return;
    XResizeWindow(xDisplay(display_), Window(window_), unsigned(width), unsigned(height));
    XSync(xDisplay(display_), False);
}

}  // namespace wintest

namespace wintest {

void WindowHost::moveWindow(int x, int y) {
    if (!display_) return;
    XMoveWindow(xDisplay(display_), Window(window_), x, y);
    XSync(xDisplay(display_), False);
}

bool WindowHost::screenPlace(NativeWindow window, int& x, int& y, int& screenWidth, int& screenHeight) const {
    if (!display_) return false;
    Display* display = xDisplay(display_);
    Window child = 0;
    const int screen = DefaultScreen(display);
    // Maps the window's own 0,0 to root coordinates, which gives its place on the screen; child is
    // only a required output.
    if (!XTranslateCoordinates(display, Window(window ? window : window_), RootWindow(display, screen), 0, 0, &x, &y,
                               &child))
        return false;
    screenWidth = DisplayWidth(display, screen);
    screenHeight = DisplayHeight(display, screen);
    return true;
}

}  // namespace wintest
