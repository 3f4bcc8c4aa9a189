// The editor in real X11 windows, through the window test host: a test
// editor made of the kit and the editor's controls, and the product's own
// editor (the built library, or the product made in this process where a
// test reaches into its editor). Needs an X display (scripts/x11-tests.sh
// starts a virtual one); without one every test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/CMIKnob.h"
#include "editor/controls/CModDepthDisp.h"
#include "platform/os/ThreadRole.h"
#include "framework/plugin/PluginEntry.h"
#include "framework/plugin/Synth.h"
#include "platform/view/ViewKit.h"
#include "platform/vst/AudioEffect.h"
#include "product/CreateInstance.h"
#include "product/VesprainEditor.h"
#include "product/editor/VesprainLayout.h"
#include "resources/SkinResources.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "tools/wintest/InputInjector.h"
#include "tools/wintest/OffscreenEditor.h"
#include "tools/wintest/WindowHost.h"

// Last: Xlib's macros would clash with names of the headers above.
#include <X11/Xlib.h>

namespace {

using namespace VSTGUI;
using wintest::HostRecord;
using wintest::InputInjector;
using wintest::WindowHost;
using Kind = HostRecord::Kind;

// Skin bitmaps: the two main backgrounds and the two knob strips.
constexpr int kMainSmall = 128;
constexpr int kMainLarge = 129;
constexpr int kKnobLarge = 130;
constexpr int kKnobSmall = 131;
constexpr int kKnobFrames = 65;
constexpr int kSmallWidth = 911;
constexpr int kSmallHeight = 567;
constexpr int kLargeWidth = 911;
constexpr int kLargeHeight = 662;

constexpr int kDragTag = 0;
constexpr int kWheelTag = 1;
constexpr int kParams = 2;
// What one wheel notch adds to a parameter.
constexpr float kWheelStep = 0.05f;

const CRect kDragKnob(200, 200, 239, 239);
const CRect kWheelKnob(400, 200, 430, 230);
const CRect kLayoutArea(850, 10, 900, 40);
const CRect kField(200, 300, 330, 316);
// Menus whose lists open below them (room below), above them (room only
// above) and moved up over them (no room either way), with their entry counts.
enum class ListPlace { BelowMenu, AboveMenu, MovedUp };
struct TestMenu {
    const char* name;
    CRect rect;
    int entries;
    ListPlace place;
};
const TestMenu kMenus[] = {
    {"below", CRect(40, 40, 120, 54), 10, ListPlace::BelowMenu},
    {"above", CRect(40, 520, 120, 534), 10, ListPlace::AboveMenu},
    {"moved", CRect(600, 280, 680, 294), 40, ListPlace::MovedUp},
};
constexpr int kMenuTagBase = 20;
// A place on the test editor's background, clear of every control and list.
const CPoint kBackground(300, 120);
// A place on the product's small layout where no control lies.
const CPoint kEditorBackground(250, 540);

class WindowTestEffect;
WindowTestEffect* lastEffect = nullptr;

// Presses switch the editor to the large layout.
class LayoutArea : public CView {
public:
    LayoutArea(const CRect& size, std::function<void()> action) : CView(size), action_(std::move(action)) {}
    void mouse(CDrawContext*, CPoint&, long) override { action_(); }

private:
    std::function<void()> action_;
};

// Records the entries picked in the menus.
class MenuPicks : public CControlListener {
public:
    void valueChanged(CDrawContext*, CControl* control) override {
        picks.emplace_back(int(control->getTag()), static_cast<COptionMenu*>(control)->getCurrent());
    }
    std::vector<std::pair<int, long>> picks;
};

// The kit's frame on the small skin background with two strip knobs, a
// text field, a layout area and the menus of kMenus; control changes become
// automated parameter changes, a wheel notch steps by kWheelStep.
class WindowTestEditor : public AEffGUIEditor, public CControlListenerPl {
public:
    explicit WindowTestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect = vst::ERect{0, 0, kSmallHeight, kSmallWidth}; }

