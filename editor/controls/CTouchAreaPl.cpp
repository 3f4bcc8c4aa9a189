/*
 * Turns a press into plug-in commands, sent once or repeated while a button is held. For a
 * repeating area, mouse sends the first command and sets a frame timer; onTimer sends the next and
 * sets the timer again with a shorter wait. Clearing held_ in stopRepeating breaks this chain.
 */
#include "editor/controls/CTouchAreaPl.h"

#include <algorithm>

#include "framework/plugin/Synth.h"
#include "platform/os/Clock.h"
#include "platform/view/CFrame.h"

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

void CTouchAreaPl::mouse(CDrawContext* context, CPoint&, long buttons) {
    if (!repeat) {
        sendCommand(context);
        return;
    }
    if (!context || held_ || !(buttons & (kLButton | kRButton))) return;
    SharedHold<CView> hold(this);
    CFrame* frame = getFrame();
    held_ = true;
    wait_ = kFirstWait;
    if (frame) frame->trackMouse(this);
    sendCommand(context);
    // The command may have ended the press, so held_ is tested again before the timer is set.
    if (held_ && frame) frame->setTimer(this, os::monotonicMs() + std::uint64_t(wait_) * kStepSleepMs);
}

void CTouchAreaPl::onTimer(CDrawContext* context) {
    if (!held_) return;
    SharedHold<CView> hold(this);
    sendCommand(context);
    // The waits run 480, 440, 400 ms and so on, and stay at 200 ms once wait_ reaches 5.
    wait_ = std::max(kShortestWait, wait_ - 1);
    if (held_)
        if (CFrame* frame = getFrame()) frame->setTimer(this, os::monotonicMs() + std::uint64_t(wait_) * kStepSleepMs);
}

void CTouchAreaPl::onMouseUp(CDrawContext*, const CPoint&, long buttons) {
    if (!(buttons & (kLButton | kRButton))) stopRepeating();
}

void CTouchAreaPl::onMouseCancel() { stopRepeating(); }

void CTouchAreaPl::stopRepeating() {
    held_ = false;
    if (CFrame* frame = getFrame()) frame->cancelTimer(this);
}
