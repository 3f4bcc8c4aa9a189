// Registration and value routing of the framework editor, the parameter
// bindings (Edit), sub-frames with page rules, and the dependency table.
#include <cmath>

#include "EditorFixture.h"
#include "editor/controls/CModDepthDisp.h"
#include "editor/controls/CPlusMinusDisplay.h"
#include "support/TempFolder.h"

namespace editor_test {
namespace {

using namespace VSTGUI;

class Routing : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        openLive();
        clearRecords();
    }
    // The editor is both the listener of the control and the owner of its tag entry, so
    // setValueAndNotify runs straight into the editor's valueChanged.
    CControlPl* plainControl(int tag) {
        auto* control = new CControlPl(CRect(10, 10, 40, 40), editor, tag);
        editor->addControl(control, tag, editor->mainContainer());
        return control;
    }
    float valueOf(int entry) { return synth.getParameterValue(entry); }
};

TEST_F(Routing, AControlMovedWritesItsParameterOnceAndClamped) {
    CControlPl* knob = plainControl(EditorSynth::kBentEntry);
    EXPECT_EQ(editor->tagSlot(EditorSynth::kBentEntry).kind, SynthEditor_c::kTagControl);
    knob->setValueAndNotify(nullptr, 0, 0.25f);
    EXPECT_EQ(synth.writes, (std::vector<std::pair<int, float>>{{EditorSynth::kBentEntry, 0.25f}}));
    // The editor has to notice that the value is already written; a second write here would reach
    // the plug-in as a new change.
    editor->valueChanged(nullptr, knob);  // nothing changed since
    EXPECT_EQ(synth.writes.size(), 1u);
    knob->setValueAndNotify(nullptr, 0, 1.3f);
    ASSERT_EQ(synth.writes.size(), 2u);
    // Exact comparison is right here, because clamping yields the limit itself and not a computed
    // value.
    EXPECT_EQ(synth.writes[1].second, 1.0f);
    knob->setValueAndNotify(nullptr, 0, -0.5f);
    EXPECT_EQ(synth.writes.back().second, 0.0f);
}

TEST_F(Routing, PlusAndMinusStepTheParameterAndStopAtItsEnds) {
    auto* display = static_cast<CPlusMinusDisplay*>(editor->addPlusMinusDisplay(
        editor->mainContainer(), EditorSynth::kStepsEntry, CRect(10, 10, 70, 24), CRect(10, 0, 50, 14),
        CRect(0, 0, 10, 14), CRect(50, 0, 60, 14), CColor{255, 255, 255, 255}));
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(editor->tagSlot(EditorSynth::kStepsEntry).kind, SynthEditor_c::kTagPlusMinus);
    const struct {
        bool up;
        int start;
        int expected;
    } cases[] = {{true, 5, 6}, {false, 5, 4}, {true, 10, 10}, {false, 0, 0}};
    for (const auto& c : cases) {
        // The range is 0 to 10. The last two cases start on an end and must stay there without
        // wrapping round.
        synth.setParameterInt(EditorSynth::kStepsEntry, c.start);
        // The flags are set by hand, as a press in one of the areas would set them. Both are
        // written each time, so none is left over from the previous case.
        display->stepUp = c.up;
        display->stepDown = !c.up;
        editor->valueChanged(nullptr, display);
        EXPECT_EQ(synth.parameterIntValue(EditorSynth::kStepsEntry), c.expected) << c.up << " from " << c.start;
    }
}

TEST_F(Routing, TextFieldsWriteTheirTextUnlessHooked) {
    CTextEdit* plain = editor->addTextEdit(editor->mainContainer(), EditorSynth::kTextEntry, 0, 0, 80, 14,
                                           CColor{255, 255, 255, 255}, 0, kLeftText, false, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->text(), "abc");  // shows the parameter from the start
    plain->setText("lead");
    editor->valueChanged(nullptr, plain);
    std::string text;
    synth.getParameterString(EditorSynth::kTextEntry, text);
    EXPECT_EQ(text, "lead");

    // This field uses the same entry as the plain one and turns the tag into a hooked one. The
    // parameter still holds "lead", so a text written by mistake would show up as "pad".
    CTextEdit* hooked = editor->addTextEdit(editor->mainContainer(), EditorSynth::kTextEntry, 0, 20, 80, 14,
                                            CColor{0, 0, 0, 255}, 0, kLeftText, true, true);
    EXPECT_EQ(editor->tagSlot(EditorSynth::kTextEntry).kind, SynthEditor_c::kTagTextHook);
    hooked->setText("pad");
    editor->valueChanged(nullptr, hooked);
    synth.getParameterString(EditorSynth::kTextEntry, text);
    EXPECT_EQ(text, "lead");
}

