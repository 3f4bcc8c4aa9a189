/*
 * Shows a menu's current entry as text and lets the user choose another from lists drawn over the
 * frame. openPopup starts a PopupSession, which the frame keeps as an input layer, and the session
 * opens one PopupList per level, placed by layoutPopup. Pointer moves go through follow and keys
 * and wheel through step, both lighting entries; a choice ends in pick, which closes the lists
 * first and then has the root menu store the value and call its listener. The root's popup_ points
 * to the session while it is open and must be cleared before another can start.
 */
#include "platform/view/COptionMenu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/view/BitmapFont.h"
#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

// Pop-up list look, pixels.
constexpr CFont kPopupFont = kNormalFontSmall;
constexpr CCoord kItemHeight = 12;
// layoutPopup adds this on all four sides, and itemRect and itemAt take it off again, so drawing
// and hit testing agree only while they share it.
constexpr CCoord kBorder = 2;
// A row's width is this, the widest text, the arrow column and the padding; draw cuts the tick and
// arrow columns off the cell before it writes the text.
constexpr CCoord kTickWidth = 10;
constexpr CCoord kArrowWidth = 10;
constexpr CCoord kTextPadding = 4;
constexpr CColor kPopupFace{232, 232, 232, 255};
constexpr CColor kPopupEdge{64, 64, 64, 255};
constexpr CColor kPopupText{0, 0, 0, 255};
constexpr CColor kPopupHighlight{0, 0, 128, 255};
constexpr CColor kPopupHighlightText{255, 255, 255, 255};
constexpr CColor kPopupSeparator{160, 160, 160, 255};
constexpr CColor kPopupScrollMark{96, 96, 96, 255};
// Rows Page Up and Page Down move the highlight.
constexpr long kPageRows = 8;

using namespace vst::keys;

// One open list of a pop-up, drawn over the frame.
class PopupList final : public CView {
public:
    PopupList(COptionMenu* menu, const PopupLayout& layout) : CView(layout.rect), menu_(menu), layout_(layout) {
        // The list reads the menu through a plain pointer whenever it draws or is hit, so it holds
        // a reference until its destructor.
        menu_->remember();
    }
    ~PopupList() override { menu_->forget(); }

    COptionMenu* menu() const { return menu_; }
    const PopupLayout& layout() const { return layout_; }
    long hovered() const { return hovered_; }
    // Index -1 lights nothing. An unchanged index returns early, so pointer moves within one entry
    // cause no redraw.
    void setHovered(long index) {
        if (index == hovered_) return;
        hovered_ = index;
        setDirty();
    }
    long itemAt(const CPoint& p) const { return layout_.itemAt(p, menu_->getNbEntries()); }
    // Scrolls a list that scrolls so that entry index is in view.
    void reveal(long index) {
        if (!layout_.scrolls || index < 0) return;
        // Moves the view by the least that shows the entry: with 10 rows from first 0, index 12
        // gives first 3, which puts it in the last row.
        long first = layout_.first;
        if (index < first) first = index;
        if (index >= first + layout_.rows) first = index - layout_.rows + 1;
        scrollTo(first);
    }
    void scrollTo(long first) {
        // The upper limit keeps the last page full: 45 entries in 19 rows stop at first 26. The
        // inner max keeps the limits in order when there are fewer entries than rows.
        first = std::clamp(first, 0L, std::max(0L, menu_->getNbEntries() - layout_.rows));
        if (!layout_.scrolls || first == layout_.first) return;
        layout_.first = first;
        setDirty();
    }

