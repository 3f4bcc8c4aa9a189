// One group of a CMenuWithSub: the entries that share a prefix. Its value is
// the picked entry's normalized value within the whole list.
// User-interface thread only.
#pragma once

#include <string>

#include "editor/menus/CMenuBase.h"

class CSubMenuPl : public CMenuBase {
public:
    static constexpr std::size_t kMaxTitle = 79;

    // firstIndex: the list index of the submenu's first entry; count: the
    // whole list's maximum minus minimum.
    CSubMenuPl(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, VSTGUI::CBitmap* background,
               VSTGUI::CBitmap* backgroundWhenClicked, const VSTGUI::CColor& fontColor, long style, int firstIndex,
               int count);
    ~CSubMenuPl() override;

    // (current entry + first index) / count; 0 when count is below 1.
    float getValue() override;

    // The group prefix shown as the submenu's entry in the parent menu.
    std::string title;

protected:
    int count_;
};