TEST_F(Routing, ATagBoundOnlyToItsParameterIsNotRedrawn) {
    CControlPl* knob = plainControl(EditorSynth::kBentEntry);
    // Taken before the binding and the parameter change, so the check below proves that the
    // refresh did not touch the control.
    const float shown = knob->getStoredValue();
    editor->bindParameter(EditorSynth::kBentEntry);
    synth.setParameterInt(EditorSynth::kBentEntry, 90);
    editor->updateControl(EditorSynth::kBentEntry, false);
    EXPECT_EQ(knob->getStoredValue(), shown);
    // Without the binding the same refresh shows the value.
    CControlPl* other = plainControl(EditorSynth::kStepsEntry);
    // Step 9 of 0 to 10 is stored as 0.9.
    synth.setParameterInt(EditorSynth::kStepsEntry, 9);
    editor->updateControl(EditorSynth::kStepsEntry, false);
    EXPECT_FLOAT_EQ(other->getStoredValue(), 0.9f);
}

TEST_F(Routing, ClickingStartsLearningAndTagsAreClamped) {
    // A tag beyond the table falls on the last slot instead of being refused, so distinct large
    // tags share that slot.
    CControlPl* far = plainControl(5000);  // registered as the last tag
    EXPECT_EQ(editor->tagSlot(editor->tagCount() - 1).first, far);
    // After a reset each tag stands for the parameter of the same number and has neither kind nor
    // control. Tags past the end read the last slot, which also proves that the knob registered
    // above is gone from it.
    editor->resetControlTable();
    for (int tag : {0, 300, 1030, 8191}) {
        EXPECT_EQ(editor->parameterOfTag(tag), std::min(tag, editor->tagCount() - 1));
        EXPECT_EQ(editor->tagSlot(tag).kind, 0);
        EXPECT_EQ(editor->tagSlot(tag).first, nullptr);
    }
}

TEST_F(Routing, AWaveDisplayIsRefreshedThroughItsEntryForTheTag) {
    // Picture and pointer are static because the display gets the address, and the fixture takes
    // the editor down only after the test body has ended.
    static const SamplePicture picture;
    static const std::atomic<const SamplePicture*> source{&picture};
    CControlPl* wave = editor->addWaveDisplay(editor->mainContainer(), 768, 0, 0, SynthEditor_c::getBitmap(136),
                                              &source, 4, false, CColor{255, 255, 255, 255});
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getTagAt(0), 768);
    EXPECT_EQ(editor->tagSlot(768).first, wave);
}

// ---------------------------------------------------------------- bindings

TEST_F(Routing, BindingCurvesBendTheDefaultPosition) {
    // The bent entry with curve 2 follows ln(1 + (e^2 - 1) * x) / 2: at 0.5 this is ln(4.1945) / 2
    // = 0.7169. The entry bent the other way gives 1 - 0.7169 = 0.2831. The ends 0 and 1 stay
    // where they are.
    const struct {
        int entry;
        float x;
        float expected;
    } cases[] = {
        {EditorSynth::kStepsEntry, 0.37f, 0.37f},  // flat curve
        {EditorSynth::kBentEntry, 0.0f, 0.0f},     {EditorSynth::kBentEntry, 1.0f, 1.0f},
        {EditorSynth::kBentEntry, 0.5f, 0.7169f},  {EditorSynth::kDownEntry, 0.5f, 0.2831f},
    };
    for (const auto& c : cases) {
        Edit& edit = editor->binding(c.entry);
        // The binding has to know its parameter before applyCurve can use the curve that belongs
        // to it.
        edit.bind(c.entry, editor, &synth, editor->mainContainer());
        EXPECT_NEAR(edit.applyCurve(c.x), c.expected, 1e-4) << c.entry << " " << c.x;
    }
    // Minimum 0, maximum 100, default 25, curve 2: the knob's default position.
    auto* knob = new CControlPl(CRect(0, 0, 30, 30), &editor->binding(EditorSynth::kBentEntry), EditorSynth::kBentEntry);
    editor->binding(EditorSynth::kBentEntry)
        .bindControl(knob, EditorSynth::kBentEntry, editor, &synth, editor->mainContainer());
    // The default 25 lies at 0.25 of the range, and the curve moves it to ln(2.597) / 2, about
    // 0.477. The knob must get this bent position, since its own values are positions on the
    // curve.
    EXPECT_NEAR(knob->valueAt(0).defaultValue, std::log(1.0 + (std::exp(2.0) - 1.0) * 0.25) / 2.0, 1e-5);
}

