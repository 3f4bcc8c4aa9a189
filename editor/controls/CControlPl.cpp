/*
 * Turns presses, drags, held steps and wheel turns into pending changes that the listener fetches.
 * For each press, mouse picks one action: a one-shot action closes at once through endPress, while
 * a drag or step stays open and is carried on by onMouseMoved, onTimer and onMouseUp. press_ says
 * which of these is running and must be tested again after a notification, because the listener
 * may have ended the press. Comparing editValue with oldValue shows what the user changed;
 * comparing storedValue with shownValue shows what needs drawing.
 */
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
    // At least one record exists whatever the count, which the uses of values_[0], front and back
    // rely on.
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
    // An overriding draw must call this one, or markIfChanged goes on finding a difference.
    for (ControlValue& record : values_) record.shownValue = record.storedValue;
    setDirty(false);
}

void CControlPl::setValue(float value) {
    values_[0].storedValue = inverse ? 1.0f - value : value;
    markIfChanged(values_[0]);
}

float CControlPl::getValue() {
    // Reading counts as taking the change: takeChangedValue then passes over this record until
    // editValue moves again.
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
    // Hands out one change per call, in record order, so a listener with several values calls
    // until it gets false; tag and value are then left as they were.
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

// Rebinds the first record only; the edit gestures of a press go on using the inherited tag
// member.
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

void CControlPl::notifyChange(CDrawContext* context) {
    if (!sendsText && !gestureOpen_) {
        // Set before the host is told, so that a change reported from within beginEdit opens no
        // second gesture.
        gestureOpen_ = true;
        beginEdit(int(tag));
    }
    notify(context);
}

void CControlPl::trackUntilRelease() {
    if (CFrame* frame = getFrame()) frame->trackMouse(this);
}

void CControlPl::repeatAfter(std::uint32_t ms) {
    // The frame where the press began is preferred, so that the timer is set and cancelled in the
    // same frame.
    if (CFrame* frame = editFrame_ ? editFrame_ : getFrame()) frame->setTimer(this, os::monotonicMs() + ms);
}

void CControlPl::endPress() {
    // The order matters: the timer is cancelled while press_ still shows a running press, the
    // state is cleared before endEdit calls out, and editFrame_ is kept until then because both
    // steps need it. A second call finds nothing open.
    if (press_ != Press::None)
        if (CFrame* frame = editFrame_ ? editFrame_ : getFrame()) frame->cancelTimer(this);
    press_ = Press::None;
    stepPending_ = false;
    tracking = false;
    if (gestureOpen_) {
        gestureOpen_ = false;
        endEdit(int(tag));
    }
    editFrame_ = nullptr;
}

void CControlPl::mouse(CDrawContext* context, CPoint& where, long buttons) {
    // A further button pressed during a drag or held step starts no new press.
    if (tracking || !context) return;
    if (buttons == -1) buttons = context->getMouseButtons();
    SharedHold<CView> hold(this);
    CFrame* frame = getFrame();
    editFrame_ = frame;
    pressButtons_ = buttons;
    pointer_ = where;
    if (listenerPl) listenerPl->controlClicked(context, this, (buttons & kRButton) != 0);
    beginTracking();
    lastPoint = where;

    ControlValue& first = values_[0];
    const float v = inverse ? 1.0f - first.storedValue : first.storedValue;
    // editValue is in parameter space: an inverse control storing 0.3 starts at 0.7. With both
    // fields equal, nothing is pending in this record when the press begins.
    first.editValue = first.oldValue = v;
    startValue = v;
    stepDown = stepUp = absoluteChange = rightButtonEdit = false;
    gestureOpen_ = false;
    stepPending_ = false;
    dragStarted_ = false;
    if (frame) frame->setFocusView(this);

    // The first matching branch wins, so Control takes precedence over a double click and over
    // Alt.
    if (sendsText) {
        if (handlePress(where)) {
            rightButtonEdit = (buttons & kRButton) != 0;
            notify(context);
        }
    } else if (buttons & kControl) {
        values_[0].editValue = values_[0].defaultValue;
        absoluteChange = true;
        rightButtonEdit = (buttons & kRButton) != 0;
        notifyChange(context);
    } else if (doubleClickEnabled && (buttons & kDoubleClick)) {
        onDoubleClick();
        notifyChange(context);
    } else if ((buttons & kAlt) && (buttons & kPressButtons)) {
        // With top 10 and bottom 30 the middle is 20, so y 15 steps up and y 20 steps down.
        stepUp = where.y < (size.top + size.bottom) / 2;
        stepDown = !stepUp;
        rightButtonEdit = (buttons & kRButton) != 0;
        tracking = true;
        // Set before notifyChange, so that a listener can end the press during the call and the
        // test after it then arms no timer.
        press_ = Press::Step;
        trackUntilRelease();
        notifyChange(context);
        if (press_ == Press::Step) repeatAfter(kRepeatMs);
        return;
    } else if (buttons & kPressButtons) {
        tracking = true;
        press_ = Press::Drag;
        trackUntilRelease();
        if (!doubleClickEnabled) dragTo(context, where);
        return;
    }
    endPress();
}

void CControlPl::dragTo(CDrawContext* context, const CPoint& point) {
    dragStarted_ = true;
    pointer_ = point;
    const float mouseValue = clamp01(valueFromMouse(point, (pressButtons_ & kShift) != 0));
    ControlValue& record = values_[0];
    // The pointer gives a display value: on an inverse control 0.25 becomes 0.75.
    record.editValue = inverse ? 1.0f - mouseValue : mouseValue;
    rightButtonEdit = (pressButtons_ & kRButton) != 0;
    // oldValue catches up when the listener takes the value; until then each further move reports
    // the change again. A step is reported even when the value is the same.
    if (record.editValue != record.oldValue || stepUp || stepDown) notifyChange(context);
    lastPoint = point;
    // A step set by the value (plus and minus areas) repeats while held.
    stepPending_ = (stepUp || stepDown) && press_ == Press::Drag;
    if (stepPending_) repeatAfter(kRepeatMs);
}

void CControlPl::onMouseMoved(CDrawContext* context, const CPoint& where, long buttons) {
    if (press_ == Press::None) return;
    pressButtons_ = buttons;
    pointer_ = where;
    // A step takes its place once, at the press; a repeating drag step
    // takes the pointer at its next repetition.
    if (press_ == Press::Drag && !stepPending_) dragTo(context, where);
}

void CControlPl::onMouseUp(CDrawContext*, const CPoint&, long buttons) {
    if (press_ == Press::None) return;
    pressButtons_ = buttons;
    // With both buttons down, letting go of one keeps the press going; it ends when neither is
    // held.
    if (buttons & kPressButtons) return;
    endPress();
}

void CControlPl::onMouseCancel() { endPress(); }

void CControlPl::onTimer(CDrawContext* context) {
    SharedHold<CView> hold(this);
    if (press_ == Press::Step) {
        rightButtonEdit = (pressButtons_ & kRButton) != 0;
        notifyChange(context);
        if (press_ == Press::Step) repeatAfter(kRepeatMs);
    } else if (press_ == Press::Drag && stepPending_) {
        // Cleared first, since dragTo decides afresh whether the step goes on and sets the timer
        // again.
        stepPending_ = false;
        dragTo(context, pointer_);
    }
}

bool CControlPl::onWheel(CDrawContext* context, const CPoint&, float distance) {
    // Plain areas and trigger pads take no wheel; neither do on/off bars
    // (their change is a text) nor flip areas (each notch would flip).
    if (kind == kKindPlain || kind == kKindTriggerPad || kind == kKindOnOffBar || kind == kKindFlipArea) return true;
    // The wheel sends a direction, not a value: editValue stays as it is, and the listener reads
    // stepUp or stepDown.
    stepUp = distance > 0;
    stepDown = distance < 0;
    // Copied so that both ends of the gesture name the same tag, even if the listener changes it
    // in between.
    const int kitTag = int(tag);
    beginEdit(kitTag);
    notify(context);
    endEdit(kitTag);
    return true;
}
