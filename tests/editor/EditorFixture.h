// The framework editor on a small test product: TestSynth with one global
// part of editor-shaped parameters (curves, grouped lists, steps, text, page
// selectors), an editor that records what it redraws, the skin's bitmaps as
// resources and the offscreen platform with its manual clock.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "editor/SynthEditor.h"
#include "framework/parts/GlobalPart.h"
#include "platform/os/ThreadRole.h"
#include "platform/view/ViewKit.h"
#include "resources/SkinResources.h"
#include "support/TestSynth.h"

namespace editor_test {

// Cells of 16 characters: a plain entry and two groups of two.
inline constexpr char kGroupedNames[] =
    "      - - -     "
    "Osc 1$Amplitude "
    "Osc 1$Pitch     "
    "Osc 2$Amplitude "
    "Osc 2$Pitch     ";

// 48 cells of 8 characters (values -1..46): five plain entries, eight
// groups of five ("GrpA$0" .. "GrpH$4", list entries 5..44), three plain.
inline const char* longNames() {
    static const std::string text = [] {
        std::string t;
        auto cell = [&t](std::string s) {
            s.resize(8, ' ');
            t += s;
        };
        for (int k = 0; k < 5; ++k) cell(std::string("Lead") + char('0' + k));
        for (int g = 0; g < 8; ++g)
            for (int k = 0; k < 5; ++k) cell(std::string("Grp") + char('A' + g) + "$" + char('0' + k));
        for (int k = 0; k < 3; ++k) cell(std::string("Tail") + char('0' + k));
        return t;
    }();
    return text.c_str();
}

class EditorPart : public GlobalPart_c {
public:
    enum { kVersion, kBent, kDown, kGroups, kLong, kSteps, kText, kOuter, kInner, kKnobMode, kCount };

    std::int32_t getTypeId() const override { return typeIdOf("TEDT"); }
    void defineGlobalParameters(ParaSet_c** slot) override {
        if (!beginDefinition(slot, 1, kCount)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kBent].defineNumber("Bent", "", 2.0f, 0, 100, 0, 25);
        p[kDown].defineNumber("Down", "", -2.0f, 0, 100, 0, 25);
        p[kGroups].defineList("Groups", "", 0, 4, 16, 0, kGroupedNames);
        p[kLong].defineList("Long", "", -1, 46, 8, -1, longNames());
        p[kSteps].defineNumber("Steps", "", 0.0f, 0, 10, 0, 5);
        p[kText].defineText("Name", false, false, "abc");
        p[kOuter].defineNumber("Outer", "", 0.0f, 0, 5, 0, 0);
        p[kInner].defineNumber("Inner", "", 0.0f, 0, 5, 0, 0);
        p[kKnobMode].defineSwitch("Knobs", 0);
        endDefinition();
    }
};

// The test product: TestSynth's entries plus the editor part's, and a record
// of host writes, edit gestures and used keys.
class EditorSynth : public TestSynth {
public:
    enum Entry {
        kBentEntry = 300,
        kDownEntry = 301,
        kGroupsEntry = 302,
        kLongEntry = 303,
        kStepsEntry = 304,
        kTextEntry = 305,
        kOuterEntry = 306,
        kInnerEntry = 307,
        kKnobModeEntry = 308,
    };
    static constexpr int kUsedKey = 'x';

    EditorSynth() { addGlobalPart(&part); }

    void open() override {
        TestSynth::open();
        if (!map_) return;
        const std::pair<int, int> entries[] = {
            {kBentEntry, EditorPart::kBent},   {kDownEntry, EditorPart::kDown},   {kGroupsEntry, EditorPart::kGroups},
            {kLongEntry, EditorPart::kLong},   {kStepsEntry, EditorPart::kSteps}, {kTextEntry, EditorPart::kText},
            {kOuterEntry, EditorPart::kOuter}, {kInnerEntry, EditorPart::kInner},
            {kKnobModeEntry, EditorPart::kKnobMode},
        };
        for (auto [index, local] : entries)
            map_[index].define(index, "Editor", false, 0, 0, &part, local, false, -1, nullptr);
    }

    void setParameterAutomated(vst::VstInt32 index, float value) override {
        {
            std::lock_guard<std::mutex> locked(recordLock);
            writes.emplace_back(index, value);
        }
        TestSynth::setParameterAutomated(index, value);
    }
    bool beginEdit(vst::VstInt32 index) override {
        gestures.push_back(index);
        return true;
    }
    bool endEdit(vst::VstInt32 index) override {
        gestures.push_back(-1 - index);
        return true;
    }
    bool handleCommand(int code, int a, int b, void* object) override {
        if (code == SynthEditor_c::kKeyDownCommand && a == kUsedKey) return true;
        return TestSynth::handleCommand(code, a, b, object);
    }
    int hostKind() const override { return forcedHostKind >= 0 ? forcedHostKind : TestSynth::hostKind(); }
    void renameRangesOf(int mapIndex) override {
        renamed.push_back(mapIndex);
        TestSynth::renameRangesOf(mapIndex);
    }

    EditorPart part;
    int forcedHostKind = -1;
    std::mutex recordLock;
    std::vector<std::pair<int, float>> writes;
    std::vector<int> gestures;
    std::vector<int> renamed;
};

// Records redraws and the hooks; main background 128 (911×567), back page
// 129 (911×662).
class TestEditor : public SynthEditor_c {
public:
    static constexpr int kMain = 128;
    static constexpr int kBack = 129;

    explicit TestEditor(Synth* plugin, int mainId = kMain, int backId = kBack)
        : SynthEditor_c(plugin, 1031, mainId, backId) {}

    void updateControl(int tag, bool applyRules) override {
        updated.push_back(tag);
        SynthEditor_c::updateControl(tag, applyRules);
    }
    void refreshAllControls() override {
        ++fullRefreshes;
        SynthEditor_c::refreshAllControls();
    }
    void recordParameterChange(int parameter, const PSUData_i* record) override {
        const auto* delta = dynamic_cast<const GroupDeltaValue_c*>(record);
        records.push_back({parameter, record != nullptr, delta ? delta->delta : 0.0f});
    }
    void onPagesChanged() override { ++pagePasses; }

    struct Record {
        int parameter;
        bool hasRecord;
        float delta;
    };
    std::vector<int> updated;
    std::vector<Record> records;
    int fullRefreshes = 0;
    int pagePasses = 0;
};

inline void registerSkin() {
    const SkinResource* table = skinResources();
    for (std::size_t i = 0; i < skinResourceCount(); ++i)
        VSTGUI::registerBitmapResource(table[i].id, table[i].data, table[i].size);
}

struct EditorFixture : ::testing::Test {
    void SetUp() override {
        registerSkin();
        synth.open();
        ASSERT_TRUE(synth.isOpened());
        editor = new TestEditor(&synth);  // the plug-in owns it from here
    }

    // Opens the window and makes the controls live, as a derived editor does
    // after building.
    void openLive() {
        ASSERT_TRUE(editor->open(nullptr));
        editor->setOpen(true);
    }
    // Puts another editor in place of the fixture's.
    void replaceEditor(int mainId, int backId) {
        synth.setEditor(nullptr);
        delete editor;
        editor = new TestEditor(&synth, mainId, backId);
    }
    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    void clearRecords() {
        editor->updated.clear();
        editor->fullRefreshes = 0;
        synth.writes.clear();
    }

    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    VSTGUI::OffscreenPlatform platform;
    EditorSynth synth;
    TestEditor* editor = nullptr;
};

}  // namespace editor_test