    bool open(void* parent) override {
        AEffGUIEditor::open(parent);
        rect = vst::ERect{0, 0, kSmallHeight, kSmallWidth};
        frame = new CFrame(CRect(0, 0, kSmallWidth, kSmallHeight), parent, this);
        setFrameBackground(kMainSmall);
        dragKnob = addKnob(kDragKnob, kDragTag, kKnobLarge);
        wheelKnob = addKnob(kWheelKnob, kWheelTag, kKnobSmall);
        field = new CTextEdit(kField, nullptr, 9, "Window test");
        frame->addView(field);
        frame->addView(new LayoutArea(kLayoutArea, [this] {
            setFrameBackground(kMainLarge);
            resizeFrame(kLargeWidth, kLargeHeight);
        }));
        for (std::size_t m = 0; m < std::size(kMenus); ++m) {
            auto* menu = new COptionMenu(kMenus[m].rect, &menuPicks, kMenuTagBase + long(m));
            menu->setFontColor(kWhiteCColor);
            for (int i = 0; i < kMenus[m].entries; ++i) menu->addEntry(("Entry " + std::to_string(i)).c_str());
            frame->addView(menu);
            menus[m] = menu;
        }
        return true;
    }
    void close() override {
        if (frame) frame->forget();
        frame = nullptr;
        dragKnob = wheelKnob = nullptr;
        field = nullptr;
        for (COptionMenu*& menu : menus) menu = nullptr;
        AEffGUIEditor::close();
    }
    void valueChanged(CDrawContext*, CControl* control) override {
        auto* c = static_cast<CControlPl*>(control);
        const int tag = int(c->getTag());
        float value = effect->getParameter(tag);
        int taken = 0;
        float edited = 0.0f;
        if (c->stepUp || c->stepDown)
            value = std::clamp(value + (c->stepUp ? kWheelStep : -kWheelStep), 0.0f, 1.0f);
        else if (c->takeChangedValue(taken, edited))
            value = edited;
        else
            return;
        effect->setParameterAutomated(tag, value);
        c->setValue(value);
    }

    CMIKnob* dragKnob = nullptr;
    CMIKnob* wheelKnob = nullptr;
    CTextEdit* field = nullptr;
    COptionMenu* menus[std::size(kMenus)] = {};
    MenuPicks menuPicks;

private:
    void setFrameBackground(int id) {
        auto* bitmap = new CBitmap(id);
        frame->setBackground(bitmap);
        bitmap->forget();
    }
    CMIKnob* addKnob(const CRect& size, int tag, int strip) {
        auto* image = new CBitmap(strip);
        auto* knob = new CMIKnob(size, this, tag, nullptr, image, kKnobFrames, 300.0f, 0.0f, true);
        image->forget();
        knob->setCircularMode(false);
        knob->setValue(effect->getParameter(tag));
        frame->addView(knob);
        return knob;
    }
};

class WindowTestEffect : public AudioEffectX {
public:
    explicit WindowTestEffect(vst::HostCallback host) : AudioEffectX(host, 1, kParams) {
        testEditor = new WindowTestEditor(this);
        lastEffect = this;
    }
    ~WindowTestEffect() override {
        if (lastEffect == this) lastEffect = nullptr;
    }
    void setParameter(vst::VstInt32 index, float value) override {
        if (index >= 0 && index < kParams) values[index] = value;
    }
    float getParameter(vst::VstInt32 index) override { return index >= 0 && index < kParams ? values[index] : 0.0f; }

    float values[kParams] = {0.2f, 0.5f};
    WindowTestEditor* testEditor;
};

vst::AEffect* VSTCALL windowTestEntry(vst::HostCallback host) { return (new WindowTestEffect(host))->getAeffect(); }

// The product made in this process, through the library's entry function.
vst::AEffect* VSTCALL productEntry(vst::HostCallback host) { return pluginMain(host, &createEffectInstance); }

