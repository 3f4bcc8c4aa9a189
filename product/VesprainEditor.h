// The plug-in's editor object, made with the plug-in as hosts expect: it
// answers the window's size. Drawing and controls come with the editor's
// window; until then opening it shows nothing.
//
// Threads: the host's editor calls, user-interface side.
#pragma once

#include "platform/vst/AEffEditor.h"

class VesprainEditor_c : public AEffEditor {
public:
    // The window's width, and its height in the small layout (the one the
    // first opening shows) and in the large layout, in pixels.
    static constexpr int kWidth = 911;
    static constexpr int kSmallHeight = 567;
    static constexpr int kLargeHeight = 662;

    explicit VesprainEditor_c(AudioEffect* effect);
    bool getRect(vst::ERect** rect) override;

private:
    vst::ERect rect_{};
};
