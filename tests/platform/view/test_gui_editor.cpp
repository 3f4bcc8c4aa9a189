// The editor base through the host's opcodes: rectangle, open, close, idle,
// keys, knob mode and edit gestures that reach the host.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "ViewTestSupport.h"
#include "platform/vst/AudioEffect.h"

namespace {

using namespace view_test;
using namespace vst;

// Global because the host callback has no parameter for user data; the test clears it before use.
std::vector<std::pair<VstInt32, VstInt32>> hostCalls;  // (opcode, index)

// Answers 0 to every opcode and records only the two edit opcodes, so other requests to the host
// don't disturb the exact comparisons below.
VstIntPtr VSTCALL recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
    if (opcode == audioMasterBeginEdit || opcode == audioMasterEndEdit) hostCalls.emplace_back(opcode, index);
    return 0;
}

// Holds an edit gesture from its press to its release.
class GestureControl : public CControl {
public:
    using CControl::CControl;
    // Opens the gesture, then has the frame track the mouse for this control, so that the release
    // arrives at onMouseUp and closes it. Each beginEdit needs its endEdit, or the host would see
    // a gesture that never finishes.
    void mouse(CDrawContext*, CPoint&, long) override {
        beginEdit();
        getFrame()->trackMouse(this);
    }
    void onMouseUp(CDrawContext*, const CPoint&, long) override { endEdit(); }
};

class TestEditor : public AEffGUIEditor {
public:
    // ERect is ordered top, left, bottom, right, while CRect takes left, top, right, bottom. So
    // {0, 0, 100, 200} is 200 wide and 100 high, the same size as the frame built in open.
    explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect = ERect{0, 0, 100, 200}; }
    bool open(void* parent) override {
        AEffGUIEditor::open(parent);
        frame = new CFrame(CRect(0, 0, 200, 100), parent, this);
        field = new CTextEdit(CRect(0, 0, 100, 20), nullptr, 1, "");
        frame->addView(field);
        frame->addView(new GestureControl(CRect(0, 50, 50, 100), nullptr, 77));
        return true;
    }
    // Releases the frame and clears the pointer, so getFrame returns null until the next open and
    // a repeated close does nothing to the frame. The views go with their frame, so field must not
    // be used after this.
    void close() override {
        if (frame) frame->forget();
        frame = nullptr;
        AEffGUIEditor::close();
    }
    // The base call has to stay: the test relies on idle to bring a changed view to the screen.
    void idle() override {
        ++idles;
        AEffGUIEditor::idle();
    }
    CTextEdit* field = nullptr;
    int idles = 0;
};

TEST(GuiEditor, HostOpcodesReachTheFrameAndGesturesReachTheHost) {
    hostCalls.clear();
    // Declared before the effect is created, so the platform is still there when deleting the
    // effect tears down the open frame at the end.
    OffscreenPlatform platform;
    auto* effect = new AudioEffectX(recordingHost, 1, 1);
    auto* editor = new TestEditor(effect);
    ASSERT_EQ(effect->getEditor(), editor) << "the editor registers itself";
    AEffect* e = effect->getAeffect();

    ERect* rect = nullptr;
    ASSERT_EQ(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 200);
    EXPECT_EQ(rect->bottom, 100);

    // Only the address matters: it serves as the parent window handle and is compared, never read
    // as a window.
    int parent = 0;
    ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &parent, 0), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(editor->getFrame()->getSystemWindow(), &parent);

    // A press held for 200 ms: one gesture for the control's tag; the
    // host's idle calls run meanwhile, the gesture open across them.
    std::vector<std::pair<VstInt32, VstInt32>> duringHold;
    // Events are scheduled by time in milliseconds and played by runUntil. The point (10, 60) lies
    // in the gesture control, which covers x 0 to 50 and y 50 to 100, and the idle call at 100
    // falls between the press at 10 and the release at 210.
    platform.press(10, CPoint(10, 60));
    platform.at(100, [&] {
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
        duringHold = hostCalls;
    });
    platform.release(210, CPoint(10, 60));
    platform.runUntil(300);
    EXPECT_EQ(duringHold, (std::vector<std::pair<VstInt32, VstInt32>>{{audioMasterBeginEdit, 77}}));
    EXPECT_EQ(hostCalls, (std::vector<std::pair<VstInt32, VstInt32>>{{audioMasterBeginEdit, 77},
                                                                      {audioMasterEndEdit, 77}}));
    EXPECT_GT(editor->idles, 0);

    // Keys reach the focused text field only.
    EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 'q', 0, nullptr, 0), 0);
    // The point (5, 5) is inside the text field, so this click gives it the focus. The same key
    // that was answered with 0 before is now taken and answered with 1.
    platform.press(400, CPoint(5, 5));
    platform.release(410, CPoint(5, 5));
    platform.runUntil(420);
    EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 'q', 0, nullptr, 0), 1);
    EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 0, 4, nullptr, 0), 1);  // return commits
    EXPECT_EQ(editor->field->text(), "q");

    EXPECT_EQ(e->dispatcher(e, effSetEditKnobMode, 0, 2, nullptr, 0), 1);
    EXPECT_EQ(editor->getKnobMode(), 2);

    // Counted before the text changes, so the rise afterwards comes from showing the new text.
    const int presents = platform.presentCount();
    editor->field->setText("new");
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
    EXPECT_GT(platform.presentCount(), presents);

    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(platform.frame(), nullptr);
    // The frame is left open on purpose, so that deleting the effect has to cope with an editor
    // that was never closed.
    ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &parent, 0), 1) << "opens again";
    delete effect;  // deletes the editor and with it the open frame
}

TEST(GuiEditor, SnapshotWritesTheFrameAsPng) {
    OffscreenPlatform platform;
    CFrame* frame = new CFrame(CRect(0, 0, 30, 20), nullptr, nullptr);
    frame->addView(new SolidView(CRect(5, 5, 15, 15), kRedCColor));
    const std::string path = ::testing::TempDir() + "frame.png";
    ASSERT_TRUE(frame->writeSnapshot(path));
    CSurface read;
    ASSERT_TRUE(read.readPng(path));
    EXPECT_EQ(read, frame->getSurface());
    // The view covers 5 to 15 both ways and has a black diagonal from (5, 5) to (14, 14). The
    // point (10, 6) is off that line, so it shows the red fill; pixelAt drops the alpha.
    EXPECT_EQ(pixelAt(read, 10, 6), 0xFF0000u);
    // The same picture as bytes in memory: the file a tool writes beside
    // the old one before renaming it over it.
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(frame->getSurface().encodePng(bytes));
    const std::string encoded = ::testing::TempDir() + "encoded.png";
    {
        // The inner block closes the stream, so all bytes are in the file before readPng opens it.
        std::ofstream out(encoded, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CSurface decoded;
    ASSERT_TRUE(decoded.readPng(encoded));
    EXPECT_EQ(decoded, frame->getSurface());
    // A surface without pixels has no picture to encode, and the call reports that with false.
    EXPECT_FALSE(CSurface().encodePng(bytes));
    std::remove(path.c_str());
    std::remove(encoded.c_str());
    frame->forget();
}

}  // namespace
