// The framework editor's life: the refresh queue from any thread, keys,
// hover, the back frame, knob mode, edit gestures, the shared bitmap cache
// and closing with the window open.
#include <thread>

#include "EditorFixture.h"
#include "editor/controls/CKnobPl.h"

namespace editor_test {
namespace {

using namespace VSTGUI;

// The editor is not opened in SetUp, because the first test needs it closed and another has to
// choose the host kind beforehand.
class RefreshQueue : public EditorFixture {};

TEST_F(RefreshQueue, NothingQueuesWhileClosedOrBeforeTheControlsAreLive) {
    editor->parameterChanged(EditorSynth::kBentEntry, false);
    EXPECT_EQ(editor->pendingCount(), 0);
    // open() builds the window, but changes count only after the open flag is set too. Until then
    // they are dropped, not kept for later.
    ASSERT_TRUE(editor->open(nullptr));  // built, but the open flag still clear
    editor->parameterChanged(EditorSynth::kBentEntry, false);
    editor->requestFullRefresh();
    EXPECT_EQ(editor->pendingCount(), 0);
    EXPECT_FALSE(editor->isFullRefreshPending());
}

TEST_F(RefreshQueue, TenChangesOfOneTagRedrawItOnce) {
    openLive();
    clearRecords();
    for (int i = 0; i < 10; ++i) editor->parameterChanged(EditorSynth::kBentEntry, false);
    editor->idle();
    EXPECT_EQ(editor->updated, std::vector<int>{EditorSynth::kBentEntry});
    // The first idle has emptied the queue, so the second finds nothing to redraw.
    editor->idle();
    EXPECT_EQ(editor->updated.size(), 1u);
}

TEST_F(RefreshQueue, PendingTagsAreRedrawnNewestFirst) {
    openLive();
    clearRecords();
    // The queue is emptied from its end: 5, 9, 7 go in and 7, 9, 5 come out. Code that needs the
    // order of the changes cannot rely on idle.
    for (int tag : {5, 9, 7}) editor->parameterChanged(tag, false);
    editor->idle();
    EXPECT_EQ(editor->updated, (std::vector<int>{7, 9, 5}));
}

TEST_F(RefreshQueue, SixtyFiveDistinctTagsCostOneFullRefresh) {
    openLive();
    clearRecords();
    for (int tag = 0; tag < 65; ++tag) editor->parameterChanged(tag, false);
    // The queue holds 64 tags. The 65th finds no room and asks for a full refresh instead, so no
    // change is lost.
    EXPECT_EQ(editor->pendingCount(), 64);
    EXPECT_TRUE(editor->isFullRefreshPending());
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    // The full refresh also covers the 64 waiting tags; redrawing them separately would make this
    // count larger than the table.
    EXPECT_EQ(editor->updated.size(), std::size_t(editor->tagCount()));  // every tag once, in order
    EXPECT_EQ(editor->updated.front(), 0);
    EXPECT_EQ(editor->pendingCount(), 0);
    EXPECT_FALSE(editor->isFullRefreshPending());
}

TEST_F(RefreshQueue, AnImmediateChangeOnTheInterfaceThreadRedrawsAtOnce) {
    openLive();
    clearRecords();
    editor->parameterChanged(EditorSynth::kBentEntry, true);
    EXPECT_EQ(editor->updated, std::vector<int>{EditorSynth::kBentEntry});
    // From another thread the same call only queues.
    clearRecords();
    std::thread([&] { editor->parameterChanged(EditorSynth::kDownEntry, true); }).join();
    EXPECT_TRUE(editor->updated.empty());
    // The first tag was redrawn at once but is still queued as well, so the next idle will draw it
    // again; the tag from the other thread is the second one.
    EXPECT_EQ(editor->pendingCount(), 2);
}

TEST_F(RefreshQueue, FruityHostsGetOneFullRefreshAfterAPageEvaluationNotAnEndlessOne) {
    // The host kind is set before opening, so it is already in force when the window is built.
    synth.forcedHostKind = kHostFruity;
    openLive();
    clearRecords();
    // With other hosts an evaluation that matches no rule asks for no refresh; this host kind gets
    // one anyway. The full refresh evaluates the rules too, and if that counted as another
    // request, each idle would start the next one.
    editor->applyPageRules(EditorSynth::kOuterEntry);  // names no rule
    EXPECT_TRUE(editor->isFullRefreshPending());
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
    // The full refresh evaluates the rules itself and asks for nothing more.
    EXPECT_FALSE(editor->isFullRefreshPending());
    editor->idle();
    EXPECT_EQ(editor->fullRefreshes, 1);
}

TEST_F(RefreshQueue, FourWriterThreadsLoseNoTagWhileIdleDrains) {
    openLive();
    clearRecords();
    constexpr int kWriters = 4;
    constexpr int kTagsEach = 10000;
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each writer goes through the 1024 tags more than nine times. They start at tags 0,
            // 784, 544 and 304, so the threads overlap on the same tags at different moments.
            for (int i = 0; i < kTagsEach; ++i) editor->parameterChanged((w * kTagsEach + i) % 1024, false);
            finished.fetch_add(1);
        });
    while (finished.load() < kWriters) editor->idle();
    for (std::thread& writer : writers) writer.join();
    // Changes may have been queued after the last idle in the loop and before the last writer
    // finished. With the writers joined, this one call has to drain them.
    editor->idle();
    // Every tag was redrawn: one by one or by a full refresh after it was queued.
    std::vector<int> drawn(std::size_t(editor->tagCount()), 0);
    // How often a tag is drawn depends on timing, since repeated changes are merged. Only zero
    // would be an error.
    for (int tag : editor->updated) ++drawn[std::size_t(tag)];
    for (int tag = 0; tag < 1024; ++tag) EXPECT_GT(drawn[std::size_t(tag)], 0) << tag;
    EXPECT_EQ(editor->pendingCount(), 0);
    EXPECT_FALSE(editor->isFullRefreshPending());
}

