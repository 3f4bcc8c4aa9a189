// The kit's windows on X11: a child window of the host's window (the parent
// pointer of the editor's open call is the host's window id), on a display
// connection of the window's own, so the plug-in never shares the host's
// connection or its threads. The frame's ARGB surface is shown with
// XPutImage; events are read only when the editor's idle pumps them, and
// each press, move, release, wheel notch and key goes to the frame as the
// event it is (a press however short is a press and a release). Keys that
// the editor does not use go back to the host's window, as if the editor's
// window had not taken them.
//
// Xlib has one error handler for the whole process, and its default ends
// the process. While an editor window is open, the handler of the editor's
// connections is installed: an error on one of those connections (the host
// destroyed the parent window, or handed over something that is no window)
// ends that window's use of the server, and the window closes itself; any
// other error goes on to the handler installed before, so the host's own
// connections are handled as they were. See error_trap below.
//
// User-interface thread only, but for the error handler, which runs on
// whichever thread Xlib reports an error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/view/CBitmap.h"
#include "platform/view/CFrame.h"
#include "platform/view/Platform.h"
#include "platform/vst/AEffEditor.h"

namespace VSTGUI {

namespace {

using namespace vst::keys;

// X pointer buttons: 1..3 the mouse buttons, 4 and 5 the wheel up and down.
constexpr unsigned kWheelUpButton = 4;
constexpr unsigned kWheelDownButton = 5;
// One wheel notch, in the kit's wheel distance.
constexpr float kWheelNotch = 1.0f;

long buttonsFromState(unsigned state) {
    long buttons = 0;
    if (state & Button1Mask) buttons |= kLButton;
    if (state & Button2Mask) buttons |= kMButton;
    if (state & Button3Mask) buttons |= kRButton;
    if (state & ShiftMask) buttons |= kShift;
    if (state & ControlMask) buttons |= kControl;
    if (state & Mod1Mask) buttons |= kAlt;
    return buttons;
}

long buttonBit(unsigned button) {
    switch (button) {
        case Button1:
            return kLButton;
        case Button2:
            return kMButton;
        case Button3:
            return kRButton;
        default:
            return 0;
    }
}

unsigned char virtualKey(KeySym sym) {
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<unsigned char>(kVirtF1 + (sym - XK_F1));
    switch (sym) {
        case XK_BackSpace:
            return kVirtBack;
        case XK_Tab:
            return kVirtTab;
        case XK_Return:
            return kVirtReturn;
        case XK_Escape:
            return kVirtEscape;
        case XK_Page_Down:
            return kVirtPageDown;
        case XK_End:
            return kVirtEnd;
        case XK_Home:
            return kVirtHome;
        case XK_Left:
            return kVirtLeft;
        case XK_Up:
            return kVirtUp;
        case XK_Right:
            return kVirtRight;
        case XK_Down:
            return kVirtDown;
        case XK_Page_Up:
            return kVirtPageUp;
        case XK_KP_Enter:
            return kVirtEnter;
        case XK_Insert:
            return kVirtInsert;
        case XK_Delete:
            return kVirtDelete;
        default:
            return 0;
    }
}

VstKeyCode keyCode(XKeyEvent& event) {
    char text[8] = {};
    KeySym sym = NoSymbol;
    const int length = XLookupString(&event, text, sizeof text, &sym, nullptr);
    VstKeyCode code;
    code.virt = virtualKey(sym);
    if (code.virt == 0 && length == 1 && static_cast<unsigned char>(text[0]) >= 32 &&
        static_cast<unsigned char>(text[0]) < 127)
        code.character = text[0];
    if (event.state & ShiftMask) code.modifier |= kModifierShift;
    if (event.state & Mod1Mask) code.modifier |= kModifierAlternate;
    if (event.state & ControlMask) code.modifier |= kModifierControl;
    return code;
}

// ---- X errors on the editors' connections ----
//
// The editors' display connections are listed in fixed slots that the error
// handler reads without a lock. The handler is installed when the first
// connection is listed and the one it replaced is put back when the last
// goes, unless another handler was installed over ours meanwhile: that one
// may pass errors on to ours, so ours stays in Xlib's chain (passing on what
// is not ours) and this library stays loaded for it.
namespace error_trap {

// Editor windows open at once in one process, at most.
constexpr int kSlots = 64;

struct Slot {
    std::atomic<Display*> display{nullptr};
    std::atomic<bool> failed{false};
};

Slot slots[kSlots];
// The handler ours replaced when it was last installed (null only between
// the first installation and its store).
std::atomic<XErrorHandler> previous{nullptr};
// Guards listing, unlisting and the handler's installation.
std::mutex listLock;
int listed = 0;
bool installed = false;

int onError(Display* display, XErrorEvent* event) {
    for (Slot& slot : slots)
        if (slot.display.load() == display) {
            slot.failed.store(true);
            return 0;
        }
    // Installed a moment ago: the previous handler is being stored.
    XErrorHandler next = previous.load();
    while (!next) {
        std::this_thread::yield();
        next = previous.load();
    }
    return next(display, event);
}

void keepLibraryLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&onError), &info) != 0 && info.dli_fname)
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The slot of a newly opened connection; null when every slot is taken.
Slot* list(Display* display) {
    const std::lock_guard<std::mutex> guard(listLock);
    for (Slot& slot : slots) {
        if (slot.display.load()) continue;
        slot.failed.store(false);
        slot.display.store(display);
        if (++listed == 1 && !installed) {
            const XErrorHandler before = XSetErrorHandler(&onError);
            if (before != &onError) previous.store(before);
            installed = true;
        }
        return &slot;
    }
    return nullptr;
}

