// The editor's window map: sub-frames, page rules and the controls the
// editor places itself, checked against the window's design and the skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "product/editor/VesprainLayout.h"
#include "tools/skingen/SkinTable.h"

namespace {

using namespace vesprain_layout;

// One bitmap's row of the skin table. Width and height cover the whole image with all its frames,
// so one frame's height is height / frames. The defaults of 1 keep that division valid for the
// empty Size that bitmapSize returns for an unknown id.
struct Size {
    int width = 0;
    int height = 0;
    int frames = 1;
    int columns = 1;
    int rows = 1;
    std::string kind;
};

// The skin table by bitmap id, read on the first call and kept for the rest of the run. If an id
// occurs twice in the table, the later row wins.
const std::map<int, Size>& skinSizes() {
    static const std::map<int, Size> sizes = [] {
        std::string error;
        std::map<int, Size> m;
        // The braces below fill Size by position, so the order of its fields must stay the order
        // used here.
        for (const skin::SkinEntry& e :
             skin::readSkinTable(std::string(ZARVEL_SOURCE_DIR) + "/resources/skin/skin.txt", error))
            m[e.id] = {e.width, e.height, e.frames, e.columns, e.rows, e.kind};
        // Runs only with the first call, so a read error is reported once, in whichever test asks
        // for a size first. Later tests in the same process see whatever the map then holds.
        EXPECT_EQ(error, "");
        return m;
    }();
    return sizes;
}

// The size of a bitmap, with a non-fatal failure for an id the skin lacks. The caller goes on with
// a 0 x 0 size, which inside() then rejects too, so one bad id can give two messages.
Size bitmapSize(int id) {
    auto it = skinSizes().find(id);
    EXPECT_NE(it, skinSizes().end()) << "bitmap " << id << " is not in the skin";
    return it == skinSizes().end() ? Size{} : it->second;
}

// The rectangle a control occupies once placed.
Rect placedRect(const ControlDef& c) {
    // Such a control already carries its full rectangle. For the others only left and top count,
    // and right and bottom are replaced below.
    if (!c.sizedByBitmap()) return c.rect;
    const Size s = bitmapSize(c.bitmap);
    int height = s.height;
    // The frames lie one below the other and the button shows one of them, so a 40 pixel high
    // image with 2 frames gives a 20 pixel high control.
    if (c.kind == ControlKind::OnOffButton) height = s.height / s.frames;
    // The image holds two versions of the whole button group, one above the other. The divisor is
    // therefore a fixed 2 and not the number of frames, columns or rows.
    if (c.kind == ControlKind::RadioButtons) height = s.height / 2;
    return {c.rect.left, c.rect.top, c.rect.left + s.width, c.rect.top + height};
}

// True if r lies in a width x height area that starts at (0, 0). Right and bottom may equal the
// area's size, so a 38 x 38 control at the origin fits a 38 x 38 container. An empty or reversed
// rectangle is refused even when its corners lie inside.
bool inside(const Rect& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.right > r.left && r.bottom > r.top;
}

// Size of a sub-frame (its bitmap's).
Size subFrameSize(int number) {
    // A missing number is recorded as a failure and gives a 0 x 0 size, in which nothing fits.
    const SubFrameDef* f = findSubFrame(number);
    EXPECT_NE(f, nullptr) << number;
    return f ? bitmapSize(f->bitmap) : Size{};
}

// ---------------------------------------------------------------------------
// Sub-frames

TEST(VesprainLayout, SubFramesSpotChecks) {
    // number, name, x, y, bitmap, container
    const SubFrameDef cases[] = {
        {1, "", 0, 505, 282, 176},
        {2, "", 0, 505, 283, 176},
        {4, "osc 23", 55, 7, 210, 176},
        {5, "osc analog 0", 2, 38, 135, 3},
        {8, "osc analog 3", 2, 158, 140, 4},
        {11, "empty TF 2", 156, 7, 295, 4},
        {14, "", 156, 127, 296, 3},
        {20, "osc digital 3", 2, 158, 142, 4},
        {23, "osc digital TF 2", 156, 7, 297, 4},
        {26, "osc noise 1", 2, 158, 141, 3},
        {29, "osc input", 2, 38, 264, 3},
        {33, "", 364, 196, 271, 4},
        {36, "empty RF 2", 364, 76, 272, 4},
        {40, "", 505, 46, 137, 176},
        {43, "", 505, 166, 143, 176},
        {44, "", 505, 46, 136, 176},
        {53, "", 56, 248, 211, 176},
        {58, "", 1, 23, 148, 50},
        {77, "", 24, 5, 286, 61},
        {82, "", 1, 23, 147, 50},
        {97, "", 158, 5, 285, 81},
        {105, "", 24, 5, 284, 81},
        {121, "", 465, 251, 150, 176},
        {123, "", 465, 251, 151, 176},
        {126, "", 55, 393, 220, 176},
        {127, "", 55, 393, 208, 176},
        {128, "", 1, 25, 250, 124},  // delay, slot 1
        {154, "", 1, 25, 253, 126},  // reverb, slot 3
        {175, "", 1, 25, 252, 127},  // lo-fi, slot 4
        {176, "MainEditFrame", 0, 0, 129, 0},
    };
    // The check for null has to be fatal because the lines after it read through f. The position
    // of a sub-frame is relative to its container (shownIn), and only 176, the main container, has
    // 0 there.
    for (const SubFrameDef& want : cases) {
        const SubFrameDef* f = findSubFrame(want.number);
        ASSERT_NE(f, nullptr) << want.number;
        EXPECT_EQ(f->number, want.number);
        EXPECT_STREQ(f->name, want.name) << want.number;
        EXPECT_EQ(f->x, want.x) << want.number;
        EXPECT_EQ(f->y, want.y) << want.number;
        EXPECT_EQ(f->bitmap, want.bitmap) << want.number;
        EXPECT_EQ(f->shownIn, want.shownIn) << want.number;
    }
    // The numbers just outside 1 to 176 give null. For 0 this means that the container number of
    // 176 itself names no sub-frame.
    EXPECT_EQ(findSubFrame(0), nullptr);
    EXPECT_EQ(findSubFrame(177), nullptr);
}

// Checks the whole table row by row, where the spot checks above compare single rows with known
// values.
TEST(VesprainLayout, EverySubFrameIsNumberedAndFitsItsContainer) {
    std::set<std::string> names;
    for (int number = 1; number <= kSubFrameCount; ++number) {
        // Numbers start at 1 and the table at 0, so row number - 1 must hold that number.
        // Inserting or sorting rows in any other way breaks this.
        const SubFrameDef& f = subFrames()[static_cast<std::size_t>(number - 1)];
        EXPECT_EQ(f.number, number);
        // Many sub-frames have an empty name, so only the others must be unique.
        if (f.name[0] != '\0') {
            EXPECT_TRUE(names.insert(f.name).second) << "duplicate name " << f.name;
        }
        const Size own = bitmapSize(f.bitmap);
        EXPECT_EQ(own.kind, "background") << number;
        // The main container has no box to fit into: its shownIn is 0, on which the fatal check
        // below would end the test.
        if (number == kMainContainer) continue;
        ASSERT_NE(findSubFrame(f.shownIn), nullptr) << number;
        const Size box = subFrameSize(f.shownIn);
        // x and y count from the container's corner, so the right and bottom edges are position
        // plus the sub-frame's own bitmap size. They are compared with the container's bitmap and
        // not with the window.
        EXPECT_TRUE(inside({f.x, f.y, f.x + own.width, f.y + own.height}, box.width, box.height))
            << "sub-frame " << number << " leaves container " << f.shownIn;
    }
    // The two strips end at the bottom of the large and the small layout.
    EXPECT_EQ(505 + subFrameSize(kLayerStrip).height, bitmapSize(kLargeBitmap).height);
    // 505 is the y of sub-frames 1 and 2. With the strip heights that builders() uses, the layer
    // strip ends at 505 + 157 = 662 and the compact strip at 505 + 62 = 567.
    EXPECT_EQ(505 + subFrameSize(kCompactStrip).height, bitmapSize(kSmallBitmap).height);
}

// ---------------------------------------------------------------------------
// Page rules

TEST(VesprainLayout, PageRulesSpotChecks) {
    // One expected rule. Position is the place in pageRules() counted from 1, so row 1 is
    // pageRules()[0].
    struct Case {
        int position;  // 1-based registration order
        int mapIndex;
        int container;
        std::vector<int> list;
    };
    // The parameter's value is the index into the list. Under rule 3, for example, value 0 shows
    // sub-frame 13, value 1 shows 21, and values 2 and 3 both show 9. Two rules may answer the
    // same mapIndex in the same container, as 25 and 26 do, and then one value shows two pages at
    // once.
    const Case cases[] = {
        {1, 914, 176, {3, 4}},
        {3, 454, 3, {13, 21, 9, 9}},
        {7, 459, 3, {31, 31, 35}},
        {13, 469, 4, {33, 33, 37}},
        {15, 477, 176, {39, 41, 43, 45}},
        {16, 916, 176, {46, 47, 48, 49, 50, 51, 52, 53}},
        {17, 481, 46, {78, 54}},
        {24, 488, 53, {85, 61}},
        {25, 606, 78, {86, 102}},
        {26, 606, 78, {94, 110}},
        {27, 598, 54, {62, 70}},
        {48, 605, 61, {69, 77}},
        {49, 917, 176, {118, 119, 120, 121, 122, 123}},
        {50, 918, 176, {124, 125, 126, 127}},
        {51, 489, 124, {128, 132, 136, 140, 144, 148, 152, 156, 160, 164, 168, 172}},
        {54, 492, 127, {131, 135, 139, 143, 147, 151, 155, 159, 163, 167, 171, 175}},
    };
    for (const Case& c : cases) {
        const PageRuleDef& r = pageRules()[static_cast<std::size_t>(c.position - 1)];
        EXPECT_EQ(r.mapIndex, c.mapIndex) << "rule " << c.position;
        EXPECT_EQ(r.container, c.container) << "rule " << c.position;
        // Only the first count entries of a rule's list belong to it, so the comparison stops
        // there.
        EXPECT_EQ(std::vector<int>(r.list.begin(), r.list.begin() + r.count), c.list) << "rule " << c.position;
    }
}

// Walks over every entry of every rule. visibleSubFrames relies on what is checked here: it asks
// only whether the rule's container is visible, so a page from another container would count as
// shown while its own container is hidden.
TEST(VesprainLayout, PageRulesOnlyShowSubFramesOfTheirContainer) {
    std::set<int> shown;
    for (const PageRuleDef& r : pageRules()) {
        // pick() clamps to the ends of the list, which needs at least one entry.
        ASSERT_GT(r.count, 0);
        for (int i = 0; i < r.count; ++i) {
            const SubFrameDef* f = findSubFrame(r.list[static_cast<std::size_t>(i)]);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->shownIn, r.container) << "rule for " << r.mapIndex << " shows " << f->number;
            shown.insert(f->number);
        }
    }
    // Every sub-frame but the strips (the layout's) and the main container
    // itself is reached by some rule.
    for (int number = 3; number < kMainContainer; ++number) EXPECT_TRUE(shown.count(number)) << number;
}

