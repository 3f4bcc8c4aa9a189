/*
 * Plays scripted input into a frame on a manual clock that moves only when it is set. The script
 * calls keep their lists sorted by time, and runUntil alternates between delivering what is due
 * and setting the clock to the next scripted time or timer. The window answers the frame's queries
 * from the same script, and a position query also runs the calls that are due. Handlers may
 * therefore add to the script or close the window in mid-delivery, which the loops here allow for.
 */
#include "platform/view/OffscreenPlatform.h"

#include <algorithm>

#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

class OffscreenWindow final : public PlatformWindow {
public:
    OffscreenWindow(OffscreenPlatform& platform, CFrame& frame) : platform_(platform), frame_(frame) {}
    // Calls into the platform, so the platform must outlive its windows.
    ~OffscreenWindow() override { platform_.windowClosed(&frame_); }
    CPoint mouseLocation() override { return platform_.locationNow(); }
    void present(const CSurface&, const CRect&) override { platform_.presented(); }
    void resize(CCoord, CCoord) override {}
    int doubleClickTimeMs() const override { return platform_.doubleClickTime(); }
    bool inputExhausted() override { return platform_.exhausted(); }
    CRect visibleArea(const CRect& frameArea) override {
        if (platform_.screenArea().isEmpty()) return frameArea;
        CRect area = frameArea;
        area.bound(platform_.screenArea());
        return area;
    }

private:
    OffscreenPlatform& platform_;
    CFrame& frame_;
};

}  // namespace

OffscreenPlatform::OffscreenPlatform(std::uint64_t startMs) : clock_(startMs) {
    // The clock goes in before the platform and comes out after it, so an installed platform has
    // its clock throughout.
    os::setClockSource(&clock_);
    setPlatform(this);
}

OffscreenPlatform::~OffscreenPlatform() {
    setPlatform(nullptr);
    os::setClockSource(nullptr);
}

std::unique_ptr<PlatformWindow> OffscreenPlatform::openWindow(void*, CFrame& frame, const CRect&) {
    frame_ = &frame;
    return std::make_unique<OffscreenWindow>(*this, frame);
}

void OffscreenPlatform::windowClosed(CFrame* frame) {
    // An older window closing after a newer one opened must not clear the newer frame.
    if (frame_ == frame) frame_ = nullptr;
}

void OffscreenPlatform::pointer(std::uint64_t t, const CPoint& where, long buttons) {
    // After every state of the same or an earlier time.
    const auto it =
        std::upper_bound(states_.begin(), states_.end(), t, [](std::uint64_t v, const State& s) { return v < s.t; });
    const std::size_t position = std::size_t(it - states_.begin());
    states_.insert(it, State{t, where, buttons});
    // A state scripted into the past is not delivered any more.
    if (position < nextState_) ++nextState_;
}

// stateAt includes states at t itself, so a move scripted after a press at the same time keeps the
// button down.
void OffscreenPlatform::move(std::uint64_t t, const CPoint& where) { pointer(t, where, stateAt(t).buttons); }

void OffscreenPlatform::wheel(std::uint64_t t, const CPoint& where, float distance) {
    wheels_.push_back(Wheel{t, where, distance, false});
    // Stable, so events with equal times keep the order in which they were scripted.
    std::stable_sort(wheels_.begin(), wheels_.end(), [](const Wheel& a, const Wheel& b) { return a.t < b.t; });
}

void OffscreenPlatform::key(std::uint64_t t, const VstKeyCode& code, bool down) {
    keys_.push_back(Key{t, code, down, false});
    std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.t < b.t; });
}

void OffscreenPlatform::at(std::uint64_t t, std::function<void()> call) {
    calls_.push_back(Call{t, std::move(call), false});
    std::stable_sort(calls_.begin(), calls_.end(), [](const Call& a, const Call& b) { return a.t < b.t; });
}

std::uint64_t OffscreenPlatform::now() const { return const_cast<os::ManualClock&>(clock_).nowMs(); }

OffscreenPlatform::State OffscreenPlatform::stateAt(std::uint64_t t) const {
    State state{0, CPoint(-1, -1), 0};
    for (const State& s : states_) {
        if (s.t > t) break;
        state = s;
    }
    return state;
}

