#include "editor/controls/CKnobPl.h"

#include <cmath>

using namespace VSTGUI;

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Radians added to the start angle: the arc's origin lies below the knob.
constexpr double kStartAngleOffset = 2.618;
// A range of this many degrees or more wraps around.
constexpr float kEndlessRange = 359.99f;
// Angle scale of a knob with no range.
constexpr float kNoRangeScale = 999999999.9f;
// Circular movement: a jump larger than this crossed the gap below the knob.
constexpr float kJumpGuard = 0.7f;
// The drawn arc: radians per unit value and the value at its start.
constexpr double kArcRadiansPerValue = 5.235987755983;
constexpr double kArcValueOffset = 0.2;

}  // namespace

CKnobPl::CKnobPl(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* backgroundBitmap,
                 CBitmap* handleBitmap, float range, float start)
    : CControlPl(rect, listener, tag),
      endless(range >= kEndlessRange),
      background(backgroundBitmap),
      handle(handleBitmap),
      backgroundOffset(rect.left, rect.top),
      angleRange(range),
      angleScale(range == 0.0f ? kNoRangeScale : float(360.0 / (double(range) * kTwoPi))) {
    if (background) background->remember();
    if (handle) handle->remember();
    double a = double(start) * (1.0 / 360.0) * kTwoPi + kStartAngleOffset;
    // Into 0..2π; the loop count is bounded by the finite float range.
    if (std::isfinite(a)) {
        a = std::fmod(a, kTwoPi);
        if (a < 0) a += kTwoPi;
    } else {
        a = 0;
    }
    startAngle = float(a);
    setKind(kKindKnob);
}

CKnobPl::~CKnobPl() {
    if (background) background->forget();
    if (handle) handle->forget();
}

void CKnobPl::setSensitivity(float factor) {
    if (!(factor >= 0.01f)) factor = 0.01f;
    if (factor > 2.0f) factor = 2.0f;
    sensitivity *= factor;
}

float CKnobPl::valueFromMouse(const CPoint& point, bool fine) {
    return circular ? valueFromAngle(point, fine) : valueFromDrag(point, fine);
}

float CKnobPl::valueFromAngle(const CPoint& point, bool) {
    const CCoord dx = point.x - size.left - (size.right - size.left) / 2;
    const CCoord dy = point.y - size.top - (size.bottom - size.top) / 2;
    if (dx == 0 && dy == 0) return values_[0].editValue;
    const double theta = std::atan2(double(dx), double(-dy));
    const float v = clamp01(float((theta + double(startAngle)) * double(angleScale)));
    const float stored = values_[0].storedValue;
    if (!endless && std::fabs(v - stored) > kJumpGuard) return stored;
    return v;
}

float CKnobPl::valueFromDrag(const CPoint& point, bool fine) {
    const float k = fine ? 10.0f : 1.0f;
    const float current = inverse ? 1.0f - values_[0].editValue : values_[0].editValue;
    float v = float(lastPoint.y - point.y) / (k * sensitivity) * 0.5f + current;
    if (!std::isfinite(v)) return current;
    if (endless) {
        // Whole turns off: above 1 down to 0..1 (1 stays 1), below 0 up.
        if (v > 1.0f) v -= std::ceil(v - 1.0f);
        if (v < 0.0f) v += std::ceil(-v);
        return v;
    }
    return clamp01(v);
}

void CKnobPl::draw(CDrawContext* context) {
    CControlPl::draw(context);
    if (background) background->draw(context, size, backgroundOffset);
    if (!handle) return;
    const CCoord w = size.width() - handle->getWidth(), h = size.height() - handle->getHeight();
    const CCoord cx = size.left + size.width() / 2, cy = size.top + size.height() / 2;
    const double a = (double(values_[0].storedValue) - kArcValueOffset) * kArcRadiansPerValue;
    const CCoord x = cx - CCoord(std::cos(a) * w * 0.5 + 0.5);
    const CCoord y = cy - CCoord(std::sin(a) * h * 0.5 + 0.5);
    const CCoord hw = handle->getWidth() / 2, hh = handle->getHeight() / 2;
    handle->drawTransparent(context, CRect(x - hw, y - hh, x + hw, y + hh));
}
