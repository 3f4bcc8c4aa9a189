// The layer filter of the per-layer effects (type id "VGF1"): a soft
// saturator followed by a 12 dB per octave state-variable filter (low-pass,
// high-pass, band-pass or band-reject) whose cutoff a triangle LFO sweeps by
// up to 3 x "Filter Mod Depth" octaves either way; filtered and dry signals
// are mixed and scaled by "Level (D+W)". Both channels run alike, each with
// its own filter state; the dry path takes the input before the saturator.
//
// Per frame and channel, double precision (ChamberlinStep.h):
//   bp      = bp - 0.02 bp^3                    (soft limit, |bp| held at 4.08)
//   shaped  = x / (|x| + 1.001 - s) x 0.35 s + (1 - s) x
//   hp = shaped - lp - (1 - q) bp;  bp += g hp;  lp += g bp
//   out    += wet x filtered + dry x x
// with s = 1 - (1 - "Filter Sat")^2, damping 1 - q = (1 - "Resonance")^2 and,
// per control step, g = P(x)^4 x cutoff x 2 / rate in [0.001, 1], x = depth x
// LFO x 3, P(x)^4 about 2^x.
//
// The LFO is an LFOSimp_c of its own (lfo()), which the product registers as
// a module with one parameter row per layer: the filter sets its waveform to
// "Triang", its rate from "Filter Mod Speed" and its note value from
// "Frequency" (so the LFO follows the tempo itself), and consumes its three
// output cells, one control step per 8 rendered frames counted across render
// calls.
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

class GloFil_c final : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,       // "S0 On/Off", stored, not read by the filter
        kWet = 2,         // 0..1.00
        kType = 3,        // 0 "LP12", 1 "HP12", 2 "BP12", 3 "BR12"
        kSaturation = 4,  // 0..1.00
        kCutoff = 5,      // 40..20000 Hz
        kResonance = 6,   // 0..1.00
        kModSpeed = 7,    // 0.04..4.00 Hz (the LFO takes hundredths)
        kModDepth = 8,    // 0..1.00
        kLevel = 9,       // 0.2 dB steps, "-oo" and -18.0 .. 0.0 dB
        kFrequency = 10,  // note value -13 ("Off") .. 26, handed to the LFO
        kParameterCount = 11,
    };
    enum FilterType { kLP12 = 0, kHP12 = 1, kBP12 = 2, kBR12 = 3 };

    static constexpr std::int32_t kTypeId = typeIdOf("VGF1");
    // The filter renders only above this sample rate (Hz).
    static constexpr float kMinimumRate = 1000.0f;
    static constexpr double kMinCoefficient = 0.001;
    static constexpr double kMaxCoefficient = 1.0;

    // Filter state of one channel.
    struct Channel {
        double lp = 0.0, hp = 0.0, bp = 0.0;
    };

    GloFil_c();
    ~GloFil_c() override = default;

    // The LFO to register as a module of its own (one row per layer).
    LFOSimp_c& lfo() { return lfo_; }

    // Sets the LFO's waveform to "Triang" in the current row and starts it at
    // phase 0 (key 60, velocity 100); the filter keeps its state.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // g, q and both channels' filter values to 0 (q returns with the next
    // updateParameters); the next render starts with a control step.
    void clearBuffers() override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // The part's own handling; then, for "Filter Mod Speed", "Frequency" or
    // all parameters, the LFO's rate in that row := the speed in hundredths
    // of a Hz and its note value := "Frequency".
    void parameterChanged(int row, int index) override;
    void updateParameters(int reason, int row, int index) override;
    // Ready only with a current row and above 1,000 Hz.
    void checkReady() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    void endTail() override;
    // "Resonance" r: 3,600 s above 0.995, (r - 0.94)^2 x 10000 + 0.1 s above
    // 0.955, else 0.1 s; 0 without a row.
    float getTailTime() const override;

    // Observers (tests).
    double coefficient() const { return g_; }
    double damping() const { return 1.0 - q_.load(std::memory_order_relaxed); }
    const Channel& channel(bool left) const { return left ? left_ : right_; }
    float lfoValue() const { return lfoValue_; }

private:
    struct Settings;
    Settings settings() const;
    template <int Type>
    void kernel(int count, const float* inL, const float* inR, float* outL, float* outR, const Settings& s);
    void controlStep(const Settings& s);

    LFOSimp_c lfo_;
    float lfoValue_ = 0.0f;
    float lfoSlope_ = 0.0f;
    std::int32_t lfoCount_ = 0;
    int tickPhase_ = 0;  // frames since the last control step, 0..7
    double g_ = 0.0;
    Channel left_;
    Channel right_;

    std::atomic<double> q_{0.0};
    std::atomic<float> saturation_{0.36f};
    std::atomic<float> cutoff_{10000.0f};
    std::atomic<float> depth_{0.5f};
    std::atomic<float> wetGain_{1.0f};
    std::atomic<float> dryGain_{0.0f};
};
