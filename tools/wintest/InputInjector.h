// Injects pointer, wheel and key input into a window, from a thread of its
// own (with a display connection of its own on X11): while a button is held
// the plug-in's user-interface thread sits in its modal loop, so the input
// cannot come from that thread. X11: the XTest extension
// (InputInjector_x11.cpp); Win32: SendInput (InputInjector_win32.cpp).
//
// A script of steps is built first, then run once by start(); every step is
// followed by a short settle pause so that the user-interface thread, idling
// every 20 ms, sees each state. Positions are in the target window's pixels.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/wintest/WindowHost.h"

namespace wintest {

class InputInjector {
public:
    // Milliseconds after every step.
    static constexpr int kSettleMs = 30;
    // Buttons: 1..3 left, middle, right; a press of these two is one wheel
    // notch up or down.
    static constexpr unsigned kWheelUpButton = 4;
    static constexpr unsigned kWheelDownButton = 5;

    explicit InputInjector(NativeWindow targetWindow);
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    // False when no display or no XTest extension is there (X11).
    bool usable() const { return usable_; }

    InputInjector& move(int x, int y);
    InputInjector& press(unsigned button = 1);
    InputInjector& release(unsigned button = 1);
    // A press released holdMs later (no settle pause between the two).
    InputInjector& click(int holdMs, unsigned button = 1);
    // Notches: up > 0 (X11 button 4), down < 0 (button 5).
    InputInjector& wheel(int notches);
    // A key by its X key symbol name ("Return", "BackSpace", "a"; Win32
    // knows those two names and single characters).
    InputInjector& key(const std::string& keysymName);
    InputInjector& pause(int ms);

    void start();
    bool done() const { return done_.load(); }
    void join();

private:
    struct Step {
        enum class Kind { Move, Press, Release, Click, Key, Pause } kind;
        int a = 0;
        int b = 0;
        std::string text;
    };
    void run();

    void* display_ = nullptr;  // Xlib's display (X11); unused on Win32
    NativeWindow target_;
    bool usable_ = false;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

}  // namespace wintest
