#include "tools/wintest/WindowHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace wintest {

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kBlockSize = 512;
constexpr vst::VstIntPtr kHostVersion = 2400;
// Size of the host window before an editor asks for one.
constexpr int kInitialSize = 64;

std::atomic<int> errorCount{0};
WindowHost* activeHost = nullptr;
XErrorHandler previousHandler = nullptr;

int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

// Bits of an 8-bit channel value out of a pixel, by the visual's mask.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    for (unsigned long m = mask; m & 1; m >>= 1) ++bits;
    const unsigned long value = (pixel >> shift) & mask;
    return std::uint32_t(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

}  // namespace

WindowHost::WindowHost() {
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        error_ = "cannot open the X display";
        return;
    }
    previousHandler = XSetErrorHandler(countError);
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kInitialSize, kInitialSize, 0,
                                  BlackPixel(display_, screen), BlackPixel(display_, screen));
    XSelectInput(display_, window_, StructureNotifyMask);
    XStoreName(display_, window_, "zarvel-wintest");
    XSync(display_, False);
    activeHost = this;
}

WindowHost::~WindowHost() {
    unload();
    if (activeHost == this) activeHost = nullptr;
    if (display_) {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        XCloseDisplay(display_);
        XSetErrorHandler(previousHandler);
    }
}

int WindowHost::xErrors() { return errorCount.load(); }

bool WindowHost::load(const std::string& libraryPath) {
    unload();
    if (!library_.open(libraryPath, error_)) return false;
    auto entry = reinterpret_cast<PluginEntry>(library_.symbol("VSTPluginMain"));
    if (!entry) {
        error_ = "the library exports no VSTPluginMain";
        library_.close();
        return false;
    }
    return start(entry);
}

bool WindowHost::load(PluginEntry entry) {
    unload();
    return start(entry);
}

bool WindowHost::start(PluginEntry entry) {
    activeHost = this;
    effect_ = entry(&WindowHost::callback);
    if (!effect_ || effect_->magic != vst::kEffectMagic) {
        effect_ = nullptr;
        error_ = "the entry made no plug-in";
        library_.close();
        return false;
    }
    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(kSampleRate));
    dispatch(vst::effSetBlockSize, 0, kBlockSize);
    dispatch(vst::effMainsChanged, 0, 1);
    return true;
}

void WindowHost::unload() {
    if (!effect_) return;
    closeEditor();
    dispatch(vst::effMainsChanged, 0, 0);
    dispatch(vst::effClose);
    effect_ = nullptr;
    library_.close();
}

vst::VstIntPtr WindowHost::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                    float opt) {
    if (!effect_) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

bool WindowHost::openEditor() {
    if (!effect_ || !display_ || editorOpen_) return false;
    if (!(effect_->flags & vst::effFlagsHasEditor)) {
        error_ = "the plug-in has no editor";
        return false;
    }
    vst::ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (rect && rect->right > rect->left && rect->bottom > rect->top)
        resizeWindow(rect->right - rect->left, rect->bottom - rect->top);
    if (!mapped_) {
        XMapWindow(display_, window_);
        // Shown before the editor opens, so that its child is viewable.
        XEvent event{};
        do XWindowEvent(display_, window_, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        mapped_ = true;
    }
    XSync(display_, False);
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_));
    editorOpen_ = dispatch(vst::effEditOpen, 0, 0, parent) != 0;
    if (!editorOpen_) error_ = "the editor did not open";
    XSync(display_, False);
    return editorOpen_;
}

void WindowHost::closeEditor() {
    if (!editorOpen_) return;
    dispatch(vst::effEditClose);
    editorOpen_ = false;
    if (display_) XSync(display_, False);
}

void WindowHost::idle() {
    if (!display_) return;
    while (XPending(display_) > 0) {
        XEvent event{};
        XNextEvent(display_, &event);
    }
    if (editorOpen_) dispatch(vst::effEditIdle);
    XSync(display_, False);
}

void WindowHost::idleFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleIntervalMs));
    } while (std::chrono::steady_clock::now() < end);
}

bool WindowHost::idleUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleIntervalMs));
    }
    return true;
}

unsigned long WindowHost::editorWindow() const {
    if (!display_) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window_, &root, &parent, &children, &count)) return 0;
    const Window child = count > 0 ? children[0] : 0;
    if (children) XFree(children);
    return child;
}

int WindowHost::childCount() const {
    if (!display_) return 0;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window_, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return int(count);
}

bool WindowHost::windowSize(unsigned long window, int& width, int& height) const {
    if (!display_) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window ? window : window_, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool WindowHost::capture(VSTGUI::CSurface& out) const {
    int width = 0;
    int height = 0;
    if (!windowSize(window_, width, height)) return false;
    XSync(display_, False);
    XImage* image = XGetImage(display_, window_, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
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
    if (!display_ || width < 1 || height < 1) return;
    XResizeWindow(display_, window_, unsigned(width), unsigned(height));
    XSync(display_, False);
}

std::vector<HostRecord> WindowHost::records() const {
    std::lock_guard<std::mutex> lock(recordsLock_);
    return records_;
}

void WindowHost::clearRecords() {
    std::lock_guard<std::mutex> lock(recordsLock_);
    records_.clear();
}

void WindowHost::record(const HostRecord& r) {
    std::lock_guard<std::mutex> lock(recordsLock_);
    records_.push_back(r);
}

vst::VstIntPtr VSTCALL WindowHost::callback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index,
                                            vst::VstIntPtr value, void* ptr, float opt) {
    if (opcode == vst::audioMasterVersion) return kHostVersion;
    return activeHost ? activeHost->answer(opcode, index, value, ptr, opt) : 0;
}

vst::VstIntPtr WindowHost::answer(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                  float opt) {
    switch (opcode) {
        case vst::audioMasterAutomate:
            record({HostRecord::Kind::Automate, index, opt, 0, 0});
            return 1;
        case vst::audioMasterBeginEdit:
            record({HostRecord::Kind::BeginEdit, index, 0.0f, 0, 0});
            return 1;
        case vst::audioMasterEndEdit:
            record({HostRecord::Kind::EndEdit, index, 0.0f, 0, 0});
            return 1;
        case vst::audioMasterSizeWindow:
            record({HostRecord::Kind::SizeWindow, 0, 0.0f, index, int(value)});
            resizeWindow(index, int(value));
            return 1;
        case vst::audioMasterGetSampleRate:
            return vst::VstIntPtr(kSampleRate);
        case vst::audioMasterGetBlockSize:
            return kBlockSize;
        case vst::audioMasterGetCurrentProcessLevel:
            return 1;
        case vst::audioMasterCanDo:
            return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace wintest
