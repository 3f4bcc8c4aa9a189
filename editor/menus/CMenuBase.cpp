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
    COptionMenu::mouse(context, where, buttons);
    if (clickListener_) {
        const long now = getFrame() ? getFrame()->getMouseButtons() : 0;
        clickListener_->controlClicked(context, this, (now & kRightButton) != 0);
    }
}
