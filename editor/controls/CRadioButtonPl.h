// A grid of cells of which one is selected: cell k of n stands for the
// value k / (n - 1). Grid form: the bitmap's upper half shows every cell
// unselected, the lower half every cell selected; strip form (negative rows
// at construction): one whole image per cell, stacked vertically.
// Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class CRadioButtonPl : public CControlPl {
public:
    CRadioButtonPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, int columns, int rows,
                   bool rowMajor, VSTGUI::CBitmap* bitmap);
    ~CRadioButtonPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    float valueAtPoint(const VSTGUI::CPoint& point) override;
    // The wheel moves the selection one cell (a value, not a step request).
    bool onWheel(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, float distance) override;

    int cellCount() const { return columns * rows; }
    // The cell highlighted for the stored value (grid form), and the image
    // shown (strip form).
    int selectedCell() const;
    int stripImage() const;

protected:
    VSTGUI::CBitmap* bitmap;
    int columns;
    int rows;
    bool rowMajor;
    bool strip;
    int cellWidth;
    int cellHeight;
};
