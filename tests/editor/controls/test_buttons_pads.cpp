// Buttons, radio grids, on/off bars, pads, touch areas, file-dialog areas
// and the named container.
#include "ControlTestSupport.h"
#include "editor/controls/CFileDialog3Pl.h"
#include "editor/controls/CModulFramePl.h"
#include "editor/controls/COnOffBar.h"
#include "editor/controls/COnOffButtonPl.h"
#include "editor/controls/CRadioButtonPl.h"
#include "editor/controls/CTouchAreaPl.h"
#include "editor/controls/CTriggerPad.h"
#include "support/ScriptedNotifier.h"
#include "support/TestSynth.h"

namespace {

using namespace control_test;

// Gives each taken value back as the stored value, as the editor does.
class WritingBack : public TakingListener {
public:
    // The base class runs first because it takes the values and appends the report read here, so
    // reports.back() exists. Writing the last value back makes the next click start from the new
    // state; otherwise each click would start from the old one.
    void valueChanged(CDrawContext* context, CControl* control) override {
        TakingListener::valueChanged(context, control);
        if (!reports.back().values.empty())
            static_cast<CControlPl*>(control)->setValue(reports.back().values.back().second);
    }
};

struct Buttons : ControlFixture {
    WritingBack writer;
};

// Each case checks the reported values, the mouse button flag and the edit gestures of a fresh
// button that starts at 0.
TEST_F(Buttons, StatesCycleForwardOnLeftAndBackOnRightClicks) {
    struct Case {
        int states;
        long button;
        std::vector<float> values;
    };
    // The states are spread evenly over 0 to 1, so three states are 0, 0.5 and 1. A right click
    // steps back and wraps, so from 0 it gives 1, then 0.5, then 0. With two states both
    // directions look alike, and a single state has nothing to change to.
    const Case cases[] = {
        {2, kLButton, {1, 0, 1}},    {2, kRButton, {1, 0, 1}},       {3, kLButton, {0.5f, 1, 0, 0.5f}},
        {3, kRButton, {1, 0.5f, 0}}, {1, kLButton, {}},
    };
    std::uint64_t t = 10;
    for (const Case& k : cases) {
        auto* button = add(new COnOffButtonPl(CRect(0, 0, 20, 20), &writer, 4, nullptr, k.states));
        writer.reports.clear();
        editor.gestures.clear();
        // At least one click, so that the one-state button is really pressed and its silence means
        // something.
        for (std::size_t i = 0; i < std::max<std::size_t>(k.values.size(), 1); ++i) {
            click(t, CPoint(5, 5), k.button);
            t += 100;
        }
        platform.runUntil(t);
        std::vector<float> seen;
        for (const Report& r : writer.reports) {
            EXPECT_TRUE(r.absolute);
            EXPECT_EQ(r.rightButton, k.button == kRButton);
            for (const auto& v : r.values) seen.push_back(v.second);
        }
        EXPECT_EQ(seen, k.values) << k.states << " states";
        // One begin and one end for each change; the one-state button must open no gesture at all.
        EXPECT_EQ(editor.gestures.size(), 2 * k.values.size());
        // The next case puts its button in the same place, so the old one must not stay there to
        // take the clicks.
        frame->removeView(button, true);
    }
}

TEST(RadioButtons, CellUnderThePointer) {
    CRadioButtonPl row(CRect(10, 10, 90, 30), nullptr, 1, 4, 1, true, nullptr);  // cells 20 wide
    struct Case {
        CCoord x;
        float value;
    };
    // A cell's value is its number divided by 3. A border pixel belongs to the cell on its left: x
    // = 30 still gives cell 0, and x = 31 gives cell 1.
    for (const Case k : {Case{11, 0.0f}, Case{10 + 3 * 20 + 1, 1.0f}, Case{10 + 20, 0.0f}, Case{10 + 20 + 1, 1 / 3.0f},
                         Case{10, 0.0f}}) {
        EXPECT_FLOAT_EQ(row.valueAtPoint(CPoint(k.x, 20)), k.value) << k.x;
    }
    // 0.25 is not the value of a cell in this row, so getting it back shows that the edit value
    // was returned. x = 90 is the right edge and already counts as outside.
    row.setValueAndNotify(nullptr, 0, 0.25f);
    EXPECT_EQ(row.valueAtPoint(CPoint(90, 20)), 0.25f) << "outside: the edit value";

    // With one cell the highest cell number is 0, so dividing by it must be avoided.
    CRadioButtonPl single(CRect(0, 0, 20, 20), nullptr, 1, 1, 1, true, nullptr);
    EXPECT_EQ(single.valueAtPoint(CPoint(5, 5)), 0.0f);
    // More columns than pixels: cells of one pixel, no division by zero.
    CRadioButtonPl narrow(CRect(0, 0, 5, 5), nullptr, 1, 10, 1, true, nullptr);
    // The exact cell does not matter here. The comparison also fails for a NaN.
    EXPECT_GE(narrow.valueAtPoint(CPoint(4, 2)), 0.0f);
    // Cells are 10 by 20 and are counted down each column first. The point (5, 25) is column 0,
    // row 1, thus cell 1 of 0 to 3; (15, 5) is column 1, row 0, thus cell 2.
    CRadioButtonPl columns(CRect(0, 0, 20, 40), nullptr, 1, 2, 2, false, nullptr);  // column-major
    EXPECT_FLOAT_EQ(columns.valueAtPoint(CPoint(5, 25)), 1 / 3.0f);
    EXPECT_FLOAT_EQ(columns.valueAtPoint(CPoint(15, 5)), 2 / 3.0f);
}

TEST(RadioButtons, DrawsTheSelectedCellOrStripImage) {
    // The negative row count selects the strip form with six whole images instead of a grid of
    // cells. The value 0.4 lands on image 2.
    CRadioButtonPl strip(CRect(0, 0, 10, 60), nullptr, 1, 1, -6, true, nullptr);
    strip.setValue(0.4f);
    EXPECT_EQ(strip.stripImage(), 2);
    CRadioButtonPl grid(CRect(0, 0, 50, 10), nullptr, 1, 5, 1, false, nullptr);
    grid.setValue(0.75f);
    // Five cells have numbers 0 to 4, and 0.75 * 4 = 3.
    EXPECT_EQ(grid.selectedCell(), 3);

    // The grid's picture: grey above (unselected), white below (selected).
    CBitmap* image = new CBitmap(50, 20);
    image->pixels().fill(CRect(0, 0, 50, 10), 0xFF202020u);
    image->pixels().fill(CRect(0, 10, 50, 20), 0xFFFFFFFFu);
    CRadioButtonPl drawn(CRect(5, 5, 55, 15), nullptr, 1, 5, 1, false, image);
    // Drops the test's own reference; the control holds one of its own, so the picture is still
    // there to draw.
    image->forget();
    drawn.setValue(0.75f);
    // Black appears in neither half of the picture, so a cell left undrawn would fail the
    // comparison below.
    CSurface surface(60, 20, 0xFF000000u);
    CDrawContext context(nullptr, &surface);
    drawn.draw(&context);
    // Samples the middle of each cell: the control starts at x = 5 and its cells are 10 wide, so
    // cell 3 is read at x = 40.
    for (int cell = 0; cell < 5; ++cell)
        EXPECT_EQ(surface.pixel(5 + cell * 10 + 5, 10), cell == 3 ? 0xFFFFFFFFu : 0xFF202020u) << cell;
}

// The listener takes the values without writing them back, so both wheel turns start from cell 1.
// That is why the turn down gives cell 0 and not a return from cell 2 to cell 1.
TEST_F(Buttons, RadioWheelSelectsTheNeighbourCell) {
    auto* radio = add(new CRadioButtonPl(CRect(0, 0, 80, 20), &listener, 2, 4, 1, true, nullptr));
    radio->setValue(1 / 3.0f);
    platform.wheel(10, CPoint(5, 5), 1.0f);
    platform.wheel(20, CPoint(5, 5), -1.0f);
    platform.runUntil(30);
    ASSERT_EQ(listener.reports.size(), 2u);
    EXPECT_FALSE(listener.reports[0].stepUp) << "a value, not a step of the parameter";
    EXPECT_EQ(listener.reports[0].values, (std::vector<std::pair<int, float>>{{2, 2 / 3.0f}}));
    EXPECT_EQ(listener.reports[1].values, (std::vector<std::pair<int, float>>{{2, 0.0f}}));
}

TEST_F(Buttons, OnOffBarTogglesTheCellUnderThePress) {
    std::vector<std::string> texts;
    struct TextListener : TakingListener {
        std::vector<std::string>* out;
        // Reads the text during the notification and stores it as a string, so the check sees what
        // the listener saw at that moment.
        void valueChanged(CDrawContext* c, CControl* control) override {
            const char* text = nullptr;
            static_cast<CControlPl*>(control)->getText(text);
            out->push_back(text);
            TakingListener::valueChanged(c, control);
        }
    } textListener;
    textListener.out = &texts;
    auto* withText = add(new COnOffBar(CRect(0, 20, 160, 30), &textListener, 9, nullptr, 16));
    withText->setText("0000000000000000");
    // 160 pixels over 16 cells makes each 10 wide, so x = 35 falls in cell 3, counted from 0.
    click(10, CPoint(35, 25), kLButton);  // cell 3
    platform.runUntil(100);
    EXPECT_EQ(texts, std::vector<std::string>{"0001000000000000"});

    // The drawn cells: none unless the text has exactly one per cell.
    CBitmap* image = new CBitmap(10, 20);
    COnOffBar drawn(CRect(0, 0, 160, 10), nullptr, 9, image, 16);
    image->forget();
    CSurface surface(160, 10);
    CDrawContext context(nullptr, &surface);
    // One character short of the 16 cells, so nothing may be drawn. The second text has the right
    // length, and its 0 cells count as drawn too.
    drawn.setText("000000000000000");
    drawn.draw(&context);
    EXPECT_EQ(drawn.cellsDrawn(), 0);
    drawn.setText("0101010101010101");
    drawn.draw(&context);
    EXPECT_EQ(drawn.cellsDrawn(), 16);
}

// Records the commands that reach the plug-in.
class CommandSynth : public TestSynth {
public:
    struct Call {
        int code, a, b;
        std::uint64_t timeMs;
        int key, velocity;
    };
    bool handleCommand(int code, int a, int b, void* object) override {
        // The object is a note only under the trigger pad command, so the cast depends on the
        // code. Other commands record -1 for key and velocity, which no real note has.
        const auto* note = code == cmd::kTriggerPad ? static_cast<const NoteC_c*>(object) : nullptr;
        calls.push_back({code, a, b, os::monotonicMs(), note ? note->key : -1, note ? note->velocity : -1});
        // Reports the command as handled and does not pass it on to TestSynth, so a test sees the
        // calls without their effects.
        return true;
    }
    std::vector<Call> calls;
};

struct Pads : ControlFixture {
    CommandSynth synth;
};

TEST_F(Pads, VelocityFromThePressPositionAndNoteOffOnRelease) {
    add(new CTriggerPad(CRect(100, 0, 200, 20), &listener, 33, nullptr, &synth));
    struct Case {
        CCoord x;
        int velocity;
    };
    std::uint64_t t = 10;
    // Positions are relative to the pad's left edge. The far left still gives 1, because velocity
    // 0 is what the release sends; the last pixel gives the full 127.
    for (const Case k : {Case{49, 63}, Case{0, 1}, Case{99, 127}}) {
        synth.calls.clear();
        click(t, CPoint(100 + k.x, 10), kLButton, 1000);
        // Stops after the release at t + 1000 and before the next press at t + 2000, so exactly
        // one press and one release are recorded.
        platform.runUntil(t + 1500);
        ASSERT_EQ(synth.calls.size(), 2u);
        EXPECT_EQ(synth.calls[0].code, cmd::kTriggerPad);
        EXPECT_EQ(synth.calls[0].a, 33);
        EXPECT_EQ(synth.calls[0].key, 60);
        EXPECT_EQ(synth.calls[0].velocity, k.velocity) << k.x;
        EXPECT_EQ(synth.calls[1].key, 60);
        EXPECT_EQ(synth.calls[1].velocity, 0);
        EXPECT_EQ(synth.calls[1].timeMs, t + 1000);
        t += 2000;
    }
    EXPECT_TRUE(listener.reports.empty()) << "the pad tells the plug-in only";
}

TEST_F(Pads, TouchAreaRepeatsAt0_480And920Ms) {
    // The last argument turns repeating on, and the two areas differ in it. Both are held for 1000
    // ms: the first sends at the press and after 480 and 920 ms, the second just once.
    add(new CTouchAreaPl(CRect(0, 0, 50, 50), &listener, 1, &synth, 51, -1, 2, true));
    add(new CTouchAreaPl(CRect(60, 0, 110, 50), &listener, 1, &synth, 52, 0, 0, false));
    click(1000, CPoint(10, 10), kLButton, 1000);
    click(3000, CPoint(70, 10), kLButton, 1000);
    platform.runUntil(5000);
    std::vector<std::uint64_t> times;
    for (const auto& c : synth.calls) times.push_back(c.timeMs);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{1000, 1480, 1920, 3000}));
    EXPECT_EQ(synth.calls[0].code, 51);
    EXPECT_EQ(synth.calls[0].a, -1);
    EXPECT_EQ(synth.calls[0].b, 2);
    // The first area made calls 0 to 2, so call 3 is the second area's single command.
    EXPECT_EQ(synth.calls[3].code, 52);
}

