// The skin's captions: the controls as the editor places them, the caption
// plan on the real layout, and the audit that rejects overlapping captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/plugin/Epas.h"
#include "framework/plugin/Synth.h"
#include "support/EffectDriver.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"
#include "tools/skingen/Captions.h"
#include "tools/skingen/SkinLayout.h"
#include "tools/skingen/SkinTable.h"

namespace {

using skin::Caption;
using skin::ControlKind;
using skin::PlacedControl;
using skin::Rect;

const std::vector<skin::SkinEntry>& skinTable() {
    static const std::vector<skin::SkinEntry> table = [] {
        std::string error;
        auto t = skin::readSkinTable(std::string(ZARVEL_SOURCE_DIR) + "/resources/skin/skin.txt", error);
        EXPECT_EQ(error, "");
        return t;
    }();
    return table;
}

const PlacedControl* findPlaced(const std::vector<PlacedControl>& placed, int container, int tag) {
    for (const PlacedControl& p : placed)
        if (p.container == container && p.tag == tag) return &p;
    return nullptr;
}

bool mentions(const std::vector<std::string>& faults, const std::vector<std::string>& parts) {
    for (const std::string& f : faults) {
        bool all = true;
        for (const std::string& part : parts) all = all && f.find(part) != std::string::npos;
        if (all) return true;
    }
    return false;
}

}  // namespace

