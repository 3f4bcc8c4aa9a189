/*
 * Converts between a cell number in a grid and a value in 0..1, in both directions: presses and
 * the wheel turn a cell into a value, drawing turns the stored value back into a cell. rowMajor
 * sets the order of numbering and must be applied alike in valueAtPoint and draw. The strip form
 * picks a whole image instead of highlighting one cell.
 */
#include "editor/controls/CRadioButtonPl.h"

#include <algorithm>
#include <cstdlib>

using namespace VSTGUI;

namespace {

constexpr float kFrameRounding = 0.001f;
// Finds cell k exactly from k / (n - 1) for up to 100 cells.
constexpr float kCellScale = 0.99f;

}  // namespace

// A negative row count selects the strip form and its magnitude is the number of rows; 0 becomes
// 1. The cell sizes divide by the members columns and rows, which must therefore stay declared
// before them.
CRadioButtonPl::CRadioButtonPl(const CRect& rect, CControlListenerPl* listener, int tag, int cols, int rowCount,
                               bool byRow, CBitmap* image)
    : CControlPl(rect, listener, tag),
      bitmap(image),
      columns(std::max(1, cols)),
      rows(std::max(1, std::abs(rowCount))),
      rowMajor(byRow),
      strip(rowCount < 0),
      // A grid wider than its pixels still has cells of one pixel.
      cellWidth(std::max(1, int(rect.width()) / columns)),
      cellHeight(std::max(1, int(rect.height()) / rows)) {
    if (bitmap) bitmap->remember();
    setKind(kKindRadio);
}

CRadioButtonPl::~CRadioButtonPl() {
    if (bitmap) bitmap->forget();
}

float CRadioButtonPl::valueAtPoint(const CPoint& p) {
    // A pointer outside the control keeps the current edit value.
    if (!size.pointInside(p)) return values_[0].editValue;
    const int n = cellCount();
    if (n < 2) return 0.0f;
    const int col = (p.x - size.left - 1) / cellWidth;
    const int row = (p.y - size.top - 1) / cellHeight;
    // With 3 columns and 2 rows, column 1 of row 1 is cell 4 by rows (value 0.8) but cell 3 by
    // columns (value 0.6).
    const int k = rowMajor ? row * columns + col : col * rows + row;
    return clamp01(float(k) / float(n - 1));
}

int CRadioButtonPl::selectedCell() const {
    const int n = cellCount();
    // Scaling by n * 0.99 keeps the value 1 inside the last cell: for 6 cells, 1 gives 5.94 and so
    // 5, and 0.8 gives 4.752 and so 4.
    return std::clamp(int(clamp01(values_[0].storedValue) * float(n) * kCellScale), 0, n - 1);
}

int CRadioButtonPl::stripImage() const {
    const int n = cellCount();
    // Scales by n - 1, so between exact cell values it can differ from selectedCell: with 6 cells,
    // 0.9 gives image 4 here but cell 5 there.
    return std::clamp(int(clamp01(values_[0].storedValue) * float(n - 1) + kFrameRounding), 0, n - 1);
}

void CRadioButtonPl::draw(CDrawContext* context) {
    CControlPl::draw(context);
    if (!bitmap) return;
    // Paints the whole unselected grid first; the grid form then covers one cell with its selected
    // picture.
    bitmap->draw(context, size, CPoint(0, 0));
    if (strip) {
        bitmap->draw(context, size, CPoint(0, stripImage() * size.height()));
        return;
    }
    const int k = selectedCell();
    const int col = rowMajor ? k % columns : k / rows;
    const int row = rowMajor ? k / columns : k % rows;
    const CCoord x = size.left + col * cellWidth, y = size.top + row * cellHeight;
    // The selected picture lies at the same place one control height lower: in a control 40 high,
    // a cell at (30, 20) is read from (30, 60).
    bitmap->draw(context, CRect(x, y, x + cellWidth, y + cellHeight),
                 CPoint(x - size.left, size.height() + y - size.top));
}

bool CRadioButtonPl::onWheel(CDrawContext* context, const CPoint&, float distance) {
    const int n = cellCount();
    if (n < 2 || distance == 0.0f) return true;
    const float v = inverse ? 1.0f - values_[0].storedValue : values_[0].storedValue;
    // Rounds to the nearest cell before moving by one, and stops at the ends instead of wrapping.
    const int k = std::clamp(int(clamp01(v) * float(n - 1) + 0.5f) + (distance > 0 ? 1 : -1), 0, n - 1);
    stepUp = stepDown = false;
    // Holds the value after any inversion, so that the comparison below has both sides in the same
    // direction.
    values_[0].oldValue = v;
    values_[0].editValue = float(k) / float(n - 1);
    const int kitTag = int(tag);
    beginEdit(kitTag);
    // At an end cell the value stays the same: the edit is opened and closed without a
    // notification.
    if (values_[0].editValue != values_[0].oldValue) notify(context);
    endEdit(kitTag);
    return true;
}
