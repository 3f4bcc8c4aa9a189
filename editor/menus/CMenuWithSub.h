// The editor's list-parameter menu: runs of names with a common prefix (up
// to the "$" of their first entry) are gathered into submenus; plain entries
// come first in list order, then the submenus in list order. The mouse
// wheel steps through every entry, plain and grouped, one at a time.
// At most 256 list entries and 32 groups (further groups are shown but not
// kept; entries past 256 are not listed). User-interface thread only.
#pragma once

#include <array>

#include "editor/menus/CMenuSimple.h"
#include "editor/menus/CSubMenuPl.h"

class CMenuWithSub : public CMenuSimple, public CControlListenerPl {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr int kMaxGroups = 32;

    CMenuWithSub(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, Synth* plugin,
                 const VSTGUI::CColor& fontColor, bool visible, VSTGUI::CBitmap* background,
                 VSTGUI::CBitmap* backgroundWhenClicked, long style, bool stripPrefix, int alignment);
    ~CMenuWithSub() override;

    // The submenus' listener side: does nothing.
    void valueChanged(VSTGUI::CDrawContext*, VSTGUI::CControl*) override {}

    void draw(VSTGUI::CDrawContext* context) override;
    bool onWheel(VSTGUI::CDrawContext* context, const VSTGUI::CPoint& where, float distance) override;
    float getValue() override;
    void setFontColor(const VSTGUI::CColor& color) override;
    void setHoriAlign(VSTGUI::CHoriTxtAlign align) override;

    void setNormalizedValue(float x) override;
    void addListEntry(VSTGUI::COptionMenu* target, int i, int position, int offset) override;
    void fillFromParameter() override;

    // Offset of the first "$" in the cell of entry i; 0 when none.
    virtual int prefixLength(int i) const;
    // Copies the first length characters of cell i into the title of the
    // submenu in slot; none when there is no such submenu or length < 1.
    virtual const char* entryPrefixText(int slot, int i, int length);
    virtual bool sharesPrefixWithNext(int i, int count) const;
    // Builds the group that starts at r and advances r past it.
    virtual void buildSubMenu(int& r, int count, int prefixLength, bool strip);
    // Adds entry r, or the whole group that starts there.
    virtual void addEntryOrGroup(int& r, int count);

    int currentEntry() const { return current_; }
    int submenuCount() const { return submenuCount_; }
    CSubMenuPl* submenu(int slot) const { return slot >= 0 && slot < kMaxGroups ? submenus_[std::size_t(slot)] : nullptr; }
    // The menu that holds list entry i (this menu or a submenu).
    VSTGUI::COptionMenu* ownerOf(int i) const;

protected:
    // Makes the current entry current in the menu that holds it; answers that menu.
    VSTGUI::COptionMenu* selectCurrentInOwner();

    VSTGUI::CColor menuFontColor_;
    std::array<CSubMenuPl*, kMaxGroups> submenus_{};
    std::array<VSTGUI::COptionMenu*, kMaxEntries> owners_{};
    std::array<float, kMaxEntries> topValues_{};
    std::array<int, kMaxEntries> positions_{};
    bool stripPrefix_;
    int topCount_ = 0;
    int submenuCount_ = 0;
    int current_ = 0;
};
