// Ladder-style filter of a voice's filter chain (type id "VF01"). Responses
// (Type): -1 LP 12 and 0 LP 24, a four-stage ladder of one-pole sections
// with inverted, resonance-scaled feedback and a cubic soft clip; 1 BP 24, a
// cascade of one-pole sections without resonance; 2 HP 12, two one-pole
// high-pass sections whose resonance is a saturated feedback through a short
// tuned delay line. "OffOn" off passes the input through the level and pan.
//
// Cutoff, resonance, level and pan come from the voice's control streams
// (VariatorTone_c): cutoff 0..1 (coefficient about 2^(8m - 8) for the
// low-pass responses), resonance 0..1, level as a linear gain, pan -1..1.
// Mono input only; adds a panned stereo signal into the output bus.
//
// The high-pass delay ring is allocated at setSampleRate from the longest
// delay the rate allows (rate x 0.00625 + 1.55 samples), so every read stays
// inside it at any rate; the filter is not ready without it.
//
// Thread: audio thread; setSampleRate (which replaces the ring) on the
// user-interface side while the voice does not render.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "framework/audio/FusedKernels.h"
#include "framework/parts/TypeId.h"
#include "modules/variators/LadderCore.h"
#include "modules/variators/VariatorTone.h"

class FilterMoog_c : public VariatorTone_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,
        kType = 2,  // -1 LP 12, 0 LP 24, 1 BP 24, 2 HP 12
        kCutoffHz = 3,
        kResonancePercent = 4,
        kRoutBal = 5,  // stored, not read by this filter
        kCutKeyF = 6,  // 0 .. 1.00
        kParameterSlots = 8,
    };
    enum Response { kLP12 = -1, kLP24 = 0, kBP24 = 1, kHP12 = 2 };

    static constexpr std::int32_t kTypeId = typeIdOf("VF01");
    static constexpr float kMinimumRate = 22000.0f;

    FilterMoog_c() = default;
    ~FilterMoog_c() override = default;

    void setSampleRate(float rate) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // From the current row: 0 gives 1 + log2(Cutoff / 20000 after key
    // tracking) / 8, 1 Resonance / 100, 2 gives 1.0; 0 without a row.
    float getControlValue(int kind) const override;
    void startNote(int row, Note_c note, bool retrigger) override;
    void checkReady() override;
    void render(int count) override;
    void mixToOutput(int count) override;

    // Observers (tests): values of the last control tick. feedback() is the
    // ladder's feedback r for the low-pass responses and the delayed
    // feedback gain for the high-pass response.
    float coefficient() const { return coef_; }
    float feedback() const { return res_; }
    float levelTarget() const { return levelTarget_; }
    // The high-pass response's delay, samples.
    float highPassDelay() const { return static_cast<float>(delaySamples_) + frac_; }
    int ringSize() const { return static_cast<int>(ringMask_ + 1); }

    // Tests: false runs the plain build of the low-pass and band-pass
    // kernels where the fused one (equal up to rounding) would run. On by
    // default wherever the build and the CPU have it.
    void setFusedKernels(bool on) {
        fused_ = on && cpuFusesMultiplyAdd();
        fourPoleCoef_ = -1.0f;  // worked out again by the build that runs
    }
    bool fusedKernels() const { return fused_; }

    // Whether render() runs the ladder's LP 24 response now (switched on,
    // ready, with its input and output).
    bool rendersFourPole() const;
    // Frames of the current control tick that the last render call began
    // inside (0: it began on a tick).
    int tickOffset() const { return tickOffset_; }
    // render(count) with the LP 24 response, taking its input from in (count
    // frames) in place of the input bus.
    void renderFourPole(const float* in, int count);
    // The same for two filters at once, whose calls begin at the same place
    // of their ticks: each renders what it renders alone, sample for sample,
    // a's output added before b's; their ladders share the waits of their
    // recurrences (variator::LadderFourPole::tickTwo).
    static void renderFourPolePair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB, int count);
    // The same for four filters (filters[i] with in[i]), outputs added in
    // that order: where the build has vectors of four doubles, their ladders
    // run in one vector's lanes; else, or where the four cannot all run
    // together, as two pairs.
    static void renderFourPoleQuad(FilterMoog_c* const* filters, const float* const* in, int count);

    // The same three for the band-pass response (BP 24).
    bool rendersBandPass() const;
    void renderBandPass(const float* in, int count);
    static void renderBandPassPair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB, int count);

