/*
 * Turns window input into calls on views, and damaged rectangles into repainted pixels. A press,
 * move or release first updates the button state, then goes to the tracked view, the newest input
 * layer or the view tree; the wheel asks the layer before it looks at tracking, and keys pass from
 * layer to focus view to editor. Handlers may release views or the frame itself, so the code holds
 * references while it calls them. Painting waits for idle, which runs due timers, gathers dirty
 * flags into the damage list and redraws those areas, overlays last. Once closing_ is set, new
 * damage, timers, tracking, layers and events are refused.
 */
#include "platform/view/CFrame.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/Clock.h"
#include "platform/os/Notifier.h"

namespace VSTGUI {

namespace {

// Beyond this many separate damaged rectangles they are merged into one.
constexpr std::size_t kMaxDamageRects = 16;
// A second press this many pixels or fewer from the first still makes a
// double click.
constexpr CCoord kDoubleClickSlop = 4;

// The editor's notifier for the handling of one input event.
os::Notifier* notifierOf(CEditorInterface* editor) { return editor ? editor->messageNotifier() : nullptr; }

}  // namespace

CFrame::CFrame(const CRect& rect, void* systemWindow, CEditorInterface* editor)
    : CViewContainer(CRect(0, 0, rect.width(), rect.height()), nullptr), editor_(editor), systemWindow_(systemWindow) {
    pParentFrame = this;
    window_ = currentPlatform().openWindow(systemWindow, *this, size);
    surface_.resize(size.width(), size.height());
    addDamage(size);
}

// The order matters: focus and press end while the tree still stands, so looseFocus and
// onMouseCancel can still reach parent views. Then the references of timers, layers and overlays
// are given back. closing_ is set just before removeAll, so the removal of the views adds no
// damage and starts no new timer or tracking.
CFrame::~CFrame() {
    setFocusView(nullptr);
    // A press held while the window closes ends here (a gesture, a note).
    if (CView* view = tracker_) {
        tracker_ = nullptr;
        view->onMouseCancel();
        view->forget();
    }
    for (const Timer& timer : timers_) timer.view->forget();
    timers_.clear();
    for (CView* layer : layers_) layer->forget();
    layers_.clear();
    for (CView* overlay : overlays_) overlay->forget();
    overlays_.clear();
    closing_ = true;
    removeAll(true);
    window_.reset();
}

void CFrame::addDamage(const CRect& area) {
    if (closing_) return;
    CRect r = area;
    r.bound(size);
    if (r.isEmpty()) return;
    // A rectangle already covered by a listed one adds nothing: (10, 10, 20, 20) cut to a known
    // (0, 0, 100, 100) is still itself and is dropped. The opposite case, a new one covering old
    // ones, is simply appended.
    for (const CRect& known : damage_) {
        CRect inside = r;
        if (inside.bound(known) == r) return;
    }
    damage_.push_back(r);
    if (damage_.size() > kMaxDamageRects) {
        CRect all;
        for (const CRect& d : damage_) all.unite(d);
        damage_.assign(1, all);
    }
}

// Walks the whole tree, also below clean or hidden views, since a child can be dirty on its own. A
// hidden view loses its flag without adding damage.
void CFrame::collectDirty(CView* view) {
    const bool dirty = view->isDirty();
    if (dirty) {
        if (view->isVisible()) addDamage(view == this ? size : view->frameRect());
        view->setDirty(false);
    }
    if (view->isContainer())
        for (CView* child : static_cast<CViewContainer*>(view)->children()) collectDirty(child);
}

void CFrame::idle() {
    if (closing_) return;
    SharedHold<CView> holdSelf(this);
    runTimers();
    if (closing_) return;
    collectDirty(this);
    for (CView* overlay : overlays_)
        if (overlay->isDirty()) {
            addDamage(overlay->getViewSize());
            overlay->setDirty(false);
        }
    if (damage_.empty()) return;
    // The list is taken over before drawing, so damage added by a draw handler goes into the fresh
    // list and waits for the next idle. A moved-from vector has no promised content, hence the
    // clear().
    const std::vector<CRect> areas = std::move(damage_);
    damage_.clear();
    CDrawContext context(this, &surface_);
    CRect shown;
    for (const CRect& area : areas) {
        context.resetClipRect();
        drawRect(&context, area);
        for (CView* overlay : overlays_)
            if (overlay->getViewSize().rectOverlap(area)) overlay->drawRect(&context, area);
        shown.unite(area);
    }
    if (window_) window_->present(surface_, shown);
}

void CFrame::renderAll(CSurface& out) {
    out.resize(size.width(), size.height());
    CDrawContext context(this, &out);
    drawRect(&context, size);
    for (CView* overlay : overlays_) overlay->drawRect(&context, size);
}

bool CFrame::writeSnapshot(const std::string& path) {
    idle();
    return surface_.writePng(path);
}

bool CFrame::setSize(CCoord width, CCoord height) {
    if (width < 0 || height < 0) return false;
    size = CRect(0, 0, width, height);
    mouseableArea = size;
    surface_.resize(width, height);
    damage_.clear();
    addDamage(size);
    if (window_) window_->resize(width, height);
    return true;
}

void CFrame::setViewSize(CRect& rect, bool) { setSize(rect.width(), rect.height()); }

// Falls back to the whole frame when there is no window or none of it is on the screen, so that a
// caller such as FrameNotifier::showPending still has an area to centre a box in.
CRect CFrame::visibleArea() const {
    if (!window_) return size;
    CRect area = window_->visibleArea(size);
    area.bound(size);
    return area.isEmpty() ? size : area;
}

bool CFrame::getCurrentLocation(CPoint& where) const {
    where = window_ ? window_->mouseLocation() : CPoint(-1, -1);
    return window_ != nullptr;
}

// focusView_ changes before either handler runs. If looseFocus itself moves the focus elsewhere,
// the second test fails and view is not told of a focus it has already lost.
void CFrame::setFocusView(CView* view) {
    if (view == focusView_) return;
    CView* old = focusView_;
    focusView_ = view;
    if (old) old->looseFocus();
    if (view && focusView_ == view) view->takeFocus();
}

void CFrame::viewRemoved(CView* view) {
    if (focusView_ && focusView_->isWithin(view)) focusView_ = nullptr;
}

void CFrame::beginEdit(long index) {
    if (editor_) editor_->beginEdit(index);
}

void CFrame::endEdit(long index) {
    if (editor_) editor_->endEdit(index);
}

// Replacing a tracked view only returns its reference; it gets no onMouseCancel. A null view ends
// the tracking in the same quiet way.
void CFrame::trackMouse(CView* view) {
    if (view == tracker_ || closing_) return;
    if (tracker_) tracker_->forget();
    tracker_ = view;
    if (!view) return;
    view->remember();
    // Where the view's parent coordinates begin, fixed for the gesture even
    // if a handler moves the view or takes it out of the tree.
    trackerOrigin_ = CPoint();
    if (CView* parent = view->getParentView()) {
        trackerOrigin_ = static_cast<CViewContainer*>(parent)->childOrigin();
        parent->localToFrame(trackerOrigin_);
    }
}

// trackerOrigin_ turns frame into parent coordinates: with an origin of (100, 50), a release at
// (130, 70) reaches the view as (30, 20). tracker_ is cleared before the handler runs, so the
// handler can start a new tracking, and hold keeps the view alive once the frame's own reference
// is gone.
void CFrame::endTracking(bool cancelled, const CPoint& where, long buttons) {
    CView* view = tracker_;
    if (!view) return;
    tracker_ = nullptr;
    SharedHold<CView> hold(view);
    view->forget();
    if (cancelled) {
        view->onMouseCancel();
        return;
    }
    CDrawContext context(this, &surface_);
    context.setOffset(trackerOrigin_);
    view->onMouseUp(&context, where - trackerOrigin_, buttons);
}

void CFrame::cancelMouseTracking() {
    SharedHold<CView> holdSelf(this);
    endTracking(true, CPoint(), buttons_);
}

void CFrame::setTimer(CView* view, std::uint64_t dueMs) {
    if (!view || closing_) return;
    for (Timer& timer : timers_)
        if (timer.view == view) {
            timer.dueMs = dueMs;
            return;
        }
    view->remember();
    timers_.push_back(Timer{view, dueMs});
}

void CFrame::cancelTimer(CView* view) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->view == view) {
            CView* held = it->view;
            // Erased first: forget() may destroy the view, and code run from there must find the
            // list consistent.
            timers_.erase(it);
            held->forget();
            return;
        }
}

