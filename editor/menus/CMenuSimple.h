// A menu of the value names of one list parameter: entry i stands for the
// value minimum + i. Names come from the parameter's packed name text, one
// cell of cell-width characters per value, padded with blanks; a "$" in a
// cell separates a group prefix from the rest (shown as a blank).
// User-interface thread only.
#pragma once

#include "editor/menus/CMenuBase.h"

class Synth;

class CMenuSimple : public CMenuBase {
public:
    static constexpr int kMaxCellWidth = 319;

    CMenuSimple(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, Synth* plugin,
                const VSTGUI::CColor& fontColor, bool visible, VSTGUI::CBitmap* background,
                VSTGUI::CBitmap* backgroundWhenClicked, long style, bool fillNow, int alignment);
    ~CMenuSimple() override;

    void draw(VSTGUI::CDrawContext* context) override;
    // current entry / (maximum − minimum); 0 for an empty range.
    float getValue() override;

    // Shows the entry of the normalized value x.
    virtual void setNormalizedValue(float x);
    // Adds the name of list entry i to target at position, from offset
    // characters into its cell.
    virtual void addListEntry(VSTGUI::COptionMenu* target, int i, int position, int offset);
    virtual void addListEntryAt(VSTGUI::COptionMenu* target, int i, int position);
    // (Re)builds the entries from the name text.
    virtual void fillFromParameter();

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    bool isVisible() const { return visible_; }
    // The shown name of list entry i ("$" turned into a blank, trailing blanks cut).
    std::string entryName(int i, int offset = 0) const;

protected:
    // The cell of entry i (cellWidth_ characters), or null.
    const char* cell(int i) const;
    bool canFill() const;

    Synth* plugin_;
    bool visible_;
    int minimum_ = 0;
    int maximum_ = 0;
    int cellWidth_ = 0;
    const char* nameText_ = nullptr;
};
