// The control base: value rules and the press, step, drag and wheel
// gestures driven by scripted input.
#include <cmath>

#include "ControlTestSupport.h"

namespace {

using namespace control_test;

// Value by height: 1 at the top edge, 0 at the bottom.
class ProbeControl : public CControlPl {
public:
    using CControlPl::CControlPl;
    // Nothing is clamped, so a point above or below the control gives a value outside 0 to 1. In a
    // control from y 0 to 100, y 40 gives (100 - 40) / 100 = 0.6. The control needs a height other
    // than zero, as the height is the divisor.
    float valueAtPoint(const CPoint& p) override { return float(size.bottom - p.y) / float(size.height()); }
    // The qualified call is not virtual, so the tests read the flag kept by CView even if a class
    // in between overrides isDirty.
    bool isDirtyFlag() const { return CView::isDirty(); }
};

// One control runs through the first part, and each step starts from the state the last one left,
// so the order of the calls matters.
TEST(ControlValues, InverseClampingTextColourAndTags) {
    ProbeControl c(CRect(0, 0, 10, 10), nullptr, 4);
    CSurface surface(10, 10);
    CDrawContext context(nullptr, &surface);

    c.setValue(1.5f);
    EXPECT_EQ(c.getStoredValue(), 1.5f) << "setValue does not clamp";
    struct Case {
        float given;
        float stored;
    };
    // Unlike setValue, setting by tag limits the value to 0 to 1 and turns NaN into 0. The
    // in-range case comes last because the unknown-tag check below expects 0.25 to be still
    // stored.
    for (const Case k : {Case{1.5f, 1.0f}, Case{-0.5f, 0.0f}, Case{NAN, 0.0f}, Case{0.25f, 0.25f}}) {
        c.setValueOfTag(4, k.given);
        EXPECT_EQ(c.getStoredValue(), k.stored) << k.given;
    }
    c.setValueOfTag(5, 0.9f);
    EXPECT_EQ(c.getStoredValue(), 0.25f) << "a tag no record holds changes nothing";
    // With inverse on, the value is mirrored before it is stored: 0.2 becomes 1 - 0.2 = 0.8. The
    // comparison allows for rounding in that subtraction.
    c.inverse = true;
    c.setValue(0.2f);
    EXPECT_FLOAT_EQ(c.getStoredValue(), 0.8f);

    // Drawing clears the dirty flag left by the calls above. Without it the next checks could not
    // tell a new mark from an old one.
    c.draw(&context);
    EXPECT_FALSE(c.isDirtyFlag());
    c.setValue(0.2f);
    EXPECT_FALSE(c.isDirtyFlag()) << "same stored value: no redraw";
    c.setText("a");
    EXPECT_EQ(c.getShownText(), "") << "neither sendsText nor showsText";
    c.showsText = true;
    c.setText("a");
    EXPECT_TRUE(c.isDirtyFlag());
    // A second draw clears the mark made by the first shown text. The three calls after it must
    // then each leave the control clean: the same text, a null text and the colour it already has.
    c.draw(&context);
    c.setText("a");
    c.setText(nullptr);
    c.setColor(CColor{255, 0, 0, 255});  // the initial colour
    EXPECT_FALSE(c.isDirtyFlag());
    c.setColor(kWhiteCColor);
    EXPECT_TRUE(c.isDirtyFlag());

    // Once the mode is locked, a later setCircularMode is ignored, so circular keeps the locked
    // value.
    c.lockCircularMode(true);
    c.setCircularMode(false);
    EXPECT_TRUE(c.circular);

    ProbeControl multi(CRect(0, 0, 10, 10), nullptr, 1, 3);
    EXPECT_EQ(multi.getKind(), CControlPl::kKindMultiValue);
    multi.setTagAt(1, 11);
    multi.setTagAt(2, 12);
    multi.setTagAt(3, 99);  // outside the records
    // Reading limits the index to the records: -1 reads record 0 and 8 reads record 2. The tag 12
    // there also shows that the write at index 3 was dropped, since a write limited in the same
    // way would have left 99.
    EXPECT_EQ(multi.getTagAt(-1), 1);
    EXPECT_EQ(multi.getTagAt(1), 11);
    EXPECT_EQ(multi.getTagAt(3 + 5), 12);
    // The records are notified in the order 2, 0 but taken in the order 0, 2: changes come out by
    // record index, not by arrival. Each take uses up one change, and false means that none is
    // left.
    multi.setValueAndNotify(nullptr, 2, 0.7f);
    multi.setValueAndNotify(nullptr, 0, 0.1f);
    int tag = 0;
    float value = 0;
    ASSERT_TRUE(multi.takeChangedValue(tag, value));
    EXPECT_EQ(std::make_pair(tag, value), std::make_pair(1, 0.1f));
    ASSERT_TRUE(multi.takeChangedValue(tag, value));
    EXPECT_EQ(std::make_pair(tag, value), std::make_pair(12, 0.7f));
    EXPECT_FALSE(multi.takeChangedValue(tag, value));
}

using ControlPress = ControlFixture;

TEST_F(ControlPress, ControlClickSetsTheDefaultAsOneGesture) {
    auto* c = add(new ProbeControl(CRect(10, 10, 60, 60), &listener, 300));
    c->setDefaultValue(0.3f);
    click(10, CPoint(30, 30), kLButton | kControl);
    platform.runUntil(100);
    // The pointer height would give (60 - 30) / 50 = 0.6, so the reported 0.3 can only be the
    // default value.
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_TRUE(listener.reports[0].absolute);
    EXPECT_EQ(listener.reports[0].values, (std::vector<std::pair<int, float>>{{300, 0.3f}}));
    EXPECT_EQ(editor.gestures, (std::vector<Gesture>{{true, 300}, {false, 300}}));
    EXPECT_EQ(listener.clicks, std::vector<bool>{false});
    EXPECT_EQ(frame->getFocusView(), c);
}

TEST_F(ControlPress, AltStepsAtOnceAndEvery200Ms) {
    auto* c = add(new ProbeControl(CRect(10, 10, 60, 60), &listener, 8));
    // Inverse is on so that stored and parameter-space values differ: 0.2 is stored as 0.8. The
    // edit value checked at the end of each case must be 0.2, not 0.8.
    c->inverse = true;
    c->setValue(0.2f);
    struct Case {
        CPoint where;
        long buttons;
        bool up;
    };
    // The control's middle is at y 35, so y 20 steps up and y 50 steps down. The second case uses
    // the right button to show that the report carries the button as well as the direction.
    const Case cases[] = {{{30, 20}, kLButton | kAlt, true}, {{30, 50}, kRButton | kAlt, false}};
    std::uint64_t t = 1000;
    for (const Case& k : cases) {
        listener.reports.clear();
        // A hold of 500 ms covers the steps at 0, 200 and 400 ms, and the release comes before the
        // one due at 600. Running on to 1000 ms would show a step that came after the release.
        click(t, k.where, k.buttons, 500);
        platform.runUntil(t + 1000);
        ASSERT_EQ(listener.reports.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const Report& r = listener.reports[i];
            EXPECT_EQ(r.timeMs, t + 200 * i);
            EXPECT_EQ(r.stepUp, k.up);
            EXPECT_EQ(r.stepDown, !k.up);
            EXPECT_EQ(r.rightButton, (k.buttons & kRButton) != 0);
            EXPECT_TRUE(r.values.empty()) << "a step moves no value";
        }
        EXPECT_FLOAT_EQ(c->getEditValue(), 0.2f) << "the press starts from the parameter-space value";
        t += 2000;
    }
}

TEST_F(ControlPress, DragNotifiesOnlyValuesThatDifferFromTheLastTaken) {
    auto* c = add(new ProbeControl(CRect(0, 0, 100, 100), &listener, 9));
    c->setValue(0.5f);
    // The press gives (100 - 50) / 100 = 0.5, which is already stored, so it reports nothing. The
    // second move changes only x and is silent for the same reason.
    platform.press(10, CPoint(20, 50));  // value 0.5: as stored
    platform.move(50, CPoint(20, 40));   // 0.6
    platform.move(90, CPoint(22, 40));   // still 0.6
    platform.move(130, CPoint(20, 50));  // back to 0.5
    platform.release(170, CPoint(20, 50));
    platform.runUntil(300);
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[0].values, (std::vector<std::pair<int, float>>{{9, 0.6f}}));
    // The return to 0.5 is reported because it is compared with the 0.6 taken last, not with the
    // value at the press.
    EXPECT_EQ(listener.reports[1].values, (std::vector<std::pair<int, float>>{{9, 0.5f}}));
    // Both changes lie inside one begin and end pair, so the host sees the drag as a single edit.
    EXPECT_EQ(editor.gestures, (std::vector<Gesture>{{true, 9}, {false, 9}}));
    EXPECT_FALSE(c->isTracking());
}

