/*
 * Shows a pattern of step values as a grid and lets the mouse, timer and wheel edit one value at a
 * time. setText checks and stores the packed text, and draw decodes it cell by cell. The input
 * handlers find their target with cellAt and pass a new value to writeValue, which patches a copy
 * and notifies without touching stepText. The grid therefore shows an edit once setText is given
 * the new text. A press keeps its cell, centre and start value for the later moves and timer
 * calls, until endGridPress ends it.
 */
#include "editor/controls/CStepSeqPl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/controls/DisplayText.h"
#include "platform/os/Clock.h"
#include "platform/view/CFrame.h"

using namespace VSTGUI;

namespace {

// Pixels of a cell left after the indicator and the value areas.
constexpr int kCellSlack = 5;
constexpr long kPressButtons = kLButton | kRButton;

}  // namespace

// Columns and rows are raised to at least 1 because the geometry divides by them. backgroundOffset
// keeps the corner given here, so draw can find its part of the background bitmap even if size
// changes later. Without an indicator its width is 0 and the values take the room.
CStepSeqPl::CStepSeqPl(const CRect& rect, CControlListenerPl* listener, int tag, Synth*, CBitmap* backgroundBitmap,
                       CBitmap* indicatorBitmap, const CColor& color, int cols, int rowCount, int cellGap, bool first,
                       bool second, bool withIndicator, bool byColumn)
    : CControlPl(rect, listener, tag),
      textColor(color),
      columns(std::max(1, cols)),
      rows(std::max(1, rowCount)),
      gap(std::max(0, cellGap)),
      showFirst(first),
      showSecond(second),
      showIndicator(withIndicator),
      columnMajor(byColumn),
      background(backgroundBitmap),
      indicator(indicatorBitmap),
      backgroundOffset(rect.left, rect.top),
      indicatorWidth(withIndicator && indicatorBitmap ? indicatorBitmap->getWidth() : 0) {
    // The references taken here are given back in the destructor; either bitmap may be null.
    if (background) background->remember();
    if (indicator) indicator->remember();
    sendsText = true;
}

CStepSeqPl::~CStepSeqPl() {
    if (background) background->forget();
    if (indicator) indicator->forget();
}

// With 16 columns and 2 rows, column 3 of row 1 is step 1 * 16 + 3 = 19 by rows, or 3 * 2 + 1 = 7
// by columns. The clamp keeps the result a valid index when the grid or the point goes past the
// last step.
int CStepSeqPl::stepOf(int column, int row) const {
    const int step = columnMajor ? column * rows + row : row * columns + column;
    return std::clamp(step, 0, kSteps - 1);
}

CRect CStepSeqPl::indicatorRect(int column, int row) const {
    const int w = int(size.width()) / columns - gap, h = int(size.height()) / rows;
    const CCoord x = (gap + w) * column + gap + size.left, y = size.top + row * h;
    // The bitmap holds two pictures, one above the other, so a cell shows half its height.
    const CCoord ih = indicator ? indicator->getHeight() / 2 : 0;
    return CRect(x, y, x + indicatorWidth, y + ih);
}

// The space left after the gap, indicator and slack is split between the shown values. With 60
// pixels per column, a gap of 2 and an indicator of 10, w is 58 and a value gets (58 - 10 - 5) / 2
// = 21 pixels. The second value moves right only if the first is shown too.
CRect CStepSeqPl::valueRect(int column, int row, int which) const {
    const int w = int(size.width()) / columns - gap, h = int(size.height()) / rows;
    const int shown = showFirst && showSecond ? 2 : 1;
    const int t = (w - indicatorWidth - kCellSlack) / shown;
    CCoord x = (gap + w) * column + gap + size.left + indicatorWidth;
    if (which == 1 && showFirst) x += t;
    const CCoord y = size.top + row * h;
    return CRect(x, y, x + t, y + h);
}

// Turns a point into a cell by whole pitches. The floors of 1 avoid a division by zero in a
// control smaller than its grid, and points left of or above it count as column or row 0. The row
// has no upper limit here; stepOf limits the step.
CStepSeqPl::Cell CStepSeqPl::cellAt(const CPoint& p) const {
    const int pitch = std::max(1, int(size.width()) / columns);
    const int h = std::max(1, int(size.height()) / rows);
    const int column = std::max(0, int(p.x - size.left) / pitch);
    const int row = std::max(0, int(p.y - size.top) / h);
    int which = showFirst ? 0 : 1;
    if (showFirst && showSecond) {
        const int fromLeft = int(p.x - size.left) - column * pitch;
        // The indicator belongs to the first value: with a pitch of 60 and an indicator of 10,
        // pixels 0 to 34 choose the first value and the rest the second.
        which = fromLeft < (pitch - indicatorWidth) / 2 + indicatorWidth ? 0 : 1;
    }
    return Cell{stepOf(column, row), which, row};
}

