// Distortion stage at the head of each filter chain of a voice (type id
// "VD01"): processes the chain's mono bus in place with one of four curves
// ("Type "): 0 "Hard  ", 1 "Soft  ", 2 "Modula" (a wave fold into [-1, 1])
// and 3 "xxxxxx" (a cubic). The amount comes from the voice's drive stream
// (VariatorTone_c::kDrive, 0..2, one value per 8 frames), which the voice
// derives from getControlValue(0) = Intense x 2. No level, pan or state.
//
// Input and output must be the same bus (setInput and setOutputs with one
// bus); otherwise the block passes unprocessed and nothing is committed.
//
// Thread: audio thread; "Type " is read from the parameter row at every
// render.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorTone.h"

class FilterSaturator_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,    // stored, not read by the saturator
        kIntense = 2,  // 0 .. 1.00
        kType = 3,
        kParameterCount = 4,
    };
    enum Curve { kHard = 0, kSoft = 1, kModula = 2, kCubic = 3 };

    static constexpr std::int32_t kTypeId = typeIdOf("VD01");
    static constexpr int kRootEntries = 100;

    FilterSaturator_c();
    ~FilterSaturator_c() override = default;

    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void clearBuffers() override {}
    std::int32_t getTypeId() const override { return kTypeId; }
    // 0: Intense x 2 (0..2) from the current row; anything else 0.
    float getControlValue(int kind) const override;
    void render(int count) override;

    // The fold of curve 2: reflects d at +-1 until it lies in [-1, 1], in
    // constant time for any input (a non-finite d gives 0).
    static float fold(float d);
    float rootEntry(int i) const { return rootTable_[i]; }

private:
    float rootTable_[kRootEntries];
};
