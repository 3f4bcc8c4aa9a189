/*
 * Turns the stored value into a frame number, that number into an offset in the image, and draws
 * the frame found there over the background. Movement and the bitmaps come from the base class.
 */
#include "editor/controls/CMIKnob.h"

#include <algorithm>

using namespace VSTGUI;

namespace {

// Frames of a column when the frames are not one strip: ⌈count / 5⌉.
constexpr int kColumnsDivisor = 5;
constexpr float kFrameRounding = 0.001f;

}  // namespace

CMIKnob::CMIKnob(const CRect& rect, CControlListenerPl* listener, int tag, CBitmap* backgroundBitmap, CBitmap* image,
                 int frames, float range, float start, bool strip)
    : CKnobPl(rect, listener, tag, backgroundBitmap, image, range, start),
      verticalStrip(strip),
      frameCount(std::max(1, frames)) {}

int CMIKnob::frameIndex() const {
    const float stored = clamp01(values_[0].storedValue);
    // Truncates, so a value of k / (frameCount - 1) that falls just below k in float needs the
    // small addition to reach frame k.
    const int n = int(float(frameCount - 1) * stored + kFrameRounding);
    return std::clamp(n, 0, frameCount - 1);
}

CPoint CMIKnob::frameOffset(int frame) const {
    if (verticalStrip) return CPoint(0, frame * size.height());
    // Rounds up: 12 frames give 3 rows, so frame 7 lies in column 2, row 1.
    const int rows = (frameCount + kColumnsDivisor - 1) / kColumnsDivisor;
    return CPoint((frame / rows) * size.width(), (frame % rows) * size.height());
}

void CMIKnob::draw(CDrawContext* context) {
    if (!handle) return;
    CControlPl::draw(context);
    if (background) background->draw(context, size, backgroundOffset);
    const CPoint offset = frameOffset(frameIndex());
    if (transparent)
        handle->drawTransparent(context, size, offset);
    else
        handle->draw(context, size, offset);
}
