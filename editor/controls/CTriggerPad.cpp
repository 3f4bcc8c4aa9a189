/*
 * Sends a note to the plug-in when the pad is pressed and the same key with velocity 0 when it is
 * let go. mouse sets playing_, which blocks a second press, and release clears it, so button-up
 * and cancel together send one closing note. The lit picture follows the stored value, not the
 * press.
 */
#include "editor/controls/CTriggerPad.h"

#include <algorithm>

#include "framework/midi/Note.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/CommandCodes.h"
#include "platform/view/CFrame.h"

using namespace VSTGUI;

namespace {

constexpr float kLitThreshold = 0.0001f;
constexpr int kMaxVelocity = 127;

}  // namespace

CTriggerPad::CTriggerPad(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* image, Synth* synth)
    : CControlPl(rect, listener, tag), bitmap(image), plugin(synth) {
    if (bitmap) bitmap->remember();
    setKind(kKindTriggerPad);
}

CTriggerPad::~CTriggerPad() {
    if (bitmap) bitmap->forget();
}

void CTriggerPad::draw(CDrawContext* context) {
    CControlPl::draw(context);
    if (!bitmap) return;
    const bool lit = values_[0].storedValue > kLitThreshold;
    bitmap->draw(context, size, CPoint(0, lit ? size.height() : 0));
}

// In a pad 102 pixels wide w is 100, so x = 50 gives 50 * 127 / 100 = 63. The lower limit of 1
// keeps a press at the left edge from looking like a release.
int CTriggerPad::velocityAt(int x) const {
    const int w = int(size.width()) - 2;
    if (w <= 0 || x > w) return kMaxVelocity;
    return std::clamp(x * kMaxVelocity / w, 1, kMaxVelocity);
}

void CTriggerPad::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!context || !plugin || playing_ || !(buttons & (kLButton | kRButton))) return;
    const int padTag = values_[0].tag;
    // The command handler reads a note with its channel.
    NoteC_c note(kKey, velocityAt(int(where.x - size.left)), 0);
    playing_ = true;
    if (CFrame* frame = getFrame()) frame->trackMouse(this);
    // The note is a local, so the pointer is valid only during this call.
    plugin->handleCommand(cmd::kTriggerPad, padTag, 0, &note);
}

void CTriggerPad::onMouseUp(CDrawContext*, const CPoint&, long buttons) {
    if (!(buttons & (kLButton | kRButton))) release();
}

void CTriggerPad::onMouseCancel() { release(); }

void CTriggerPad::release() {
    if (!playing_) return;
    playing_ = false;
    NoteC_c off(kKey, 0, 0);
    if (plugin) plugin->handleCommand(cmd::kTriggerPad, values_[0].tag, 0, &off);
}
