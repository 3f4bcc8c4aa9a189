// The plug-in's editor object, made with the plug-in as hosts expect: it
// answers the window's size. Drawing and controls come with the editor's
// window; until then opening it shows nothing.
//
// Threads: the host's editor calls, user-interface side.
#pragma once

#include "platform/vst/AEffEditor.h"

class VesprainEditor_c : public AEffEditor {
public:
    // The large frame, in pixels.
    static constexpr int kWidth = 911;
    static constexpr int kHeight = 662;

    explicit VesprainEditor_c(AudioEffect* effect);
    bool getRect(vst::ERect** rect) override;

private:
    vst::ERect rect_{};
};
