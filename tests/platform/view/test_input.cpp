// Scripted input on the virtual clock: presses, moves and releases as
// events, double clicks from the presses' times, timers, wheel, keys, focus
// and text fields.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

namespace {

using namespace view_test;
using namespace vst::keys;

// Records the press and the moves and release it tracks.
class TrackingControl : public CControl {
public:
    using CControl::CControl;
    void mouse(CDrawContext*, CPoint& where, long buttons) override {
        ++presses;
        pressPoint = where;
        pressButtons.push_back(buttons);
        getFrame()->trackMouse(this);
    }
    void onMouseMoved(CDrawContext*, const CPoint& where, long) override { points.push_back(where); }
    void onMouseUp(CDrawContext*, const CPoint& where, long buttons) override {
        ++releases;
        releasePoint = where;
        releaseButtons = buttons;
    }
    void onMouseCancel() override { ++cancels; }
    int presses = 0;
    int releases = 0;
    int cancels = 0;
    CPoint pressPoint, releasePoint;
    std::vector<long> pressButtons;
    long releaseButtons = -1;
    std::vector<CPoint> points;
};

struct InputFixture : ::testing::Test {
    void SetUp() override {
        frame = new CFrame(CRect(0, 0, 200, 150), nullptr, nullptr);
        box = new CViewContainer(CRect(20, 30, 180, 140), nullptr);
        control = new TrackingControl(CRect(10, 10, 60, 40), nullptr, 7);
        box->addView(control);
        frame->addView(box);
    }
    void TearDown() override { frame->forget(); }
    OffscreenPlatform platform;
    CFrame* frame = nullptr;
    CViewContainer* box = nullptr;
    TrackingControl* control = nullptr;
};

TEST_F(InputFixture, PressDragAndReleaseReachTheControlInItsCoordinates) {
    platform.press(100, CPoint(40, 50), kLButton | kShift);
    platform.move(150, CPoint(45, 55));
    platform.move(200, CPoint(150, 120));  // leaves the control: still its drag
    platform.release(250, CPoint(150, 120));
    platform.runUntil(300);

    ASSERT_EQ(control->presses, 1);
    EXPECT_EQ(control->pressPoint, CPoint(20, 20));  // container coordinates
    EXPECT_EQ(control->pressButtons, std::vector<long>{kLButton | kShift});
    const std::vector<CPoint> expected{{25, 25}, {130, 90}};
    EXPECT_EQ(control->points, expected);
    EXPECT_EQ(control->releases, 1);
    EXPECT_EQ(control->releasePoint, CPoint(130, 90));
    EXPECT_EQ(control->releaseButtons & kMouseButtonMask, 0);
    EXPECT_EQ(frame->getMouseTracker(), nullptr) << "the release ends the tracking";
}

// A press and its release in the same millisecond, or one apart, are each
// handled: the control sees every click, however short.
TEST_F(InputFixture, ClicksOfAnyLengthAreEachAPressAndARelease) {
    std::uint64_t t = 100;
    for (const std::uint64_t hold : {0, 1, 5, 35}) {
        platform.press(t, CPoint(40, 50));
        platform.release(t + hold, CPoint(40, 50));
        t += 1000;
    }
    platform.runUntil(t);
    EXPECT_EQ(control->presses, 4);
    EXPECT_EQ(control->releases, 4);
}

TEST_F(InputFixture, PressesElsewhereOrWithoutAButtonMissTheControl) {
    control->setMouseEnabled(true);
    platform.press(10, CPoint(10, 10));      // outside the container
    platform.release(20, CPoint(10, 10));
    platform.pointer(30, CPoint(40, 50), kShift);  // a modifier alone is no press
    platform.pointer(40, CPoint(40, 50), 0);
    platform.press(50, CPoint(80, 70));      // right edge of the control: outside
    platform.release(60, CPoint(80, 70));
    platform.runUntil(100);
    EXPECT_EQ(control->presses, 0);
}

// A window that lost the pointer during a press delivers no release: a
// second button belongs to the press held, a new press alone ends the
// gesture that missed its release and is handled itself.
TEST_F(InputFixture, APressAfterAMissedReleaseEndsTheHeldGesture) {
    frame->platformMouseDown(CPoint(40, 50), kLButton, 0);
    frame->platformMouseDown(CPoint(40, 50), kLButton | kRButton, 1000);
    EXPECT_EQ(control->presses, 1);
    frame->platformMouseDown(CPoint(40, 50), kLButton, 5000);
    EXPECT_EQ(control->cancels, 1);
    EXPECT_EQ(control->presses, 2);
    EXPECT_EQ(frame->getMouseTracker(), control);
}

// The second press of a double click carries kDoubleClick, known from its
// own time: no press waits for the next.
TEST_F(InputFixture, DoubleClickFromTheSecondPressesTime) {
    platform.setDoubleClickTime(300);
    struct Press {
        std::uint64_t t;
        CPoint where;
        bool doubleClick;
    };
    const Press presses[] = {
        {0, {40, 50}, false},
        {250, {41, 50}, true},     // 250 ms later, a pixel aside: a double click
        {400, {41, 50}, false},    // a third press starts afresh
        {2000, {40, 50}, false},
        {2350, {40, 50}, false},   // 350 ms later: single presses
        {2500, {60, 50}, false},   // within the time, 20 pixels away: single
    };
    for (const Press& p : presses) {
        platform.press(p.t, p.where);
        platform.release(p.t + 20, p.where);
    }
    platform.runUntil(3000);
    ASSERT_EQ(control->pressButtons.size(), std::size(presses));
    for (std::size_t i = 0; i < std::size(presses); ++i)
        EXPECT_EQ((control->pressButtons[i] & kDoubleClick) != 0, presses[i].doubleClick) << "press " << i;
}

// Steps at the press and at every timer while held, the timer asked for
// 200 ms ahead each time.
class RepeatControl : public CControl {
public:
    using CControl::CControl;
    void mouse(CDrawContext*, CPoint&, long) override {
        getFrame()->trackMouse(this);
        step();
    }
    void onTimer(CDrawContext*) override { step(); }
    void onMouseUp(CDrawContext*, const CPoint&, long) override { getFrame()->cancelTimer(this); }
    void step() {
        stepTimes.push_back(os::monotonicMs());
        getFrame()->setTimer(this, os::monotonicMs() + 200);
    }
    std::vector<std::uint64_t> stepTimes;
};

TEST(InputRepeat, AHoldOf500MsStepsAtZero200And400) {
    OffscreenPlatform platform;
    CFrame* frame = new CFrame(CRect(0, 0, 50, 50), nullptr, nullptr);
    auto* control = new RepeatControl(CRect(0, 0, 50, 50));
    frame->addView(control);
    platform.press(1000, CPoint(5, 5), kLButton | kAlt);
    platform.release(1500, CPoint(5, 5));
    platform.runUntil(2000);
    EXPECT_EQ(control->stepTimes, (std::vector<std::uint64_t>{1000, 1200, 1400}));
    EXPECT_EQ(frame->nextTimerDue(), 0u) << "the release cancelled the timer";
    frame->forget();
}

class WheelView : public SolidView {
public:
    using SolidView::SolidView;
    bool onWheel(CDrawContext*, const CPoint& where, float distance) override {
        at = where;
        total += distance;
        return true;
    }
    CPoint at;
    float total = 0;
};

TEST(InputWheel, GoesToTheViewUnderThePointer) {
    OffscreenPlatform platform;
    CFrame* frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* box = new CViewContainer(CRect(50, 0, 100, 100), nullptr);
    auto* left = new WheelView(CRect(0, 0, 50, 100), kRedCColor);
    auto* right = new WheelView(CRect(0, 0, 50, 100), kRedCColor);
    frame->addView(left);
    box->addView(right);
    frame->addView(box);
    platform.wheel(10, CPoint(60, 20), 1.0f);
    platform.wheel(20, CPoint(60, 20), 1.0f);
    platform.wheel(30, CPoint(10, 20), -1.0f);
    platform.runUntil(40);
    EXPECT_EQ(right->total, 2.0f);
    EXPECT_EQ(right->at, CPoint(10, 20));
    EXPECT_EQ(left->total, -1.0f);
    // The host's wheel message lands at the pointer.
    platform.move(50, CPoint(70, 70));
    platform.runUntil(60);
    EXPECT_TRUE(frame->onWheelAtPointer(1.0f));
    EXPECT_EQ(right->total, 3.0f);
    frame->forget();
}

class RecordingListener : public CControlListener {
public:
    void valueChanged(CDrawContext*, CControl* control) override {
        changed.push_back(control);
        if (auto* edit = dynamic_cast<CTextEdit*>(control)) texts.push_back(edit->text());
    }
    std::vector<CControl*> changed;
    std::vector<std::string> texts;
};

VstKeyCode character(char c) {
    VstKeyCode key;
    key.character = c;
    return key;
}

VstKeyCode virtualKey(unsigned char virt) {
    VstKeyCode key;
    key.virt = virt;
    return key;
}

TEST(InputText, TypingCommitsOnReturnAndOnAPressElsewhereEscapeCancels) {
    OffscreenPlatform platform;
    RecordingListener listener;
    CFrame* frame = new CFrame(CRect(0, 0, 100, 40), nullptr, nullptr);
    auto* field = new CTextEdit(CRect(0, 0, 60, 20), &listener, 3, "ab");
    frame->addView(field);

    platform.key(5, character('x'));  // no focus yet: unused
    platform.press(10, CPoint(5, 5));
    platform.release(20, CPoint(5, 5));
    platform.key(30, character('c'));
    platform.key(40, virtualKey(1));  // backspace
    platform.key(50, character('d'));
    platform.key(60, virtualKey(4));  // return
    platform.runUntil(70);
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"abd"}));
    EXPECT_EQ(frame->getFocusView(), nullptr);
    EXPECT_EQ(platform.keyAnswers(), (std::vector<long>{-1, 1, 1, 1, 1}));

    platform.press(100, CPoint(5, 5));
    platform.release(110, CPoint(5, 5));
    platform.key(120, character('e'));
    platform.key(130, virtualKey(6));  // escape
    platform.press(200, CPoint(5, 5));
    platform.release(210, CPoint(5, 5));
    platform.key(220, character('f'));
    platform.press(230, CPoint(90, 30));  // elsewhere: commits
    platform.release(240, CPoint(90, 30));
    platform.runUntil(300);
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"abd", "abdf"}));
    EXPECT_FALSE(field->isEditing());
    frame->forget();
}

