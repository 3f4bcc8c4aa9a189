// The product's layer: the framework's layer, extended later by its effect
// section (four effect slots and the level and pan stage).
#pragma once

#include "framework/layer/Instrument.h"

class VesprainInst_c : public Instrument_c {
public:
    VesprainInst_c() = default;
    ~VesprainInst_c() override = default;

    // Binds the layer to the plug-in as layer `index` with the whole voice pool.
    void attach(LayerHost_i* host, int index);
};
