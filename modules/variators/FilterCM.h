// Comb filter of a voice's filter chain (type id "VCM0"): a feedback comb
// whose delay follows the cutoff (short delay for a high cutoff), with two
// read heads, one per stereo side, spread apart by "Stereo". Feedback and
// makeup gain follow the resonance; the value written back into the ring is
// soft-clipped.
//
// Cutoff, resonance, level and pan come from the voice's control streams
// (VariatorTone_c): cutoff 0..1 (10 octaves per unit), resonance 0..1, level
// a linear gain, pan -1..1. The delay is ringLength x 0.001 / m samples
// (ringLength = 50 ms of samples, m the smoothed cutoff; 36 samples at cutoff
// 0.5 and 44,100 Hz), times stereo on the left and divided by it on the
// right; at resonance 0 each side is the input minus its delayed copy, with
// notches at k x rate / delay.
//
// The ring holds the longest delay the rate allows (the delay grows with the
// square of the rate): the filter allocates it at setSampleRate, or, with
// handed memory (handMemory, the product's voices), it is a ring the owner
// hands in and takes back and the filter never allocates. The heads are
// kept as distances behind the writer, so that a note held for hours plays
// the same pitch as a fresh one. A fresh note's heads read silence until
// they reach what the note writes, however far back the cutoff moves them
// meanwhile: nothing an earlier note left in the ring is heard, and the
// sound does not depend on the ring's size or history. Mono input only;
// dualInputMode is ignored.
//
// Thread: audio thread; setSampleRate (which replaces the ring) on the
// user-interface side while the voice does not render; takeMemory and
// giveBackMemory on the audio thread or while the voice does not render;
// updateParameters may run on a parameter-writing thread and writes only its
// atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/audio/CpuGathers.h"
#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorTone.h"

class FilterCM_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kCutoffHz = 1,
        kResonancePercent = 2,
        kCutKeyF = 3,  // 0 .. 1.00
        kStereo = 4,   // 0 .. 1.00
        kParameterCount = 5,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VCM0");
    static constexpr float kMinimumRate = 22000.0f;
    // setSampleRate ignores rates at or below this.
    static constexpr float kMinimumRingRate = 10000.0f;

    FilterCM_c();
    ~FilterCM_c() override = default;

    void setSampleRate(float rate) override;
    // The ring's floats at a rate (0 at or below kMinimumRingRate).
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override;
    // A handed ring of memoryNeed(rate) floats, any content: the heads read
    // silence behind the writer until they reach what is written from here on.
    void takeMemory(float* ring) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || ring_ != nullptr; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // 0: cutoffControl (1 + log2(Cutoff / 20000) / 10), 1: Resonance / 100.
    float getControlValue(int kind) const override;
    void updateParameters(int reason, int row, int index) override;
    void startNote(int row, Note_c note, bool retrigger) override;
    void checkReady() override;
    void render(int count) override;
    void mixToOutput(int count) override;

    // Whole ticks whose heads read only what lies before them run four
    // frames at a time where the CPU has AVX2 (the default there), with the
    // same samples as frame by frame, reading the ring by vector gathers or
    // by loads (the default: by gathers where they are fast,
    // cpuGathersFast()); off, every frame runs alone (tests).
    void setLanes(bool on, bool gathered = cpuGathersFast());
    bool lanes() const { return lanes_; }

    // Observers (tests).
    int ringSize() const { return static_cast<int>(ringMask_ + 1); }
    float ringLength() const { return ringLength_; }
    float smoothedCutoff() const { return smoothedCutoff_; }
    float levelTarget() const { return levelTarget_; }
    float stereo() const { return stereo_.load(std::memory_order_relaxed); }
    // Current distances of the left and right heads behind the writer, samples.
    double leftDelay() const { return delay1_; }
    double rightDelay() const { return delay2_; }
    // The longest head distance the ring allows, samples.
    double longestDelay() const { return longestDelay_; }

private:
    // The first render of a fresh note: the smoothed cutoff and the heads'
    // distances from the note's first control tick, and silence where the
    // heads read until they reach what the note writes.
    void beginNote();
    void renderKernel(int count, const float* in, float* left, float* right);
    double clampDelay(double d) const;
    static std::uint32_t ringSizeFor(float rate);
    // Zeroes what lies up to trunc(farthest) + 2 samples behind the writer
    // before the note's first sample, as far as not zeroed yet.
    void keepSilent(double farthest);

    std::atomic<float> cutoffControl_{1.0f};
    std::atomic<float> resonanceControl_{0.0f};
    std::atomic<float> stereo_{1.0f};
    float smoothedCutoff_ = 1.9316f;  // the settled value at the top of the range
    float cutoffRateFactor_ = 0.2f;   // 0.2 x 44100 / rate in [0.02, 0.2]
    float levelTarget_ = 0.0f;
    float levelSlope_ = 0.0f;
    std::uint32_t writeIndex_ = 0;  // wrapped to the ring
    float ringLength_ = 0.0f;       // rate x 0.05
    std::uint32_t ringMask_ = 0;    // ring size - 1
    bool handed_ = false;
    float* ring_ = nullptr;             // the owned ring or the handed one
    std::unique_ptr<float[]> owned_;  // without handed memory
    // Samples the note wrote (counted until they fill the ring), and how far
    // before its first sample the ring is silent.
    std::uint32_t noteFrames_ = 0;
    std::uint32_t silentReach_ = 0;
    float level_ = 0.0f;
    float pan_ = 1.0f;
    // Head distances behind the writer and their per-sample steps (samples).
    double delay1_ = 1.0, delayStep1_ = 0.0, delay2_ = 1.0, delayStep2_ = 0.0;
    double longestDelay_ = 1.0;
    bool lanes_ = false;
    bool gathers_ = true;
};
