/*
 * Reports a pick inside one group as a normalized value of the whole list, by adding the group's
 * first list index to the local entry.
 */
#include "editor/menus/CSubMenuPl.h"

CSubMenuPl::CSubMenuPl(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, VSTGUI::CBitmap* background,
                       VSTGUI::CBitmap* backgroundWhenClicked, const VSTGUI::CColor& fontColor, long style,
                       int firstIndex, int count)
    : CMenuBase(size, listener, tag, background, backgroundWhenClicked, style), count_(count) {
    firstIndex_ = firstIndex;
    setFont(VSTGUI::kNormalFontSmall);
    setFontColor(fontColor);
}

CSubMenuPl::~CSubMenuPl() = default;

float CSubMenuPl::getValue() {
    if (count_ < 1) return 0.0f;
    // First index 4, local entry 2 and count 8 give 6 / 8 = 0.75.
    return float(getCurrent() + firstIndex_) / float(count_);
}
