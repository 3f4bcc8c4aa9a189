/*
 * Splits one parameter's value list over a top menu and submenus while keeping a single current
 * list index, current_. fillFromParameter walks the list through addEntryOrGroup, and addListEntry
 * records each entry's owner and, for plain ones, the top position and normalized value.
 * selectCurrentInOwner uses these tables to turn current_ into a selection in the right menu;
 * refilling, setNormalizedValue and the wheel all go through it.
 */
#include "editor/menus/CMenuWithSub.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/plugin/Synth.h"

CMenuWithSub::CMenuWithSub(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, Synth* plugin,
                           const VSTGUI::CColor& fontColor, bool visible, VSTGUI::CBitmap* background,
                           VSTGUI::CBitmap* backgroundWhenClicked, long style, bool stripPrefix, int alignment)
    : CMenuSimple(size, listener, tag, plugin, fontColor, visible, background, backgroundWhenClicked,
                  style & ~VSTGUI::kCheckStyle, false, alignment),
      menuFontColor_(fontColor),
      stripPrefix_(stripPrefix) {
    // These defaults also serve a menu that cannot be filled: ownerOf then answers this menu, and
    // getValue gives 0.
    owners_.fill(this);
    topValues_.fill(-1.0f);
    positions_.fill(-1);
    COptionMenu::setHoriAlign(VSTGUI::CHoriTxtAlign(alignment));
    fillFromParameter();
}

CMenuWithSub::~CMenuWithSub() {
    // The entries' references go first, then the one each kept submenu has had since its creation.
    removeAllEntry();
    for (CSubMenuPl*& menu : submenus_) {
        if (menu) menu->forget();
        menu = nullptr;
    }
}

int CMenuWithSub::prefixLength(int i) const {
    const char* c = cell(i);
    if (!c) return 0;
    const void* dollar = std::memchr(c, '$', strnlen(c, std::size_t(cellWidth_)));
    // Length 0 stands both for no "$" and for a "$" in the first column; neither starts a group.
    return dollar ? int(static_cast<const char*>(dollar) - c) : 0;
}

bool CMenuWithSub::sharesPrefixWithNext(int i, int count) const {
    if (i + 1 >= count) return false;
    const int length = prefixLength(i);
    if (length <= 0) return false;
    const char* a = cell(i);
    const char* b = cell(i + 1);
    return a && b && std::memcmp(a, b, std::size_t(length)) == 0;
}

const char* CMenuWithSub::entryPrefixText(int slot, int i, int length) {
    CSubMenuPl* menu = submenu(slot);
    const char* c = cell(i);
    if (!menu || !c || length < 1) return nullptr;
    menu->title.assign(c, std::min(std::size_t(length), CSubMenuPl::kMaxTitle));
    return menu->title.c_str();
}

void CMenuWithSub::buildSubMenu(int& r, int count, int prefixLength, bool strip) {
    auto* menu = new CSubMenuPl(getViewSize(), this, getTag(), getBackground(), nullptr, menuFontColor_,
                                getStyle() & ~VSTGUI::kCheckStyle, r, maximum_ - minimum_);
    const int first = r;
    bool shares = true;
    while (r < count && shares) {
        if (strip)
            addListEntry(menu, r, r - first, prefixLength + 1);
        else
            addListEntryAt(menu, r, r - first);
        // Each entry is compared with its own successor, after it has been added, so the last
        // sharer is still included. A group of entries 4 to 6 gets positions 0 to 2 and leaves r
        // at 7.
        shares = sharesPrefixWithNext(r, count);
        ++r;
    }
    // A kept menu is added to this one by addEntryOrGroup, which also raises submenuCount_. A menu
    // without a slot has to be added here, because submenu(slot) answers null for it there.
    if (submenuCount_ < kMaxGroups) {
        submenus_[std::size_t(submenuCount_)] = menu;
    } else {
        // Shown but not kept: the top menu's reference keeps it alive.
        const std::string title = cell(first) ? std::string(cell(first), std::size_t(std::max(prefixLength, 0)))
                                              : std::string();
        addEntry(menu, title.c_str());
        menu->forget();
    }
}

void CMenuWithSub::addEntryOrGroup(int& r, int count) {
    if (r + 1 < count && sharesPrefixWithNext(r, count)) {
        const int first = r;
        const int length = prefixLength(r);
        const int slot = submenuCount_;
        buildSubMenu(r, count, length, stripPrefix_);
        CSubMenuPl* menu = submenu(slot);
        if (menu) {
            const char* title = entryPrefixText(slot, first, length);
            addEntry(menu, title ? title : "");
        }
        ++submenuCount_;
        return;
    }
    // topCount_ counts plain entries alone, so one met after a group is still inserted ahead of
    // it: plain A, group B, plain C end up as A, C, B. addListEntry reads topCount_ as this
    // entry's position, so the increment has to follow the call.
    addListEntryAt(this, r, topCount_);
    ++topCount_;
    ++r;
}

