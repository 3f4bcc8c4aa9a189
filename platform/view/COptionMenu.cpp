#include "platform/view/COptionMenu.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Clock.h"
#include "platform/view/BitmapFont.h"
#include "platform/view/CFrame.h"

namespace VSTGUI {

namespace {

// Pop-up list look, pixels.
constexpr CFont kPopupFont = kNormalFontSmall;
constexpr CCoord kItemHeight = 12;
constexpr CCoord kBorder = 2;
constexpr CCoord kTickWidth = 10;
constexpr CCoord kArrowWidth = 10;
constexpr CCoord kTextPadding = 4;
constexpr CColor kPopupFace{232, 232, 232, 255};
constexpr CColor kPopupEdge{64, 64, 64, 255};
constexpr CColor kPopupText{0, 0, 0, 255};
constexpr CColor kPopupHighlight{0, 0, 128, 255};
constexpr CColor kPopupHighlightText{255, 255, 255, 255};
constexpr CColor kPopupSeparator{160, 160, 160, 255};
// Poll interval of the pop-up's modal loop, milliseconds.
constexpr std::uint32_t kPopupPollMs = 10;

// One open list of a pop-up, drawn over the frame.
class PopupList final : public CView {
public:
    PopupList(COptionMenu* menu, const PopupLayout& layout) : CView(layout.rect), menu_(menu), layout_(layout) {
        menu_->remember();
    }
    ~PopupList() override { menu_->forget(); }

    COptionMenu* menu() const { return menu_; }
    const PopupLayout& layout() const { return layout_; }
    long hovered() const { return hovered_; }
    void setHovered(long index) {
        if (index == hovered_) return;
        hovered_ = index;
        setDirty();
    }
    long itemAt(const CPoint& p) const { return layout_.itemAt(p, menu_->getNbEntries()); }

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
    }

private:
    COptionMenu* menu_;
    PopupLayout layout_;
    long hovered_ = -1;
};

}  // namespace

// ------------------------------------------------------------ PopupLayout

CRect PopupLayout::itemRect(long index) const {
    if (rows <= 0 || index < 0) return CRect();
    const long column = index / rows, row = index % rows;
    const CCoord left = rect.left + kBorder + CCoord(column) * columnWidth;
    const CCoord top = rect.top + kBorder + CCoord(row) * itemHeight;
    return CRect(left, top, left + columnWidth, top + itemHeight);
}

long PopupLayout::itemAt(const CPoint& point, long entryCount) const {
    if (rows <= 0 || columnWidth <= 0 || itemHeight <= 0) return -1;
    const CCoord x = point.x - rect.left - kBorder, y = point.y - rect.top - kBorder;
    if (x < 0 || y < 0) return -1;
    const long column = x / columnWidth, row = y / itemHeight;
    if (column >= columns || row >= rows) return -1;
    const long index = column * rows + row;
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

COptionMenu::~COptionMenu() {
    removeAllEntry();
    if (backgroundWhenClicked_) backgroundWhenClicked_->forget();
}

bool COptionMenu::addEntry(const char* text, long index) {
    if (getNbEntries() >= kMaxEntries) return false;
    Entry entry;
    entry.text = text ? std::string(text).substr(0, kMaxEntryText) : std::string();
    entry.separator = entry.text == "-";
    if (index < 0 || index > getNbEntries()) index = getNbEntries();
    entries_.insert(entries_.begin() + index, std::move(entry));
    if (current_ >= index) ++current_;
    if (current_ < 0) current_ = 0;
    setDirty();
    return true;
}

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

void COptionMenu::dropLastItem() {
    lastItemMenu_ = nullptr;
    lastResult_ = -1;
}

bool COptionMenu::removeEntry(long index) {
    if (index < 0 || index >= getNbEntries()) return false;
    COptionMenu* submenu = entries_[std::size_t(index)].submenu;
    entries_.erase(entries_.begin() + index);
    dropLastItem();
    if (current_ >= getNbEntries()) current_ = getNbEntries() - 1;
    setDirty();
    if (submenu) submenu->forget();
    return true;
}

bool COptionMenu::removeAllEntry() {
    std::vector<Entry> old;
    old.swap(entries_);
    current_ = -1;
    dropLastItem();
    setDirty();
    for (Entry& entry : old)
        if (entry.submenu) entry.submenu->forget();
    return true;
}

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
    long plain = 0;
    for (long i = 0; i < current_; ++i)
        if (!entries_[std::size_t(i)].separator) ++plain;
    return plain;
}

