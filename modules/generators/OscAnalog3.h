// The analog-style oscillator of a voice's generator slots (type id "GO02"):
// a mix of a sawtooth and a variable-width pulse plus a square
// sub-oscillator one octave down, from one phase accumulator that runs half
// a cycle at a time, so that pulse width, frequency and sync take effect
// exactly at cycle edges.
//
// A cycle is half A (pulse high, pulseWidth / baseIncrement steps) followed
// by half B ((2 - pulseWidth) / baseIncrement steps). Edges are box-filtered
// over the step in which they fall; the raw waveform runs through a fixed
// two-pole smoothing low-pass (frequency coefficient 0.5, damping 0.85 at
// the oscillator rate) and a DC blocker; below 50,000 Hz the oscillator runs
// at twice the sample rate (one output frame = two steps). Pitch drift
// (AnaDrift_c) gives every oscillator its own slow random tuning.
//
// Unison: the oscillator's own pass renders five copies at frequency factors
// 1, 1 + 0.0011 d, 1 + 0.00056 d, 1 - 0.0006 d and 1 - 0.00117 d, each with
// its own state, one after another from one drift curve (each copy hears the
// next stretch of it). Where SSE2 is available the five copies run side by
// side in one vector loop that matches the copy-by-copy scalar reference
// (setVectorKernel) to rounding: vectors of two doubles, or (GCC and clang
// builds outside Windows) of four (AVX) or eight (AVX-512) where the running
// CPU has them; every width keeps the same copy states.
//
// Streams: level, pitch and shape (Generator_c); the oscillator is not ready
// while any is unbound. The shape stream offsets the pulse width:
// width = (shape - 1) x 0.95 + "PulseWidth", folded back into 0.05..1.
//
// Threads: as Generator_c. updateParameters runs under the layer's parameter
// lock (or while loading); render, renderUnison and noteOn on the audio thread.
#pragma once

#include <cstdint>

#include "framework/audio/FusedKernels.h"
#include "framework/parts/TypeId.h"
#include "modules/generators/AnaDrift.h"
#include "modules/generators/Generator.h"

