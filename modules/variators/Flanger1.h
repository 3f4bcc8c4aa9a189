// The flanger of the per-layer effects (type id "VFL1"): one ring buffer,
// fed with the mono sum of the input and of its own two taps (feedback), read
// by a left and a right tap whose delays a built-in triangle LFO sweeps
// around the set time. The right tap's LFO runs "Phase" degrees ahead; "Pan
// Depth" pans the taps with the left LFO value; the LFO rate is "ModRate" in
// Hz or, unless "Frequency" is "Off", a note value at the part's tempo.
//
// Per frame, with taps read by linear interpolation:
//   left out  += left tap x wet + left in     (the dry signal always passes)
//   right out += right tap x wet + right in
//   ring      <- ((left tap + right tap) x feedback + left in + right in) / 2
// with the taps scaled by (1 + p) and (1 - p), p = pan depth x left LFO.
//
// Control steps come every 8 rendered frames, counted across render calls:
// the LFO advances once per step, and each tap moves in a straight line
// toward the write index at the step's start less (time depth x LFO + 1) x T
// (T = time x rate), which it reaches at the step's end: a tap at rest reads
// (time depth x LFO + 1) x T + 8 samples back, and never the cell written in
// the same frame. Delays are counted back from the write index, which wraps
// with the ring.
//
// Memory: the ring (twice the 85 ms maximum delay, a power of two) is made in
// setSampleRate, on the user-interface side while the audio side stands
// still; render never allocates. With handed memory (handMemory, the
// product's layer slots) the ring is a block the owner hands in and takes
// back, and the part never allocates.
//
// Thread: render on the audio thread; updateParameters on the thread that
// writes a parameter (or the audio thread at a tempo refresh) publishes its
// values through atomics that render reads once per call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class Flanger1_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,       // stored, not read by the flanger
        kWet = 2,         // 0..1.00
        kInvertWet = 3,   // "InvertFeedback": negates the wet gain
        kTime = 4,        // 0.01..85.00 ms
        kFeed = 5,        // 0..0.999
        kInvertFeed = 6,  // "InvertFeedback": negates the feedback (without the 0.975)
        kPhase = 7,       // 0..180 degrees
        kModRate = 8,     // 0.001..5.000 Hz
        kFrequency = 9,   // note value -13 ("Off") .. 26
        kTimeDepth = 10,  // 0..0.999
        kPanDepth = 11,   // 0..0.999
        kParameterCount = 12,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VFL1");
    // The longest delay "Time" can set, seconds; the ring holds twice it.
    static constexpr double kMaxDelaySeconds = 0.085;
    // The non-inverted feedback is scaled by this.
    static constexpr float kFeedbackScale = 0.975f;

    Flanger1_c() = default;
    ~Flanger1_c() override = default;

    // Sizes, allocates and clears the ring (rate above 0), then the part's
    // own sample-rate handling. A failed allocation keeps the old ring. With
    // handed memory the owner took the block back before and hands one of
    // the new size after.
    void setSampleRate(float rate) override;
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override;
    void takeMemory(float* block) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || ring_ != nullptr; }
    float memoryFill() const override { return kDenormalFill; }
    // Both taps back to half the ring behind the write index; the LFO phase
    // and the ring stay. The next render starts with a control step.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Fills the ring with the anti-denormal pattern +1e-7, -1e-7, ...
    void clearBuffers() override;
    static constexpr float kDenormalFill = 1e-7f;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // Clears the ring after a running render ended, when the part was
    // enabled and ready: a slot switched back starts without old echoes (a
    // handed block is cleared by the owner when it comes back).
    void disableProcessing() override;
    // Ready only with a ring.
    void checkReady() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    // time x (-5 / log10(feed + 0.0001)) + 0.1 seconds; 0 without a row.
    float getTailTime() const override;

    // Observers (tests, displays).
    int ringSize() const { return size_; }
    // Samples the tap stands behind the frame being written.
    double tapDelay(bool left) const { return left ? delayLeft_ : delayRight_; }
    float lfoPhase() const { return lfoPhase_; }
    float lfoRateHz() const { return lfoRateHz_.load(std::memory_order_relaxed); }
    float baseDelaySamples() const { return baseDelay_.load(std::memory_order_relaxed); }

private:
    struct Settings;
    void controlStep(const Settings& s);
    // The ring's size for a rate (0 without a rate).
    static int ringSizeFor(float rate);
    // Points the ring at memory of n floats; a new size starts both taps at
    // half the ring behind the writer.
    void pointRing(float* ring, int n);

    bool handed_ = false;
    float* ring_ = nullptr;             // the owned ring or the handed block
    std::unique_ptr<float[]> owned_;  // without handed memory
    int size_ = 0;
    int mask_ = 0;
    int write_ = 0;
    double delayLeft_ = 0.0;
    double delayRight_ = 0.0;
    double slopeLeft_ = 0.0;  // delay change per frame
    double slopeRight_ = 0.0;
    float lfoPhase_ = 0.0f;  // 0..1
    float lfoLeft_ = 0.0f;   // -1..1
    int tickPhase_ = 0;      // frames since the last control step, 0..7

    std::atomic<float> wet_{0.0f};
    std::atomic<float> feedback_{0.0f};
    std::atomic<float> phaseOffset_{0.0f};  // cycles, 0..0.5
    std::atomic<float> timeDepth_{0.0f};
    std::atomic<float> panDepth_{0.0f};
    std::atomic<float> baseDelay_{0.0f};       // samples
    std::atomic<float> phaseIncrement_{0.0f};  // cycles per control step
    std::atomic<float> lfoRateHz_{0.0f};
};
