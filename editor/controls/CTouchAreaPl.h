// An invisible area that sends a command to the plug-in when pressed;
// with repeat, again while held (the frame's timer, until the release):
// after 480 ms, then ever sooner down to every 200 ms. Threads:
// user-interface thread only.
#pragma once

#include "editor/controls/CControlPl.h"

class Synth;

class CTouchAreaPl : public CControlPl {
public:
    // Steps of 40 ms before the first repetition, the fewest between later
    // ones.
    static constexpr int kFirstWait = 12;
    static constexpr int kShortestWait = 5;

    CTouchAreaPl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin, int command,
                 int layer, int value, bool repeat);

    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    void onMouseMoved(VSTGUI::CDrawContext*, const VSTGUI::CPoint&, long) override {}
    void onMouseUp(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, long buttons) override;
    void onMouseCancel() override;
    void onTimer(VSTGUI::CDrawContext* context) override;
    void sendCommand(VSTGUI::CDrawContext* context);

protected:
    Synth* plugin;
    int command;
    int layer;
    int value;
    bool repeat;

private:
    void stopRepeating();
    bool held_ = false;
    int wait_ = kFirstWait;
};