CPoint centreOf(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Pixels whose colours differ (alpha aside); the first one in where.
int differingPixels(const CSurface& a, const CSurface& b, CPoint& where) {
    int x = 0;
    int y = 0;
    const int count = wintest::differingPixels(a, b, x, y);
    where = CPoint(x, y);
    return count;
}

std::vector<Kind> kinds(const std::vector<HostRecord>& records) {
    std::vector<Kind> out;
    for (const HostRecord& r : records)
        if (r.kind != Kind::Automate && (out.empty() || out.back() != r.kind || r.kind == Kind::SizeWindow))
            out.push_back(r.kind);
    return out;
}

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < skinResourceCount(); ++i)
            registerBitmapResource(skinResources()[i].id, skinResources()[i].data, skinResources()[i].size);
        host = std::make_unique<WindowHost>();
        if (!host->connected()) GTEST_SKIP() << "no X display";
        errorsBefore = WindowHost::xErrors();
    }
    void TearDown() override {
        if (host) host->unload();
        if (host && host->connected()) {
            EXPECT_EQ(WindowHost::xErrors(), errorsBefore) << "X errors";
        }
        host.reset();
        clearBitmapResources();
    }

    WindowTestEditor* editor() const { return lastEffect ? lastEffect->testEditor : nullptr; }

    // The editor of the product the host loaded through productEntry.
    VesprainEditor_c* productEditor() const {
        auto* effect = host->effect() ? static_cast<AudioEffect*>(host->effect()->object) : nullptr;
        return effect ? dynamic_cast<VesprainEditor_c*>(effect->getEditor()) : nullptr;
    }

    // The host index of the product's first parameter named name, or -1.
    int productParameter(const char* name) {
        for (int i = 0; i < host->effect()->numParams; ++i) {
            char text[kParameterNameSize] = {};
            host->dispatch(vst::effGetParamName, i, 0, text);
            if (std::string(text) == name) return i;
        }
        return -1;
    }

    // Loads the product in this process, sets the parameter named name (when
    // given) to start, opens the editor with linear knobs and answers the
    // frame rectangle of the layout table's control def (relative to its
    // container at origin) and the parameter's host index. Skips the test
    // when the editor has not placed that control there.
    void openProductAt(const vesprain_layout::ControlDef& def, CPoint origin, const char* name, float start,
                       CRect& area, int& index) {
        ASSERT_TRUE(host->load(&productEntry)) << host->error();
        index = -1;
        if (name) {
            index = productParameter(name);
            ASSERT_GE(index, 0) << name;
            host->effect()->setParameter(host->effect(), index, start);
        }
        ASSERT_TRUE(host->openEditor()) << host->error();
        host->dispatch(vst::effSetEditKnobMode, 0, kLinearKnobs);
        host->idleFor(2 * WindowHost::kIdleIntervalMs);
        area = CRect(def.rect.left, def.rect.top, def.rect.right, def.rect.bottom);
        area.offset(origin.x, origin.y);
        const CPoint centre = centreOf(area);
        auto* control = dynamic_cast<CControl*>(productEditor()->getFrame()->getViewAt(centre, true));
        if (!control || control->getTag() != def.tag)
            FAIL() << "the product editor places no control of tag " << def.tag << " at " << centre.x << ","
                   << centre.y;
        host->clearRecords();
    }

    // Drags from the centre of area upwards, eight steps of 8 pixels.
    void dragUp(const CRect& area) {
        const CPoint centre = centreOf(area);
        InputInjector input(host->editorWindow());
        input.move(int(centre.x), int(centre.y)).press();
        for (int step = 1; step <= 8; ++step) input.move(int(centre.x), int(centre.y) - 8 * step);
        input.release();
        runInput(input);
    }

    // The records are one gesture on index: begin edit, automated values
    // that rise from start, end edit; the parameter holds the last value.
    void expectOneRisingGesture(int index, float start) {
        const auto records = host->records();
        EXPECT_EQ(kinds(records), (std::vector<Kind>{Kind::BeginEdit, Kind::EndEdit}));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().kind, Kind::BeginEdit) << "nothing is automated before the gesture begins";
        EXPECT_EQ(records.back().kind, Kind::EndEdit) << "nothing is automated after the gesture ends";
        std::vector<float> values;
        for (const HostRecord& r : records) {
            EXPECT_EQ(r.index, index);
            if (r.kind == Kind::Automate) values.push_back(r.value);
        }
        ASSERT_GE(values.size(), 2u);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "values rise with the upward drag";
        EXPECT_GT(values.front(), start - 1e-6f);
        EXPECT_GT(values.back(), start + 0.1f) << "64 pixels up move the value well past its start";
        // A parameter of steps holds the step nearest the value.
        EXPECT_NEAR(host->effect()->getParameter(host->effect(), index), values.back(), kParameterStepTolerance);
    }

    // Wheel notches up, up, down on area: two steps up from start, then one
    // back to the first step's value (within half a step: a parameter of
    // steps rounds what it holds); one gesture per notch.
    void expectWheelSteps(const CRect& area, int index, float start) {
        const CPoint centre = centreOf(area);
        InputInjector input(host->editorWindow());
        input.move(int(centre.x), int(centre.y)).wheel(2).wheel(-1);
        runInput(input);
        std::vector<float> automated;
        for (const HostRecord& r : host->records()) {
            EXPECT_EQ(r.index, index);
            // A notch may automate its value more than once.
            if (r.kind == Kind::Automate && (automated.empty() || automated.back() != r.value))
                automated.push_back(r.value);
        }
        ASSERT_EQ(automated.size(), 3u);
        const float step = automated[0] - start;
        EXPECT_GT(step, 0.0f);
        EXPECT_GT(automated[1], automated[0]);
        EXPECT_NEAR(automated[2], automated[0], 0.5f * step);
        EXPECT_EQ(kinds(host->records()), (std::vector<Kind>{Kind::BeginEdit, Kind::EndEdit, Kind::BeginEdit,
                                                             Kind::EndEdit, Kind::BeginEdit, Kind::EndEdit}));
    }

    // A press on area asks the host once for the large layout's size, and
    // the host window, the editor's window and the editor rectangle have it.
    void expectPressResizesToLargeLayout(const CRect& area) {
        const CPoint centre = centreOf(area);
        InputInjector input(host->editorWindow());
        input.move(int(centre.x), int(centre.y)).press().release();
        runInput(input);
        int sizeRequests = 0;
        for (const HostRecord& r : host->records()) {
            if (r.kind != Kind::SizeWindow) continue;
            ++sizeRequests;
            EXPECT_EQ(r.width, kLargeWidth);
            EXPECT_EQ(r.height, kLargeHeight);
        }
        EXPECT_EQ(sizeRequests, 1);
        for (const wintest::NativeWindow window : {host->window(), host->editorWindow()}) {
            int width = 0;
            int height = 0;
            ASSERT_TRUE(host->windowSize(window, width, height));
            EXPECT_EQ(width, kLargeWidth);
            EXPECT_EQ(height, kLargeHeight);
        }
        vst::ERect* rect = nullptr;
        host->dispatch(vst::effEditGetRect, 0, 0, &rect);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->bottom - rect->top, kLargeHeight) << "the editor rectangle follows";
    }

    // The window's pixels against the frame drawn afresh offscreen.
    void expectCaptureEqualsRender(CFrame& frame) {
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
        CSurface shown;
        ASSERT_TRUE(host->capture(shown));
        CSurface rendered;
        frame.renderAll(rendered);
        CPoint first;
        EXPECT_EQ(differingPixels(shown, rendered, first), 0)
            << "window " << shown.width() << "x" << shown.height() << ", render " << rendered.width() << "x"
            << rendered.height() << ", first difference at " << first.x << "," << first.y;
    }

    void runInput(InputInjector& input) {
        ASSERT_TRUE(input.usable()) << "no XTest";
        input.start();
        EXPECT_TRUE(host->idleUntil([&] { return input.done(); }, kInputTimeoutMs));
        input.join();
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
    }

    static constexpr int kInputTimeoutMs = 20000;
    static constexpr int kParameterNameSize = 64;
    // How far a parameter's held value may be from the value written to it.
    static constexpr float kParameterStepTolerance = 0.01f;
    // The host's knob mode for linear (vertical) drags.
    static constexpr int kLinearKnobs = 2;
    testing_support::SettingsSandbox settings;
    std::unique_ptr<WindowHost> host;
    int errorsBefore = 0;
};