// Which sub-frames the window shows for a set of parameter values: the page
// rules applied from the main container down.
std::set<int> visibleSubFrames(const std::map<int, int>& values) {
    // Starts from the main container alone. The strips, sub-frames 1 and 2, are never added, since
    // the layout and not a rule shows them.
    std::set<int> visible{kMainContainer};
    bool grew = true;
    // Passes repeat until one adds nothing, because a rule can stand before the rule that shows
    // its container. The loop ends because the set only grows and the rules can pick only a
    // limited number of sub-frames.
    while (grew) {
        grew = false;
        for (const PageRuleDef& r : pageRules()) {
            // A rule in a hidden container has no effect yet. It gets another chance in the next
            // pass if its container has appeared by then.
            if (!visible.count(r.container)) continue;
            auto it = values.find(r.mapIndex);
            // A parameter that the caller leaves out counts as 0 and so shows the first page of
            // its list.
            const int shownFrame = r.pick(it == values.end() ? 0 : it->second);
            // insert() reports true only for a new sub-frame, so picking the same page again does
            // not keep the loop running.
            grew |= visible.insert(shownFrame).second;
        }
    }
    return visible;
}

// Runs the rules as a whole through visibleSubFrames. The tests name only the parameters that
// matter, and the rest count as 0.
TEST(VesprainLayout, PageRulesPickTheRightPages) {
    // Values past either end of a list clamp to it.
    const PageRuleDef& genSel = pageRules()[0];
    // The first rule's list is {3, 4}, so -3 gives its first entry and 7 its last.
    EXPECT_EQ(genSel.pick(-3), 3);
    EXPECT_EQ(genSel.pick(7), 4);

    // Generator 1 as noise or audio input: empty track row and spread area.
    for (int kind : {2, 3}) {
        // 914 is left out and counts as 0, which shows sub-frame 3. Without that container the
        // rules for 454 would not apply at all.
        const auto v = visibleSubFrames({{454, kind}});
        EXPECT_TRUE(v.count(9) && v.count(34)) << kind;
        EXPECT_FALSE(v.count(30)) << kind;
    }
    // Analog and digital share the spread knob of sub-frame 30.
    for (int kind : {0, 1}) EXPECT_TRUE(visibleSubFrames({{454, kind}}).count(30)) << kind;
    EXPECT_TRUE(visibleSubFrames({{454, 3}}).count(29));

    // "Env Sel" 4 -> envelope 5; its type and sync pick the inner pages.
    auto v = visibleSubFrames({{916, 4}, {485, 0}, {610, 1}});
    // 916 at 4 picks the fifth entry of {46, 47, 48, 49, 50, ...}, which is 50. Inside it 485 at 0
    // shows 82, and inside that 610 at 1 shows both 106 and 114. The three levels become visible
    // one after the other.
    EXPECT_TRUE(v.count(50) && v.count(82) && v.count(106) && v.count(114));
    // 58 is the page for the other value of 485, 90 the page for 610 at 0, and 46 the panel of
    // envelope 1.
    EXPECT_FALSE(v.count(58) || v.count(90) || v.count(46));
    v = visibleSubFrames({{916, 4}, {485, 1}, {602, 0}});
    // With 485 at 1 the type page is 58 instead of 82, and there 602 at 0 shows 66 rather than 74.
    EXPECT_TRUE(v.count(58) && v.count(66));
    EXPECT_FALSE(v.count(82) || v.count(74));

    // "Fx Sel" 2 with "Effect 3 Type" 6: reverb in slot 3.
    v = visibleSubFrames({{918, 2}, {491, 6}});
    // 918 at 2 is the third entry of {124, 125, 126, 127}. Effect pages step by 4 per kind and by
    // 1 per slot, so kind 6 in slot 3 is 128 + 6 * 4 + 2 = 154.
    EXPECT_TRUE(v.count(126) && v.count(154));
    EXPECT_FALSE(v.count(124) || v.count(130));
}

