/*
 * Draws one bitmap cell per character of shownText and lets a press flip one of them. The press
 * edits a copy in workText and hands that to the listener through outText; shownText itself is not
 * changed here.
 */
#include "editor/controls/COnOffBar.h"

#include <algorithm>

using namespace VSTGUI;

// Cells have a whole number of pixels, at least one, so mouse can divide by the width: 100 pixels
// for 16 cells give 6 each, and a press on the 4 left over counts as the last cell.
COnOffBar::COnOffBar(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* image, int cells)
    : CControlPl(rect, listener, tag),
      bitmap(image),
      cellCount(std::max(1, cells)),
      cellWidth(std::max(1, int(rect.width()) / std::max(1, cells))) {
    if (bitmap) bitmap->remember();
    sendsText = true;
    setKind(kKindOnOffBar);
}

COnOffBar::~COnOffBar() {
    if (bitmap) bitmap->forget();
}

void COnOffBar::draw(CDrawContext* context) {
    CControlPl::draw(context);
    cellsDrawn_ = 0;
    // A text of any other length draws no cells at all.
    if (int(shownText.size()) != cellCount || !bitmap) return;
    for (int i = 0; i < cellCount; ++i) {
        const int state = std::clamp(shownText[std::size_t(i)] - '0', 0, 1);
        const CCoord x = size.left + i * cellWidth;
        const CRect cell(x, size.top, x + cellWidth, size.bottom);
        const CPoint offset(0, state * size.height());
        if (transparent)
            bitmap->drawTransparent(context, cell, offset);
        else
            bitmap->draw(context, cell, offset);
        ++cellsDrawn_;
    }
}

void COnOffBar::mouse(CDrawContext* context, CPoint& where, long) {
    beginTracking();
    stepDown = stepUp = false;
    const int kitTag = int(tag);
    beginEdit(kitTag);
    const int cell = std::clamp(int((where.x - size.left) / cellWidth), 0, cellCount - 1);
    workText = shownText.substr(0, std::size_t(cellCount));
    // A press beyond the end of a short text changes nothing but is still reported.
    if (cell < int(workText.size())) {
        char& c = workText[std::size_t(cell)];
        c = c == '0' ? '1' : '0';
    }
    // Points into the member workText, so it stays valid after this call, until the text is next
    // changed.
    outText = workText.c_str();
    notify(context);
    endEdit(kitTag);
}
