// The phaser of the per-layer effects (type id "VPH0"): a chain of 1 to 9
// first-order all-pass stages whose coefficient a triangle LFO sweeps around
// "Phaser Center", with feedback from the chain's output to its input
// through a cubic soft clip, mixed with the dry signal.
//
// One all-pass stage, coefficient g, state s, input u: v = u - s; s += g v;
// output s - v; transfer (z^-1 - c) / (1 - c z^-1) with c = 1 - g. Per
// control step g = (1 + depth x LFO) x centre x 2 / rate. The chain runs on
// the input scaled by 0.05; its shaped output m feeds back with F = 1 - (1 -
// "Phaser Feedb")^2, and each output gets (m x wet + 0.05 x in) x (2 - wet)
// x 10, so wet 0 passes the input unchanged. "Phaser FBInv" flips the sign
// of the feedback and of the wet signal. "Phaser Stereo" 0 runs one chain on
// the average of both inputs; above 0 each side has its own chain, the
// right sweep running up to half a cycle behind.
//
// The LFO is an LFOSimp_c of its own (lfo()), which the product registers as
// a module with one parameter row per layer: the phaser sets its waveform to
// "Triang", its rate from "Phaser Speed" and its note value to "Off", and
// consumes its three output cells, one control step per 8 rendered frames
// counted across render calls.
//
// Thread: render on the audio thread; updateParameters on the thread that
// writes a parameter (or the audio thread at a refresh) publishes its values
// through atomics that render reads once per call.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/VariatorInst.h"

class Phaser1_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,     // stored, not read by the phaser
        kWet = 2,       // 0..1.00
        kSpeed = 3,     // 0.040..1.000 Hz (the LFO takes hundredths)
        kCenter = 4,    // 100..10000 Hz
        kDepth = 5,     // 0.01..0.99
        kFeedback = 6,  // 0..0.99
        kInvert = 7,    // "Phaser FBInv"
        kStages = 8,    // 1..9
        kStereo = 9,    // 0..1.00
        kParameterCount = 10,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VPH0");
    static constexpr int kMaxStages = 9;
    // The phaser renders only above this sample rate (Hz).
    static constexpr float kMinimumRate = 22000.0f;

    Phaser1_c();
    ~Phaser1_c() override = default;

    // The LFO to register as a module of its own (one row per layer).
    LFOSimp_c& lfo() { return lfo_; }

    // Sets the LFO's waveform to "Triang" in the current row, starts it at
    // phase 0 (key 60, velocity 100) and clears the chains.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // All-pass states and feedback memories to 0.
    void clearBuffers() override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // The part's own handling; then, for "Phaser Speed" or all parameters,
    // the LFO's rate in that row := the speed in hundredths of a Hz and its
    // note value := "Off".
    void parameterChanged(int row, int index) override;
    void updateParameters(int reason, int row, int index) override;
    // Ready only above 22,000 Hz.
    void checkReady() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    // 0.1 s; above a feedback of 0.9, 0.1 + 0.0002 x (-4 / log10(feedback))^2.
    float getTailTime() const override;

    // Finish one frame: shape the chain output (the last stage's new state
    // less its difference value) with the feedback sign, store it as the
    // feedback memory and add it with the dry samples to the output cursors.
    void finishFrameMono(float chainOutput, float*& outL, float*& outR);
    void finishFrameStereo(float chainLeft, float chainRight, float*& outL, float*& outR);

    // Observers (tests).
    float coefficient(bool left) const { return left ? gLeft_ : gRight_; }
    float lfoValue() const { return lfoValue_; }
    int stages() const { return stages_.load(std::memory_order_relaxed); }
    float feedbackAmount() const { return feedbackAmount_.load(std::memory_order_relaxed); }

private:
    struct Settings;
    using Kernel = void (Phaser1_c::*)(int count, const float* inL, const float* inR, float* outL, float* outR,
                                       const Settings& s);
    template <int N, bool Stereo>
    void kernel(int count, const float* inL, const float* inR, float* outL, float* outR, const Settings& s);
    static const Kernel kKernels[2][kMaxStages];
    void controlStep(const Settings& s);

    LFOSimp_c lfo_;
    float lfoValue_ = 0.0f;
    float lfoSlope_ = 0.0f;
    std::int32_t lfoCount_ = 0;
    int tickPhase_ = 0;  // frames since the last control step, 0..7

    float left_[kMaxStages] = {};
    float right_[kMaxStages] = {};
    float memoryLeft_ = 0.0f;
    float memoryRight_ = 0.0f;
    float dryLeft_ = 0.0f;  // 0.05 x input of the current frame
    float dryRight_ = 0.0f;
    float gLeft_ = 0.0f;
    float gRight_ = 0.0f;
    // Wet gain, output gain and feedback sign of the current render call.
    float wetNow_ = 0.0f;
    float outputGainNow_ = 0.0f;
    float signNow_ = 0.0f;

    std::atomic<int> stages_{5};
    std::atomic<float> stereoOffset_{0.0f};
    std::atomic<bool> stereo_{false};
    std::atomic<float> wet_{0.0f};
    std::atomic<float> outputGain_{20.0f};
    std::atomic<float> depth_{0.0f};
    std::atomic<float> centre_{0.0f};
    std::atomic<float> feedbackAmount_{0.0f};
    std::atomic<float> feedbackSign_{0.998f};
};