TEST_F(X11Window, OpenCloseAndReopenThreeTimesLeavesNoWindowAndNoError) {
    struct Case {
        const char* name;
        std::function<bool()> load;
        int width;
        int height;
    };
    const Case cases[] = {
        {"test editor", [&] { return host->load(&windowTestEntry); }, kSmallWidth, kSmallHeight},
        {"plug-in", [&] { return host->load(std::string(ZARVEL_PLUGIN_PATH)); }, kSmallWidth, kSmallHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.load()) << host->error();
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(host->openEditor()) << host->error();
            EXPECT_EQ(host->childCount(), 1);
            int width = 0;
            int height = 0;
            ASSERT_TRUE(host->windowSize(host->editorWindow(), width, height));
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            host->idleFor(5 * WindowHost::kIdleIntervalMs);
            host->closeEditor();
            host->idle();
            EXPECT_EQ(host->childCount(), 0) << "the editor's window is gone after close";
        }
        host->unload();
        EXPECT_EQ(WindowHost::xErrors(), errorsBefore);
    }
}

TEST_F(X11Window, CaptureEqualsOffscreenRenderBeforeAndAfterAChange) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    ASSERT_NE(editor(), nullptr);
    CFrame& frame = *editor()->getFrame();
    expectCaptureEqualsRender(frame);
    // A changed value reaches the window through the incremental repaint.
    editor()->dragKnob->setValue(0.9f);
    expectCaptureEqualsRender(frame);
    CSurface shown;
    ASSERT_TRUE(host->capture(shown));
    CSurface before;
    editor()->dragKnob->setValue(0.2f);
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    ASSERT_TRUE(host->capture(before));
    CPoint first;
    EXPECT_GT(differingPixels(shown, before, first), 0) << "the knob's picture depends on its value";
}

