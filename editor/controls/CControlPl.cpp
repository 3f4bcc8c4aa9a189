#include "editor/controls/CControlPl.h"

#include <cmath>

#include "platform/os/Clock.h"
#include "platform/view/CFrame.h"

using namespace VSTGUI;

namespace {

constexpr long kPressButtons = kLButton | kRButton;

}  // namespace

CControlPl::CControlPl(const CRect& rect, CControlListenerPl* listener, int tag)
    : CControl(rect, listener, tag), listenerPl(listener) {
    initValues(1);
    values_[0].tag = tag;
    kind = kKindPlain;
}

CControlPl::CControlPl(const CRect& rect, CControlListenerPl* listener, int tag, int count)
    : CControl(rect, listener, tag), listenerPl(listener) {
    initValues(count);
    values_[0].tag = tag;
    kind = kKindMultiValue;
}

void CControlPl::initValues(int count) {
    stepDown = stepUp = sendsText = showsText = rightButtonEdit = circularLocked = doubleClickEnabled = false;
    circular = true;
    outText = "";
    shownText.clear();
    startValue = kNoStartValue;
    setDirty(true);
    values_.assign(std::size_t(count < 1 ? 1 : count), ControlValue());
}

float CControlPl::clamp01(float value) {
    if (!(value >= 0.0f)) return 0.0f;  // also an undefined value
    return value > 1.0f ? 1.0f : value;
}

void CControlPl::markIfChanged(const ControlValue& record) {
    if (record.storedValue != record.shownValue) setDirty(true);
}

void CControlPl::draw(CDrawContext*) {
    for (ControlValue& record : values_) record.shownValue = record.storedValue;
    setDirty(false);
}

void CControlPl::setValue(float value) {
    values_[0].storedValue = inverse ? 1.0f - value : value;
    markIfChanged(values_[0]);
}

float CControlPl::getValue() {
    values_[0].oldValue = values_[0].editValue;
    return values_[0].editValue;
}

void CControlPl::setDefaultValue(float value) { values_[0].defaultValue = clamp01(value); }

void CControlPl::setValueOfTag(int tag, float value) {
    for (ControlValue& record : values_) {
        if (record.tag != tag) continue;
        const float v = clamp01(value);
        record.storedValue = inverse ? 1.0f - v : v;
        markIfChanged(record);
        return;
    }
}

bool CControlPl::takeChangedValue(int& tag, float& value) {
    for (ControlValue& record : values_) {
        if (record.editValue == record.oldValue) continue;
        tag = record.tag;
        value = record.editValue;
        record.oldValue = record.editValue;
        return true;
    }
    return false;
}

void CControlPl::setCircularMode(bool on) {
    if (!circularLocked) circular = on;
}

void CControlPl::lockCircularMode(bool locked) { circularLocked = locked; }

void CControlPl::setTagAt(int index, int tag) {
    if (index >= 0 && index < getCount()) values_[std::size_t(index)].tag = tag;
}

void CControlPl::setDefaultOfTag(int tag, float value) {
    for (ControlValue& record : values_)
        if (record.tag == tag) {
            record.defaultValue = clamp01(value);
            return;
        }
}

void CControlPl::enableDoubleClick(bool on) { doubleClickEnabled = on; }

float CControlPl::valueFromMouse(const CPoint& point, bool) { return valueAtPoint(point); }

void CControlPl::getText(const char*& text) const { text = outText; }

void CControlPl::setText(const char* text) {
    if (!text || !(sendsText || showsText)) return;
    if (shownText == text) return;
    shownText = text;
    setDirty(true);
}

void CControlPl::setBoundTag(int tag) { values_[0].tag = tag; }

void CControlPl::setKind(int code) { kind = code; }

void CControlPl::setColor(const CColor& newColor) {
    if (newColor == color) return;
    color = newColor;
    setDirty(true);
}

int CControlPl::getTagAt(int index) const {
    if (index < 0) return values_.front().tag;
    if (index >= getCount()) return values_.back().tag;
    return values_[std::size_t(index)].tag;
}

void CControlPl::setValueAndNotify(CDrawContext* context, int index, float value) {
    if (index < 0 || index >= getCount()) return;
    values_[std::size_t(index)].editValue = value;
    notify(context);
}

