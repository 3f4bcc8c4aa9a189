// The frame: the top container, owner of the window and of the painted
// surface. It takes the platform's input (press, wheel, keys) and hands it
// to the views, keeps the focus view, tells the editor of edit gestures and
// repaints, at each idle, exactly the areas damaged since the last one: the
// rectangles of dirty views and of views added, removed, moved, shown or
// hidden. A repaint draws every view that meets a damaged area, clipped to
// it, so the surface after an idle always equals a full render of the tree.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/view/CView.h"
#include "platform/view/Platform.h"

namespace VSTGUI {

// What the frame needs of the editor that holds it.
class CEditorInterface {
public:
    virtual ~CEditorInterface() = default;
    // An edit gesture of the parameter index begins or ends (tells the host).
    virtual void beginEdit(long index) = 0;
    virtual void endEdit(long index) = 0;
    // Idle work during a modal loop: the editor's idle and a repaint.
    virtual void doIdleStuff() = 0;
    // The host's knob mode: 0 circular, 1 relative circular, 2 linear.
    virtual long getKnobMode() const = 0;
    // A key typed into the window that no view took, pressed (down) or
    // released; true when the editor used it.
    virtual bool onUnusedKey(VstKeyCode& key, bool down) {
        (void)key;
        (void)down;
        return false;
    }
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
    // Repaints the damaged areas and shows them.
    void idle();
    // The editor's idle during a modal loop (a repaint when there is none).
    void doIdleStuff();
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

    // ---- mouse and focus ----
    bool getCurrentLocation(CPoint& where) const;
    long getMouseButtons() const;
    // Called during a press: waits for the button's release and a second
    // press within the double-click time; true when one came (the button is
    // then held again, and that press is not dispatched as a new one).
    bool waitDoubleClick();
    void setFocusView(CView* view);
    CView* getFocusView() const { return focusView_; }

    // ---- edit gestures, through the editor ----
    void beginEdit(long index);
    void endEdit(long index);

    // ---- input from the platform (frame coordinates) ----
    void platformMouseDown(const CPoint& where, long buttons);
    bool platformWheel(const CPoint& where, float distance);
    // Keys for the focus view: 1 when it used the key, -1 otherwise.
    long onKeyDown(VstKeyCode& key) override;
    long onKeyUp(VstKeyCode& key) override;
    // A key typed into the window: the focus view first, then (outside
    // modal loops) the editor's unused-key handling; 1 when either used it.
    long platformKeyDown(VstKeyCode& key);
    long platformKeyUp(VstKeyCode& key);
    // The wheel at the current pointer (the host's wheel message).
    bool onWheelAtPointer(float distance);

    // ---- views drawn over everything (open pop-ups); the frame holds a
    // reference to each while it is shown ----
    void addOverlay(CView* view);
    void removeOverlay(CView* view);
    // Modal loops (pop-ups) mark themselves; presses from the platform are
    // not dispatched meanwhile.
    void enterModal() { ++modalDepth_; }
    void leaveModal() { --modalDepth_; }
    bool isModal() const { return modalDepth_ > 0; }

    CPoint childOrigin() const override { return CPoint(); }
    // Called when view leaves the tree: the frame forgets it as focus view.
    void viewRemoved(CView* view);

private:
    void collectDirty(CView* view);

    CEditorInterface* editor_;
    void* systemWindow_;
    std::unique_ptr<PlatformWindow> window_;
    CSurface surface_;
    std::vector<CRect> damage_;
    std::vector<CView*> overlays_;
    CView* focusView_ = nullptr;
    int modalDepth_ = 0;
    bool closing_ = false;
};

}  // namespace VSTGUI
