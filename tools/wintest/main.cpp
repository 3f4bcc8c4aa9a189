// zarvel-wintest: opens a plug-in's editor in a real window (X11 on Linux,
// Win32 on Windows or under wine).
//
//   zarvel-wintest <plugin library> [--capture out.png] [--cycles N] [--idle-ms MS]
//                  [--compare] [--offscreen out.png] [--click X,Y | --drag X,Y | --wheel X,Y]
//
// Loads and resumes the plug-in, then N times (default 1) opens its editor
// into the host window, idles it for MS milliseconds (default 500), captures
// the window in the last cycle and closes the editor. --capture writes the
// capture as PNG. --compare draws the same editor offscreen (the product
// made in this process, opened and idled as the loaded one and given its
// state at the capture, its bank chunk) and compares it with the capture
// pixel for pixel; --offscreen writes that render as PNG.
// After the capture, --click presses and releases the left button at X,Y of
// the editor's window, --drag presses there and moves 64 pixels up in eight
// steps before releasing, --wheel turns the wheel two notches up and one down
// there (input from a second thread, as a user's), then the
// window sizes are printed; where the editor drawn offscreen has no control
// at X,Y, the input is skipped with a note.
// Prints the host records, the comparison and (X11) the count of X errors;
// exits 1 on any failure, difference or X error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/view/ViewKit.h"
#include "product/CreateInstance.h"
#include "tools/common/ReplaceFile.h"
#include "tools/wintest/InputInjector.h"
#include "tools/wintest/OffscreenEditor.h"
#include "tools/wintest/WindowHost.h"

