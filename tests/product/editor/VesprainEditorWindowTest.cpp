// The built plug-in library's editor in a real X11 window, driven by
// injected input through the window test host. Needs an X display with
// XTest (scripts/x11-tests.sh starts a virtual one); skipped without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst/vst2abi.h"
#include "product/editor/VesprainLayout.h"
#include "support/SettingsSandbox.h"
#include "support/StubChooser.h"
#include "support/TempFolder.h"
#include "tools/wintest/InputInjector.h"
#include "tools/wintest/WindowHost.h"

namespace {

using wintest::HostRecord;
using wintest::InputInjector;
using wintest::WindowHost;
using Kind = HostRecord::Kind;
namespace layout = vesprain_layout;

constexpr int kInputTimeoutMs = 20000;
// effSetEditKnobMode: 2 is linear (vertical drag) movement.
constexpr int kLinearKnobMode = 2;

class X11WindowProduct : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<WindowHost>();
        if (!host->connected()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(host->load(std::string(ZARVEL_PLUGIN_PATH))) << host->error();
    }
    void TearDown() override {
        if (host) host->unload();
        host.reset();
    }

    // The host index whose name the plug-in reports as name, or -1.
    int hostIndexNamed(const char* name) {
        for (int i = 0; i < host->effect()->numParams; ++i) {
            char text[vst::kVstMaxParamStrLen * 8] = {};
            host->dispatch(vst::effGetParamName, i, 0, text);
            if (std::strcmp(text, name) == 0) return i;
        }
        return -1;
    }

    testing_support::SettingsSandbox settings;
    std::unique_ptr<WindowHost> host;
};

