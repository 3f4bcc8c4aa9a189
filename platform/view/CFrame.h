// The frame: the top container, owner of the window and of the painted
// surface. It takes the platform's input events (press, move, release,
// wheel, keys) and hands them to the views: a press to the view under the
// pointer, the moves and release that follow to the view that asked to
// track them, everything to an open input layer (a list, a message box)
// first. It keeps the focus view and the views' timers, tells the editor of
// edit gestures and repaints, at each idle, exactly the areas damaged since
// the last one: the rectangles of dirty views and of views added, removed,
// moved, shown or hidden. A repaint draws every view that meets a damaged area, clipped to
// it, so the surface after an idle always equals a full render of the tree.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/CView.h"
#include "platform/view/Platform.h"

namespace os {
class Notifier;
}

namespace VSTGUI {

// What the frame needs of the editor that holds it.
class CEditorInterface {
public:
    virtual ~CEditorInterface() = default;
    // An edit gesture of the parameter index begins or ends (tells the host).
    virtual void beginEdit(long index) = 0;
    virtual void endEdit(long index) = 0;
    // The host's knob mode: 0 circular, 1 relative circular, 2 linear.
    virtual long getKnobMode() const = 0;
    // A key typed into the window that no view took, pressed (down) or
    // released; true when the editor used it. A key left unused goes back to
    // the host's window.
    virtual bool onUnusedKey(VstKeyCode& key, bool down) {
        (void)key;
        (void)down;
        return false;
    }
    // Where the messages and questions of this editor's plug-in are shown
    // while the frame handles input (null: the process's notifier).
    virtual os::Notifier* messageNotifier() { return nullptr; }
};

class CFrame : public CViewContainer {
public:
    // Opens a window of size in the parent window through the current
    // platform (getPlatformWindow() is null when the system refused it).
    // The frame's own rectangle is (0, 0, width, height).
    CFrame(const CRect& size, void* systemWindow, CEditorInterface* editor);
    ~CFrame() override;

    CEditorInterface* getEditor() const { return editor_; }
    void* getSystemWindow() const { return systemWindow_; }
    PlatformWindow* getPlatformWindow() const { return window_.get(); }

    // ---- repaint ----
    // Runs the timers that are due, then repaints the damaged areas and
    // shows them.
    void idle();
    // Adds an area (frame coordinates) to repaint at the next idle.
    void addDamage(const CRect& area);
    bool hasDamage() const { return !damage_.empty(); }
    // The painted pixels, as of the last idle.
    const CSurface& getSurface() const { return surface_; }
    // Draws the whole tree (and any open pop-up) afresh into out.
    void renderAll(CSurface& out);
    // Repaints, then writes the surface as PNG; false when it cannot.
    bool writeSnapshot(const std::string& path);

    // ---- size ----
    bool setSize(CCoord width, CCoord height);
    void setViewSize(CRect& rect, bool invalidate = true) override;
    // The part of the frame that lies on the screen (frame coordinates).
    CRect visibleArea() const;

    // ---- mouse and focus ----
    // The pointer now (for hover).
    bool getCurrentLocation(CPoint& where) const;
    // The buttons and modifiers as of the last mouse event delivered.
    long getMouseButtons() const { return buttons_; }
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView_; }
    // Sends the pointer's moves and the release of the press being handled
    // to view (onMouseMoved, onMouseUp) until every button is up; the frame
    // holds a reference to it meanwhile. Called from view's press handler.
    // Coordinates stay those of the view's parent at this call.
    void trackMouse(CView* view);
    CView* getMouseTracker() const { return tracker_; }
    // The window lost the pointer during a press: the tracked view's gesture
    // ends without a release (onMouseCancel).
    void cancelMouseTracking();
    // Asks for view's onTimer at monotonic time dueMs (one time per view; a
    // new one replaces it); the frame holds a reference until it runs or is
    // cancelled.
    void setTimer(CView* view, std::uint64_t dueMs);
    void cancelTimer(CView* view);
    // The earliest time asked for, or 0 when none.
    std::uint64_t nextTimerDue() const;
    // Runs the timers that are due now.
    void runTimers();

    // ---- edit gestures, through the editor ----
    void beginEdit(long index);
    void endEdit(long index);

    // ---- input from the platform (frame coordinates) ----
    // timeMs: the event's time in the window system's milliseconds (may wrap
    // around 32 bits); two presses of a button within the double-click time
    // at nearly the same place make the second a double click.
    void platformMouseDown(const CPoint& where, long buttons, std::uint32_t timeMs = 0);
    void platformMouseMoved(const CPoint& where, long buttons);
    // buttons: those still held after the release, and the modifiers.
    void platformMouseUp(const CPoint& where, long buttons);
    bool platformWheel(const CPoint& where, float distance);
    // Keys for the open input layer, then the focus view: 1 when one used
    // the key, -1 otherwise.
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    // A key typed into the window: as onKeyDown, then the editor's
    // unused-key handling; 1 when any used it, -1 when the key is for the
    // host.
    long platformKeyDown(VstKeyCode& key);
    long platformKeyUp(VstKeyCode& key);
    // The wheel at the current pointer (the host's wheel message).
    bool onWheelAtPointer(float distance);

    // ---- views drawn over everything (open pop-ups, message boxes); the
    // frame holds a reference to each while it is shown ----
    void addOverlay(CView* view);
    void removeOverlay(CView* view);
    // A layer that takes all input while it is open (an open list, a
    // message box): presses, moves and releases (frame coordinates, through
    // mouse, onMouseMoved and onMouseUp), the wheel and keys go to the
    // latest one pushed first; keys it does not use go on as usual. The
    // frame holds a reference while it is pushed.
    void pushInputLayer(CView* layer);
    void removeInputLayer(CView* layer);
    CView* getInputLayer() const { return layers_.empty() ? nullptr : layers_.back(); }
    // True while an input layer is open.
    bool isModal() const { return !layers_.empty(); }

    CPoint childOrigin() const override { return CPoint(); }
    // Called when view leaves the tree: the frame forgets it as focus view.
    void viewRemoved(CView* view);

private:
    void collectDirty(CView* view);
    // Tells the tracked view, if any, that its tracking has ended.
    void endTracking(bool cancelled, const CPoint& where, long buttons);

    CEditorInterface* editor_;
    void* systemWindow_;
    std::unique_ptr<PlatformWindow> window_;
    CSurface surface_;
    std::vector<CRect> damage_;
    std::vector<CView*> overlays_;
    std::vector<CView*> layers_;
    CView* focusView_ = nullptr;
    // The view that follows the pointer, and where its parent's (0, 0) lay
    // in frame coordinates when the tracking began.
    CView* tracker_ = nullptr;
    CPoint trackerOrigin_;
    struct Timer {
        CView* view;
        std::uint64_t dueMs;
    };
    std::vector<Timer> timers_;
    long buttons_ = 0;
    // The last press, for double clicks.
    bool pressed_ = false;
    std::uint32_t lastPressMs_ = 0;
    CPoint lastPressAt_;
    long lastPressButton_ = 0;
    bool lastPressWasDouble_ = false;
    bool closing_ = false;
};

}  // namespace VSTGUI