// The window against the product drawn offscreen in this process, opened and
// idled as the window host does and given the shown state (the built library
// loads the factory bank beside it, this process none): the built library in
// the small layout, and the product made in this process switched to the
// large layout.
TEST_F(X11Window, ProductWindowEqualsItsOffscreenRenderInBothLayouts) {
    struct Case {
        const char* name;
        bool library;
        bool large;
        int height;
    };
    const Case cases[] = {{"library, small layout", true, false, kSmallHeight},
                          {"in process, large layout", false, true, kLargeHeight}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.library ? host->load(std::string(ZARVEL_PLUGIN_PATH)) : host->load(&productEntry))
            << host->error();
        ASSERT_TRUE(host->openEditor()) << host->error();
        auto toLayout = [&c](AEffGUIEditor& editor) { dynamic_cast<VesprainEditor_c&>(editor).setLargeView(c.large); };
        if (!c.library) toLayout(*productEditor());
        host->idleFor(3 * WindowHost::kIdleIntervalMs);
        CSurface shown;
        ASSERT_TRUE(host->capture(shown));
        EXPECT_EQ(shown.width(), kLargeWidth);
        EXPECT_EQ(shown.height(), c.height);
        void* data = nullptr;
        const auto size = host->dispatch(vst::effGetChunk, 0, 0, &data);
        ASSERT_GT(size, 0);
        const std::vector<std::uint8_t> state(static_cast<std::uint8_t*>(data),
                                              static_cast<std::uint8_t*>(data) + size);
        host->unload();

        CSurface rendered;
        std::string error;
        ASSERT_TRUE(wintest::renderEditorOffscreen(&createEffectInstance, rendered, error, toLayout, state)) << error;
        CPoint first;
        EXPECT_EQ(differingPixels(shown, rendered, first), 0) << "first difference at " << first.x << "," << first.y;
    }
}

TEST_F(X11Window, KeysReachTheTextFieldThatAPressFocused) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    const CPoint centre = centreOf(kField);
    InputInjector input(host->editorWindow());
    input.move(int(centre.x), int(centre.y)).press().release();
    for (int i = 0; i < 4; ++i) input.key("BackSpace");
    input.key("o").key("k").key("Return");
    runInput(input);
    EXPECT_EQ(editor()->field->text(), "Window ok");
    EXPECT_EQ(editor()->getFrame()->getFocusView(), nullptr) << "Return ends the edit";
}

TEST_F(X11Window, DragOnAKnobIsOneGestureOfRisingValues) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    dragUp(kDragKnob);
    expectOneRisingGesture(kDragTag, 0.2f);
    expectCaptureEqualsRender(*editor()->getFrame());
}

TEST_F(X11Window, WheelNotchesStepAKnobBothWays) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    expectWheelSteps(kWheelKnob, kWheelTag, 0.5f);
    EXPECT_NEAR(lastEffect->values[kWheelTag], 0.5f + kWheelStep, 1e-6) << "two steps of the test editor up, one down";
}

TEST_F(X11Window, LayoutAreaResizesTheChildAndTheHostWindow) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    expectPressResizesToLargeLayout(kLayoutArea);
    expectCaptureEqualsRender(*editor()->getFrame());
}

// A click on a menu leaves its list open, wherever the list opens: below the
// menu, above it, or moved up over it so that an entry lies under the
// pointer. An entry is picked by a further click on it, by a drag onto it, or
// by a click on the entry that lay under the pointer; a second click on a
// menu whose list is not under the pointer dismisses the list.
TEST_F(X11Window, AClickOnAMenuLeavesItsListOpenUntilAnEntryIsChosen) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    constexpr long kTarget = 3;
    enum class Gesture { ClickThenClickEntry, DragOntoEntry, ClickTwiceInPlace };
    for (std::size_t m = 0; m < std::size(kMenus); ++m) {
        const TestMenu& menu = kMenus[m];
        SCOPED_TRACE(menu.name);
        const PopupLayout list = editor()->menus[m]->layoutPopup(menu.rect, editor()->getFrame()->getViewSize());
        const CPoint onMenu = centreOf(menu.rect);
        const long underPointer = list.itemAt(onMenu, menu.entries);
        switch (menu.place) {
            case ListPlace::BelowMenu:
                EXPECT_EQ(list.rect.top, menu.rect.bottom);
                break;
            case ListPlace::AboveMenu:
                EXPECT_EQ(list.rect.bottom, menu.rect.top);
                break;
            case ListPlace::MovedUp:
                EXPECT_EQ(list.rect.bottom, kSmallHeight);
                EXPECT_GE(underPointer, 0) << "the moved list covers the pointer";
                EXPECT_NE(underPointer, kTarget);
                break;
        }
        const CPoint onTarget = centreOf(list.itemRect(kTarget));
        struct Case {
            Gesture gesture;
            std::vector<std::pair<int, long>> picks;
        };
        const int tag = kMenuTagBase + int(m);
        const std::vector<std::pair<int, long>> none;
        const Case cases[] = {
            {Gesture::ClickThenClickEntry, {{tag, kTarget}}},
            {Gesture::DragOntoEntry, {{tag, kTarget}}},
            {Gesture::ClickTwiceInPlace, underPointer >= 0 ? std::vector{std::pair{tag, underPointer}} : none},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.gesture));
            editor()->menuPicks.picks.clear();
            InputInjector input(host->editorWindow());
            input.move(int(onMenu.x), int(onMenu.y)).press();
            if (c.gesture == Gesture::DragOntoEntry) input.move(int(onTarget.x), int(onTarget.y));
            input.release().pause(100);
            if (c.gesture == Gesture::ClickThenClickEntry) input.move(int(onTarget.x), int(onTarget.y));
            if (c.gesture != Gesture::DragOntoEntry) input.press().release().pause(100);
            // Ends a list still open.
            input.move(int(kBackground.x), int(kBackground.y)).press().release();
            runInput(input);
            EXPECT_EQ(editor()->menuPicks.picks, c.picks);
            EXPECT_FALSE(editor()->getFrame()->isModal());
        }
    }
    expectCaptureEqualsRender(*editor()->getFrame());
}

