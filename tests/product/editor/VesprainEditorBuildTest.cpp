// The product editor as built: every table row placed in its container,
// the window map, the refresh rules and the repaint of overlapping views.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/controls/CKnobPl.h"
#include "editor/controls/CLabelPl.h"
#include "editor/controls/CModDepthDisp.h"
#include "editor/controls/CModulFramePl.h"
#include "editor/menus/CMenuWithSub.h"
#include "platform/view/CFrame.h"
#include "platform/view/CTextEdit.h"
#include "platform/view/OffscreenPlatform.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"
#include "product/editor/VesprainLayout.h"
#include "support/OpenedProductEditor.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"
#include "tools/skingen/SkinLayout.h"

namespace {

using namespace test_support;
namespace layout = vesprain_layout;
using layout::ControlKind;
using layout::PlacedControl;

// The opened product editor, with the window's own questions.
class BuiltEditor : public OpenedProductEditor {
protected:
    int frameHeight() const { return int(editor->getFrame()->getHeight()); }
};

// ---------------------------------------------------------------------------
// The tables as placed

// What a row becomes when placed: its rectangle, sized by the bitmap where
// the row gives only a position (on/off buttons one image per parameter
// value, radio buttons and trigger pads half the bitmap's height).
PlacedControl expectedPlacement(Synth& synth, int container, const layout::ControlDef& row) {
    PlacedControl p{container, row.kind, row.tag, row.bitmap, row.rect, 0, 0};
    if (row.kind == ControlKind::BindingOnly) p.rect = {};
    if (row.kind == ControlKind::Legend && row.tag < 0) p.image = row.image;
    if (row.kind == ControlKind::LabelledKnob) {
        p.labelX = row.labelX;
        p.labelY = row.labelY;
    }
    if (row.sizedByBitmap() && row.kind != ControlKind::BindingOnly) {
        VSTGUI::CBitmap* bitmap = SynthEditor_c::getBitmap(row.bitmap);
        if (!bitmap) return p;  // fails the comparison: the row needs a bitmap
        int width = int(bitmap->getWidth());
        int height = int(bitmap->getHeight());
        if (row.kind == ControlKind::OnOffButton)
            height /= synth.parameterMaximum(row.tag) - synth.parameterMinimum(row.tag) + 1;
        if (row.kind == ControlKind::RadioButtons || row.kind == ControlKind::TriggerPad) height /= 2;
        p.rect = {row.rect.left, row.rect.top, row.rect.left + width, row.rect.top + height};
    }
    return p;
}

std::string describe(const PlacedControl& p) {
    return "container " + std::to_string(p.container) + " kind " + std::to_string(int(p.kind)) + " tag " +
           std::to_string(p.tag) + " bitmap " + std::to_string(p.bitmap) + " rect (" + std::to_string(p.rect.left) +
           ", " + std::to_string(p.rect.top) + ", " + std::to_string(p.rect.right) + ", " +
           std::to_string(p.rect.bottom) + ") label (" + std::to_string(p.labelX) + ", " + std::to_string(p.labelY) +
           ") image " + std::to_string(p.image);
}

// Every builder's table, in building order, with its container.
std::vector<PlacedControl> transcription(Synth& synth) {
    std::vector<PlacedControl> out;
    auto add = [&](int container, layout::ControlTable rows) {
        for (const layout::ControlDef& row : rows) out.push_back(expectedPlacement(synth, container, row));
    };
    add(layout::kBackContainer, layout::backPanelControls());
    add(176, layout::mainStripControls());
    add(176, layout::glideControls());
    for (int pair = 0; pair < 2; ++pair) add(3 + pair, layout::generatorPairControls(pair));
    for (int g = 0; g < 4; ++g) add(5 + g, layout::analogOscControls(g));
    for (int f = 13; f <= 16; ++f) add(f, layout::trackFreeRunControls(f));
    for (int g = 0; g < 4; ++g) add(17 + g, layout::digitalOscControls(g));
    for (int f = 21; f <= 24; ++f) add(f, layout::trackFreeRunControls(f));
    for (int f = 30; f <= 33; ++f) add(f, layout::spreadKnobControls(f));
    for (int g = 0; g < 4; ++g) add(25 + g, layout::noiseOscControls(g));
    add(29, layout::inputOscControls());
    add(176, layout::filterSectionControls());
    for (int kind = 0; kind < 4; ++kind)
        for (int f = 0; f < 2; ++f) add(38 + 2 * kind + f, layout::filterKindControls(kind, f));
    for (int n = 0; n < 8; ++n) add(46 + n, layout::envelopeTypeMenuControls(n));
    for (int n = 0; n < 8; ++n) add(54 + n, layout::env5sControls(n));
    for (int n = 0; n < 8; ++n) add(62 + n, layout::env5sTimeControls(n));
    for (int n = 0; n < 8; ++n) add(70 + n, layout::env5sSyncTimeControls(n));
    for (int n = 0; n < 8; ++n) add(78 + n, layout::adsfrControls(n));
    for (int first : {86, 102})
        for (int n = 0; n < 8; ++n) {
            add(first + n, layout::adsfrTimeControls(first + n));
            add(first + 8 + n, layout::adsfrTimeControls(first + 8 + n));
        }
    for (int l = 0; l < 4; ++l) add(118 + l, layout::lfoControls(l));
    add(122, layout::modMatrixControls());
    add(123, layout::arpeggiatorControls());
    for (int slot = 0; slot < 4; ++slot) {
        add(124 + slot, layout::effectSlotHeaderControls(slot));
        for (int kind = 0; kind < 12; ++kind) add(128 + 4 * kind + slot, layout::effectKindControls(kind, slot));
    }
    add(1, layout::layerPanelControls());
    add(2, layout::compactStripControls());
    return out;
}

TEST_F(BuiltEditor, PlacesEveryTableRowInItsContainerInOrder) {
    const std::vector<PlacedControl> expected = transcription(*synth);
    const std::vector<PlacedControl>& placed = editor->placedControls();
    ASSERT_EQ(placed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(describe(placed[i]), describe(expected[i])) << "row " << i;

    // Each placed control is a child of its container, which holds the rows
    // in building order (later rows drawn over earlier ones).
    for (const PlacedControl& p : placed) {
        if (p.kind == ControlKind::BindingOnly) continue;
        CModulFramePl* container =
            p.container == layout::kBackContainer ? editor->backContainer() : editor->getSubFrame(p.container);
        ASSERT_NE(container, nullptr) << describe(p);
    }
    // A few rows in the window's own terms.
    const auto find = [&](int container, int tag) -> const PlacedControl* {
        for (const PlacedControl& p : placed)
            if (p.container == container && p.tag == tag) return &p;
        return nullptr;
    };
    const PlacedControl* dial = find(155, 959);  // reverb room dial of slot 4
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->kind, ControlKind::RoomDial);
    const PlacedControl* ratio = find(170, 641);  // compressor ratio of slot 3
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->labelX, 64);
    EXPECT_EQ(ratio->labelY, 16);
    EXPECT_EQ(find(173, 680)->kind, ControlKind::LabelledKnob);  // LoFi of slot 2
    EXPECT_EQ(find(127, 991 + 3), nullptr) << "the fourth slot has no route menu";
}

