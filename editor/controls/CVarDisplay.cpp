/*
 * Shows a parameter as text and turns vertical dragging into a new value. The constructor loads
 * the range through setRange, displayText builds the string from shownText or the stored value,
 * and draw paints it over the background. valueFromMouse only computes the dragged value and
 * stores nothing.
 */
#include "editor/controls/CVarDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/controls/DisplayText.h"
#include "framework/plugin/Synth.h"

using namespace VSTGUI;

namespace {

// Decimals beyond this add nothing a display can show.
constexpr int kMaxDecimals = 9;
// Level steps per decibel.
constexpr int kLevelStepsPerDb = 5;

}  // namespace

CVarDisplay::CVarDisplay(const CRect& rect, CControlListenerPl* listener, int tag, Synth* plugin, CBitmap* bitmap)
    : CControlPl(rect, listener, tag), background(bitmap), backgroundOffset(rect.left, rect.top) {
    if (background) background->remember();
    if (plugin)
        setRange(plugin->parameterType(tag), plugin->parameterMinimum(tag), plugin->parameterMaximum(tag),
                 plugin->parameterWidth(tag));
    setKind(kKindValueDisplay);
    showsText = true;
    color = kBlackCColor;
}

CVarDisplay::~CVarDisplay() {
    if (background) background->forget();
}

void CVarDisplay::setRange(int type, int low, int high, int width) {
    parameterType = type;
    minimum = low;
    maximum = high;
    decimals = short(std::clamp(width, 0, kMaxDecimals));
}

std::string CVarDisplay::displayText() const {
    if (!shownText.empty()) return shownText.substr(0, kMaxText);
    const float stored = values_[0].storedValue;
    char text[64];
    if (parameterType == kLevelType) {
        // With a range of 0 to 500, a stored 0.5 gives step 250, shown as 50. Division drops the
        // rest, so steps 1 to 4 show 0 while the minimum itself shows "-oo".
        const int n = minimum + int(stored * float(maximum - minimum));
        if (n == minimum) return "-oo";
        std::snprintf(text, sizeof text, "%d", n / kLevelStepsPerDb);
        return text;
    }
    const float p = std::pow(10.0f, float(decimals));
    // The range is in whole units of the last decimal: 0 to 1000 with one decimal and a stored
    // 0.25 gives 25.0.
    const double shown = double(stored * float(maximum - minimum) / p + float(minimum) / p);
    std::snprintf(text, sizeof text, "%0.*f", int(decimals), std::isfinite(shown) ? shown : 0.0);
    return std::string(text).substr(0, kMaxText);
}

void CVarDisplay::draw(CDrawContext* context) {
    const std::string text = displayText();
    if (background) background->draw(context, size, backgroundOffset);
    drawDisplayText(context, text.c_str(), size, font, color, fillColor, alignment);
    CControlPl::draw(context);
}

float CVarDisplay::valueFromMouse(const CPoint& point, bool fine) {
    // y grows downwards, so moving up raises the value: 50 pixels add 0.2, or 0.02 in fine mode.
    const float k = fine ? kFineStep : kStep;
    return clamp01(values_[0].editValue + float(lastPoint.y - point.y) * k);
}
