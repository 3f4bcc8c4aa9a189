// The kit's windows on X11: a child window of the host's window (the parent
// pointer of the editor's open call is the host's window id), on a display
// connection of the window's own, so the plug-in never shares the host's
// connection or its threads. The frame's ARGB surface is shown with
// XPutImage; events are read only when the frame pumps them (the editor's
// idle and the modal loops), and the modal loops read the pointer through
// XQueryPointer.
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
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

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
        : display_(display), slot_(slot), frame_(frame) {
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BlackPixel(display_, screen);
        attributes.event_mask =
            ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask;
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

    long mouseButtons() override {
        if (!alive()) return 0;
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display_, window_, &root, &child, &rootX, &rootY, &x, &y, &mask)) return 0;
        return buttonsFromState(mask);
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
                case KeyPress:
                case KeyRelease: {
                    VstKeyCode code = keyCode(event.xkey);
                    if (event.type == KeyPress)
                        frame_.platformKeyDown(code);
                    else
                        frame_.platformKeyUp(code);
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
        // Presses during a press (the modal loop of its handler polls the
        // pointer itself) are not dispatched again.
        if (dispatching_) return;
        dispatching_ = true;
        const CPoint where(event.x, event.y);
        if (event.button == kWheelUpButton || event.button == kWheelDownButton)
            frame_.platformWheel(where, event.button == kWheelUpButton ? kWheelNotch : -kWheelNotch);
        else if (const long bit = buttonBit(event.button))
            frame_.platformMouseDown(where, buttonsFromState(event.state) | bit);
        dispatching_ = false;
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
    Window window_ = 0;
    GC gc_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    bool dispatching_ = false;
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