// The skin generator paints its captions and boxes around the layout it
// walks from the skin table alone: that layout is the one the editor records.
TEST_F(BuiltEditor, SkinPainterLayoutIsTheRecordedOne) {
    std::string error;
    const auto table = skin::readSkinTable(std::string(ZARVEL_SOURCE_DIR) + "/resources/skin/skin.txt", error);
    ASSERT_TRUE(error.empty()) << error;
    // The same controls; the painter needs no building order.
    const auto described = [](const std::vector<PlacedControl>& controls) {
        std::vector<std::string> rows;
        for (const PlacedControl& p : controls) rows.push_back(describe(p));
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::vector<std::string> painted = described(skin::placedControls(table));
    const std::vector<std::string> placed = described(editor->placedControls());
    ASSERT_EQ(painted.size(), placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) ASSERT_EQ(painted[i], placed[i]) << "row " << i;
}

// The controls' own settings that the record cannot show.
TEST_F(BuiltEditor, ControlsCarryTheirRowSettings) {
    // The version text is shown, not edited.
    ASSERT_NE(editor->tagSlot(945).second, nullptr);
    EXPECT_FALSE(editor->tagSlot(945).second->getMouseEnabled());
    // Labelled knobs are bound with their label; the ratio's label reads "<ratio>:1".
    Edit& ratio = editor->binding(641);
    ASSERT_NE(ratio.valueLabel(), nullptr);
    EXPECT_EQ(editor->tagSlot(641).kind, SynthEditor_c::kTagBoundLabel);
    char display[64] = {};
    synth->parameterDisplay(641, display, sizeof display - 1);
    EXPECT_EQ(ratio.valueLabel()->displayText(), std::string(display) + ":1");
    // The noise knob sweeps its range with a third of the default drag.
    auto* noise = dynamic_cast<CKnobPl*>(editor->tagSlot(985).first);
    ASSERT_NE(noise, nullptr);
    EXPECT_FLOAT_EQ(noise->sensitivity, 40.0f);
    // The attack-curve knob draws the mirrored value; the small knobs stay
    // in vertical movement.
    auto* attackCurve = dynamic_cast<CControlPl*>(editor->tagSlot(779).first);
    ASSERT_NE(attackCurve, nullptr);
    EXPECT_TRUE(attackCurve->inverse);
    editor->setKnobMode(0);  // circular
    EXPECT_FALSE(attackCurve->circular);
    // A colour scheme reaches the placed controls; scheme 3 changes nothing.
    auto* precision = dynamic_cast<CControlPl*>(editor->tagSlot(510).first);
    ASSERT_NE(precision, nullptr);
    EXPECT_EQ(precision->getColor(), (VSTGUI::CColor{255, 40, 48, 255}));
    editor->applyColorScheme(2);
    EXPECT_EQ(precision->getColor(), (VSTGUI::CColor{255, 255, 255, 255}));
    editor->applyColorScheme(3);
    EXPECT_EQ(precision->getColor(), (VSTGUI::CColor{255, 255, 255, 255}));
    editor->applyColorScheme(1);
    EXPECT_EQ(precision->getColor(), (VSTGUI::CColor{255, 147, 150, 255}));
}

TEST_F(BuiltEditor, SubFramesAndPageRulesAsBuilt) {
    for (const layout::SubFrameDef& def : layout::subFrames()) {
        SCOPED_TRACE(def.number);
        CModulFramePl* f = editor->getSubFrame(def.number);
        ASSERT_NE(f, nullptr);
        if (def.number == layout::kMainContainer) {
            EXPECT_EQ(f, editor->mainContainer());
            continue;
        }
        VSTGUI::CBitmap* bitmap = SynthEditor_c::getBitmap(def.bitmap);
        ASSERT_NE(bitmap, nullptr);
        const VSTGUI::CRect& r = f->getViewSize();
        EXPECT_EQ(r, VSTGUI::CRect(def.x, def.y, def.x + bitmap->getWidth(), def.y + bitmap->getHeight()));
        EXPECT_EQ(f->getBackground(), bitmap);
        EXPECT_STREQ(f->getName() ? f->getName() : "", def.name);
    }
    ASSERT_EQ(editor->pageRuleCount(), layout::kPageRuleCount);
    for (int i = 0; i < layout::kPageRuleCount; ++i) {
        const layout::PageRuleDef& def = layout::pageRules()[std::size_t(i)];
        const PageRule& rule = editor->pageRule(i);
        EXPECT_EQ(rule.parameter, def.mapIndex) << i;
        EXPECT_EQ(rule.container, def.container) << i;
        for (int k = 0; k < PageRule::kPages; ++k)
            EXPECT_EQ(rule.pages[k], k < def.count ? def.list[std::size_t(k)] : -1) << i << ":" << k;
    }
    // The first idle refresh applies the rules: generators 1 and 2 (sub-frame
    // 3) with their default kinds, filter kind panels, one envelope, one
    // modulation page and one effect slot.
    editor->idle();
    EXPECT_TRUE(shown(3) || shown(4));
    int filterPages = 0;
    for (int n = 38; n <= 45; ++n) filterPages += shown(n) ? 1 : 0;
    EXPECT_EQ(filterPages, 2);
}

// ---------------------------------------------------------------------------
// Window size, back page and reopening

TEST_F(BuiltEditor, ReopeningOnTheBackPageReturnsToTheLargeLayout) {
    editor->setLargeView(true);
    host.windowSizes.clear();
    editor->toggleBackFrame();
    plugin->call(effEditClose);
    ASSERT_EQ(plugin->call(effEditOpen, 0, 0, &parent), 1);
    EXPECT_TRUE(editor->isBackShown());
    EXPECT_EQ(frameHeight(), 567);
    EXPECT_EQ(editor->editorRect().bottom, 567);
    editor->toggleBackFrame();
    EXPECT_FALSE(editor->isBackShown());
    EXPECT_TRUE(editor->isLargeView());
    EXPECT_EQ(frameHeight(), 662);
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    // One shrink for the back page, one growth back: nothing in between.
    EXPECT_EQ(host.windowSizes, (std::vector<std::pair<int, int>>{{911, 567}, {911, 662}}));
}

// A press on the strips' touch areas sends the layout commands; the window
// and the host's window follow.
TEST_F(BuiltEditor, LayoutTouchAreasResizeTheWindow) {
    EXPECT_TRUE(shown(2));
    const auto press = [&](int x, int y) {
        const std::uint64_t t = platform.now() + 10;
        platform.press(t, VSTGUI::CPoint(x, y));
        platform.release(t + 20, VSTGUI::CPoint(x, y));
        platform.runUntil(t + 40);
        for (int i = 0; i < 2; ++i) editor->idle();
    };
    // Compact strip (sub-frame 2 at (0, 505)): touch area (415, 27), 80 x 35.
    press(455, 505 + 44);
    EXPECT_EQ(frameHeight(), 662);
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    // Layer strip (sub-frame 1 at (0, 505)): touch area (415, 121), 80 x 35.
    press(455, 505 + 138);
    EXPECT_EQ(frameHeight(), 567);
    EXPECT_TRUE(shown(2));
    EXPECT_EQ(host.windowSizes, (std::vector<std::pair<int, int>>{{911, 662}, {911, 567}}));
}

// ---------------------------------------------------------------------------
// Readable as drawn

// Every menu shows each value of its parameter in full letters that end
// before the drop arrow its face (or, for the menus without one, the panel
// behind them) draws at its right end.
TEST_F(BuiltEditor, MenuTextsEndBeforeTheirArrow) {
    constexpr std::uint32_t kInk = 0xFF00FF00u;    // a font colour no face uses
    constexpr std::uint32_t kArrow = 0xFF80858Fu;  // the faces' dim arrow
    int menus = 0;
    for (const PlacedControl& p : editor->placedControls()) {
        if (p.kind != ControlKind::Menu && p.kind != ControlKind::GroupedMenu && p.kind != ControlKind::MenuSized &&
            p.kind != ControlKind::FileListMenu)
            continue;
        SCOPED_TRACE(describe(p));
        auto* menu = dynamic_cast<VSTGUI::COptionMenu*>(editor->tagSlot(p.tag).second);
        ASSERT_NE(menu, nullptr);
        CModulFramePl* container =
            p.container == layout::kBackContainer ? editor->backContainer() : editor->getSubFrame(p.container);
        ASSERT_NE(container, nullptr);
        const VSTGUI::CRect& size = menu->getViewSize();
        const int width = int(size.width());
        const int height = int(size.height());
        const auto draw = [&](const VSTGUI::CColor& ink) {
            VSTGUI::CSurface surface(width, height);
            VSTGUI::CDrawContext context(nullptr, &surface);
            context.setOffset(VSTGUI::CPoint(-size.left, -size.top));
            if (VSTGUI::CBitmap* behind = container->getBackground())
                behind->draw(&context, size, VSTGUI::CPoint(size.left, size.top));
            menu->setFontColor(ink);
            menu->draw(&context);
            return surface;
        };
        // The arrow: the leftmost column of the right half holding its colour.
        const VSTGUI::CSurface bare = draw(VSTGUI::CColor{0, 255, 0, 0});
        int arrow = width;
        for (int x = width - 1; x >= width / 2; --x)
            for (int y = 0; y < height; ++y)
                if (bare.pixel(x, y) == kArrow) arrow = x;
        ASSERT_LT(arrow, width) << "no arrow found";

        auto* grouped = dynamic_cast<CMenuWithSub*>(menu);
        const int values = grouped ? synth->parameterMaximum(p.tag) - synth->parameterMinimum(p.tag) + 1 : 1;
        for (int v = 0; v < values; ++v) {
            if (grouped) grouped->setNormalizedValue(values > 1 ? float(v) / float(values - 1) : 0.0f);
            const VSTGUI::CSurface shown = draw(VSTGUI::CColor{0, 255, 0, 255});
            int right = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (shown.pixel(x, y) == kInk) right = std::max(right, x);
            EXPECT_LT(right, arrow - 1) << "value " << v << ": the text reaches column " << right << ", the arrow "
                                        << arrow;
        }
        ++menus;
    }
    EXPECT_GT(menus, 100);
}

// Value displays side by side (the key and velocity columns of the layer
// strip) each draw inside a box of their own.
TEST_F(BuiltEditor, ValueDisplaysDoNotOverlap) {
    const std::vector<PlacedControl>& placed = editor->placedControls();
    for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const PlacedControl& a = placed[i];
            const PlacedControl& b = placed[j];
            if (a.kind != ControlKind::ValueDisplay || b.kind != ControlKind::ValueDisplay ||
                a.container != b.container)
                continue;
            const bool overlap = a.rect.left < b.rect.right && b.rect.left < a.rect.right &&
                                 a.rect.top < b.rect.bottom && b.rect.top < a.rect.bottom;
            EXPECT_FALSE(overlap) << describe(a) << "\n" << describe(b);
        }
}