TEST_F(Pads, CancelledFileDialogStaysSilent) {
    // Declared before the clicks so that it is in place when the dialogs ask for a file. The
    // second dialog has no plug-in and must stay silent as well.
    testing_support::ScriptedFileChooser cancelling;
    add(new CFileDialog3Pl(CRect(0, 0, 50, 50), &listener, 1, &synth));
    add(new CFileDialog3Pl(CRect(60, 0, 110, 50), &listener, 1, nullptr));
    click(10, CPoint(10, 10), kLButton);
    click(100, CPoint(70, 10), kLButton);
    platform.runUntil(200);
    EXPECT_TRUE(listener.reports.empty());
}

TEST(ModulFrame, AddsNoNullAndKnowsItsAncestors) {
    // The outer frame lives on the stack, while the inner ones are allocated and handed to their
    // parents by addView.
    CModulFramePl outer(0, 0, 100, 100, nullptr, nullptr, "MainEditFrame");
    auto* inner = new CModulFramePl(10, 10, 50, 50, nullptr, nullptr, "Sub");
    auto* innermost = new CModulFramePl(5, 5, 20, 20, nullptr, nullptr, "Leaf");
    EXPECT_FALSE(outer.addView(nullptr));
    EXPECT_EQ(outer.getNbViews(), 0);
    // The leaf is added before its parent joins the outer frame, so the ancestor check must follow
    // the parents as they are when asked.
    inner->addView(innermost);
    outer.addView(inner);
    // The constructor takes a position and a size, so 50 by 50 at (10, 10) ends at (60, 60).
    EXPECT_EQ(inner->getViewSize(), CRect(10, 10, 60, 60));
    EXPECT_STREQ(innermost->getName(), "Leaf");
    EXPECT_TRUE(innermost->isDescendantOf(&outer));
    EXPECT_TRUE(innermost->isDescendantOf(inner));
    EXPECT_FALSE(inner->isDescendantOf(innermost));
    EXPECT_FALSE(outer.isDescendantOf(inner));
}

}  // namespace