TEST_F(ControlPress, ListenerThatRemovesTheControlStillEndsTheGesture) {
    // A change that switches pages takes the control out of the frame while
    // its press runs.
    struct Removing : TakingListener {
        void valueChanged(CDrawContext* context, CControl* control) override {
            TakingListener::valueChanged(context, control);
            // The base class takes the change first, while the control is still in the frame.
            // Later calls find no parent and skip the removal, so it happens once. The cast is
            // unchecked and relies on the parent being a container.
            if (CView* parent = control->getParentView()) static_cast<CViewContainer*>(parent)->removeView(control, true);
        }
    } removing;
    add(new ProbeControl(CRect(0, 0, 100, 100), &removing, 21));
    platform.press(10, CPoint(20, 50));
    platform.move(50, CPoint(20, 30));
    platform.move(90, CPoint(20, 10));
    platform.release(130, CPoint(20, 10));
    platform.runUntil(200);
    // The press and the two moves give 0.5, 0.7 and 0.9, three different values and so three
    // reports, although the control leaves the frame at the first.
    EXPECT_EQ(removing.reports.size(), 3u) << "the press runs on to its release";
    EXPECT_EQ(editor.gestures, (std::vector<Gesture>{{true, 21}, {false, 21}}));
    EXPECT_EQ(frame->getNbViews(), 0);
}

