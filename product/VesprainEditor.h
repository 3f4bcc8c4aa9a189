// The plug-in's editor window: a frame of the large layout inside the host's
// window, showing the skin's large main bitmap. The panels and their controls
// come with the full editor; until then the window shows the bare skin.
//
// Threads: the host's editor calls, user-interface side.
#pragma once

#include "platform/view/AEffGUIEditor.h"

class VesprainEditor_c : public AEffGUIEditor {
public:
    // The large frame, in pixels.
    static constexpr int kWidth = 911;
    static constexpr int kHeight = 662;
    // Skin bitmap of the large layout's main background.
    static constexpr int kMainLargeBitmap = 129;

    explicit VesprainEditor_c(AudioEffect* effect);
    bool open(void* parentWindow) override;
    void close() override;
};
