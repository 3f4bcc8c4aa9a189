// A bipolar modulation depth (stored 0.5 is depth 0), shown as a number
// from -1 to 1 or, with a time scale t, as a time of t units each way. A drag
// moves it by the distance from the display's centre line, steeper further
// out; a double click sets depth 0 and the next one brings the former depth
// back. Threads: user-interface thread only.
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"

class Synth;

class CModDepthDisp : public CControlPl {
public:
    static constexpr float kNoPrevious = -1.0f;

    CModDepthDisp(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin,
                  VSTGUI::CBitmap* background);
    ~CModDepthDisp() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void setValue(float value) override;
    void onDoubleClick() override;
    float valueAtPoint(const VSTGUI::CPoint& point) override;
    virtual void setFont(int font) { this->font = font; }
    virtual void setFillColor(const VSTGUI::CColor& color) { fillColor = color; }
    virtual void setTextAlign(int align) { alignment = align; }

    void setTimeScale(int t) { timeScale = t; }
    std::string displayText() const;
    float getPreviousValue() const { return previousValue; }

protected:
    VSTGUI::CBitmap* background;
    VSTGUI::CPoint backgroundOffset;
    int font = VSTGUI::kNormalFont;
    VSTGUI::CColor fillColor = VSTGUI::kWhiteCColor;
    int alignment = VSTGUI::kCenterText;
    int timeScale = 0;
    float previousValue = kNoPrevious;
};
