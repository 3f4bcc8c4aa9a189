/*
 * Connects the host's editor calls to a frame that a derived editor creates and releases. The
 * system window and messages_ follow open and close, while keys and the wheel count as unhandled
 * without a frame. Edit gestures travel the other way, from the frame through the effect to the
 * host.
 */
#include "platform/view/AEffGUIEditor.h"

#include "platform/vst/AudioEffect.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {
    if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
    if (frame) frame->forget();
    frame = nullptr;
}

bool AEffGUIEditor::getRect(vst::ERect** out) {
    if (!out) return false;
    *out = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
    systemWindow = parentWindow;
    messages_.windowOpened();
    return true;
}

void AEffGUIEditor::close() {
    systemWindow = nullptr;
    messages_.windowClosed();
}

void AEffGUIEditor::idle() {
    if (inIdleStuff_ || !frame) return;
    VSTGUI::SharedHold<VSTGUI::CView> hold(frame);
    const os::NotifierScope scope(&messages_);
    if (VSTGUI::PlatformWindow* window = frame->getPlatformWindow()) window->pumpEvents();
    messages_.showPending();
    // Pumping events or showing a message may have closed the editor and cleared frame, so it is
    // tested again.
    if (frame) frame->idle();
}

bool AEffGUIEditor::resizeFrame(int width, int height) {
    if (width < 0 || height < 0) return false;
    rect.left = 0;
    rect.top = 0;
    rect.right = static_cast<vst::VstInt16>(width);
    rect.bottom = static_cast<vst::VstInt16>(height);
    if (frame) frame->setSize(width, height);
    // Frame and rectangle already have the new size here, so a refusal by the host does not undo
    // them.
    auto* fx = dynamic_cast<AudioEffectX*>(effect);
    return fx && fx->sizeWindow(width, height);
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& key) { return frame && frame->onKeyDown(key) != -1; }

bool AEffGUIEditor::onKeyUp(VstKeyCode& key) { return frame && frame->onKeyUp(key) != -1; }

bool AEffGUIEditor::onWheel(float distance) { return frame && frame->onWheelAtPointer(distance); }

bool AEffGUIEditor::setKnobMode(vst::VstInt32 mode) {
    knobMode_ = mode;
    return true;
}

void AEffGUIEditor::beginEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->beginEdit(vst::VstInt32(index));
}

void AEffGUIEditor::endEdit(long index) {
    if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->endEdit(vst::VstInt32(index));
}

void AEffGUIEditor::doIdleStuff() {
    if (inIdleStuff_) return;
    inIdleStuff_ = true;
    // With the flag set, the base idle returns at once, so this call runs only what a derived
    // override adds; the frame's idle follows separately.
    idle();
    if (frame) frame->idle();
    if (effect) effect->masterIdle();
    inIdleStuff_ = false;
}