TEST_F(RefreshQueue, ViewWorkDeferredFromAnotherThreadRunsOnceAtTheNextIdle) {
    openLive();
    std::thread([&] {
        // The two requests are merged bit by bit, 1 | 4 = 5, and arrive as a single call on the
        // interface thread.
        editor->deferViewWork(1);
        editor->deferViewWork(4);
    }).join();
    EXPECT_TRUE(editor->deferred.empty());
    editor->idle();
    EXPECT_EQ(editor->deferred, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(editor->deferredOnInterfaceThread);
    editor->idle();
    EXPECT_EQ(editor->deferred.size(), 1u);
}

TEST_F(RefreshQueue, CloseWaitsForChangesInFlightOnOtherThreads) {
    openLive();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) editor->parameterChanged(EditorSynth::kBentEntry, false);
    });
    // Gives the writer time to run against idle before close competes with it.
    for (int i = 0; i < 50; ++i) editor->idle();
    editor->close();
    EXPECT_EQ(editor->pendingCount(), 0);  // nothing queues once close has begun
    // Only now may the writer stop: it has to keep calling during close and during the check
    // above. The flag must be set before join, which would otherwise wait for ever.
    stop.store(true);
    writer.join();
    EXPECT_EQ(editor->pendingCount(), 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
}

class EditorWindow : public EditorFixture {};

// Takes keys when it has the focus.
class KeyView : public CView {
public:
    KeyView() : CView(CRect(0, 0, 10, 10)) {}
    // Returning 1 says that the key was taken. onKeyDown is therefore true for both keys of the
    // test, and only the count shows which one arrived here.
    long onKeyDown(VstKeyCode&) override {
        ++keys;
        return 1;
    }
    int keys = 0;
};

TEST_F(EditorWindow, KeysThePlugInUsesNeverReachAView) {
    openLive();
    auto* view = new KeyView;
    editor->mainContainer()->addView(view);
    // The view has the focus, so it would get the used key as well if the plug-in were not asked
    // first.
    frame()->setFocusView(view);
    VstKeyCode used;
    used.character = EditorSynth::kUsedKey;
    VstKeyCode other;
    other.character = 'q';
    EXPECT_TRUE(editor->onKeyDown(used));
    EXPECT_EQ(view->keys, 0);
    EXPECT_TRUE(editor->onKeyDown(other));
    EXPECT_EQ(view->keys, 1);
}