    void draw(CDrawContext* context) override {
        context->setFillColor(kPopupFace);
        context->fillRect(size);
        context->setFrameColor(kPopupEdge);
        context->setLineWidth(1);
        context->setLineStyle(kLineSolid);
        context->drawRect(size);
        context->setFont(kPopupFont);
        for (long i = 0; i < menu_->getNbEntries(); ++i) {
            const CRect cell = layout_.itemRect(i);
            // Entries scrolled out of view get an empty rectangle from itemRect, so this skips
            // them and the loop can run over the whole menu.
            if (cell.isEmpty()) continue;
            if (menu_->isSeparator(i)) {
                context->setFrameColor(kPopupSeparator);
                const CCoord y = cell.top + cell.height() / 2;
                context->drawLine(CPoint(cell.left + 2, y), CPoint(cell.right - 3, y));
                continue;
            }
            const bool lit = i == hovered_;
            if (lit) {
                context->setFillColor(kPopupHighlight);
                context->fillRect(cell);
            }
            const CColor ink = lit ? kPopupHighlightText : kPopupText;
            context->setFontColor(ink);
            context->setFrameColor(ink);
            if (menu_->showsTick(i)) {
                const CCoord x = cell.left + 2, y = cell.top + cell.height() / 2;
                context->drawLine(CPoint(x, y), CPoint(x + 2, y + 2));
                context->drawLine(CPoint(x + 2, y + 2), CPoint(x + 6, y - 2));
            }
            CRect text = cell;
            text.left += kTickWidth;
            text.right -= kArrowWidth;
            context->drawString(menu_->entryText(i), text, false, kLeftText);
            if (menu_->getSubMenu(i)) {
                CRect arrow(cell.right - kArrowWidth, cell.top, cell.right, cell.bottom);
                context->drawString(">", arrow, false, kCenterText);
            }
        }
        if (layout_.scrolls) {
            // Marks at the right edge where entries lie above or below.
            context->setFrameColor(kPopupScrollMark);
            const CCoord x = size.right - kBorder - kArrowWidth / 2;
            if (layout_.first > 0) {
                const CCoord y = size.top + kBorder + 2;
                // Four lines, each one pixel longer at both ends than the one before, build a
                // triangle from its tip downward; the lower mark does the same upward from the
                // bottom edge.
                for (CCoord d = 0; d < 4; ++d) context->drawLine(CPoint(x - d, y + d), CPoint(x + d + 1, y + d));
            }
            if (layout_.first + layout_.rows < menu_->getNbEntries()) {
                const CCoord y = size.bottom - kBorder - 3;
                for (CCoord d = 0; d < 4; ++d) context->drawLine(CPoint(x - d, y - d), CPoint(x + d + 1, y - d));
            }
        }
    }

private:
    COptionMenu* menu_;
    PopupLayout layout_;
    long hovered_ = -1;
};

}  // namespace

// ------------------------------------------------------------ PopupLayout

CRect PopupLayout::itemRect(long index) const {
    // Entries fill a column from top to bottom before the next begins: with 10 rows, index 13 is
    // column 1, row 3. A scrolling list has one column and counts its rows from first.
    if (rows <= 0 || index < 0) return CRect();
    if (scrolls) {
        if (index < first || index >= first + rows) return CRect();
        const CCoord top = rect.top + kBorder + CCoord(index - first) * itemHeight;
        return CRect(rect.left + kBorder, top, rect.left + kBorder + columnWidth, top + itemHeight);
    }
    const long column = index / rows, row = index % rows;
    const CCoord left = rect.left + kBorder + CCoord(column) * columnWidth;
    const CCoord top = rect.top + kBorder + CCoord(row) * itemHeight;
    return CRect(left, top, left + columnWidth, top + itemHeight);
}

// The reverse of itemRect: with 10 rows, column 1 and row 3 give 13, or -1 if the menu has just 12
// entries. The border and the empty cells after the last entry also give -1.
long PopupLayout::itemAt(const CPoint& point, long entryCount) const {
    if (rows <= 0 || columnWidth <= 0 || itemHeight <= 0) return -1;
    const CCoord x = point.x - rect.left - kBorder, y = point.y - rect.top - kBorder;
    // Must come before the divisions, which cut towards zero: -1 / 12 would give 0 and turn a
    // point on the border into a hit on the first row or column.
    if (x < 0 || y < 0) return -1;
    const long column = x / columnWidth, row = y / itemHeight;
    if (column >= columns || row >= rows) return -1;
    const long index = scrolls ? first + row : column * rows + row;
    return index < entryCount ? index : -1;
}

