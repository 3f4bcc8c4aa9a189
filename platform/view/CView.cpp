/*
 * Implements the view tree: drawing, damage, pointer routing and child ownership. A view's size is
 * given in its parent's child coordinates; going up to the frame adds each container's
 * childOrigin(), and going down subtracts it. Changes report damage to the frame through
 * invalid(), while drawing descends through drawRect, each level narrowing the surface clip and
 * containers shifting the context's offset. Attaching sets the frame pointer for a whole subtree
 * and removal clears it. A container owns one reference to each child, handed over in addView.
 */
#include "platform/view/CView.h"

#include "platform/view/CFrame.h"

namespace VSTGUI {

// ------------------------------------------------------------------ CView

CView::CView(const CRect& rect) : size(rect), mouseableArea(rect) {}

// Gives back the reference that setBackground took.
CView::~CView() {
    if (pBackground) pBackground->forget();
}

void CView::draw(CDrawContext* context) {
    if (pBackground) {
        if (getTransparency())
            pBackground->drawTransparent(context, size, backOffset);
        else
            pBackground->draw(context, size, backOffset);
    }
}

// The update area is in the same coordinates as size, but the clip is in surface coordinates, so
// the context's offset is added: with offset 10, a left edge of 5 clips at 15. The old clip is put
// back for the next view drawn.
void CView::drawRect(CDrawContext* context, const CRect& updateRect) {
    const CRect saved = context->surfaceClip();
    CRect clip = updateRect;
    clip.offset(context->getOffset().x, context->getOffset().y);
    clip.bound(saved);
    if (clip.isEmpty()) return;
    context->setSurfaceClip(clip);
    draw(context);
    context->setSurfaceClip(saved);
}

void CView::invalid() { invalidRect(size); }

void CView::invalidRect(const CRect& rect) {
    // A view outside a frame has nowhere to report damage; attached() invalidates it once it has
    // one.
    if (!pParentFrame || rect.isEmpty()) return;
    CPoint topLeft = rect.getTopLeft();
    localToFrame(topLeft);
    pParentFrame->addDamage(CRect(topLeft, CPoint(rect.width(), rect.height())));
}

void CView::mouse(CDrawContext*, CPoint&, long) {}
void CView::onMouseMoved(CDrawContext*, const CPoint&, long) {}
void CView::onMouseUp(CDrawContext*, const CPoint&, long) {}
void CView::onTimer(CDrawContext*) {}
bool CView::onWheel(CDrawContext*, const CPoint&, float) { return false; }
long CView::onKeyDown(VstKeyCode&) { return -1; }
long CView::onKeyUp(VstKeyCode&) { return -1; }
bool CView::hitTest(const CPoint& where, long) { return mouseableArea.pointInside(where); }
void CView::takeFocus(CDrawContext*) {}
void CView::looseFocus(CDrawContext*) {}

void CView::setViewSize(CRect& rect, bool) {
    // Both the old and the new area are repainted whatever the caller asks:
    // the picture must follow the view.
    invalid();
    size = rect;
    // This replaces an area set by setMouseableArea, so a special mouse area has to be set again
    // after a resize.
    mouseableArea = rect;
    invalid();
    setDirty(true);
}

void CView::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    invalid();
}

void CView::setBackground(CBitmap* background) {
    if (background == pBackground) return;
    // The view takes its own reference, so the caller still has to release the one it holds.
    if (background) background->remember();
    if (pBackground) pBackground->forget();
    pBackground = background;
    invalid();
}

// A view counts as being within itself, since the walk starts at this.
bool CView::isWithin(const CView* ancestor) const {
    for (const CView* v = this; v; v = v->pParentView)
        if (v == ancestor) return true;
    return false;
}

void CView::localToFrame(CPoint& point) const {
    for (const CView* p = pParentView; p; p = p->pParentView) {
        // The cast relies on each parent being a container, which holds when views are attached
        // through addView.
        const CPoint o = static_cast<const CViewContainer*>(p)->childOrigin();
        point.offset(o.x, o.y);
    }
}

// The mapping is a pure shift, so converting the point (0, 0) gives the whole distance. If it
// lands at (30, 40), the frame point (35, 50) becomes (5, 10).
void CView::frameToLocal(CPoint& point) const {
    CPoint origin;
    localToFrame(origin);
    point.offset(-origin.x, -origin.y);
}

CRect CView::frameRect() const {
    CPoint topLeft = size.getTopLeft();
    localToFrame(topLeft);
    return CRect(topLeft, CPoint(size.width(), size.height()));
}

void CView::attached(CView* parent) {
    pParentView = parent;
    // The parent and frame must both be set before invalid(), which needs the frame to report to
    // and the parent chain to find the position.
    setFrameTree(parent ? parent->getFrame() : nullptr);
    invalid();
}

void CView::removed(CView*) {
    // The damage and the notice to the frame come first, while the pointers are still set; once
    // they are cleared, the old area could no longer be located or reported.
    invalid();
    if (pParentFrame) pParentFrame->viewRemoved(this);
    pParentView = nullptr;
    setFrameTree(nullptr);
}

// --------------------------------------------------------- CViewContainer

CViewContainer::CViewContainer(const CRect& rect, CFrame*, CBitmap* background) : CView(rect) {
    if (background) setBackground(background);
}

CViewContainer::~CViewContainer() { removeAll(true); }

bool CViewContainer::addView(CView* view) {
    // Refuses a view that already has a parent, and one that is this container or an ancestor of
    // it, which would close the tree into a loop. After a refusal the caller still owns its
    // reference.
    if (!view || view->getParentView() || view == this || isWithin(view)) return false;
    children_.push_back(view);
    view->attached(this);
    return true;
}