// The back page's version field shows the plug-in's version, lies outside
// the flip areas, and a click on it leaves the back page shown.
TEST_F(BuiltEditor, VersionFieldShowsTheVersionAndKeepsItsClicks) {
    editor->toggleBackFrame();
    for (int i = 0; i < 2; ++i) editor->idle();
    ASSERT_TRUE(editor->isBackShown());
    auto* field = dynamic_cast<VSTGUI::CTextEdit*>(editor->tagSlot(945).second);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "3.1.1");
    const VSTGUI::CRect& r = field->getViewSize();
    for (const PlacedControl& p : editor->placedControls()) {
        if (p.container != layout::kBackContainer || p.kind != ControlKind::FlipArea) continue;
        EXPECT_FALSE(r.left < p.rect.right && p.rect.left < r.right && r.top < p.rect.bottom && p.rect.top < r.bottom)
            << describe(p);
    }
    const VSTGUI::CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const std::uint64_t t = platform.now() + 10;
    platform.press(t, centre);
    platform.release(t + 20, centre);
    platform.runUntil(t + 40);
    for (int i = 0; i < 2; ++i) editor->idle();
    EXPECT_TRUE(editor->isBackShown());
}

// ---------------------------------------------------------------------------
// Refresh rules

// The product editor on the plug-in, recording the tags it queues.
class RecordingEditor : public VesprainEditor_c {
public:
    using VesprainEditor_c::VesprainEditor_c;
    void queueParameterUpdate(int tag, bool now) override {
        queued.push_back(tag);
        VesprainEditor_c::queueParameterUpdate(tag, now);
    }
    std::vector<int> queued;
};

