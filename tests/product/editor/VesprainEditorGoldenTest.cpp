// Golden pictures of the product editor, exact to the pixel: the small and
// the large layout, the back page, and the page of every generator, filter,
// envelope and effect kind. Regenerate after a deliberate change of the skin
// or the layout with
//   ZARVEL_UPDATE_GOLDENS=1 ./build/test/tests/zarvel_tests --gtest_filter='VesprainEditorGolden*'
// which also writes the three window pictures into docs/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/CFrame.h"
#include "platform/view/OffscreenPlatform.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"
#include "support/OpenedProductEditor.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

using namespace test_support;

bool updating() {
    const char* update = std::getenv("ZARVEL_UPDATE_GOLDENS");
    return update && std::string(update) == "1";
}

std::string goldenPath(const std::string& name) {
    return std::string(ZARVEL_SOURCE_DIR) + "/tests/product/editor/goldens/" + name + ".png";
}

// The area (window pixels) of out at row y of a picture of stacked areas.
void copyArea(const VSTGUI::CSurface& from, const VSTGUI::CRect& area, VSTGUI::CSurface& out, int y) {
    for (int row = 0; row < int(area.height()); ++row)
        for (int x = 0; x < int(area.width()); ++x)
            out.row(y + row)[x] = from.pixel(int(area.left) + x, int(area.top) + row);
}

void expectGolden(const VSTGUI::CSurface& shot, const std::string& name) {
    const std::string path = goldenPath(name);
    if (updating()) {
        ASSERT_TRUE(shot.writePng(path)) << path;
        return;
    }
    VSTGUI::CSurface expected;
    ASSERT_TRUE(expected.readPng(path)) << "missing golden " << path << "; ZARVEL_UPDATE_GOLDENS=1 writes it";
    EXPECT_TRUE(expected == shot) << "the editor differs from " << path;
}

class VesprainEditorGolden : public OpenedProductEditor {
protected:
    void SetUp() override {
        OpenedProductEditor::SetUp();
        if (!HasFatalFailure()) settle();
    }

    // Every control and page as the parameters say, drawn afresh.
    VSTGUI::CSurface render() {
        settle();
        VSTGUI::CSurface shot;
        editor->getFrame()->renderAll(shot);
        return shot;
    }
    void settle() {
        editor->requestFullRefresh();
        for (int i = 0; i < 2; ++i) editor->idle();
    }
    // One picture of the area for each value of the map index, stacked.
    void expectKinds(const std::string& name, int mapIndex, int kinds, const VSTGUI::CRect& area) {
        VSTGUI::CSurface stacked(int(area.width()), kinds * int(area.height()));
        for (int kind = 0; kind < kinds; ++kind) {
            synth->setParameterInt(mapIndex, kind);
            copyArea(render(), area, stacked, kind * int(area.height()));
        }
        expectGolden(stacked, name);
    }
};

TEST_F(VesprainEditorGolden, WindowLayoutsAndBackPage) {
    const struct {
        const char* name;
        std::function<void(VesprainEditor_c&)> show;
    } cases[] = {
        {"editor-small", [](VesprainEditor_c&) {}},
        {"editor-large", [](VesprainEditor_c& e) { e.setLargeView(true); }},
        {"editor-back", [](VesprainEditor_c& e) { e.toggleBackFrame(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.show(*editor);
        const VSTGUI::CSurface shot = render();
        expectGolden(shot, c.name);
        if (updating()) {
            ASSERT_TRUE(shot.writePng(std::string(ZARVEL_SOURCE_DIR) + "/docs/" + c.name + ".png"));
        }
    }
}

// The page areas of the window (window pixels) and the selectors that show
// each kind in them: generator 1's kinds in sub-frame 3, filter 1's kinds,
// envelope 1's two kinds, the effect kinds of slot 1; then each page of the
// envelope and modulation selectors (every envelope and LFO named) and both
// pages of the matrix rows.
TEST_F(VesprainEditorGolden, PagesOfEveryKind) {
    expectKinds("generator-kinds", 454, 4, VSTGUI::CRect(55, 7, 461, 246));
    expectKinds("filter-kinds", 474, 4, VSTGUI::CRect(505, 46, 702, 123));
    expectKinds("envelope-kinds", 481, 2, VSTGUI::CRect(56, 248, 460, 388));
    expectKinds("effect-kinds", 489, 12, VSTGUI::CRect(55, 393, 461, 503));
    expectKinds("envelope-pages", 916, 8, VSTGUI::CRect(56, 248, 460, 388));
    expectKinds("modulation-pages", 917, 6, VSTGUI::CRect(465, 251, 869, 389));
    synth->setParameterInt(917, 4);
    expectKinds("matrix-pages", 732, 2, VSTGUI::CRect(465, 251, 869, 389));
}

}  // namespace
