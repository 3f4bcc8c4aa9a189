// A pad that plays key 60 while pressed: the velocity grows from the left
// edge (1) to the right edge (127); on the release (or when the window
// closes under the press) the key is sent with velocity 0. The plug-in's trigger-pad command decides what the note does.
// Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class Synth;

class CTriggerPad : public CControlPl {
public:
    static constexpr int kKey = 60;

    CTriggerPad(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* bitmap,
                Synth* plugin);
    ~CTriggerPad() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    void onMouseMoved(VSTGUI::CDrawContext*, const VSTGUI::CPoint&, long) override {}
    void onMouseUp(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseCancel() override;
    // Velocity of a press at x pixels from the left edge.
    int velocityAt(int x) const;

protected:
    VSTGUI::CBitmap* bitmap;
    Synth* plugin;

private:
    void release();
    bool playing_ = false;
};
