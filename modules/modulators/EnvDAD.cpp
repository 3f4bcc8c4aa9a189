/*
 * Plays delay, attack and decay one after the other, one straight segment each, for the LFO with
 * delay envelope. noteOn writes the delay segment, and each call of nextSegment writes the next
 * stage until the decay has run out, when the envelope rests at 0. A note end changes nothing
 * here.
 */
#include "modules/modulators/EnvDAD.h"

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {
constexpr float kTimeCurve = 4.0f;
}  // namespace

void EnvDAD_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kDelayTime].defineNumber("D Time", "sec", kTimeCurve, 0, 10000, 3, 0);
    p[kAttackTime].defineNumber("A Time", "sec", kTimeCurve, 0, 10000, 3, 0);
    // The range goes one step beyond 10000; that extra step is the endless setting, and also the
    // default.
    p[kDecayTime].defineNumber("D Time", "sec", kTimeCurve, 1, kEndlessDecay, 3, kEndlessDecay);
    p[kDecayTime].setShowMaxInfinite(true);
    p[kPitchScal].defineNumber("Pitch Scal", "%", 0.0f, -100, 100, 0, 0);
    p[kVelocScal].defineNumber("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0);
    endDefinition();
}

std::int32_t EnvDAD_c::stageTicks(float seconds) const {
    if (!(controlRate() > 0.0f)) return 1;
    return secondsToTicks(static_cast<double>(safeDivide(seconds, velocityTimeFactor_)) * keyTimeFactor_,
                          controlRate());
}

void EnvDAD_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Envelope_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_ || !bound_) return;
    // Both factors are fixed at 1, so the scaling in the tick calculations has no effect on this
    // envelope.
    keyTimeFactor_ = 1.0f;
    velocityTimeFactor_ = 1.0f;
    if (!retrigger) writeValue(0.0f);
    if (legato) return;
    finished_ = false;
    stage_ = kDelay;
    target_ = 0.0f;
    const std::int32_t ticks = stageTicks(currentParameters_[kDelayTime].value());
    // A retriggered note may start above 0; the delay then glides down instead of jumping: from
    // 0.5 over 100 ticks the slope is -0.005.
    writeSegment(safeDivide(-cellValue(), static_cast<float>(ticks)), ticks);
}

void EnvDAD_c::nextSegment() {
    if (!currentParameters_ || !bound_) {
        holdSegment();
        return;
    }
    // Also catches the stages after the decay, so a finished envelope whose hold runs out rests
    // again.
    if (stage_ >= kDecay) {
        finishAt(kFinished, true);
        return;
    }
    ++stage_;
    std::int32_t ticks = 1;
    if (stage_ == kAttack) {
        target_ = 1.0f;
        ticks = stageTicks(currentParameters_[kAttackTime].value());
    } else {
        target_ = 0.0f;
        const Parameter_c& decay = currentParameters_[kDecayTime];
        // At the maximum the fall from 1 to 0 is spread over kHoldTicks, which leaves only a
        // minute slope.
        ticks = decay.intValue() >= decay.maximum()
                    ? kHoldTicks
                    : secondsToTicks(static_cast<double>(decay.value()) * velocityTimeFactor_ * keyTimeFactor_,
                                     controlRate());
    }
    writeSegment(safeDivide(target_ - cellValue(), static_cast<float>(ticks)), ticks);
}
