// The envelope-controlled wah of the per-layer effects (type id "VWW1"): a
// band-pass state-variable filter per channel whose centre rises with the
// level of the signal (the sum of both channels' envelopes) above "Cutoff";
// the band-passed signal is mixed with the dry signal under "Level (D+W)".
//
// Per control step (frames 0, 8, 16 ... of every render call):
//   c = min((left env + right env) x sensitivity + 2 x cutoff / rate, 1)
//   F = (2 - c) c, within [0.00025, 1]
// Per frame and channel: the peak decays by the release factor and jumps to
// |x| above it; the band-pass value is soft-limited (bp - 0.02 bp^3, |bp|
// held at 4.08); the envelope rises toward the peak with the attack
// coefficient and falls with it; then one Chamberlin step (ChamberlinStep.h)
// with damping (1 - "Resonance")^2, and out += wet x bp + dry x x.
//
// Thread: render on the audio thread; updateParameters on the thread that
// writes a parameter (or the audio thread at a refresh) publishes its values
// through atomics that render reads once per call.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class WahWah_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,        // "S0 On/Off", stored, not read by the wah
        kWet = 2,          // 0..1.00
        kCutoff = 3,       // 40..20000 Hz
        kResonance = 4,    // 0..1.00
        kLevel = 5,        // 0.2 dB steps, "-oo" and -12.0 .. +6.0 dB
        kSensitivity = 6,  // "Sesivety", 0.001..1.000
        kAttack = 7,       // 0.005..8.000 s
        kRelease = 8,      // 0.005..8.000 s
        kParameterCount = 9,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VWW1");
    // The wah renders only above this sample rate (Hz).
    static constexpr float kMinimumRate = 1000.0f;
    static constexpr double kMinCoefficient = 0.00025;
    static constexpr double kMaxCoefficient = 1.0;

    // State of one channel.
    struct Channel {
        float peak = 0.0f;
        float envelope = 0.0f;
        double lp = 0.0, hp = 0.0, bp = 0.0;
    };

    WahWah_c() = default;
    ~WahWah_c() override = default;

    // F, q, peaks, envelopes and filter values of both channels to 0 (q
    // returns with the next updateParameters).
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // Ready only with a current row and above 1,000 Hz.
    void checkReady() override;
    void render(int count) override;
    // "Resonance" r: 3,600 s above 0.995, (r - 0.94)^2 x 10000 + 0.1 s above
    // 0.955, else 0.1 s; 0 without a row.
    float getTailTime() const override;

    // Observers (tests).
    double coefficient() const { return f_; }
    const Channel& channel(bool left) const { return left ? left_ : right_; }
    float attackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
    float releaseFactor() const { return release_.load(std::memory_order_relaxed); }
    float baseCoefficient() const { return base_.load(std::memory_order_relaxed); }

private:
    double f_ = 0.0;
    Channel left_;
    Channel right_;

    std::atomic<double> q_{0.0};
    std::atomic<float> base_{0.0f};
    std::atomic<float> sensitivity_{0.1f};
    std::atomic<float> wetGain_{1.0f};
    std::atomic<float> dryGain_{0.0f};
    std::atomic<float> attack_{0.0f};
    std::atomic<float> release_{0.0f};
};
