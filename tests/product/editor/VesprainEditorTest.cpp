// The product editor through the host's opcodes.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <span>
#include <atomic>
#include <thread>

#include "editor/controls/CModulFramePl.h"
#include "editor/controls/CWaveDisplay_c.h"
#include "platform/view/CDrawContext.h"
#include "platform/view/CFrame.h"
#include "platform/view/CSurface.h"
#include "platform/view/OffscreenPlatform.h"
#include "product/Vesprain.h"
#include "product/VesprainEditor.h"
#include "product/editor/VesprainLayout.h"
#include "support/EffectDriver.h"
#include "support/OpenedProductEditor.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

using namespace test_support;

// Hosts ask for the window's size before they open it and size their window
// from the answer: it must be the layout the first opening shows.
TEST(VesprainEditor, ReportsTheSmallLayoutBeforeOpening) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    AEffect* effect = createProduct();
    ASSERT_NE(effect, nullptr);
    Driver plugin(effect);
    plugin.open();
    vst::ERect* rect = nullptr;
    ASSERT_EQ(plugin.call(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->right, 911);
    EXPECT_EQ(rect->bottom, 567);
    plugin.close();
}

// Plug-ins whose windows never open decode no skin bitmap; the first window
// that opens decodes the whole skin, a second instance's window shares it,
// and it goes with the last of those editors.
TEST(VesprainEditor, SkinIsDecodedByTheFirstWindowAndSharedByEveryInstance) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    VSTGUI::OffscreenPlatform platform;
    ASSERT_EQ(SynthEditor_c::editorInstanceCount(), 0) << "another test's editor still holds the skin";
    const int decodes = SynthEditor_c::bitmapDecodeCount();
    AEffect* first = createProduct();
    AEffect* second = createProduct();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Driver a(first), b(second);
    a.open();
    b.open();
    EXPECT_EQ(SynthEditor_c::bitmapDecodeCount(), decodes);

    auto editorOf = [](AEffect* effect) {
        return dynamic_cast<VesprainEditor_c*>(static_cast<AudioEffect*>(effect->object)->getEditor());
    };
    int parent = 0;
    ASSERT_EQ(a.call(effEditOpen, 0, 0, &parent), 1);
    const std::span<const int> skin = vesprain_layout::preloadedBitmaps();
    EXPECT_GE(SynthEditor_c::cachedBitmapCount(), int(std::set<int>(skin.begin(), skin.end()).size()));
    EXPECT_EQ(editorOf(second)->mainBitmap(), nullptr);
    const int afterFirst = SynthEditor_c::bitmapDecodeCount();
    ASSERT_EQ(b.call(effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(SynthEditor_c::bitmapDecodeCount(), afterFirst);
    EXPECT_EQ(editorOf(first)->mainBitmap(), editorOf(second)->mainBitmap());

    a.call(effEditClose);
    a.close();
    EXPECT_NE(SynthEditor_c::cachedBitmapCount(), 0);
    b.call(effEditClose);
    b.close();
    EXPECT_EQ(SynthEditor_c::cachedBitmapCount(), 0);
}

TEST(VesprainEditor, ColourSchemes) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    Vesprain_c synth{&TestHost::callback};
    auto* editor = dynamic_cast<VesprainEditor_c*>(synth.getEditor());
    ASSERT_NE(editor, nullptr);
    // Scheme 0's red from the start; knob movement follows the system setting.
    EXPECT_EQ(editor->controlColor().green, 40);
    EXPECT_EQ(editor->knobModeParameter(), 944);
    const struct {
        int scheme;
        int red, green, blue;
    } cases[] = {{1, 255, 147, 150}, {2, 255, 255, 255}, {0, 255, 40, 48}, {3, 255, 40, 48}, {-1, 255, 40, 48}};
    for (const auto& c : cases) {
        editor->applyColorScheme(c.scheme);
        const VSTGUI::CColor& colour = editor->controlColor();
        EXPECT_EQ(colour.red, c.red) << c.scheme;
        EXPECT_EQ(colour.green, c.green) << c.scheme;
        EXPECT_EQ(colour.blue, c.blue) << c.scheme;
        EXPECT_EQ(colour.alpha, 255) << c.scheme;
    }
    // Scheme 3 keeps whatever colour is current.
    editor->applyColorScheme(2);
    editor->applyColorScheme(3);
    EXPECT_EQ(editor->controlColor().green, 255);
}