// The product's own controls, found through its layout tables: the glide
// time knob and the master level knob of the main container (at the frame's
// origin), and the compact strip's touch area for the large layout.
const vesprain_layout::ControlDef& layoutControl(vesprain_layout::ControlTable table, int tag, int command = 0) {
    const auto def = std::find_if(table.begin(), table.end(), [&](const vesprain_layout::ControlDef& d) {
        return command ? d.kind == vesprain_layout::ControlKind::TouchArea && d.command == command : d.tag == tag;
    });
    EXPECT_NE(def, table.end()) << "tag " << tag << ", command " << command;
    return def != table.end() ? *def : table.front();
}

constexpr int kGlideTimeTag = 506;
constexpr int kMasterLevelTag = 497;

TEST_F(X11Window, ProductKnobDragIsOneGestureOfRisingValues) {
    CRect area;
    int index = -1;
    openProductAt(layoutControl(vesprain_layout::glideControls(), kGlideTimeTag), CPoint(0, 0), "Glide Time", 0.2f,
                  area, index);
    if (HasFatalFailure() || IsSkipped()) return;
    dragUp(area);
    expectOneRisingGesture(index, 0.2f);
    expectCaptureEqualsRender(*productEditor()->getFrame());
}

TEST_F(X11Window, ProductWheelStepsAKnobBothWays) {
    CRect area;
    int index = -1;
    openProductAt(layoutControl(vesprain_layout::mainStripControls(), kMasterLevelTag), CPoint(0, 0), "Master Level",
                  0.5f, area, index);
    if (HasFatalFailure() || IsSkipped()) return;
    expectWheelSteps(area, index, 0.5f);
}

TEST_F(X11Window, ProductTouchAreaResizesTheChildAndTheHostWindowToTheLargeLayout) {
    namespace layout = vesprain_layout;
    const layout::SubFrameDef* strip = layout::findSubFrame(layout::kCompactStrip);
    ASSERT_NE(strip, nullptr);
    CRect area;
    int index = -1;
    openProductAt(layoutControl(layout::compactStripControls(), 0, layout::kCommandLargeLayout),
                  CPoint(strip->x, strip->y), nullptr, 0.0f, area, index);
    if (HasFatalFailure() || IsSkipped()) return;
    expectPressResizesToLargeLayout(area);
    EXPECT_TRUE(productEditor()->isLargeView());
    expectCaptureEqualsRender(*productEditor()->getFrame());
}

// The first depth display of the product's window that a press at its
// centre reaches, or null.
CModDepthDisp* shownDepthDisplay(CFrame& frame, CView* view) {
    if (!view->isVisible()) return nullptr;
    if (auto* display = dynamic_cast<CModDepthDisp*>(view)) {
        const CRect r = display->frameRect();
        return frame.getViewAt(centreOf(r), true) == display ? display : nullptr;
    }
    if (view->isContainer())
        for (CView* child : static_cast<CViewContainer*>(view)->children())
            if (CModDepthDisp* found = shownDepthDisplay(frame, child)) return found;
    return nullptr;
}

// Double clicks on a modulation depth display: the first sets the depth to
// zero, the next brings the depth back, the third sets it to zero again.
TEST_F(X11Window, DoubleClicksOnADepthDisplayAlternateBetweenZeroAndTheDepth) {
    ASSERT_TRUE(host->load(&productEntry)) << host->error();
    ASSERT_TRUE(host->openEditor()) << host->error();
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    CFrame& frame = *productEditor()->getFrame();
    CModDepthDisp* display = shownDepthDisplay(frame, &frame);
    ASSERT_NE(display, nullptr) << "the window shows no depth display";
    // The matrix depths are hidden from the host: written and read as the
    // editor does, through the plug-in.
    auto* synth = dynamic_cast<Synth*>(static_cast<AudioEffect*>(host->effect()->object));
    ASSERT_NE(synth, nullptr);
    const int index = int(display->getTag());
    constexpr float kDepth = 0.06f;  // bipolar: stored (depth + 1) / 2
    {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        synth->setParameterAutomated(index, (kDepth + 1.0f) / 2.0f);
    }
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    const auto depth = [&] { return 2.0f * synth->getParameterValue(index) - 1.0f; };
    const float start = depth();
    ASSERT_NEAR(start, kDepth, 0.01f);

    const CPoint centre = centreOf(display->frameRect());
    std::vector<float> depths;
    for (int i = 0; i < 3; ++i) {
        InputInjector input(host->editorWindow());
        input.move(int(centre.x), int(centre.y)).press().release().press().release();
        // Beyond the double-click time: the next pair is a double click of its own.
        input.pause(700);
        runInput(input);
        depths.push_back(depth());
    }
    ASSERT_EQ(depths.size(), 3u);
    EXPECT_NEAR(depths[0], 0.0f, 1e-4f);
    EXPECT_NEAR(depths[1], start, 1e-4f) << "the second double click brings the depth back";
    EXPECT_NEAR(depths[2], 0.0f, 1e-4f);
}

