#include "editor/controls/CTouchAreaPl.h"

#include <algorithm>

#include "framework/plugin/Synth.h"
#include "platform/os/Clock.h"

using namespace VSTGUI;

CTouchAreaPl::CTouchAreaPl(const CRect& rect, CControlListenerPl* listener, int tag, Synth* synth, int code,
                           int layerIndex, int commandValue, bool repeats)
    : CControlPl(rect, listener, tag),
      plugin(synth),
      command(code),
      layer(layerIndex),
      value(commandValue),
      repeat(repeats) {}

void CTouchAreaPl::sendCommand(CDrawContext* context) {
    if (plugin) plugin->handleCommand(command, layer, value, context);
}

void CTouchAreaPl::mouse(CDrawContext* context, CPoint&, long) {
    if (!repeat) {
        sendCommand(context);
        return;
    }
    if (!context) return;
    long buttons = context->getMouseButtons();
    if (!(buttons & (kLButton | kRButton))) return;
    int wait = kFirstWait;
    do {
        sendCommand(context);
        for (int i = 0; i < wait; ++i) {
            buttons = context->getMouseButtons();
            if (!(buttons & (kLButton | kRButton))) break;
            os::sleepMs(kStepSleepMs);
            idleStuff();
        }
        wait = std::max(kShortestWait, wait - 1);
    } while (buttons & (kLButton | kRButton));
}