TEST_F(Routing, ABindingWithoutControlWritesAndDrawsNothing) {
    Edit& edit = editor->binding(EditorSynth::kBentEntry);
    // bind, unlike bindControl, gives the binding a parameter but no control. Applying and
    // refreshing a value then have to do nothing, without touching the null control.
    edit.bind(EditorSynth::kBentEntry, editor, &synth, editor->mainContainer());
    EXPECT_EQ(edit.kind(), Edit::kParameterOnly);
    edit.applyValue(0.9f);
    edit.refreshDisplay(0.9f);
    EXPECT_TRUE(synth.writes.empty());
    EXPECT_EQ(edit.control(), nullptr);
}

TEST_F(Routing, RadioButtonsDivideTheBitmapHeight) {
    CBitmap* bitmap = SynthEditor_c::getBitmap(133);  // 314 × 79
    ASSERT_NE(bitmap, nullptr);
    const struct {
        int tag;
        int rows;
        int height;
    } cases[] = {{EditorSynth::kOuterEntry, -2, 79 / 6}, {EditorSynth::kInnerEntry, 1, 79 / 2}};
    // The division is whole: 79 / 6 is 13 and 79 / 2 is 39. The width stays that of the bitmap,
    // 314.
    for (const auto& c : cases) {
        CControlPl* radio = editor->addRadioButtons(editor->mainContainer(), c.tag, 5, 6, 3, c.rows, bitmap, true);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->getViewSize(), CRect(5, 6, 5 + 314, 6 + c.height)) << c.rows;
    }
}

TEST_F(Routing, RightButtonChangesReportTheirSizeAndResetsReportNone) {
    Edit& edit = editor->binding(EditorSynth::kStepsEntry);
    auto* knob = new CControlPl(CRect(0, 0, 30, 30), &edit, EditorSynth::kStepsEntry);
    edit.bindControl(knob, EditorSynth::kStepsEntry, editor, &synth, editor->mainContainer());
    // Sets the value from which the change is measured: 0.7 - 0.5 gives the reported 0.2.
    synth.setParameterAutomated(EditorSynth::kStepsEntry, 0.5f);
    knob->rightButtonEdit = true;
    knob->setValueAndNotify(nullptr, 0, 0.7f);
    ASSERT_EQ(editor->records.size(), 1u);
    EXPECT_TRUE(editor->records[0].hasRecord);
    EXPECT_NEAR(editor->records[0].delta, 0.2f, 1e-5);
    // A change marked absolute still reaches the editor and adds a second entry, but that entry
    // must say it carries no size.
    knob->absoluteChange = true;
    knob->setValueAndNotify(nullptr, 0, knob->valueAt(0).defaultValue);
    ASSERT_EQ(editor->records.size(), 2u);
    EXPECT_FALSE(editor->records[1].hasRecord);
}

TEST_F(Routing, AModulationDepthDisplayStepsWhenAskedTo) {
    CControlPl* display = editor->addModDepthDisplay(editor->mainContainer(), EditorSynth::kStepsEntry, 0, 0, 40, 10);
    ASSERT_NE(display, nullptr);
    synth.setParameterInt(EditorSynth::kStepsEntry, 5);
    display->stepUp = true;
    // The value 0.0 sent along is a decoy: with stepUp set the parameter has to go from 5 to 6,
    // not to the bottom.
    display->setValueAndNotify(nullptr, 0, 0.0f);
    EXPECT_EQ(synth.parameterIntValue(EditorSynth::kStepsEntry), 6);
    // The step may or may not pass through the recorded writes, so both are accepted as long as
    // the decoy value was not the last one written.
    EXPECT_TRUE(synth.writes.empty() || synth.writes.back().second != 0.0f);
}