std::uint64_t CFrame::nextTimerDue() const {
    std::uint64_t next = 0;
    for (const Timer& timer : timers_)
        if (next == 0 || timer.dueMs < next) next = timer.dueMs;
    return next;
}

void CFrame::runTimers() {
    if (timers_.empty() || closing_) return;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    const std::uint64_t now = os::monotonicMs();
    // One round: a timer set again by its handler runs at the next idle.
    std::vector<CView*> due;
    // Due timers leave timers_ before any handler runs, so handlers may set and cancel timers
    // without upsetting a loop over the list. The reference moves along into due and is given back
    // in the loop below, even for views skipped because the frame is closing.
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->dueMs <= now) {
            due.push_back(it->view);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    for (CView* view : due) {
        SharedHold<CView> hold(view);
        view->forget();
        if (closing_) continue;
        CPoint origin;
        if (CView* parent = view->getParentView()) {
            origin = static_cast<CViewContainer*>(parent)->childOrigin();
            parent->localToFrame(origin);
        }
        CDrawContext context(this, &surface_);
        context.setOffset(origin);
        view->onTimer(&context);
    }
}

void CFrame::platformMouseDown(const CPoint& where, long buttons, std::uint32_t timeMs) {
    if (closing_) return;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    // The button this press is of: the lowest one newly held.
    const long newly = (buttons & ~buttons_ & kMouseButtonMask) ? (buttons & ~buttons_ & kMouseButtonMask)
                                                                 : (buttons & kMouseButtonMask);
    // Isolates the lowest set bit: 6 (middle and right) gives 2. With the left button already
    // held, buttons of 5 leave 4 as newly pressed. If no bit is new, the held ones are used
    // instead.
    const long button = newly & -newly;
    buttons_ = buttons & ~kDoubleClick;
    const bool nearby = std::abs(where.x - lastPressAt_.x) <= kDoubleClickSlop &&
                        std::abs(where.y - lastPressAt_.y) <= kDoubleClickSlop;
    const std::uint32_t limit = std::uint32_t(std::max(0, window_ ? window_->doubleClickTimeMs() : 500));
    // The 32-bit difference survives a wrapped clock: from 0xFFFFFF00 to 0x64 it is 356 ms, within
    // a limit of 500. pressed_ keeps the very first press from matching the initial values, and a
    // press after a double click starts over, so four quick presses read single, double, single,
    // double.
    const bool doubleClick = pressed_ && !lastPressWasDouble_ && button == lastPressButton_ && nearby &&
                             std::uint32_t(timeMs - lastPressMs_) <= limit;
    pressed_ = true;
    lastPressMs_ = timeMs;
    lastPressAt_ = where;
    lastPressButton_ = button;
    lastPressWasDouble_ = doubleClick;
    long pressButtons = buttons & ~kDoubleClick;
    if (doubleClick) pressButtons |= kDoubleClick;

    CDrawContext context(this, &surface_);
    CPoint point = where;
    if (tracker_) {
        // A second button while one is held belongs to the press tracked.
        if (buttons & kMouseButtonMask & ~button) return;
        // No other button is held: the release of the tracked press never
        // came (the window lost the pointer); its gesture ends now.
        endTracking(true, where, buttons_);
    }
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        layer->mouse(&context, point, pressButtons);
        return;
    }
    // A press elsewhere ends the focus of the focus view (a text field
    // commits).
    if (focusView_) {
        CView* target = getViewAt(where, true);
        if (!target || !target->isWithin(focusView_)) setFocusView(nullptr);
    }
    mouse(&context, point, pressButtons);
}

