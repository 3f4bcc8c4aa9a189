/*
 * Builds a flat menu from fixed-width name cells and converts between entry positions and
 * normalized values. The constructor reads the range, cell width and name text once; a fill reads
 * the present value again. Names go from cell through entryName to addListEntry, the virtual step
 * a derived menu can extend to record where an entry went.
 */
#include "editor/menus/CMenuSimple.h"

#include <cstring>
#include <string>

#include "framework/plugin/Synth.h"

CMenuSimple::CMenuSimple(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, Synth* plugin,
                         const VSTGUI::CColor& fontColor, bool visible, VSTGUI::CBitmap* background,
                         VSTGUI::CBitmap* backgroundWhenClicked, long style, bool fillNow, int alignment)
    : CMenuBase(size, listener, tag, background, backgroundWhenClicked, style), plugin_(plugin), visible_(visible) {
    // Without a plug-in the range stays 0..0 and nameText_ null, so canFill fails and getValue
    // gives 0.
    if (!plugin_) return;
    const int parameter = int(tag);
    minimum_ = plugin_->parameterMinimum(parameter);
    maximum_ = plugin_->parameterMaximum(parameter);
    cellWidth_ = plugin_->parameterWidth(parameter);
    nameText_ = plugin_->parameterTextTable(parameter);
    setFont(VSTGUI::kNormalFontSmall);
    COptionMenu::setFontColor(fontColor);
    COptionMenu::setHoriAlign(VSTGUI::CHoriTxtAlign(alignment));
    // Inside a constructor this virtual call runs this class's version, so CMenuWithSub passes
    // false and fills itself.
    if (fillNow) fillFromParameter();
}

CMenuSimple::~CMenuSimple() = default;

bool CMenuSimple::canFill() const {
    return plugin_ && nameText_ && cellWidth_ >= 1 && cellWidth_ <= kMaxCellWidth;
}

const char* CMenuSimple::cell(int i) const {
    if (!canFill() || i < 0 || i > maximum_ - minimum_) return nullptr;
    return nameText_ + std::size_t(i) * std::size_t(cellWidth_);
}

std::string CMenuSimple::entryName(int i, int offset) const {
    const char* c = cell(i);
    if (!c || offset < 0 || offset >= cellWidth_) return {};
    // strnlen stops at the cell's end, so a name that uses the full width does not run into the
    // next one. With width 8, "Saw$Up  " gives "Up" at offset 4 and "Saw Up" at offset 0.
    std::string text(c + offset, strnlen(c + offset, std::size_t(cellWidth_ - offset)));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const std::size_t dollar = text.find('$');
    if (dollar != std::string::npos) text[dollar] = ' ';
    return text;
}

void CMenuSimple::addListEntry(VSTGUI::COptionMenu* target, int i, int position, int offset) {
    if (!target || i < 0 || position < 0 || i >= maximum_ - minimum_ + 1) return;
    target->addEntry(entryName(i, offset).c_str(), position);
}

void CMenuSimple::addListEntryAt(VSTGUI::COptionMenu* target, int i, int position) {
    addListEntry(target, i, position, 0);
}

void CMenuSimple::fillFromParameter() {
    if (!canFill()) return;
    removeAllEntry();
    const int v = plugin_->parameterIntValue(int(getTag()));
    for (int i = 0; i <= maximum_ - minimum_; ++i) addListEntryAt(this, i, i);
    setCurrent(v - minimum_);
    checkEntryAlone(v - minimum_);
}

float CMenuSimple::getValue() {
    if (maximum_ <= minimum_) return 0.0f;
    return float(getCurrent()) / float(maximum_ - minimum_);
}

void CMenuSimple::setNormalizedValue(float x) {
    // The 0.1 lifts products that float rounding left just under a whole number: range 10 and x
    // 0.3 give 3.1, entry 3.
    setValue(float(maximum_ - minimum_) * x + 0.1f);
    // The tick follows the value.
    if (getCurrent() >= 0) checkEntryAlone(getCurrent());
}

void CMenuSimple::draw(VSTGUI::CDrawContext* context) {
    if (visible_) COptionMenu::draw(context);
    // A hidden menu clears its dirty state too, so it does not keep asking to be redrawn.
    setDirty(false);
    oldValue = value;
}