TEST_F(ControlPress, WheelStepsOnlyControlsThatTakeIt) {
    struct Case {
        int kind;
        float distance;
        bool reported;
        bool up;
    };
    // The last two rows show that only the sign of the distance sets the direction: -2 still makes
    // a single report, a step down.
    const Case cases[] = {
        {CControlPl::kKindPlain, 1, false, false},      {CControlPl::kKindTriggerPad, 1, false, false},
        {CControlPl::kKindOnOffBar, 1, false, false},   {CControlPl::kKindFlipArea, -1, false, false},
        {CControlPl::kKindKnob, 1, true, true},         {CControlPl::kKindKnob, -2, true, false},
    };
    auto* c = add(new ProbeControl(CRect(0, 0, 100, 100), &listener, 12));
    std::uint64_t t = 10;
    for (const Case& k : cases) {
        // The kind is changed on one and the same control, so the differing results come from the
        // kind and not from the class.
        c->setKind(k.kind);
        listener.reports.clear();
        editor.gestures.clear();
        platform.wheel(t, CPoint(50, 50), k.distance);
        platform.runUntil(t + 5);
        t += 10;
        // The assertion also guards the reads of reports[0] below, which need at least one entry.
        ASSERT_EQ(listener.reports.size(), k.reported ? 1u : 0u) << "kind " << k.kind;
        if (!k.reported) continue;
        EXPECT_EQ(listener.reports[0].stepUp, k.up);
        EXPECT_EQ(listener.reports[0].stepDown, !k.up);
        // A wheel step has no press or release, so it brings its own begin and end of the gesture.
        EXPECT_EQ(editor.gestures, (std::vector<Gesture>{{true, 12}, {false, 12}}));
    }
}

}  // namespace
