// A pad that plays key 60 while pressed: the velocity grows from the left
// edge (1) to the right edge (127); on release the key is sent with
// velocity 0. The plug-in's trigger-pad command decides what the note does.
// Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class Synth;

class CTriggerPad : public CControlPl {
public:
    static constexpr int kKey = 60;
    // Poll interval while the pad is held.
    static constexpr std::uint32_t kHoldPollMs = 10;

    CTriggerPad(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, VSTGUI::CBitmap* bitmap,
                Synth* plugin);
    ~CTriggerPad() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // Velocity of a press at x pixels from the left edge.
    int velocityAt(int x) const;

protected:
    VSTGUI::CBitmap* bitmap;
    Synth* plugin;
};
