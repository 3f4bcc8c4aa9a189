// The binding of one editor tag to one plug-in parameter. A binding can own
// the control that edits its parameter and a value label beside it; it is
// then that control's listener, so the control's changes reach the binding
// rather than the editor. Range, default and curve are read once, at bind
// time.
//
// Threads: user-interface thread only. Every call into the plug-in that
// reads or writes a parameter is counted in the plug-in's calls in progress.
#pragma once

#include "editor/controls/CControlPl.h"

class CLabelPl;
class Synth;
class SynthEditor_c;
class CModulFramePl;

// Data handed from the editor to the plug-in with a parameter change.
class PSUData_i {
public:
    virtual ~PSUData_i() = default;
};

// The change of a parameter's 0..1 value made with the right mouse button:
// new value minus old value. Lives only for the call that receives it.
class GroupDeltaValue_c : public PSUData_i {
public:
    explicit GroupDeltaValue_c(float delta) : delta(delta) {}
    float delta;
};

class Edit : public CControlListenerPl {
public:
    // Binding kinds.
    enum Kind {
        kUnbound = 0,
        kParameterOnly = 1,  // bindParameter: no control, draws nothing
        kRadio = 6,          // addRadioButtons
        kModDepth = 10,      // addModDepthDisplay
        kControl = 13,       // bindControl
    };
    static constexpr float kFlatCurve = 0.01f;
    static constexpr int kMaxDisplayText = 319;
    static constexpr int kMaxLabelText = 24;

    Edit() = default;
    ~Edit() override = default;
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    // ---- CControlListenerPl ----
    void valueChanged(VSTGUI::CDrawContext* context, VSTGUI::CControl* control) override;
    void controlClicked(VSTGUI::CDrawContext* context, VSTGUI::CControl* control, bool rightButton) override;

    // Binds to the parameter of map index tag with no control (kind 1);
    // nothing without a container.
    void bind(int tag, SynthEditor_c* owner, Synth* plugin, CModulFramePl* container);
    // bind, kind 13, attachControl. The caller made control with this
    // binding as its listener.
    void bindControl(CControlPl* control, int tag, SynthEditor_c* owner, Synth* plugin, CModulFramePl* container);
    // Takes the control, sets its default position from the parameter's
    // default, shows the current value and adds it to the container.
    void attachControl(CControlPl* control);
    // Radio buttons over the bitmap: columns × -rows images when rows is
    // negative, else 2.
    void addRadioButtons(int tag, SynthEditor_c* owner, Synth* plugin, int x, int y, int columns, int rows,
                         bool rowMajor, VSTGUI::CBitmap* bitmap, CModulFramePl* container);
    void addModDepthDisplay(int tag, SynthEditor_c* owner, Synth* plugin, int x, int y, int width, int height,
                            const VSTGUI::CColor& color, VSTGUI::CBitmap* background, CModulFramePl* container);
    // A label of the parameter's text centred on (x, y).
    void addValueLabel(int x, int y, int width, int height, const VSTGUI::CColor& color);
    // Hands a time scale to a bound modulation-depth display (kind 10 only).
    void setTimeScale(int scale);
    // Shows text (or the parameter's name) on the text control, then the value.
    void refreshText(const char* text);
    // Shows value (0..1) and the parameter's display text.
    void refreshDisplay(float value);
    void invalidateControls();
    // Writes value (clamped to 0..1), or steps, by the binding's kind.
    void applyValue(float value);
    // ln(1 + (e^c − 1)·x) / c for the bound curve c; x when |c| ≤ 0.01.
    float applyCurve(float x) const;
    // Forgets control, label and text control (they belong to their container).
    void forgetControls();

    bool isBound() const { return bound_; }
    int parameter() const { return parameter_; }
    int kind() const { return kind_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int defaultValue() const { return default_; }
    float curve() const { return curve_; }
    CControlPl* control() const { return control_; }
    CLabelPl* valueLabel() const { return valueLabel_; }
    CControlPl* textControl() const { return textControl_; }
    CModulFramePl* container() const { return container_; }

    static constexpr VSTGUI::CColor kModDepthFill{172, 255, 177, 255};

private:
    void sendGroupDelta(CControlPl* control, int parameter, float oldValue);
    void writeValue(float value);
    void step(int direction);

    bool bound_ = false;
    int parameter_ = -1;
    int kind_ = kUnbound;
    int minimum_ = 0;
    int maximum_ = 0;
    int default_ = 0;
    float curve_ = 0.0f;
    CControlPl* control_ = nullptr;
    CLabelPl* valueLabel_ = nullptr;
    CControlPl* textControl_ = nullptr;
    CModulFramePl* container_ = nullptr;
    SynthEditor_c* owner_ = nullptr;
    Synth* plugin_ = nullptr;
    VSTGUI::CBitmap* bitmap_ = nullptr;
};