void CControlPl::beginTracking() {
    for (ControlValue& record : values_) record.oldValue = record.storedValue;
}

void CControlPl::beginEdit(int editTag) {
    if (CFrame* frame = getFrame()) {
        editFrame_ = frame;
        frame->setFocusView(this);
        frame->beginEdit(editTag);
    }
}

void CControlPl::endEdit(int editTag) {
    // The gesture ends where it began, even when a listener took the control
    // out of its frame meanwhile.
    CFrame* frame = editFrame_ ? editFrame_ : getFrame();
    editFrame_ = nullptr;
    if (frame) frame->endEdit(editTag);
}

void CControlPl::notify(CDrawContext* context) {
    if (listenerPl) listenerPl->valueChanged(context, this);
}

long CControlPl::waitForRepeat(VSTGUI::CDrawContext* context) {
    long buttons = 0;
    for (int i = 0; i < kStepsPerRepeat; ++i) {
        buttons = context->getMouseButtons();
        if (!(buttons & kPressButtons)) break;
        os::sleepMs(kStepSleepMs);
        idleStuff();
    }
    return buttons;
}

void CControlPl::idleStuff() {
    if (CFrame* frame = getFrame()) frame->doIdleStuff();
}

void CControlPl::mouse(CDrawContext* context, CPoint&, long) {
    if (tracking || !context) return;
    tracking = true;
    const int kitTag = int(tag);
    long buttons = context->getMouseButtons();
    if (listenerPl) listenerPl->controlClicked(context, this, (buttons & kRButton) != 0);
    beginTracking();
    const bool doubleClick = doubleClickEnabled && context->waitDoubleClick();
    CPoint point;
    context->getMouseLocation(point);
    lastPoint = point;

    ControlValue& first = values_[0];
    const float v = inverse ? 1.0f - first.storedValue : first.storedValue;
    first.editValue = first.oldValue = v;
    startValue = v;
    stepDown = stepUp = absoluteChange = rightButtonEdit = false;
    if (!sendsText) beginEdit(kitTag);

    if (sendsText) {
        if (handlePress(point)) {
            rightButtonEdit = (buttons & kRButton) != 0;
            notify(context);
        }
    } else if (buttons & kControl) {
        values_[0].editValue = values_[0].defaultValue;
        absoluteChange = true;
        rightButtonEdit = (buttons & kRButton) != 0;
        notify(context);
    } else if (doubleClick) {
        onDoubleClick();
        notify(context);
    } else if (buttons & kAlt) {
        if (buttons & kPressButtons) {
            stepUp = point.y < (size.top + size.bottom) / 2;
            stepDown = !stepUp;
            do {
                rightButtonEdit = (buttons & kRButton) != 0;
                notify(context);
                buttons = waitForRepeat(context);
            } while (buttons & kPressButtons);
        }
    } else if (buttons & kPressButtons) {
        do {
            const float mouseValue = clamp01(valueFromMouse(point, (buttons & kShift) != 0));
            ControlValue& record = values_[0];
            record.editValue = inverse ? 1.0f - mouseValue : mouseValue;
            rightButtonEdit = (buttons & kRButton) != 0;
            if (record.editValue != record.oldValue || stepUp || stepDown) notify(context);
            idleStuff();
            for (int i = 0; i < kStepsPerRepeat && (stepUp || stepDown) && buttons != 0; ++i)
                os::sleepMs(kStepSleepMs);
            lastPoint = point;
            buttons = context->getMouseButtons();
            context->getMouseLocation(point);
        } while (buttons & kPressButtons);
    }

    if (!sendsText) endEdit(kitTag);
    tracking = false;
}

bool CControlPl::onWheel(CDrawContext* context, const CPoint&, float distance) {
    // Plain areas and trigger pads take no wheel; neither do on/off bars
    // (their change is a text) nor flip areas (each notch would flip).
    if (kind == kKindPlain || kind == kKindTriggerPad || kind == kKindOnOffBar || kind == kKindFlipArea) return true;
    stepUp = distance > 0;
    stepDown = distance < 0;
    const int kitTag = int(tag);
    beginEdit(kitTag);
    notify(context);
    idleStuff();
    endEdit(kitTag);
    return true;
}
