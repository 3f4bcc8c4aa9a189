/*
 * Queues input steps through chainable calls and plays them on a separate thread. The queue is
 * read there without a lock, so build it before start() and leave it alone until join().
 */
#include "tools/wintest/InputInjector.h"

namespace wintest {

InputInjector& InputInjector::move(int x, int y) {
    steps_.push_back({Step::Kind::Move, x, y, {}});
    return *this;
}

InputInjector& InputInjector::press(unsigned button) {
    steps_.push_back({Step::Kind::Press, int(button), 0, {}});
    return *this;
}

InputInjector& InputInjector::release(unsigned button) {
    steps_.push_back({Step::Kind::Release, int(button), 0, {}});
    return *this;
}

InputInjector& InputInjector::click(int holdMs, unsigned button) {
    steps_.push_back({Step::Kind::Click, int(button), holdMs, {}});
    return *this;
}

InputInjector& InputInjector::wheel(int notches) {
    const unsigned button = notches > 0 ? kWheelUpButton : kWheelDownButton;
    // wheel(-3) queues three press and release pairs of the down button; 0 queues nothing.
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) press(button).release(button);
    return *this;
}

InputInjector& InputInjector::key(const std::string& keysymName) {
    steps_.push_back({Step::Kind::Key, 0, 0, keysymName});
    return *this;
}

InputInjector& InputInjector::pause(int ms) {
    steps_.push_back({Step::Kind::Pause, ms, 0, {}});
    return *this;
}

void InputInjector::start() {
    if (thread_.joinable()) return;
    // Cleared before the thread exists, so that it cannot overwrite the true that run() sets at
    // its end.
    done_ = false;
    thread_ = std::thread([this] { run(); });
}

void InputInjector::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace wintest