// ---------------------------------------------------------------------------
// Controls the editor places itself

struct Builder {
    // A control table with the size of the area that its coordinates refer to. The name serves
    // only the failure messages and need not be unique, since all panels of one sort share it.
    const char* name;
    ControlTable controls;
    int width;   // container size
    int height;
};

// The control tables that the fit test and the bitmap test go through. A new table has to be added
// here, or neither test sees it.
std::vector<Builder> builders() {
    std::vector<Builder> b = {
        {"main strip", mainStripControls(), 911, 662},
        {"glide", glideControls(), 911, 662},
        {"layer strip", layerPanelControls(), 911, 157},
        {"compact strip", compactStripControls(), 911, 62},
        {"back page", backPanelControls(), 911, 567},
    };
    // The argument is the sub-frame number: 13 to 16 for the analog generators and 21 to 24 for
    // the digital ones. The numbers between them are left out because a number without such
    // controls, such as 17, gives an empty table, which the fit test refuses.
    for (int s : {13, 14, 15, 16, 21, 22, 23, 24}) b.push_back({"track/free-run", trackFreeRunControls(s), 160, 30});
    for (int s : {30, 31, 32, 33}) b.push_back({"spread", spreadKnobControls(s), 38, 38});
    for (int n = 0; n < kEffectSlotCount; ++n) b.push_back({"effect header", effectSlotHeaderControls(n), 406, 110});
    b.push_back({"filter section", filterSectionControls(), 911, 662});
    // Takes the container size from the skin through the sub-frame's bitmap, so a panel whose
    // background changes is measured against the new size.
    auto inSubFrame = [&b](const char* name, ControlTable controls, int number) {
        const Size s = subFrameSize(number);
        b.push_back({name, controls, s.width, s.height});
    };
    // The generator sub-frames are numbered in runs: pairs from 3, analog from 5, digital from 17,
    // noise from 25. Generator 4 (g = 3) thus has 8, 20 and 28, while the input panel 29 stands
    // alone.
    for (int pair = 0; pair < 2; ++pair) inSubFrame("generator pair", generatorPairControls(pair), 3 + pair);
    for (int g = 0; g < 4; ++g) {
        inSubFrame("analog", analogOscControls(g), 5 + g);
        inSubFrame("digital", digitalOscControls(g), 17 + g);
        inSubFrame("noise", noiseOscControls(g), 25 + g);
    }
    inSubFrame("input", inputOscControls(), 29);
    for (int kind = 0; kind < 4; ++kind)
        for (int f = 0; f < 2; ++f) inSubFrame("filter kind", filterKindControls(kind, f), filterPanelSubFrame(kind, f));
    // Each sort of envelope panel takes a block of eight sub-frames, one per envelope. Envelope 8
    // (n = 7) therefore has 53, 61, 69, 77 and 85.
    for (int n = 0; n < kEnvelopeCount; ++n) {
        inSubFrame("envelope type", envelopeTypeMenuControls(n), 46 + n);
        inSubFrame("five-stage", env5sControls(n), 54 + n);
        inSubFrame("five-stage times", env5sTimeControls(n), 62 + n);
        inSubFrame("five-stage sync times", env5sSyncTimeControls(n), 70 + n);
        inSubFrame("ADSFR", adsfrControls(n), 78 + n);
    }
    // This function takes the sub-frame number itself and not an envelope index. The range is four
    // blocks of eight, starting at 86, 94, 102 and 110.
    for (int f = 86; f <= 117; ++f) inSubFrame("ADSFR times", adsfrTimeControls(f), f);
    for (int l = 0; l < 4; ++l) inSubFrame("LFO", lfoControls(l), 118 + l);
    inSubFrame("matrix", modMatrixControls(), 122);
    inSubFrame("arpeggiator", arpeggiatorControls(), 123);
    for (int k = 0; k < kEffectKindCount; ++k)
        for (int n = 0; n < kEffectSlotCount; ++n) inSubFrame("effect kind", effectKindControls(k, n), effectPanelSubFrame(k, n));
    return b;
}

