// The arpeggiator's step grid: geometry, texts and colours, and edits by
// press, drag, Alt-steps and the wheel.
#include <cstring>
#include <memory>
#include <set>

#include "ControlTestSupport.h"
#include "editor/controls/CStepSeqPl.h"

namespace {

using namespace control_test;

// The channels are all even, so the dimmed colour, half of each, comes out exactly as (100, 50,
// 30).
constexpr CColor kInk{200, 100, 60, 255};

// A step text: playing step, active steps, then every step at (first,
// second) unless listed in overrides {step, which, value}.
std::string stepText(int playing, int active, std::vector<std::array<int, 3>> overrides = {}) {
    // Each value is stored as itself plus 1. A value of 0 becomes the byte 1, so no zero byte cuts
    // the text short when it is passed on as a C string. The two leading bytes and two for each of
    // the 128 steps make 258.
    std::string text(CStepSeqPl::kTextLength, '\0');
    text[0] = char(playing + 1);
    text[1] = char(active + 1);
    for (int i = 0; i < 128; ++i) {
        text[std::size_t(2 + 2 * i)] = char(60 + 1);
        text[std::size_t(3 + 2 * i)] = char(100 + 1);
    }
    for (const auto& o : overrides) text[std::size_t(2 + 2 * o[0] + o[1])] = char(o[2] + 1);
    return text;
}

int valueIn(const std::string& text, int step, int which) {
    // The cast is needed where char is signed: 128 is stored as the byte 129, which would
    // otherwise read as a negative number.
    return int(static_cast<unsigned char>(text[std::size_t(2 + 2 * step + which)])) - 1;
}

// The arpeggiator panel's grid.
CStepSeqPl* arpeggiatorGrid(CControlListenerPl* listener, CBitmap* background, CBitmap* indicator,
                            bool both = false) {
    // Four columns and eight rows share 308 by 104 pixels, so a cell is 77 by 13. The tests below
    // take their pointer positions from these sizes.
    return new CStepSeqPl(CRect(10, 28, 318, 132), listener, 700, nullptr, background, indicator, kInk, 4, 8, 17, both,
                          true, true, true);
}

struct StepGrid : ControlFixture {
    StepGrid() : background(new CBitmap(400, 200)), indicator(new CBitmap(10, 24)) {
        // The plain black and green fills contain neither the text colour nor its dimmed form, so
        // either of these found on the surface must come from drawn text.
        background->pixels().fill(background->pixels().bounds(), 0xFF000000u);
        indicator->pixels().fill(indicator->pixels().bounds(), 0xFF00FF00u);
    }
    ~StepGrid() override {
        // This destructor runs before that of the base fixture, so a grid that is still in the
        // frame outlives these calls and needs its own references to the images.
        background->forget();
        indicator->forget();
    }
    // Collects every reported text.
    struct TextListener : CControlListenerPl {
        void valueChanged(CDrawContext*, CControl* control) override {
            const char* text = nullptr;
            static_cast<CControlPl*>(control)->getText(text);
            // The explicit length copies the whole text without stopping at a zero byte, and the
            // copy keeps each report apart from later edits.
            texts.emplace_back(text, CStepSeqPl::kTextLength);
        }
        std::vector<std::string> texts;
    } texts;
    CBitmap* background;
    CBitmap* indicator;
};

TEST_F(StepGrid, GeometryOfTheArpeggiatorGrid) {
    // This grid is never put into a frame, so the test gives up its reference itself, through
    // forget and not delete.
    std::unique_ptr<CStepSeqPl, void (*)(CStepSeqPl*)> grid(arpeggiatorGrid(nullptr, background, indicator),
                                                            [](CStepSeqPl* g) { g->forget(); });
    // Column 1 starts at 10 + 77 = 87, and the indicator stands 17 further right, at 104. Its
    // height is 12, half of the 24 pixel image, because the image holds two states one above the
    // other.
    EXPECT_EQ(grid->indicatorRect(1, 0), CRect(104, 28, 114, 40));
    EXPECT_EQ(grid->valueRect(1, 0, 1), CRect(114, 28, 159, 41));
    EXPECT_EQ(grid->valueRect(1, 1, 1).top, 41);
    EXPECT_EQ(grid->stepOf(1, 0), 8) << "numbered down the columns";
    // Pointing uses the plain division: 77 pixels per column, 13 per row.
    EXPECT_EQ(grid->cellAt(CPoint(10 + 77 + 1, 28 + 13)).step, 9);
    // The last pixel inside gives column 307 / 77 = 3 and row 103 / 13 = 7, so step 3 * 8 + 7 =
    // 31.
    EXPECT_EQ(grid->cellAt(CPoint(317, 131)).step, 31);

    EXPECT_EQ(CStepSeqPl::valueText(0, 1), "Off");
    EXPECT_EQ(CStepSeqPl::valueText(128, 1), "Tie");
    EXPECT_EQ(CStepSeqPl::valueText(99, 1), "099");
    // Zero has a name only for the second value; as a first value it is shown as a number with
    // three digits.
    EXPECT_EQ(CStepSeqPl::valueText(0, 0), "000");
}

TEST_F(StepGrid, ActiveStepsInTheTextColourTheRestDimmed) {
    auto* grid = add(arpeggiatorGrid(nullptr, background, indicator));
    // With 16 active steps, 0 to 15 are active. The checks below look at both sides of that
    // border: column 1, row 7 is step 15 and column 2, row 0 is step 16.
    grid->setText(stepText(3, 16).c_str());
    // The frame draws during idle, so the surface shows the new text only after this call.
    frame->idle();
    const CSurface& s = frame->getSurface();
    const auto colours = [&](const CRect& r) {
        std::set<std::uint32_t> seen;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) seen.insert(s.pixel(x, y));
        return seen;
    };
    const std::uint32_t ink = kInk.argb(), dim = CColor{100, 50, 30, 255}.argb();
    EXPECT_TRUE(colours(grid->valueRect(1, 7, 1)).count(ink)) << "step 15";
    EXPECT_FALSE(colours(grid->valueRect(1, 7, 1)).count(dim));
    EXPECT_TRUE(colours(grid->valueRect(2, 0, 1)).count(dim)) << "step 16";
    EXPECT_FALSE(colours(grid->valueRect(2, 0, 1)).count(ink));
    // The playing step's indicator is the upper half of the image.
    EXPECT_TRUE(colours(grid->indicatorRect(0, 3)).count(0xFF00FF00u));
}

