// The kit's windows on Win32: a child window of the host's window (the
// parent pointer of the editor's open call is the host's HWND), painted from
// the frame's ARGB surface as a 32-bit top-down DIB. Presses, moves,
// releases, the wheel and keys arrive as window messages, taken when the
// editor's idle pumps them (only this window's messages, never the host's)
// or when the host's own message loop dispatches them, and each goes to the
// frame as the event it is, with the buttons the message carries. A press
// captures the mouse until the last button is up, and gives the window the
// keyboard focus, so that keys and the wheel (which Windows sends to the
// focus window) come to the editor; a key the editor does not use is passed
// on to the host's window.
//
// The skin's bitmaps are "PNG" resources of the plug-in's DLL, found through
// the DLL's own module handle. User-interface thread only.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "platform/view/CBitmap.h"
#include "platform/view/CFrame.h"
#include "platform/view/Platform.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vst/AudioEffect.h"

namespace VSTGUI {

namespace {

using namespace vst::keys;

constexpr wchar_t kWindowClass[] = L"ZarvelEditorWindow";
// GetAsyncKeyState's bit for a key held now.
constexpr SHORT kHeldBit = SHORT(0x8000);

bool held(int key) { return (GetAsyncKeyState(key) & kHeldBit) != 0; }

// The module (DLL) this code is linked into.
HMODULE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// The buttons and modifiers a mouse message carries (Alt as it was when the
// message was sent).
long buttonsOf(WPARAM wParam) {
    long buttons = 0;
    if (wParam & MK_LBUTTON) buttons |= kLButton;
    if (wParam & MK_MBUTTON) buttons |= kMButton;
    if (wParam & MK_RBUTTON) buttons |= kRButton;
    if (wParam & MK_SHIFT) buttons |= kShift;
    if (wParam & MK_CONTROL) buttons |= kControl;
    if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
    return buttons;
}

unsigned char virtualKey(WPARAM key) {
    if (key >= VK_F1 && key <= VK_F12) return static_cast<unsigned char>(kVirtF1 + (key - VK_F1));
    switch (key) {
        case VK_BACK:
            return kVirtBack;
        case VK_TAB:
            return kVirtTab;
        case VK_RETURN:
            return kVirtReturn;
        case VK_ESCAPE:
            return kVirtEscape;
        case VK_NEXT:
            return kVirtPageDown;
        case VK_END:
            return kVirtEnd;
        case VK_HOME:
            return kVirtHome;
        case VK_LEFT:
            return kVirtLeft;
        case VK_UP:
            return kVirtUp;
        case VK_RIGHT:
            return kVirtRight;
        case VK_DOWN:
            return kVirtDown;
        case VK_PRIOR:
            return kVirtPageUp;
        case VK_INSERT:
            return kVirtInsert;
        case VK_DELETE:
            return kVirtDelete;
        default:
            return 0;
    }
}

unsigned char keyModifiers() {
    unsigned char modifier = 0;
    if (held(VK_SHIFT)) modifier |= kModifierShift;
    if (held(VK_MENU)) modifier |= kModifierAlternate;
    if (held(VK_CONTROL)) modifier |= kModifierControl;
    return modifier;
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool registerWindowClass(HMODULE module) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(module, kWindowClass, &existing)) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS;
    c.lpfnWndProc = windowProc;
    c.hInstance = module;
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.lpszClassName = kWindowClass;
    return RegisterClassExW(&c) != 0;
}

class Win32Window final : public PlatformWindow {
public:
    Win32Window(HWND parent, CFrame& frame, const CRect& size) : frame_(frame) {
        const HMODULE module = thisModule();
        if (!registerWindowClass(module)) return;
        hwnd_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                int(size.width()), int(size.height()), parent, nullptr, module, nullptr);
        if (hwnd_) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32Window() override {
        if (!hwnd_) return;
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }

    void* dialogOwner() override { return hwnd_; }