// Checks each row against its container and against the skin, with rules that depend on the
// control's kind. An empty table ends the test at once, since its controls would otherwise go
// unchecked without a message.
TEST(VesprainLayout, ControlsFitTheirContainersWithKnownBitmaps) {
    for (const Builder& b : builders()) {
        ASSERT_FALSE(b.controls.empty()) << b.name;
        for (const ControlDef& c : b.controls) {
            // A fixed legend follows no tag.
            const bool fixedLegend = c.kind == ControlKind::Legend && c.tag == -1;
            // Valid tags run from 0 to 1030.
            EXPECT_TRUE((c.tag >= 0 && c.tag < 1031) || fixedLegend) << b.name << " tag " << c.tag;
            // Such a row needs only a valid tag. Its place and bitmap are not checked.
            if (c.kind == ControlKind::BindingOnly) continue;
            if (c.bitmap != 0) {
                const Size s = bitmapSize(c.bitmap);
                if (c.kind == ControlKind::StepBar) {
                    // The bitmap is one cell wide and the bar repeats it once per column. Its
                    // height holds two images, one above the other. The bar of tag 964 is 144 x 13
                    // pixels with 16 cells, so its bitmap must be 9 x 26.
                    EXPECT_EQ(c.rect.width(), c.columns * s.width) << c.tag;
                    EXPECT_EQ(c.rect.height() * 2, s.height) << c.tag;
                }
                if (c.kind == ControlKind::PlainKnob || c.kind == ControlKind::LabelledKnob ||
                    c.kind == ControlKind::SmallKnob || c.kind == ControlKind::RoomDial) {
                    EXPECT_EQ(s.kind, "knob") << b.name << " tag " << c.tag;
                    // One knob frame is the knob's rectangle.
                    EXPECT_EQ(c.rect.width(), s.width) << b.name << " tag " << c.tag;
                    // Multiplying, and not dividing the image height, also catches an image that
                    // is not a whole number of frames. A 39 pixel knob with 50 frames needs
                    // exactly 1950 rows; 1951 / 50 would still round down to 39.
                    EXPECT_EQ(c.rect.height() * s.frames, s.height) << b.name << " tag " << c.tag;
                }
                if (c.kind == ControlKind::RadioButtons) {
                    EXPECT_EQ(s.kind, "radio") << b.name << " tag " << c.tag;
                    // The grid is stated in the layout and again in the skin table, and the two
                    // must agree.
                    EXPECT_EQ(c.columns, s.columns) << b.name << " tag " << c.tag;
                    EXPECT_EQ(c.rows, s.rows) << b.name << " tag " << c.tag;
                }
                if (c.kind == ControlKind::Menu || c.kind == ControlKind::GroupedMenu ||
                    c.kind == ControlKind::FileListMenu) {
                    EXPECT_EQ(s.kind, "menu") << b.name << " tag " << c.tag;
                }
                if (c.kind == ControlKind::OnOffButton) {
                    EXPECT_EQ(s.kind, "button") << b.name << " tag " << c.tag;
                }
                if (c.kind == ControlKind::TriggerPad) {
                    // As for the step bar, the image holds two versions one above the other and
                    // the pad covers one.
                    EXPECT_EQ(c.rect.height() * 2, s.height) << c.tag;
                }
                if (c.kind == ControlKind::Legend) {
                    // One image of the legend, and an image it has.
                    EXPECT_EQ(s.kind, "legend") << b.name << " bitmap " << c.bitmap;
                    EXPECT_EQ(c.rect.width(), s.width) << b.name << " bitmap " << c.bitmap;
                    EXPECT_EQ(c.rect.height() * s.frames, s.height) << b.name << " bitmap " << c.bitmap;
                    // The image index starts at 0, so it has to stay below the number of frames.
                    EXPECT_LT(c.image, s.frames) << b.name << " bitmap " << c.bitmap;
                }
            } else {
                // Bitmap 0 means none, so there is no image to take a size from and the row must
                // carry its own rectangle. The first arpeggiator control is such a row, with {3,
                // 3, 98, 19}.
                EXPECT_FALSE(c.sizedByBitmap()) << b.name << " tag " << c.tag << " has neither bitmap nor size";
            }
            // Measured after placing, so that controls whose size comes from a bitmap are checked
            // with their real extent.
            const Rect r = placedRect(c);
            EXPECT_TRUE(inside(r, b.width, b.height))
                << b.name << " tag " << c.tag << " at (" << r.left << ", " << r.top << ", " << r.right << ", "
                << r.bottom << ")";
            if (c.kind == ControlKind::PlusMinusDisplay) {
                // The three parts tile the whole rectangle left to right.
                EXPECT_EQ(c.text.left, c.rect.left);
                // Each part starts one past the right edge of the part before it. For "Voices",
                // minus ends at 793 and plus starts at 794, so the text has to end at 779 and the
                // whole display at 807.
                EXPECT_EQ(c.minus.left, c.text.right + 1);
                EXPECT_EQ(c.plus.left, c.minus.right + 1);
                EXPECT_EQ(c.plus.right, c.rect.right);
            }
        }
    }
}

