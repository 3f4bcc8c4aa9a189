// A number that can be dragged: shows the editor's display text, or formats
// the stored value from the parameter's range (levels in 0.2 dB steps as
// whole decibels, "-oo" at the bottom). Threads: user-interface thread only.
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"

class Synth;

class CVarDisplay : public CControlPl {
public:
    // Parameter type of levels in 0.2 dB steps.
    static constexpr int kLevelType = 5;
    static constexpr std::size_t kMaxText = 31;
    static constexpr float kStep = 0.004f;
    static constexpr float kFineStep = 0.0004f;

    // Reads the tag's range, width and type from plugin; without a plug-in
    // the range is 0..1 with no decimals until setRange.
    CVarDisplay(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin,
                VSTGUI::CBitmap* background);
    ~CVarDisplay() override;

    void draw(VSTGUI::CDrawContext* context) override;
    float valueFromMouse(const VSTGUI::CPoint& point, bool fine) override;
    virtual void setFont(int font) { this->font = font; }
    virtual void setFillColor(const VSTGUI::CColor& color) { fillColor = color; }
    virtual void setTextAlign(int align) { alignment = align; }

    void setRange(int type, int minimum, int maximum, int decimals);
    // What draw shows.
    std::string displayText() const;

protected:
    VSTGUI::CBitmap* background;
    int font = VSTGUI::kNormalFont;
    VSTGUI::CColor fillColor = VSTGUI::kWhiteCColor;
    int alignment = VSTGUI::kCenterText;
    int parameterType = 0;
    int minimum = 0;
    int maximum = 1;
    short decimals = 0;
    VSTGUI::CPoint backgroundOffset;
};