bool CViewContainer::addView(CView* view, const CRect& area, bool mouseEnabled) {
    if (!addView(view)) return false;
    view->setMouseableArea(area);
    view->setMouseEnabled(mouseEnabled);
    return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it != view) continue;
        // The child leaves the list before removed() runs, so code called from there no longer
        // finds it here. Without withForget, the container's reference passes to the caller.
        children_.erase(it);
        view->removed(this);
        if (withForget) view->forget();
        return true;
    }
    return false;
}

bool CViewContainer::removeAll(bool withForget) {
    // The list is read afresh on each round, so no iterator is held across the calls to removed()
    // and forget().
    while (!children_.empty()) {
        CView* view = children_.back();
        children_.pop_back();
        view->removed(this);
        if (withForget) view->forget();
    }
    return true;
}

bool CViewContainer::isChild(CView* view) const {
    for (CView* child : children_)
        if (child == view) return true;
    return false;
}

CView* CViewContainer::getView(long index) const {
    return index >= 0 && index < getNbViews() ? children_[std::size_t(index)] : nullptr;
}

CView* CViewContainer::getViewAt(const CPoint& where, bool deep) const {
    CPoint local = where - childOrigin();
    // Searches from the last child back, because later children are drawn over earlier ones and
    // the topmost should win. In a deep search, a container with no hit inside is itself the
    // answer.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        CView* child = *it;
        if (!child->isVisible() || !child->getMouseEnabled() || !child->hitTest(local)) continue;
        if (deep && child->isContainer()) {
            if (CView* inner = static_cast<CViewContainer*>(child)->getViewAt(local, true)) return inner;
        }
        return child;
    }
    return nullptr;
}

CView* CViewContainer::getCurrentView() const {
    CFrame* frame = getFrame();
    if (!frame) return nullptr;
    CPoint where;
    frame->getCurrentLocation(where);
    frameToLocal(where);
    // Only a container with a parent must have the pointer inside its mouse area; the root goes
    // straight to its children.
    if (!mouseableArea.pointInside(where) && getParentView()) return nullptr;
    return getViewAt(where, false);
}

void CViewContainer::drawBackground(CDrawContext* context, const CRect& area) {
    if (pBackground) {
        if (getTransparency())
            pBackground->drawTransparent(context, size, backOffset);
        else
            pBackground->draw(context, size, backOffset);
    } else if (!getTransparency()) {
        context->setFillColor(backgroundColor_);
        context->fillRect(area);
    }
}

void CViewContainer::draw(CDrawContext* context) { drawRect(context, size); }

// The update area is clipped to this container, then moved into child coordinates: with a child
// origin of 10, an area from 10 to 60 becomes 0 to 50. Both early returns come before the context
// is changed, so they have nothing to restore.
void CViewContainer::drawRect(CDrawContext* context, const CRect& updateRect) {
    CRect area = updateRect;
    area.bound(size);
    if (area.isEmpty()) return;
    const CRect savedClip = context->surfaceClip();
    const CPoint savedOffset = context->getOffset();
    CRect clip = area;
    clip.offset(savedOffset.x, savedOffset.y);
    clip.bound(savedClip);
    if (clip.isEmpty()) return;
    context->setSurfaceClip(clip);
    drawBackground(context, area);

    const CPoint origin = childOrigin();
    context->setOffset(savedOffset + origin);
    CRect local = area;
    local.offset(-origin.x, -origin.y);
    // Drawn from first to last, so later children end up on top. Each gets only the part of the
    // area that it covers.
    for (CView* child : children_) {
        if (!child->isVisible() || !child->getViewSize().rectOverlap(local)) continue;
        CRect part = local;
        part.bound(child->getViewSize());
        child->drawRect(context, part);
    }
    context->setOffset(savedOffset);
    context->setSurfaceClip(savedClip);
}

void CViewContainer::mouse(CDrawContext* context, CPoint& where, long buttons) {
    CView* hit = getViewAt(where, false);
    if (!hit) return;
    // Both stay alive until the handler has returned, even when it removes
    // them; nothing of this container is touched afterwards.
    SharedHold<CView> holdSelf(this);
    SharedHold<CView> holdHit(hit);
    const CPoint savedOffset = context->getOffset();
    const CPoint origin = childOrigin();
    context->setOffset(savedOffset + origin);
    // The child works on a copy, so changes it makes to the point do not reach the caller.
    CPoint local = where - origin;
    hit->mouse(context, local, buttons);
    context->setOffset(savedOffset);
}

bool CViewContainer::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    CView* hit = getViewAt(where, false);
    if (!hit) return false;
    SharedHold<CView> holdSelf(this);
    SharedHold<CView> holdHit(hit);
    const CPoint savedOffset = context->getOffset();
    const CPoint origin = childOrigin();
    context->setOffset(savedOffset + origin);
    // The child's answer is passed up unchanged, so false tells the caller that the wheel was not
    // used here.
    const bool used = hit->onWheel(context, where - origin, distance);
    context->setOffset(savedOffset);
    return used;
}

bool CViewContainer::hitTest(const CPoint& where, long buttons) { return CView::hitTest(where, buttons); }

void CViewContainer::attached(CView* parent) { CView::attached(parent); }

void CViewContainer::removed(CView* parent) { CView::removed(parent); }

void CViewContainer::setFrameTree(CFrame* frame) {
    CView::setFrameTree(frame);
    // The call recurses through nested containers, so no descendant keeps a pointer to a frame it
    // has left.
    for (CView* child : children_) child->setFrameTree(frame);
}

}  // namespace VSTGUI