bool COptionMenu::setCurrent(long index, bool countSeparator) {
    const long i = toIndex(index, countSeparator);
    if (i < 0 || i >= getNbEntries()) return false;
    current_ = i;
    value = float(i);
    setDirty();
    return true;
}

void COptionMenu::clearCurrent() {
    current_ = -1;
    value = -1.0f;
    setDirty();
}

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

bool COptionMenu::checkEntryAlone(long index) {
    for (Entry& entry : entries_) entry.checked = false;
    return checkEntry(index, true);
}

bool COptionMenu::isCheckEntry(long index) const {
    return index >= 0 && index < getNbEntries() && entries_[std::size_t(index)].checked;
}

bool COptionMenu::showsTick(long index) const {
    return isCheckEntry(index) || ((style & kCheckStyle) && index == current_);
}

COptionMenu* COptionMenu::getLastItemMenu(long& indexInMenu) const {
    indexInMenu = lastItemMenu_ ? lastResult_ : -1;
    return lastItemMenu_;
}

void COptionMenu::setValue(float newValue) {
    const long index = long(newValue);
    if (index < 0 || index >= getNbEntries()) return;
    current_ = index;
    value = float(index);
    setDirty();
}

void COptionMenu::draw(CDrawContext* context) { drawText(context, current_ >= 0 ? entryText(current_) : ""); }

PopupLayout COptionMenu::layoutPopup(const CRect& anchor, const CRect& bounds, bool cascade) const {
    PopupLayout layout;
    layout.itemHeight = kItemHeight;
    const long count = std::max(1L, getNbEntries());
    long rows = count;
    if (itemsPerColumn_ > 0 && getNbEntries() < kColumnBreakLimit) rows = std::min(rows, itemsPerColumn_);
    const long fitting = std::max(1L, long((bounds.height() - 2 * kBorder) / kItemHeight));
    rows = std::min(rows, fitting);
    layout.rows = rows;
    layout.columns = (count + rows - 1) / rows;
    CCoord widest = 0;
    for (long i = 0; i < getNbEntries(); ++i)
        widest = std::max(widest, CCoord(BitmapFont::textWidth(entryText(i), kPopupFont)));
    layout.columnWidth = kTickWidth + widest + kArrowWidth + kTextPadding;
    const CCoord width = CCoord(layout.columns) * layout.columnWidth + 2 * kBorder;
    const CCoord height = CCoord(rows) * kItemHeight + 2 * kBorder;
    CCoord x = 0, y = 0;
    if (cascade) {
        x = anchor.right;
        if (x + width > bounds.right) x = anchor.left - width;
        y = anchor.top - kBorder;
    } else {
        x = anchor.left;
        y = anchor.bottom;
        if (y + height > bounds.bottom && anchor.top - height >= bounds.top) y = anchor.top - height;
    }
    if (x + width > bounds.right) x = bounds.right - width;
    if (y + height > bounds.bottom) y = bounds.bottom - height;
    x = std::max(x, bounds.left);
    y = std::max(y, bounds.top);
    layout.rect = CRect(x, y, x + width, y + height);
    return layout;
}