TEST_F(BuiltEditor, RefreshRulesForTwinsAndTheMatrixPage) {
    plugin->call(effEditClose);
    // The recording editor stands in for the plug-in's own for this test;
    // the plug-in gets its own back however the test ends.
    auto owned = std::make_unique<RecordingEditor>(synth);
    RecordingEditor& recording = *owned;
    struct GiveBack {
        Vesprain_c* synth;
        VesprainEditor_c* own;
        std::unique_ptr<RecordingEditor>& stand;
        ~GiveBack() {
            stand->close();
            synth->setEditor(own);
            stand.reset();
            synth->setEditorServices(own);
        }
    } giveBack{synth, editor, owned};
    editor = nullptr;
    ASSERT_TRUE(recording.open(&parent));
    recording.idle();  // the first full refresh
    ASSERT_FALSE(recording.isFullRefreshPending());
    const struct {
        int tag;
        std::vector<int> queued;
    } cases[] = {{517, {957, 517}}, {957, {517, 957}}, {516, {956, 516}}, {732, {732}}, {600, {600}}};
    for (const auto& c : cases) {
        recording.queued.clear();
        recording.parameterChanged(c.tag, false);
        ASSERT_GE(recording.queued.size(), c.queued.size()) << c.tag;
        recording.queued.resize(c.queued.size());  // dependencies may follow
        EXPECT_EQ(recording.queued, c.queued) << c.tag;
        EXPECT_EQ(recording.isFullRefreshPending(), c.tag == 732) << c.tag;
        recording.idle();
    }
    recording.close();
    EXPECT_EQ(recording.placedControls().size(), 0u);
}