    CPoint mouseLocation() override {
        POINT p{};
        if (!hwnd_ || !GetCursorPos(&p) || !ScreenToClient(hwnd_, &p)) return CPoint(-1, -1);
        return CPoint(p.x, p.y);
    }


    void present(const CSurface& surface, const CRect& area) override {
        if (!hwnd_) return;
        HDC dc = GetDC(hwnd_);
        if (!dc) return;
        draw(dc, surface, area);
        ReleaseDC(hwnd_, dc);
    }

    void resize(CCoord width, CCoord height) override {
        if (hwnd_)
            SetWindowPos(hwnd_, nullptr, 0, 0, int(width), int(height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void pumpEvents() override {
        if (!hwnd_) return;
        // A handler may close the editor: the frame (and this window with it)
        // lives until the pump ends.
        SharedHold<CView> hold(&frame_);
        MSG message{};
        while (hwnd_ && PeekMessageW(&message, hwnd_, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    int doubleClickTimeMs() const override { return int(GetDoubleClickTime()); }
    CFrame& frame() { return frame_; }
    bool inputExhausted() override { return false; }

    CRect visibleArea(const CRect& frameArea) override {
        if (!hwnd_) return frameArea;
        POINT origin{0, 0};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (!ClientToScreen(hwnd_, &origin) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
            return frameArea;
        const RECT& work = monitor.rcWork;
        CRect area = frameArea;
        area.bound(CRect(work.left - origin.x, work.top - origin.y, work.right - origin.x, work.bottom - origin.y));
        return area;
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        // A handler may close the editor, and the host's message loop may be
        // the one that dispatched the message: the frame (and this window
        // with it) lives until the handler ends.
        SharedHold<CView> hold(&frame_);
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint{};
                HDC dc = BeginPaint(hwnd_, &paint);
                const RECT& r = paint.rcPaint;
                if (dc) draw(dc, frame_.getSurface(), CRect(r.left, r.top, r.right, r.bottom));
                EndPaint(hwnd_, &paint);
                return 0;
            }
            case WM_ERASEBKGND:
                return 1;
            case WM_GETDLGCODE:
                return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_WANTTAB;
            case WM_LBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
            case WM_MBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK: {
                const CPoint where(short(LOWORD(lParam)), short(HIWORD(lParam)));
                if (GetFocus() != hwnd_) SetFocus(hwnd_);
                if (GetCapture() != hwnd_) SetCapture(hwnd_);
                frame_.platformMouseDown(where, buttonsOf(wParam), std::uint32_t(GetMessageTime()));
                return 0;
            }
            case WM_MOUSEMOVE:
                frame_.platformMouseMoved(CPoint(short(LOWORD(lParam)), short(HIWORD(lParam))), buttonsOf(wParam));
                return 0;
            case WM_LBUTTONUP:
            case WM_MBUTTONUP:
            case WM_RBUTTONUP: {
                const long buttons = buttonsOf(wParam);
                frame_.platformMouseUp(CPoint(short(LOWORD(lParam)), short(HIWORD(lParam))), buttons);
                // After the release has ended the tracking.
                if (!(buttons & kMouseButtonMask) && GetCapture() == hwnd_) ReleaseCapture();
                return 0;
            }
            case WM_CAPTURECHANGED:
                // Another window took the mouse during a press: no release comes.
                if (reinterpret_cast<HWND>(lParam) != hwnd_) frame_.cancelMouseTracking();
                return 0;
            case WM_MOUSEWHEEL: {
                POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
                ScreenToClient(hwnd_, &p);
                const float notches = float(GET_WHEEL_DELTA_WPARAM(wParam)) / float(WHEEL_DELTA);
                frame_.platformWheel(CPoint(p.x, p.y), notches);
                return 0;
            }
            case WM_KEYDOWN:
            case WM_KEYUP: {
                VstKeyCode code;
                code.virt = virtualKey(wParam);
                code.modifier = keyModifiers();
                if (code.virt == 0) break;  // characters come with WM_CHAR
                if (message == WM_KEYDOWN) {
                    if (frame_.platformKeyDown(code) == -1)
                        passToHost(message, wParam, lParam);
                    else
                        keysDown_.push_back(wParam);
                } else {
                    // The release of a key the editor took stays here too.
                    const auto taken = std::find(keysDown_.begin(), keysDown_.end(), wParam);
                    const bool ours = taken != keysDown_.end();
                    if (ours) keysDown_.erase(taken);
                    if (frame_.platformKeyUp(code) == -1 && !ours) passToHost(message, wParam, lParam);
                }
                return 0;
            }
            case WM_CHAR:
                if (wParam >= 32 && wParam < 127) {
                    VstKeyCode code;
                    code.character = vst::VstInt32(wParam);
                    code.modifier = keyModifiers();
                    if (frame_.platformKeyDown(code) == -1) passToHost(message, wParam, lParam);
                    return 0;
                }
                break;
            default:
                break;
        }
        return DefWindowProcW(hwnd_, message, wParam, lParam);
    }

private:
    // A key the editor did not use: to the host's window, as if this window
    // had not had the focus.
    void passToHost(UINT message, WPARAM wParam, LPARAM lParam) {
        if (HWND parent = GetParent(hwnd_)) PostMessageW(parent, message, wParam, lParam);
    }

    void draw(HDC dc, const CSurface& surface, const CRect& area) {
        CRect r = area;
        r.bound(surface.bounds());
        if (r.isEmpty()) return;
        const int x0 = int(r.left);
        const int y0 = int(r.top);
        const int width = int(r.width());
        const int height = int(r.height());
        // The area as a top-down DIB of its own: 0xAARRGGBB words are the
        // DIB's blue, green, red, unused bytes.
        pixels_.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels_.data() + std::size_t(y) * std::size_t(width), surface.row(y0 + y) + x0,
                        std::size_t(width) * 4);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, x0, y0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), pixels_.data(), &info,
                          DIB_RGB_COLORS);
    }

    CFrame& frame_;
    HWND hwnd_ = nullptr;
    std::vector<std::uint32_t> pixels_;
    // Keys pressed that the editor took, until their release.
    std::vector<WPARAM> keysDown_;
};

// The window procedure is an entry of the plug-in: a host's message loop
// calls it outside any call of the dispatcher. Like the dispatcher, it acts
// for the user-interface side and holds the plug-in's user-interface lock,
// so that edit gestures reach the host at once and in order.
class UserInterfaceEntry {
public:
    explicit UserInterfaceEntry(CFrame& frame) {
        auto* editor = dynamic_cast<AEffEditor*>(frame.getEditor());
        if (AudioEffect* effect = editor ? editor->getEffect() : nullptr)
            lock_ = std::unique_lock<std::recursive_mutex>(effect->uiLock());
    }

private:
    os::ThreadRoleScope role_{os::ThreadRole::UserInterface};
    std::unique_lock<std::recursive_mutex> lock_;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    UserInterfaceEntry entry(window->frame());
    return window->handle(message, wParam, lParam);
}

class Win32Platform final : public Platform {
public:
    std::unique_ptr<PlatformWindow> openWindow(void* parent, CFrame& frame, const CRect& size) override {
        if (!parent) return makeHeadlessWindow();
        return std::make_unique<Win32Window>(static_cast<HWND>(parent), frame, size);
    }
};

}  // namespace

bool findModuleBitmapResource(int id, BitmapResource& out) {
    const HMODULE module = thisModule();
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, resource);
    if (!bytes || size == 0) return false;
    // Resource memory lives as long as the module.
    out = BitmapResource{id, static_cast<const unsigned char*>(bytes), std::size_t(size)};
    return true;
}

Platform& systemPlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace VSTGUI