void CMenuWithSub::addListEntry(VSTGUI::COptionMenu* target, int i, int position, int offset) {
    CMenuSimple::addListEntry(target, i, position, offset);
    if (i < 0 || i >= kMaxEntries) return;
    owners_[std::size_t(i)] = target;
    if (target == this && topCount_ < kMaxEntries) {
        // With a range of 10, list entry 7 added as the third plain entry stores 0.7 in
        // topValues_[2] and 2 in positions_[7].
        topValues_[std::size_t(topCount_)] = maximum_ > minimum_ ? float(i) / float(maximum_ - minimum_) : 0.0f;
        positions_[std::size_t(i)] = topCount_;
    }
}

void CMenuWithSub::fillFromParameter() {
    if (!canFill()) return;
    removeAllEntry();
    for (CSubMenuPl*& menu : submenus_) {
        if (menu) menu->forget();
        menu = nullptr;
    }
    // owners_ holds plain pointers to the submenus released above, so it must be reset along with
    // them.
    owners_.fill(this);
    topValues_.fill(-1.0f);
    positions_.fill(-1);
    topCount_ = 0;
    submenuCount_ = 0;
    const int v = plugin_->parameterIntValue(int(getTag()));
    const int n = std::min(maximum_ - minimum_ + 1, kMaxEntries);
    int r = 0;
    while (r < n) addEntryOrGroup(r, n);
    // A parameter value outside the listed entries selects the nearest one.
    current_ = std::clamp(v - minimum_, 0, std::max(0, n - 1));
    selectCurrentInOwner();
}

VSTGUI::COptionMenu* CMenuWithSub::ownerOf(int i) const {
    return i >= 0 && i < kMaxEntries ? owners_[std::size_t(i)] : nullptr;
}

VSTGUI::COptionMenu* CMenuWithSub::selectCurrentInOwner() {
    VSTGUI::COptionMenu* owner = ownerOf(current_);
    if (!owner) return nullptr;
    // The tick follows the current entry: only its own entry is ticked, in
    // whichever menu holds it.
    for (long i = 0; i < getNbEntries(); ++i) checkEntry(i, false);
    for (CSubMenuPl* menu : submenus_)
        if (menu)
            for (long i = 0; i < menu->getNbEntries(); ++i) menu->checkEntry(i, false);
    if (owner == this) {
        const int position = positions_[std::size_t(current_)];
        setValue(float(position));
        checkEntry(position, true);
    } else {
        // firstIndex turns a list index into a place in the submenu: with a first entry of 4,
        // current_ 6 becomes 2.
        const int first = static_cast<CMenuBase*>(owner)->firstIndex();
        owner->setValue(float(current_ - first));
        owner->checkEntry(current_ - first, true);
    }
    return owner;
}

void CMenuWithSub::setNormalizedValue(float x) {
    // A change inside a submenu leaves this menu's own value as it was, so the redraw is requested
    // outright.
    setDirty();
    // The cast truncates; the 0.1 keeps a product just below a whole number from falling to the
    // entry before.
    if (maximum_ > minimum_) current_ = int(float(maximum_ - minimum_) * x + 0.1f);
    selectCurrentInOwner();
}

float CMenuWithSub::getValue() {
    const long top = getCurrent();
    if (top < 0 || top >= kMaxEntries) return 0.0f;
    // Positions after the plain entries belong to submenus and keep the -1 mark, which is answered
    // as 0.
    const float value = topValues_[std::size_t(top)];
    return value < 0.0f ? 0.0f : value;
}

void CMenuWithSub::draw(VSTGUI::CDrawContext* context) {
    if (visible_) {
        VSTGUI::COptionMenu* owner = ownerOf(current_);
        if (owner && owner != this) {
            // The submenu draws its own current entry in this rectangle.
            const long index = owner->getCurrent();
            drawText(context, index >= 0 ? owner->entryText(index) : "");
        } else {
            COptionMenu::draw(context);
        }
    }
    setDirty(false);
    oldValue = value;
}

bool CMenuWithSub::onWheel(VSTGUI::CDrawContext* context, const VSTGUI::CPoint&, float distance) {
    const int last = std::min(maximum_ - minimum_, kMaxEntries - 1);
    if (distance > 0.0f && current_ < last)
        ++current_;
    else if (distance < 0.0f && current_ > 0)
        --current_;
    beginEdit();
    VSTGUI::COptionMenu* owner = selectCurrentInOwner();
    // The owner is passed because a grouped entry's normalized value comes from the submenu's
    // getValue, not from this menu's. It was selected first, so that value is already the new one.
    if (owner && listener) listener->valueChanged(context, owner);
    endEdit();
    invalid();
    return true;
}

void CMenuWithSub::setFontColor(const VSTGUI::CColor& color) {
    COptionMenu::setFontColor(color);
    // Kept for the submenus that a later fill creates.
    menuFontColor_ = color;
    for (CSubMenuPl* menu : submenus_)
        if (menu) menu->setFontColor(color);
}

void CMenuWithSub::setHoriAlign(VSTGUI::CHoriTxtAlign align) {
    COptionMenu::setHoriAlign(align);
    for (CSubMenuPl* menu : submenus_)
        if (menu) menu->setHoriAlign(align);
}