void CFrame::platformMouseMoved(const CPoint& where, long buttons) {
    if (closing_) return;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    buttons_ = buttons & ~kDoubleClick;
    CDrawContext context(this, &surface_);
    // Tracking goes before the layer here and in platformMouseUp, so a gesture that opens a layer
    // still gets its moves and its release. With neither, the move is not passed on.
    if (CView* view = tracker_) {
        SharedHold<CView> hold(view);
        context.setOffset(trackerOrigin_);
        view->onMouseMoved(&context, where - trackerOrigin_, buttons_);
        return;
    }
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        layer->onMouseMoved(&context, where, buttons_);
    }
}

void CFrame::platformMouseUp(const CPoint& where, long buttons) {
    if (closing_) return;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    buttons_ = buttons & ~kDoubleClick;
    if (tracker_) {
        // The tracking ends with the last button.
        if (!(buttons_ & kMouseButtonMask)) {
            // With left and right down, letting go of right arrives with buttons 1 and takes the
            // other branch, where the view hears of it and stays tracked; letting go of left then
            // arrives with 0 and ends the tracking here.
            endTracking(false, where, buttons_);
        } else {
            CView* view = tracker_;
            SharedHold<CView> hold(view);
            CDrawContext context(this, &surface_);
            context.setOffset(trackerOrigin_);
            view->onMouseUp(&context, where - trackerOrigin_, buttons_);
        }
        return;
    }
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        CDrawContext context(this, &surface_);
        layer->onMouseUp(&context, where, buttons_);
    }
}

