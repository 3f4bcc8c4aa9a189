// The editor base that draws with the view kit: holds the frame, reports
// the editor rectangle, hands keys and the wheel to the frame, carries edit
// gestures from the frame to the host and shows the plug-in's messages and
// questions in the frame (FrameNotifier). A derived editor creates the
// frame in open and releases it in close.
//
// Threads: the host's editor calls and every frame callback run on the
// user-interface thread.
#pragma once

#include "platform/view/CFrame.h"
#include "platform/view/CMessageBox.h"
#include "platform/vst/AEffEditor.h"

class AEffGUIEditor : public AEffEditor, public VSTGUI::CEditorInterface {
public:
    // Registers itself as the effect's editor.
    explicit AEffGUIEditor(AudioEffect* effect);
    // Releases a frame that the derived editor left open.
    ~AEffGUIEditor() override;

    bool getRect(vst::ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    // Takes the window's pending events, shows a waiting message, runs the
    // frame's timers and repaints, unless doIdleStuff is already running.
    void idle() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    // The wheel at the current pointer.
    bool onWheel(float distance) override;
    bool setKnobMode(vst::VstInt32 mode) override;

    // CEditorInterface: gestures go to the host through the effect.
    void beginEdit(long index) override;
    void endEdit(long index) override;
    // The editor's idle (virtual), a repaint and the host's idle; not
    // re-entered. Never called from an input handler.
    void doIdleStuff();
    long getKnobMode() const override { return knobMode_; }
    // The frame's message boxes.
    os::Notifier* messageNotifier() override { return &messages_; }
    VSTGUI::FrameNotifier& messages() { return messages_; }

    VSTGUI::CFrame* getFrame() const { return frame; }
    // Resizes the open frame and its window to width × height pixels, keeps
    // the editor rectangle in step and asks the host to resize its window
    // (the host's answer: true when it did).
    bool resizeFrame(int width, int height);

protected:
    VSTGUI::CFrame* frame = nullptr;
    vst::ERect rect{};
    long knobMode_ = 0;
    bool inIdleStuff_ = false;
    VSTGUI::FrameNotifier messages_{&frame};
};
