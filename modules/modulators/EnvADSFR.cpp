/*
 * Runs attack, decay, fall and release, each as one straight segment or, with "Log Decay" on, as a
 * row of pieces planned by Envelope_c. enterStage works out target and length, lets the plan
 * replace them with its first piece, and writes the segment. nextSegment uses up the planned
 * pieces before it moves to the next stage; the fall does not lead on to the release, which only
 * noteOff starts. velocityTimeFactor_ and releasedEarly_ are set in one call and read in later
 * ones, so the order of calls matters.
 */
#include "modules/modulators/EnvADSFR.h"

#include <algorithm>
#include <cmath>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {

constexpr float kTimeCurve = 4.0f;
constexpr float kLevelCurve = 2.0f;

}  // namespace

void EnvADSFR_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kATime].defineNumber("A Time", "sec", kTimeCurve, 1, 10000, 3, 1);
    p[kDTime].defineNumber("D Time", "sec", kTimeCurve, 1, 10000, 3, 1);
    p[kSLevel].defineNumber("S Level", "", kLevelCurve, 0, 1000, 3, 1000);
    p[kFTime].defineNumber("F Time", "", 0.0f, -1000, 1000, 2, 0);
    p[kRTime].defineNumber("R Time", "sec", kTimeCurve, 1, 10000, 3, 1);
    p[kPitchScal].defineNumber("Pitch Scal", "%", 0.0f, -100, 100, 0, 0);
    p[kVelocScal].defineNumber("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0);
    p[kVelocityAttack].defineSwitch("Velocity Attack", 1);
    p[kLogDecay].defineSwitch("Log Decay", 1);
    p[kACurve].defineNumber("A c", "", 0.0f, 15, 185, 2, 71);
    p[kDCurve].defineNumber("D c", "", 0.0f, 15, 185, 2, 33);
    p[kFCurve].defineNumber("F c", "", 0.0f, 15, 185, 2, 90);
    p[kRCurve].defineNumber("R c", "", 0.0f, 15, 185, 2, 33);
    p[kSync].defineSwitch("Sync", 0);
    p[kASync].defineNumber("ASync", "16th", 0.0f, 0, 9600, 2, 100);
    p[kDSync].defineNumber("DSync", "16th", 0.0f, 0, 9600, 2, 100);
    p[kFSync].defineNumber("FSync", "16th", 0.0f, -9600, 9600, 2, 0);
    p[kRSync].defineNumber("RSync", "16th", 0.0f, 0, 9600, 2, 100);
    endDefinition();
}

// The integer value makes the comparison with 0 exact; 0 means that there is no fall.
int EnvADSFR_c::fallValue() const {
    const Parameter_c* p = currentParameters_;
    return p[kSync].isOn() ? p[kFSync].intValue() : p[kFTime].intValue();
}

void EnvADSFR_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Envelope_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_ || !bound_) return;
    // Worked out anew for each note, also because entering the decay may have overwritten the
    // velocity factor with 1.
    applyNoteTimeScaling(currentParameters_[kPitchScal].value(), currentParameters_[kVelocScal].value());
    if (!retrigger) writeValue(0.0f);
    if (legato) return;
    finished_ = false;
    enterStage(kAttack);
}

void EnvADSFR_c::noteOff(int row, Note_c note) {
    Part_c::noteOff(row, note);
    if (finished_) {
        if (bound_) *countCell_ = kHoldTicks;
        return;
    }
    // Must be read before enterStage overwrites stage_. It is true for a release out of the attack
    // or the decay.
    releasedEarly_ = stage_ < kFall;
    enterStage(kRelease);
}