// Several checks here address rows by position, from the front or from the back, so adding or
// moving rows in those tables means changing the indices too.
TEST(VesprainLayout, PlacedControlsSpotChecks) {
    // Main strip: the master level knob and its label; the "Voices" display.
    const ControlTable main = mainStripControls();
    const ControlDef& master = main.back();
    EXPECT_EQ(master.kind, ControlKind::LabelledKnob);
    EXPECT_EQ(master.tag, 497);
    EXPECT_EQ(master.rect, (Rect{820, 453, 859, 492}));
    // The knob's centre is 820 + 39 / 2 = 839 in whole pixels, and the label is centred one pixel
    // to the right of it, as labelCentreX gives for a width of 39.
    EXPECT_EQ(master.labelX, 840);
    EXPECT_EQ(master.labelY, 441);
    const ControlDef& voices = main[main.size() - 3];
    EXPECT_EQ(voices.tag, 511);
    EXPECT_EQ(voices.minus, (Rect{780, 476, 793, 490}));
    EXPECT_EQ(voices.plus, (Rect{794, 476, 807, 490}));
    // The generator lights are placed 735, 737, 736, 738.
    std::vector<int> lights;
    // Collected in table order, so the comparison below checks the order of the rows as well as
    // their tags.
    for (const ControlDef& c : main)
        if (c.bitmap == 231) lights.push_back(c.tag);
    EXPECT_EQ(lights, (std::vector<int>{735, 737, 736, 738}));

    // Layer strip: one row of four layers before the next row.
    std::vector<int> tags;
    for (const ControlDef& c : layerPanelControls()) tags.push_back(c.tag);
    auto pos = [&tags](int tag) { return std::find(tags.begin(), tags.end(), tag) - tags.begin(); };
    EXPECT_LT(pos(501), pos(502));
    EXPECT_LT(pos(927), pos(498));  // the layer rows come before the displays
    const ControlDef& highVelocity4 = layerPanelControls()[static_cast<std::size_t>(pos(1019))];
    EXPECT_EQ(highVelocity4.rect, (Rect{840, 73, 880, 87}));
    const ControlTable row3 = layerFileButtonControls(2);
    // Fatal because rows 0 to 5 are read below. Layers count from 0 here, so argument 2 is the
    // third layer, and its rows carry the same 2.
    ASSERT_EQ(row3.size(), 6u);
    EXPECT_EQ(row3[0].tag, 719);
    EXPECT_EQ(row3[2].command, kCommandPreviousFile);
    EXPECT_EQ(row3[2].layer, 2);
    EXPECT_EQ(row3[3].rect, (Rect{381, 58, 396, 73}));
    EXPECT_STREQ(row3[5].folderKey, "ZarvelLayers");
    EXPECT_EQ(row3[5].mode, DialogMode::Save);
    // There are four layers, 0 to 3, and an index past them gives an empty table.
    EXPECT_TRUE(layerFileButtonControls(4).empty());

    // The strips switch the layout; the flip areas open the back page.
    EXPECT_EQ(compactStripControls()[0].command, kCommandLargeLayout);
    EXPECT_EQ(compactStripControls()[1].command, kCommandFlipBackPage);
    const ControlDef& toSmall = layerPanelControls()[layerPanelControls().size() - 2];
    EXPECT_EQ(toSmall.tag, 943);
    EXPECT_EQ(toSmall.command, kCommandSmallLayout);

    // Back page: the velocity-curve knob sits centred on (799, 177).
    const ControlTable back = backPanelControls();
    EXPECT_EQ(back[6].kind, ControlKind::SmallKnob);
    // A 25 pixel knob reaches 12 pixels left of and above its centre: 799 - 12 = 787 and 177 - 12
    // = 165.
    EXPECT_EQ(back[6].rect, (Rect{787, 165, 812, 190}));
    EXPECT_STREQ(back[10].filter, "*.TUN");
    EXPECT_EQ(back[12].tag, 945);
    EXPECT_TRUE(back[12].blackText);

    // The fourth effect slot has no route menu; its switch sits at (122, 6).
    const ControlTable slot4 = effectSlotHeaderControls(3);
    ASSERT_EQ(slot4.size(), 2u);
    EXPECT_EQ(slot4[1].tag, 496);
    EXPECT_EQ(slot4[1].rect.left, 122);
    // In slot 3 (n = 2) an extra row with tag 993 stands at index 1, which moves the following row
    // to index 2, at x 184.
    EXPECT_EQ(effectSlotHeaderControls(2)[1].tag, 993);
    EXPECT_EQ(effectSlotHeaderControls(2)[2].rect.left, 184);

    // Track and free-run rows of generator 3, analog and digital.
    EXPECT_EQ(trackFreeRunControls(15)[0].tag, 26);
    // The argument is a sub-frame number, so 15 and 23 are both generator 3 (13 + 2 and 21 + 2),
    // and 24 is generator 4.
    EXPECT_EQ(trackFreeRunControls(15)[1].tag, 773);
    EXPECT_EQ(trackFreeRunControls(23)[0].tag, 62);
    EXPECT_EQ(trackFreeRunControls(24)[1].tag, 778);
    // 17 is a sub-frame, but not one of the track and free-run ones, so it has no rows here.
    EXPECT_TRUE(trackFreeRunControls(17).empty());
    EXPECT_EQ(spreadKnobControls(32)[0].tag, 66);
}