// The editor behind a frame; records the keys that no view took.
class KeyEditor : public CEditorInterface {
public:
    void beginEdit(long) override {}
    void endEdit(long) override {}
    long getKnobMode() const override { return 0; }
    bool onUnusedKey(VstKeyCode& key, bool down) override {
        unused.push_back({key.virt, down});
        return key.virt != kVirtEnd;  // the editor uses every key but End
    }
    std::vector<std::pair<unsigned char, bool>> unused;
};

// Takes the left arrow only, as an open list takes its keys.
class LeftArrowLayer : public CView {
public:
    LeftArrowLayer() : CView(CRect()) {}
    long onKeyDown(VstKeyCode& key) override { return key.virt == kVirtLeft ? 1 : -1; }
};

// Keys typed into the window go to an open input layer first, then to the
// focus view; what neither takes (or every key, without them) goes on to
// the editor, which answers for it; -1 leaves the key to the host. A text
// field that edits keeps every key, arrows too.
TEST(InputKeys, KeysNoViewTakesReachTheEditor) {
    OffscreenPlatform platform;
    KeyEditor editor;
    RecordingListener listener;
    CFrame* frame = new CFrame(CRect(0, 0, 100, 40), nullptr, &editor);
    auto* field = new CTextEdit(CRect(0, 0, 60, 20), &listener, 3, "ab");
    frame->addView(field);
    platform.key(10, virtualKey(kVirtLeft));            // no focus view: the editor's
    platform.key(20, virtualKey(kVirtLeft), false);
    platform.key(30, virtualKey(kVirtEnd));             // the editor does not use it
    platform.press(40, CPoint(5, 5));                   // the field edits
    platform.release(50, CPoint(5, 5));
    platform.key(60, virtualKey(kVirtRight));
    platform.key(70, character('c'));
    platform.key(80, virtualKey(kVirtReturn));          // commits: no focus view
    platform.key(90, virtualKey(kVirtRight));
    auto* layer = new LeftArrowLayer;
    platform.at(95, [&] { frame->pushInputLayer(layer); });
    platform.key(100, virtualKey(kVirtLeft));
    platform.key(102, virtualKey(kVirtEnd));
    platform.at(105, [&] { frame->removeInputLayer(layer); });
    platform.runUntil(110);
    layer->forget();
    EXPECT_EQ(platform.keyAnswers(), (std::vector<long>{1, 1, -1, 1, 1, 1, 1, 1, -1}));
    const std::vector<std::pair<unsigned char, bool>> expected{
        {kVirtLeft, true}, {kVirtLeft, false}, {kVirtEnd, true}, {kVirtRight, true}, {kVirtEnd, true}};
    EXPECT_EQ(editor.unused, expected);
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"abc"}));
    frame->forget();
}

}  // namespace