// After the slot's connection is closed.
void unlist(Slot* slot) {
    const std::lock_guard<std::mutex> guard(listLock);
    slot->display.store(nullptr);
    if (--listed > 0 || !installed) return;
    const XErrorHandler current = XSetErrorHandler(previous.load());
    if (current == &onError) {
        installed = false;
        return;
    }
    // Another handler went in over ours: it stays on top.
    XSetErrorHandler(current);
    keepLibraryLoaded();
}

}  // namespace error_trap

// X resource ids have their top three bits clear.
constexpr std::uintptr_t kMaxResourceId = 0x1FFFFFFFu;
// A busy server turns new connections away for a moment: tries, and the
// pause between two, milliseconds.
constexpr int kConnectTries = 10;
constexpr int kConnectPauseMs = 10;

Display* openDisplay() {
    for (int attempt = 1;; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        if (attempt == kConnectTries) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(kConnectPauseMs));
    }
}

// The windows of a dialog process that the plug-in runs (a file chooser):
// found by the process id they carry (_NET_WM_PID), made transient for the
// host's top-level window, which keeps them above it, and raised when
// asked. On a connection of its own, so that a window that vanishes under a
// request never costs the editor's window its connection: an error there
// closes only this connection, and the next call opens a new one.
class DialogKeeper {
public:
    DialogKeeper() = default;
    DialogKeeper(const DialogKeeper&) = delete;
    DialogKeeper& operator=(const DialogKeeper&) = delete;
    ~DialogKeeper() { disconnect(); }

    void keep(long processId, Window owner, bool raise) {
        if (processId != processId_) {
            processId_ = processId;
            found_ = 0;
            owned_ = false;
            lastSearchMs_ = 0;
        }
        if (found_ && owned_ && !raise) return;
        if (!connect()) return;
        const std::uint64_t now = nowMs();
        if (!found_ && (raise || now - lastSearchMs_ >= kSearchIntervalMs)) {
            lastSearchMs_ = now;
            found_ = search(processId);
            XSync(display_, False);
            if (slot_->failed.load()) {
                // A window listed went during the search: look again later.
                disconnect();
                found_ = 0;
                return;
            }
        }
        if (!found_) return;
        if (!owned_) {
            XSetTransientForHint(display_, found_, owner);
            owned_ = true;
        }
        if (raise) activate(found_);
        XSync(display_, False);
        if (slot_->failed.load()) {
            // The window went meanwhile.
            disconnect();
            found_ = 0;
            owned_ = false;
        }
    }

private:
    // Between two searches for a dialog window not yet mapped.
    static constexpr std::uint64_t kSearchIntervalMs = 200;

    static std::uint64_t nowMs() {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    }

    bool connect() {
        if (display_) return true;
        display_ = openDisplay();
        if (!display_) return false;
        slot_ = error_trap::list(display_);
        if (!slot_) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        return display_ != nullptr;
    }

