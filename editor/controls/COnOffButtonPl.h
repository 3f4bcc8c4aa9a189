// A button that cycles through the states of a parameter, one image per
// state stacked vertically: a left click steps forward, any other back,
// wrapping at both ends. Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class COnOffButtonPl : public CControlPl {
public:
    COnOffButtonPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* bitmap,
                   int stateCount);
    ~COnOffButtonPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // The image shown for the stored value, within 0..stateCount - 1.
    int stateIndex() const;
    int getNumberOfStates() const { return stateCount; }

protected:
    VSTGUI::CBitmap* bitmap;
    int stateCount;
};
