// The step gate of the per-layer effects (type id "VGT1"): two patterns of
// 16 steps, one per output channel ('1' = open), played at a note value of
// the tempo. A closed step lowers its channel to (1 - "Wet")^2; each gain
// follows its target through a smoothed slope re-aimed every 8 frames.
// "Link" keeps the right pattern equal to the left one ("link") or its
// inverse ("xlink").
//
// Timing: position counts samples since the pattern's first step; at each
// control tick (every 8 frames since the restart, carried across render
// calls, so that a call of any length keeps the grid), at frame n of the
// call, the step is
//   trunc((n + 1 + position) / L + 0.1) mod 16,    L = step length in samples,
// so a step begins a tenth of a step early. While the host transport runs
// the position is pulled, once per render call, to the host's step within
// the bar and to the host's offset within the step (asked from the owning
// layer through SongPositionSource_i); otherwise it advances by the frames
// rendered. The position is kept in double precision and wrapped at a whole
// number of patterns and bars, so it never loses precision however long the
// gate runs.
//
// Thread: render on the audio thread; updateParameters on the thread that
// writes a parameter (or the audio thread at a tempo refresh) publishes its
// values through atomics that render reads once per call. The patterns
// travel as one 32-bit word of open-step bits.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/SongPositionSource.h"
#include "modules/variators/VariatorInst.h"

class Gator_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kLeftPattern = 1,   // "Step On/Off", 16 characters
        kRightPattern = 2,  // "Step On/Off", 16 characters
        kFrequency = 3,     // note value 1 ("1/1") .. 17 ("1/32T")
        kSmooth = 4,        // 0..1.00
        kLink = 5,          // 0 off, 1 link, 2 xlink
        kWet = 6,           // 0..1.00, depth of a closed step
        kParameterCount = 7,
    };
    enum LinkMode { kLinkOff = 0, kLinkEqual = 1, kLinkInverse = 2 };

    static constexpr std::int32_t kTypeId = typeIdOf("VGT1");
    static constexpr int kSteps = 16;
    // A closed step's target is (1 - depth)^2 + this.
    static constexpr float kClosedFloor = 1e-7f;
    // The smoothing factor is held below this, where the gain's second-order
    // approach stays stable (it is 0.0454 at most at 22,050 Hz).
    static constexpr float kMaxSmoothing = 0.05f;

    Gator_c() = default;
    ~Gator_c() override = default;

    // The owning layer, asked for the song position in every render; null
    // (the default) runs the gate on its own count of frames.
    void setSongPositionSource(SongPositionSource_i* source) { songSource_ = source; }
    SongPositionSource_i* songPositionSource() const { return songSource_; }

    // First step, position 0, both gains and their velocities 0: the first
    // render call sets the targets of its step, so an open step fades in.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // Index 0: the normalized "Wet" of the current row; otherwise 0.
    float getControlValue(int kind) const override;
    // Links the patterns of the changed row ("Link" at link or xlink), then
    // the part's own handling.
    void parameterChanged(int row, int index) override;
    void updateParameters(int reason, int row, int index) override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;

    // Every '1' becomes '0' and every other character '1', in place, over
    // the first kSteps characters (the text holds at least kSteps + 1).
    void invertPattern(char* text) const;

    // Observers (tests).
    int currentStep() const { return currentStep_; }
    double position() const { return position_; }
    float gain(bool left) const { return gain_[left ? 0 : 1]; }
    float stepLength() const { return stepLength_.load(std::memory_order_relaxed); }
    int stepsPerBar() const { return stepsPerBar_.load(std::memory_order_relaxed); }
    float smoothing() const { return smoothing_.load(std::memory_order_relaxed); }
    std::uint32_t patternBits() const { return patterns_.load(std::memory_order_relaxed); }

private:
    // Pulls the position to the host's step and offset when the transport runs.
    void followHost(double stepLength, int stepsPerBar);
    void wrapPosition(double stepLength, int stepsPerBar);
    void controlTick(int n, double length, float k, std::uint32_t bits, float closed);
    void glideGains();

    SongPositionSource_i* songSource_ = nullptr;
    int currentStep_ = -1;  // -1: no step taken since restart
    float gain_[2] = {};
    float velocity_[2] = {};
    float target_[2] = {};
    float slope_[2] = {};
    double position_ = 0.0;
    int tickPhase_ = 0;  // frames since the last control tick, 0..7
    std::atomic<bool> patternsRead_{false};

    // Bits 0..15: left pattern, 16..31: right pattern; a set bit is an open step.
    std::atomic<std::uint32_t> patterns_{0};
    std::atomic<float> depth_{1.0f};
    std::atomic<float> stepLength_{0.0f};
    std::atomic<int> stepsPerBar_{16};
    std::atomic<float> smoothing_{0.0f};
};