    void disconnect() {
        if (!display_) return;
        XCloseDisplay(display_);
        display_ = nullptr;
        error_trap::unlist(slot_);
        slot_ = nullptr;
    }

    // One 32-bit value of a window's property, or 0.
    unsigned long cardinal(Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        unsigned long value = 0;
        if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32 && items == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    }

    // The windows a window manager lists as its clients, else the children
    // of the root and theirs (the clients inside a manager's frames).
    std::vector<Window> candidates() {
        std::vector<Window> out;
        const Window root = DefaultRootWindow(display_);
        const Atom clients = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, root, clients, 0, 4096, False, XA_WINDOW, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < items; ++i) out.push_back(Window(reinterpret_cast<unsigned long*>(data)[i]));
        if (data) XFree(data);
        if (!out.empty()) return out;
        for (const Window top : children(root)) {
            out.push_back(top);
            for (const Window inner : children(top)) out.push_back(inner);
        }
        return out;
    }

    std::vector<Window> children(Window window) {
        Window root = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(display_, window, &root, &parent, &list, &count) && list) out.assign(list, list + count);
        if (list) XFree(list);
        return out;
    }

    Window search(long processId) {
        const Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
        for (const Window candidate : candidates())
            if (cardinal(candidate, pid) == static_cast<unsigned long>(processId)) return candidate;
        return 0;
    }

    // Asks the window manager to bring the window to the front (as a pager
    // does), and raises it where no manager is there to ask.
    void activate(Window window) {
        const Window root = DefaultRootWindow(display_);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager: honoured without a timestamp
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XRaiseWindow(display_, window);
    }

    Display* display_ = nullptr;
    error_trap::Slot* slot_ = nullptr;
    long processId_ = 0;
    Window found_ = 0;
    bool owned_ = false;
    std::uint64_t lastSearchMs_ = 0;
};

