// The framework's layer: receives one layer's MIDI, turns it into voices
// through the plug-in object and renders the layer's share of every block.
#pragma once

#include "framework/parts/Part.h"

class Instrument_c : public Part_c {
public:
    Instrument_c() = default;
    ~Instrument_c() override = default;

    int layerIndex() const { return layerIndex_; }

protected:
    int layerIndex_ = -1;
};