std::string CStepSeqPl::valueText(int value, int which) {
    if (which == 1 && value == kRest) return "Off";
    if (which == 1 && value == kTie) return "Tie";
    char text[16];
    std::snprintf(text, sizeof text, "%03ld", long(value));
    return text;
}

// A stored byte shown as the value the sequencer plays: read unsigned and
// clamped to the value's range, as the sequencer reads it.
int CStepSeqPl::valueOf(const std::string& text, int step, int which) const {
    // Before a valid text has arrived there is nothing to index, so the value reads as 0.
    if (text.size() != kTextLength) return 0;
    // Step 3's second value is at 2 + 6 + 1 = 9. The byte must be read unsigned: a tie is stored
    // as 129, which is negative where char is signed.
    const int stored = int(static_cast<unsigned char>(text[std::size_t(2 + 2 * step + which)])) - 1;
    return std::clamp(stored, 0, which == 0 ? kFirstLimit : kSecondLimit);
}

// A null text or one of the wrong length leaves the old pattern in place. Values are stored plus 1
// so that no zero byte ends the text early for strlen.
void CStepSeqPl::setText(const char* text) {
    if (!text || std::strlen(text) != kTextLength) return;
    if (stepText == text) return;
    const std::string next(text);
    const bool hadText = stepText.size() == kTextLength;
    const int oldActive = hadText ? int(static_cast<unsigned char>(stepText[1])) - 1 : 0;
    const int newActive = int(static_cast<unsigned char>(next[1])) - 1;
    const int lo = std::min(oldActive, newActive), hi = std::max(oldActive, newActive);
    for (int i = 0; i < kSteps; ++i) {
        const std::size_t at = std::size_t(2 + 2 * i);
        const bool differs = !hadText || stepText[at] != next[at] || stepText[at + 1] != next[at + 1];
        // Steps between the old and new active counts change brightness even if their values are
        // equal: going from 8 to 12 marks steps 8 to 11.
        changed[std::size_t(i)] = differs || (i >= lo && i < hi);
    }
    stepText = next;
    shownText = stepText;
    setDirty(true);
}

void CStepSeqPl::draw(CDrawContext* context) {
    if (!background || !indicator) return;
    setDirty(false);
    if (stepText.size() != kTextLength) return;
    const int playing = int(static_cast<unsigned char>(stepText[0])) - 1;
    const int active = int(static_cast<unsigned char>(stepText[1])) - 1;
    const CColor dimmed{std::uint8_t(textColor.red / 2), std::uint8_t(textColor.green / 2),
                        std::uint8_t(textColor.blue / 2), 255};
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const int s = stepOf(c, r);
            if (showIndicator) {
                const CCoord half = indicator->getHeight() / 2;
                // The upper half of the bitmap is the picture for the playing step, the lower half
                // the one for the others.
                indicator->draw(context, indicatorRect(c, r), CPoint(0, s == playing ? 0 : half));
            }
            for (int which = 0; which < 2; ++which) {
                if ((which == 0 && !showFirst) || (which == 1 && !showSecond)) continue;
                const CRect area = valueRect(c, r, which);
                // Repaints the background under this value first, because the text is drawn
                // without a backing of its own and would overlay the old digits.
                background->draw(context, area,
                                 CPoint(backgroundOffset.x + area.left - size.left,
                                        backgroundOffset.y + area.top - size.top));
                const std::string text = valueText(valueOf(stepText, s, which), which);
                // drawDisplayText sets the fill colour it is given, so passing the current one
                // leaves it unchanged.
                drawDisplayText(context, text.c_str(), area, font, s < active ? textColor : dimmed,
                                context->getFillColor(), kCenterText);
            }
        }
}

