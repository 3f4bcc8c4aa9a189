/*
 * Maps a value in 0..1 to one of stateCount stacked images and steps it by 1 / (stateCount - 1) on
 * each press. Drawing uses stateIndex, while a press works on the stored value itself and reports
 * the result between beginEdit and endEdit.
 */
#include "editor/controls/COnOffButtonPl.h"

#include <algorithm>

using namespace VSTGUI;

namespace {

constexpr float kFrameRounding = 0.001f;
constexpr double kWrapMargin = 0.99;
constexpr double kWrapMarginLow = 0.01;

}  // namespace

COnOffButtonPl::COnOffButtonPl(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* image, int states)
    : CControlPl(rect, listener, tag), bitmap(image), stateCount(states) {
    if (bitmap) bitmap->remember();
    setKind(kKindButton);
}

COnOffButtonPl::~COnOffButtonPl() {
    if (bitmap) bitmap->forget();
}

int COnOffButtonPl::stateIndex() const {
    if (stateCount < 2) return 0;
    // The small addition keeps a value such as 2/3, slightly low in float, from being truncated to
    // the state before.
    const int frame = int(clamp01(values_[0].storedValue) * float(stateCount - 1) + kFrameRounding);
    return std::clamp(frame, 0, stateCount - 1);
}

void COnOffButtonPl::draw(CDrawContext* context) {
    CControlPl::draw(context);
    if (!bitmap) return;
    const CPoint offset(0, stateIndex() * size.height());
    if (transparent)
        bitmap->drawTransparent(context, size, offset);
    else
        bitmap->draw(context, size, offset);
}

void COnOffButtonPl::mouse(CDrawContext* context, CPoint&, long buttons) {
    beginTracking();
    stepDown = stepUp = false;
    // Fewer than two states would make the step below a division by zero; such a press sends no
    // edit.
    if (stateCount < 2 || !context) return;
    // The press's own button decides (a short press is over by now).
    const long held = buttons == -1 ? context->getMouseButtons() : buttons;
    const double step = 1.0 / double(stateCount - 1);
    absoluteChange = true;
    rightButtonEdit = buttons != -1 && (buttons & kRButton) != 0;
    const int kitTag = int(tag);
    beginEdit(kitTag);
    const double stored = values_[0].storedValue;
    double v;
    if (held & kLButton) {
        v = stored + step;
        // True when the stored value was above 0.99, which leaves room for float error. With four
        // states, 2/3 steps to 1 and stays, while 1 steps to 1.333, above 1.323, and wraps to 0.
        if (v > step + kWrapMargin) v = 0.0;
    } else {
        v = stored - step;
        // The mirror case, true for a stored value below 0.01: from 0 the step gives -0.333, below
        // -0.323, and wraps to 1.
        if (v < kWrapMarginLow - step) v = 1.0;
    }
    setValueAndNotify(context, 0, float(v));
    endEdit(kitTag);
}