// The first row with this tag, or null. The table is passed by value and the result points into
// its rows, so this relies on ControlTable referring to rows that are stored elsewhere. Tests also
// subtract data() from the result to get a row's position.
const ControlDef* findTag(ControlTable table, int tag) {
    for (const ControlDef& c : table)
        if (c.tag == tag) return &c;
    return nullptr;
}

TEST(VesprainLayout, GeneratorPanels) {
    // Only the second generator of a pair has a sync button, with a fixed tag.
    EXPECT_EQ(findTag(analogOscControls(0), 617), nullptr);
    // Generators count from 0 here, so 1 and 3 are the second ones of their pairs. Their sync tags
    // are 617 and 618.
    ASSERT_NE(findTag(analogOscControls(1), 617), nullptr);
    ASSERT_NE(findTag(analogOscControls(3), 618), nullptr);
    EXPECT_EQ(findTag(analogOscControls(2), 618), nullptr);
    // The digital panel of generator 4 has its sync tag as a binding row only.
    EXPECT_EQ(findTag(digitalOscControls(3), 616)->kind, ControlKind::BindingOnly);
    EXPECT_EQ(findTag(digitalOscControls(2), 616), nullptr);

    // Generator 3's panels answer generator 1's tags plus 2.
    EXPECT_EQ(findTag(analogOscControls(2), 14)->rect, (Rect{251, 58, 308, 72}));  // "Ana Osc3 Octave"
    const ControlDef* wave = findTag(digitalOscControls(2), 769);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->kind, ControlKind::WaveDisplay);
    // The wave index counts from 0, so generator 3 has 2.
    EXPECT_EQ(wave->waveIndex, 2);
    EXPECT_EQ(findTag(digitalOscControls(2), 30)->menuOptions, (std::array<int, 5>{0, 1, 1, 1, 0}));
    EXPECT_EQ(noiseOscControls(2)[0].tag, 986);
    EXPECT_EQ(noiseOscControls(2)[0].dragScale, 40);

    // Routing: generators 2 and 4 differ only by bitmap; 3 answers 466.
    EXPECT_EQ(findTag(generatorPairControls(0), 461)->bitmap, 182);
    EXPECT_EQ(findTag(generatorPairControls(1), 471)->bitmap, 183);
    EXPECT_EQ(findTag(generatorPairControls(1), 466)->rows, 5);
    EXPECT_EQ(findTag(inputOscControls(), 743)->rect.left, 23);
}

TEST(VesprainLayout, FilterPanels) {
    // Filter 2's fixed controls lie 120 pixels below filter 1's; the routes
    // 154 and the pans 146.
    const struct {
        // tag1 belongs to filter 1, tag2 to the matching control of filter 2, and dy is the
        // expected distance between them.
        int tag1, tag2, dy;
    } twins[] = {{586, 587, 120}, {588, 589, 120}, {474, 477, 120}, {475, 478, 120}, {68, 69, 120},
                 {70, 71, 120},   {989, 990, 120}, {476, 479, 154}, {544, 545, 146}};
    for (const auto& t : twins) {
        const ControlDef* a = findTag(filterSectionControls(), t.tag1);
        const ControlDef* b = findTag(filterSectionControls(), t.tag2);
        ASSERT_TRUE(a && b) << t.tag1;
        EXPECT_EQ(b->rect.top - a->rect.top, t.dy) << t.tag1;
        EXPECT_EQ(b->rect.left, a->rect.left) << t.tag1;
        if (a->kind == ControlKind::LabelledKnob) {
            // A label has its own coordinates and does not follow the knob's rectangle, so it must
            // be moved by the same distance.
            EXPECT_EQ(b->labelY - a->labelY, t.dy) << t.tag1;
        }
    }
    // "Sc Fil" edits its type with a knob, "Si Fil" and "Cr Fil" with radios.
    EXPECT_EQ(findTag(filterKindControls(2, 1), 95)->kind, ControlKind::LabelledKnob);
    // The arguments are the filter kind and the filter, both counted from 0, so 1 as the second
    // one is filter 2.
    EXPECT_EQ(findTag(filterKindControls(0, 1), 77)->kind, ControlKind::RadioButtons);
    const ControlDef* crMode2 = findTag(filterKindControls(1, 1), 87);
    ASSERT_NE(crMode2, nullptr);
    EXPECT_EQ(crMode2->kind, ControlKind::RadioButtons);
    EXPECT_EQ(crMode2->rect.top, 15);
    // Every kind panel's labels sit on one line, centre 13.
    for (int kind = 0; kind < 4; ++kind)
        for (const ControlDef& c : filterKindControls(kind, 0))
            if (c.kind == ControlKind::LabelledKnob) {
                EXPECT_EQ(c.labelY, 13) << c.tag;
            }
    EXPECT_EQ(findTag(filterKindControls(3, 0), 104)->rect, (Rect{35, 22, 65, 59}));
    // The kinds are 0 to 3, and the next number gives an empty table.
    EXPECT_TRUE(filterKindControls(4, 0).empty());
}