TEST_F(EditorWindow, TheBackFrameTwiceRestoresAndSurvivesClosing) {
    openLive();
    // A copy taken before the first toggle, to compare with after the way back.
    const vst::ERect mainRect = editor->editorRect();
    EXPECT_EQ(mainRect.right, 911);
    EXPECT_EQ(mainRect.bottom, 567);
    editor->toggleBackFrame();
    EXPECT_TRUE(editor->isBackShown());
    EXPECT_TRUE(frame()->isChild(editor->backContainer()));
    EXPECT_FALSE(frame()->isChild(editor->mainContainer()));
    EXPECT_EQ(editor->editorRect().bottom, 662);
    // The frame has to follow the rectangle told to the host, 662 high for the back and 567 for
    // the main side; otherwise the window and its contents differ in size.
    EXPECT_EQ(frame()->getHeight(), 662);
    editor->toggleBackFrame();
    EXPECT_FALSE(editor->isBackShown());
    EXPECT_TRUE(frame()->isChild(editor->mainContainer()));
    EXPECT_EQ(editor->editorRect().bottom, mainRect.bottom);
    EXPECT_EQ(editor->editorRect().right, mainRect.right);
    EXPECT_EQ(frame()->getHeight(), 567);

    // Which side is shown belongs to the editor and not to the window, so it outlives close, and
    // the next opening starts with the back container and its height.
    editor->toggleBackFrame();
    editor->close();
    EXPECT_TRUE(editor->isBackShown());
    openLive();
    EXPECT_TRUE(frame()->isChild(editor->backContainer()));
    EXPECT_EQ(editor->editorRect().bottom, 662);
}

TEST_F(EditorWindow, WithoutABackBitmapTheBackFrameNeverShows) {
    replaceEditor(TestEditor::kMain, -1);
    openLive();
    editor->toggleBackFrame();
    EXPECT_FALSE(editor->isBackShown());
    EXPECT_TRUE(frame()->isChild(editor->mainContainer()));
}

