// A row of on/off cells edited as a text of '0' and '1' characters: a press
// toggles the cell under the pointer and reports the whole new text.
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"

class COnOffBar : public CControlPl {
public:
    COnOffBar(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* bitmap,
              int cellCount);
    ~COnOffBar() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // Cells drawn by the last draw.
    int cellsDrawn() const { return cellsDrawn_; }

protected:
    VSTGUI::CBitmap* bitmap;
    int cellCount;
    int cellWidth;
    std::string workText;

private:
    int cellsDrawn_ = 0;
};
