#include "editor/menus/CMenuBase.h"

#include "platform/view/CFrame.h"

CMenuBase::CMenuBase(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, VSTGUI::CBitmap* background,
                     VSTGUI::CBitmap* backgroundWhenClicked, long style)
    : COptionMenu(size, listener, tag, background, backgroundWhenClicked, style), clickListener_(listener) {
    if (!background) setTransparency(true);
}

CMenuBase::~CMenuBase() = default;

void CMenuBase::mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons) {
    if (buttons == -1 && getFrame()) buttons = getFrame()->getMouseButtons();
    openedByRightButton_ = (buttons & kRightButton) != 0;
    VSTGUI::SharedHold<VSTGUI::CView> holdSelf(this);
    // The list opens and stays open across idle calls; the press is told at
    // once (controller learning takes the menu's parameter).
    COptionMenu::mouse(context, where, buttons);
    if (clickListener_) clickListener_->controlClicked(context, this, openedByRightButton_);
}