// A vertical drag on the "Master Level" knob of the main strip: one edit
// gesture of rising automated values, and the parameter the host reads moved.
TEST_F(X11WindowProduct, DragOnANamedKnobIsOneGestureOfRisingValues) {
    const int index = hostIndexNamed("Master Level");
    ASSERT_GE(index, 0);
    // Its knob, placed on the main container (window coordinates).
    const layout::ControlDef* knob = nullptr;
    for (const layout::ControlDef& row : layout::mainStripControls())
        if (row.tag == index && row.kind == layout::ControlKind::LabelledKnob) knob = &row;
    ASSERT_NE(knob, nullptr);

    ASSERT_TRUE(host->openEditor()) << host->error();
    host->dispatch(vst::effSetEditKnobMode, 0, kLinearKnobMode);
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    const float before = host->effect()->getParameter(host->effect(), index);
    host->clearRecords();

    const int x = (knob->rect.left + knob->rect.right) / 2;
    const int y = (knob->rect.top + knob->rect.bottom) / 2;
    InputInjector input(host->editorWindow());
    ASSERT_TRUE(input.usable()) << "no XTest";
    input.move(x, y).press();
    for (int step = 1; step <= 6; ++step) input.move(x, y - 6 * step);
    input.release();
    input.start();
    EXPECT_TRUE(host->idleUntil([&] { return input.done(); }, kInputTimeoutMs));
    input.join();
    host->idleFor(3 * WindowHost::kIdleIntervalMs);

    std::vector<Kind> gestures;
    std::vector<float> values;
    for (const HostRecord& r : host->records()) {
        if (r.kind == Kind::SizeWindow) continue;
        EXPECT_EQ(r.index, index);
        if (r.kind == Kind::Automate)
            values.push_back(r.value);
        else
            gestures.push_back(r.kind);
    }
    EXPECT_EQ(gestures, (std::vector<Kind>{Kind::BeginEdit, Kind::EndEdit}));
    ASSERT_GE(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "values rise with the upward drag";
    EXPECT_GT(values.back(), before);
    // The parameter moved, to where playing the last automated value back
    // puts it (the parameter keeps its own steps).
    const float after = host->effect()->getParameter(host->effect(), index);
    EXPECT_GT(after, before);
    host->closeEditor();
    host->effect()->setParameter(host->effect(), index, before);
    host->effect()->setParameter(host->effect(), index, values.back());
    EXPECT_FLOAT_EQ(host->effect()->getParameter(host->effect(), index), after);
}

// The multi program's export and import buttons, clicked in the window:
// the desktop's chooser (a stub on PATH) opens on top of the host's window
// while the editor idles, and its answer is the file written and read back.
TEST_F(X11WindowProduct, FileButtonsOpenTheChooserOnTopOfTheHostWindow) {
    testing_support::StubChooser stub;
    testing_support::TempFolder files;
    const int index = hostIndexNamed("Filter 1 Type");
    ASSERT_GE(index, 0);
    const layout::Rect* buttons[2] = {};  // import, export
    for (const layout::ControlDef& row : layout::multiFileButtonControls())
        if (row.kind == layout::ControlKind::FileDialog)
            buttons[row.mode == layout::DialogMode::Save ? 1 : 0] = &row.rect;
    ASSERT_TRUE(buttons[0] && buttons[1]);
    ASSERT_TRUE(host->openEditor()) << host->error();
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    const auto click = [&](const layout::Rect& r) {
        InputInjector input(host->editorWindow());
        ASSERT_TRUE(input.usable()) << "no XTest";
        input.move((r.left + r.right) / 2, (r.top + r.bottom) / 2).press().release();
        input.start();
        EXPECT_TRUE(host->idleUntil([&] { return input.done(); }, kInputTimeoutMs));
        input.join();
    };

    const float chosen = 1.0f;
    host->effect()->setParameter(host->effect(), index, chosen);
    const std::string multi = files.path("Window Multi.fxp");
    stub.answer(multi + "\n");
    click(*buttons[1]);
    ASSERT_TRUE(host->idleUntil([&] { return std::filesystem::exists(multi); }, kInputTimeoutMs));
    host->effect()->setParameter(host->effect(), index, 0.0f);
    click(*buttons[0]);
    EXPECT_TRUE(host->idleUntil([&] { return host->effect()->getParameter(host->effect(), index) == chosen; },
                                kInputTimeoutMs));

    const auto runs = stub.runs("zenity");
    ASSERT_EQ(runs.size(), 2u);
    const std::string attach = "--attach=" + std::to_string(static_cast<unsigned long long>(host->window()));
    for (const auto& run : runs) EXPECT_NE(std::find(run.begin(), run.end(), attach), run.end()) << attach;
    EXPECT_EQ(WindowHost::xErrors(), 0);
    host->closeEditor();
}

// One click on the bank's program menu of the small layout opens the list of
// the factory bank's multis (no room below the menu) and chooses nothing: a
// click beside the list then closes it, and the multi being played stays.
TEST_F(X11WindowProduct, AClickOnTheBankProgramMenuChoosesNoMulti) {
    const layout::ControlDef* menu = nullptr;
    for (const layout::ControlDef& row : layout::mainStripControls())
        if (row.kind == layout::ControlKind::FileListMenu && row.list == layout::FileList::BankPrograms) menu = &row;
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(host->openEditor()) << host->error();
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    const auto program = [&] { return host->dispatch(vst::effGetProgram); };
    const vst::VstIntPtr before = program();
    char name[vst::kVstMaxProgNameLen * 2] = {};
    ASSERT_NE(host->dispatch(vst::effGetProgramNameIndexed, 7, 0, name), 0);
    EXPECT_STREQ(name, "08 Frozen Lake") << "the entry that lay under the pointer";
    host->clearRecords();

    // The menu's text, then the background beside the strip's controls.
    const int x = menu->rect.left + 30;
    const int y = menu->rect.top + 7;
    InputInjector input(host->editorWindow());
    ASSERT_TRUE(input.usable()) << "no XTest";
    input.move(x, y).press().release().pause(200).move(250, 540).press().release();
    input.start();
    EXPECT_TRUE(host->idleUntil([&] { return input.done(); }, kInputTimeoutMs));
    input.join();
    host->idleFor(5 * WindowHost::kIdleIntervalMs);
    EXPECT_EQ(program(), before);
    for (const HostRecord& r : host->records()) EXPECT_EQ(r.kind, Kind::SizeWindow) << "nothing is automated";
}

}  // namespace
