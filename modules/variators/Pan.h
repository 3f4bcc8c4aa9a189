// Balance split of one generator of a voice (type id "VP02"): divides the
// mono input bus between two mono output buses (setOutputs(first, second))
// with a linear balance from the voice's balance stream
// (VariatorTone_c::kBalance, -1..1, one value per 8 frames): the first bus
// gets (1 - p) x, the second p x, p = (balance + 1) / 2 held in [0.00001,
// 0.99999]. The gains change in steps at the control ticks; no state.
//
// Thread: audio thread.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorTone.h"

class Pan_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,  // stored, not read by the split
        kPan = 2,    // -1.00 .. 1.00
        kParameterCount = 3,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VP02");
    static constexpr float kShareMin = 0.00001f;
    static constexpr float kShareMax = 0.99999f;

    Pan_c() = default;
    ~Pan_c() override = default;

    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void render(int count) override;
};
