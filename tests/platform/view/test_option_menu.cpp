// Option menus: entries, the pop-up's modal loop, cascades, columns, a
// listener that refills the menu, and a golden picture of an open pop-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ViewTestSupport.h"

namespace {

using namespace view_test;

class MenuListener : public CControlListener {
public:
    void valueChanged(CDrawContext*, CControl* control) override {
        auto* menu = static_cast<COptionMenu*>(control);
        reports.emplace_back(menu, menu->getCurrent());
        if (onReport) onReport();
    }
    std::vector<std::pair<COptionMenu*, long>> reports;
    std::function<void()> onReport;
};

TEST(OptionMenuEntries, InsertSeparatorsCurrentAndChecks) {
    COptionMenu menu(CRect(0, 0, 80, 14), nullptr, 0, nullptr, nullptr, kCheckStyle);
    EXPECT_EQ(menu.getCurrent(), -1);
    menu.addEntry("one");
    menu.addEntry("three");
    menu.addEntry("two", 1);  // insert at a position
    menu.addEntry("-", 0);    // a separator in front
    char text[256];
    const char* expected[] = {"-", "one", "two", "three"};
    ASSERT_EQ(menu.getNbEntries(), 4);
    for (long i = 0; i < 4; ++i) {
        menu.getEntry(i, text);
        EXPECT_STREQ(text, expected[i]);
    }
    EXPECT_TRUE(menu.isSeparator(0));

    EXPECT_TRUE(menu.setCurrent(1, false));  // "two", not counting the separator
    EXPECT_EQ(menu.getCurrent(text), 2);
    EXPECT_STREQ(text, "two");
    EXPECT_EQ(menu.getCurrent(nullptr, false), 1);
    EXPECT_FALSE(menu.setCurrent(9));
    menu.setValue(7.0f);  // outside the entries: ignored
    EXPECT_EQ(menu.getCurrent(), 2);
    menu.setValue(3.9f);  // truncated
    EXPECT_EQ(menu.getCurrent(), 3);

    EXPECT_TRUE(menu.showsTick(3)) << "check style ticks the current entry";
    menu.checkEntryAlone(1);
    EXPECT_TRUE(menu.isCheckEntry(1));
    EXPECT_TRUE(menu.showsTick(1));
    EXPECT_FALSE(menu.showsTick(2));

    const std::string longText(400, 'x');
    menu.addEntry(longText.c_str());
    EXPECT_EQ(std::strlen(menu.entryText(4)), COptionMenu::kMaxEntryText);
    menu.removeAllEntry();
    for (long i = 0; i < COptionMenu::kMaxEntries; ++i) ASSERT_TRUE(menu.addEntry("n"));
    EXPECT_FALSE(menu.addEntry("one too many"));
}

TEST(OptionMenuLayout, ColumnsOf26BreakOnlyBelow160Entries) {
    struct Case {
        long entries;
        long perColumn;
        long columns;
    };
    const Case cases[] = {{128, 26, 5}, {26, 26, 1}, {27, 26, 2}, {159, 26, 7}, {160, 26, 1}, {20, -1, 1}};
    const CRect bounds(0, 0, 4000, 4000);
    for (const Case& c : cases) {
        COptionMenu menu(CRect(0, 0, 10, 10), nullptr, 0);
        for (long i = 0; i < c.entries; ++i) menu.addEntry(("name " + std::to_string(i)).c_str());
        menu.setNbItemsPerColumn(c.perColumn);
        const PopupLayout layout = menu.layoutPopup(CRect(0, 0, 0, 0), bounds);
        EXPECT_EQ(layout.columns, c.columns) << c.entries << " entries";
        // Every entry has its own cell, inside the list.
        for (long i = 0; i < c.entries; ++i) {
            const CRect cell = layout.itemRect(i);
            ASSERT_EQ(layout.itemAt(CPoint(cell.left + 1, cell.top + 1), c.entries), i);
            ASSERT_TRUE(layout.rect.pointInside(CPoint(cell.right - 1, cell.bottom - 1)));
        }
    }
    // A list taller than the frame wraps into columns and stays inside it.
    COptionMenu tall(CRect(0, 0, 10, 10), nullptr, 0);
    for (int i = 0; i < 200; ++i) tall.addEntry("entry");
    const CRect frame(0, 0, 600, 300);
    const PopupLayout layout = tall.layoutPopup(CRect(500, 200, 500, 200), frame);
    EXPECT_GT(layout.columns, 1);
    EXPECT_EQ(CRect(layout.rect).bound(frame), layout.rect);
}

// Where a list of ten entries (124 pixels high) opens in a 300 x 200 frame:
// below its menu, above it where there is no room below, moved up to the
// frame's bottom where there is room on neither side; a submenu opens to the
// right of its entry, or to its left at the frame's right edge.
TEST(OptionMenuLayout, ListsOpenBelowAboveOrMovedAndSubmenusRightOrLeft) {
    COptionMenu menu(CRect(0, 0, 10, 10), nullptr, 0);
    for (int i = 0; i < 10; ++i) menu.addEntry("entry");
    const CRect frame(0, 0, 300, 200);
    const CCoord width = menu.layoutPopup(CRect(0, 0, 0, 0), frame).rect.width();
    struct Case {
        const char* name;
        CRect anchor;
        bool cascade;
        CPoint corner;
    };
    const Case cases[] = {
        {"below", CRect(20, 30, 100, 44), false, CPoint(20, 44)},
        {"above", CRect(20, 150, 100, 164), false, CPoint(20, 26)},
        {"moved", CRect(20, 70, 100, 84), false, CPoint(20, 76)},
        {"moved left", CRect(280, 30, 300, 44), false, CPoint(300 - width, 44)},
        {"submenu right", CRect(20, 30, 100, 42), true, CPoint(100, 28)},
        {"submenu left", CRect(240, 30, 290, 42), true, CPoint(240 - width, 28)},
        {"submenu moved up", CRect(20, 150, 100, 162), true, CPoint(100, 76)},
    };
    for (const Case& c : cases) {
        const CRect rect = menu.layoutPopup(c.anchor, frame, c.cascade).rect;
        EXPECT_EQ(CPoint(rect.left, rect.top), c.corner) << c.name;
        EXPECT_EQ(rect.height(), 124) << c.name;
    }
}

// A frame with a menu whose third entry is a submenu of three entries.
struct PopupFixture : ::testing::Test {
    static constexpr CRect kMenuRect{10, 10, 90, 24};
    void SetUp() override {
        frame = new CFrame(CRect(0, 0, 240, 160), nullptr, nullptr);
        frame->setBackgroundColor(CColor{40, 60, 90, 255});
        menu = new COptionMenu(kMenuRect, &listener, 5, nullptr, nullptr, kCheckStyle);
        menu->setFont(kNormalFontSmall);
        menu->setFontColor(kWhiteCColor);
        menu->addEntry("Sine");
        menu->addEntry("-");
        submenu = new COptionMenu(CRect(10, 10, 90, 24), nullptr, 5);
        submenu->addEntry("Osc 1 Amplitude");
        submenu->addEntry("Osc 1 Pitch");
        submenu->addEntry("Osc 1 Phase");
        menu->addEntry(submenu, "Osc 1");
        submenu->forget();  // the menu holds it
        menu->addEntry("Noise");
        frame->addView(menu);
        frame->idle();
    }
    void TearDown() override { frame->forget(); }
    // The centre of entry i of the list of m opened from anchor.
    CPoint entryCentre(COptionMenu* m, const CRect& anchor, long i, bool cascade = false) const {
        const CRect cell = m->layoutPopup(anchor, frame->getViewSize(), cascade).itemRect(i);
        return CPoint(cell.left + cell.width() / 2, cell.top + cell.height() / 2);
    }
    // Clicks the menu, opens the submenu and moves onto its second entry.
    void openToSecondSubEntry() {
        const CPoint group = entryCentre(menu, kMenuRect, 2);  // the list opens under the menu
        subAnchor = menu->layoutPopup(kMenuRect, frame->getViewSize()).itemRect(2);
        platform.press(100, CPoint(20, 15));
        platform.release(120, CPoint(20, 15));  // a click: the list stays open
        platform.move(200, group);
        platform.move(300, entryCentre(submenu, subAnchor, 1, true));
    }
    OffscreenPlatform platform;
    MenuListener listener;
    CFrame* frame = nullptr;
    COptionMenu* menu = nullptr;
    COptionMenu* submenu = nullptr;
    CRect subAnchor;
};

TEST_F(PopupFixture, PickInASubmenuReportsTheSubmenuAndItsIndex) {
    openToSecondSubEntry();
    platform.press(400, entryCentre(submenu, subAnchor, 1, true));
    platform.release(420, entryCentre(submenu, subAnchor, 1, true));
    platform.runUntil(500);

    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].first, submenu);
    EXPECT_EQ(listener.reports[0].second, 1);
    long index = -1;
    EXPECT_EQ(menu->getLastItemMenu(index), submenu);
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(frame->isModal());
    frame->idle();
    CSurface full;
    frame->renderAll(full);
    EXPECT_EQ(frame->getSurface(), full) << "the closed lists left no trace";
}

