// Resonant state-variable filter of a voice's filter chain (type id
// "VFS0"): low-pass, high-pass, band-pass and band-reject responses with 12
// or 24 dB per octave, writing a panned stereo signal into the voice's
// output bus.
//
// Four input layouts, each with its own sample loop:
//   static  no cutoff stream bound (cutoffBound false): coefficient f =
//           Cutoff / 20000 after key tracking, damping from the note start,
//           gains of 1 on both sides; mono input only.
//   mono    cutoff stream bound, mono input.
//   stereo  cutoff stream bound, stereo input (each side its own state).
//   dual    dualInputMode non-zero and a second input bus set: the second
//           input modulates the cutoff at audio rate, two half steps per
//           sample (without a second input bus the mono layout runs).
// The modulated layouts take cutoff, resonance, level and pan from the
// voice's control streams (VariatorTone_c), one value per 8 frames; the
// cutoff stream is 0..1 with 1.0 = 20,000 Hz at 44,100 Hz (8 octaves per
// unit), smoothed per tick and scaled by 44100 / rate above 44,100 Hz.
//
// One filter step (Chamberlin form, double precision) on input u with
// frequency coefficient f and damping d: hp = u - lp - d*bp; bp += f*hp;
// lp += f*bp. The response table in the .cpp adds the input and output
// gains, the clamps of the first stage and the second stage of the 24 dB
// responses.
//
// Thread: audio thread (render, note start); updateParameters may run on a
// parameter-writing thread and writes only the four atomics it owns.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/audio/FusedKernels.h"
#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorTone.h"

class FilterSV3_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,  // stored, not read by this filter
        kType = 2,   // 1 LP12 .. 8 BR24
        kCutoffHz = 3,
        kResonancePercent = 4,
        kRoutBal = 5,  // stored, not read by this filter
        kCutKeyF = 6,  // 0 .. 1.00
        kParameterCount = 7,
    };
    enum Response { kLP12 = 1, kLP24, kHP12, kHP24, kBP12, kBP24, kBR12, kBR24 };
    enum Layout { kStaticLayout = 0, kMonoLayout, kStereoLayout, kDualLayout, kLayoutCount };

    static constexpr std::int32_t kTypeId = typeIdOf("VFS0");
    // The filter renders only above this sample rate (Hz).
    static constexpr float kMinimumRate = 22000.0f;

    // Filter state of one channel: first and second stage.
    struct State {
        double lp1 = 0.0, hp1 = 0.0, bp1 = 0.0;
        double lp2 = 0.0, hp2 = 0.0, bp2 = 0.0;
    };

    FilterSV3_c() = default;
    ~FilterSV3_c() override = default;

    void setSampleRate(float rate) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // 0: cutoffControl (1 + log2(Cutoff / 20000) / 8), 1: Resonance / 100.
    float getControlValue(int kind) const override;
    void updateParameters(int reason, int row, int index) override;
    void startNote(int row, Note_c note, bool retrigger) override;
    void checkReady() override;
    void render(int count) override;
    void mixToOutput(int count) override;

    // The voice sets this with the stream pointers: true selects the
    // modulated layouts (and makes the four streams a condition of ready).
    void setCutoffBound(bool bound) { cutoffBound_ = bound; }
    bool cutoffBound() const { return cutoffBound_; }

    // Several voices' filters side by side (the layer gathers them, see
    // VesprainInst_c::holdStateVariable). Whether render() would run the
    // mono layout now: the layout that runs so.
    bool rendersMono() const;
    // The response render() runs (kLP12 .. kBR24).
    int response() const;
    // The mono layout from in, a copy of the input bus that render() would
    // read, as render() renders it.
    void renderMono(const float* in, int count);
    // n (2 .. 4) filters in the mono layout, each from its copy of its input
    // (in[i]) and each as renderMono() renders it, sample for sample: side by
    // side in the lanes of vectors where all have the same response, build
    // and tick offset and the build has vectors (four lanes with the fused
    // build, else two), else in turn.
    static void renderMonoSideBySide(FilterSV3_c* const* filters, const float* const* in, int n, int count);

    // Observers (tests, editor displays).
    float smoothedCutoff() const { return smoothedCutoff_; }
    float damping() const { return damping_; }
    float level() const { return level_; }
    float pan() const { return pan_; }
    float cutoffFraction() const { return cutoffFraction_.load(std::memory_order_relaxed); }

    // Tests: false runs the plain build of the sample loops where the fused
    // one (equal up to rounding) would run. On by default wherever the
    // build and the CPU have it.
    void setFusedKernels(bool on) { fused_ = on && cpuFusesMultiplyAdd(); }
    bool fusedKernels() const { return fused_; }

private:
    using Kernel = void (FilterSV3_c::*)(int count, const float* a, const float* b, float* left, float* right);
    template <int R, int L>
    void kernelPlain(int count, const float* a, const float* b, float* left, float* right);
    template <int R, int L>
    void kernelFused(int count, const float* a, const float* b, float* left, float* right);
    // [fused][response - kLP12][layout]
    static const Kernel kKernels[2][8][kLayoutCount];
    // Lanes filters' mono layout side by side (FilterSV3Kernels.inc).
    using LanesKernel = void (*)(FilterSV3_c* const* filters, const float* const* in, int count, float* const* left,
                                 float* const* right);
    template <int R, int Lanes>
    static void monoLanesPlain(FilterSV3_c* const* filters, const float* const* in, int count, float* const* left,
                               float* const* right);
    template <int R, int Lanes>
    static void monoLanesFused(FilterSV3_c* const* filters, const float* const* in, int count, float* const* left,
                               float* const* right);
    // Where a call starts: the cutoff smoothing of a fresh note primed.
    void beginRender();

    // One control tick of the modulated layouts: damping, level slope, pan
    // and the smoothed cutoff; returns the smoothed cutoff m.
    float controlTick(const float*& cutoff, const float*& resonance, const float*& level, const float*& pan);

    std::atomic<float> cutoffFraction_{1.0f};
    std::atomic<float> cutoffControl_{1.0f};
    std::atomic<float> resonanceControl_{0.0f};
    std::atomic<int> type_{kLP12};
    bool cutoffBound_ = false;
    float fmState_ = 1.0f;
    float smoothedCutoff_ = 0.03125f;
    float cutoffRateFactor_ = 0.2f;  // 0.2 x 44100 / rate in [0.02, 0.2]
    float damping_ = 1.0f;
    float levelSlope_ = 0.0f;
    float level_ = 0.0f;
    float pan_ = 1.0f;
    State left_;
    State right_;
    bool fused_ = cpuFusesMultiplyAdd();
};
