// Base of the parts that produce a control signal instead of audio: the
// envelopes, the LFOs and the glide ramp. A modulator runs at the control
// rate (one tick per kControlDivider samples) and publishes a piecewise-linear
// signal, one straight segment at a time, into three cells its consumer owns:
//
//   value  float    the signal's current value
//   slope  float    change of value per control tick in the current segment
//   count  int32    ticks left in the segment; kHoldTicks means no end
//
// The consumer, per run of ticks: each tick value += slope, then uses value;
// several modulators advance together by the smallest count left; after the
// run every count -= run; a count below 1 calls nextSegment once, which
// rewrites the cells, reading value as the level reached. The modulator
// writes value only when it jumps, and value + count x slope is always the
// segment's end level; a segment lasts at least 1 tick.
//
// Thread: the audio thread (the consumer's render and note handling); the
// cells are plain memory shared by the modulator and its consumer only.
#pragma once

#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/tools/TickCount.h"

class Modulator_c : public Part_c {
public:
    // The stage of a modulator that is gliding to 0 after fadeOut.
    static constexpr int kFadeStage = 99;
    // Length of the fade of a killed voice, seconds.
    static constexpr double kFadeSeconds = 0.005;

    Modulator_c() = default;
    ~Modulator_c() override = default;

    // rate in Hz (the audio rate); the part's sample rate becomes the control
    // rate, so every time x rate of a modulator yields control ticks.
    void setSampleRate(float rate) override;
    // Glides to 0 within 5 ms (a killed voice); the segment after it is the
    // one that follows the modulator's last stage. Nothing when not bound.
    void fadeOut() override;

    // Binds the consumer's cells and writes value 0, slope 0, count kHoldTicks.
    // Nothing when any pointer is null.
    virtual void bindOutputs(float* value, float* slope, std::int32_t* count);
    // The consumer's count fell below 1: write the next segment.
    virtual void nextSegment() {}

    bool isBound() const { return bound_; }
    // Set when the modulator has run its last stage and rests at its end
    // level; the voice ends when its amplitude envelope is finished.
    bool isFinished() const { return finished_; }
    int stage() const { return stage_; }
    float target() const { return target_; }
    float controlRate() const { return sampleRate_; }
    // Segment durations of the LFOs are multiplied by 2^(-2 x modulation);
    // the voice writes it just before it calls nextSegment.
    float rateModulation() const { return rateModulation_; }
    void setRateModulation(float modulation) { rateModulation_ = modulation; }
    // Key-tracking and velocity factors of stage times of the current note.
    float keyTimeFactor() const { return keyTimeFactor_; }
    float velocityTimeFactor() const { return velocityTimeFactor_; }

protected:
    // Writes slope and count to the bound cells.
    void writeSegment(float slope, std::int32_t count) {
        *slopeCell_ = slope;
        *countCell_ = count;
    }
    void writeValue(float value) { *valueCell_ = value; }
    // A modulator asked for a segment it cannot compute (no parameter row)
    // rests where it is, so that the consumer's count never stays below 1.
    void holdSegment() {
        if (bound_) writeSegment(0.0f, kHoldTicks);
    }
    float cellValue() const { return *valueCell_; }
    float cellSlope() const { return *slopeCell_; }
    std::int32_t cellCount() const { return *countCell_; }

    float* valueCell_ = nullptr;
    float* slopeCell_ = nullptr;
    std::int32_t* countCell_ = nullptr;
    bool finished_ = true;
    float rateModulation_ = 0.0f;
    float keyTimeFactor_ = 1.0f;
    float velocityTimeFactor_ = 1.0f;
    int stage_ = 0;
    float target_ = 0.0f;
    bool bound_ = false;
};
