// The product's voice. A voice without its layer-global part has nothing to
// play: it reports itself finished at once, so the layer frees it.
#pragma once

#include "framework/voice/Tone.h"

class VesprainTone_c : public Tone_c {
public:
    VesprainTone_c() : Tone_c(false) {}
    ~VesprainTone_c() override = default;

    // Audio thread: true when the voice has ended.
    bool render(int frames) override;
};
