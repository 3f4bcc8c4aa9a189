// Messages and questions shown inside the editor's window. CMessageBox is
// a box drawn over the frame (its title, the text broken into lines, and
// "OK", or "Yes" and "No") and an input layer of the frame while it shows:
// a click on a button (press and release on it), Return or Enter (OK, Yes),
// Escape (OK, No) or the keys Y and N answer it; presses elsewhere in the
// window reach nothing, and other keys go on to the host. It answers once,
// through its owner, and lives across idle calls until then.
//
// FrameNotifier is the editor's os::Notifier: while the editor's window is
// open it shows each message and question there, one at a time, in the
// order they came (from the editor's next idle at the latest), and runs a
// question's answer function when the user answers (from the event's
// handling, inside a call of the host). Questions are never answered on
// their own: a question whose box goes with a closing window is dropped
// (changing nothing, as "No" would). While no window is open, messages and
// questions go to the process's notifier; where that one only writes to
// standard error (Linux without an editor), messages are also kept (the
// last few) and shown when the window opens next.
//
// Threads: messages and questions may come from any thread but the audio
// thread (the plug-in's idle timer runs user-interface work on a thread of
// its own); the boxes are made, shown and answered on the user-interface
// thread, in showPending and the boxes' handlers.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Notifier.h"
#include "platform/view/CView.h"

namespace VSTGUI {

class CFrame;
class FrameNotifier;

class CMessageBox final : public CView {
public:
    // Button rows of a question and of a message.
    enum Answer { kYes = 0, kNo = 1 };

    CMessageBox(FrameNotifier* owner, const std::string& title, const std::string& text, bool question,
                const CRect& area);
    ~CMessageBox() override;

    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }
    bool isQuestion() const { return question_; }
    // The text as it is broken into lines.
    const std::vector<std::string>& lines() const { return lines_; }
    // Frame rectangles of the buttons: kYes ("OK" for a message), kNo.
    CRect buttonRect(int answer) const;
    int buttonCount() const { return question_ ? 2 : 1; }

    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override;
    void onMouseUp(CDrawContext* context, const CPoint& where, long buttons) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;

    // The owner is gone: the box answers nothing any more.
    void disown() { owner_ = nullptr; }

private:
    int buttonAt(const CPoint& where) const;
    void answer(bool yes);

    FrameNotifier* owner_;
    std::string title_;
    std::string text_;
    bool question_;
    std::vector<std::string> lines_;
    int armed_ = -1;  // the button a press went down on
};

class FrameNotifier final : public os::Notifier {
public:
    // Messages kept for the next window while none is open.
    static constexpr std::size_t kKeptMessages = 4;

    // frameSlot: where the editor keeps its open frame (null while closed).
    explicit FrameNotifier(CFrame* const* frameSlot);
    ~FrameNotifier() override;
    FrameNotifier(const FrameNotifier&) = delete;
    FrameNotifier& operator=(const FrameNotifier&) = delete;

    void errorBox(const std::string& title, const std::string& text) override;
    // The editor cannot answer at once: the process's notifier does.
    bool askYesNo(const std::string& question, const std::string& title) override;
    void ask(const std::string& question, const std::string& title, std::function<void(bool)> answered) override;

    // The editor's idle: shows the first waiting message when a frame is
    // open and none shows.
    void showPending();
    // The editor's window opens (its frame follows) or closed.
    void windowOpened();
    void windowClosed();
    // The box shown now, or null.
    CMessageBox* shownBox() const { return shown_; }
    std::size_t waitingCount() const;

    // From the box.
    void answered(CMessageBox* box, bool yes);
    void boxGone(CMessageBox* box);

private:
    struct Message {
        std::string title;
        std::string text;
        bool question = false;
        std::function<void(bool)> answer;
    };
    CFrame* frame() const { return frameSlot_ ? *frameSlot_ : nullptr; }

    CFrame* const* frameSlot_;
    // Whether the editor's window is open (read by any thread).
    std::atomic<bool> windowOpen_{false};
    mutable std::mutex lock_;  // guards waiting_
    std::deque<Message> waiting_;
    CMessageBox* shown_ = nullptr;
    CFrame* shownIn_ = nullptr;
};

}  // namespace VSTGUI
