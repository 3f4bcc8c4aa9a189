// The panels' knob: CKnobPl's movement, drawn as one frame of a multi-frame
// bitmap chosen by the value (a vertical strip, or columns of ⌈frames / 5⌉
// frames each). Threads: user-interface thread only.
#pragma once

#include "editor/controls/CKnobPl.h"

class CMIKnob : public CKnobPl {
public:
    CMIKnob(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* background,
            VSTGUI::CBitmap* image, int frameCount, float angleRange, float startAngle, bool verticalStrip);

    void draw(VSTGUI::CDrawContext* context) override;
    // The frame shown for the stored value (0..frameCount − 1).
    int frameIndex() const;
    // Where that frame lies in the image.
    VSTGUI::CPoint frameOffset(int frame) const;

protected:
    bool verticalStrip;
    int frameCount;
};
