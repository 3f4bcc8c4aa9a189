// The modulated delay among the layer effects (type id "VD02"): the input and
// the feedback are written into one delay line, read back by two moving taps
// (left and right output) that a sine LFO pushes in opposite directions, and
// the repeats pass a bipolar filter in the feedback path ("Fil " below 0 a
// low-pass, above 0 a high-pass with the written value clamped to +-1).
//
//   left out  += xL + Wet x tapL        right out += xR + Wet x tapR
//   line[w]    = filter((tapL + tapR) x Feed / 2 + input)
//
// With "ModDept" 0 both taps sit T x rate samples behind the writer, so an
// impulse repeats every T with the gains Wet x Feed^(n - 1).
//
// Taps: at every control tick (8 frames) each tap aims at its target
// (1 +- depth x lfo) x T behind the writer and glides there, at 0.25 to 4
// samples per sample, with a speed that settles to exactly 1 at the target.
// The ticks and the LFO advance by frames: a tick falls on every 8th frame of
// the running frame count, however the host cuts its blocks, so the output
// does not depend on the block size.
//
// Memory: on its own the part makes the line when processing is enabled
// above 11,000 Hz, re-makes it on a sample-rate change while enabled and
// frees it in disableProcessing. With handed memory (handMemory, the
// product's layer slots) the line is a block the owner hands in and takes
// back, and the part never allocates.
// The delay time is held below the nominal length (the power of two at or
// above 680 ms of samples; synchronised times that do not fit are halved),
// and the line holds twice that, so that a tap at (1 + 0.99) x T still reads
// the audio it means and never wraps onto older audio. Taps stay at least one
// sample behind the writer.
//
// Thread: render on the audio thread under the busy flag; updateParameters on
// the thread that writes a parameter or the tempo (values handed over as
// atomics); memory is made and freed on the user-interface side only
// (setSampleRate runs while the audio side stands still; disableProcessing
// waits for a running render).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class Delay2_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,      // stored, not read
        kTime = 2,       // 10..6800 = 1.0..680.0 ms
        kFeed = 3,       // 0..99 = 0..0.99
        kOldFilter = 4,  // older programs' filter (opposite sign); carried into kFilter
        kWet = 5,        // 0..100 = 0..1
        kModRate = 6,    // 1..200 = 0.01..2.00 Hz
        kModDepth = 7,   // 0..990 = 0..0.990
        kSync = 8,       // older programs: off means a free time; kept on
        kTimeNote = 9,   // note values 3..17, 3 = "Off"
        kFilter = 10,    // -100..100: below 0 low-pass, above 0 high-pass, 0 none
        kRateNote = 11,  // note values -13..26, -13 = "Off"
        kParameterCount = 12,
    };
    enum FilterMode { kNoFilter = 0, kLowPass = 1, kHighPass = 2 };

    static constexpr std::int32_t kTypeId = typeIdOf("VD02");
    // The delay works only above this rate.
    static constexpr float kMinimumRate = 11000.0f;
    // Longest free delay time, seconds (the nominal length is the power of
    // two at or above it in samples).
    static constexpr float kNominalSeconds = 0.68f;
    static constexpr int kLfoTableSize = 512;
    // Written into the line when it is cleared: +1e-7, -1e-7, ... from the first sample.
    static constexpr float kLineFill = 1e-7f;

    Delay2_c();
    ~Delay2_c() override = default;

    void setSampleRate(float rate) override;
    // Sets the fresh-start flag (the taps jump to their targets at the next
    // tick), zeroes the filter states and the LFO phase.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Fills the line with the anti-denormal pattern and places the writer and
    // the taps; the next render starts fresh.
    void clearBuffers() override;

protected:
    LineSpan tailLines() const override;
    void clearLineState() override;

public:
    std::int32_t getTypeId() const override { return kTypeId; }
    // Carries older programs' values ("Sync" off frees the time; the old
    // filter value moves to kFilter with its sign flipped), then the base
    // reaction, so that the recomputation sees the carried values.
    void parameterChanged(int row, int index) override;
    void updateParameters(int reason, int row, int index) override;
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override {
        handed_ = true;
        ready_.store(false);
        line_ = nullptr;
        owned_.reset();
    }
    void takeMemory(float* block) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || line_ != nullptr; }
    float memoryFill() const override { return kLineFill; }
    void enableProcessing() override;
    void disableProcessing() override;
    void checkReady() override;
    void render(int count) override;
    // T x repeats + 0.1 s, repeats = the passes until the repeats fall by 80 dB.
    float getTailTime() const override;

    // Observers (tests and the product's diagnostics).
    int lineLength() const { return lineLength_; }
    int nominalLength() const { return nominalLength_; }
    float delaySamples() const { return delaySamples_.load(std::memory_order_relaxed); }
    float filterCoefficient() const { return filterCoefficient_.load(std::memory_order_relaxed); }
    int filterMode() const { return filterMode_.load(std::memory_order_relaxed); }
    float phaseStep() const { return phaseStep_.load(std::memory_order_relaxed); }
    float lfoPhase() const { return lfoPhase_; }
    // Distances of the taps behind the writer, samples.
    double leftReach() const { return static_cast<double>(writeIndex_) - posL_; }
    double rightReach() const { return static_cast<double>(writeIndex_) - posR_; }

private:
    bool handed_ = false;
    struct Coefficients {
        float wet, feedback, depth, length, phaseStep, coefficient;
    };
    // The delay time in seconds of the current row, halved while it does not
    // fit the nominal length at the given rate.
    float delaySeconds(float rate) const;
    // Line length, mask and nominal length for a rate (0 at or below the minimum).
    void layout(float rate);
    void makeLine(float rate);
    void freeLine();
    // The writer and the taps to their places in the line; fresh start.
    void placeWriter();
    float lfoAt(float phase) const;
    void controlTick(const Coefficients& c);
    template <int Mode, bool Stereo>
    void kernel(int count, const Coefficients& c, const float* inL, const float* inR, float* outL, float* outR);

    // Parameter side -> render.
    std::atomic<float> wet_{0.0f};
    std::atomic<float> feedback_{0.0f};
    std::atomic<float> depth_{0.0f};
    std::atomic<float> delaySamples_{0.0f};
    std::atomic<float> phaseStep_{0.0f};
    std::atomic<float> filterCoefficient_{0.0f};
    std::atomic<int> filterMode_{kNoFilter};

    // Render state.
    double posL_ = 0.0, posR_ = 0.0;
    double speedL_ = 0.0, speedR_ = 0.0;
    std::int32_t writeIndex_ = 0;
    float lowState_ = 0.0f;
    float sharedState_ = 0.0f;  // high-pass mode's low-pass, low-pass mode's offset tracker
    float lfoPhase_ = 0.0f;     // 0 <= phase < 512, table entries
    int tickPhase_ = 0;         // frames since the last control tick, 0..7

    float* line_ = nullptr;             // the owned line or the handed block
    std::unique_ptr<float[]> owned_;  // without handed memory
    int lineLength_ = 0;  // a power of two, twice the nominal length
    int lineMask_ = 0;
    int nominalLength_ = 0;  // the delay time stays below this many samples
    std::array<float, kLfoTableSize> lfoTable_{};
};
