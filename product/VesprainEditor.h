// The plug-in's editor object, made with the plug-in as hosts expect: the
// framework editor on the product's skin (main background 129, back page
// 255, 1,031 tags). The panels come with the product's layout.
//
// Threads: the host's editor calls, user-interface side (see SynthEditor.h).
#pragma once

#include "editor/SynthEditor.h"

class VesprainEditor_c : public SynthEditor_c {
public:
    // The window's width, and its height in the small layout (the one the
    // first opening shows) and in the large layout, in pixels.
    static constexpr int kWidth = 911;
    static constexpr int kSmallHeight = 567;
    static constexpr int kLargeHeight = 662;
    static constexpr int kTagCount = 1031;
    static constexpr int kMainBitmap = 129;
    static constexpr int kBackBitmap = 255;

    explicit VesprainEditor_c(Synth* plugin);
};
