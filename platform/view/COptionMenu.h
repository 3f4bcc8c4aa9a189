// The option menu: a display that shows its current entry and, when
// pressed, opens a pop-up list over the frame (cascading into submenus).
// The open lists are an input layer of the frame that lives across idle
// calls until an entry is picked or the lists are dismissed; nothing waits
// for the user.
//
// Entries: text (copied, at most 255 characters; "-" makes a separator) or
// a submenu under a title; at most 1,024. Indexes count separators unless
// said otherwise. A picked entry becomes current in the menu that holds it
// (a submenu for a grouped entry) and that menu is reported to this menu's
// listener: valueChanged (context, holding menu). The listener may refill or
// destroy the menus; nothing of them is used after the report.
//
// The pop-up: entries of the current menu in columns of
// getNbItemsPerColumn() entries when that is set and the menu has fewer
// than 160 entries; with the check style the current entry carries a tick,
// as do entries checked by checkEntry. Lists stay inside the part of the
// frame that is on the screen: a list opens below the menu, above it where
// it does not fit below, and moved up where it fits neither way; a list
// taller than that area breaks into columns, and one too wide for columns
// as well shows a window of its entries that the wheel and the keys scroll.
// A submenu opens to the right of its entry, or to the left of its list.
//
// Mouse: a click that opens the list leaves it open. A release picks the
// entry under the pointer when the pointer moved onto that entry after the
// list appeared, or when the press was made inside the open lists: an entry
// that a list opened under a resting pointer is never picked by the opening
// press's release alone. A press outside every open list dismisses them and
// reaches nothing under them. Keys: Up and Down move the highlight (Home,
// End, Page Up and Page Down too), Right or Return opens the highlighted
// submenu, Left closes the deepest submenu, Return picks, Escape closes the
// deepest list. The wheel moves the highlight by one entry a notch. Every
// other key goes on to the editor and the host. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/view/CControl.h"

namespace VSTGUI {

class COptionMenu;
class PopupSession;

// Where a pop-up list of a menu lies, and its cells (frame coordinates).
struct PopupLayout {
    CRect rect;
    long rows = 0;
    long columns = 0;
    CCoord columnWidth = 0;
    CCoord itemHeight = 0;
    // A list that shows rows of its entries at a time, from first on.
    bool scrolls = false;
    long first = 0;
    // The cell of an entry; empty for an entry scrolled out of view.
    CRect itemRect(long index) const;
    // The entry under point, or -1.
    long itemAt(const CPoint& point, long entryCount) const;
};

class COptionMenu : public CParamDisplay {
public:
    static constexpr long kMaxEntries = 1024;
    static constexpr std::size_t kMaxEntryText = 255;
    // Columns are broken only in menus of fewer entries than this.
    static constexpr long kColumnBreakLimit = 160;

    COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                CBitmap* backgroundWhenClicked = nullptr, long style = 0);
    ~COptionMenu() override;

    // Inserts at index (appends when index is negative or past the end).
    virtual bool addEntry(const char* text, long index = -1);
    // Appends a submenu under title; the menu keeps a reference to it.
    virtual bool addEntry(COptionMenu* submenu, const char* title);
    virtual bool removeEntry(long index);
    virtual bool removeAllEntry();
    long getNbEntries() const { return long(entries_.size()); }
    // The current entry (copying its text into text, 256 bytes, when given);
    // -1 when there is none.
    long getCurrent(char* text = nullptr, bool countSeparator = true) const;
    bool setCurrent(long index, bool countSeparator = true);
    // Leaves the entries in place with none current (nothing shown, no tick).
    void clearCurrent();
    bool getEntry(long index, char* text) const;
    const char* entryText(long index) const;
    bool isSeparator(long index) const;
    COptionMenu* getSubMenu(long index) const;
    bool checkEntry(long index, bool checked);
    bool checkEntryAlone(long index);
    bool isCheckEntry(long index) const;
    void setNbItemsPerColumn(long count) { itemsPerColumn_ = count; }
    long getNbItemsPerColumn() const { return itemsPerColumn_; }

    // After a pick: the menu that holds the picked entry and its index there.
    COptionMenu* getLastItemMenu(long& indexInMenu) const;
    long getLastResult() const { return lastResult_; }

    // Makes entry (long) value current; ignored outside the entries.
    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    void mouse(CDrawContext* context, CPoint& where, long buttons = -1) override;

    // Where the list of this menu opens from anchor (frame coordinates),
    // inside bounds: below anchor, else above it, else moved up to fit; for
    // a submenu (cascade) anchor is the entry that holds it, and the list
    // opens to its right, else to its left, moved up where it does not fit
    // below the entry's top.
    PopupLayout layoutPopup(const CRect& anchor, const CRect& bounds, bool cascade = false) const;
    // Opens the pop-up from anchor (frame coordinates) and returns at once;
    // a pick reports to the listener later. pressHeld: the press that opens
    // it is still held (its release may be the end of a drag onto an
    // entry). False when nothing could open.
    bool openPopup(CFrame* frame, const CRect& anchor, bool pressHeld = false);
    bool isPopupOpen() const { return popup_ != nullptr; }
    // Where the open list at level (0: this menu's, 1: its open submenu's...)
    // lies and its cells (frame coordinates); false when no list is open
    // there.
    bool popupLayout(long level, PopupLayout& layout) const;
    // Closes an open pop-up without a pick.
    void closePopup();

    // Whether an entry is shown ticked in the pop-up.
    bool showsTick(long index) const;

private:
    struct Entry {
        std::string text;
        COptionMenu* submenu = nullptr;
        bool checked = false;
        bool separator = false;
    };
    friend class PopupSession;
    long toIndex(long index, bool countSeparator) const;
    void dropLastItem();
    // After a pick of entry index of holder: makes it current there and
    // reports it.
    void reportPick(CDrawContext* context, COptionMenu* holder, long index);

    std::vector<Entry> entries_;
    long current_ = -1;
    long itemsPerColumn_ = -1;
    CBitmap* backgroundWhenClicked_ = nullptr;
    COptionMenu* lastItemMenu_ = nullptr;
    long lastResult_ = -1;
    // The open pop-up (an input layer of the frame), or null.
    PopupSession* popup_ = nullptr;
};

}  // namespace VSTGUI