// Matrix destinations: 1, 5, 9, 13, 46 are pitches; 24..27 name the depth of
// rows 0..3.
TEST(VesprainEditor, ModulationDepthScaleFollowsDepthChains) {
    const struct {
        const char* what;
        std::array<int, 8> rows;  // destination of each row
        int row;                  // the row whose scale is asked
        int scale;
    } cases[] = {
        {"pitch", {9, 0, 0, 0, 0, 0, 0, 0}, 0, 48},
        {"main pitch", {0, 0, 0, 0, 0, 0, 46, 0}, 6, 48},
        {"plain destination", {3, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"none", {-1, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"depth of a pitch row", {25, 9, 0, 0, 0, 0, 0, 0}, 0, 48},
        {"depth of a plain row", {25, 3, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"four steps to a pitch", {25, 26, 27, 1, 24, 0, 0, 0}, 4, 48},
        {"cycle", {25, 24, 0, 0, 0, 0, 0, 0}, 0, 0},
        {"row on itself", {0, 0, 26, 0, 0, 0, 0, 0}, 2, 0},
    };
    for (const auto& c : cases) {
        auto destinationOfRow = [&c](int row) { return c.rows[static_cast<std::size_t>(row)]; };
        EXPECT_EQ(VesprainEditor_c::modDepthScale(c.rows[static_cast<std::size_t>(c.row)], destinationOfRow), c.scale)
            << c.what;
    }
}

TEST(VesprainEditor, ReverbRoomTwins) {
    const int cases[][2] = {{516, 956}, {517, 957}, {519, 959}, {956, 516}, {959, 519}, {515, -1}, {520, -1}, {955, -1},
                            {960, -1}};
    for (const auto& c : cases) EXPECT_EQ(VesprainEditor_c::reverbTwinTag(c[0]), c[1]) << c[0];
}

// The product with its editor open, and the window's own questions.
class OpenedVesprainEditor : public OpenedProductEditor {
protected:
    bool rectIs(int width, int height) const {
        return editor->editorRect().right == width && editor->editorRect().bottom == height &&
               editor->getFrame()->getWidth() == width && editor->getFrame()->getHeight() == height;
    }
};

// Opening builds the window map and shows the small layout; the layout
// switch resizes the window and swaps the strips; the layout shown is
// remembered from one opening to the next.
TEST_F(OpenedVesprainEditor, OpensSmallAndSwitchesLayouts) {
    ASSERT_TRUE(editor->isEditorOpen());
    EXPECT_EQ(editor->pageRuleCount(), 54);
    EXPECT_TRUE(rectIs(911, 567));
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(1));
    ASSERT_NE(editor->getSubFrame(154), nullptr);
    EXPECT_EQ(editor->getSubFrame(154)->getWidth(), 405);
    EXPECT_EQ(editor->getSubFrame(176), editor->mainContainer());

    editor->setLargeView(true);
    EXPECT_TRUE(rectIs(911, 662));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_EQ(editor->mainContainer()->getHeight(), 662);

    plugin->call(effEditClose);
    EXPECT_FALSE(editor->isEditorOpen());
    ASSERT_EQ(plugin->call(effEditOpen, 0, 0, &parent), 1);
    EXPECT_TRUE(editor->isLargeView());
    EXPECT_TRUE(rectIs(911, 662));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));

    editor->setLargeView(false);
    EXPECT_TRUE(rectIs(911, 567));
    EXPECT_TRUE(shown(2));
    // The host heard each change of size once, and nothing for a layout
    // asked for again.
    editor->setLargeView(false);
    EXPECT_EQ(host.windowSizes, (std::vector<std::pair<int, int>>{{911, 662}, {911, 567}}));
}

// The back page is 911 x 567: opened from the large layout it shrinks the
// window once, and closing it restores the large layout with one resize.
TEST_F(OpenedVesprainEditor, BackPageReturnsToItsLayout) {

    // From the small layout: no resize at all.
    editor->toggleBackFrame();
    EXPECT_TRUE(editor->isBackShown());
    EXPECT_TRUE(editor->getFrame()->isChild(editor->backContainer()));
    editor->toggleBackFrame();
    EXPECT_FALSE(editor->isBackShown());
    EXPECT_TRUE(editor->getFrame()->isChild(editor->mainContainer()));
    EXPECT_TRUE(host.windowSizes.empty());
    EXPECT_EQ(editor->editorRect().bottom, 567);

    // From the large layout.
    editor->setLargeView(true);
    host.windowSizes.clear();
    editor->toggleBackFrame();
    EXPECT_EQ(editor->editorRect().bottom, 567);
    EXPECT_EQ(editor->getFrame()->getHeight(), 567);
    editor->toggleBackFrame();
    EXPECT_EQ(editor->editorRect().bottom, 662);
    EXPECT_TRUE(editor->isLargeView());
    EXPECT_TRUE(editor->mainContainer()->isChild(editor->getSubFrame(1)));
    EXPECT_EQ(host.windowSizes, (std::vector<std::pair<int, int>>{{911, 567}, {911, 662}}));
}

}  // namespace

namespace {

class WaveDisplayThreadTest : public test_support::OpenedProductEditor {};

// The first digital oscillator's wave display draws while the audio side
// mixes other waves into the wave ROM's slot, block after block: it draws
// whole pictures only (the thread-sanitizer build sees every sample handed
// over, none read while it is written), and it keeps drawing throughout.
TEST_F(WaveDisplayThreadTest, TheWavePictureIsDrawnWholeWhileTheAudioSideMixes) {
    plugin->rate(44100.0f);
    plugin->block(64);
    plugin->resume();
    auto* display = dynamic_cast<CWaveDisplay_c*>(editor->tagSlot(767).first);
    ASSERT_NE(display, nullptr);
    constexpr int kHostIndex = 28;  // "Dig Osc1 Wave 1": mixed where the write runs
    std::atomic<bool> mixing{true};
    std::thread audio([&] {
        for (int i = 0; i < 300; ++i) {
            plugin->setParameter(kHostIndex, i % 2 == 0 ? 0.1f : 0.9f);
            plugin->render(64);
        }
        mixing.store(false);
    });
    int draws = 0, drawn = 0;  // draws made, and those that drew the wave
    const VSTGUI::CRect size = display->getViewSize();
    while (mixing.load() || draws == 0) {
        VSTGUI::CSurface surface(int(size.right) + 1, int(size.bottom) + 1);
        VSTGUI::CDrawContext context(nullptr, &surface);
        display->draw(&context);
        ++draws;
        drawn += display->columnsDrawn() > 0 ? 1 : 0;
    }
    audio.join();
    EXPECT_GT(drawn, 0);
}

}  // namespace
