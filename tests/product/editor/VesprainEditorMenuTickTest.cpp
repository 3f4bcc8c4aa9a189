// The tick of the product editor's lists follows the value: after a wheel
// notch on a closed menu, after a pick from its list and after the host
// changes the parameter, one entry is ticked, the one the menu shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/menus/CMenuWithSub.h"
#include "support/OpenedProductEditor.h"

namespace {

using namespace test_support;
using namespace VSTGUI;

// The ticked entries of a menu and of its submenus: (menu, index).
void collectTicks(COptionMenu* menu, std::vector<std::pair<COptionMenu*, long>>& out) {
    for (long i = 0; i < menu->getNbEntries(); ++i) {
        if (menu->showsTick(i)) out.emplace_back(menu, i);
        if (COptionMenu* sub = menu->getSubMenu(i)) collectTicks(sub, out);
    }
}

class EditorMenuTicks : public OpenedProductEditor {
protected:
    void SetUp() override {
        OpenedProductEditor::SetUp();
        if (HasFatalFailure()) return;
        plugin->call(effEditIdle);
    }
    // The first shown menu of the window that the predicate accepts.
    CMenuWithSub* findMenu(CView* view, const std::function<bool(CMenuWithSub*)>& wanted) {
        if (!view->isVisible()) return nullptr;
        if (auto* m = dynamic_cast<CMenuWithSub*>(view); m && wanted(m)) return m;
        if (view->isContainer())
            for (CView* child : static_cast<CViewContainer*>(view)->children())
                if (CMenuWithSub* found = findMenu(child, wanted)) return found;
        return nullptr;
    }
    // One entry is ticked, and its text is what the closed menu shows.
    void expectTickOnShownEntry(CMenuWithSub* menu) {
        std::vector<std::pair<COptionMenu*, long>> ticks;
        collectTicks(menu, ticks);
        ASSERT_EQ(ticks.size(), 1u);
        COptionMenu* owner = menu->ownerOf(menu->currentEntry());
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(ticks[0].first->entryText(ticks[0].second), owner->entryText(owner->getCurrent()));
        EXPECT_EQ(ticks[0].first, owner);
    }
    CPoint centre(CView* v) const {
        const CRect r = v->frameRect();
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(EditorMenuTicks, TheTickFollowsTheValueAfterAWheelNotchAPickAndTheHost) {
    // A grouped list (oscillator waves, effect kinds, matrix destinations)
    // and a plain one.
    CMenuWithSub* grouped = findMenu(editor->getFrame(), [](CMenuWithSub* m) { return m->submenuCount() > 0; });
    CMenuWithSub* plain = findMenu(editor->getFrame(), [](CMenuWithSub* m) {
        return m->submenuCount() == 0 && m->getNbEntries() >= 4 && m->getTag() != 747;
    });
    ASSERT_NE(grouped, nullptr);
    ASSERT_NE(plain, nullptr);
    for (CMenuWithSub* menu : {grouped, plain}) {
        SCOPED_TRACE(menu->getTag());
        const int tag = int(menu->getTag());
        std::uint64_t t = platform.now() + 10;
        for (const float notch : {-1.0f, -1.0f, -1.0f, 1.0f}) {
            platform.wheel(t, centre(menu), notch);
            platform.runUntil(t += 10);
            plugin->call(effEditIdle);
            expectTickOnShownEntry(menu);
        }

        // A pick in the list: a plain entry of the top list other than the
        // current one, else the first entry of the first group.
        long pickIndex = -1;
        for (long i = 0; i < menu->getNbEntries() && pickIndex < 0; ++i)
            if (!menu->getSubMenu(i) && !menu->isSeparator(i) && i != menu->getCurrent()) pickIndex = i;
        platform.press(t, centre(menu));
        platform.release(t + 10, centre(menu));
        platform.runUntil(t += 20);
        PopupLayout list;
        ASSERT_TRUE(menu->popupLayout(0, list));
        const auto cellCentre = [](const PopupLayout& l, long i) {
            const CRect cell = l.itemRect(i);
            return CPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        };
        CPoint at;
        COptionMenu* holder = menu;
        if (pickIndex >= 0) {
            at = cellCentre(list, pickIndex);
        } else {
            long group = 0;
            while (!menu->getSubMenu(group)) ++group;
            platform.move(t, cellCentre(list, group));  // opens the group's list
            platform.runUntil(t += 10);
            PopupLayout sub;
            ASSERT_TRUE(menu->popupLayout(1, sub));
            holder = menu->getSubMenu(group);
            pickIndex = holder->getCurrent() == 0 ? 1 : 0;
            at = cellCentre(sub, pickIndex);
        }
        platform.move(t, at);
        platform.press(t + 5, at);
        platform.release(t + 10, at);
        platform.runUntil(t += 20);
        plugin->call(effEditIdle);
        EXPECT_EQ(holder->getCurrent(), pickIndex);
        EXPECT_EQ(menu->ownerOf(menu->currentEntry()), holder);
        expectTickOnShownEntry(menu);

        // The host sets the parameter.
        synth->setParameterInt(tag, synth->parameterMinimum(tag));
        plugin->call(effEditIdle);
        expectTickOnShownEntry(menu);
    }
}

}  // namespace