private:
    // A held input through one response's kernel (alone(filter, count,
    // left, right, in)), when the filter renders that response; two filters'
    // side by side through its pair kernel when both can, else each alone.
    template <class Alone>
    void renderHeld(const float* in, int count, bool (FilterMoog_c::*renders)() const, Alone alone);
    template <class Alone, class Pair>
    static void renderHeldPair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB, int count,
                               bool (FilterMoog_c::*renders)() const, Alone alone, Pair pair);
    static auto lowPassAlone();
    static auto lowPassPair();
    static auto bandPassAlone();
    static auto bandPassPair();
    // held, else count frames of the input bus; null without either.
    const float* inputOf(const float* held, int count);
    // held: the input in place of the input bus (null: the bus).
    template <bool Twelve>
    void renderLowPassPlain(int count, float* left, float* right, const float* held = nullptr);
    void renderBandPassPlain(int count, float* left, float* right, const float* held = nullptr);
    template <bool Twelve>
    void renderLowPassFused(int count, float* left, float* right, const float* held = nullptr);
    void renderBandPassFused(int count, float* left, float* right, const float* held = nullptr);
    // The band-pass response's tick values while a kernel runs: g, g^5, the
    // factor its sections' scale changes by (see bandPassTick) and the
    // output gains.
    struct BandPassRun {
        float g = 0.0f, g5 = 0.0f, r = 1.0f;
        float leftGain = 0.0f, rightGain = 0.0f;
    };
    int bandPassTickPlain(BandPassRun& run, int tick, int base, int count);
    int bandPassTickFused(BandPassRun& run, int tick, int base, int count);
    void storeBandPassPlain(const BandPassRun& run, const float* v);
    void storeBandPassFused(const BandPassRun& run, const float* v);
    void renderBandPassPairPlain(FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
                                 float* rightA, float* leftB, float* rightB);
    void renderBandPassPairFused(FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
                                 float* rightA, float* leftB, float* rightB);
    // The LP 24 kernel of a pair (this one and b) and its per-tick start.
    void renderFourPolePairPlain(FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
                                 float* rightA, float* leftB, float* rightB);
    void renderFourPolePairFused(FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
                                 float* rightA, float* leftB, float* rightB);
    static void renderFourPoleQuadPlain(FilterMoog_c* const* filters, const float* const* in, int count,
                                        float* const* left, float* const* right);
    static void renderFourPoleQuadFused(FilterMoog_c* const* filters, const float* const* in, int count,
                                        float* const* left, float* const* right);
    template <int Lanes>
    static void renderFourPoleLanesPlain(FilterMoog_c* const* filters, const float* const* in, int count,
                                         float* const* left, float* const* right);
    template <int Lanes>
    static void renderFourPoleLanesFused(FilterMoog_c* const* filters, const float* const* in, int count,
                                         float* const* left, float* const* right);
    struct FourPoleValues {
        float coef = 0.0f;
        float r = 0.0f;  // the feedback
    };
    // Ticks whose low-pass values (LP 12 and LP 24) the kernels work out
    // ahead at a time: a chunk's.
    static constexpr int kTicksAhead = kChunkFrames / kControlDivider + 1;
    // Ticks from the one at frame base of a call of count frames to the
    // call's end, at most kTicksAhead.
    int ticksAheadFrom(int base, int count) const {
        const int ticks = 1 + (count - tickEnd(base, count) + kControlDivider - 1) / kControlDivider;
        return ticks < kTicksAhead ? ticks : kTicksAhead;
    }
    void fourPoleValuesPlain(int first, int ticks, FourPoleValues* values);
    void fourPoleValuesFused(int first, int ticks, FourPoleValues* values);
    bool fourPoleHolds(FourPoleValues values) const {
        return values.coef == fourPoleCoef_ && values.r == fourPoleFeedback_;
    }
    // Values as one word: values with the bits of constants that hold hold too.
    static std::uint64_t valueBits(FourPoleValues values) { return std::bit_cast<std::uint64_t>(values); }
    int fourPoleStartPlain(variator::LadderFourPole& four, FourPoleValues values, int tick, int base, int count);
    int fourPoleStartFused(variator::LadderFourPole& four, FourPoleValues values, int tick, int base, int count);
    int fourPoleOutputPlain(FourPoleValues values, int tick, int base, int count);
    int fourPoleOutputFused(FourPoleValues values, int tick, int base, int count);
    variator::LadderFourPole fourPoleFromState() const;
    void storeFourPole(variator::LadderFourPole& four);
    void renderHighPass(int count, float* left, float* right);
    void renderThrough(int count, float* left, float* right);
    // Level slope and pan of one control tick, after levelTarget_ is set.
    void tickOutput(float panStreamValue);

    float delayScale_ = 0.55125f;    // rate x 0.0000125
    float ladderRateFactor_ = 1.0f;  // 44100 / rate in [0.1, 1]
    // y1..y4, previous x, previous y1..y3 (low-pass); s1..s8 (band-pass);
    // [4] and [5] the two one-pole states (high-pass).
    float state_[8] = {};
    std::unique_ptr<float[]> ring_;
    std::uint32_t ringMask_ = 0;
    std::uint32_t writeIndex_ = 0;
    bool ringDirty_ = false;  // the high-pass response wrote the ring since it was cleared
    float lastStored_ = 0.0f;
    float coef_ = 0.0f;
    float res_ = 0.0f;
    // The ladder's feedback before resonance, 0.75 - log10 c^2, for the
    // coefficient it was worked out for (worked out again when c changes).
    float feedbackCoef_ = -1.0f;
    float feedbackTerm_ = 0.0f;
    float level_ = 0.0f;
    float pan_ = 1.0f;
    float frac_ = 0.0f;
    std::uint32_t delaySamples_ = 2;  // whole samples of the high-pass delay
    float levelTarget_ = 0.0f;
    float levelSlope_ = 0.0f;
    // LP 24: the tick constants of the coefficient and feedback they were
    // worked out for (-1: none yet).
    variator::LadderFourPole::Constants fourPole_;
    float fourPoleCoef_ = -1.0f;
    float fourPoleFeedback_ = -1.0f;
    bool fused_ = cpuFusesMultiplyAdd();
};
