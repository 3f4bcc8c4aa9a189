// The editor's menus through the editor: grouping of list names, picks in
// submenus, the wheel, file lists.
#include <fstream>

#include "../EditorFixture.h"
#include "editor/menus/CMenuFileList.h"
#include "editor/menus/CMenuWithSub.h"
#include "framework/tools/FileList.h"
#include "support/TempFolder.h"

namespace editor_test {
namespace {

using namespace VSTGUI;

// The records are cleared after opening, so the tests see only the writes they cause themselves.
class Menus : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openLive();
        clearRecords();
    }
    // The menu comes from the editor's own add method, which also enters it in the tag table;
    // valueChanged and updateControl depend on that entry.
    CMenuWithSub* listMenu(int entry) {
        return editor->addMenuWithSubSized(editor->mainContainer(), CColor{255, 255, 255, 255}, entry, 0, 0, 80, 12,
                                           kCenterText, false, true, true);
    }
};

TEST_F(Menus, NamesWithACommonPrefixFormSubmenusAfterThePlainEntries) {
    CMenuWithSub* menu = listMenu(EditorSynth::kGroupsEntry);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(editor->tagSlot(EditorSynth::kGroupsEntry).kind, SynthEditor_c::kTagMenu);
    ASSERT_EQ(menu->getNbEntries(), 3);
    EXPECT_STREQ(menu->entryText(0), "      - - -");  // trailing blanks cut
    // The shared prefix becomes the title of the submenu, but the names inside keep it. One plain
    // name and two pairs make the three entries.
    const struct {
        long index;
        const char* title;
        const char* first;
        const char* second;
    } groups[] = {{1, "Osc 1", "Osc 1 Amplitude", "Osc 1 Pitch"}, {2, "Osc 2", "Osc 2 Amplitude", "Osc 2 Pitch"}};
    for (const auto& g : groups) {
        COptionMenu* sub = menu->getSubMenu(g.index);
        ASSERT_NE(sub, nullptr) << g.title;
        EXPECT_STREQ(menu->entryText(g.index), g.title);
        ASSERT_EQ(sub->getNbEntries(), 2);
        EXPECT_STREQ(sub->entryText(0), g.first);
        EXPECT_STREQ(sub->entryText(1), g.second);
    }
    EXPECT_EQ(menu->getStyle() & kCheckStyle, 0);  // the style's tick is taken out
}

TEST_F(Menus, APickInASubmenuWritesItsPlaceInTheWholeList) {
    CMenuWithSub* menu = listMenu(EditorSynth::kLongEntry);
    ASSERT_NE(menu, nullptr);
    // Eight plain entries (five leading, three trailing), then eight groups.
    ASSERT_EQ(menu->getNbEntries(), 16);
    // Index 8 counts entries of the top menu, after its eight plain ones. In the whole list the
    // group's first name stands at place 5, because only the five leading plain entries come
    // before it.
    COptionMenu* first = menu->getSubMenu(8);
    ASSERT_NE(first, nullptr);
    first->setValue(1.0f);  // the kit makes the pick current, then reports
    editor->valueChanged(nullptr, first);
    ASSERT_EQ(synth.writes.size(), 1u);
    // The second name of the group has place 5 + 1 = 6 in a list of 48, so 6 / 47 is written. For
    // this entry that is parameter value 5: value and place differ by one.
    EXPECT_FLOAT_EQ(synth.writes[0].second, (1.0f + 5.0f) / 47.0f);
    EXPECT_EQ(synth.parameterIntValue(EditorSynth::kLongEntry), 5);
    // The way back: from the parameter the menu has to find place 6, the submenu that owns it, and
    // the name's index inside that submenu.
    editor->updateControl(EditorSynth::kLongEntry, false);
    EXPECT_EQ(menu->currentEntry(), 6);
    EXPECT_EQ(menu->ownerOf(6), first);
    EXPECT_STREQ(first->entryText(first->getCurrent()), "GrpA 1");
}

