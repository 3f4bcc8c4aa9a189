// A horizontal or vertical slider: a handle bitmap over a track whose part
// of the container's background is redrawn first. Threads: user-interface
// thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class CSliderPl : public CControlPl {
public:
    // Value per pixel of pointer movement, and with Shift.
    static constexpr float kStep = 0.006f;
    static constexpr float kFineStep = 0.0006f;

    CSliderPl(const VSTGUI::CRect& trackRect, const VSTGUI::CRect& size, CControlListenerPl* listener, int tag,
              VSTGUI::CBitmap* handle, VSTGUI::CBitmap* background);
    ~CSliderPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void setViewSize(VSTGUI::CRect& rect, bool invalidate = true) override;
    float valueFromMouse(const VSTGUI::CPoint& point, bool fine) override;

    const VSTGUI::CRect& getTrackRect() const { return trackRect; }
    const VSTGUI::CPoint& getHandlePosition() const { return handlePosition; }

protected:
    VSTGUI::CPoint backgroundOffset;
    VSTGUI::CRect trackRect;
    VSTGUI::CBitmap* handle = nullptr;
    VSTGUI::CBitmap* background = nullptr;
    bool horizontal;
    int handleWidth = 0;
    int handleHeight = 0;
    VSTGUI::CPoint handlePosition;
};
