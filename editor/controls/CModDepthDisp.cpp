/*
 * Edits and shows a depth centred on 0.5, as a plain number or, when timeScale is positive, as a
 * signed time. Drags go through valueAtPoint, which bends the distance from the centre line with
 * one of two curves and adds it to startValue. A double click swaps the edit value with
 * previousValue, which drags and changes from outside reset.
 */
#include "editor/controls/CModDepthDisp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/controls/DisplayText.h"

using namespace VSTGUI;

namespace {

// Drag curve without a time scale: pixels above the centre line made steeper
// in bands of 30 pixels; 3000 steep pixels are the whole depth.
float steepDepth(float a) {
    // The bands meet without a jump: both neighbours give 30 at 30, 90 at 60, 180 at 90 and 360 at
    // 120. Changing one slope means changing the later constants too.
    if (a <= 30) return a;
    if (a <= 60) return 2 * a - 30;
    if (a <= 90) return 3 * a - 90;
    if (a <= 120) return 6 * a - 360;
    return 9 * a - 720;
}

// Drag curve of times: steeper still, since times span more.
float steepTime(float a) {
    if (a <= 30) return a;
    if (a <= 60) return 2 * a - 30;
    if (a <= 90) return 4 * a - 150;
    if (a <= 120) return 8 * a - 510;
    return 16 * a - 1470;
}

constexpr float kDepthPixelsPerHalf = 1500.0f;
// Matches the 200 in displayText: with any time scale, one steepened pixel moves the shown time by
// one hundredth.
constexpr float kTimePixelsPerUnit = 200.0f;
// Lies just above kNoPrevious (-1), so the marker is recognised without an exact float comparison.
constexpr float kPreviousThreshold = -0.99f;
constexpr float kCentre = 0.5f;

}  // namespace

CModDepthDisp::CModDepthDisp(const CRect& rect, CControlListenerPl* listener, int tag, Synth*, CBitmap* bitmap)
    : CControlPl(rect, listener, tag), background(bitmap), backgroundOffset(rect.left, rect.top) {
    if (background) background->remember();
    setKind(kKindModDepth);
    doubleClickEnabled = true;
    color = kBlackCColor;
}

CModDepthDisp::~CModDepthDisp() {
    if (background) background->forget();
}

std::string CModDepthDisp::displayText() const {
    const float stored = values_[0].storedValue;
    char text[32];
    if (timeScale > 0) {
        const float t = float(timeScale);
        // Hundredths of a unit, from -100t to 100t: with t = 4, a stored 0.75 gives 200, shown as
        // "2:00".
        const float x = stored * t * 200.0f - t * 100.0f;
        // Rounds half away from zero; a value that is not finite becomes 0, because converting it
        // to long would be undefined.
        const long u = std::isfinite(x) ? long(x + (x < 0 ? -0.5f : 0.5f)) : 0;
        // The sign is printed separately, as -50 / 100 is 0 and would lose it: -50 shows as
        // "-0:50".
        if (u < 0)
            std::snprintf(text, sizeof text, "-%1ld:%02ld", -u / 100, -u % 100);
        else
            std::snprintf(text, sizeof text, "%1ld:%02ld", u / 100, u % 100);
    } else {
        std::snprintf(text, sizeof text, "%1.4f", double(2.0f * stored - 1.0f));
    }
    return text;
}

void CModDepthDisp::draw(CDrawContext* context) {
    const std::string text = displayText();
    if (background) background->draw(context, size, backgroundOffset);
    drawDisplayText(context, text.c_str(), size, font, color, fillColor, alignment);
    CControlPl::draw(context);
}

void CModDepthDisp::setValue(float value) {
    // Setting the value already held keeps the remembered depth; a different one makes it stale.
    if (value != values_[0].editValue) previousValue = kNoPrevious;
    CControlPl::setValue(value);
}

// Writes editValue directly, since setValue would drop the remembered depth. From 0.8 the first
// call stores 0.8 and sets 0.5; the second restores 0.8 and clears the memory.
void CModDepthDisp::onDoubleClick() {
    ControlValue& first = values_[0];
    if (previousValue > kPreviousThreshold) {
        first.editValue = previousValue;
        previousValue = kNoPrevious;
    } else {
        previousValue = first.editValue;
        first.editValue = kCentre;
    }
}

float CModDepthDisp::valueAtPoint(const CPoint& point) {
    previousValue = kNoPrevious;
    const CCoord centre = size.top + (size.bottom - size.top) / 2;
    if (timeScale <= 0) {
        const CCoord d = centre - point.y;
        const float a = steepDepth(float(std::abs(d)));
        const float sign = d > 0 ? 1.0f : (d < 0 ? -1.0f : 0.0f);
        // Reduces to startValue + sign * a / 3000: 45 pixels above the centre steepen to 60 and
        // add 0.02. The result is not clamped here.
        return (sign * a * (1.0f / kDepthPixelsPerHalf) + 1.0f) * 0.5f + startValue - 0.5f;
    }
    const CCoord d = point.y - centre;
    const float a = steepTime(float(std::abs(d)));
    const float sign = d > 0 ? 1.0f : (d < 0 ? -1.0f : 0.0f);
    // Here d grows downwards, the reverse of the branch above, so subtracting still makes an
    // upward drag raise the value.
    return startValue - sign * a / (float(timeScale) * kTimePixelsPerUnit);
}