TEST_F(EditorWindow, AMissingMainBitmapCannotOpen) {
    // No bitmap is registered under this number. Opening has to fail before a frame is left
    // behind.
    replaceEditor(600, -1);
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(EditorWindow, ResizeAndHoverCountStartAgainOnAnotherControl) {
    openLive();
    auto* first = new CControlPl(CRect(10, 10, 40, 40), editor, EditorSynth::kBentEntry);
    auto* second = new CControlPl(CRect(50, 10, 80, 40), editor, EditorSynth::kDownEntry);
    editor->addControl(first, EditorSynth::kBentEntry, editor->mainContainer());
    editor->addControl(second, EditorSynth::kDownEntry, editor->mainContainer());
    platform.move(1, CPoint(20, 20));
    platform.runUntil(1);
    // Hovering counts in idle calls: the first 20 do nothing, then each further one reports the
    // parameter under the mouse, five times here.
    for (int i = 0; i < 25; ++i) editor->idle();
    EXPECT_EQ(synth.renamed, std::vector<int>(5, EditorSynth::kBentEntry));  // the 21st to the 25th idle
    synth.renamed.clear();
    platform.move(2, CPoint(60, 20));
    platform.runUntil(2);
    // The count has to begin again with the new control, so 21 calls give exactly one report.
    // Going on from the old count would give 21.
    for (int i = 0; i < 21; ++i) editor->idle();
    EXPECT_EQ(synth.renamed, std::vector<int>{EditorSynth::kDownEntry});
    EXPECT_EQ(editor->hoveredControl(), second);
}

TEST_F(EditorWindow, KnobModeFollowsTheHostAndTheParameter) {
    editor->setKnobModeParameter(EditorSynth::kKnobModeEntry);
    openLive();
    auto* knob = new CControlPl(CRect(10, 10, 40, 40), editor, EditorSynth::kBentEntry);
    editor->addControl(knob, EditorSynth::kBentEntry, editor->mainContainer());
    // The parameter keeps only two states: modes 0 and 1 are stored as 0 and turn in circles, 2
    // and above are stored as 1 and do not. The last case leaves the knob linear, from where the
    // thread below starts.
    const struct {
        int mode;
        int stored;
        bool circular;
    } cases[] = {{2, 1, false}, {0, 0, true}, {1, 0, true}, {7, 1, false}};
    for (const auto& c : cases) {
        EXPECT_TRUE(editor->setKnobMode(c.mode));
        EXPECT_EQ(synth.parameterIntValue(EditorSynth::kKnobModeEntry), c.stored) << c.mode;
        EXPECT_EQ(knob->circular, c.circular) << c.mode;
    }
    // A change from another thread re-applies the mode at the next idle.
    std::thread([&] {
        synth.setParameterInt(EditorSynth::kKnobModeEntry, 0);
        editor->parameterChanged(EditorSynth::kKnobModeEntry, false);
    }).join();
    // The other thread has changed the parameter and queued the tag, but the controls belong to
    // the interface thread, so the knob must still be in its old mode.
    EXPECT_FALSE(knob->circular);
    editor->idle();
    EXPECT_TRUE(knob->circular);
}

// A knob that keeps the last value the editor showed on it.
struct ShowingKnob : CControlPl {
    using CControlPl::CControlPl;
    // The editor shows a parameter on its controls through this call. The value is noted before
    // the base class can alter it.
    void setValueOfTag(int tag, float value) override {
        shown = value;
        CControlPl::setValueOfTag(tag, value);
    }
    // Outside 0..1, so it cannot be mistaken for a shown value.
    float shown = -1.0f;
};

// The tables behind the controls are made at the first opening: before it
// the editor takes colours, knob modes and redraws without them, and every
// opening registers its controls afresh.
TEST_F(EditorWindow, BeforeTheFirstOpeningAndOnEveryOpeningTheControlsAreRight) {
    editor->setKnobModeParameter(EditorSynth::kKnobModeEntry);
    editor->setControlColor(10, 20, 30, 255);
    EXPECT_TRUE(editor->setKnobMode(2));
    editor->updateControl(EditorSynth::kBentEntry, true);
    editor->refreshAllControls();
    EXPECT_EQ(editor->tagSlot(EditorSynth::kBentEntry).first, nullptr);
    EXPECT_EQ(editor->parameterOfTag(EditorSynth::kBentEntry), EditorSynth::kBentEntry);
    // The values differ, so a knob or value kept from the first round could not pass the second.
    const float values[] = {0.75f, 0.25f};
    for (int opening = 0; opening < 2; ++opening) {
        openLive();
        auto* knob = new ShowingKnob(CRect(10, 10, 40, 40), editor, EditorSynth::kBentEntry);
        editor->addControl(knob, EditorSynth::kBentEntry, editor->mainContainer());
        EXPECT_EQ(editor->tagSlot(EditorSynth::kBentEntry).first, knob) << opening;
        // The rounds use opposite modes: 2 leaves the first knob linear, 0 makes the second
        // circular.
        EXPECT_TRUE(editor->setKnobMode(opening == 0 ? 2 : 0));
        EXPECT_EQ(knob->circular, opening != 0) << opening;
        editor->setControlColor(40, 50, 60, 255);
        EXPECT_EQ(knob->getColor(), (CColor{40, 50, 60, 255})) << opening;
        synth.setParameter(EditorSynth::kBentEntry, values[opening]);
        editor->parameterChanged(EditorSynth::kBentEntry, false);
        editor->idle();
        // Compared with what the parameter returns and not with values[], so that rounding inside
        // the parameter does not count as a fault of the display.
        EXPECT_FLOAT_EQ(knob->shown, synth.getParameterValue(EditorSynth::kBentEntry)) << opening;
        editor->close();
        // The knob goes with the window, so its entry must be empty; a pointer left there would be
        // used by the next refresh.
        EXPECT_EQ(editor->tagSlot(EditorSynth::kBentEntry).first, nullptr) << opening;
    }
}

TEST_F(EditorWindow, EditGesturesUseTheHostIndexOfTheWrittenLayer) {
    openLive();
    synth.selectLayer(2);
    editor->beginEdit(TestSynth::kCutoffEntry);
    editor->endEdit(TestSynth::kCutoffEntry);
    // Each layer takes 1280 host indices, so layer 2 begins at 2560. The log holds the index
    // itself for a begin and -1 minus the index for an end, which keeps the two apart even for
    // index 0.
    const int layer2 = TestSynth::kCutoffEntry + 1280 * 2;
    EXPECT_EQ(synth.gestures, (std::vector<int>{layer2, -1 - layer2}));
    synth.gestures.clear();
    // Hidden entries, entries with no owner and solo / mute: no gesture.
    for (int tag : {int(TestSynth::kHiddenEntry), 20, int(TestSynth::kSoloEntry), int(TestSynth::kMuteEntry)}) {
        editor->beginEdit(tag);
        editor->endEdit(tag);
    }
    EXPECT_TRUE(synth.gestures.empty());
}

TEST_F(EditorWindow, DestroyingThePlugInWithTheWindowOpenClosesItFirst) {
    // This test uses its own plug-in, because it has to destroy it while the window is open. The
    // editor is not deleted here: it goes with the plug-in.
    auto other = std::make_unique<EditorSynth>();
    other->open();
    auto* second = new TestEditor(other.get());
    ASSERT_TRUE(second->open(nullptr));
    second->setOpen(true);
    // The control sits in a page inside the main container, so closing has to take down a nested
    // tree and not just one level.
    auto* sub = second->createSubFrame(3, 0, 0, SynthEditor_c::getBitmap(133), "Page");
    second->mainContainer()->addView(sub);
    second->addControl(new CControlPl(CRect(0, 0, 10, 10), second, 300), 300, sub);
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i) other->editorServices().parameterChanged(300, false);
    });
    // The writer is finished before the plug-in goes, so nobody calls into a destroyed object.
    // Changes of tag 300 may still be queued at that moment.
    writer.join();
    other.reset();  // ASan and UBSan watch the frame, the sub-frame and the control go
    SUCCEED();
}