class OscAnalog3_c : public Generator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,       // the voice's on/off of the slot; not read here
        kWaveform = 2,    // 0..1: share of the pulse (1 - share: the sawtooth)
        kPulseWidth = 3,  // 0.05..1 (1 = square)
        kUnusedMode = 4,  // list "X", "A", "0"; stored only
        kOctave = 5,      // -2..7
        kSemitone = 6,    // -11..11
        kTrack = 7,       // key tracking; off plays key 24
        kCent = 8,        // -99..99 hundredths of a scale step
        // Index 9 is not defined.
        kUnused10 = 10,   // stored only
        kUnused11 = 11,   // stored only
        kSpread = 12,     // unison detune in cents, read by the voice
        kFreeRun = 13,    // on: the phase is not reset at note start
        kSubOscVol = 14,  // 0..1, squared into the sub-oscillator's gain
        kParameterCount = 15,
    };

    // Sample rates at or above this run without oversampling (Hz).
    static constexpr float kOversamplingLimitHz = 50000.0f;
    // The oscillator renders only above this sample rate (Hz).
    static constexpr float kMinSampleRateHz = 22000.0f;
    // Frequency-modulation input above this counts as this (the phase then
    // moves at most this many times its nominal increment per step).
    static constexpr float kMaxFmFactor = 64.0f;

    // One copy's oscillator state (also the working state of render).
    struct State {
        double phase = 0.0;               // within the current half, 0..1
        double increment = 0.0;           // phase step of the current half
        double effectiveIncrement = 0.0;  // step actually taken in FM mode
        double rampOffset = 0.0;          // 0 in one half, -1 in the other
        double pulseLevel = 0.0;          // sign: + half A, - half B
        double incrementA = 0.0;          // nominal increments of the halves
        double incrementB = 0.0;
        double pulseWidthState = 1.0;  // 0.05..1
        double baseIncrement = 1.0;    // 2 f / (rate x os), folded
        double filterBand = 0.0;       // smoothing filter (its high-pass
                                       // value is never an output: not kept)
        double filterLow = 0.0;
        // rampOffset x rampSlope + pulseLevel + subLevel: the waveform between
        // edges is phase x rampSlope + levelOffset.
        double levelOffset = 0.0;
        double dcState = 0.0;    // DC blocker
        float rampSlope = 0.0f;  // -level x saw share
        float subLevel = 0.0f;   // sign: the sub-oscillator's half
        bool inHalfB = true;
        bool subPhase = true;
    };

    OscAnalog3_c();
    ~OscAnalog3_c() override;

    std::int32_t getTypeId() const override { return typeIdOf("GO02"); }
    void setSampleRate(float rate) override;
    // Note start: the part's note, the derived values, the note frequency
    // (Track, Octave, Semitone, Cent through the tuning table) and, unless
    // "FreeRun" is on or the note is both a retrigger and legato, a reset of
    // every copy so that the first step starts a cycle.
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void updateParameters(int reason, int row, int index) override;
    // Ready with a parameter set, all three streams and a sample rate above 22,000 Hz.
    void checkReady() override;

    // One copy with the working state; answers false.
    bool render(int count) override;
    // All five copies whatever the unison count (see the class comment);
    // afterwards the working state is copy 4's. Answers false.
    bool renderUnison(int count, float detune) override;
    // Renders the working state as copy `copy` at the current unison factor
    // with the kernel of the sync role and render mode.
    bool renderCopy(int count, int copy) override;
    bool renderPlain(int count, int copy) override;

    AnaDrift_c& drift() { return drift_; }
    const AnaDrift_c& drift() const { return drift_; }
    // Tests and benchmarks: false renders unison passes copy by copy with
    // the scalar kernel (the reference of the vector kernel). Default true.
    void setVectorKernel(bool on) { vectorKernel_ = on; }
    bool vectorKernelAvailable() const;
    // Tests and benchmarks: false renders a single copy (and unison passes
    // copy by copy) with the plain scalar kernel where its build with fused
    // multiply-adds (equal up to rounding) would run: plain and ring
    // modulation; FM always runs the plain build. On by default wherever the
    // build and the running CPU have it.
    void setFusedKernel(bool on) { fused_ = on && cpuFusesMultiplyAdd(); }
    bool fusedKernel() const { return fused_; }
    // Doubles per vector of the unison kernel: 2, 4 or 8; a width the CPU
    // lacks (or any other value) picks the widest it has. The default.
    void setVectorWidth(int lanes);
    int vectorWidth() const { return vectorWidth_; }
    // The widest the running CPU supports (0: no vector kernel in this build).
    static int widestVectorWidth();
    // The oscillator's own unison factor of copy c for detune d.
    static float copyFactor(int copy, float detune);

    int oversampling() const { return oversampling_; }
    double noteFrequencyHz() const { return noteFrequency_; }
    const State& workingState() const { return work_; }
    const State& copyState(int copy) const { return copies_[copy]; }

private:
    struct Setup;  // render set-up shared by the scalar and the vector path

    void resetOscillator();
    void refreshDerived();
    // Renders with the working state as one copy (scalar kernel).
    bool renderWorking(int count, int copy, bool follower);

    AnaDrift_c drift_;
    State work_;
    State copies_[kUnisonCopies];
    double noteFrequency_ = 440.0;  // Hz
    double inverseRate_ = 1.0 / 44100.0;
    int oversampling_ = 2;
    float pulseWidth_ = 1.0f;
    float pulseShare_ = 0.5f;
    float sawShare_ = 0.5f;
    float subGain_ = 0.0f;
    bool vectorKernel_ = true;
    bool fused_ = cpuFusesMultiplyAdd();
    int vectorWidth_ = 0;
};