TEST_F(StepGrid, ControlClickDragAndAltSteps) {
    auto* grid = add(arpeggiatorGrid(&texts, background, indicator));
    // Cell of step 9 (column 1, row 1): rows from y 41, centre line y 47.
    const CPoint cellCentre(130, 47);
    struct Case {
        std::string text;
        std::vector<std::pair<std::uint64_t, CPoint>> moves;  // first is the press
        long buttons;
        std::vector<int> written;  // step 9's second value, in order
    };
    // Ten pixels make 5 units, so two pixels count as one. The moves far outside the grid stop at
    // the ends 0 and 128. In the drag cases the leading 100 is the press on the centre line, which
    // reports the value unchanged.
    const Case cases[] = {
        {stepText(0, 32, {{{9, 1, 50}}}), {{0, cellCentre}}, kLButton | kControl, {100}},
        {stepText(0, 32), {{0, cellCentre}, {40, CPoint(130, 37)}}, kLButton, {100, 105}},   // 10 above
        {stepText(0, 32), {{0, cellCentre}, {40, CPoint(130, 400)}}, kLButton, {100, 0}},    // far below
        {stepText(0, 32), {{0, cellCentre}, {40, CPoint(130, -100)}}, kLButton, {100, 128}}, // far above
        {stepText(0, 32), {{0, CPoint(130, 44)}}, kLButton, {101}},  // a press above the centre line acts at once
        {stepText(0, 32), {{0, CPoint(130, 50)}}, kLButton | kAlt, {99, 98, 97}},            // below, 500 ms
    };
    std::uint64_t t = 100;
    for (const Case& k : cases) {
        grid->setText(k.text.c_str());
        texts.texts.clear();
        platform.press(t, k.moves[0].second, k.buttons);
        for (std::size_t i = 1; i < k.moves.size(); ++i) platform.move(t + k.moves[i].first, k.moves[i].second);
        // All cases release after 500 ms, which gives the Alt press its three steps, at 0, 200 and
        // 400 ms.
        platform.release(t + 500, k.moves.back().second);
        platform.runUntil(t + 1000);
        std::vector<int> written;
        for (const std::string& text : texts.texts) {
            const int v = valueIn(text, 9, 1);
            // Equal values in a row are kept once, so the lists compare the course of the value
            // and not the number of reports.
            if (written.empty() || written.back() != v) written.push_back(v);
            EXPECT_EQ(valueIn(text, 9, 0), 60) << "the other value stays";
        }
        // Taking the difference of addresses gives the case number, which works only because k is
        // a reference into the array.
        EXPECT_EQ(written, k.written) << "case " << &k - cases;
        t += 2000;
    }
    EXPECT_TRUE(editor.gestures.empty()) << "the grid makes no edit gesture";

    // Control-click on a grid that shows both values: the first gets 60.
    auto* both = add(new CStepSeqPl(CRect(0, 150, 100, 170), &texts, 701, nullptr, background, indicator, kInk, 1, 1,
                                    0, true, true, true, true));
    both->setText(stepText(0, 1, {{{0, 0, 20}}}).c_str());
    texts.texts.clear();
    // This grid starts at y 150, below the first one's end at 132, so the click reaches only the
    // new grid.
    click(t, CPoint(12, 160), kLButton | kControl);  // left part: the first value
    platform.runUntil(t + 100);
    ASSERT_EQ(texts.texts.size(), 1u);
    EXPECT_EQ(valueIn(texts.texts[0], 0, 0), 60);
}

