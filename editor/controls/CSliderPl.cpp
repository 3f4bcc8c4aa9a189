/*
 * Moves a value by pointer distance and places a handle bitmap along the control to match.
 * Dragging is relative to lastPoint, not to the handle, so its speed does not depend on the
 * slider's length. Drawing restores the track's background before the handle, which would
 * otherwise leave its old picture behind.
 */
#include "editor/controls/CSliderPl.h"

using namespace VSTGUI;

CSliderPl::CSliderPl(const CRect& track, const CRect& rect, CControlListenerPl* listener, int tag,
                     CBitmap* handleBitmap, CBitmap* backgroundBitmap)
    : CControlPl(rect, listener, tag),
      backgroundOffset(track.left, track.top),
      trackRect(track),
      horizontal(rect.width() > rect.height()) {
    // Without both bitmaps the slider keeps neither and no kind.
    if (!handleBitmap || !backgroundBitmap) return;
    // Both references are taken together here, and the destructor releases whichever pointers are
    // set.
    handle = handleBitmap;
    background = backgroundBitmap;
    handle->remember();
    background->remember();
    handleWidth = handle->getWidth();
    handleHeight = handle->getHeight();
    setKind(kKindSlider);
}

CSliderPl::~CSliderPl() {
    if (handle) handle->forget();
    if (background) background->forget();
}

float CSliderPl::valueFromMouse(const CPoint& point, bool fine) {
    const float k = fine ? kFineStep : kStep;
    const CCoord d = horizontal ? point.x - lastPoint.x : lastPoint.y - point.y;
    // Right or up raises the value: 50 pixels add 0.3, or 0.03 when fine, held within 0..1.
    return clamp01(values_[0].editValue + float(d) * k);
}

void CSliderPl::draw(CDrawContext* context) {
    const float v = values_[0].storedValue;
    if (background) background->draw(context, trackRect, backgroundOffset);
    if (handle) {
        CCoord x, y;
        if (horizontal) {
            // The handle's own width is taken off the travel: 120 pixels with a handle of 20 leave
            // 100, so 0.5 puts it 50 from the left.
            x = size.left + CCoord(float(size.right - handleWidth - size.left) * v);
            y = size.top;
        } else {
            x = size.left;
            // Value 0 rests on the bottom edge and 1 reaches the top: with height 120 and a handle
            // of 20, 1 gives bottom - 100 - 20.
            y = size.bottom - CCoord(float(size.bottom - size.top - handleHeight) * v) - handleHeight;
        }
        handlePosition = CPoint(x, y);
        handle->drawTransparent(context, CRect(x, y, x + handleWidth, y + handleHeight));
    }
    CControlPl::draw(context);
}

void CSliderPl::setViewSize(CRect& rect, bool invalidate) {
    // Measured against the old size, so it has to come before the base call. The orientation
    // chosen at construction is not worked out again.
    trackRect.offset(rect.left - size.left, rect.top - size.top);
    CControlPl::setViewSize(rect, invalidate);
}
