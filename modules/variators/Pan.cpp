/*
 * Splits a mono signal between two mono buses by a balance that holds for one control tick at a
 * time, adding to what the buses already carry and committing both after the last tick.
 */
#include "modules/variators/Pan.h"

#include <algorithm>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

void Pan_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("S0 On/Off", 1);
    p[kPan].defineNumber("Pan", "", 0.0f, -100, 100, 2, 0);
    endDefinition();
}

void Pan_c::render(int count) {
    const float* balance = streams_[kBalance];
    if (!currentParameters_ || !balance || !input_ || !outputA_ || !outputB_ || count < 0) return;
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    float* first = nullptr;
    float* second = nullptr;
    if (!outputA_->monoWritePointer(&first, false, count)) return;
    // The first bus is already open for writing here, so it is committed before leaving, with
    // nothing added to it.
    if (!outputB_->monoWritePointer(&second, false, count)) {
        outputA_->commitMono();
        return;
    }
    for (int base = 0, end = 0; base < count; base = end) {
        // One balance value is used up per tick: 0.5 gives p = 0.75, so the second bus gets three
        // quarters of x.
        const float p = variator::clampControl((*balance++ + 1.0f) * 0.5f, kShareMin, kShareMax);
        const float q = 1.0f - p;
        end = tickEnd(base, count);
        for (int i = base; i < end; ++i) {
            const float x = in[i];
            first[i] += q * x;
            second[i] += p * x;
        }
    }
    outputA_->commitMono();
    outputB_->commitMono();
}
