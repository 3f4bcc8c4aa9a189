// The one path of the host callbacks that change the host's state: update
// display, I/O changed, begin and end edit, automate, size window.
//
// The host is called only on a thread inside one of its own calls to the
// plug-in: never from the plug-in's own timer thread (it stands in for the
// idle calls some hosts never make, so it runs work but calls no host).
// Some hosts crash on these callbacks while they are still opening,
// resuming or setting the plug-in up, so none is made inside a set-up call
// (open, close, resume, suspend, sample rate, block size) or before the
// host has finished setting up (it idled outside a set-up call, or rendered
// audio). Redraws, rescans and edits are made on the user-interface side
// only; automation on any of the host's threads. The editor's window size
// is asked for only by the editor the host opened, on the host's thread
// that runs the editor, and is made at once (off the timer thread).
//
// A notice that may not be made where it arises is kept, in the order the
// notices arose (a redraw, rescan or window size once; an automation value
// folded into the same parameter's value kept last), and made from inside
// the next call the host makes on its user-interface side: its idle, the
// editor's idle, or any other dispatcher call (deliverInHostCall). Keeping one
// asks the host once for that idle (needIdle), where the host may be asked.
// Nothing is dropped: a notice that finds no room is counted.
//
// Threads: post from any thread (it never waits and allocates nothing);
// deliverInHostCall on the user-interface side inside a host call; the set-up
// marks on the user-interface side; the answers on any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/tools/MpscRing.h"

class HostNotices {
public:
    enum Notice {
        kUpdateDisplay = 0,
        kIoChanged = 1,
        kBeginEdit = 2,   // host index
        kEndEdit = 3,     // host index
        kAutomate = 4,    // host index, value 0..1
        kSizeWindow = 5,  // width as the index, height as the value
    };
    // The callbacks themselves (the plug-in object).
    class Host_i {
    public:
        virtual void makeHostNotice(int notice, int index, float value) = 0;
        virtual void askHostForIdle() = 0;

    protected:
        ~Host_i() = default;
    };
    static constexpr std::size_t kKeptCapacity = 1024;

    explicit HostNotices(Host_i& host) : host_(host) {}
    HostNotices(const HostNotices&) = delete;
    HostNotices& operator=(const HostNotices&) = delete;

    // Marks a set-up call for its lifetime (user-interface side).
    class SetUpScope {
    public:
        explicit SetUpScope(HostNotices& notices) : notices_(notices) { ++notices_.setUpDepth_; }
        ~SetUpScope() { --notices_.setUpDepth_; }
        SetUpScope(const SetUpScope&) = delete;
        SetUpScope& operator=(const SetUpScope&) = delete;

    private:
        HostNotices& notices_;
    };
    bool isInSetUpCall() const { return setUpDepth_.load() > 0; }
    // The host idled outside a set-up call or rendered audio. Any thread.
    void endSetUp() { setUpDone_.store(true); }
    bool isHostSettingUp() const { return isInSetUpCall() || !setUpDone_.load(); }

    // Any thread: makes the notice now where this thread may, else keeps it.
    // False when it could not be kept (counted).
    bool post(int notice, int index = 0, float value = 0.0f);
    // User-interface side, inside a call the host made: makes the notices
    // kept, in order, unless the host is still setting up.
    void deliverInHostCall();
    int keptCount() const { return static_cast<int>(kept_.size()); }
    // Notices that found no room (any thread).
    std::uint64_t refusals() const { return refusals_.load(std::memory_order_relaxed); }

private:
    struct Kept {
        int notice = 0;
        int index = 0;
        float value = 0.0f;
    };
    bool mayMakeNow(int notice) const;
    bool keep(const Kept& notice);

    Host_i& host_;
    MpscRing<Kept> kept_{kKeptCapacity};
    std::atomic<int> setUpDepth_{0};
    std::atomic<bool> setUpDone_{false};
    std::atomic<bool> idleAsked_{false};
    std::atomic<bool> delivering_{false};
    std::atomic<std::uint64_t> refusals_{0};
};