// ------------------------------------------------------------ COptionMenu

COptionMenu::COptionMenu(const CRect& rect, CControlListener* menuListener, long menuTag, CBitmap* background,
                         CBitmap* backgroundWhenClicked, long menuStyle)
    : CParamDisplay(rect, background, menuStyle), backgroundWhenClicked_(backgroundWhenClicked) {
    listener = menuListener;
    tag = menuTag;
    if (backgroundWhenClicked_) backgroundWhenClicked_->remember();
    if (!background) setTransparency(true);
}

// Emptying the menu gives back the reference that each submenu entry holds.
COptionMenu::~COptionMenu() {
    removeAllEntry();
    if (backgroundWhenClicked_) backgroundWhenClicked_->forget();
}

bool COptionMenu::addEntry(const char* text, long index) {
    if (getNbEntries() >= kMaxEntries) return false;
    Entry entry;
    // Cutting the text here bounds what getEntry later copies into a caller's buffer. A null text
    // becomes an empty entry.
    entry.text = text ? std::string(text).substr(0, kMaxEntryText) : std::string();
    entry.separator = entry.text == "-";
    // A negative index, or one past the end, appends.
    if (index < 0 || index > getNbEntries()) index = getNbEntries();
    entries_.insert(entries_.begin() + index, std::move(entry));
    // Keeps the same entry current when one goes in at or before it: current 2 with an insert at 1
    // becomes 3. If nothing was current, the first entry becomes so.
    if (current_ >= index) ++current_;
    if (current_ < 0) current_ = 0;
    setDirty();
    return true;
}

// Refuses a null submenu, the menu itself and a full menu. Each entry takes its own reference, so
// a submenu added twice is held twice and released once per entry. The title "-" makes no
// separator here.
bool COptionMenu::addEntry(COptionMenu* submenu, const char* title) {
    if (!submenu || submenu == this || getNbEntries() >= kMaxEntries) return false;
    Entry entry;
    entry.text = title ? std::string(title).substr(0, kMaxEntryText) : std::string();
    entry.submenu = submenu;
    submenu->remember();
    entries_.push_back(std::move(entry));
    if (current_ < 0) current_ = 0;
    setDirty();
    return true;
}

// lastItemMenu_ is set without taking a reference, so it is cleared before this menu releases a
// submenu it may point to, and whenever a new pop-up is asked for.
void COptionMenu::dropLastItem() {
    lastItemMenu_ = nullptr;
    lastResult_ = -1;
}

bool COptionMenu::removeEntry(long index) {
    if (index < 0 || index >= getNbEntries()) return false;
    // Read before the erase and released last, when the entry list and the last item no longer
    // refer to the submenu, as the release may destroy it.
    COptionMenu* submenu = entries_[std::size_t(index)].submenu;
    entries_.erase(entries_.begin() + index);
    dropLastItem();
    // Removing the only entry leaves -1, which means no current entry.
    if (current_ >= getNbEntries()) current_ = getNbEntries() - 1;
    setDirty();
    if (submenu) submenu->forget();
    return true;
}

bool COptionMenu::removeAllEntry() {
    std::vector<Entry> old;
    // The entries are moved out first, so the menu is already empty and consistent while the
    // submenus are released below.
    old.swap(entries_);
    current_ = -1;
    dropLastItem();
    setDirty();
    for (Entry& entry : old)
        if (entry.submenu) entry.submenu->forget();
    return true;
}

// Turns a position counted without separators into a position in entries_: in "A", "-", "B",
// position 1 becomes 2. With countSeparator the index comes back unchecked, so callers must test
// its range.
long COptionMenu::toIndex(long index, bool countSeparator) const {
    if (countSeparator) return index;
    for (long i = 0, plain = 0; i < getNbEntries(); ++i) {
        if (entries_[std::size_t(i)].separator) continue;
        if (plain++ == index) return i;
    }
    return -1;
}