// An arrow key typed into the window reaches the plug-in when no view takes
// it: the right arrow steps the layer to the next preset of its folder, the
// left arrow back.
TEST_F(X11Window, ArrowKeysTypedIntoTheWindowStepThePresetThroughItsFolder) {
    ASSERT_TRUE(host->load(&productEntry)) << host->error();
    auto* synth = dynamic_cast<Synth*>(static_cast<AudioEffect*>(host->effect()->object));
    ASSERT_NE(synth, nullptr);
    testing_support::TempFolder files;
    const std::string folder = files.makeFolder("Pads");
    {
        const os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        for (const char* name : {"a", "b", "c"})
            ASSERT_GT(synth->saveProgramFile(0, (folder + "/" + name + ".fxp").c_str()), 0) << name;
        ASSERT_GT(synth->loadProgramFile(0, (folder + "/a.fxp").c_str()), 0);
    }
    ASSERT_TRUE(host->openEditor()) << host->error();
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    ASSERT_EQ(dynamic_cast<CControl*>(productEditor()->getFrame()->getViewAt(kEditorBackground, true)), nullptr);
    const auto preset = [&] {
        const std::string path = synth->layerPresetPath(0) ? synth->layerPresetPath(0) : "";
        return path.substr(path.find_last_of('/') + 1);
    };
    ASSERT_EQ(preset(), "a.fxp");

    struct Step {
        const char* key;
        const char* preset;
    };
    const Step steps[] = {{"Right", "b.fxp"}, {"Right", "c.fxp"}, {"Left", "b.fxp"}};
    for (const Step& step : steps) {
        InputInjector input(host->editorWindow());
        // The keyboard goes to the window under the pointer.
        input.move(int(kEditorBackground.x), int(kEditorBackground.y)).key(step.key);
        runInput(input);
        EXPECT_EQ(preset(), step.preset) << step.key;
    }
}

// ---- X errors ----

