// A window host for the plug-in's editor: a top-level window of its own, the
// plug-in loaded through its entry (from a library file or a function of this
// process), a host callback that records the edit gestures, automation and
// window-size requests, an idle that runs the editor every 20 ms (the
// interval can be changed), a capture of the window's pixels, the time each
// dispatcher call took, and the keys that reached the host's window: each
// is offered to the plug-in with effEditKeyDown / effEditKeyUp, as hosts do,
// and kept as the host's own when the plug-in answers 0.
//
// One protocol, two window systems: WindowHost.cpp holds the plug-in side
// (loading, the callback, the records, the idle timing); WindowHost_x11.cpp
// and WindowHost_win32.cpp the windows. On X11 the parent handed to the
// editor is the window id, on Win32 the HWND.
//
// Threads: everything on the caller's thread (the user-interface thread of
// the plug-in). On X11, Xlib errors of the whole process are counted by the
// host's error handler while a host exists, or left to Xlib's default
// handler, which ends the process as it does in hosts that install none.
// One host at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/view/CSurface.h"
#include "platform/vst/vst2abi.h"
#include "tools/render/SharedLibrary.h"

namespace wintest {

// A window of the system: an X11 window id or a Win32 HWND (0: none).
using NativeWindow = std::uintptr_t;

using PluginEntry = vst::AEffect*(VSTCALL*)(vst::HostCallback);

// What the plug-in told the host through its callback.
struct HostRecord {
    enum class Kind { BeginEdit, Automate, EndEdit, SizeWindow };
    Kind kind = Kind::Automate;
    int index = 0;      // parameter index (edits and automation)
    float value = 0.0f; // automated value
    int width = 0;      // requested window size
    int height = 0;
};

// One dispatcher call and how long it took.
struct CallTime {
    vst::VstInt32 opcode = 0;
    double ms = 0.0;
};

// A key that reached the host's window and that the plug-in left to the
// host: its X key symbol name (Win32: none), pressed or released.
struct HostKey {
    std::string name;
    bool down = true;
    bool operator==(const HostKey&) const = default;
};

class WindowHost {
public:
    // Milliseconds between two editor idles, unless setIdleInterval changes it.
    static constexpr int kIdleIntervalMs = 20;
    // What the host tells the plug-in before resuming it.
    static constexpr double kSampleRate = 44100.0;
    static constexpr int kBlockSize = 512;

    // How the process's Xlib errors are handled while the host exists (X11).
    enum class XErrors {
        Count,       // the host's handler counts them (xErrors()) and the process goes on
        EndProcess,  // Xlib's default handler: an error ends the process
    };

    explicit WindowHost(XErrors xErrors = XErrors::Count);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // False when no display could be opened or no window made (nothing else
    // works then).
    bool connected() const { return window_ != 0; }
    const std::string& error() const { return error_; }
    // Xlib errors reported in this process since the host was made (0 on
    // Win32).
    static int xErrors();
    // A new connection to the X display (Xlib's Display), tried again for a
    // moment while a busy server turns connections away; null when there is
    // none, and on Win32.
    static void* openXDisplay();

    // Creates the plug-in (entry of a library file, or a function), then
    // opens and resumes it as hosts do. False with error() on failure.
    bool load(const std::string& libraryPath);
    bool load(PluginEntry entry);
    // Suspends, closes the editor if open and closes the plug-in.
    void unload();
    vst::AEffect* effect() const { return effect_; }
    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);

    // Sizes the host window to the editor's rectangle, shows it and opens the
    // editor into it. False when the plug-in has no editor or refuses.
    bool openEditor();
    void closeEditor();
    bool editorOpen() const { return editorOpen_; }
    // Destroys the host window, the editor's window in it with it, without
    // telling the plug-in (as some hosts do before closing the editor), and
    // makes a new host window for the next openEditor. The editor stays open
    // for the host's calls: idle and closeEditor still reach it.
    void replaceWindow();

    // One round: the host window's events and the editor's idle.
    void idle();
    void setIdleInterval(int ms) { idleIntervalMs_ = ms; }
    // Rounds of idle made so far.
    int idleRounds() const { return idleRounds_; }

    // The dispatcher calls made since the last clearCallTimes, and the
    // longest of them.
    std::vector<CallTime> callTimes() const;
    CallTime longestCall() const;
    void clearCallTimes();

    // Keys the host's window received that the plug-in did not take.
    std::vector<HostKey> hostKeys() const;
    void clearHostKeys();
    // Idles every kIdleIntervalMs for ms milliseconds.
    void idleFor(int ms);
    // Idles until done() holds or timeoutMs pass; done()'s last answer.
    bool idleUntil(const std::function<bool()>& done, int timeoutMs);

    // Moves the host's window to x, y of the screen (X11; nothing on Win32).
    void moveWindow(int x, int y);
    // The screen position of a window's top-left corner (the host's when
    // 0) and the screen's size; false when they cannot be read.
    bool screenPlace(NativeWindow window, int& x, int& y, int& screenWidth, int& screenHeight) const;

    // The host's top-level window and the plug-in's child window in it (0
    // when there is none).
    NativeWindow window() const { return window_; }
    NativeWindow editorWindow() const;
    int childCount() const;
    // Size of a window's client area (the host's when 0).
    bool windowSize(NativeWindow window, int& width, int& height) const;
    // The host window's client pixels (opaque ARGB); false when they cannot
    // be read.
    bool capture(VSTGUI::CSurface& out) const;

    std::vector<HostRecord> records() const;
    void clearRecords();

    // The callback handed to the plug-in: answers for the host that exists
    // and records in it.
    static vst::VstIntPtr VSTCALL callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                           vst::VstIntPtr value, void* ptr, float opt);
    // The same answers, recording nothing and resizing no window.
    static vst::VstIntPtr VSTCALL quietCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                                vst::VstIntPtr value, void* ptr, float opt);

private:
    vst::VstIntPtr answer(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt);
    bool start(PluginEntry entry);
    void record(const HostRecord& r);

    // ---- the window system's part ----
    // Opens the connection and makes the hidden top-level window.
    void createWindow();
    // Makes the hidden top-level window on the open connection.
    void makeWindow();
    void destroyWindow();
    // Sizes the client area of the host window.
    void resizeWindow(int width, int height);
    // Shows the host window (once) before the editor opens in it.
    void showWindow();
    // Makes the window system's requests so far take effect.
    void sync();
    // Takes the host window's pending events.
    void pumpEvents();

    // A key event of the host's window: offered to the plug-in, kept when
    // it answers 0.
    void hostKey(const std::string& name, int character, int virt, int modifier, bool down);

    XErrors xErrors_;
    int idleIntervalMs_ = kIdleIntervalMs;
    int idleRounds_ = 0;
    std::vector<CallTime> callTimes_;
    std::vector<HostKey> hostKeys_;
    void* display_ = nullptr;  // Xlib's display (X11); unused on Win32
    NativeWindow window_ = 0;
    bool mapped_ = false;
    vsthost::SharedLibrary library_;
    vst::AEffect* effect_ = nullptr;
    bool editorOpen_ = false;
    std::string error_;
    mutable std::mutex recordsLock_;
    std::vector<HostRecord> records_;
};

}  // namespace wintest
