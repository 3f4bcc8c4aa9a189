// Common base of the editor's pop-up menus: remembers whether the right
// mouse button opened it and tells a click listener of each press that opens
// it (the editor turns that into controller learning). User-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"
#include "platform/view/COptionMenu.h"

class CMenuBase : public VSTGUI::COptionMenu {
public:
    static constexpr long kRightButton = 4;

    CMenuBase(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, VSTGUI::CBitmap* background,
              VSTGUI::CBitmap* backgroundWhenClicked, long style);
    ~CMenuBase() override;

    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;

    bool openedByRightButton() const { return openedByRightButton_; }
    int firstIndex() const { return firstIndex_; }

protected:
    // In the owning menu's list: the index of a submenu's first entry; 0 otherwise.
    int firstIndex_ = 0;
    bool openedByRightButton_ = false;
    CControlListenerPl* clickListener_;
};
