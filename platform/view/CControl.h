// Controls: a view with a value, a tag and a listener told of changes; and
// CParamDisplay, a control that shows its value (or a text) in a font.
// User-interface thread only.
#pragma once

#include "platform/view/CView.h"

namespace VSTGUI {

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    // control's value changed by the user.
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;
    virtual long controlModifierClicked(CDrawContext*, CControl*, long) { return 0; }
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);

    virtual void setValue(float value);
    virtual float getValue();
    virtual void setMin(float value) { vmin = value; }
    virtual float getMin() const { return vmin; }
    virtual void setMax(float value) { vmax = value; }
    virtual float getMax() const { return vmax; }
    virtual void setOldValue(float value) { oldValue = value; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float value) { defaultValue = value; }
    virtual float getDefaultValue() const { return defaultValue; }
    virtual void setTag(long value) { tag = value; }
    virtual long getTag() const { return tag; }
    virtual void setListener(CControlListener* value) { listener = value; }
    CControlListener* getListener() const { return listener; }
    void setWheelInc(float value) { wheelInc = value; }
    float getWheelInc() const { return wheelInc; }

    // Keeps the value within min..max.
    virtual void bounceValue();
    // Control-click with the left button: the value becomes the default and
    // the listener is told; true when that happened.
    virtual bool checkDefaultValue(CDrawContext* context, long button);
    // An edit gesture of this control's tag, through the frame to the host.
    virtual void beginEdit();
    virtual void endEdit();

    // Steps the value by distance × wheel step and tells the listener.
    bool onWheel(CDrawContext* context, const CPoint& where, float distance) override;
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;

protected:
    CControlListener* listener;
    long tag;
    float value = 0.0f;
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float vmin = 0.0f;
    float vmax = 1.0f;
    float wheelInc = 0.1f;
};

// Option-menu and display styles (bits).
enum CParamDisplayStyle : long {
    k3DIn = 1 << 1,
    k3DOut = 1 << 2,
    kNoTextStyle = 1 << 5,
    kNoDrawStyle = 1 << 6,
    kCheckStyle = 1 << 10,
};

class CParamDisplay : public CControl {
public:
    using StringConvert = void (*)(float value, char* text);

    CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);

    void setFont(CFont font) {
        fontId = font;
        setDirty();
    }
    CFont getFont() const { return fontId; }
    virtual void setFontColor(const CColor& color) {
        fontColor = color;
        setDirty();
    }
    const CColor& getFontColor() const { return fontColor; }
    void setBackColor(const CColor& color) {
        backColor = color;
        setDirty();
    }
    const CColor& getBackColor() const { return backColor; }
    void setFrameColor(const CColor& color) {
        frameColor = color;
        setDirty();
    }
    const CColor& getFrameColor() const { return frameColor; }
    virtual void setHoriAlign(CHoriTxtAlign align) {
        horiTxtAlign = align;
        setDirty();
    }
    CHoriTxtAlign getHoriAlign() const { return horiTxtAlign; }
    void setTxtFace(CTxtFace face) {
        txtFace = face;
        setDirty();
    }
    CTxtFace getTxtFace() const { return txtFace; }
    void setStyle(long value) {
        style = value;
        setDirty();
    }
    long getStyle() const { return style; }
    void setStringConvert(StringConvert convert) { stringConvert = convert; }
    // Pixels at the right end that the text keeps clear of (a drop arrow
    // drawn by the background, for example).
    void setTextInsetRight(CCoord pixels) {
        textInsetRight = pixels;
        setDirty();
    }
    CCoord getTextInsetRight() const { return textInsetRight; }
    // Where the text goes: the view less one pixel on either side and the
    // right inset.
    CRect textArea() const;

    // The value as text ("%2.2f" unless a converter is set).
    void draw(CDrawContext* context) override;

protected:
    // Background (bitmap, or the back colour unless transparent), frame for
    // the 3D styles, then text in the font and font colour, fitted into
    // the text area without cutting a glyph (CDrawContext::drawFittedString).
    virtual void drawText(CDrawContext* context, const char* text, CBitmap* newBackground = nullptr);

    CFont fontId = kNormalFont;
    CColor fontColor = kWhiteCColor;
    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign horiTxtAlign = kCenterText;
    CTxtFace txtFace = kNormalFace;
    long style;
    StringConvert stringConvert = nullptr;
    CCoord textInsetRight = 0;
};

}  // namespace VSTGUI