// Position and scale of one colour channel of a TrueColor visual.
struct Channel {
    int shift = 0;
    int bits = 0;
    explicit Channel(unsigned long mask) {
        if (mask == 0) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    unsigned long place(std::uint32_t value8) const {
        const unsigned long v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return v << shift;
    }
};

class X11Window final : public PlatformWindow {
public:
    // On a connection of its own, listed with the error trap; check made()
    // afterwards.
    X11Window(Display* display, error_trap::Slot* slot, Window parent, CFrame& frame, const CRect& size)
        : display_(display), slot_(slot), frame_(frame), parent_(parent) {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                KeyReleaseMask | StructureNotifyMask;
        window_ = XCreateWindow(display_, parent, 0, 0, dimension(size.width()), dimension(size.height()), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XWindowAttributes shown{};
        // A round trip: an error of the requests above has arrived after it.
        const bool described = XGetWindowAttributes(display_, window_, &shown) != 0;
        if (!described || !alive()) {
            shutDown();
            return;
        }
        visual_ = shown.visual;
        depth_ = shown.depth;
        XMapWindow(display_, window_);
        XFlush(display_);
    }

    ~X11Window() override {
        if (alive()) XDestroyWindow(display_, window_);
        shutDown();
    }

    // False when the window could not be made (the connection is closed).
    bool made() const { return display_ != nullptr; }

    CPoint mouseLocation() override {
        if (!alive()) return CPoint(-1, -1);
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = -1;
        int y = -1;
        unsigned mask = 0;
        if (!XQueryPointer(display_, window_, &root, &child, &rootX, &rootY, &x, &y, &mask)) return CPoint(-1, -1);
        return CPoint(x, y);
    }

    // The top-level window that holds this one: the first ancestor a window
    // manager marked as a client (WM_STATE), else the child of the root.
    void* dialogOwner() override {
        const Atom state = XInternAtom(display_, "WM_STATE", True);
        Window current = window_;
        Window topLevel = 0;
        for (int depth = 0; depth < kMaxAncestors; ++depth) {
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, current, &root, &parent, &children, &count)) break;
            if (children) XFree(children);
            if (current != window_ && state != None && hasProperty(current, state))
                return reinterpret_cast<void*>(static_cast<std::uintptr_t>(current));
            if (parent == 0 || parent == root) {
                topLevel = current;
                break;
            }
            current = parent;
        }
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(topLevel));
    }

    void present(const CSurface& surface, const CRect& area) override {
        if (!alive()) return;
        CRect r = area;
        r.bound(surface.bounds());
        if (r.isEmpty()) return;
        const int x0 = int(r.left);
        const int y0 = int(r.top);
        const int width = int(r.width());
        const int height = int(r.height());
        auto* data = static_cast<char*>(std::malloc(std::size_t(width) * std::size_t(height) * 4));
        if (!data) return;
        XImage* image = XCreateImage(display_, visual_, unsigned(depth_), ZPixmap, 0, data, unsigned(width),
                                     unsigned(height), 32, 0);
        if (!image) {
            std::free(data);
            return;
        }
        const bool direct = image->bits_per_pixel == 32 && visual_->red_mask == 0xFF0000u &&
                            visual_->green_mask == 0xFF00u && visual_->blue_mask == 0xFFu;
        if (direct) {
            // The surface's 0xAARRGGBB words are the visual's pixels; Xlib
            // orders the bytes for the server.
            for (int y = 0; y < height; ++y)
                std::memcpy(image->data + std::size_t(y) * std::size_t(image->bytes_per_line), surface.row(y0 + y) + x0,
                            std::size_t(width) * 4);
        } else {
            const Channel red(visual_->red_mask);
            const Channel green(visual_->green_mask);
            const Channel blue(visual_->blue_mask);
            for (int y = 0; y < height; ++y) {
                const std::uint32_t* row = surface.row(y0 + y) + x0;
                for (int x = 0; x < width; ++x) {
                    const std::uint32_t argb = row[x];
                    XPutPixel(image, x, y,
                              red.place((argb >> 16) & 0xFFu) | green.place((argb >> 8) & 0xFFu) |
                                  blue.place(argb & 0xFFu));
                }
            }
        }
        XPutImage(display_, window_, gc_, image, 0, 0, x0, y0, unsigned(width), unsigned(height));
        XDestroyImage(image);  // frees data
        XFlush(display_);
    }

    void resize(CCoord width, CCoord height) override {
        if (!alive()) return;
        XResizeWindow(display_, window_, dimension(width), dimension(height));
        XFlush(display_);
    }

    void pumpEvents() override {
        // A handler may close the editor: the frame (and this window with it)
        // lives until the pump ends.
        SharedHold<CView> hold(&frame_);
        CRect exposed;
        bool anyExposed = false;
        while (alive() && XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            switch (event.type) {
                case Expose: {
                    const CRect area(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                     event.xexpose.y + event.xexpose.height);
                    if (anyExposed)
                        exposed.unite(area);
                    else
                        exposed = area;
                    anyExposed = true;
                    break;
                }
                case ButtonPress:
                    press(event.xbutton);
                    break;
                case ButtonRelease:
                    if (const long bit = buttonBit(event.xbutton.button))
                        frame_.platformMouseUp(CPoint(event.xbutton.x, event.xbutton.y),
                                               buttonsFromState(event.xbutton.state) & ~bit);
                    break;
                case MotionNotify: {
                    // Only the latest of the moves queued now counts.
                    while (XPending(display_) > 0) {
                        XEvent next{};
                        XPeekEvent(display_, &next);
                        if (next.type != MotionNotify || next.xmotion.window != window_) break;
                        XNextEvent(display_, &event);
                    }
                    frame_.platformMouseMoved(CPoint(event.xmotion.x, event.xmotion.y),
                                              buttonsFromState(event.xmotion.state));
                    break;
                }
                case KeyPress:
                case KeyRelease: {
                    VstKeyCode code = keyCode(event.xkey);
                    const unsigned keycode = event.xkey.keycode;
                    if (event.type == KeyPress) {
                        if (frame_.platformKeyDown(code) == -1)
                            returnKey(event.xkey);
                        else
                            keysDown_.push_back(keycode);
                    } else {
                        // The release of a key the editor took stays here too.
                        const auto taken = std::find(keysDown_.begin(), keysDown_.end(), keycode);
                        const bool ours = taken != keysDown_.end();
                        if (ours) keysDown_.erase(taken);
                        if (frame_.platformKeyUp(code) == -1 && !ours) returnKey(event.xkey);
                    }
                    break;
                }
                case DestroyNotify:
                    // The host destroyed its window, and this one with it.
                    if (event.xdestroywindow.window == window_) shutDown();
                    break;
                default:
                    break;
            }
        }
        if (anyExposed) present(frame_.getSurface(), exposed);
    }

    CRect visibleArea(const CRect& frameArea) override {
        if (!alive()) return frameArea;
        const int screen = DefaultScreen(display_);
        Window child = 0;
        int x = 0;
        int y = 0;
        if (!XTranslateCoordinates(display_, window_, RootWindow(display_, screen), 0, 0, &x, &y, &child))
            return frameArea;
        CRect area = frameArea;
        area.bound(CRect(-x, -y, DisplayWidth(display_, screen) - x, DisplayHeight(display_, screen) - y));
        return area;
    }

    void keepDialogInFront(long processId, bool raise) override {
        if (!alive() || processId <= 0) return;
        const auto owner = Window(reinterpret_cast<std::uintptr_t>(dialogOwner()));
        if (owner) dialogs_.keep(processId, owner, raise);
    }

    // A window that closed itself takes no more input.
    bool inputExhausted() override { return !alive(); }

