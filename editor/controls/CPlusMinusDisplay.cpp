/*
 * Combines a value text with two press areas. valueFromMouse decides what a pointer position
 * means: inside an area it raises stepUp or stepDown and leaves the value alone, elsewhere it
 * turns vertical movement into a new value. The three inner rectangles share the control's
 * coordinates and so have to move with it.
 */
#include "editor/controls/CPlusMinusDisplay.h"

#include "editor/controls/DisplayText.h"

using namespace VSTGUI;

namespace {

// Both edges belong to the area.
bool insideWithEdges(const CRect& r, const CPoint& p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

CPlusMinusDisplay::CPlusMinusDisplay(const CRect& rect, CControlListenerPl* listener, int tag, const CRect& text,
                                     const CRect& plus, const CRect& minus, CBitmap* bitmap, int fontId,
                                     const CColor& textColor)
    : CControlPl(rect, listener, tag),
      backgroundOffset(text.left, text.top),
      textRect(text),
      plusRect(plus),
      minusRect(minus),
      background(bitmap),
      font(fontId) {
    if (background) background->remember();
    color = textColor;
    showsText = true;
    setKind(kKindPlusMinus);
}

CPlusMinusDisplay::~CPlusMinusDisplay() {
    if (background) background->forget();
}

float CPlusMinusDisplay::valueFromMouse(const CPoint& point, bool fine) {
    // Cleared on each call, so a pointer that has left an area no longer asks for a step.
    stepUp = stepDown = false;
    // Plus is tested first and wins where the areas overlap or share an edge.
    if (insideWithEdges(plusRect, point)) {
        stepUp = true;
        return values_[0].storedValue;
    }
    if (insideWithEdges(minusRect, point)) {
        stepDown = true;
        return values_[0].storedValue;
    }
    // Moving up raises the value: 25 pixels add 0.1, or 0.01 when fine. The result is not clamped
    // here.
    return values_[0].editValue + float(lastPoint.y - point.y) * (fine ? kFineStep : kStep);
}

void CPlusMinusDisplay::draw(CDrawContext* context) {
    if (background) background->draw(context, textRect, backgroundOffset);
    drawDisplayText(context, shownText.c_str(), textRect, font, color, context->getFillColor(), kCenterText);
    CControlPl::draw(context);
}

// Shifts the inner rectangles by the movement of the top left corner, measured against the old
// size before the base class receives the new one. A change of width or height does not scale
// them, and backgroundOffset keeps its place in the bitmap.
void CPlusMinusDisplay::setViewSize(CRect& rect, bool invalidate) {
    const CCoord dx = rect.left - size.left, dy = rect.top - size.top;
    textRect.offset(dx, dy);
    plusRect.offset(dx, dy);
    minusRect.offset(dx, dy);
    CControlPl::setViewSize(rect, invalidate);
}