long COptionMenu::getCurrent(char* text, bool countSeparator) const {
    if (current_ < 0 || current_ >= getNbEntries()) return -1;
    if (text) getEntry(current_, text);
    if (countSeparator) return current_;
    // The reverse of toIndex: counts the plain entries before the current one, so in "A", "-", "B"
    // a current_ of 2 is reported as 1.
    long plain = 0;
    for (long i = 0; i < current_; ++i)
        if (!entries_[std::size_t(i)].separator) ++plain;
    return plain;
}

bool COptionMenu::setCurrent(long index, bool countSeparator) {
    const long i = toIndex(index, countSeparator);
    if (i < 0 || i >= getNbEntries()) return false;
    current_ = i;
    // value takes the position in entries_, separators included, even when the caller counted
    // without them. The listener is not called.
    value = float(i);
    setDirty();
    return true;
}

void COptionMenu::clearCurrent() {
    current_ = -1;
    value = -1.0f;
    setDirty();
}

// The buffer must have room for kMaxEntryText + 1 characters, the longest text addEntry stores and
// its end mark. A bad index writes an empty string and returns false.
bool COptionMenu::getEntry(long index, char* text) const {
    if (!text) return false;
    if (index < 0 || index >= getNbEntries()) {
        text[0] = 0;
        return false;
    }
    const std::string& s = entries_[std::size_t(index)].text;
    std::memcpy(text, s.c_str(), s.size() + 1);
    return true;
}

// Never null: a bad index gives an empty text. The pointer leads into the entry's own string, so
// use it before the entries change.
const char* COptionMenu::entryText(long index) const {
    return index >= 0 && index < getNbEntries() ? entries_[std::size_t(index)].text.c_str() : "";
}

bool COptionMenu::isSeparator(long index) const {
    return index >= 0 && index < getNbEntries() && entries_[std::size_t(index)].separator;
}

COptionMenu* COptionMenu::getSubMenu(long index) const {
    return index >= 0 && index < getNbEntries() ? entries_[std::size_t(index)].submenu : nullptr;
}

bool COptionMenu::checkEntry(long index, bool checked) {
    if (index < 0 || index >= getNbEntries()) return false;
    entries_[std::size_t(index)].checked = checked;
    return true;
}

// The other ticks go even when index is out of range; then none is left and the result is false.
bool COptionMenu::checkEntryAlone(long index) {
    for (Entry& entry : entries_) entry.checked = false;
    return checkEntry(index, true);
}

bool COptionMenu::isCheckEntry(long index) const {
    return index >= 0 && index < getNbEntries() && entries_[std::size_t(index)].checked;
}

// An entry is ticked if it was checked itself or, in a menu with kCheckStyle, if it is the current
// one.
bool COptionMenu::showsTick(long index) const {
    return isCheckEntry(index) || ((style & kCheckStyle) && index == current_);
}

COptionMenu* COptionMenu::getLastItemMenu(long& indexInMenu) const {
    indexInMenu = lastItemMenu_ ? lastResult_ : -1;
    return lastItemMenu_;
}

// Fractions are cut, so 2.7 selects entry 2 and stores 2. A value outside the entries is ignored
// and the old choice stays.
void COptionMenu::setValue(float newValue) {
    const long index = long(newValue);
    if (index < 0 || index >= getNbEntries()) return;
    current_ = index;
    value = float(index);
    setDirty();
}

void COptionMenu::draw(CDrawContext* context) { drawText(context, current_ >= 0 ? entryText(current_) : ""); }