TEST_F(Menus, TheWheelStepsThroughEveryEntryOnceAndStopsAtTheEnds) {
    for (int entry : {EditorSynth::kLongEntry, EditorSynth::kGroupsEntry}) {
        CMenuWithSub* menu = listMenu(entry);
        // The number of steps, one less than the number of entries. The loop below turns the wheel
        // once more than that, to push against the upper end.
        const int last = menu->maximum() - menu->minimum();
        synth.writes.clear();
        EXPECT_TRUE(menu->onWheel(nullptr, CPoint(), -1.0f));  // before the first: stays
        for (int i = 0; i < last + 1; ++i) menu->onWheel(nullptr, CPoint(), 1.0f);
        // A turn that stays put still writes: one downwards at the bottom, last steps up and one
        // more at the top make last + 2. The indexing below relies on this size.
        ASSERT_EQ(synth.writes.size(), std::size_t(last + 2)) << entry;
        EXPECT_FLOAT_EQ(synth.writes[0].second, 0.0f);
        for (int i = 1; i <= last; ++i) EXPECT_NEAR(synth.writes[std::size_t(i)].second, float(i) / float(last), 1e-6) << i;
        EXPECT_FLOAT_EQ(synth.writes.back().second, 1.0f);  // past the last: stays
    }
}

class FileMenus : public Menus {
protected:
    // This menu is built by hand, not by an add method of the editor, so the tag's kind has to be
    // set here as well.
    CMenuFileList* fileMenu(FileList_c& list) {
        auto* menu = new CMenuFileList(CRect(0, 0, 80, 12), editor, TestSynth::kProgramFileEntry, nullptr, &list, 0,
                                       &synth, "no programs");
        editor->setTagKind(TestSynth::kProgramFileEntry, SynthEditor_c::kTagFileList);
        editor->registerSecondaryControl(menu, TestSynth::kProgramFileEntry, editor->mainContainer());
        return menu;
    }
};

TEST_F(FileMenus, AnEmptyFolderShowsItsTextAndPickingItWritesNothing) {
    FileList_c list;
    list.setup(320, "empty", {"fxp"}, false);
    CMenuFileList* menu = fileMenu(list);
    menu->fill(0);
    ASSERT_EQ(menu->getNbEntries(), 1);
    EXPECT_STREQ(menu->entryText(0), "no programs");
    // The only entry is the placeholder text, not a file, so reporting it must leave the parameter
    // alone.
    editor->valueChanged(nullptr, menu);
    EXPECT_TRUE(synth.writes.empty());
}

TEST_F(FileMenus, NamesStayListedWhenTheIndexIsPastThem) {
    testing_support::TempFolder folder;
    // The three bytes are no real program; listing needs only the names and the extension.
    for (const char* name : {"a.fxp", "b.fxp", "c.fxp"}) folder.write(name, std::vector<unsigned char>{1, 2, 3});
    FileList_c list;
    list.setup(320, "empty", {"fxp"}, false);
    list.scan(folder.path(), false);
    ASSERT_EQ(list.count(), 3);
    CMenuFileList* menu = fileMenu(list);
    // Index 7 is past the three names. The menu keeps them all and marks none, shown by -1,
    // instead of clamping to the last.
    menu->fill(7);
    EXPECT_EQ(menu->getNbEntries(), 3);
    EXPECT_EQ(menu->getCurrent(), -1);
    menu->fill(2);
    EXPECT_EQ(menu->getCurrent(), 2);
    EXPECT_TRUE(menu->isCheckEntry(2));
    menu->setCurrent(1);
    editor->valueChanged(nullptr, menu);
    ASSERT_EQ(synth.writes.size(), 1u);
    // The index is scaled by the parameter's 127 steps and not by the number of files, which would
    // have given 1 / 2 here.
    EXPECT_FLOAT_EQ(synth.writes[0].second, 1.0f / 127.0f);
}

}  // namespace
}  // namespace editor_test
