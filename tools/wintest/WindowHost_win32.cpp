// The window host's Win32 side: a captioned top-level window of a class of
// the host's own, its client area sized to the editor; the host's idle
// dispatches every message of the thread, as a host's message loop does.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tools/wintest/WindowHost.h"

namespace wintest {

namespace {

constexpr wchar_t kHostClass[] = L"ZarvelWintestHost";
// Shared by window creation and outerSize, which must agree for the client area to come out right.
// WS_CLIPCHILDREN keeps the host's black background from being painted over the editor's child
// window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;
// Client size of the host window before an editor asks for one.
constexpr int kInitialSize = 64;
// Bits of a pixel of a 32-bit DIB.
constexpr WORD kDibBits = 32;

HWND hwndOf(NativeWindow window) { return reinterpret_cast<HWND>(window); }

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The host closes its window itself (the test ends it), never on request.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The class stays registered after a host is gone, and registering the same name again would fail,
// so a later host in this process uses the one it finds.
bool registerHostClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kHostClass, &existing)) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = hostWindowProc;
    c.hInstance = instance;
    c.hCursor = LoadCursor(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = kHostClass;
    return RegisterClassExW(&c) != 0;
}

// The window size whose client area is width x height.
SIZE outerSize(int width, int height) {
    RECT r{0, 0, width, height};
    // The frame grows outwards from the client rectangle, making left and top negative, hence the
    // subtractions. With borders of 8 and a top of 31, say, a 64 x 64 client becomes -8, -31 to
    // 72, 72, which is 80 x 103.
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

int WindowHost::xErrors() { return 0; }

void* WindowHost::openXDisplay() { return nullptr; }

void WindowHost::createWindow() {
    if (!registerHostClass(GetModuleHandleW(nullptr))) {
        error_ = "cannot register the host window's class";
        return;
    }
    makeWindow();
}

// The style lacks WS_VISIBLE, so the window stays hidden until showWindow. On failure window_
// remains 0, which is what connected() reports.
void WindowHost::makeWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const SIZE size = outerSize(kInitialSize, kInitialSize);
    const HWND hwnd = CreateWindowExW(kExStyle, kHostClass, L"zarvel-wintest", kStyle, 0, 0, size.cx, size.cy, nullptr,
                                      nullptr, instance, nullptr);
    if (!hwnd) {
        error_ = "cannot create the host window";
        return;
    }
    window_ = reinterpret_cast<NativeWindow>(hwnd);
}

void WindowHost::destroyWindow() {
    if (!window_) return;
    DestroyWindow(hwndOf(window_));
    // Takes the messages still queued for the thread, so that none is left over for a later host.
    pumpEvents();
    window_ = 0;
}

// Clearing mapped_ lets the next showWindow show the new window. editorOpen_ is left as it is, so
// closeEditor must run before openEditor will accept the new window.
void WindowHost::replaceWindow() {
    if (!window_) return;
    DestroyWindow(hwndOf(window_));
    pumpEvents();
    window_ = 0;
    mapped_ = false;
    makeWindow();
}

void WindowHost::showWindow() {
    if (!window_ || mapped_) return;
    ShowWindow(hwndOf(window_), SW_SHOWNORMAL);
    // Paints the window now instead of waiting for the message loop to reach its paint message.
    UpdateWindow(hwndOf(window_));
    mapped_ = true;
}

// GDI may batch a thread's drawing calls; the flush carries them out.
void WindowHost::sync() { GdiFlush(); }

void WindowHost::pumpEvents() {
    MSG message{};
    // The null window takes messages for every window of the thread, which is how the editor's
    // child gets its input, paint and timer messages. TranslateMessage comes before the dispatch
    // so that key presses also yield character messages.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

NativeWindow WindowHost::editorWindow() const {
    if (!window_) return 0;
    return reinterpret_cast<NativeWindow>(GetWindow(hwndOf(window_), GW_CHILD));
}

// Counts direct children only; windows nested inside the editor's own window are not included.
int WindowHost::childCount() const {
    if (!window_) return 0;
    int count = 0;
    for (HWND child = GetWindow(hwndOf(window_), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

// A window of 0 means the host's. Without a host window it fails even for another window, and
// width and height are written only on success.
bool WindowHost::windowSize(NativeWindow window, int& width, int& height) const {
    if (!window_) return false;
    RECT r{};
    if (!GetClientRect(hwndOf(window ? window : window_), &r)) return false;
    width = int(r.right - r.left);
    height = int(r.bottom - r.top);
    return true;
}

// The surface is resized and written only after a successful copy, so a failure leaves its former
// content.
bool WindowHost::capture(VSTGUI::CSurface& out) const {
    int width = 0;
    int height = 0;
    if (!windowSize(window_, width, height) || width < 1 || height < 1) return false;
    GdiFlush();
    // The client area (the editor's child included) copied from the window's
    // device context into a top-down 32-bit DIB: its words are 0x00RRGGBB.
    const HDC windowDc = GetDC(hwndOf(window_));
    if (!windowDc) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The minus sign makes row 0 the top one; a positive height would store the rows bottom-up and
    // turn the picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = kDibBits;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC memoryDc = CreateCompatibleDC(windowDc);
    const HBITMAP dib = memoryDc ? CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool copied = false;
    if (dib && bits) {
        const HGDIOBJ previous = SelectObject(memoryDc, dib);
        copied = BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != 0;
        // The copy may still be batched, and the loop below reads the bitmap's memory directly, so
        // it has to be finished first.
        GdiFlush();
        if (copied) {
            out.resize(width, height);
            const auto* pixels = static_cast<const std::uint32_t*>(bits);
            for (int y = 0; y < height; ++y) {
                std::uint32_t* row = out.row(y);
                // Rows of 32-bit pixels need no padding, so at width 100 pixel 5, 2 is word 205.
                // The fourth byte carries no alpha, so it is set to opaque: 0x00102030 becomes
                // 0xFF102030.
                for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | pixels[std::size_t(y) * std::size_t(width) + x];
            }
        }
        // A bitmap cannot be deleted while selected into a device context, so the former one is
        // put back before the clean-up.
        SelectObject(memoryDc, previous);
    }
    if (dib) DeleteObject(dib);
    if (memoryDc) DeleteDC(memoryDc);
    ReleaseDC(hwndOf(window_), windowDc);
    return copied;
}

void WindowHost::resizeWindow(int width, int height) {
    if (!window_ || width < 1 || height < 1) return;
    const SIZE size = outerSize(width, height);
    // SWP_NOMOVE makes the 0, 0 position ignored, and the other flags keep stacking order and
    // activation unchanged.
    SetWindowPos(hwndOf(window_), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowHost::moveWindow(int, int) {}

// Maps client point 0, 0, so the position is that of the client area, below the caption and inside
// the border. The screen size is the primary monitor's.
bool WindowHost::screenPlace(NativeWindow window, int& x, int& y, int& screenWidth, int& screenHeight) const {
    POINT origin{0, 0};
    if (!window_ || !ClientToScreen(hwndOf(window ? window : window_), &origin)) return false;
    x = origin.x;
    y = origin.y;
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);
    return true;
}

}  // namespace wintest
