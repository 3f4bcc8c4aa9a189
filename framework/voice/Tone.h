// Base of a voice: a part group whose children are the voice's parts.
#pragma once

#include "framework/parts/PartGroup.h"

class Tone_c : public PartGroup_c {
public:
    Tone_c() = default;
    ~Tone_c() override = default;

    int voiceIndex() const { return voiceIndex_; }

protected:
    int voiceIndex_ = -1;
};
