// A window host for the plug-in's editor on X11: a top-level window of its
// own, the plug-in loaded through its entry (from a library file or a
// function of this process), a host callback that records the edit gestures,
// automation and window-size requests, an idle that runs the editor every
// 20 ms, and a capture of the window's pixels.
//
// Threads: everything on the caller's thread (the user-interface thread of
// the plug-in). Xlib errors of the whole process are counted by the host's
// error handler while a host exists. One host at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/view/CSurface.h"
#include "platform/vst/vst2abi.h"
#include "tools/render/SharedLibrary.h"

// Xlib's display record.
struct _XDisplay;

namespace wintest {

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

class WindowHost {
public:
    // Milliseconds between two editor idles.
    static constexpr int kIdleIntervalMs = 20;

    WindowHost();
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // False when no display could be opened (nothing else works then).
    bool connected() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    // Xlib errors reported in this process since the host was made.
    static int xErrors();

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

    // One round: the host window's events and the editor's idle.
    void idle();
    // Idles every kIdleIntervalMs for ms milliseconds.
    void idleFor(int ms);
    // Idles until done() holds or timeoutMs pass; done()'s last answer.
    bool idleUntil(const std::function<bool()>& done, int timeoutMs);

    // The host's top-level window and the plug-in's child window in it (0
    // when there is none).
    unsigned long window() const { return window_; }
    unsigned long editorWindow() const;
    int childCount() const;
    // Size of a window (the host's when 0).
    bool windowSize(unsigned long window, int& width, int& height) const;
    // The host window's pixels (opaque ARGB); false when it cannot be read.
    bool capture(VSTGUI::CSurface& out) const;

    std::vector<HostRecord> records() const;
    void clearRecords();

    // The callback handed to the plug-in.
    static vst::VstIntPtr VSTCALL callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                           vst::VstIntPtr value, void* ptr, float opt);

private:
    vst::VstIntPtr answer(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt);
    bool start(PluginEntry entry);
    void resizeWindow(int width, int height);
    void record(const HostRecord& r);

    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    bool mapped_ = false;
    vsthost::SharedLibrary library_;
    vst::AEffect* effect_ = nullptr;
    bool editorOpen_ = false;
    std::string error_;
    mutable std::mutex recordsLock_;
    std::vector<HostRecord> records_;
};

}  // namespace wintest