// Chooses rows first, then columns, then a place inside bounds. The session calls this each time a
// list opens, with the frame's visible area as bounds.
PopupLayout COptionMenu::layoutPopup(const CRect& anchor, const CRect& bounds, bool cascade) const {
    PopupLayout layout;
    layout.itemHeight = kItemHeight;
    // At least one row, even for an empty menu, so the division for the columns below never
    // divides by zero.
    const long count = std::max(1L, getNbEntries());
    long rows = count;
    if (itemsPerColumn_ > 0 && getNbEntries() < kColumnBreakLimit) rows = std::min(rows, itemsPerColumn_);
    // Whole rows that fit between the borders: a height of 240 gives (240 - 4) / 12, so 19.
    const long fitting = std::max(1L, long((bounds.height() - 2 * kBorder) / kItemHeight));
    rows = std::min(rows, fitting);
    layout.rows = rows;
    // Rounds up: 45 entries in 19 rows need (45 + 18) / 19 = 3 columns.
    layout.columns = (count + rows - 1) / rows;
    CCoord widest = 0;
    for (long i = 0; i < getNbEntries(); ++i)
        widest = std::max(widest, CCoord(BitmapFont::textWidth(entryText(i), kPopupFont)));
    layout.columnWidth = kTickWidth + widest + kArrowWidth + kTextPadding;
    if (layout.columns > 1 && CCoord(layout.columns) * layout.columnWidth + 2 * kBorder > bounds.width()) {
        // Too wide in columns as well: one column that scrolls, from the
        // current entry on where it can.
        layout.columns = 1;
        layout.scrolls = true;
        // Starting at the current entry would leave blank rows near the end, so the start is
        // limited: for 45 entries in 19 rows, current 30 starts at 26 and is still in view.
        layout.first = std::clamp(current_, 0L, std::max(0L, count - rows));
    }
    const CCoord width = CCoord(layout.columns) * layout.columnWidth + 2 * kBorder;
    const CCoord height = CCoord(rows) * kItemHeight + 2 * kBorder;
    CCoord x = 0, y = 0;
    if (cascade) {
        // A submenu starts at the entry's right edge and so covers the parent's border there,
        // which lets the pointer cross without leaving the lists. Without room on the right it
        // goes to the left.
        x = anchor.right;
        if (x + width > bounds.right) x = anchor.left - width;
        // Lifted by the border so that the submenu's first row lines up with the entry it opens
        // from.
        y = anchor.top - kBorder;
    } else {
        x = anchor.left;
        y = anchor.bottom;
        // Goes above the anchor only if it fits there whole; otherwise it stays below and is
        // pushed up into bounds, where it may cover the anchor.
        if (y + height > bounds.bottom && anchor.top - height >= bounds.top) y = anchor.top - height;
    }
    if (x + width > bounds.right) x = bounds.right - width;
    if (y + height > bounds.bottom) y = bounds.bottom - height;
    // The left and top limits come last and win, so a list larger than bounds still shows its
    // first entries.
    x = std::max(x, bounds.left);
    y = std::max(y, bounds.top);
    layout.rect = CRect(x, y, x + width, y + height);
    return layout;
}

// ----------------------------------------------------------- PopupSession

// The open lists of one pop-up and their input: an input layer of the
// frame, so it takes every press, move, release, wheel notch and key while
// it is open. Coordinates are the frame's.
class PopupSession final : public CView {
public:
    // The frame owns the session while it is an input layer; the session
    // keeps the menus it shows.
    PopupSession(COptionMenu* root, CFrame* frame, bool pressHeld)
        : CView(CRect()), root_(root), frame_(frame), held_(pressHeld) {
        // dismiss and the destructor write to the root menu's popup_, so the menu has to outlive
        // the session.
        root_->remember();
    }
    ~PopupSession() override {
        closeAbove(0);
        // Also covers a session that ends without dismiss. The comparison leaves popup_ alone if
        // it already belongs to another session.
        if (root_->popup_ == this) root_->popup_ = nullptr;
        root_->forget();
    }

    void open(const CRect& anchor) {
        // The root list must exist before input arrives, as the key and wheel handlers take
        // levels_.back() without a test.
        openList(root_, anchor, false);
        frame_->pushInputLayer(this);
        CPoint where;
        frame_->getCurrentLocation(where);
        // Records what the new list put under the pointer. Releasing the opening press without
        // moving then counts as resting there and picks nothing, so a plain click leaves the list
        // open.
        resting_ = spotAt(where);
    }

