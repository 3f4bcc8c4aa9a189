// The product's layer: the framework's layer with arpeggiator and chord
// memory, extended later by its effect section (four effect slots and the
// level and pan stage).
#pragma once

#include "framework/layer/InstrumentWithSeq.h"

class VesprainInst_c : public InstrumentWithSeq_c {
public:
    VesprainInst_c() = default;
    ~VesprainInst_c() override = default;

    // Binds the layer to the plug-in as layer `index` with the whole voice pool.
    void attach(LayerHost_i* host, int index);
};