// Callers may pass a value out of range, as it is clamped here. outText points into sendText, a
// member, so it stays valid after the call but not past the next write. Without a full pattern
// nobody is notified.
void CStepSeqPl::writeValue(CDrawContext* context, int step, int which, int value) {
    sendText = stepText;
    step = std::clamp(step, 0, kSteps - 1);
    value = std::clamp(value, 0, which == 0 ? kFirstLimit : kSecondLimit);
    if (sendText.size() == kTextLength) sendText[std::size_t(2 + 2 * step + which)] = char(value + 1);
    outText = sendText.c_str();
    if (sendText.size() == kTextLength) notify(context);
}

void CStepSeqPl::mouse(CDrawContext* context, CPoint& where, long buttons) {
    if (!context || gridPress_ != GridPress::None) return;
    if (buttons == -1) buttons = context->getMouseButtons();
    // Keeps the control alive to the end of the call, since a listener reached through writeValue
    // might release it.
    SharedHold<CView> hold(this);
    beginTracking();
    const Cell cell = cellAt(where);
    const int h = std::max(1, int(size.height()) / rows);
    pressCell_ = cell;
    pressCentre_ = size.top + cell.row * h + h / 2;
    pressStart_ = valueOf(stepText, cell.step, cell.which);

    // Control comes before the other cases and leaves gridPress_ at None, so moving on does not
    // drag the value.
    if (buttons & kControl) {
        writeValue(context, cell.step, cell.which, cell.which == 0 ? kFirstDefault : kSecondDefault);
    } else if ((buttons & kAlt) && (buttons & kPressButtons)) {
        stepDirection_ = where.y <= pressCentre_ ? 1 : -1;
        stepValue_ = std::clamp(pressStart_ + stepDirection_, 0, cell.which == 0 ? kFirstLimit : kSecondLimit);
        // The state is set before writeValue because the notification may end the press; the test
        // afterwards then leaves the timer unset.
        gridPress_ = GridPress::Step;
        CFrame* frame = getFrame();
        if (frame) frame->trackMouse(this);
        writeValue(context, cell.step, cell.which, stepValue_);
        if (gridPress_ == GridPress::Step && frame) frame->setTimer(this, os::monotonicMs() + kRepeatMs);
    } else if (buttons & kPressButtons) {
        gridPress_ = GridPress::Drag;
        if (CFrame* frame = getFrame()) frame->trackMouse(this);
        // Two pixels make one step, measured from the cell's centre and not from the pressed
        // point: pressing 6 pixels above the centre adds 3 at once.
        writeValue(context, cell.step, cell.which, pressStart_ + int(pressCentre_ - where.y) / 2);
    }
}

void CStepSeqPl::onMouseMoved(CDrawContext* context, const CPoint& where, long) {
    if (gridPress_ != GridPress::Drag) return;
    // Counts from the start value rather than the last one, so rounding does not add up and moving
    // back restores the earlier value.
    writeValue(context, pressCell_.step, pressCell_.which, pressStart_ + int(pressCentre_ - where.y) / 2);
}

void CStepSeqPl::onTimer(CDrawContext* context) {
    if (gridPress_ != GridPress::Step) return;
    SharedHold<CView> hold(this);
    // The repeat counts in stepValue_, so it goes on evenly even if stepText has not been updated
    // yet.
    stepValue_ = std::clamp(stepValue_ + stepDirection_, 0, pressCell_.which == 0 ? kFirstLimit : kSecondLimit);
    writeValue(context, pressCell_.step, pressCell_.which, stepValue_);
    if (gridPress_ == GridPress::Step)
        if (CFrame* frame = getFrame()) frame->setTimer(this, os::monotonicMs() + kRepeatMs);
}

void CStepSeqPl::onMouseUp(CDrawContext*, const CPoint&, long buttons) {
    // Letting go of one button while the other is still down keeps the press going.
    if (!(buttons & kPressButtons)) endGridPress();
}

void CStepSeqPl::onMouseCancel() { endGridPress(); }

void CStepSeqPl::endGridPress() {
    gridPress_ = GridPress::None;
    if (CFrame* frame = getFrame()) frame->cancelTimer(this);
}

// One call moves the value by one whatever the size of distance; writeValue stops it at the ends
// of the range.
bool CStepSeqPl::onWheel(CDrawContext* context, const CPoint& where, float distance) {
    const Cell cell = cellAt(where);
    const int value = valueOf(stepText, cell.step, cell.which);
    writeValue(context, cell.step, cell.which, value + (distance > 0 ? 1 : -1));
    return true;
}
