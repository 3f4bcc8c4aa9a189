// Multi-slope filter of a voice's filter chain (type id "VXM0"): one-pole
// sections with a soft-saturated resonance feedback. Types 1 LP12, 2 LP24,
// 3 HP12, 4 HP24, 5 BP12, 6 BP24 and 7 FLAT (the input with the resonance
// added).
//
// With a cutoff stream bound (cutoffBound) the modulated kernels take
// cutoff, resonance, level and pan from the voice's control streams
// (VariatorTone_c): cutoff 0..1 with 1.0 = 22,000 Hz (10 octaves per unit;
// used up to 0.93), resonance 0..1, level a linear gain, pan -1..1. Without
// one only LP12, HP12 and BP12 render, from the parameter values, with gains
// of 1 on both sides. Mono input only; dualInputMode is ignored.
//
// Thread: audio thread; updateParameters may run on a parameter-writing
// thread and writes only the four atomics it owns.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorTone.h"

class FilterXM_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,  // stored, not read by this filter
        kType = 2,   // 1 LP12 .. 7 FLAT
        kCutoffHz = 3,
        kResonancePercent = 4,
        kCutKeyF = 5,  // 0 .. 1.00
        kSlope = 6,    // stored, not read by this filter
        kParameterCount = 7,
    };
    enum Response { kLP12 = 1, kLP24, kHP12, kHP24, kBP12, kBP24, kFLAT };

    static constexpr std::int32_t kTypeId = typeIdOf("VXM0");
    static constexpr float kMinimumRate = 22000.0f;

    FilterXM_c() = default;
    ~FilterXM_c() override = default;

    void setSampleRate(float rate) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // 0: cutoffControl (1 + log2(Cutoff / 22000) / 10), 1: Resonance / 100.
    float getControlValue(int kind) const override;
    void updateParameters(int reason, int row, int index) override;
    void startNote(int row, Note_c note, bool retrigger) override;
    void checkReady() override;
    void render(int count) override;
    void mixToOutput(int count) override;

    // Two filters side by side (a voice's two slots): both ready and
    // modulated with the same response and the same tick offset, each
    // reading its own input bus and adding to its own output bus (or both to
    // one), neither writing a bus the other reads. pairs() says whether they
    // can; renderPair renders the same samples as render() of a, then of b,
    // or answers false, rendering nothing (the caller renders each).
    static bool pairs(const FilterXM_c& a, const FilterXM_c& b);
    static bool renderPair(FilterXM_c& a, FilterXM_c& b, int count);
    // Two to four filters of different voices side by side (as the layer
    // holds them): each from its own input in[i] (not its input bus),
    // adding to its own output bus, all modulated with one response and one
    // tick offset. The same samples as renderMono of each in turn; false,
    // rendering nothing, where they cannot go together.
    static bool renderSideBySide(FilterXM_c* const* filters, const float* const* in, int n, int count);
    // render() from in instead of the input bus (mono, count frames).
    void renderMono(const float* in, int count);
    // Whether render() runs a modulated response (what side by side takes).
    bool rendersModulated() const;
    int response() const { return type_.load(std::memory_order_relaxed); }

    void setCutoffBound(bool bound) { cutoffBound_ = bound; }
    bool cutoffBound() const { return cutoffBound_; }

    // Observers (tests).
    float smoothedCutoff() const { return smoothedCutoff_; }

    // The resonance shaper: about 0.99 z for small z, 0.77 at 1, 0.9965 at 2.
    static double shape(double z);
    // Loop gain of resonance 0..1: 8 res below 0.25, else (res - 0.25)^2 x 8.3 + 2.
    static double resonanceGain(double res);

private:
    // Coefficients of one control tick (or of the whole static call).
    struct Tick {
        double v = 0.0;     // one-pole coefficient
        double gain = 0.0;  // resonance loop gain
        double res = 0.0;
        double c = 0.0, d = 0.0, e = 0.0, f = 0.0;  // high-pass terms
    };
    // The control streams a modulated kernel reads, one value a tick.
    struct Streams {
        const float* cutoff;
        const float* resonance;
        const float* levels;
        const float* pans;
    };
    // A filter's input and output in a run side by side (filters that
    // share an output bus have the same output pointers).
    struct LaneBuses {
        const float* in = nullptr;
        float *left = nullptr, *right = nullptr;
    };
    using Kernel = void (FilterXM_c::*)(int count, const float* in, float* left, float* right);
    using LanesKernel = void (*)(FilterXM_c* const* filters, const LaneBuses* buses, int n, int count);
    template <int R, bool Modulated>
    void kernel(int count, const float* in, float* left, float* right);
    template <int R>
    void beginTick(Tick& t, int base, float level, Streams& streams);
    template <int R, int Pairs>
    static void lanesKernel(FilterXM_c* const* filters, const LaneBuses* buses, int n, int count);
    bool goesBeside(const FilterXM_c& first) const;
    static bool renderLanes(FilterXM_c* const* filters, const float* const* in, int n, int count);
    void renderFrom(const float* in, int count);
    template <int R>
    static void highPassTerms(Tick& t, double c);
    // A fresh note's smoothing, from the first value of its own cutoff stream.
    void takeFreshStart();
    static const Kernel kModulated[7];
    // By pairs of lanes (one, two) and response.
    static const LanesKernel kLaneKernels[2][7];

    std::atomic<float> cutoffControl_{1.0f};
    std::atomic<float> resonanceControl_{0.0f};
    std::atomic<int> type_{kLP12};
    std::atomic<float> cutoffFraction_{1.0f};
    float smoothedCutoff_ = 0.03125f;
    float cutoffRateFactor_ = 0.2f;  // 0.2 x 44100 / rate in [0.02, 0.2]
    float levelTarget_ = 0.0f;
    float levelSlope_ = 0.0f;
    float level_ = 0.0f;
    float pan_ = 1.0f;
    double fb_ = 0.0, s1_ = 0.0, s2_ = 0.0, s3_ = 0.0, s4_ = 0.0;
    bool cutoffBound_ = false;
};