// Rows sized by their bitmap get the bitmap's size (one image of a button,
// half a radio bitmap), each builder lands in its container, and the
// instances of a panel carry their own tags.
TEST(SkinLayout, PlacesControlsInTheirContainersSizedByTheirBitmaps) {
    const std::vector<PlacedControl> placed = skin::placedControls(skinTable());
    struct Case {
        int container, tag;
        ControlKind kind;
        Rect rect;
    };
    const Case cases[] = {
        {3, 456, ControlKind::RadioButtons, {369, 8, 397, 73}},     // 181 is 28x130, two images
        {3, 454, ControlKind::Menu, {51, 8, 116, 20}},               // 227 is 65x12
        {61, 597, ControlKind::OnOffButton, {261, 40, 284, 67}},     // 291 is 23x54, two states; envelope 8
        {skin::kBackContainer, 731, ControlKind::OnOffButton, {780, 219, 815, 241}},  // 161 holds three states
        {1, 1030, ControlKind::ValueDisplay, {561, 73, 601, 87}},   // layer 4's row
        {155, 959, ControlKind::RoomDial, {135, 10, 197, 66}},     // reverb of slot 4
        {2, 942, ControlKind::TouchArea, {415, 27, 495, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("container " + std::to_string(c.container) + " tag " + std::to_string(c.tag));
        const PlacedControl* p = findPlaced(placed, c.container, c.tag);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(p->rect, c.rect);
    }
    // Every control but a binding has a rectangle inside its container's background.
    for (const PlacedControl& p : placed) {
        if (p.kind == ControlKind::BindingOnly) continue;
        SCOPED_TRACE("container " + std::to_string(p.container) + " tag " + std::to_string(p.tag));
        const skin::SkinEntry* background = skin::findEntry(skinTable(), skin::containerBackground(p.container));
        ASSERT_NE(background, nullptr);
        EXPECT_GT(p.rect.width(), 0);
        EXPECT_GT(p.rect.height(), 0);
        EXPECT_GE(p.rect.left, 0);
        EXPECT_GE(p.rect.top, 0);
        EXPECT_LE(p.rect.right, background->width);
        EXPECT_LE(p.rect.bottom, background->height);
    }
    const PlacedControl* sustain = findPlaced(placed, 85, 225);  // ADSFR sustain of envelope 8
    ASSERT_NE(sustain, nullptr);
    EXPECT_EQ(sustain->labelX, 137);
    EXPECT_EQ(sustain->labelY, 17);
    EXPECT_EQ(skin::containerBackground(85), 147);
    EXPECT_EQ(skin::containerBackground(176), 129);
    EXPECT_EQ(skin::containerBackground(skin::kBackContainer), 255);
}

// Captions come from the parameter names without their instance, or from
// the editor's names for the internal ones.
TEST(SkinCaptions, NamesControlsWithoutTheirInstance) {
    EXPECT_EQ(skin::captionText(72, "Si Fil 1 Cutoff"), "CUTOFF");
    EXPECT_EQ(skin::captionText(139, "5s-Env O 2 Time 3"), "TIME 3");
    EXPECT_EQ(skin::captionText(623, "Chorus 2-1 Time"), "TIME");
    EXPECT_EQ(skin::captionText(587, "Saturation 2"), "DRIVE");
    EXPECT_EQ(skin::captionText(302, "Delay 1 Feedback"), "FEEDBACK");
    EXPECT_EQ(skin::captionText(1002, "ceI1NL"), "KEY LO");
}

// The captions planned on the real layout pass the audit, and every control
// has a caption (the arpeggiator's swing knob and pattern file menu among
// them).
TEST(SkinCaptions, RealLayoutPassesTheAudit) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    test_support::Driver plugin{test_support::createProduct()};
    ASSERT_NE(plugin.effect(), nullptr);
    plugin.open();
    Synth* synth = static_cast<Synth*>(plugin.effect()->object);
    const auto nameOf = [synth](int mapIndex) {
        const EPAS_c* entry = synth->mapEntry(mapIndex);
        return entry ? entry->name : std::string();
    };
    const std::vector<PlacedControl> placed = skin::placedControls(skinTable());
    const skin::CaptionPlan plan = skin::planCaptions(placed, skinTable(), nameOf);
    plugin.close();

    const std::vector<std::string> faults = skin::auditCaptions(placed, plan.captions, skinTable());
    for (const std::string& f : faults) ADD_FAILURE() << f;
    for (const std::string& u : plan.unplaced) ADD_FAILURE() << "no caption: " << u;
    const auto captioned = [&plan](int bitmap, int tag, const std::string& text) {
        for (const Caption& c : plan.captions)
            if (c.bitmap == bitmap && c.tag == tag) return c.text == text;
        return false;
    };
    EXPECT_TRUE(captioned(151, 760, "SWING"));
    EXPECT_TRUE(captioned(151, 751, "PATTERN FILE"));

    // Shared backgrounds hold one caption set for every instance: the eight
    // envelopes' ADSFR panels are audited against each of their containers.
    bool sustainCaptioned = false;
    for (const Caption& c : plan.captions) sustainCaptioned = sustainCaptioned || (c.bitmap == 147 && c.text == "SUSTAIN");
    EXPECT_TRUE(sustainCaptioned);
}

// A crafted layout: each kind of fault is reported with the bitmap, the tag
// and both rectangles.
TEST(SkinCaptions, AuditRejectsOverlapsAndCaptionsOffTheirBackground) {
    // Sub-frame 5 (bitmap 135, 314x79) with one labelled knob; sub-frame 3
    // (bitmap 209) shows sub-frame 5 at (2, 38).
    const std::vector<PlacedControl> placed = {
        {5, ControlKind::LabelledKnob, 7, 130, {72, 22, 111, 61}, 92, 12},
    };
    struct Case {
        const char* what;
        std::vector<Caption> captions;
        std::vector<std::string> expected;  // parts of one fault message
    };
    const std::vector<Case> cases = {
        {"caption on the knob", {{135, 7, "WAVE", {84, 58, 99, 63}}},
         {"bitmap 135", "tag 7", "(84, 58, 99, 63)", "control tag 7 at (72, 22, 111, 61)"}},
        {"caption on the value label", {{135, 7, "WAVE", {84, 14, 99, 19}}},
         {"bitmap 135", "(84, 14, 99, 19)", "(74, 8, 110, 16)"}},
        {"two captions", {{135, 7, "WAVE", {84, 64, 99, 69}}, {135, 8, "SYMM", {95, 66, 110, 71}}},
         {"bitmap 135", "tag 7", "tag 8", "(84, 64, 99, 69)", "(95, 66, 110, 71)"}},
        {"caption leaving its background", {{135, 7, "WAVE", {305, 75, 320, 80}}},
         {"bitmap 135", "tag 7", "(305, 75, 320, 80)", "leaves the background (0, 0, 314, 79)"}},
        {"caption under a sub-frame", {{209, -1, "OSC 1", {10, 40, 29, 45}}},
         {"bitmap 209", "title", "(10, 40, 29, 45)", "sub-frame"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> faults = skin::auditCaptions(placed, c.captions, skinTable());
        EXPECT_TRUE(mentions(faults, c.expected)) << (faults.empty() ? "no fault" : faults.front());
    }
    // Clear of everything: no fault.
    EXPECT_TRUE(skin::auditCaptions(placed, {{135, 7, "WAVE", {84, 64, 99, 69}}}, skinTable()).empty());
}

// Where a control leaves no room beside it the planner places no caption
// and says so, rather than overlap.
TEST(SkinCaptions, PlannerReportsAControlWithNoRoomBesideIt) {
    const std::vector<PlacedControl> placed = {
        {30, ControlKind::PlainKnob, 64, 132, {0, 0, 38, 38}, 0, 0},  // fills the 38x38 spread area
    };
    const skin::CaptionPlan plan = skin::planCaptions(placed, skinTable(), [](int) { return std::string("Osc 1 Spread"); });
    EXPECT_TRUE(skin::auditCaptions(placed, plan.captions, skinTable()).empty());
    ASSERT_EQ(plan.unplaced.size(), 1u);
    EXPECT_NE(plan.unplaced[0].find("bitmap 270 tag 64 SPREAD"), std::string::npos);
}