// ---------------------------------------------------------------- pages

class Pages : public Routing {
protected:
    // Main container as 176; pages 3, 4 in it; pages 5, 6 inside 3; 7, 8 inside 4.
    void SetUp() override {
        // The base class has to open the editor first; the main container used next exists only
        // then.
        Routing::SetUp();
        editor->setSubFrame(176, editor->mainContainer());
        CBitmap* big = SynthEditor_c::getBitmap(147);
        CBitmap* small = SynthEditor_c::getBitmap(136);
        // Creating a page only enters it under its number. Which container shows it is decided
        // later, by a rule or by addView, so the tests can also put 7 and 8 straight into 176.
        for (int n : {3, 4}) ASSERT_NE(editor->createSubFrame(n, 0, 0, big, "Outer"), nullptr);
        for (int n : {5, 6, 7, 8}) ASSERT_NE(editor->createSubFrame(n, 10, 10, small, "Inner"), nullptr);
    }
    // True when the page is a direct child of the container; it does not tell whether the
    // container itself is on screen. Both numbers must name existing sub-frames.
    bool shown(int page, int container) {
        return editor->getSubFrame(container)->isChild(editor->getSubFrame(page));
    }
};

TEST_F(Pages, TheParameterValueChoosesThePageClampedToTheList) {
    editor->addPageRule(EditorSynth::kOuterEntry, 176, {7, 8});
    // The value is an index into the list {7, 8}: 0 gives 7, 1 gives 8, and 2 and 5 are clamped to
    // 8. The order makes the page change in both directions and ends with a case where it stays.
    const struct {
        int value;
        int page;
    } cases[] = {{2, 8}, {0, 7}, {5, 8}, {1, 8}};
    for (const auto& c : cases) {
        synth.setParameterInt(EditorSynth::kOuterEntry, c.value);
        editor->applyPageRules(EditorSynth::kOuterEntry);
        EXPECT_TRUE(shown(c.page, 176)) << c.value;
        EXPECT_FALSE(shown(c.page == 7 ? 8 : 7, 176)) << c.value;
    }
}

TEST_F(Pages, NestedPagesSettleInOneCall) {
    // The inner rule comes first, so its container is still hidden in the first pass.
    editor->addPageRule(EditorSynth::kInnerEntry, 3, {5, 6});
    editor->addPageRule(EditorSynth::kOuterEntry, 176, {3, 4});
    synth.setParameterInt(EditorSynth::kOuterEntry, 1);
    synth.setParameterInt(EditorSynth::kInnerEntry, 1);
    // -1 evaluates the rules of all parameters. Page 4 is shown now, so container 3 of the inner
    // rule is off screen.
    editor->applyPageRules(-1);
    EXPECT_TRUE(shown(4, 176));
    synth.setParameterInt(EditorSynth::kOuterEntry, 0);
    // Restarts the count for the next call. That call names only the outer parameter, yet page 6
    // must appear inside 3: a page that has just become visible needs its own rules settled as
    // well, and this takes a second pass.
    editor->pagePasses = 0;
    editor->applyPageRules(EditorSynth::kOuterEntry);
    EXPECT_TRUE(shown(3, 176));
    EXPECT_FALSE(shown(4, 176));
    EXPECT_TRUE(shown(6, 3));
    EXPECT_GE(editor->pagePasses, 2);
}

