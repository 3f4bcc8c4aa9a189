// The compressor among the layer effects (type id "VCP0"): a peak envelope
// follower (attack coefficient at most 0.5, release falling 100 dB within
// "Release"), a hard knee at "Threshold" with the fixed ratio "Ratio", a
// make-up gain that maps 0 dB in to 0 dB out, and the output level
// "Out Vol.". A stereo input is compressed with one envelope for both sides.
//
// Static curve, t the threshold in dB, R the ratio, m = -(R - 1) / R x t:
//   below t:  out dB = in dB + m
//   above t:  out dB = (in dB - t) / R + t + m
// so the gain above the threshold is e^(1/R - 1) for an envelope e (linear),
// both times the output level. The output is stored, not added.
//
// At "Out Vol." -oo the output carries the anti-denormal pattern (+-1e-7,
// alternating) instead of exact zeros, as a cleared bus would, so that an
// effect behind it (a reverb's decaying combs) is never fed exact silence.
//
// Thread: render on the audio thread under the busy flag; updateParameters on
// the thread that writes a parameter (values handed over as atomics);
// startNote and applyModulation on the thread that starts the part.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class Compressor_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,      // "S0 On/Off": stored, not read
        kRatio = 2,      // 100..1000 = 1.00..10.00
        kThreshold = 3,  // -240..0 = -24.0..0.0 dB
        kRelease = 4,    // 1..4000 = 0.001..4.000 s
        kAttack = 5,     // 1..4000 = 0.0001..0.4000 s
        kOutVol = 6,     // 0.2 dB steps, -151 ("-oo") .. 0
        kParameterCount = 7,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VCP0");
    // Attack and release follow the sample rate only from this rate up.
    static constexpr float kTimingRate = 10000.0f;
    static constexpr float kMaxAttack = 0.5f;
    static constexpr float kInitialEnvelope = 0.001f;
    static constexpr float kStartEnvelope = 0.5f;
    // What a silenced output carries instead of zeros.
    static constexpr float kSilenceFill = 1e-7f;

    Compressor_c() = default;
    ~Compressor_c() override = default;

    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // Part start; then the parameters of the row, and without the flag the
    // envelope restarts at 0.5.
    void startNote(int row, Note_c note, bool retrigger) override;
    // The ratio raised by 4 x the first per-note modulation value (1..10).
    void applyModulation() override;
    void render(int count) override;

    // Observers (tests).
    float envelope() const { return envelope_; }
    float attackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
    float releaseFactor() const { return release_.load(std::memory_order_relaxed); }
    double makeUpDb() const { return makeUpDb_.load(std::memory_order_relaxed); }
    // Gain for an envelope e (linear), output level included.
    double gainFor(float e) const;

private:
    // Curve values from a ratio and the current row's threshold and level.
    void computeCurve(double ratio);
    void computeTiming(const Parameter_c* p);
    template <bool Stereo>
    void kernel(int count, const float* inL, const float* inR, float* outL, float* outR);

    // Parameter side -> render.
    std::atomic<float> attack_{0.0f};
    std::atomic<float> release_{0.0f};
    std::atomic<double> exponent_{0.0};  // 1 / R - 1
    std::atomic<double> makeUpDb_{0.0};
    std::atomic<double> thresholdLevel_{1.0};
    std::atomic<float> belowGain_{1.0f};  // make-up x output level
    std::atomic<float> outputLevel_{1.0f};

    // Render state.
    float envelope_ = kInitialEnvelope;
    float fillSign_ = 1.0f;
};
