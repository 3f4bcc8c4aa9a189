#include "platform/view/CFrame.h"

#include <algorithm>

#include "platform/os/Clock.h"

namespace VSTGUI {

namespace {

// Beyond this many separate damaged rectangles they are merged into one.
constexpr std::size_t kMaxDamageRects = 16;
// Poll interval of the double-click wait, milliseconds.
constexpr std::uint32_t kDoubleClickPollMs = 10;

}  // namespace

CFrame::CFrame(const CRect& rect, void* systemWindow, CEditorInterface* editor)
    : CViewContainer(CRect(0, 0, rect.width(), rect.height()), nullptr), editor_(editor), systemWindow_(systemWindow) {
    pParentFrame = this;
    window_ = currentPlatform().openWindow(systemWindow, *this, size);
    surface_.resize(size.width(), size.height());
    addDamage(size);
}

CFrame::~CFrame() {
    setFocusView(nullptr);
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
    collectDirty(this);
    for (CView* overlay : overlays_)
        if (overlay->isDirty()) {
            addDamage(overlay->getViewSize());
            overlay->setDirty(false);
        }
    if (damage_.empty()) return;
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

void CFrame::doIdleStuff() {
    if (window_) window_->pumpEvents();
    if (editor_)
        editor_->doIdleStuff();
    else
        idle();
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

bool CFrame::getCurrentLocation(CPoint& where) const {
    where = window_ ? window_->mouseLocation() : CPoint(-1, -1);
    return window_ != nullptr;
}

long CFrame::getMouseButtons() const { return window_ ? window_->mouseButtons() : 0; }

bool CFrame::waitDoubleClick() {
    if (!window_) return false;
    const std::uint64_t start = os::monotonicMs();
    const std::uint64_t limit = std::uint64_t(std::max(0, window_->doubleClickTimeMs()));
    // Presses from the window are not dispatched during the wait.
    enterModal();
    bool released = false;
    bool secondPress = false;
    while (os::monotonicMs() - start < limit) {
        const bool held = (window_->mouseButtons() & kMouseButtonMask) != 0;
        if (!held) {
            released = true;
        } else if (released) {
            secondPress = true;
            break;
        }
        window_->pumpEvents();
        os::sleepMs(kDoubleClickPollMs);
    }
    // The second press belongs to the double click: its event from the
    // window, taken now, is dropped instead of starting a press of its own.
    if (secondPress) window_->pumpEvents();
    leaveModal();
    return secondPress;
}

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

void CFrame::platformMouseDown(const CPoint& where, long buttons) {
    if (isModal() || closing_) return;
    SharedHold<CView> holdSelf(this);
    // A press elsewhere ends the focus of the focus view (a text field
    // commits).
    if (focusView_) {
        CView* target = getViewAt(where, true);
        if (!target || !target->isWithin(focusView_)) setFocusView(nullptr);
    }
    CDrawContext context(this, &surface_);
    CPoint point = where;
    mouse(&context, point, buttons);
}

bool CFrame::platformWheel(const CPoint& where, float distance) {
    if (isModal() || closing_) return false;
    SharedHold<CView> holdSelf(this);
    CDrawContext context(this, &surface_);
    return onWheel(&context, where, distance);
}

bool CFrame::onWheelAtPointer(float distance) {
    CPoint where;
    getCurrentLocation(where);
    return platformWheel(where, distance);
}

long CFrame::onKeyDown(VstKeyCode& key) {
    if (!focusView_) return -1;
    SharedHold<CView> hold(focusView_);
    return focusView_->onKeyDown(key);
}

long CFrame::onKeyUp(VstKeyCode& key) {
    if (!focusView_) return -1;
    SharedHold<CView> hold(focusView_);
    return focusView_->onKeyUp(key);
}

long CFrame::platformKeyDown(VstKeyCode& key) {
    if (closing_) return -1;
    SharedHold<CView> holdSelf(this);
    if (onKeyDown(key) != -1) return 1;
    return !isModal() && editor_ && editor_->onUnusedKey(key, true) ? 1 : -1;
}

long CFrame::platformKeyUp(VstKeyCode& key) {
    if (closing_) return -1;
    SharedHold<CView> holdSelf(this);
    if (onKeyUp(key) != -1) return 1;
    return !isModal() && editor_ && editor_->onUnusedKey(key, false) ? 1 : -1;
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
    addDamage(view->getViewSize());
    view->forget();
}

}  // namespace VSTGUI
