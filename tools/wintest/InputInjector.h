// Injects pointer, wheel and key input into a window through the XTest
// extension, from a thread of its own with a display connection of its own:
// while a button is held the plug-in's user-interface thread sits in its
// modal loop, so the input cannot come from that thread.
//
// A script of steps is built first, then run once by start(); every step is
// followed by a short settle pause so that the user-interface thread, idling
// every 20 ms, sees each state. Positions are in the target window's pixels.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// Xlib's display record.
struct _XDisplay;

namespace wintest {

class InputInjector {
public:
    // Milliseconds after every step.
    static constexpr int kSettleMs = 30;

    explicit InputInjector(unsigned long targetWindow);
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    // False when no display or no XTest extension is there.
    bool usable() const { return usable_; }

    InputInjector& move(int x, int y);
    InputInjector& press(unsigned button = 1);
    InputInjector& release(unsigned button = 1);
    // One notch: up > 0 (button 4), down < 0 (button 5).
    InputInjector& wheel(int notches);
    // A key by its X key symbol name ("Return", "a").
    InputInjector& key(const std::string& keysymName);
    InputInjector& pause(int ms);

    void start();
    bool done() const { return done_.load(); }
    void join();

private:
    struct Step {
        enum class Kind { Move, Press, Release, Key, Pause } kind;
        int a = 0;
        int b = 0;
        std::string text;
    };
    void run();

    ::_XDisplay* display_ = nullptr;
    unsigned long target_;
    bool usable_ = false;
    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> done_{false};
};

}  // namespace wintest