TEST_F(StepGrid, WheelStaysWithinTheLimits) {
    add(arpeggiatorGrid(&texts, background, indicator));
    auto* grid = static_cast<CStepSeqPl*>(frame->getView(0));
    grid->setText(stepText(0, 32, {{{0, 1, 128}, {1, 1, 0}}}).c_str());
    // The rows start at y 28, 41 and 54, so the three pointer heights fall in steps 0, 1 and 2 of
    // the first column.
    platform.wheel(10, CPoint(30, 30), 1.0f);   // step 0 at 128
    platform.wheel(20, CPoint(30, 43), -1.0f);  // step 1 at 0
    platform.wheel(30, CPoint(30, 56), 1.0f);   // step 2 at 100
    platform.runUntil(40);
    // A wheel step at a limit is still reported, with the value unchanged, so there are three
    // texts although only step 2 moves.
    ASSERT_EQ(texts.texts.size(), 3u);
    EXPECT_EQ(valueIn(texts.texts[0], 0, 1), 128);
    EXPECT_EQ(valueIn(texts.texts[1], 1, 1), 0);
    EXPECT_EQ(valueIn(texts.texts[2], 2, 1), 101);
}

// A damaged pattern's byte above a step's range plays as the range's end
// (the sequencer clamps it): the grid edits it from there.
TEST_F(StepGrid, AValueAboveItsRangeIsEditedFromTheValueThatPlays) {
    add(arpeggiatorGrid(&texts, background, indicator));
    auto* grid = static_cast<CStepSeqPl*>(frame->getView(0));
    grid->setText(stepText(0, 32, {{{0, 1, 253}}}).c_str());
    // Counting from the stored 253 would give 252, which is still above the range. The value is
    // first brought down to 128, and the step then gives 127.
    platform.wheel(10, CPoint(30, 30), -1.0f);
    platform.runUntil(20);
    ASSERT_EQ(texts.texts.size(), 1u);
    EXPECT_EQ(valueIn(texts.texts[0], 0, 1), 127) << "one below the tie it plays as";
}

TEST_F(StepGrid, NewTextsFlagChangedSteps) {
    std::unique_ptr<CStepSeqPl, void (*)(CStepSeqPl*)> grid(arpeggiatorGrid(nullptr, background, indicator),
                                                            [](CStepSeqPl* g) { g->forget(); });
    const std::string first = stepText(0, 16);
    grid->setText(first.c_str());
    // The first text marked the grid, so the flag is cleared here for the check below to see only
    // the next two calls.
    grid->setDirty(false);
    // With 257 bytes the text is one short of the 258 that a full one needs, and it is ignored as
    // a whole.
    grid->setText(first.substr(0, 257).c_str());
    grid->setText(first.c_str());
    EXPECT_FALSE(grid->isDirty()) << "a short text and the same text change nothing";
    grid->setText(stepText(5, 20, {{{40, 0, 61}}}).c_str());
    EXPECT_TRUE(grid->isDirty());
    // Steps 16 to 19 are flagged because they became active, and step 40 because its first value
    // went from 60 to 61. The playing step's move from 0 to 5 flags neither of those two.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(grid->isChanged(i), (i >= 16 && i < 20) || i == 40) << i;
}

}  // namespace