bool COptionMenu::popup(CFrame* frame, const CRect& anchor) {
    dropLastItem();
    if (!frame || getNbEntries() == 0 || inPopup_) return false;
    PlatformWindow* window = frame->getPlatformWindow();
    if (!window) return false;
    SharedHold<CView> holdSelf(this);
    inPopup_ = true;
    frame->enterModal();

    std::vector<PopupList*> levels;
    const auto open = [&](COptionMenu* menu, const CRect& from, bool cascade) {
        auto* list = new PopupList(menu, menu->layoutPopup(from, frame->getViewSize(), cascade));
        levels.push_back(list);
        frame->addOverlay(list);
    };
    const auto closeAbove = [&](std::size_t keep) {
        while (levels.size() > keep) {
            frame->removeOverlay(levels.back());
            levels.back()->forget();
            levels.pop_back();
        }
    };
    // The deepest open list under p and its entry there (-1 for none).
    struct Spot {
        long level = -1;
        long item = -1;
        bool operator==(const Spot&) const = default;
    };
    const auto spotAt = [&](const CPoint& p) {
        Spot spot;
        for (long l = long(levels.size()) - 1; l >= 0; --l)
            if (levels[std::size_t(l)]->getViewSize().pointInside(p)) {
                spot.level = l;
                spot.item = levels[std::size_t(l)]->itemAt(p);
                break;
            }
        return spot;
    };
    open(this, anchor, false);

    bool held = (window->mouseButtons() & kMouseButtonMask) != 0;
    // What was under the pointer at the last poll, and whether the pointer
    // moved onto it (rather than a list opening under it).
    Spot resting = spotAt(window->mouseLocation());
    bool movedOnto = false;
    // The press in progress was made inside the open lists.
    bool pressInside = false;
    bool picked = false;
    bool dismissed = false;
    for (;;) {
        const CPoint p = window->mouseLocation();
        const bool nowHeld = (window->mouseButtons() & kMouseButtonMask) != 0;
        Spot spot = spotAt(p);
        if (!(spot == resting)) {
            resting = spot;
            movedOnto = true;
        }
        if (spot.level >= 0) {
            PopupList* list = levels[std::size_t(spot.level)];
            list->setHovered(spot.item);
            COptionMenu* sub = list->menu()->getSubMenu(spot.item);
            const bool subOpen =
                std::size_t(spot.level) + 1 < levels.size() && levels[std::size_t(spot.level) + 1]->menu() == sub;
            if (!subOpen) {
                closeAbove(std::size_t(spot.level) + 1);
                if (sub && sub->getNbEntries() > 0) {
                    open(sub, list->layout().itemRect(spot.item), true);
                    // A submenu opened under the pointer has not been moved onto.
                    const Spot now = spotAt(p);
                    if (!(now == spot)) {
                        spot = resting = now;
                        movedOnto = false;
                    }
                }
            }
        }
        const bool pickable = spot.level >= 0 && spot.item >= 0 &&
                              !levels[std::size_t(spot.level)]->menu()->isSeparator(spot.item) &&
                              !levels[std::size_t(spot.level)]->menu()->getSubMenu(spot.item);
        if (!held && nowHeld) {
            if (spot.level < 0) {  // a press outside dismisses
                dismissed = true;
                break;
            }
            pressInside = true;
        }
        if (held && !nowHeld) {
            if (pickable && (movedOnto || pressInside)) {
                lastItemMenu_ = levels[std::size_t(spot.level)]->menu();
                lastResult_ = spot.item;
                picked = true;
                break;
            }
            pressInside = false;
        }
        held = nowHeld;
        if (!held && window->inputExhausted()) break;
        frame->idle();
        window->pumpEvents();
        os::sleepMs(kPopupPollMs);
    }
    closeAbove(0);
    // The dismissing press is not delivered to the view under it: the
    // window's event for it, taken now, is dropped while the frame is modal.
    if (dismissed) window->pumpEvents();
    frame->leaveModal();
    inPopup_ = false;
    return picked;
}

void COptionMenu::mouse(CDrawContext* context, CPoint&, long buttons) {
    if (!(buttons & (kLButton | kRButton)) || !getFrame()) return;
    SharedHold<CView> holdSelf(this);
    CFrame* frame = getFrame();
    if (!popup(frame, frameRect())) return;
    // The holding menu may be a submenu that the listener drops by refilling.
    COptionMenu* holder = lastItemMenu_;
    const long index = lastResult_;
    SharedHold<CView> holdHolder(holder);
    holder->setValue(float(index));
    setDirty();
    if (listener) listener->valueChanged(context, holder);
}

}  // namespace VSTGUI
