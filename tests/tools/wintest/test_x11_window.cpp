// The editor in real X11 windows, through the window test host: a test
// editor made of the kit and the editor's controls, and the built plug-in's
// own editor. Needs an X display (scripts/x11-tests.sh starts a virtual one);
// without one every test is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/CMIKnob.h"
#include "platform/view/ViewKit.h"
#include "platform/vst/AudioEffect.h"
#include "product/CreateInstance.h"
#include "resources/SkinResources.h"
#include "support/SettingsSandbox.h"
#include "tools/wintest/InputInjector.h"
#include "tools/wintest/WindowHost.h"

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

// The kit's frame on the small skin background with two strip knobs, a
// text field and a layout area; control changes become automated parameter
// changes, a wheel notch steps by kWheelStep.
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
        return true;
    }
    void close() override {
        if (frame) frame->forget();
        frame = nullptr;
        dragKnob = wheelKnob = nullptr;
        field = nullptr;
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

CPoint centreOf(const CRect& r) { return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

// Pixels whose colours differ (alpha aside); the first one in where.
int differingPixels(const CSurface& a, const CSurface& b, CPoint& where) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFFu) != (b.pixel(x, y) & 0xFFFFFFu) && count++ == 0) where = CPoint(x, y);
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

TEST_F(X11Window, PluginWindowEqualsItsOffscreenRender) {
    ASSERT_TRUE(host->load(std::string(ZARVEL_PLUGIN_PATH))) << host->error();
    ASSERT_TRUE(host->openEditor()) << host->error();
    host->idleFor(3 * WindowHost::kIdleIntervalMs);
    CSurface shown;
    ASSERT_TRUE(host->capture(shown));

    // The same editor made in this process, drawn offscreen.
    OffscreenPlatform offscreen;
    AudioEffect* effect = createEffectInstance(&WindowHost::callback);
    ASSERT_NE(effect, nullptr);
    // Opened and resumed as the window host does with the library's instance.
    effect->dispatcher(vst::effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    auto* editor = dynamic_cast<AEffGUIEditor*>(effect->getEditor());
    ASSERT_NE(editor, nullptr);
    int placeholder = 0;
    ASSERT_TRUE(editor->open(&placeholder));
    for (int i = 0; i < 3; ++i) editor->idle();  // as the window host idles its editor
    CSurface rendered;
    editor->getFrame()->renderAll(rendered);
    CPoint first;
    EXPECT_EQ(differingPixels(shown, rendered, first), 0) << "first difference at " << first.x << "," << first.y;
    editor->close();
    effect->dispatcher(vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(X11Window, DragOnAKnobIsOneGestureOfRisingValues) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    const CPoint centre = centreOf(kDragKnob);
    InputInjector input(host->editorWindow());
    input.move(int(centre.x), int(centre.y)).press();
    for (int step = 1; step <= 8; ++step) input.move(int(centre.x), int(centre.y) - 8 * step);
    input.release();
    runInput(input);

    const auto records = host->records();
    EXPECT_EQ(kinds(records), (std::vector<Kind>{Kind::BeginEdit, Kind::EndEdit}));
    std::vector<float> values;
    for (const HostRecord& r : records) {
        EXPECT_EQ(r.index, kDragTag);
        if (r.kind == Kind::Automate) values.push_back(r.value);
    }
    ASSERT_GE(values.size(), 2u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "values rise with the upward drag";
    EXPECT_GT(values.back(), 0.2f + 0.2f) << "64 pixels up move the value well past its start";
    EXPECT_FLOAT_EQ(lastEffect->values[kDragTag], values.back());
    expectCaptureEqualsRender(*editor()->getFrame());
}

TEST_F(X11Window, WheelNotchesStepAKnobBothWays) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    const CPoint centre = centreOf(kWheelKnob);
    InputInjector input(host->editorWindow());
    input.move(int(centre.x), int(centre.y)).wheel(2).wheel(-1);
    runInput(input);

    std::vector<float> automated;
    for (const HostRecord& r : host->records()) {
        EXPECT_EQ(r.index, kWheelTag);
        if (r.kind == Kind::Automate) automated.push_back(r.value);
    }
    ASSERT_EQ(automated.size(), 3u);
    EXPECT_NEAR(automated[0], 0.5f + kWheelStep, 1e-6);
    EXPECT_NEAR(automated[1], 0.5f + 2 * kWheelStep, 1e-6);
    EXPECT_NEAR(automated[2], 0.5f + kWheelStep, 1e-6);
    EXPECT_EQ(kinds(host->records()), (std::vector<Kind>{Kind::BeginEdit, Kind::EndEdit, Kind::BeginEdit,
                                                         Kind::EndEdit, Kind::BeginEdit, Kind::EndEdit}));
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

TEST_F(X11Window, LayoutAreaResizesTheChildAndTheHostWindow) {
    ASSERT_TRUE(host->load(&windowTestEntry));
    ASSERT_TRUE(host->openEditor());
    host->idleFor(2 * WindowHost::kIdleIntervalMs);
    host->clearRecords();
    const CPoint centre = centreOf(kLayoutArea);
    InputInjector input(host->editorWindow());
    input.move(int(centre.x), int(centre.y)).press().release();
    runInput(input);

    const auto records = host->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, Kind::SizeWindow);
    EXPECT_EQ(records[0].width, kLargeWidth);
    EXPECT_EQ(records[0].height, kLargeHeight);
    for (const unsigned long window : {host->window(), host->editorWindow()}) {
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
    expectCaptureEqualsRender(*editor()->getFrame());
}

}  // namespace