// An editor decodes nothing when it is made (hosts read its size first, from
// the main bitmap's header); the first opening decodes, every later opening
// shares that copy, an editor that never opens holds none, and the last
// editor that opened releases them.
TEST(BitmapCache, DecodedAtTheFirstOpeningSharedAndReleasedWithTheLastHolder) {
    // This test has no fixture and sets up thread role, host and platform itself. Being declared
    // first, they are destroyed last, after the synths.
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    HostScope hostScope;
    VSTGUI::OffscreenPlatform platform;
    registerSkin();
    // The cache and its counters are shared by the whole process, so an editor left open elsewhere
    // would spoil the counts below.
    ASSERT_EQ(SynthEditor_c::editorInstanceCount(), 0) << "another test's editor still holds the cache";
    EditorSynth a, b, idle;
    a.open();
    b.open();
    idle.open();
    const int decodes = SynthEditor_c::bitmapDecodeCount();
    auto* first = new TestEditor(&a);
    auto* second = new TestEditor(&b);
    auto* never = new TestEditor(&idle);
    EXPECT_EQ(SynthEditor_c::bitmapDecodeCount(), decodes);
    EXPECT_EQ(never->mainBitmap(), nullptr);
    EXPECT_EQ(never->editorRect().right, 911);
    EXPECT_EQ(never->editorRect().bottom, 567);

    ASSERT_TRUE(first->open(nullptr));
    ASSERT_NE(first->mainBitmap(), nullptr);
    ASSERT_NE(first->backBitmap(), nullptr);
    // Opening the second editor must not raise this count, and the pointers have to be the same,
    // not merely equal pictures.
    const int afterFirst = SynthEditor_c::bitmapDecodeCount();
    ASSERT_TRUE(second->open(nullptr));
    EXPECT_EQ(SynthEditor_c::bitmapDecodeCount(), afterFirst);
    EXPECT_EQ(first->mainBitmap(), second->mainBitmap());
    EXPECT_EQ(first->backBitmap(), second->backBitmap());
    EXPECT_EQ(never->mainBitmap(), nullptr);
    EXPECT_EQ(SynthEditor_c::getBitmap(601), nullptr);
    EXPECT_EQ(SynthEditor_c::getBitmap(-1), nullptr);

    CBitmap* shared = first->mainBitmap();
    // The extra reference keeps the bitmap alive after the cache has let go, so its count can
    // still be read at the end.
    shared->remember();  // to watch it
    // A closed window keeps its editor's hold until the editor goes.
    first->close();
    EXPECT_EQ(SynthEditor_c::getBitmap(TestEditor::kMain), shared);
    // The plug-in has to forget its editor before the test deletes it, or it would delete it a
    // second time.
    a.setEditor(nullptr);
    delete first;
    EXPECT_EQ(SynthEditor_c::getBitmap(TestEditor::kMain), shared);
    b.setEditor(nullptr);
    delete second;
    // One editor still exists here, but it has never opened and so holds nothing; the cache has to
    // be empty in spite of it.
    EXPECT_EQ(SynthEditor_c::cachedBitmapCount(), 0);
    EXPECT_EQ(shared->getNbReference(), 1);  // only the watcher's
    shared->forget();

    // The editor that never opened decodes at its own first opening.
    ASSERT_TRUE(never->open(nullptr));
    // The pictures were released above, so this opening cannot share them and has to decode again.
    EXPECT_GT(SynthEditor_c::bitmapDecodeCount(), afterFirst);
    EXPECT_NE(never->mainBitmap(), nullptr);
    idle.setEditor(nullptr);
    delete never;
    EXPECT_EQ(SynthEditor_c::cachedBitmapCount(), 0);
}

}  // namespace
}  // namespace editor_test