void EnvADSFR_c::enterStage(int s) {
    if (!bound_) return;
    const Parameter_c* p = currentParameters_;
    const float saved = cellValue();
    stage_ = s;
    const bool curved = p && p[kLogDecay].isOn();
    clearSubSegments();

    // An early release is first laid out as a full one from 1 and then entered at the level really
    // reached, so a quiet note falls along the same curve as a loud one, just from further down.
    const bool fromOne = s == kRelease && releasedEarly_;
    if (fromOne) writeValue(1.0f);

    // Target level of the stage.
    float target = 0.0f;
    if (p) {
        if (s == kAttack)
            target = 1.0f;
        else if (s == kDecay)
            target = p[kSLevel].value();
        else if (s == kFall) {
            const int f = fallValue();
            target = f == 0 ? p[kSLevel].value() : f < 0 ? 0.0f : 1.0f;
        }
    }
    target_ = target;

    // Length of the stage in ticks.
    std::int32_t ticks = 1;
    if (s >= kFinished) {
        ticks = kHoldTicks;
    } else if (p && controlRate() > 0.0f) {
        if (p[kSync].isOn()) {
            static constexpr int kSyncIndex[] = {kASync, kDSync, kFSync, kRSync};
            // The sign of "FSync" only gives the direction; the length is its magnitude. The table
            // has no entry for the finished stage, which is handled above.
            const float sixteenths = std::fabs(p[kSyncIndex[s]].value());
            ticks = secondsToTicks(sixteenthsToSeconds(sixteenths), controlRate());
        } else {
            float time = 0.0f;
            if (s == kAttack) {
                // The attack divides by the velocity factor where the later stages multiply: a
                // factor of 2 halves the attack and doubles the decay.
                time = safeDivide(p[kATime].value(), velocityTimeFactor_) * keyTimeFactor_;
                scaleTime(&time, 0);
            } else if (s == kDecay) {
                // The factor stays at 1 until the next note start, so the stages after the decay
                // are not scaled by velocity either.
                if (p[kVelocityAttack].isOn()) velocityTimeFactor_ = 1.0f;
                time = p[kDTime].value() * velocityTimeFactor_ * keyTimeFactor_;
                scaleTime(&time, 1);
            } else if (s == kFall) {
                const float f = p[kFTime].value();
                // A larger magnitude is a faster fall: -4 takes 6.01 seconds towards 0, and 10
                // takes 0.01 seconds towards 1.
                time = p[kFTime].intValue() != 0 ? (kFallBase - std::fabs(f)) * velocityTimeFactor_ * keyTimeFactor_
                                                 : static_cast<float>(kNoFallSeconds);
            } else {
                time = p[kRTime].value() * velocityTimeFactor_ * keyTimeFactor_;
                scaleTime(&time, 2);
            }
            ticks = secondsToTicks(time, controlRate());
        }
    }

    float slope = safeDivide(target - cellValue(), static_cast<float>(ticks));

    // A sustain level of 0 without a fall ends the envelope after the decay.
    if (p && s == kFall && std::fabs(cellValue()) < kSilentLevel && fallValue() == 0) {
        finish();
        return;
    }

    if (curved && s <= kRelease) {
        static constexpr int kCurveIndex[] = {kACurve, kDCurve, kFCurve, kRCurve};
        // The total goes in by value and the first piece's count comes back in the same variable.
        // If nothing is planned, slope and ticks keep the straight line.
        planSubSegments(target, ticks, p[kCurveIndex[s]].value(), slope, ticks);
    }
    writeSegment(slope, ticks);

    if (fromOne) {
        if (curved) {
            adjustSubSegments(1.0f, saved);
        } else {
            // The share of the stage still to fall, ending at the target.
            const std::int32_t count = clampTicks(static_cast<double>(ticks) * saved);
            // With 800 ticks and a level of 0.25, 200 ticks remain, and the slope is -0.00125, the
            // same as for the full release from 1.
            writeValue(saved);
            writeSegment(safeDivide(target - saved, static_cast<float>(count)), count);
        }
    }
}

void EnvADSFR_c::nextSegment() {
    if (!currentParameters_ || !bound_) {
        holdSegment();
        return;
    }
    if (currentParameters_[kLogDecay].isOn()) {
        float slope = 0.0f;
        std::int32_t count = 0;
        if (nextSubSegment(slope, count)) {
            writeSegment(slope, count);
            return;
        }
    }
    if (stage_ == kFall) {
        // The level reached is held until the note ends; if it is silent, finish replaces the hold
        // and the envelope ends with the key still down.
        writeSegment(0.0f, kHoldTicks);
        if (std::fabs(cellValue()) < kSilentLevel) finish();
        return;
    }
    if (stage_ == kAttack || stage_ == kDecay) {
        enterStage(stage_ + 1);
        return;
    }
    finish();
}
