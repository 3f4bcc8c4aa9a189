/*
 * Plays the envelope as a chain of straight segments, each written as a slope and a tick count. A
 * note start enters stage 0, nextSegment moves on by one stage when a segment has run out, and a
 * note end jumps to the stage after the sustain stage. All three go through enterStage, which
 * passes over stages of no length and chooses between looping, holding and finishing. What lasts
 * from call to call is stage_, finished_ and the current value, from which the next slope is
 * worked out.
 */
#include "modules/modulators/Env5s.h"

#include <algorithm>
#include <cmath>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {

constexpr float kTimeCurve = 4.0f;

}  // namespace

// The clamps keep the stage after the sustain at 4 or below; 4 is the release, the highest stage
// that has a level and a length.
Env5s_c::Env5s_c(bool zeroAtEnd, int sustainStage, int lastStage)
    : zeroAtEnd_(zeroAtEnd),
      sustainStage_(std::clamp(sustainStage, 0, kTimedStages - 1)),
      lastStage_(std::clamp(lastStage, 0, kTimedStages)) {}

void Env5s_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    static constexpr const char* kTimeNames[kTimedStages] = {"P0 Time", "P1 Time", "P2 Time", "P3 Time"};
    static constexpr const char* kLevelNames[kTimedStages] = {"P0 Level", "P1 Level", "P2 Level", "P3 Level"};
    static constexpr const char* kSyncNames[kTimedStages] = {"P0 Sync", "P1 Sync", "P2 Sync", "P3 Sync"};
    // Times and levels alternate, while the sync lengths further down are consecutive: stage 2 has
    // its time at 5, its level at 6 and its sync length at 18.
    for (int s = 0; s < kTimedStages; ++s) {
        p[kP0Time + 2 * s].defineNumber(kTimeNames[s], "sec", kTimeCurve, 1, 10000, 3, 1);
        p[kP0Level + 2 * s].defineNumber(kLevelNames[s], "%", 0.0f, 0, 100, 0, 100);
    }
    p[kRelTime].defineNumber("Rel.Time", "sec", kTimeCurve, 1, 10000, 3, 1);
    p[kRelLevel].defineNumber("Rel.Level", "%", 0.0f, 0, 100, 0, 0);
    p[kPitchScal].defineNumber("Pitch Scal", "%", 0.0f, -100, 100, 0, 0);
    p[kVelocScal].defineNumber("Veloc.Scal", "%", 0.0f, -100, 100, 0, 0);
    p[kUnusedList].defineList("", "", 0, 1, 1, 0, "11");
    p[kLoop].defineSwitch("Loop", 0);
    p[kSync].defineSwitch("Sync", 0);
    for (int s = 0; s < kTimedStages; ++s) p[kP0Sync + s].defineNumber(kSyncNames[s], "16th", 0.0f, 0, 9600, 2, 100);
    p[kRelSync].defineNumber("Rel.Sync", "16th", 0.0f, 0, 9600, 2, 100);
    endDefinition();
}

float Env5s_c::stageLevel(int s) const {
    const Parameter_c* p = currentParameters_;
    return s < kTimedStages ? p[kP0Level + 2 * s].normalized() : p[kRelLevel].normalized();
}

double Env5s_c::stageTicks(int s) const {
    const Parameter_c* p = currentParameters_;
    if (!(controlRate() > 1.0f)) return 0.0;
    // Synchronised lengths follow the tempo alone; the key and velocity factors apply only to
    // times in seconds.
    if (p[kSync].isOn()) {
        const float sixteenths = s < kTimedStages ? p[kP0Sync + s].value() : p[kRelSync].value();
        return static_cast<double>(sixteenthsToSeconds(sixteenths)) * controlRate();
    }
    const float seconds = s < kTimedStages ? p[kP0Time + 2 * s].value() : p[kRelTime].value();
    return static_cast<double>(seconds) * velocityTimeFactor_ * keyTimeFactor_ * controlRate();
}

void Env5s_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Envelope_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_ || !bound_) return;
    applyNoteTimeScaling(currentParameters_[kPitchScal].value(), currentParameters_[kVelocScal].value());
    if (!retrigger) writeValue(0.0f);
    // A legato note takes over the new time factors for the stages still to come, but the running
    // stage goes on.
    if (legato) return;
    // Has to be cleared first, because enterStage does nothing while finished_ is set.
    finished_ = false;
    enterStage(0, false);
}

void Env5s_c::noteOff(int row, Note_c note) {
    Part_c::noteOff(row, note);
    // With releasing set, enterStage skips the loop and hold test that this very stage number
    // would otherwise trigger.
    if (bound_ && !finished_) enterStage(sustainStage_ + 1, true);
}

void Env5s_c::nextSegment() {
    // A finished envelope (faded after its end) rests again; without a row it holds.
    if (finished_)
        finish();
    else if (!currentParameters_)
        holdSegment();
    else
        enterStage(stage_ + 1, false);
}

void Env5s_c::enterStage(int s, bool releasing) {
    if (!currentParameters_ || finished_ || !bound_) return;
    stage_ = s;
    // A loop of stages that all have no length goes round once, then holds.
    bool wrapped = false;
    for (;;) {
        if (stage_ == sustainStage_ + 1 && !releasing) {
            if (!currentParameters_[kLoop].isOn() || wrapped) break;
            wrapped = true;
            stage_ = 0;
        }
        if (stage_ > lastStage_) {
            finish();
            return;
        }
        const float target = stageLevel(stage_);
        target_ = target;
        const double ticks = stageTicks(stage_);
        if (ticks >= 1.0) {
            // The slope is worked out from the whole tick count, so the line meets the target:
            // from 0.2 to 1 in 400 ticks it is 0.002 per tick.
            const std::int32_t count = clampTicks(ticks);
            writeSegment(safeDivide(target - cellValue(), static_cast<float>(count)), count);
            return;
        }
        // A stage of no length sets its level at once, and the loop tries the next stage within
        // the same call.
        writeValue(target);
        ++stage_;
    }
    // P3 ended without looping.
    if (cellValue() < kSilentLevel)
        finish();
    else
        holdSustain();
}

void Env5s_c::finish() { finishAt(lastStage_ + 1, zeroAtEnd_); }

void Env5s_c::holdSustain() {
    if (!bound_) return;
    // Going back to the sustain stage means that the end of the hold leads to the loop test again.
    stage_ = std::clamp(sustainStage_, 0, lastStage_);
    writeValue(currentParameters_ ? stageLevel(stage_) : 0.0f);
    writeSegment(0.0f, kHoldTicks);
}