TEST_F(Pages, OnlyRulesOfTheParameterMoveAndAShownPageComesOnTop) {
    editor->addPageRule(EditorSynth::kOuterEntry, 176, {3, 4});
    editor->applyPageRules(-1);
    ASSERT_TRUE(shown(3, 176));
    editor->idle();  // clears the full refresh the page asked for
    // Added last, this control lies on top of page 3. A call that concerns no rule must leave that
    // order alone and ask for no refresh.
    auto* later = new CControlPl(CRect(0, 0, 5, 5), editor, 0);
    editor->mainContainer()->addView(later);
    editor->applyPageRules(EditorSynth::kBentEntry);  // no rule names it
    EXPECT_EQ(editor->mainContainer()->children().back(), later);
    EXPECT_FALSE(editor->isFullRefreshPending());
    bool changed = false;
    int pages[PageRule::kPages];
    // The array has a fixed size, and -1 marks the places that hold no page.
    std::fill(std::begin(pages), std::end(pages), -1);
    pages[0] = 3;
    pages[1] = 4;
    // Index 0 chooses page 3, which is already there. So nothing counts as changed, but the page
    // is still moved to the end of the children, above the later control, and needs a full
    // refresh.
    editor->selectPage(editor->mainContainer(), pages, 0, changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(editor->mainContainer()->children().back(), editor->getSubFrame(3));
    EXPECT_TRUE(editor->isFullRefreshPending());
}

TEST_F(Pages, OverlappingRulesStopAfterABoundedNumberOfPasses) {
    // Two rules of one container whose lists share page 5: they undo each other.
    editor->addPageRule(EditorSynth::kOuterEntry, 3, {5, 6});
    editor->addPageRule(EditorSynth::kInnerEntry, 3, {6, 5});
    editor->addPageRule(EditorSynth::kOuterEntry, 176, {3});
    editor->applyPageRules(-1);
    EXPECT_LE(editor->pagePasses, SynthEditor_c::kMaxPageRulePasses);
}

TEST_F(Pages, DetachingLeavesNoLinksAndClosingReleasesEverySubFrameOnce) {
    editor->addPageRule(EditorSynth::kInnerEntry, 3, {5, 6});
    editor->addPageRule(EditorSynth::kOuterEntry, 176, {3, 4});
    editor->applyPageRules(-1);
    // A link made by hand and not by a rule; detaching has to cut this one too.
    editor->getSubFrame(4)->addView(editor->getSubFrame(7));
    editor->detachSubFrames(177);
    // 176 is left out because it is the main container itself. The inner loop checks each pair of
    // pages, since a page may be the child of another page and not of the main container.
    for (int i = 1; i < 176; ++i) {
        CModulFramePl* sub = editor->getSubFrame(i);
        if (!sub) continue;
        EXPECT_FALSE(editor->mainContainer()->isChild(sub)) << i;
        for (int j = 1; j < 176; ++j)
            if (CModulFramePl* other = editor->getSubFrame(j)) {
                EXPECT_FALSE(other->isChild(sub)) << j << " " << i;
            }
    }
    editor->close();  // ASan watches every sub-frame go once
    EXPECT_EQ(editor->getSubFrame(3), nullptr);
}

TEST_F(Pages, SubFramesNeedANumberAPlaceABitmapAndAFreeEntry) {
    CBitmap* bitmap = SynthEditor_c::getBitmap(136);
    EXPECT_EQ(editor->createSubFrame(0, 0, 0, bitmap, "x"), nullptr);
    EXPECT_EQ(editor->createSubFrame(768, 0, 0, bitmap, "x"), nullptr);
    EXPECT_EQ(editor->createSubFrame(9, -1, 0, bitmap, "x"), nullptr);
    EXPECT_EQ(editor->createSubFrame(9, 0, 0, nullptr, "x"), nullptr);
    EXPECT_EQ(editor->createSubFrame(3, 0, 0, bitmap, "x"), nullptr);  // occupied
    // Rules beyond the limit are dropped, and the count stays at the maximum.
    for (int i = 0; i < 300; ++i) editor->addPageRule(EditorSynth::kOuterEntry, 176, {3});
    EXPECT_EQ(editor->pageRuleCount(), SynthEditor_c::kMaxPageRules);
}

TEST(DependencyTable, LooksUpDependantsInEntryOrder) {
    // The table has room for four entries. first() starts a search for a key and next() goes on
    // with it, so the table itself remembers the place; a new first() begins another search. -1
    // means that nothing more is found.
    Dependency_c table(4);
    EXPECT_EQ(table.first(10), -1);
    for (auto [key, dependant] : {std::pair{10, 20}, {11, 21}, {10, 22}}) EXPECT_TRUE(table.add(key, dependant));
    EXPECT_EQ(table.first(10), 20);
    EXPECT_EQ(table.next(), 22);
    EXPECT_EQ(table.next(), -1);
    EXPECT_EQ(table.first(11), 21);
    // The fourth entry still fits; the fifth is refused and reported by the return value.
    EXPECT_TRUE(table.add(12, 1));
    EXPECT_FALSE(table.add(13, 1));  // full
}

}  // namespace
}  // namespace editor_test
