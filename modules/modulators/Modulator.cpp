/*
 * Converts the audio rate to the control rate, attaches the consumer's three cells and fades a
 * running signal to 0 through them.
 */
#include "modules/modulators/Modulator.h"

#include "framework/audio/EngineBlock.h"
#include "framework/tools/SafeDivide.h"

void Modulator_c::setSampleRate(float rate) { Part_c::setSampleRate(rate / static_cast<float>(kControlDivider)); }

void Modulator_c::fadeOut() {
    if (!bound_) return;
    stage_ = kFadeStage;
    target_ = 0.0f;
    const std::int32_t count = secondsToTicks(kFadeSeconds, controlRate(), 0.5);
    writeSegment(safeDivide(-cellValue(), static_cast<float>(count)), count);
}

// A null pointer leaves any earlier binding in place; bound_ is set last, once the cells hold
// valid values.
void Modulator_c::bindOutputs(float* value, float* slope, std::int32_t* count) {
    if (!value || !slope || !count) return;
    valueCell_ = value;
    slopeCell_ = slope;
    countCell_ = count;
    *valueCell_ = 0.0f;
    writeSegment(0.0f, kHoldTicks);
    bound_ = true;
}
