// A text with plus and minus areas: a press held in an area steps the
// parameter (at once, then about every 200 ms); elsewhere it drags like a
// value display. Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class CPlusMinusDisplay : public CControlPl {
public:
    static constexpr float kStep = 0.004f;
    static constexpr float kFineStep = 0.0004f;

    // All rectangles in the coordinates of the control's own rectangle.
    CPlusMinusDisplay(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, const VSTGUI::CRect& textRect,
                      const VSTGUI::CRect& plusRect, const VSTGUI::CRect& minusRect, VSTGUI::CBitmap* background,
                      int font, const VSTGUI::CColor& color);
    ~CPlusMinusDisplay() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void setViewSize(VSTGUI::CRect& rect, bool invalidate = true) override;
    float valueFromMouse(const VSTGUI::CPoint& point, bool fine) override;

    const VSTGUI::CRect& getPlusRect() const { return plusRect; }

protected:
    VSTGUI::CPoint backgroundOffset;
    VSTGUI::CRect textRect;
    VSTGUI::CRect plusRect;
    VSTGUI::CRect minusRect;
    VSTGUI::CBitmap* background;
    int font;
};