TEST(VesprainLayout, EnvelopeAndLfoPanels) {
    // Envelope 8 ("Amp").
    EXPECT_EQ(envelopeTypeMenuControls(7)[0].tag, 488);
    // Only left and top are set. Right and bottom stay 0 because the size comes from the bitmap,
    // as placedRect works it out.
    EXPECT_EQ(envelopeTypeMenuControls(7)[0].rect, (Rect{50, 7, 0, 0}));
    const ControlDef* releaseLevel = findTag(env5sControls(7), 185);
    ASSERT_NE(releaseLevel, nullptr);
    EXPECT_EQ(releaseLevel->rect, (Rect{213, 75, 243, 112}));
    // The knob's centre is 213 + 30 / 2 = 228, and the label sits 2 pixels left of it.
    EXPECT_EQ(releaseLevel->labelX, 226);
    EXPECT_EQ(releaseLevel->labelY, 69);
    ASSERT_NE(findTag(adsfrControls(7), 810), nullptr);
    EXPECT_EQ(findTag(adsfrControls(7), 810)->rect, (Rect{212, 85, 237, 110}));

    // Five-stage levels: label 2 pixels left of the knob centre.
    const ControlDef& level1 = env5sControls(0)[0];
    EXPECT_EQ(level1.tag, 114);
    EXPECT_EQ(level1.rect, (Rect{33, 75, 63, 112}));
    EXPECT_EQ(level1.labelX, 46);
    // Time knobs step 45 pixels; free tags step 16, synchronised tags 8.
    const ControlTable times = env5sTimeControls(0);
    const ControlTable syncTimes = env5sSyncTimeControls(2);
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(times[4].tag, 170);
    // The fifth knob is four steps from the first: 189 - 4 * 45 = 9 is the first one's left edge,
    // and 170 - 4 * 16 = 106 its tag.
    EXPECT_EQ(times[4].rect, (Rect{189, 18, 219, 55}));
    EXPECT_EQ(times[4].labelX, 202);
    EXPECT_EQ(times[4].labelY, 12);
    // Counted the same way with steps of 8, the first synchronised time of envelope 3 is 877 - 32
    // = 845.
    EXPECT_EQ(syncTimes[4].tag, 877);
    // The free and the synchronised times are two pages of one rule, for example {62, 70}, so
    // equal places keep a knob from jumping when the page changes.
    EXPECT_EQ(syncTimes[4].rect, times[4].rect);

    // ADSFR: synchronised time knobs sit exactly where the free ones do.
    const int freeTags[] = {202, 210, 226, 234};
    const int syncTags[] = {811, 819, 827, 835};
    // The four knobs are spread over two pairs of pages: the first two in 86 and 102, the last two
    // in 94 and 110. Rules 25 and 26 swap exactly these pairs.
    for (int k = 0; k < 4; ++k) {
        const ControlDef* free = findTag(adsfrTimeControls(k < 2 ? 86 : 94), freeTags[k]);
        const ControlDef* sync = findTag(adsfrTimeControls(k < 2 ? 102 : 110), syncTags[k]);
        ASSERT_TRUE(free && sync) << k;
        EXPECT_EQ(sync->rect, free->rect);
        EXPECT_EQ(sync->labelX, free->labelX);
        EXPECT_EQ(sync->bitmap, free->bitmap);
    }
    EXPECT_EQ(findTag(adsfrTimeControls(86), 202)->rect, (Rect{5, 24, 44, 63}));
    EXPECT_EQ(findTag(adsfrTimeControls(86), 202)->labelX, 25);
    // Sub-frame 97 is 94 + 3, so it belongs to envelope 4, and its tag is envelope 1's 226 plus 3.
    EXPECT_EQ(findTag(adsfrTimeControls(97), 229)->bitmap, 260);  // fade of envelope 4
    EXPECT_EQ(findTag(adsfrTimeControls(117), 842)->rect.left, 49);
    // 118 is the first LFO sub-frame, just past the last ADSFR time page, and gives an empty
    // table.
    EXPECT_TRUE(adsfrTimeControls(118).empty());
    // Only the attack curve is inverse.
    for (const ControlDef& c : adsfrControls(3)) EXPECT_EQ(c.inverse, c.tag == 782) << c.tag;

    // LFO 3.
    const ControlTable lfo = lfoControls(2);
    EXPECT_EQ(findTag(lfo, 272)->columns, 6);
    EXPECT_EQ(findTag(lfo, 885)->rect.left, 294);
    EXPECT_EQ(findTag(lfo, 284)->labelX, 294);
    EXPECT_TRUE(lfoControls(4).empty());
}

TEST(VesprainLayout, MatrixAndArpeggiatorPanels) {
    const ControlTable matrix = modMatrixControls();
    EXPECT_EQ(matrix[0].tag, 888);
    EXPECT_EQ(matrix[2].tag, 887);
    EXPECT_EQ(matrix[3].tag, 732);
    // Each row: source menu, depth display, destination menu (full names).
    std::vector<int> rowTops;
    // The tags form three blocks of eight, depth from 890, source from 898 and destination from
    // 906, with r added for the row.
    for (int r = 0; r < 8; ++r) {
        const ControlDef* source = findTag(matrix, 898 + r);
        const ControlDef* depth = findTag(matrix, 890 + r);
        const ControlDef* dest = findTag(matrix, 906 + r);
        ASSERT_TRUE(source && depth && dest) << r;
        EXPECT_EQ(depth->kind, ControlKind::ModDepthDisplay);
        // Subtracting the start of the table turns each pointer into a row index. This checks that
        // source, depth and destination follow one another in the table, whatever their tags are.
        EXPECT_LT(source - matrix.data(), depth - matrix.data());
        EXPECT_LT(depth - matrix.data(), dest - matrix.data());
        EXPECT_EQ(dest->menuOptions[1], 0);
        EXPECT_EQ(source->rect.top, depth->rect.top);
        rowTops.push_back(depth->rect.top);
    }
    // The rows lie 13 pixels apart: 28 + 7 * 13 = 119.
    EXPECT_EQ(rowTops, (std::vector<int>{28, 41, 54, 67, 80, 93, 106, 119}));
    EXPECT_EQ(findTag(matrix, 897)->rect, (Rect{164, 119, 204, 131}));

    const ControlTable arp = arpeggiatorControls();
    EXPECT_EQ(arp[0].kind, ControlKind::MenuSized);
    EXPECT_EQ(arp[0].rect, (Rect{3, 3, 98, 19}));
    EXPECT_EQ(arp[0].bitmap, 0);
    EXPECT_EQ(arp[1].kind, ControlKind::StepGrid);
    EXPECT_EQ(arp[1].rect.bottom, 132);
    EXPECT_EQ(arp.back().tag, 757);
}

