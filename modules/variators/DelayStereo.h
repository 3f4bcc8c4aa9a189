// The stereo delay among the layer effects (type id "VDS1"): a left and a
// right delay line, each with its own time (milliseconds or a tempo-
// synchronised note value), a common feedback that "Feedback Link" raises on
// the shorter side to the ratio of the delays (both sides then lose the same
// level per second), a stereo-width mix of the taps, optional cross-feeding
// of the repeats, and a high-pass and low-pass pair on the repeats, on the
// way out only or also in the feedback path ("Filters in Feedback").
//
//   f    = lowpass(highpass(tap))  per side
//   mixL = own x fL + other x fR   own = (1 + Stereo) / 2, other = (1 - Stereo) / 2
//   left out += xL + Wet x mixL
//   lineL[w]  = feedL x fbL + xL   feedL: tapL, fL, or the cross mix of either
//
// The taps read whole samples; at every control tick (8 frames of the running
// frame count, whatever the host's block size) each tap aims at its time
// behind the writer and glides there at 0.25 to 4 samples per sample (a time
// change bends the pitch of the repeats); after silence the taps jump. The
// side times are read from the parameters at every render call, so tempo
// changes apply at once.
//
// Memory: on its own the part makes both lines at every sample-rate setting,
// enabled or not; with handed memory (handMemory, the product's layer slots)
// both lines lie in one block the owner hands in and takes back, and the part
// never allocates. The effect works only above 22,000 Hz. Lines are filled with the
// anti-denormal pattern when cleared.
//
// Thread: render on the audio thread under the busy flag; updateParameters on
// the thread that writes a parameter or the tempo (values handed over as
// atomics); setSampleRate (which replaces the lines) while the audio side
// stands still; disableProcessing waits for a running render, then clears.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class DelayStereo_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,  // stored, not read
        kTimeL = 2,  // 1..1300 ms
        kSyncL = 3,  // note values 3..22, 3 = "Off"
        kTimeR = 4,
        kSyncR = 5,
        kFeed = 6,                // 0..99 = 0..0.99
        kCutLo = 7,               // low-pass corner, 40..22000 Hz (22000 = open)
        kCutHi = 8,               // high-pass corner, 8..11000 Hz (8 = open)
        kWet = 9,                 // 0..100 = 0..1
        kStereo = 10,             // -100..100 = -1..1
        kFeedbackLink = 11,       // switch
        kCrossDelay = 12,         // switch
        kFiltersInFeedback = 13,  // switch
        kParameterCount = 14,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VDS1");
    // The effect works only above this rate.
    static constexpr float kMinimumRate = 22000.0f;
    // Each line holds the power of two at or above this many seconds of samples.
    static constexpr float kLineSeconds = 1.3f;
    // A side time stays below the line length less this many samples.
    static constexpr int kLineHeadroom = 16;
    static constexpr float kLineFill = 1e-7f;

    DelayStereo_c();
    ~DelayStereo_c() override = default;

    void setSampleRate(float rate) override;
    // Refreshes the part.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Both lines to the anti-denormal pattern (+1e-7, -1e-7, ... the same at
    // the same index), the filter states to zero; the next render starts fresh.
    void clearBuffers() override;

protected:
    LineSpan tailLines() const override;
    void clearLineState() override;

public:
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // Waits for a running render, then clears the lines when the effect had
    // been enabled and is ready; the memory stays.
    void disableProcessing() override;
    void checkReady() override;
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override {
        handed_ = true;
        ready_.store(false);
        pointLines(nullptr, 0);
        owned_.reset();
    }
    void takeMemory(float* block) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || lineL_ != nullptr; }
    float memoryFill() const override { return kLineFill; }
    void render(int count) override;
    // The longer side's time x repeats + 0.1 s (repeats until -80 dB).
    float getTailTime() const override;

    // Observers (tests).
    int lineLength() const { return lineLength_; }
    int roundedDelayL() const { return roundedL_.load(std::memory_order_relaxed); }
    int roundedDelayR() const { return roundedR_.load(std::memory_order_relaxed); }
    float feedbackL() const { return feedbackL_.load(std::memory_order_relaxed); }
    float feedbackR() const { return feedbackR_.load(std::memory_order_relaxed); }
    float lowPassCoefficient() const { return lowPass_.load(std::memory_order_relaxed); }
    float highPassCoefficient() const { return highPass_.load(std::memory_order_relaxed); }
    // The side time in seconds of the current row, halved while it does not fit.
    float sideSeconds(bool right) const;

private:
    struct Mix {
        float wet, own, other, feedbackL, feedbackR, highPass, lowPass;
    };
    void makeLines(float rate);
    // Points both lines into block (two lines of length floats; nullptr: none) and resets the writer.
    void pointLines(float* block, int length);
    template <bool Cross, bool Filtered>
    void kernel(int count, const Mix& m, double delayL, double delayR, const float* inL, const float* inR, float* outL,
                float* outR);

    // Parameter side -> render.
    std::atomic<int> roundedL_{0};
    std::atomic<int> roundedR_{0};
    std::atomic<float> wet_{0.0f};
    std::atomic<float> own_{1.0f};
    std::atomic<float> other_{0.0f};
    std::atomic<float> feedbackL_{0.0f};
    std::atomic<float> feedbackR_{0.0f};
    std::atomic<float> highPass_{0.0f};
    std::atomic<float> lowPass_{1.0f};
    std::atomic<bool> crossDelay_{false};
    std::atomic<bool> filtersInFeedback_{false};

    // Render state.
    std::int32_t writeIndex_ = 1;
    double posL_ = 0.0, posR_ = 0.0;
    double speedL_ = 1.0, speedR_ = 1.0;
    float lowL_ = 0.0f, lowR_ = 0.0f;
    float trackerL_ = 0.0f, trackerR_ = 0.0f;
    int tickPhase_ = 0;

    bool handed_ = false;
    float* lineL_ = nullptr;  // the owned lines or halves of the handed block
    float* lineR_ = nullptr;
    std::unique_ptr<float[]> owned_;  // both lines, without handed memory
    int lineLength_ = 0;
    int lineMask_ = 0;
    int rewindAt_ = 0;
    int rewindBy_ = 0;
};