namespace {

// A capture as a PNG file written beside the path and renamed over it.
bool writePngReplacing(const VSTGUI::CSurface& surface, const std::string& path) {
    std::vector<unsigned char> bytes;
    return surface.encodePng(bytes) && tools::replaceFile(path, bytes);
}

// Input after the capture.
enum class Gesture { None, Click, Drag, Wheel };
constexpr int kDragSteps = 8;
constexpr int kDragStepPixels = 8;
constexpr int kInputTimeoutMs = 20000;

constexpr const char* kUsage =
    "usage: zarvel-wintest <plugin library> [--capture out.png] [--cycles N] [--idle-ms MS] [--compare]\n"
    "                      [--offscreen out.png] [--click X,Y | --drag X,Y | --wheel X,Y]\n";

int usage() {
    std::fprintf(stderr, "%s(see --help)\n", kUsage);
    return 2;
}

int help() {
    std::printf(
        "%s\n"
        "Opens a VST 2.4 plug-in's editor in a real window (X11, or Win32 on Windows and under wine).\n"
        "\n"
        "  --cycles N          open, idle and close the editor N times (default 1)\n"
        "  --idle-ms MS        idle the open editor this long in each cycle (default 500)\n"
        "  --capture out.png   write the window as shown in the last cycle\n"
        "  --compare           draw the same editor offscreen (in this process, with the state\n"
        "                      shown) and compare it with the window pixel for pixel\n"
        "  --offscreen out.png write that offscreen render (implies --compare)\n"
        "  --click X,Y         after the capture, press and release the left button at X,Y of\n"
        "                      the editor's window\n"
        "  --drag X,Y          press there and move 64 pixels up in eight steps, then release\n"
        "  --wheel X,Y         turn the wheel two notches up and one down there\n"
        "  --help              show this text\n"
        "\n"
        "The input comes from a second thread, as a user's; where the editor has no control at\n"
        "X,Y it is skipped with a note. A plug-in that holds the host's user-interface thread\n"
        "after the input (a loop of its own inside an idle call) is freed with a press outside its\n"
        "controls and fails the run. Prints the host's records, the comparison and (X11) the count\n"
        "of X errors. Exit status: 0 success, 1 a failure, difference or X error, 2 bad arguments.\n",
        kUsage);
    return 0;
}

Gesture gestureOption(const char* option) {
    if (std::strcmp(option, "--click") == 0) return Gesture::Click;
    if (std::strcmp(option, "--drag") == 0) return Gesture::Drag;
    if (std::strcmp(option, "--wheel") == 0) return Gesture::Wheel;
    return Gesture::None;
}

bool parsePoint(const char* text, int& x, int& y) { return std::sscanf(text, "%d,%d", &x, &y) == 2; }

// True when the editor drawn offscreen has a control at x, y.
bool controlAt(int x, int y) {
    bool found = false;
    VSTGUI::CSurface unused;
    std::string error;
    wintest::renderEditorOffscreen(&createEffectInstance, unused, error, [&](AEffGUIEditor& editor) {
        found = dynamic_cast<VSTGUI::CControl*>(editor.getFrame()->getViewAt(VSTGUI::CPoint(x, y), true)) != nullptr;
    });
    return found;
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A host's idle call must come back: once the input has ended, the
// user-interface thread idles the editor every few milliseconds. When it
// stays inside one call (the plug-in runs a loop of its own there, as a menu
// whose list waits for a choice), this watch frees it as a user would, with
// a press and release outside the list (the editor window's corners, the
// farthest from the gesture first), and the run fails. When no press frees
// it, the process ends with a message instead of waiting for ever.
class HeldIdleWatch {
public:
    HeldIdleWatch(wintest::WindowHost& host, const wintest::InputInjector& input, int x, int y) : input_(input) {
        int width = 0;
        int height = 0;
        host.windowSize(host.editorWindow(), width, height);
        const int right = std::max(width - 3, 2);
        const int bottom = std::max(height - 3, 2);
        corners_ = {{2, 2}, {right, 2}, {2, bottom}, {right, bottom}};
        std::sort(corners_.begin(), corners_.end(), [&](const auto& a, const auto& b) {
            const auto distance = [&](const std::pair<int, int>& p) {
                return (p.first - x) * (p.first - x) + (p.second - y) * (p.second - y);
            };
            return distance(a) > distance(b);
        });
        window_ = host.editorWindow();
        lastIdle_ = nowMs();
        thread_ = std::thread([this] { watch(); });
    }
    ~HeldIdleWatch() {
        finished_ = true;
        thread_.join();
    }
    HeldIdleWatch(const HeldIdleWatch&) = delete;
    HeldIdleWatch& operator=(const HeldIdleWatch&) = delete;

    // Called by the user-interface thread between its idle calls.
    void idled() { lastIdle_ = nowMs(); }
    // The longest time one idle call took after the input ended, when that
    // was long enough to count as held (0 otherwise).
    long long heldMs() const { return heldMs_; }

private:
    static constexpr long long kHeldMs = 2000;

    void watch() {
        std::size_t corner = 0;
        long long since = 0;
        while (!finished_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!input_.done()) continue;
            const long long held = nowMs() - lastIdle_;
            if (held < kHeldMs) {
                since = 0;
                continue;
            }
            heldMs_ = std::max(heldMs_.load(), held);
            if (since != 0 && nowMs() - since < kHeldMs) continue;
            if (corner == corners_.size()) {
                std::fprintf(stderr,
                             "zarvel-wintest: the plug-in holds the host's user-interface thread inside one idle "
                             "call (%lld ms), and no press outside its controls freed it\n",
                             held);
                std::fflush(stdout);
                std::_Exit(1);
            }
            wintest::InputInjector press(window_);
            press.move(corners_[corner].first, corners_[corner].second).press().release();
            press.start();
            press.join();
            std::printf("the plug-in held the user-interface thread: pressed at %d,%d of its window\n",
                        corners_[corner].first, corners_[corner].second);
            ++corner;
            since = nowMs();
        }
    }

    const wintest::InputInjector& input_;
    wintest::NativeWindow window_{};
    std::vector<std::pair<int, int>> corners_;
    std::atomic<long long> lastIdle_{0};
    std::atomic<long long> heldMs_{0};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The gesture at x, y of the editor's window; false when it did not end or
// held the host's user-interface thread.
bool runGesture(wintest::WindowHost& host, Gesture gesture, int x, int y) {
    wintest::InputInjector input(host.editorWindow());
    if (!input.usable()) {
        std::fprintf(stderr, "zarvel-wintest: no input injection\n");
        return false;
    }
    input.move(x, y);
    if (gesture == Gesture::Wheel) {
        input.wheel(2).wheel(-1);
    } else {
        input.press();
        if (gesture == Gesture::Drag)
            for (int step = 1; step <= kDragSteps; ++step) input.move(x, y - kDragStepPixels * step);
        input.release();
    }
    long long heldMs = 0;
    bool ended = false;
    {
        HeldIdleWatch watch(host, input, x, y);
        input.start();
        ended = host.idleUntil(
            [&] {
                watch.idled();
                return input.done();
            },
            kInputTimeoutMs);
        input.join();
        for (int i = 0; i < 3; ++i) {
            host.idleFor(wintest::WindowHost::kIdleIntervalMs);
            watch.idled();
        }
        heldMs = watch.heldMs();
    }
    const char* names[] = {"", "click", "drag", "wheel"};
    if (!ended) std::fprintf(stderr, "zarvel-wintest: the input did not end\n");
    if (heldMs > 0)
        std::fprintf(stderr,
                     "zarvel-wintest: after the %s the plug-in held the host's user-interface thread inside one idle "
                     "call for %lld ms (a loop of its own, waiting for the user)\n",
                     names[int(gesture)], heldMs);
    int width = 0;
    int height = 0;
    int hostWidth = 0;
    int hostHeight = 0;
    host.windowSize(host.editorWindow(), width, height);
    host.windowSize(0, hostWidth, hostHeight);
    std::printf("after the %s: editor window %dx%d, host window %dx%d\n", names[int(gesture)], width, height,
                hostWidth, hostHeight);
    return ended && heldMs == 0;
}

const char* kindName(wintest::HostRecord::Kind kind) {
    switch (kind) {
        case wintest::HostRecord::Kind::BeginEdit:
            return "begin-edit";
        case wintest::HostRecord::Kind::Automate:
            return "automate";
        case wintest::HostRecord::Kind::EndEdit:
            return "end-edit";
        case wintest::HostRecord::Kind::SizeWindow:
            return "size-window";
    }
    return "?";
}

// The capture against the in-process offscreen render; true when equal.
bool compareWithOffscreen(const VSTGUI::CSurface& shown, const std::vector<std::uint8_t>& state,
                          const std::string& offscreenPath) {
    VSTGUI::CSurface rendered;
    std::string error;
    if (!wintest::renderEditorOffscreen(&createEffectInstance, rendered, error, {}, state)) {
        std::fprintf(stderr, "zarvel-wintest: %s\n", error.c_str());
        return false;
    }
    if (!offscreenPath.empty() && !writePngReplacing(rendered, offscreenPath)) {
        std::fprintf(stderr, "zarvel-wintest: cannot write %s\n", offscreenPath.c_str());
        return false;
    }
    int x = 0;
    int y = 0;
    const int differing = wintest::differingPixels(shown, rendered, x, y);
    if (differing == 0) {
        std::printf("capture %dx%d equals the offscreen render\n", shown.width(), shown.height());
        return true;
    }
    if (differing < 0)
        std::printf("capture %dx%d, offscreen render %dx%d: sizes differ\n", shown.width(), shown.height(),
                    rendered.width(), rendered.height());
    else
        std::printf("capture differs from the offscreen render in %d pixels, first at %d,%d (0x%06X shown, 0x%06X "
                    "rendered)\n",
                    differing, x, y, unsigned(shown.pixel(x, y) & 0xFFFFFFu),
                    unsigned(rendered.pixel(x, y) & 0xFFFFFFu));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return help();
    if (argc < 2 || argv[1][0] == '-') return usage();
    const std::string plugin = argv[1];
    std::string capturePath;
    std::string offscreenPath;
    bool compare = false;
    Gesture gesture = Gesture::None;
    int gestureX = 0;
    int gestureY = 0;
    int cycles = 1;
    int idleMs = 500;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--capture") == 0 && hasValue)
            capturePath = argv[++i];
        else if (std::strcmp(argv[i], "--offscreen") == 0 && hasValue)
            offscreenPath = argv[++i];
        else if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else if (const Gesture g = gestureOption(argv[i]); g != Gesture::None && hasValue && gesture == Gesture::None) {
            gesture = g;
            if (!parsePoint(argv[++i], gestureX, gestureY)) return usage();
        }
        else if (std::strcmp(argv[i], "--cycles") == 0 && hasValue)
            cycles = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0 && hasValue)
            idleMs = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (cycles < 1 || idleMs < 0) return usage();
    if (!offscreenPath.empty()) compare = true;
    if (gesture != Gesture::None && !controlAt(gestureX, gestureY)) {
        std::printf("input skipped: the editor has no control at %d,%d\n", gestureX, gestureY);
        gesture = Gesture::None;
    }

    bool ok = true;
    VSTGUI::CSurface shown;
    std::vector<std::uint8_t> shownState;
    {
        wintest::WindowHost host;
        if (!host.connected() || !host.load(plugin)) {
            std::fprintf(stderr, "zarvel-wintest: %s\n", host.error().c_str());
            return 1;
        }
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (!host.openEditor()) {
                std::fprintf(stderr, "zarvel-wintest: %s\n", host.error().c_str());
                return 1;
            }
            host.idleFor(idleMs);
            int width = 0;
            int height = 0;
            host.windowSize(host.editorWindow(), width, height);
            std::printf("cycle %d: editor window %dx%d\n", cycle + 1, width, height);
            if (cycle + 1 == cycles && (compare || !capturePath.empty())) {
                if (!host.capture(shown)) {
                    std::fprintf(stderr, "zarvel-wintest: cannot capture the window\n");
                    return 1;
                }
                if (!capturePath.empty() && !writePngReplacing(shown, capturePath)) {
                    std::fprintf(stderr, "zarvel-wintest: cannot write %s\n", capturePath.c_str());
                    return 1;
                }
                // The state the capture shows, for the offscreen twin.
                void* data = nullptr;
                const vst::VstIntPtr size = host.dispatch(vst::effGetChunk, 0, 0, &data);
                if (size > 0 && data)
                    shownState.assign(static_cast<const std::uint8_t*>(data),
                                      static_cast<const std::uint8_t*>(data) + size);
            }
            if (cycle + 1 == cycles && gesture != Gesture::None && !runGesture(host, gesture, gestureX, gestureY))
                ok = false;
            host.closeEditor();
            host.idleFor(wintest::WindowHost::kIdleIntervalMs);
            if (host.childCount() != 0) {
                std::fprintf(stderr, "zarvel-wintest: the editor's window stays after close\n");
                ok = false;
            }
        }
        for (const wintest::HostRecord& r : host.records())
            std::printf("%s %d %g %dx%d\n", kindName(r.kind), r.index, double(r.value), r.width, r.height);
        host.unload();
    }
    // The loaded plug-in is gone before its offscreen twin is made.
    if (compare && !compareWithOffscreen(shown, shownState, offscreenPath)) ok = false;
#if defined(_WIN32)
    return ok ? 0 : 1;
#else
    const int errors = wintest::WindowHost::xErrors();
    std::printf("X errors: %d\n", errors);
    return ok && errors == 0 ? 0 : 1;
#endif
}
