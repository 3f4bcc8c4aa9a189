// The editor's import, export and load buttons open the desktop's file
// chooser (a stub on PATH here) and use its answer once the user has closed
// it, through the editor's idle; without a chooser the user learns what to
// install and nothing changes.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/midi/NoteFreqTable.h"
#include "product/editor/VesprainLayout.h"
#include "support/Eventually.h"
#include "support/OpenedProductEditor.h"
#include "support/StubChooser.h"
#include "support/TempFolder.h"

namespace {

using namespace test_support;
using testing_support::StubChooser;
using testing_support::TempFolder;
namespace layout = vesprain_layout;

constexpr int kFilter1Type = 474;  // in the edited layer's program, and so in a multi
constexpr int kStripTop = 505;     // the layer strip's place in the window

class EditorFileButtons : public OpenedProductEditor {
protected:
    // A press and release at the centre of a control placed at r in a
    // container whose top-left corner is (dx, dy) in the window.
    void click(const layout::Rect& r, int dx = 0, int dy = 0) {
        const VSTGUI::CPoint at(dx + (r.left + r.right) / 2, dy + (r.top + r.bottom) / 2);
        const std::uint64_t t = platform.now() + 10;
        platform.press(t, at);
        platform.release(t + 20, at);
        platform.runUntil(t + 40);
    }
    void idle() { plugin->call(effEditIdle); }
    // Idles the editor, as hosts do, until the condition holds.
    bool idleUntil(const std::function<bool()>& condition) {
        return eventually([&] {
            idle();
            return condition();
        });
    }
    static const layout::ControlDef& row(layout::ControlTable table, int tag) {
        for (const layout::ControlDef& r : table)
            if (r.tag == tag) return r;
        static const layout::ControlDef none{};
        ADD_FAILURE() << "no row of tag " << tag;
        return none;
    }
    const layout::Rect multiImport = row(layout::multiFileButtonControls(), 936).rect;
    const layout::Rect multiExport = row(layout::multiFileButtonControls(), 937).rect;
    const layout::Rect layerImport = row(layout::layerFileButtonControls(1), 921).rect;
    const layout::Rect layerExport = row(layout::layerFileButtonControls(0), 924).rect;
    const layout::Rect tuningLoad = row(layout::backPanelControls(), 949).rect;
    TempFolder files;
};

// Export and import of a multi and of a layer, then a tuning, each through
// its button: the chooser is asked with the button's title and the answer
// is the file written or read.
TEST_F(EditorFileButtons, EachButtonOpensTheChooserAndUsesItsAnswer) {
    StubChooser stub;
    const auto lastTitle = [&] {
        const auto runs = stub.runs("zenity");
        return runs.empty() || runs.back().size() < 2 ? std::string() : runs.back()[1];
    };

    // A multi out and back in.
    synth->setParameterInt(kFilter1Type, 2);
    const std::string multi = files.path("Evening Multi.fxp");
    stub.answer(multi + "\n");
    click(multiExport);
    ASSERT_TRUE(idleUntil([&] { return std::filesystem::exists(multi); }));
    EXPECT_EQ(lastTitle(), "--title=Export Multi Program");
    synth->setParameterInt(kFilter1Type, 0);
    click(multiImport);
    ASSERT_TRUE(idleUntil([&] { return synth->parameterIntValue(kFilter1Type) == 2; }));
    EXPECT_EQ(lastTitle(), "--title=Import Multi Program");

    // Layer 1's program out, into layer 2.
    editor->setLargeView(true);
    synth->setParameterInt(kFilter1Type, 3);
    const std::string layer = files.path("Layer Out.fxp");
    stub.answer(layer + "\n");
    click(layerExport, 0, kStripTop);
    ASSERT_TRUE(idleUntil([&] { return std::filesystem::exists(layer); }));
    EXPECT_EQ(lastTitle(), "--title=Export Sound Program");
    const std::vector<unsigned char> written = TempFolder::read(layer);
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "CcnK");
    click(layerImport, 0, kStripTop);
    ASSERT_TRUE(idleUntil([&] { return synth->parameterIntValue(kFilter1Type) == 3 && synth->currentLayer() == 1; }));
    EXPECT_EQ(lastTitle(), "--title=Import Sound Program");

    // A tuning that moves middle C up by 50 cents.
    const std::string tun = files.write("quarter.tun", std::string("[Tuning]\nNote 60 = 6050\n"));
    const float before = synth->tuning().frequency(60.0f);
    editor->toggleBackFrame();
    stub.answer(tun + "\n");
    click(tuningLoad);
    ASSERT_TRUE(idleUntil([&] { return synth->tuning().frequency(60.0f) != before; }));
    EXPECT_EQ(lastTitle(), "--title=Load Microtuning Definition");
    EXPECT_NEAR(synth->tuning().frequency(60.0f) / before, std::exp2(50.0 / 1200.0), 1e-5);
    const auto tunRun = stub.runs("zenity").back();
    EXPECT_NE(std::find(tunRun.begin(), tunRun.end(), "--file-filter=TUN format | *.tun *.TUN"), tunRun.end());
    EXPECT_TRUE(notifier.errors().empty());
}

// The editor goes on while the chooser is open, and a second press opens
// no second chooser.
TEST_F(EditorFileButtons, EditorGoesOnWhileTheChooserIsOpen) {
    StubChooser stub;
    const std::string multi = files.path("Held.fxp");
    stub.answer(multi + "\n");
    stub.hold(true);
    click(multiExport);
    ASSERT_TRUE(eventually([&] { return stub.lastPid("zenity") > 0; }));
    for (int i = 0; i < 5; ++i) idle();
    click(multiExport);
    EXPECT_FALSE(std::filesystem::exists(multi));
    stub.hold(false);
    ASSERT_TRUE(idleUntil([&] { return std::filesystem::exists(multi); }));
    EXPECT_EQ(stub.runs("zenity").size(), 1u);
}

// Without zenity or kdialog: the message, in the editor's window, says
// what to install; no file is written and nothing loaded.
TEST_F(EditorFileButtons, WithoutAChooserTheUserLearnsWhatToInstall) {
    StubChooser none(std::vector<std::string>{});
    synth->setParameterInt(kFilter1Type, 1);
    for (const layout::Rect* button : {&multiImport, &multiExport}) {
        click(*button);
        idle();
        const VSTGUI::CMessageBox* box = editor->messages().shownBox();
        ASSERT_NE(box, nullptr) << "the message shows in the window";
        EXPECT_NE(box->text().find("zenity"), std::string::npos);
        EXPECT_NE(box->text().find("kdialog"), std::string::npos);
        VstKeyCode enter;
        enter.virt = vst::keys::kVirtReturn;
        EXPECT_EQ(plugin->call(effEditKeyDown, 0, enter.virt, nullptr), 1) << "Return closes it";
        EXPECT_EQ(editor->messages().shownBox(), nullptr);
    }
    EXPECT_TRUE(notifier.errors().empty()) << "nothing went past the editor";
    EXPECT_EQ(synth->parameterIntValue(kFilter1Type), 1);
    EXPECT_TRUE(TempFolder::entries(files.path()).empty());
}

}  // namespace

#endif  // !_WIN32
