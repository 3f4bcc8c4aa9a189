/*
 * Ties one plug-in parameter to the control that shows and edits it. Binding stores the
 * parameter's range and curve, then the kind is set, and only then is the control attached,
 * because the first display refresh depends on both. Edits arrive through valueChanged() and
 * applyValue(), which steps the parameter, writes a value or passes on text; steps and written
 * values then go to sendGroupDelta(). In the other direction refreshDisplay() fetches the
 * parameter's text and puts it into the control and its label.
 */
#include "editor/Edit.h"

#include <algorithm>
#include <cmath>

#include "editor/SynthEditor.h"
#include "editor/controls/CLabelPl.h"
#include "editor/controls/CModDepthDisp.h"
#include "editor/controls/CModulFramePl.h"
#include "editor/controls/CRadioButtonPl.h"
#include "framework/plugin/Synth.h"

namespace {

float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }

}  // namespace

void Edit::bind(int tag, SynthEditor_c* owner, Synth* plugin, CModulFramePl* container) {
    if (!container) return;
    kind_ = kParameterOnly;
    parameter_ = tag;
    owner_ = owner;
    plugin_ = plugin;
    container_ = container;
    // Drops the pointers only; views added by an earlier binding stay in their container.
    forgetControls();
    bound_ = true;
    if (plugin_) {
        minimum_ = plugin_->parameterMinimum(parameter_);
        maximum_ = plugin_->parameterMaximum(parameter_);
        default_ = plugin_->parameterDefault(parameter_);
        curve_ = plugin_->parameterCurve(parameter_);
    }
}

void Edit::bindControl(CControlPl* control, int tag, SynthEditor_c* owner, Synth* plugin, CModulFramePl* container) {
    if (!control || !owner || !plugin || !container) return;
    bind(tag, owner, plugin, container);
    // Set after bind(), which resets the kind, and before attachControl(), whose refresh tests it.
    kind_ = kControl;
    attachControl(control);
}

void Edit::attachControl(CControlPl* control) {
    if (!control || !plugin_) return;
    control_ = control;
    // The default's place in the range: -64 to 64 with default 0 gives 64 / 128 = 0.5. An empty
    // range takes the middle instead of dividing by zero.
    const float position = minimum_ < maximum_ ? float(default_ - minimum_) / float(maximum_ - minimum_) : 0.5f;
    control_->setDefaultValue(applyCurve(position));
    refreshDisplay(plugin_->getParameterValue(parameter_));
    if (container_) container_->addView(control_);
}

void Edit::addRadioButtons(int tag, SynthEditor_c* owner, Synth* plugin, int x, int y, int columns, int rows,
                           bool rowMajor, VSTGUI::CBitmap* bitmap, CModulFramePl* container) {
    if (columns <= 0 || !plugin || !owner || !bitmap) return;
    bitmap_ = bitmap;
    bind(tag, owner, plugin, container);
    // A null container makes bind() return early, perhaps with bound_ still true from an earlier
    // call, so the container is compared too.
    if (!bound_ || container_ != container) return;
    kind_ = kRadio;
    // A negative row count divides the bitmap's height by all cells: 2 columns and -3 rows give 6,
    // so 120 pixels become 20. Otherwise the height is halved, whatever the row count.
    const int divisor = rows < 0 ? columns * -rows : 2;
    const VSTGUI::CRect rect(x, y, x + int(bitmap->getWidth()), y + int(bitmap->getHeight()) / divisor);
    attachControl(new CRadioButtonPl(rect, this, tag, columns, rows, rowMajor, bitmap));
}

void Edit::addModDepthDisplay(int tag, SynthEditor_c* owner, Synth* plugin, int x, int y, int width, int height,
                              const VSTGUI::CColor& color, VSTGUI::CBitmap* background, CModulFramePl* container) {
    if (!plugin || !owner || !container) return;
    bind(tag, owner, plugin, container);
    kind_ = kModDepth;
    auto* display = new CModDepthDisp(VSTGUI::CRect(x, y, x + width, y + height), this, tag, plugin, background);
    attachControl(display);
    display->setFont(VSTGUI::kNormalFontSmall);
    display->setFillColor(kModDepthFill);
    display->setColor(color);
    display->setTextAlign(VSTGUI::kCenterText);
}

void Edit::addValueLabel(int x, int y, int width, int height, const VSTGUI::CColor& color) {
    if (!plugin_ || !container_ || !owner_) return;
    // x and y are the label's centre. Halving drops an odd pixel: a width of 25 gives 12 on each
    // side, 24 in all.
    const int halfWidth = width / 2;
    const int halfHeight = height / 2;
    auto* label = new CLabelPl(VSTGUI::CRect(x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight), this, 0,
                               container_->getBackground(), VSTGUI::kNormalFontSmall, color, VSTGUI::kCenterText);
    char text[kMaxLabelText + 1] = {};
    {
        Synth::HostCallScope counted(*plugin_);
        plugin_->parameterDisplay(parameter_, text, kMaxLabelText);
    }
    label->setText(text);
    label->setMouseEnabled(false);
    valueLabel_ = label;
    container_->addView(label);
}