TEST_F(PopupFixture, DragReleaseOnAnEntryPicksAndAPressOutsideDismisses) {
    platform.press(100, CPoint(20, 15));
    platform.move(150, entryCentre(menu, kMenuRect, 3));
    platform.release(200, entryCentre(menu, kMenuRect, 3));
    platform.runUntil(300);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0], std::make_pair(menu, 3L));

    // Click open, then press outside every list: nothing is reported.
    platform.press(400, CPoint(20, 15));
    platform.release(420, CPoint(20, 15));
    platform.press(500, CPoint(230, 150));
    platform.release(520, CPoint(230, 150));
    // Releases over a separator or a submenu title pick nothing either.
    platform.press(600, CPoint(20, 15));
    platform.move(650, entryCentre(menu, kMenuRect, 1));
    platform.release(700, entryCentre(menu, kMenuRect, 1));
    platform.press(800, CPoint(230, 150));
    platform.release(820, CPoint(230, 150));
    platform.runUntil(900);
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_FALSE(frame->isModal());
}

TEST_F(PopupFixture, ListenerMayRefillTheMenuThatReported) {
    // The listener drops every entry (releasing the submenu that holds the
    // pick) and builds new ones, as refreshing list menus do.
    listener.onReport = [this] {
        menu->removeAllEntry();
        auto* fresh = new COptionMenu(CRect(0, 0, 10, 10), nullptr, 5);
        fresh->addEntry("again");
        menu->addEntry("A");
        menu->addEntry(fresh, "group");
        fresh->forget();
        menu->setCurrent(0);
    };
    openToSecondSubEntry();
    platform.press(400, entryCentre(submenu, subAnchor, 1, true));
    platform.release(420, entryCentre(submenu, subAnchor, 1, true));
    platform.runUntil(500);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(menu->getNbEntries(), 2);
    long index = 0;
    EXPECT_EQ(menu->getLastItemMenu(index), nullptr) << "the dropped submenu is not kept";
    frame->idle();
}

TEST_F(PopupFixture, GoldenPictureOfAnOpenCascade) {
    openToSecondSubEntry();
    CSurface shot;
    platform.at(350, [&] {
        frame->idle();
        shot = frame->getSurface();
    });
    platform.press(400, CPoint(230, 150));  // dismiss
    platform.release(420, CPoint(230, 150));
    platform.runUntil(500);
    ASSERT_EQ(shot.width(), 240);

    const std::string golden = std::string(ZARVEL_SOURCE_DIR) + "/tests/platform/view/goldens/popup_cascade.png";
    const char* update = std::getenv("ZARVEL_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(shot.writePng(golden));
    }
    CSurface expected;
    ASSERT_TRUE(expected.readPng(golden)) << "missing golden; ZARVEL_UPDATE_GOLDENS=1 writes it";
    EXPECT_TRUE(expected == shot) << "the open pop-up differs from " << golden;
    if (!(expected == shot)) {
        shot.writePng(::testing::TempDir() + "popup_cascade_actual.png");
    }
}

}  // namespace
