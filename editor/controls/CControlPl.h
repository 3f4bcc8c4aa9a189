// Base of the editor's own controls. A control keeps one or more bound
// values (ControlValue, each bound to a tag), reports pending changes to a
// CControlListenerPl, and owns the shared mouse behaviour: the press
// notification for controller learning, Control-click to the default, the
// double-click action, the Alt-click step with auto-repeat and the drag, in
// which a subclass only answers the value for a pointer position.
//
// Values are 0..1. storedValue is what the editor gave (display space, 1 − x
// when inverse), editValue what the user set (parameter space); a listener
// takes a change with takeChangedValue (or getValue for one value), or reads
// stepUp / stepDown, or the text (sendsText).
//
// The gesture runs from the press event to the release event: the control
// tracks the mouse through the frame (CFrame::trackMouse), takes a value at
// each move, and repeats a held step through the frame's timers (every
// 200 ms: five steps of 40 ms); no handler waits for the user. The host
// hears one edit gesture around the changes of a press (begun at the first
// change, ended at the release), and none for a press that changes
// nothing. A control that answers double clicks takes the first press's
// value only once the pointer moves, so that the first click of a double
// click changes nothing.
//
// Threads: user-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/view/CControl.h"

struct ControlValue {
    int tag = -1;
    float editValue = 0.0f;
    float oldValue = 0.0f;
    float storedValue = 0.0f;
    float shownValue = 0.0f;
    float defaultValue = 0.5f;
};

class CControlListenerPl : public VSTGUI::CControlListener {
public:
    long controlModifierClicked(VSTGUI::CDrawContext*, VSTGUI::CControl*, long) override { return 0; }
    // control has just been pressed (before it handles the press).
    virtual void controlClicked(VSTGUI::CDrawContext*, VSTGUI::CControl*, bool /*rightButton*/) {}
};

class CControlPl : public VSTGUI::CControl {
public:
    // Kind codes, read by the wheel and by the editor.
    enum Kind {
        kKindPlain = 0,
        kKindKnob = 2,
        kKindSlider = 4,
        kKindButton = 5,
        kKindOnOffBar = 6,
        kKindRadio = 7,
        kKindValueDisplay = 11,
        kKindPlusMinus = 12,
        kKindModDepth = 13,
        kKindFlipArea = 15,
        kKindTriggerPad = 16,
        kKindMultiValue = 19,
    };
    // Repetition of a held step: five steps of 40 ms.
    static constexpr std::uint32_t kStepSleepMs = 40;
    static constexpr int kStepsPerRepeat = 5;
    static constexpr std::uint32_t kRepeatMs = kStepSleepMs * kStepsPerRepeat;
    static constexpr float kNoStartValue = -9.9f;

    CControlPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag);
    CControlPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, int count);

    // ---- kit operations ----
    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    void onMouseMoved(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseUp(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseCancel() override;
    void onTimer(VSTGUI::CDrawContext* context) override;
    void setBackground(VSTGUI::CBitmap*) override {}
    VSTGUI::CBitmap* getBackground() const override { return nullptr; }
    bool onWheel(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, float distance) override;
    void setValue(float value) override;
    float getValue() override;
    void setMin(float) override {}
    void setMax(float) override {}
    void setOldValue(float) override {}
    float getMin() const override { return 0.0f; }
    float getMax() const override { return 0.0f; }
    float getOldValue() const override { return 0.0f; }
    float getDefaultValue() const override { return 0.0f; }
    void setDefaultValue(float value) override;
    long getTag() const override { return values_[0].tag; }

    // ---- added operations ----
    virtual void setValueOfTag(int tag, float value);
    virtual bool takeChangedValue(int& tag, float& value);
    virtual void setCircularMode(bool on);
    virtual void lockCircularMode(bool locked);
    virtual void setTagAt(int index, int tag);
    virtual void setDefaultOfTag(int tag, float value);
    virtual void enableDoubleClick(bool on);
    virtual void onDoubleClick() {}
    virtual void onHover() {}
    virtual void onHoverEnd() {}
    virtual float valueFromMouse(const VSTGUI::CPoint& point, bool fine);
    virtual float valueAtPoint(const VSTGUI::CPoint&) { return 0.0f; }
    virtual bool handlePress(const VSTGUI::CPoint&) { return false; }
    virtual void getText(const char*& text) const;
    virtual void setText(const char* text);
    virtual void setBoundTag(int tag);
    virtual bool isTracking() const { return tracking; }
    virtual void setKind(int code);
    virtual void setColor(const VSTGUI::CColor& newColor);

    // ---- not virtual ----
    void initValues(int count);
    float getEditValue() const { return values_[0].editValue; }
    float getStoredValue() const { return values_[0].storedValue; }
    int getTagAt(int index) const;
    int getCount() const { return int(values_.size()); }
    int getKind() const { return kind; }
    const ControlValue& valueAt(int index) const { return values_[std::size_t(index)]; }
    void setValueAndNotify(VSTGUI::CDrawContext* context, int index, float value);
    void beginTracking();
    // The gesture of tag (the kit's forms use the control's own tag).
    using VSTGUI::CControl::beginEdit;
    using VSTGUI::CControl::endEdit;
    void beginEdit(int tag);
    void endEdit(int tag);
    const std::string& getShownText() const { return shownText; }
    const VSTGUI::CColor& getColor() const { return color; }

    bool stepDown = false;
    bool stepUp = false;
    bool sendsText = false;
    bool showsText = false;
    bool transparent = false;
    bool inverse = false;
    bool rightButtonEdit = false;
    bool absoluteChange = false;
    bool circular = true;
    bool circularLocked = false;
    bool doubleClickEnabled = false;
    bool hoverEnabled = true;

protected:
    // The listener's valueChanged.
    void notify(VSTGUI::CDrawContext* context);
    // notify, within the host's edit gesture of the press (begun here when
    // this is the press's first change).
    void notifyChange(VSTGUI::CDrawContext* context);
    // Follows the pointer until the release: moves and the release come to
    // onMouseMoved and onMouseUp.
    void trackUntilRelease();
    // Asks for onTimer after ms milliseconds.
    void repeatAfter(std::uint32_t ms);
    // Ends the press: the timer, the tracking flag and an open gesture.
    void endPress();
    // The drag's step at point: the value there, a notification when it
    // changed (or a subclass set a step), and a timer when a step repeats.
    void dragTo(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& point);
    // Marks the control for redraw when a stored value differs from its
    // shown value.
    void markIfChanged(const ControlValue& record);
    static float clamp01(float value);

    float startValue = kNoStartValue;
    const char* outText = "";
    std::string shownText;
    VSTGUI::CColor color{255, 0, 0, 255};
    std::vector<ControlValue> values_;
    CControlListenerPl* listenerPl;
    VSTGUI::CPoint lastPoint;
    int kind = kKindPlain;
    bool tracking = false;

private:
    enum class Press { None, Drag, Step };
    VSTGUI::CFrame* editFrame_ = nullptr;
    Press press_ = Press::None;
    // The latest buttons of the press, and the pointer's latest position.
    long pressButtons_ = 0;
    VSTGUI::CPoint pointer_;
    // A drag's step repeats: the next value waits for the timer.
    bool stepPending_ = false;
    // The drag has taken a value (a control of double clicks waits for a
    // move before its first).
    bool dragStarted_ = false;
    bool gestureOpen_ = false;
};