private:
    static unsigned dimension(CCoord value) { return value < 1 ? 1u : unsigned(value); }

    // True while the window talks to the server; an error on its connection
    // closes the window at its next use.
    bool alive() {
        if (!display_) return false;
        if (!slot_->failed.load()) return true;
        shutDown();
        return false;
    }

    // Closes the connection (the server drops what it still holds of it;
    // the graphics context's memory on this side is freed first) and takes
    // it off the error trap's list after the last error it can report.
    void shutDown() {
        if (!display_) return;
        if (gc_) XFreeGC(display_, gc_);
        gc_ = nullptr;
        XCloseDisplay(display_);
        display_ = nullptr;
        error_trap::unlist(slot_);
    }

    void press(const XButtonEvent& event) {
        const CPoint where(event.x, event.y);
        if (event.button == kWheelUpButton || event.button == kWheelDownButton)
            frame_.platformWheel(where, event.button == kWheelUpButton ? kWheelNotch : -kWheelNotch);
        else if (const long bit = buttonBit(event.button))
            frame_.platformMouseDown(where, buttonsFromState(event.state) | bit, std::uint32_t(event.time));
    }

    // A key the editor did not use goes to the host's window, from which it
    // travels up as if this window had never selected keys.
    void returnKey(const XKeyEvent& key) {
        XEvent event{};
        event.xkey = key;
        event.xkey.window = parent_;
        event.xkey.subwindow = window_;
        XSendEvent(display_, parent_, True, key.type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(display_);
    }

    bool hasProperty(Window window, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                              &items, &after, &data);
        if (data) XFree(data);
        return status == Success && type != None;
    }

    // Window trees of real hosts are a few levels deep.
    static constexpr int kMaxAncestors = 64;

    Display* display_;
    error_trap::Slot* slot_;
    CFrame& frame_;
    Window parent_;
    Window window_ = 0;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    DialogKeeper dialogs_;
    // Keys pressed that the editor took, until their release.
    std::vector<unsigned> keysDown_;
};

class X11Platform final : public Platform {
public:
    std::unique_ptr<PlatformWindow> openWindow(void* parent, CFrame& frame, const CRect& size) override {
        if (!parent) return makeHeadlessWindow();
        const auto parentId = reinterpret_cast<std::uintptr_t>(parent);
        if (parentId > kMaxResourceId) return nullptr;  // no window id
        Display* display = openDisplay();
        if (!display) return makeHeadlessWindow();
        error_trap::Slot* slot = error_trap::list(display);
        if (!slot) {
            XCloseDisplay(display);
            return nullptr;
        }
        auto window = std::make_unique<X11Window>(display, slot, static_cast<Window>(parentId), frame, size);
        if (!window->made()) return nullptr;
        return window;
    }
};

}  // namespace

// Linux modules carry no resources: the skin is registered from its
// embedded table.
bool findModuleBitmapResource(int, BitmapResource&) { return false; }

Platform& systemPlatform() {
    static X11Platform platform;
    return platform;
}

}  // namespace VSTGUI
