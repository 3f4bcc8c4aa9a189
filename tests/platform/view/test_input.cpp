// Scripted input on the virtual clock: presses with modal loops, double
// clicks, repeats, wheel, keys, focus and text fields.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

namespace {

using namespace view_test;
using namespace vst::keys;

// Records what a press loop that polls the mouse sees.
class TrackingControl : public CControl {
public:
    using CControl::CControl;
    void mouse(CDrawContext* context, CPoint& where, long buttons) override {
        ++presses;
        pressPoint = where;
        pressButtons = buttons;
        if (waitForDouble) doubleClick = context->waitDoubleClick();
        CPoint p;
        while (context->getMouseButtons() & kLButton) {
            context->getMouseLocation(p);
            if (points.empty() || !(p == points.back())) points.push_back(p);
            getFrame()->doIdleStuff();
        }
        context->getMouseLocation(p);
        releasePoint = p;
    }
    int presses = 0;
    CPoint pressPoint, releasePoint;
    long pressButtons = 0;
    std::vector<CPoint> points;
    bool waitForDouble = false;
    bool doubleClick = false;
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
    EXPECT_EQ(control->pressButtons, kLButton | kShift);
    const std::vector<CPoint> expected{{20, 20}, {25, 25}, {130, 90}};
    EXPECT_EQ(control->points, expected);
    EXPECT_EQ(control->releasePoint, CPoint(130, 90));
    EXPECT_EQ(platform.now(), 300u);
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

TEST_F(InputFixture, DoubleClickWithinAndAfterTheTimeLimit) {
    control->waitForDouble = true;
    platform.setDoubleClickTime(300);
    // A second press 250 ms after the first: a double click.
    platform.press(0, CPoint(40, 50));
    platform.release(40, CPoint(40, 50));
    platform.press(250, CPoint(40, 50));
    platform.release(290, CPoint(40, 50));
    platform.runUntil(1000);
    EXPECT_EQ(control->presses, 1);
    EXPECT_TRUE(control->doubleClick);

    // 350 ms later: two single presses.
    platform.press(2000, CPoint(40, 50));
    platform.release(2040, CPoint(40, 50));
    platform.press(2350, CPoint(40, 50));
    platform.release(2390, CPoint(40, 50));
    platform.runUntil(3000);
    EXPECT_EQ(control->presses, 3);
    EXPECT_FALSE(control->doubleClick);
}

// Steps once at the press and again every five 40 ms sleeps while held.
class RepeatControl : public CControl {
public:
    using CControl::CControl;
    void mouse(CDrawContext* context, CPoint&, long) override {
        for (;;) {
            stepTimes.push_back(os::monotonicMs());
            long buttons = 0;
            for (int i = 0; i < 5; ++i) {
                buttons = context->getMouseButtons();
                if (!(buttons & (kLButton | kRButton))) break;
                os::sleepMs(40);
                getFrame()->doIdleStuff();
            }
            if (!(buttons & (kLButton | kRButton))) break;
        }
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
    void doIdleStuff() override {}
    long getKnobMode() const override { return 0; }
    bool onUnusedKey(VstKeyCode& key, bool down) override {
        unused.push_back({key.virt, down});
        return key.virt != kVirtEnd;  // the editor uses every key but End
    }
    std::vector<std::pair<unsigned char, bool>> unused;
};

// Keys typed into the window go to the focus view first; what it does not
// take (or every key, without a focus view) goes on to the editor, which
// answers for it, except during a modal loop (an open menu). A text field
// that edits keeps every key, arrows too.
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
    platform.at(95, [&] { frame->enterModal(); });
    platform.key(100, virtualKey(kVirtLeft));
    platform.at(105, [&] { frame->leaveModal(); });
    platform.runUntil(110);
    EXPECT_EQ(platform.keyAnswers(), (std::vector<long>{1, 1, -1, 1, 1, 1, 1, -1}));
    const std::vector<std::pair<unsigned char, bool>> expected{
        {kVirtLeft, true}, {kVirtLeft, false}, {kVirtEnd, true}, {kVirtRight, true}};
    EXPECT_EQ(editor.unused, expected);
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"abc"}));
    frame->forget();
}

}  // namespace