// Matrix destinations 24..27 name the depth of rows 0..3; 1, 5, 9, 13 and
// 46 are pitches.
TEST_F(BuiltEditor, DepthScalesFollowTheDestinationsOnTheUserInterfaceThread) {
    editor->idle();
    const auto scaled = [&](int row) {
        auto* display = dynamic_cast<CModDepthDisp*>(editor->binding(890 + row).control());
        return display && display->displayText().find(':') != std::string::npos;
    };
    // Row 0 -> depth of row 1 -> pitch; rows 2 and 3 name each other.
    const int destinations[] = {25, 9, 27, 26, 3, 46, -1, 24};
    for (int row = 0; row < 8; ++row) synth->setParameterInt(906 + row, destinations[row]);
    editor->parameterChanged(906, false);
    const bool expected[] = {true, true, false, false, false, true, false, true};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(scaled(row), expected[row]) << row;

    // A change reported off the user-interface thread waits for the idle.
    synth->setParameterInt(907, 3);
    std::thread other([&] { editor->parameterChanged(907, false); });
    other.join();
    EXPECT_TRUE(scaled(0)) << "no view touched from the reporting thread";
    editor->idle();
    EXPECT_FALSE(scaled(0));
    EXPECT_FALSE(scaled(1));
}

// ---------------------------------------------------------------------------
// Repaint

// The filter polarity radios lie on the main container under the filter
// kind panels; a change repaints only their damaged region, which must
// equal a full render.
TEST_F(BuiltEditor, PolarityRadiosUnderPagesRepaintLikeAFullRender) {
    VSTGUI::CFrame* frame = editor->getFrame();
    for (int i = 0; i < 3; ++i) editor->idle();
    frame->idle();
    VSTGUI::CSurface full;
    frame->renderAll(full);
    ASSERT_EQ(frame->getSurface(), full);
    for (int tag : {68, 69}) {
        SCOPED_TRACE(tag);
        const VSTGUI::CSurface shownBefore = frame->getSurface();
        const float before = synth->getParameterValue(tag);
        synth->setParameterAutomated(tag, before < 0.5f ? 1.0f : 0.0f);
        editor->parameterChanged(tag, false);
        editor->idle();
        EXPECT_FALSE(frame->hasDamage());
        frame->renderAll(full);
        EXPECT_FALSE(frame->getSurface() == shownBefore) << "the radios show the new polarity";
        EXPECT_EQ(frame->getSurface(), full);
    }
}

}  // namespace