TEST(VesprainLayout, EffectPanels) {
    // Every slot's panel answers slot 0's tags plus the slot, in one order.
    for (int k = 0; k < kEffectKindCount; ++k) {
        const ControlTable first = effectKindControls(k, 0);
        for (int n = 1; n < kEffectSlotCount; ++n) {
            const ControlTable other = effectKindControls(k, n);
            // Fatal because the loop below uses one index for both tables.
            ASSERT_EQ(other.size(), first.size()) << k;
            for (std::size_t i = 0; i < first.size(); ++i) {
                // In slot 4, for example, tags 519 and 959 come from 516 and 956 in slot 1.
                EXPECT_EQ(other[i].tag, first[i].tag + n) << k;
                EXPECT_EQ(other[i].rect, first[i].rect) << k;
            }
        }
    }
    // Reverb in slot 4 (sub-frame 155): dial 959 beside the room knob 519.
    const ControlTable reverb = effectKindControls(6, 3);
    // The sub-frame is 128 + 4 * kind + slot, here 128 + 24 + 3.
    EXPECT_EQ(effectPanelSubFrame(6, 3), 155);
    ASSERT_NE(findTag(reverb, 519), nullptr);
    EXPECT_EQ(findTag(reverb, 959)->kind, ControlKind::RoomDial);
    EXPECT_EQ(findTag(reverb, 959)->rect, (Rect{135, 10, 197, 66}));
    // LoFi of slot 2 (sub-frame 173).
    std::vector<int> tags;
    for (const ControlDef& c : effectKindControls(11, 1)) tags.push_back(c.tag);
    EXPECT_EQ(effectPanelSubFrame(11, 1), 173);
    // Compared as a list, so the order of the rows counts too. Slot 1 has the same tags less one.
    EXPECT_EQ(tags, (std::vector<int>{680, 696, 692, 700, 684, 688, 704, 708}));
    // "Chorus 2" has three labelled knobs only.
    EXPECT_EQ(effectKindControls(2, 0).size(), 3u);
    // Compressor ratio of slot 3 appends ":1".
    EXPECT_STREQ(findTag(effectKindControls(10, 2), 641)->labelFormat, "%s:1");
    EXPECT_STREQ(findTag(effectKindControls(10, 2), 645)->labelFormat, "");
    // Gator step bars: 16 cells 9 pixels wide from x 142.
    const ControlDef* bar = findTag(effectKindControls(8, 0), 964);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->rect, (Rect{142, 24, 286, 37}));
    // Stereo delay: five labels on y 17, the rest on 16.
    for (const ControlDef& c : effectKindControls(7, 0))
        if (c.kind == ControlKind::LabelledKnob) {
            EXPECT_EQ(c.labelY, c.tag >= 554 ? 17 : 16) << c.tag;
        }
    // The kinds are 0 to 11, and 12 gives an empty table.
    EXPECT_TRUE(effectKindControls(12, 0).empty());
}

// Every bitmap a table names is loaded when the editor is created (or is a
// container background the base loads); 229 and 399 are never loaded.
TEST(VesprainLayout, TablesUseOnlyPreloadedBitmaps) {
    const std::span<const int> preloaded = preloadedBitmaps();
    EXPECT_TRUE(std::is_sorted(preloaded.begin(), preloaded.end()));
    std::set<int> loaded(preloaded.begin(), preloaded.end());
    // A set drops duplicates, so equal sizes mean that no id is listed twice.
    EXPECT_EQ(loaded.size(), preloaded.size());
    EXPECT_EQ(preloaded.front(), 128);
    EXPECT_EQ(preloaded.back(), 298);
    // Called only for the check inside it, which fails on an id the skin lacks.
    for (int id : loaded) bitmapSize(id);  // known to the skin
    EXPECT_FALSE(loaded.count(229) || loaded.count(399) || loaded.count(129) || loaded.count(255));
    // With the two backgrounds: every skin bitmap but 229 and 399.
    EXPECT_EQ(loaded.size() + 2 + 2, skinSizes().size());

    // Added only after the count above, which already allows for these two with its own + 2. From
    // here on the set stands for every bitmap a table may name.
    loaded.insert({kLargeBitmap, kBackBitmap});
    for (const SubFrameDef& f : subFrames()) EXPECT_TRUE(loaded.count(f.bitmap)) << "sub-frame " << f.number;
    for (const Builder& b : builders())
        for (const ControlDef& c : b.controls)
            if (c.bitmap != 0) {
                EXPECT_TRUE(loaded.count(c.bitmap)) << b.name << " tag " << c.tag << " bitmap " << c.bitmap;
            }
}

TEST(VesprainLayout, KnobPlacedByItsCentre) {
    // Half the size is rounded down: 24 - 39 / 2 = 24 - 19 = 5. The next line does the same with a
    // height of 37, where 93 - 18 = 75.
    EXPECT_EQ(knobRectAround(24, 43, 39, 39), (Rect{5, 24, 44, 63}));
    EXPECT_EQ(knobRectAround(48, 93, 30, 37), (Rect{33, 75, 63, 112}));
    // These are the two offsets found in the panels: 2 pixels left for the 30 pixel five-stage
    // knobs and 1 pixel right for 39 pixel ones such as the master level.
    EXPECT_EQ(labelCentreX(100, 30, 1), 98);
    EXPECT_EQ(labelCentreX(100, 39, 0), 101);
    // The value label is 36 x 8 pixels around its centre, 18 to each side and 4 above and below.
    EXPECT_EQ(valueLabelRect(840, 441), (Rect{822, 437, 858, 445}));
    EXPECT_EQ(smallKnobRect(799, 177), knobRectAround(799, 177, kSmallKnobSize, kSmallKnobSize));
}

}  // namespace