    // Closes every list and leaves the frame.
    void dismiss() {
        // Removing the layer may drop the last reference to the session; the hold keeps it alive
        // until this method returns.
        SharedHold<CView> hold(this);
        closeAbove(0);
        if (root_->popup_ == this) root_->popup_ = nullptr;
        frame_->removeInputLayer(this);
    }

    void mouse(CDrawContext*, CPoint& where, long buttons) override {
        if (!(buttons & kMouseButtonMask)) return;
        const Spot spot = follow(where);
        held_ = true;
        if (spot.level < 0) {
            // A press outside every list dismisses them and reaches nothing.
            dismiss();
            return;
        }
        // Lets the coming release pick the entry even if the pointer did not move onto it.
        pressInside_ = true;
    }

    void onMouseMoved(CDrawContext*, const CPoint& where, long) override { follow(where); }

    void onMouseUp(CDrawContext* context, const CPoint& where, long buttons) override {
        // Waits until the last button is up.
        if (buttons & kMouseButtonMask) return;
        const Spot spot = follow(where);
        const bool wasHeld = held_;
        held_ = false;
        // A pick needs a button that was down, an entry that can be chosen, and either a move onto
        // it or a press inside the lists. Any other release leaves the lists open.
        if (wasHeld && pickable(spot) && (movedOnto_ || pressInside_)) {
            pick(context, spot);
            return;
        }
        pressInside_ = false;
    }

    bool onWheel(CDrawContext*, const CPoint&, float distance) override {
        const int notches = distance > 0 ? 1 : (distance < 0 ? -1 : 0);
        // The size of the distance does not matter: each call moves one entry, up for a positive
        // distance.
        if (notches != 0) step(-notches);
        return true;
    }

    // Keys act on the deepest list. Handled keys return 1 even when they change nothing, such as
    // Left in the root list; the rest return -1.
    long onKeyDown(VstKeyCode& key) override {
        PopupList* list = levels_.back();
        switch (key.virt) {
            case kVirtEscape:
                if (levels_.size() > 1)
                    closeAbove(levels_.size() - 1);
                else
                    dismiss();
                return 1;
            case kVirtUp:
                step(-1);
                return 1;
            case kVirtDown:
                step(1);
                return 1;
            case kVirtPageUp:
                step(-kPageRows);
                return 1;
            case kVirtPageDown:
                step(kPageRows);
                return 1;
            case kVirtHome:
                highlight(list, nextPickable(list, -1, 1));
                return 1;
            case kVirtEnd:
                highlight(list, nextPickable(list, list->menu()->getNbEntries(), -1));
                return 1;
            case kVirtLeft:
                if (levels_.size() > 1) closeAbove(levels_.size() - 1);
                return 1;
            case kVirtRight:
                enterSubmenu();
                return 1;
            case kVirtReturn:
            case kVirtEnter: {
                const Spot spot{long(levels_.size()) - 1, list->hovered()};
                if (pickable(spot)) {
                    // A key event brings no drawing context, but the listener is passed one, so it
                    // is made here over the frame's surface.
                    CDrawContext context(frame_, const_cast<CSurface*>(&frame_->getSurface()));
                    pick(&context, spot);
                } else {
                    // An entry with a submenu cannot be picked, so Return opens it; with nothing
                    // highlighted this does nothing.
                    enterSubmenu();
                }
                return 1;
            }
            default:
                return -1;
        }
    }

    bool layoutAt(long level, PopupLayout& out) const {
        if (level < 0 || std::size_t(level) >= levels_.size()) return false;
        out = levels_[std::size_t(level)]->layout();
        return true;
    }

