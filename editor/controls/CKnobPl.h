// A rotary knob: follows the pointer's angle around its centre (circular)
// or vertical drags (linear), and draws a handle bitmap on a fixed
// 300-degree arc over the container's background.
// Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class CKnobPl : public CControlPl {
public:
    // Pixels of vertical drag per half range at construction.
    static constexpr float kDefaultSensitivity = 120.0f;

    // angleRange and startAngle in degrees.
    CKnobPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* background,
            VSTGUI::CBitmap* handle, float angleRange, float startAngle);
    ~CKnobPl() override;

    void draw(VSTGUI::CDrawContext* context) override;
    float valueFromMouse(const VSTGUI::CPoint& point, bool fine) override;

    // Scales the sensitivity by factor clamped to 0.01..2.
    virtual void setSensitivity(float factor);
    virtual float valueFromAngle(const VSTGUI::CPoint& point, bool fine);
    virtual float valueFromDrag(const VSTGUI::CPoint& point, bool fine);

    float getAngleScale() const { return angleScale; }
    float getStartAngle() const { return startAngle; }

    float sensitivity = kDefaultSensitivity;

protected:
    bool endless;
    VSTGUI::CBitmap* background;
    VSTGUI::CBitmap* handle;
    VSTGUI::CPoint backgroundOffset;
    float angleRange;
    float angleScale;
    float startAngle;
};
