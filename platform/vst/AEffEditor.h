// Editor base of a VST 2.4 plug-in: the host's editor opcodes reach these
// virtual operations through the plug-in's dispatcher, on the user-interface
// thread.
#pragma once

#include "platform/vst/vst2abi.h"

class AudioEffect;
namespace os {
class Notifier;
}

// The key record of the editor's key opcodes.
struct VstKeyCode {
    vst::VstInt32 character = 0;
    unsigned char virt = 0;
    unsigned char modifier = 0;
};

// Codes of the key record: virtual keys (virt) and modifier bits (modifier).
namespace vst::keys {
inline constexpr unsigned char kVirtBack = 1;
inline constexpr unsigned char kVirtTab = 2;
inline constexpr unsigned char kVirtReturn = 4;
inline constexpr unsigned char kVirtEscape = 6;
inline constexpr unsigned char kVirtPageDown = 8;
inline constexpr unsigned char kVirtEnd = 9;
inline constexpr unsigned char kVirtHome = 10;
inline constexpr unsigned char kVirtLeft = 11;
inline constexpr unsigned char kVirtUp = 12;
inline constexpr unsigned char kVirtRight = 13;
inline constexpr unsigned char kVirtDown = 14;
inline constexpr unsigned char kVirtPageUp = 15;
inline constexpr unsigned char kVirtEnter = 19;
inline constexpr unsigned char kVirtInsert = 21;
inline constexpr unsigned char kVirtDelete = 22;
inline constexpr unsigned char kVirtF1 = 40;
inline constexpr unsigned char kModifierShift = 1;
inline constexpr unsigned char kModifierAlternate = 2;
inline constexpr unsigned char kModifierControl = 8;
}  // namespace vst::keys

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
    // Where the messages and questions raised during this plug-in's calls
    // are shown (the editor's window); null: the process's notifier.
    virtual os::Notifier* messageNotifier() { return nullptr; }

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};