    // Must name the same keys as onKeyDown, so that press and release of a key are claimed alike.
    long onKeyUp(VstKeyCode& key) override {
        switch (key.virt) {
            case kVirtEscape:
            case kVirtUp:
            case kVirtDown:
            case kVirtPageUp:
            case kVirtPageDown:
            case kVirtHome:
            case kVirtEnd:
            case kVirtLeft:
            case kVirtRight:
            case kVirtReturn:
            case kVirtEnter:
                return 1;
            default:
                return -1;
        }
    }

private:
    // The deepest open list under a point and its entry there (-1 for none).
    struct Spot {
        long level = -1;
        long item = -1;
        bool operator==(const Spot&) const = default;
    };

    void openList(COptionMenu* menu, const CRect& from, bool cascade) {
        // The reference from new belongs to levels_ until closeAbove gives it back.
        auto* list = new PopupList(menu, menu->layoutPopup(from, frame_->visibleArea(), cascade));
        levels_.push_back(list);
        frame_->addOverlay(list);
    }

    // Closes from the deepest list down to keep lists, taking each off the frame before its
    // reference is released.
    void closeAbove(std::size_t keep) {
        while (levels_.size() > keep) {
            frame_->removeOverlay(levels_.back());
            levels_.back()->forget();
            levels_.pop_back();
        }
    }

    Spot spotAt(const CPoint& p) const {
        Spot spot;
        // Deepest first, because a submenu may lie over its parent and the entry in front must
        // win.
        for (long l = long(levels_.size()) - 1; l >= 0; --l)
            if (levels_[std::size_t(l)]->getViewSize().pointInside(p)) {
                spot.level = l;
                spot.item = levels_[std::size_t(l)]->itemAt(p);
                break;
            }
        return spot;
    }

    bool pickable(const Spot& spot) const {
        if (spot.level < 0 || spot.item < 0 || std::size_t(spot.level) >= levels_.size()) return false;
        COptionMenu* menu = levels_[std::size_t(spot.level)]->menu();
        return spot.item < menu->getNbEntries() && !menu->isSeparator(spot.item) && !menu->getSubMenu(spot.item);
    }

    // The pointer at p: the entry under it lights up and its submenu opens;
    // answers what is under it now.
    Spot follow(const CPoint& p) {
        Spot spot = spotAt(p);
        if (!(spot == resting_)) {
            resting_ = spot;
            movedOnto_ = true;
        }
        if (spot.level < 0) {
            // Off the lists: the deepest one lights nothing.
            if (!levels_.empty()) levels_.back()->setHovered(-1);
            return spot;
        }
        PopupList* list = levels_[std::size_t(spot.level)];
        list->setHovered(spot.item);
        COptionMenu* sub = list->menu()->getSubMenu(spot.item);
        // For an entry without a submenu sub is null, which matches no open list, so any deeper
        // lists close. If the entry's own submenu is already open it stays, with whatever is open
        // below it.
        const bool subOpen =
            std::size_t(spot.level) + 1 < levels_.size() && levels_[std::size_t(spot.level) + 1]->menu() == sub;
        if (!subOpen) {
            closeAbove(std::size_t(spot.level) + 1);
            if (sub && sub->getNbEntries() > 0) {
                openList(sub, list->layout().itemRect(spot.item), true);
                // A submenu opened under the pointer has not been moved onto.
                const Spot now = spotAt(p);
                // A submenu pushed back into the visible area can land under the pointer. Taking
                // that as the new resting place keeps a dragged release from picking an entry the
                // user never pointed at.
                if (!(now == spot)) {
                    spot = resting_ = now;
                    movedOnto_ = false;
                }
            }
        }
        return spot;
    }

    // The next entry from index in direction (+1, -1) that can be
    // highlighted (no separator); index itself when there is none.
    static long nextPickable(PopupList* list, long index, int direction) {
        const long count = list->menu()->getNbEntries();
        for (long i = index + direction; i >= 0 && i < count; i += direction)
            if (!list->menu()->isSeparator(i)) return i;
        return index;
    }

    void highlight(PopupList* list, long index) {
        // Drops the -1 or the entry count that nextPickable hands back when a list holds nothing
        // but separators.
        if (index < 0 || index >= list->menu()->getNbEntries()) return;
        list->setHovered(index);
        list->reveal(index);
    }