bool CFrame::platformWheel(const CPoint& where, float distance) {
    if (closing_) return false;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    CDrawContext context(this, &surface_);
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        return layer->onWheel(&context, where, distance);
    }
    // The wheel during a drag would change the value under the drag.
    if (tracker_) return true;
    return onWheel(&context, where, distance);
}

bool CFrame::onWheelAtPointer(float distance) {
    CPoint where;
    getCurrentLocation(where);
    return platformWheel(where, distance);
}

// Any answer but -1 from the layer is turned into 1 and stops the key there; the focus view's
// answer is returned as it is.
long CFrame::onKeyDown(VstKeyCode& key) {
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        if (layer->onKeyDown(key) != -1) return 1;
    }
    if (!focusView_) return -1;
    SharedHold<CView> hold(focusView_);
    return focusView_->onKeyDown(key);
}

long CFrame::onKeyUp(VstKeyCode& key) {
    if (CView* layer = getInputLayer()) {
        SharedHold<CView> hold(layer);
        if (layer->onKeyUp(key) != -1) return 1;
    }
    if (!focusView_) return -1;
    SharedHold<CView> hold(focusView_);
    return focusView_->onKeyUp(key);
}

long CFrame::platformKeyDown(VstKeyCode& key) {
    if (closing_) return -1;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    if (onKeyDown(key) != -1) return 1;
    return editor_ && editor_->onUnusedKey(key, true) ? 1 : -1;
}

long CFrame::platformKeyUp(VstKeyCode& key) {
    if (closing_) return -1;
    SharedHold<CView> holdSelf(this);
    const os::NotifierScope messages(notifierOf(editor_));
    if (onKeyUp(key) != -1) return 1;
    return editor_ && editor_->onUnusedKey(key, false) ? 1 : -1;
}

void CFrame::pushInputLayer(CView* layer) {
    if (!layer || closing_) return;
    layer->remember();
    layers_.push_back(layer);
}

void CFrame::removeInputLayer(CView* layer) {
    const auto it = std::find(layers_.begin(), layers_.end(), layer);
    if (it == layers_.end()) return;
    layers_.erase(it);
    layer->forget();
}

void CFrame::addOverlay(CView* view) {
    if (!view) return;
    view->remember();
    overlays_.push_back(view);
    addDamage(view->getViewSize());
}

void CFrame::removeOverlay(CView* view) {
    const auto it = std::find(overlays_.begin(), overlays_.end(), view);
    if (it == overlays_.end()) return;
    overlays_.erase(it);
    // The area is read before forget(), which may destroy the view. Damaging it repaints what lay
    // underneath.
    addDamage(view->getViewSize());
    view->forget();
}

}  // namespace VSTGUI
