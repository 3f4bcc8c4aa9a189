// Views and containers. A view's rectangle (size) is in its parent
// container's coordinates; a container's children are placed relative to
// the container's top-left corner. Ownership and threads: see ViewKit.h.
#pragma once

#include <vector>

#include "platform/view/CBitmap.h"
#include "platform/view/CDrawContext.h"
#include "platform/view/CGeometry.h"
#include "platform/view/CReferenceCounter.h"
#include "platform/vst/AEffEditor.h"

namespace VSTGUI {

class CFrame;
class CViewContainer;

class CView : public CReferenceCounter {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    // ---- drawing ----
    // Draws the view at its rectangle; the base draws the background bitmap
    // (from the background offset), when there is one.
    virtual void draw(CDrawContext* context);
    // Draws the part updateRect (parent coordinates) of the view: clips to
    // it and calls draw. A view's picture must depend on its state only, not
    // on whether it is dirty, so that a partial redraw equals a full one.
    virtual void drawRect(CDrawContext* context, const CRect& updateRect);
    virtual void setDirty(bool dirty = true) { dirty_ = dirty; }
    virtual bool isDirty() const { return dirty_; }
    // Repaints the view's whole area at the frame's next idle.
    void invalid();
    // Repaints rect (parent coordinates) at the frame's next idle.
    void invalidRect(const CRect& rect);

    // ---- input; where is in parent coordinates ----
    // A press: buttons are those of the press event (the pressed button, the
    // others held and the modifiers, kDoubleClick for a second press). A
    // view that follows the pointer until the release calls
    // CFrame::trackMouse from here; every handler returns at once, so that
    // the host's idle call that delivered the event ends.
    virtual void mouse(CDrawContext* context, CPoint& where, long buttons = -1);
    // While the view tracks the mouse: the pointer moved, or a button was
    // released (buttons: those still held, and the modifiers).
    virtual void onMouseMoved(CDrawContext* context, const CPoint& where, long buttons);
    virtual void onMouseUp(CDrawContext* context, const CPoint& where, long buttons);
    // The tracking ended without a release (the window closed under it).
    virtual void onMouseCancel() {}
    // A time the view asked for with CFrame::setTimer has come.
    virtual void onTimer(CDrawContext* context);
    virtual bool onWheel(CDrawContext* context, const CPoint& where, float distance);
    // Answers 1 when the key was used, -1 otherwise.
    virtual long onKeyDown(VstKeyCode& key);
    virtual long onKeyUp(VstKeyCode& key);
    virtual bool hitTest(const CPoint& where, long buttons = -1);
    virtual void takeFocus(CDrawContext* context = nullptr);
    virtual void looseFocus(CDrawContext* context = nullptr);

    // ---- state ----
    virtual void setViewSize(CRect& rect, bool invalidate = true);
    CRect& getViewSize(CRect& rect) const {
        rect = size;
        return rect;
    }
    const CRect& getViewSize() const { return size; }
    CCoord getWidth() const { return size.width(); }
    CCoord getHeight() const { return size.height(); }
    virtual void setMouseableArea(const CRect& rect) { mouseableArea = rect; }
    CRect& getMouseableArea(CRect& rect) const {
        rect = mouseableArea;
        return rect;
    }
    virtual void setMouseEnabled(bool enabled = true) { mouseEnabled_ = enabled; }
    bool getMouseEnabled() const { return mouseEnabled_; }
    virtual void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    virtual void setTransparency(bool transparent) { transparent_ = transparent; }
    bool getTransparency() const { return transparent_; }
    // The view keeps its own reference to the bitmap.
    virtual void setBackground(CBitmap* background);
    virtual CBitmap* getBackground() const { return pBackground; }
    virtual void setBackOffset(const CPoint& offset) { backOffset = offset; }
    const CPoint& getBackOffset() const { return backOffset; }

    CFrame* getFrame() const { return pParentFrame; }
    CView* getParentView() const { return pParentView; }
    virtual bool isContainer() const { return false; }
    // True when this view is ancestor or is ancestor's descendant.
    bool isWithin(const CView* ancestor) const;
    // Parent coordinates to frame coordinates and back.
    void localToFrame(CPoint& point) const;
    void frameToLocal(CPoint& point) const;
    // The view's rectangle in frame coordinates.
    CRect frameRect() const;

    // Called by a container when the view is added to it or removed.
    virtual void attached(CView* parent);
    virtual void removed(CView* parent);
    // Sets the frame of this view and of everything inside it.
    virtual void setFrameTree(CFrame* frame) { pParentFrame = frame; }

protected:
    CRect size;
    CRect mouseableArea;
    CFrame* pParentFrame = nullptr;
    CView* pParentView = nullptr;
    CBitmap* pBackground = nullptr;
    CPoint backOffset;

private:
    bool dirty_ = true;
    bool mouseEnabled_ = true;
    bool visible_ = true;
    bool transparent_ = false;
};

class CViewContainer : public CView {
public:
    CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
    // Removes and forgets every child.
    ~CViewContainer() override;

    // Adds view on top of the others; the container takes over the caller's
    // reference. False (and nothing taken) for null or a view that already
    // has a parent.
    virtual bool addView(CView* view);
    virtual bool addView(CView* view, const CRect& mouseableArea, bool mouseEnabled = true);
    // Removes a child; with withForget the container drops its reference
    // (usually deleting it), otherwise the caller now holds it.
    virtual bool removeView(CView* view, bool withForget = true);
    virtual bool removeAll(bool withForget = true);
    virtual bool isChild(CView* view) const;
    long getNbViews() const { return long(children_.size()); }
    CView* getView(long index) const;

    // The topmost visible, mouse-enabled child under where (parent
    // coordinates); with deep, descends into containers to the innermost.
    virtual CView* getViewAt(const CPoint& where, bool deep = false) const;
    // The child under the current pointer, or null.
    CView* getCurrentView() const;

    void setBackgroundColor(const CColor& color) { backgroundColor_ = color; }
    const CColor& getBackgroundColor() const { return backgroundColor_; }

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    bool hitTest(const CPoint& where, long buttons = -1) override;
    bool isContainer() const override { return true; }
    void attached(CView* parent) override;
    void removed(CView* parent) override;
    void setFrameTree(CFrame* frame) override;

    // Where the children's (0, 0) lies in this container's parent
    // coordinates.
    virtual CPoint childOrigin() const { return size.getTopLeft(); }
    // Children in drawing order (bottom first).
    const std::vector<CView*>& children() const { return children_; }

protected:
    // Draws the container's own face (background bitmap or colour) over
    // area, parent coordinates.
    void drawBackground(CDrawContext* context, const CRect& area);

private:
    std::vector<CView*> children_;
    CColor backgroundColor_ = kBlackCColor;
};

}  // namespace VSTGUI
