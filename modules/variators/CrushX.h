// The lo-fi effect of the per-layer effects (type id "VCX1", the patch bay's
// "LoFi" modules): bit reduction, sample-rate reduction and a 12 dB per
// octave multimode filter, cross-faded with the dry signal.
//
// Per channel, in four stages over one render call:
//   1. bit reduction: Q(v) = (floor((v + 1) H + 0.5) - H) x step, with H =
//      (levels - 1) / 2, levels = trunc(2^bits + 0.5) and step = 0.999 / H:
//      levels centred on zero from -0.999 to +0.999, Q(-v) = -Q(v), and an
//      input within 1e-4 of zero (at most a quarter step) gives 0, so that
//      neither a signal without DC nor near-silence puts out any DC;
//      optionally relative to a peak follower (auto volume, the peak halves
//      every 25 ms, never below 0.01) and with error feedback (dither). The
//      output is taken relative to a slow average of the quantized signal
//      (5e-5 per sample), which removes the DC of the input.
//   2. the filter (Chamberlin form, double precision), unless it runs after
//      the divider;
//   3. the divider ("Divider" > 1): "AVG" one-pole average, "STP" sample and
//      hold, "SLD" straight glides to each sample taken;
//   4. the filter, when it runs after the divider.
// The filter runs unless it is "LP12" at 19,999 Hz or more without
// resonance; its frequency coefficient is cutoff / 44,100 scaled down above
// 44,100 Hz. Its damping keeps a floor at "Resonance" 100.
//
// The output is stored (not added): wet x crushed + (1 - wet) x dry plus an
// offset of 1e-6 whose sign flips every frame. A mono input gives a mono
// output; a stereo input is processed left, then right, each with its own
// state, but for the peak follower, which follows the louder channel at
// each frame, and the offset, the same in both: neither depends on how the
// host cuts its blocks.
//
// Thread: render on the audio thread; updateParameters on the thread that
// writes a parameter (or the audio thread at a refresh) publishes its values
// through atomics that render reads once per call.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/audio/EngineBlock.h"
#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class CrushX_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,       // stored, not read by the crusher
        kResolution = 2,  // 1.00..16.01 bits ("oo" at the top)
        kDither = 3,
        kDivider = 4,      // 1..32 samples
        kDividerMode = 5,  // 1 "AVG", 2 "STP", 3 "SLD"
        kFilterType = 6,   // 1 "LP12", 2 "HP12", 3 "BP12", 4 "BR12"
        kCutoff = 7,       // 40..20000 Hz
        kResonance = 8,    // 0..100
        kFilterPostDivider = 9,
        kAutoVolume = 10,
        kWet = 11,  // 0..1.00
        kParameterCount = 12,
    };
    enum DividerMode { kAverage = 1, kStep = 2, kSlide = 3 };
    enum FilterType { kLP12 = 1, kHP12 = 2, kBP12 = 3, kBR12 = 4 };

    static constexpr std::int32_t kTypeId = typeIdOf("VCX1");
    // The crusher renders only above this sample rate (Hz).
    static constexpr float kMinimumRate = 11000.0f;
    // The filter's damping never falls below this (Resonance 99 and 100).
    static constexpr double kMinimumDamping = 0.01;

    // State of one channel.
    struct Channel {
        float error = 0.0f;  // quantizer error of the previous sample (dither)
        double slow = 0.0;   // slow average of the quantizer output
        double lp = 0.0, hp = 0.0, bp = 0.0;
        float held = 0.0f;
        float slide = 0.0f;
        std::int32_t countdown = 0;
    };

    CrushX_c() = default;
    ~CrushX_c() override = default;

    // Rate factor 44100 / rate in [0.1, 1] and the peak decay (halving in
    // 25 ms), then the part's own sample-rate handling. Nothing for rate <= 0.
    void setSampleRate(float rate) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // The part's own handling; with a current row and flag false it resets
    // both channels (countdowns to the divider, everything else to 0).
    void startNote(int row, Note_c note, bool flag) override;
    // Ready only above 11,000 Hz.
    void checkReady() override;
    // Frames whose input holds nothing run the divider, the peak follower and
    // the offset's flips on as silence would (advanceSilence).
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;

    // Observers (tests).
    const Channel& channel(bool left) const { return left ? left_ : right_; }
    float halfSteps() const { return halfSteps_.load(std::memory_order_relaxed); }
    bool filterActive() const { return filterActive_.load(std::memory_order_relaxed); }
    float peak() const { return peak_; }

private:
    struct Settings;
    // Processes n (at most kChunkFrames) samples of one channel into scratch_.
    void processChannel(const float* in, int n, Channel& c, const Settings& s);
    void followPeak(const float* left, const float* right, int n);
    void storeOutput(const float* dry, float*& out, int n, float wet, float offset);

    Channel left_;
    Channel right_;
    float peak_ = 0.01f;
    float offset_ = 1e-6f;
    float crushRateFactor_ = 1.0f;
    float peakDecay_ = 0.0f;
    float scratch_[kChunkFrames] = {};
    // The peak follower's value at each frame of the chunk being processed.
    float peaks_[kChunkFrames] = {};

    std::atomic<float> halfSteps_{7.5f};
    std::atomic<float> step_{0.1332f};
    std::atomic<bool> dither_{false};
    std::atomic<bool> autoVolume_{true};
    std::atomic<bool> filterActive_{false};
    std::atomic<bool> filterPostDivider_{false};
    std::atomic<int> divider_{1};
    std::atomic<float> inverseDivider_{1.0f};
    std::atomic<float> keepDivider_{0.0f};
    std::atomic<int> dividerMode_{kSlide};
    std::atomic<int> filterType_{kLP12};
    std::atomic<double> coefficient_{0.0};
    std::atomic<double> damping_{1.0};
    std::atomic<float> wet_{1.0f};
};