void OffscreenPlatform::runCalls(std::uint64_t t) {
    // A call that asks for the pointer position comes back here through locationNow; the flag
    // stops calls from nesting.
    if (inCalls_) return;
    inCalls_ = true;
    // By index, with the entry marked done and its function copied first, because a call may use
    // at, which grows and re-sorts calls_.
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (calls_[i].t > t || calls_[i].done) continue;
        calls_[i].done = true;
        const auto call = calls_[i].call;
        call();
    }
    inCalls_ = false;
}

CPoint OffscreenPlatform::locationNow() {
    // Runs first so that a pointer state scripted by a due call counts in the answer.
    runCalls(now());
    return stateAt(now()).where;
}

std::uint64_t OffscreenPlatform::lastScripted() const {
    std::uint64_t last = 0;
    if (!states_.empty()) last = std::max(last, states_.back().t);
    for (const Wheel& w : wheels_) last = std::max(last, w.t);
    for (const Key& k : keys_) last = std::max(last, k.t);
    for (const Call& c : calls_)
        if (!c.done) last = std::max(last, c.t);
    return last;
}

bool OffscreenPlatform::exhausted() { return now() >= lastScripted(); }

bool OffscreenPlatform::nextAfter(std::uint64_t t, std::uint64_t& next) const {
    bool found = false;
    // Only times strictly after t qualify, so each round of runUntil moves the clock forward.
    const auto consider = [&](std::uint64_t v) {
        if (v > t && (!found || v < next)) {
            next = v;
            found = true;
        }
    };
    for (const State& s : states_) consider(s.t);
    // An overdue timer still gets a turn: at t 100, one due at 90 is considered as 101.
    if (frame_ && frame_->nextTimerDue() != 0) consider(std::max(frame_->nextTimerDue(), t + 1));
    for (const Wheel& w : wheels_)
        if (!w.delivered) consider(w.t);
    for (const Key& k : keys_)
        if (!k.delivered) consider(k.t);
    for (const Call& c : calls_)
        if (!c.done) consider(c.t);
    return found;
}

void OffscreenPlatform::deliverDue() {
    runCalls(now());
    // Every pointer state due, in order, as events.
    while (nextState_ < states_.size() && states_[nextState_].t <= now()) {
        // Copied and stepped past before any handler runs, since a handler may script more states
        // and move the vector's storage.
        const State state = states_[nextState_++];
        if (!frame_) {
            delivered_ = state;
            continue;
        }
        const long was = delivered_.buttons;
        const long modifiers = state.buttons & ~kMouseButtonMask;
        // The move carries the buttons held before the change; presses and releases then follow at
        // the new position.
        if (!(state.where == delivered_.where)) frame_->platformMouseMoved(state.where, (was & kMouseButtonMask) | modifiers);
        delivered_.where = state.where;
        long held = was & kMouseButtonMask;
        // Going from left to middle plus right gives a left release with nothing held, a middle
        // press, then a right press with both held.
        for (const long button : {kLButton, kMButton, kRButton}) {
            // The previous button's handler may have closed the window.
            if (!frame_) break;
            const bool before = (held & button) != 0;
            const bool after = (state.buttons & button) != 0;
            if (before == after) continue;
            if (after) {
                held |= button;
                frame_->platformMouseDown(state.where, held | modifiers, std::uint32_t(state.t));
            } else {
                held &= ~button;
                frame_->platformMouseUp(state.where, held | modifiers);
            }
        }
        delivered_ = state;
    }
    for (std::size_t i = 0; i < wheels_.size(); ++i) {
        if (wheels_[i].delivered || wheels_[i].t > now()) continue;
        wheels_[i].delivered = true;
        if (frame_) frame_->platformWheel(wheels_[i].where, wheels_[i].distance);
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i].delivered || keys_[i].t > now()) continue;
        keys_[i].delivered = true;
        VstKeyCode code = keys_[i].key;
        if (frame_) keyAnswers_.push_back(keys_[i].down ? frame_->platformKeyDown(code) : frame_->platformKeyUp(code));
    }
    if (frame_ && frame_->nextTimerDue() != 0 && frame_->nextTimerDue() <= now()) frame_->runTimers();
}

void OffscreenPlatform::runUntil(std::uint64_t t) {
    for (;;) {
        deliverDue();
        std::uint64_t next = 0;
        if (!nextAfter(now(), next) || next > t) break;
        clock_.set(next);
    }
    // A handler may already have moved the clock past t, and it must not go back.
    if (now() < t) clock_.set(t);
}

}  // namespace VSTGUI
