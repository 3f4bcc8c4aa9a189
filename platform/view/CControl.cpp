/*
 * Keeps a control's value, tells its listener of user changes and paints the value as text.
 * Control-click and wheel changes mark the view dirty and call valueChanged between beginEdit and
 * endEdit, which reach the host through the frame. setValue only stores the number, without
 * limiting it, and isDirty notices the change by comparing value with oldValue.
 */
#include "platform/view/CControl.h"

#include <cstdio>

#include "platform/view/CFrame.h"

namespace VSTGUI {

// --------------------------------------------------------------- CControl

CControl::CControl(const CRect& rect, CControlListener* controlListener, long controlTag, CBitmap* background)
    : CView(rect), listener(controlListener), tag(controlTag) {
    if (background) setBackground(background);
}

void CControl::setValue(float newValue) { value = newValue; }

float CControl::getValue() { return value; }

void CControl::bounceValue() {
    if (value > vmax)
        value = vmax;
    else if (value < vmin)
        value = vmin;
}

bool CControl::checkDefaultValue(CDrawContext* context, long button) {
    // The whole button mask must match: Control plus left is 16 + 1 = 17, while adding Shift gives
    // 25 and is refused.
    if (button != (kControl | kLButton)) return false;
    beginEdit();
    value = defaultValue;
    setDirty();
    if (listener) listener->valueChanged(context, this);
    endEdit();
    return true;
}

void CControl::beginEdit() {
    if (CFrame* frame = getFrame()) frame->beginEdit(tag);
}

void CControl::endEdit() {
    if (CFrame* frame = getFrame()) frame->endEdit(tag);
}

bool CControl::onWheel(CDrawContext* context, const CPoint&, float distance) {
    const float before = value;
    value += distance * wheelInc;
    bounceValue();
    // At a limit nothing moves, so no gesture is sent, yet the wheel counts as handled: with a
    // maximum of 1, 0.95 plus 0.1 stops at 1 and the next step up ends here.
    if (value == before) return true;
    setDirty();
    beginEdit();
    if (listener) listener->valueChanged(context, this);
    endEdit();
    return true;
}

bool CControl::isDirty() const { return value != oldValue || CView::isDirty(); }

void CControl::setDirty(bool dirty) {
    CView::setDirty(dirty);
    // Cleaning makes the current value the reference for isDirty; setDirty(true) leaves oldValue
    // alone.
    if (!dirty) oldValue = value;
}

// ---------------------------------------------------------- CParamDisplay

CParamDisplay::CParamDisplay(const CRect& rect, CBitmap* background, long displayStyle)
    : CControl(rect, nullptr, 0, background), style(displayStyle) {}

void CParamDisplay::draw(CDrawContext* context) {
    // A converter gets no buffer size, so it must stay within 256 characters including the
    // terminator.
    char text[256] = {};
    if (stringConvert)
        stringConvert(value, text);
    else
        std::snprintf(text, sizeof text, "%2.2f", double(value));
    drawText(context, text);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, CBitmap* newBackground) {
    if (style & kNoDrawStyle) return;
    CBitmap* background = newBackground ? newBackground : pBackground;
    if (background) {
        if (getTransparency())
            background->drawTransparent(context, size, backOffset);
        else
            background->draw(context, size, backOffset);
    } else if (!getTransparency()) {
        context->setFillColor(backColor);
        context->fillRect(size);
    }
    if (style & (k3DIn | k3DOut)) {
        context->setFrameColor(frameColor);
        context->drawRect(size);
    }
    if (!(style & kNoTextStyle) && text) {
        context->setFont(fontId, 0, txtFace);
        context->setFontColor(fontColor);
        context->drawFittedString(text, textArea(), horiTxtAlign);
    }
}

CRect CParamDisplay::textArea() const {
    CRect area = size;
    area.inset(1, 0);
    area.right -= textInsetRight;
    // With a view spanning 10..60 and a right inset of 12 the text gets 11..47; an inset wider
    // than the view gives zero width, not a negative one.
    if (area.right < area.left) area.right = area.left;
    return area;
}

}  // namespace VSTGUI
