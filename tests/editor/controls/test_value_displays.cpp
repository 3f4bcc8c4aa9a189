// Value displays: formatted texts, plus/minus areas, the depth display's
// drag curve and double click, labels and the wave outline.
#include <cmath>
#include <cstdlib>

#include "ControlTestSupport.h"
#include "editor/controls/CLabelPl.h"
#include "editor/controls/CModDepthDisp.h"
#include "editor/controls/CPlusMinusDisplay.h"
#include "editor/controls/CVarDisplay.h"
#include "editor/controls/CWaveDisplay_c.h"
#include "support/TestSynth.h"

namespace {

using namespace control_test;

// No plug-in stands behind these displays, so setRange alone decides how the stored 0..1 value
// becomes an integer and then a text.
TEST(VarDisplayText, LevelsNumbersAndShownText) {
    struct Case {
        int type, minimum, maximum, decimals;
        float stored;
        const char* shown;
        const char* expected;
    };
    // A stored x stands for minimum + x * (maximum - minimum). Type 0 then divides by ten to the
    // power of decimals: 0.5 of 0..1000 is 500, shown as 50.0, and 0.25 of -100..100 is -50, shown
    // as -0.50. With type 5 the bottom shows as minus infinity; 443 of the 510 steps up from -450
    // is -7, and the extra 1e-4 keeps float rounding from landing just below that step.
    const Case cases[] = {
        {5, -450, 60, 0, 0.0f, "", "-oo"},
        {5, -450, 60, 0, 1.0f, "", "12"},
        {5, -450, 60, 0, 443.0f / 510.0f + 1e-4f, "", "-1"},  // n = -7
        {0, 0, 1000, 1, 0.5f, "", "50.0"},
        {0, -100, 100, 2, 0.25f, "", "-0.50"},
        {0, 0, 1000, 1, 0.5f, "Shown", "Shown"},  // a shown text wins
        {0, 0, 10, 99, 0.5f, "", "0.000000005"},  // a silly width counts as 9
    };
    for (const Case& k : cases) {
        CVarDisplay d(CRect(0, 0, 40, 12), nullptr, 1, nullptr, nullptr);
        d.setRange(k.type, k.minimum, k.maximum, k.decimals);
        d.setValue(k.stored);
        d.setText(k.shown);
        EXPECT_EQ(d.displayText(), k.expected) << k.minimum << ".." << k.maximum << " at " << k.stored;
    }
}

// One display is handed the plug-in, the other gets the same type, ends and width by hand.
// Comparing their texts avoids writing the entry's real range into the test.
TEST(VarDisplayText, ReadsItsRangeFromThePlugIn) {
    TestSynth synth;
    synth.open();
    const int tag = TestSynth::kCutoffEntry;
    CVarDisplay d(CRect(0, 0, 40, 12), nullptr, tag, &synth, nullptr);
    CVarDisplay expected(CRect(0, 0, 40, 12), nullptr, tag, nullptr, nullptr);
    expected.setRange(synth.parameterType(tag), synth.parameterMinimum(tag), synth.parameterMaximum(tag),
                      synth.parameterWidth(tag));
    for (float v : {0.0f, 0.37f, 1.0f}) {
        d.setValue(v);
        expected.setValue(v);
        EXPECT_EQ(d.displayText(), expected.displayText());
    }
    // The loop ended on 1.0, so this looks at the top of the range. Without it, two displays
    // agreeing on a bare 0 would pass.
    EXPECT_NE(d.displayText(), "0");  // the range is not the default one
}

using PlusMinus = ControlFixture;

TEST_F(PlusMinus, EdgesOfTheAreasStepAndElsewhereDrags) {
    // Text in the middle, plus on the right (50..60), minus on the left.
    auto* d = add(new CPlusMinusDisplay(CRect(0, 0, 60, 20), &listener, 3, CRect(10, 0, 50, 20), CRect(50, 0, 60, 20),
                                        CRect(0, 0, 10, 20), nullptr, kNormalFontSmall, kBlackCColor));
    d->setValue(0.5f);
    struct Case {
        CPoint where;
        bool up, down;
    };
    // The points lie on the borders: x 50 and 59 are the first and last columns of the plus area,
    // 0 and 9 those of the minus area.
    const Case cases[] = {{{59, 10}, true, false}, {{50, 19}, true, false}, {{0, 0}, false, true}, {{9, 5}, false, true}};
    std::uint64_t t = 10;
    for (const Case& k : cases) {
        // Clearing makes reports[0] below belong to this click alone.
        listener.reports.clear();
        click(t, k.where, kLButton);
        platform.runUntil(t + 100);
        t += 200;
        ASSERT_EQ(listener.reports.size(), 1u) << k.where.x;
        EXPECT_EQ(listener.reports[0].stepUp, k.up);
        EXPECT_EQ(listener.reports[0].stepDown, k.down);
    }
    // The right edge itself (x = 60) belongs to plusRect but lies outside
    // the control; a press in the text area drags.
    EXPECT_EQ(frame->getViewAt(CPoint(60, 10)), nullptr);
    listener.reports.clear();
    platform.press(2000, CPoint(30, 15));
    platform.move(2020, CPoint(30, 5));  // 10 up: +0.04
    platform.release(2040, CPoint(30, 5));
    platform.runUntil(2100);
    // The drag must have reported something before back() may be read. The report holds the new
    // absolute value, 0.5 + 10 * 0.004 = 0.54, not the distance moved.
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_FALSE(listener.reports.back().stepUp);
    EXPECT_NEAR(listener.reports.back().values.back().second, 0.54f, 1e-5);

    // The same size shifted by (100, 50): the plus area has to travel with the control, or presses
    // would be matched against its old place.
    CRect moved(100, 50, 160, 70);
    d->setViewSize(moved);
    EXPECT_EQ(d->getPlusRect(), CRect(150, 50, 160, 70));
}

TEST(ModDepthText, DepthsAndTimes) {
    struct Case {
        int timeScale;
        float stored;
        const char* expected;
    };
    // With time scale 4, stored 0.5 is zero and a quarter to either side is two minutes, so the
    // full swing is 240 seconds. At 0.50125 that makes 0.00125 * 2 * 240 = 0.6 seconds, shown as
    // 0:01, so seconds are rounded and not cut. With scale 0 the text is 2 * stored - 1 with four
    // decimals.
    const Case cases[] = {{4, 0.75f, "2:00"}, {4, 0.25f, "-2:00"}, {4, 0.50125f, "0:01"},
                          {0, 0.5f, "0.0000"}, {0, 1.0f, "1.0000"}, {0, 0.0f, "-1.0000"}};
    for (const Case& k : cases) {
        CModDepthDisp d(CRect(0, 0, 40, 40), nullptr, 1, nullptr, nullptr);
        d.setTimeScale(k.timeScale);
        d.setValue(k.stored);
        EXPECT_EQ(d.displayText(), k.expected) << k.stored;
    }
}

// Takes each change and gives it back as the stored value, as the editor
// does after writing the parameter.
class WritingBack : public TakingListener {
public:
    // The base class runs first because it appends the report that is read back here. A report may
    // carry no values, and then the control is left as it is. The cast requires that only
    // CControlPl controls use this listener.
    void valueChanged(CDrawContext* context, CControl* control) override {
        TakingListener::valueChanged(context, control);
        auto* c = static_cast<CControlPl*>(control);
        if (!reports.back().values.empty()) c->setValue(reports.back().values.back().second);
    }
};

struct ModDepth : ControlFixture {
    void SetUp() override {
        ControlFixture::SetUp();
        depth = add(new CModDepthDisp(CRect(0, 0, 40, 200), &writer, 6, nullptr, nullptr));  // centre line y = 100
    }
    // Both clicks fall on the centre line, where a drag would add nothing, so a changed value can
    // only come from the double click. Running on to t + 1000 lets the gesture finish before the
    // caller goes on.
    void doubleClick(std::uint64_t t) {
        click(t, CPoint(20, 100), kLButton);
        click(t + 100, CPoint(20, 100), kLButton);
        platform.runUntil(t + 1000);
    }
    WritingBack writer;
    CModDepthDisp* depth = nullptr;
};

TEST_F(ModDepth, DragAddsTheSteepenedDistanceFromTheCentreLine) {
    struct Case {
        CCoord above;
        float added;
    };
    std::uint64_t t = 10;
    // The distance is bent, not proportional: 45 pixels add 0.02, and a straight line through that
    // would add only about 0.058 at 130 pixels, where 0.15 is expected. Below the centre line the
    // sign flips. The 130 case ends at y = -30, outside the control, so the drag must go on beyond
    // its edge.
    for (const Case k : {Case{45, 0.02f}, Case{130, 0.15f}, Case{-45, -0.02f}}) {
        // Each drag moves the stored value through the writing listener, so every case starts
        // again from 0.4.
        depth->setValue(0.4f);
        platform.press(t, CPoint(20, 100));
        platform.move(t + 600, CPoint(20, 100 - k.above));  // after the double-click wait
        platform.release(t + 700, CPoint(20, 100 - k.above));
        platform.runUntil(t + 1000);
        EXPECT_NEAR(depth->getStoredValue(), 0.4f + k.added, 1e-5) << k.above;
        t += 2000;
    }
}

// Stored 0.5 is depth zero. The first double click remembers the value it leaves, and the next one
// brings it back as long as the display still stands at zero.
TEST_F(ModDepth, DoubleClickTogglesToZeroAndBack) {
    depth->setValue(0.8f);
    doubleClick(10);
    EXPECT_FLOAT_EQ(depth->getStoredValue(), 0.5f);
    doubleClick(2000);
    EXPECT_FLOAT_EQ(depth->getStoredValue(), 0.8f);
    // An outside change in between: the second double click sets 0.5 again.
    doubleClick(4000);
    // The display no longer stands at zero, so the next double click goes to zero again and
    // remembers 0.6 in place of the older 0.8.
    depth->setValue(0.6f);
    doubleClick(6000);
    EXPECT_FLOAT_EQ(depth->getStoredValue(), 0.5f);
    EXPECT_FLOAT_EQ(depth->getPreviousValue(), 0.6f);
}

TEST(Label, FormatWrapsTheTextAndOnlyAnEnabledLabelToggles) {
    CLabelPl label(CRect(0, 0, 40, 12), nullptr, 1, nullptr, kNormalFontSmall, kBlackCColor, kCenterText);
    label.setText("4");
    EXPECT_EQ(label.displayText(), "4");
    label.format = "%s:1";
    EXPECT_EQ(label.displayText(), "4:1");
    // The format is not handed to printf: %d has no argument and has to come out unchanged, while
    // %s takes the text and %% becomes one percent sign.
    label.format = "%d %s 100%%";  // only the text is substituted
    EXPECT_EQ(label.displayText(), "%d 4 100%");
    EXPECT_FALSE(label.getMouseEnabled());
}

using LabelPress = ControlFixture;

TEST_F(LabelPress, TogglesOnlyWhenMouseInputIsOn) {
    auto* label = add(new CLabelPl(CRect(0, 0, 40, 12), &listener, 1, nullptr, kNormalFontSmall, kBlackCColor, 1));
    click(10, CPoint(5, 5), kLButton);
    platform.runUntil(100);
    EXPECT_TRUE(listener.reports.empty());
    label->setMouseEnabled(true);
    // Two clicks 100 ms apart count as a double click on the depth display; here they must stay
    // two separate toggles, 0 to 1 and back to 0.
    click(200, CPoint(5, 5), kLButton);
    click(300, CPoint(5, 5), kLButton);
    platform.runUntil(400);
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_EQ(listener.reports[0].values, (std::vector<std::pair<int, float>>{{1, 1.0f}}));
    EXPECT_EQ(listener.reports[1].values, (std::vector<std::pair<int, float>>{{1, 0.0f}}));
    EXPECT_TRUE(editor.gestures.empty()) << "no edit gesture";
}

// The wave display over a grey face: pixels differing from the face are the
// outline.
struct Wave : ::testing::Test {
    // The fixture holds the reference that new gives it and returns it in the destructor. The grey
    // differs from both the black surface and the white outline, so the three can be told apart.
    Wave() : face(new CBitmap(73, 40)) {
        face->pixels().fill(face->pixels().bounds(), 0xFF404040u);
    }
    ~Wave() override { face->forget(); }
    CSurface render(CWaveDisplay_c& display) {
        CSurface surface(73, 40, 0xFF000000u);
        CDrawContext context(nullptr, &surface);
        display.draw(&context);
        return surface;
    }
    // Rows of ink in column x.
    static std::vector<int> inkRows(const CSurface& s, int x) {
        // Only exact white counts as ink, so a blended pixel would be missed. Rows come out from
        // top to bottom, which lets the tests compare whole vectors.
        std::vector<int> rows;
        for (int y = 0; y < s.height(); ++y)
            if (s.pixel(x, y) == 0xFFFFFFFFu) rows.push_back(y);
        return rows;
    }
    CBitmap* face;
};

TEST_F(Wave, ColumnsCoverTheirSamplesAndZerosDrawTheCentreLine) {
    // Column ends are rounded down: 1 * 1024 / 68 is 15.06, giving 15. The last column has to end
    // exactly at 1024, so that no sample is left out and none is read past the row.
    EXPECT_EQ(CWaveDisplay_c::sampleEnd(1, 68, 1024), 15);
    EXPECT_EQ(CWaveDisplay_c::sampleEnd(68, 68, 1024), 1024);
    std::vector<float> zeros(1024, 0.0f);
    SamplePicture picture;
    picture.publish(zeros.data(), 1024);
    const std::atomic<const SamplePicture*> buffer{&picture};
    CWaveDisplay_c display(CRect(0, 0, 73, 40), nullptr, 1, face, &buffer, 1024, false, kWhiteCColor);
    const CSurface s = render(display);
    EXPECT_EQ(display.columnsDrawn(), 68);  // a 69-pixel plot
    // Plot (2, 2)-(71, 38): half 18, centre line at y 20; columns at x 2..69.
    for (int x = 2; x < 70; ++x) EXPECT_EQ(inkRows(s, x), std::vector<int>{20}) << x;
    EXPECT_TRUE(inkRows(s, 70).empty());
}

TEST_F(Wave, AConstantRowJoinsTheCentreLineInTheFirstColumn) {
    std::vector<float> level(1024, 0.3f);
    SamplePicture picture;
    picture.publish(level.data(), 1024);
    const std::atomic<const SamplePicture*> buffer{&picture};
    CWaveDisplay_c display(CRect(0, 0, 73, 40), nullptr, 1, face, &buffer, 1024, false, kWhiteCColor);
    const CSurface s = render(display);
    // The first column has no column before it to join, so its line starts at the centre: rows 2
    // to 20, both included. Drawn to an absolute scale, 0.3 of the half height 18 would rise only
    // about 5 rows; row 2 shows that the level is scaled up to the top.
    std::vector<int> firstColumn;
    for (int y = 2; y <= 20; ++y) firstColumn.push_back(y);
    EXPECT_EQ(inkRows(s, 2), firstColumn) << "from the centre line to the top";
    for (int x = 3; x < 70; ++x) EXPECT_EQ(inkRows(s, x), std::vector<int>{2}) << x;

    CWaveDisplay_c faceless(CRect(0, 0, 73, 40), nullptr, 1, nullptr, &buffer, 1024, false, kWhiteCColor);
    EXPECT_EQ(render(faceless), CSurface(73, 40, 0xFF000000u)) << "without a face nothing is drawn";
}

TEST_F(Wave, GoldenOutlineOfASweep) {
    // Two periods of a sine whose level rises, and the slope form of it.
    std::vector<float> sweep(1024);
    for (int i = 0; i < 1024; ++i) sweep[std::size_t(i)] = float(i) / 1024.0f * std::sin(float(i) * 0.0123f);
    SamplePicture picture;
    picture.publish(sweep.data(), 1024);
    const std::atomic<const SamplePicture*> buffer{&picture};
    CWaveDisplay_c level(CRect(0, 0, 73, 40), nullptr, 1, face, &buffer, 1024, false, kWhiteCColor);
    CWaveDisplay_c slope(CRect(0, 0, 73, 40), nullptr, 1, face, &buffer, 1024, true, kWhiteCColor);
    const CSurface a = render(level), b = render(slope);
    // Both outlines share one picture, the level form in rows 0 to 39 and the slope form from row
    // 40 on, so one golden covers the two.
    CSurface both(73, 80);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 73; ++x) {
            both.row(y)[x] = a.pixel(x, y);
            both.row(y + 40)[x] = b.pixel(x, y);
        }
    const std::string golden = std::string(ZARVEL_SOURCE_DIR) + "/tests/editor/controls/goldens/wave_outline.png";
    const char* update = std::getenv("ZARVEL_UPDATE_GOLDENS");
    // getenv gives null for an unset variable, so that is tested before the comparison. After
    // writing, the test still reads the file back and compares, which also checks the PNG round
    // trip.
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(both.writePng(golden));
    }
    CSurface expected;
    ASSERT_TRUE(expected.readPng(golden)) << "missing golden; ZARVEL_UPDATE_GOLDENS=1 writes it";
    EXPECT_TRUE(expected == both) << "the outline differs from " << golden;
}

}  // namespace
