// Editor base of a VST 2.4 plug-in: the host's editor opcodes reach these
// virtual operations through the plug-in's dispatcher, on the user-interface
// thread.
#pragma once

#include "platform/vst/vst2abi.h"

class AudioEffect;

// The key record of the editor's key opcodes.
struct VstKeyCode {
    vst::VstInt32 character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;

    virtual bool getRect(vst::ERect** rect) {
        if (rect) *rect = nullptr;
        return false;
    }
    virtual bool open(void* parentWindow) {
        systemWindow = parentWindow;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() const { return systemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode&) { return false; }
    virtual bool onKeyUp(VstKeyCode&) { return false; }
    virtual bool onWheel(float) { return false; }
    virtual bool setKnobMode(vst::VstInt32) { return false; }

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