// An X connection of the host's, with the windows it makes and destroys.
class HostConnection {
public:
    HostConnection() : display_(static_cast<Display*>(WindowHost::openXDisplay())) {}
    ~HostConnection() {
        if (display_) XCloseDisplay(display_);
    }
    bool connected() const { return display_ != nullptr; }
    Window makeWindow() {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 150, 0, 0, 0);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }
    void destroy(Window window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }
    // A request that fails (BadWindow), reported to the process's handler.
    void fail() {
        const Window gone = makeWindow();
        destroy(gone);
        XMapWindow(display_, gone);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The process's Xlib error handler now.
XErrorHandler currentErrorHandler() {
    const XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    return current;
}

// A handler installed over others that passes every error on.
XErrorHandler beneathLaterHandler = nullptr;
int laterHandlerErrors = 0;
int laterHandler(Display* display, XErrorEvent* event) {
    ++laterHandlerErrors;
    return beneathLaterHandler ? beneathLaterHandler(display, event) : 0;
}

// Xlib has one error handler per process. The editors' handler keeps the
// errors of their own connections and passes the host's on: while two
// editors are open, the host's errors reach the host's handler, and an
// editor whose parent went does not disturb the other; the host's handler
// is back when the last editor closes, and a handler the host installed over
// the editors' stays on top.
TEST_F(X11Window, EditorsKeepTheirOwnXErrorsAndPassTheHostsOn) {
    HostConnection connection;
    ASSERT_TRUE(connection.connected());
    const XErrorHandler hostHandler = currentErrorHandler();
    int expectedErrors = errorsBefore;
    const Window parents[2] = {connection.makeWindow(), connection.makeWindow()};
    const CRect size(0, 0, 100, 80);
    CFrame* first = new CFrame(size, reinterpret_cast<void*>(parents[0]), nullptr);
    CFrame* second = new CFrame(size, reinterpret_cast<void*>(parents[1]), nullptr);
    ASSERT_NE(first->getPlatformWindow(), nullptr);
    ASSERT_NE(second->getPlatformWindow(), nullptr);
    EXPECT_NE(currentErrorHandler(), hostHandler);

    connection.fail();
    EXPECT_EQ(WindowHost::xErrors(), ++expectedErrors) << "the host's error reaches the host's handler";

    // The first editor's parent goes: its window closes itself at its next
    // use, and its errors stay its own.
    connection.destroy(parents[0]);
    CPoint where;
    first->getCurrentLocation(where);
    first->idle();
    EXPECT_TRUE(first->getPlatformWindow()->inputExhausted());
    EXPECT_FALSE(second->getPlatformWindow()->inputExhausted());
    EXPECT_EQ(WindowHost::xErrors(), expectedErrors);
    first->forget();
    connection.fail();
    EXPECT_EQ(WindowHost::xErrors(), ++expectedErrors);
    second->forget();
    EXPECT_EQ(currentErrorHandler(), hostHandler) << "the last editor to close puts the host's handler back";

    // A handler the host installs while an editor is open stays on top.
    CFrame* third = new CFrame(size, reinterpret_cast<void*>(parents[1]), nullptr);
    laterHandlerErrors = 0;
    beneathLaterHandler = XSetErrorHandler(&laterHandler);
    third->forget();
    EXPECT_EQ(currentErrorHandler(), &laterHandler);
    connection.fail();
    EXPECT_EQ(laterHandlerErrors, 1);
    EXPECT_EQ(WindowHost::xErrors(), ++expectedErrors) << "passed on down to the host's handler";
    XSetErrorHandler(beneathLaterHandler);
    connection.destroy(parents[1]);
    errorsBefore = expectedErrors;
}

// Hosts that handle no X error (Xlib's default handler ends the process)
// and treat the editor's parent badly. Each runs in a child process, which
// must end normally, with the editor opening again afterwards.
enum class Hostility { DestroyParentThenIdle, DestroyParentThenClose, ParentIsAStaleWindow, ParentIsAPointer };

// 0 when the host lived through it all, else the step that failed.
int runHostileHost(Hostility hostility) {
    testing_support::SettingsSandbox settings;
    WindowHost host(WindowHost::XErrors::EndProcess);
    if (!host.connected() || !host.load(std::string(ZARVEL_PLUGIN_PATH))) {
        std::fprintf(stderr, "no host: %s\n", host.error().c_str());
        return 2;
    }
    switch (hostility) {
        case Hostility::DestroyParentThenIdle:
        case Hostility::DestroyParentThenClose:
            if (!host.openEditor()) return 3;
            host.idleFor(5 * WindowHost::kIdleIntervalMs);
            host.replaceWindow();
            if (hostility == Hostility::DestroyParentThenIdle) host.idleFor(5 * WindowHost::kIdleIntervalMs);
            host.closeEditor();
            break;
        case Hostility::ParentIsAStaleWindow:
        case Hostility::ParentIsAPointer: {
            // The id of a window that is gone, or a host's pointer passed for a window.
            static int pointee = 0;
            void* parent = static_cast<void*>(&pointee);
            HostConnection connection;
            if (hostility == Hostility::ParentIsAStaleWindow) {
                const Window gone = connection.makeWindow();
                connection.destroy(gone);
                parent = reinterpret_cast<void*>(gone);
            }
            if (host.dispatch(vst::effEditOpen, 0, 0, parent) != 0) return 4;
            host.dispatch(vst::effEditIdle);
            host.dispatch(vst::effEditClose);
            break;
        }
    }
    host.idleFor(WindowHost::kIdleIntervalMs);
    // The editor opens again, into a window of the host's.
    if (!host.openEditor()) return 5;
    host.idleFor(5 * WindowHost::kIdleIntervalMs);
    if (host.childCount() != 1) return 6;
    host.closeEditor();
    host.unload();
    std::fprintf(stderr, "host alive\n");
    return 0;
}

TEST(X11WindowHostileHost, AnXErrorOnTheEditorsConnectionNeverEndsTheHost) {
    if (!HostConnection().connected()) GTEST_SKIP() << "no X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, Hostility> cases[] = {
        {"parent destroyed, then idle and close", Hostility::DestroyParentThenIdle},
        {"parent destroyed, then close", Hostility::DestroyParentThenClose},
        {"parent is a window that is gone", Hostility::ParentIsAStaleWindow},
        {"parent is a pointer", Hostility::ParentIsAPointer},
    };
    for (const auto& [name, hostility] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(std::exit(runHostileHost(hostility)), ::testing::ExitedWithCode(0), "host alive");
    }
}

}  // namespace
