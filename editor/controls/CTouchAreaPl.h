// An invisible area that sends a command to the plug-in when pressed;
// with repeat, again while held: after 480 ms, then ever sooner down to every
// 200 ms. Threads: user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class Synth;

class CTouchAreaPl : public CControlPl {
public:
    // Sleeps before the first repetition, the fewest between later ones.
    static constexpr int kFirstWait = 12;
    static constexpr int kShortestWait = 5;

    CTouchAreaPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin, int command,
                 int layer, int value, bool repeat);

    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    void sendCommand(VSTGUI::CDrawContext* context);

protected:
    Synth* plugin;
    int command;
    int layer;
    int value;
    bool repeat;
};