void Edit::setTimeScale(int scale) {
    // The kind makes the cast valid: addModDepthDisplay() sets it just before attaching a
    // CModDepthDisp.
    if (kind_ == kModDepth && control_) static_cast<CModDepthDisp*>(control_)->setTimeScale(scale);
}

void Edit::refreshText(const char* text) {
    if (!plugin_) return;
    if (textControl_) {
        if (text) {
            textControl_->setText(text);
        } else {
            char name[kMaxDisplayText + 1] = {};
            plugin_->getParameterName(parameter_, name);
            textControl_->setText(name);
        }
    }
    refreshDisplay(plugin_->getParameterValue(parameter_));
}

void Edit::refreshDisplay(float value) {
    if (!plugin_ || !bound_) return;
    // Lets through kinds 3 to 7, 9, 10, 12 and 13. invalidateControls() repeats this test, so
    // change both together.
    if (kind_ < 3 || kind_ > 13 || kind_ == 8 || kind_ == 11) return;
    char text[kMaxDisplayText + 1] = {};
    {
        Synth::HostCallScope counted(*plugin_);
        plugin_->parameterDisplay(parameter_, text, kMaxDisplayText);
    }
    if (valueLabel_) {
        valueLabel_->setText(text);
        valueLabel_->setDirty();
    }
    if (control_) {
        control_->setValue(value);
        control_->setText(text);
        control_->setDirty();
    }
}

void Edit::invalidateControls() {
    if (kind_ < 3 || kind_ > 13 || kind_ == 8 || kind_ == 11) return;
    if (valueLabel_) valueLabel_->setDirty();
    if (control_) control_->setDirty();
}

void Edit::valueChanged(VSTGUI::CDrawContext*, VSTGUI::CControl* control) {
    const float value = control ? control->getValue() : 0.0f;
    applyValue(value);
    invalidateControls();
}

// Needs a non-null plugin_, which applyValue() checks before calling; the same holds for
// writeValue().
void Edit::step(int direction) {
    Synth::HostCallScope counted(*plugin_);
    // Read before the change, since sendGroupDelta() can only fetch the new value.
    const float old = plugin_->getParameterValue(parameter_);
    plugin_->stepParameter(parameter_, direction);
    sendGroupDelta(control_, parameter_, old);
}

void Edit::writeValue(float value) {
    Synth::HostCallScope counted(*plugin_);
    const float old = plugin_->getParameterValue(parameter_);
    plugin_->setParameterAutomated(parameter_, value);
    sendGroupDelta(control_, parameter_, old);
}

void Edit::applyValue(float value) {
    if (!plugin_) return;
    const bool steps = kind_ == kModDepth || kind_ == kControl;
    // A step request replaces the control's value altogether, and up wins if both flags are set.
    if (steps && control_ && control_->stepUp) return step(+1);
    if (steps && control_ && control_->stepDown) return step(-1);
    value = clamp01(value);
    if (kind_ >= 3 && kind_ <= 10) return writeValue(value);
    if (kind_ == kControl) {
        // Here the text alone is sent: the numeric value is ignored and no group change is
        // recorded.
        if (control_ && control_->sendsText) {
            const char* text = "";
            control_->getText(text);
            Synth::HostCallScope counted(*plugin_);
            plugin_->setParameterText(parameter_, text);
            return;
        }
        writeValue(value);
    }
}

void Edit::sendGroupDelta(CControlPl* control, int parameter, float oldValue) {
    if (!plugin_ || !control || !owner_) return;
    // Read back from the plug-in, so the difference reflects the value it now reports rather than
    // the one requested.
    const float now = plugin_->getParameterValue(parameter);
    if (!control->rightButtonEdit) return;
    if (control->absoluteChange) {
        owner_->recordParameterChange(parameter, nullptr);
    } else {
        // A signed difference: 0.5 to 0.75 records +0.25. The record lives on the stack, so its
        // address is valid only during the call below.
        const GroupDeltaValue_c record(now - oldValue);
        owner_->recordParameterChange(parameter, &record);
    }
}

void Edit::controlClicked(VSTGUI::CDrawContext*, VSTGUI::CControl*, bool) {
    if (plugin_ && parameter_ >= 0) plugin_->learnController(parameter_);
}

// Bends 0..1 while keeping both ends fixed. With curve 2, x = 0.5 gives log(1 + 6.389 * 0.5) / 2 =
// 0.717; with curve -2 it gives 0.283.
float Edit::applyCurve(float x) const {
    const float c = curve_;
    // Near zero the formula tends to 0 / 0, and its limit is x itself.
    if (c >= -kFlatCurve && c <= kFlatCurve) return x;
    return std::log(1.0f + (std::exp(c) - 1.0f) * x) / c;
}

void Edit::forgetControls() {
    control_ = nullptr;
    valueLabel_ = nullptr;
    textControl_ = nullptr;
}
