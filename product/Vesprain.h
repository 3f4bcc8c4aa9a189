// The product's plug-in class: fixes the instrument's dimensions, owns every
// engine object of the instrument and runs the product's part of opening.
#pragma once

#include "framework/parts/TypeId.h"
#include "framework/plugin/Synth.h"
#include "product/VesprainGlo.h"
#include "product/VesprainInst.h"
#include "product/VesprainTone.h"

class Vesprain_c : public Synth {
public:
    static constexpr std::int32_t kUniqueId = typeIdOf("Xn4b");
    static constexpr int kLayers = 4;
    static constexpr int kVoices = 32;

    explicit Vesprain_c(vst::HostCallback audioMaster);
    ~Vesprain_c() override;

    void open() override;
    void onResume() override {}
    void setHostOutputs() override;

    // The dimensions the product passes to the framework.
    static SynthDimensions productDimensions();

    VesprainInst_c& layer(int i) { return layers_[i]; }
    VesprainGlo_c& layerGlobalPart() { return glo_; }
    VesprainTone_c& productVoice(int i) { return voices_[i]; }

private:
    VesprainGlo_c glo_;
    VesprainInst_c layers_[kLayers];
    VesprainTone_c voices_[kVoices];
};