    // Moves the highlight of the deepest list by rows entries (separators
    // skipped); the first move goes from the current entry.
    void step(long rows) {
        PopupList* list = levels_.back();
        const long count = list->menu()->getNbEntries();
        long index = list->hovered();
        if (index < 0) {
            index = list->menu()->getCurrent();
            // With no current entry the start lies just outside the list, so the first step down
            // lights the first entry and the first step up the last.
            if (index < 0) index = rows > 0 ? -1 : count;
        }
        const int direction = rows > 0 ? 1 : -1;
        // nextPickable stays put at the end, so long moves stop there without wrapping: 8 rows
        // down from entry 95 of 100 plain ones ends at 99.
        for (long n = 0; n < std::abs(rows); ++n) index = nextPickable(list, index, direction);
        highlight(list, index);
    }

    // Opens the submenu of the deepest list's highlighted entry and lights
    // its first entry.
    void enterSubmenu() {
        PopupList* list = levels_.back();
        const long item = list->hovered();
        COptionMenu* sub = list->menu()->getSubMenu(item);
        if (!sub || sub->getNbEntries() == 0) return;
        openList(sub, list->layout().itemRect(item), true);
        PopupList* opened = levels_.back();
        highlight(opened, nextPickable(opened, -1, 1));
    }

    // Closes everything before reporting, so the listener runs with no list open and may open a
    // new pop-up.
    void pick(CDrawContext* context, const Spot& spot) {
        SharedHold<CView> hold(this);
        // Read before dismiss, which empties levels_. The holds below keep the session and both
        // menus alive while the lists release theirs and the listener runs.
        COptionMenu* holder = levels_[std::size_t(spot.level)]->menu();
        SharedHold<CView> holdHolder(holder);
        SharedHold<CView> holdRoot(root_);
        dismiss();
        root_->reportPick(context, holder, spot.item);
    }

    COptionMenu* root_;
    CFrame* frame_;
    // The root's list is at 0, and each later one was opened from an entry of the list before it.
    std::vector<PopupList*> levels_;
    // What was under the pointer last, and whether the pointer moved onto
    // it (rather than a list opening under it).
    Spot resting_;
    bool movedOnto_ = false;
    // A button is down, and the press was made inside the open lists.
    bool held_;
    bool pressInside_ = false;
};

bool COptionMenu::openPopup(CFrame* frame, const CRect& anchor, bool pressHeld) {
    dropLastItem();
    // Only one pop-up per root menu at a time, and an empty menu opens none. The last item has
    // been cleared by then even if the call is refused.
    if (!frame || getNbEntries() == 0 || popup_) return false;
    if (!frame->getPlatformWindow()) return false;
    auto* session = new PopupSession(this, frame, pressHeld);
    // A plain pointer without a reference; the session clears it when it closes.
    popup_ = session;
    session->open(anchor);
    session->forget();  // the frame holds it now
    return true;
}

bool COptionMenu::popupLayout(long level, PopupLayout& layout) const {
    return popup_ && popup_->layoutAt(level, layout);
}

void COptionMenu::closePopup() {
    if (popup_) popup_->dismiss();
}

// Runs on the root menu. Picking entry 2 of a submenu sets the submenu's value to 2 and leaves the
// root's value alone, and the root's listener is called with the submenu.
void COptionMenu::reportPick(CDrawContext* context, COptionMenu* holder, long index) {
    // Set before the listener is called, so that it can ask getLastItemMenu which entry was
    // chosen.
    lastItemMenu_ = holder;
    lastResult_ = index;
    holder->setValue(float(index));
    setDirty();
    if (listener) listener->valueChanged(context, holder);
}

void COptionMenu::mouse(CDrawContext*, CPoint&, long buttons) {
    if (!(buttons & (kLButton | kRButton)) || !getFrame()) return;
    // The button is still down, so passing true lets the user drag to an entry and release there
    // to pick it.
    openPopup(getFrame(), frameRect(), true);
}

}  // namespace VSTGUI
