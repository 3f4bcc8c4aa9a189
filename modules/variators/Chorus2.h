// The simple chorus among the layer effects (type id "VCH1"): three controls
// (time, speed, wet), a ring per channel and four fractional taps, two per
// channel, swept by three triangle LFOs at the rate ratios 1 : 1.39 : 1.31:
//
//   a = (vA + 1) T / 2, b = (1 - vA) T / 2
//   A (left) a, B (right) b, C (left) (vB + 1) a, D (right) (vC + 1) b
//
// each plus the 8 samples by which a tap settles behind its target, and
//   left out  += ((A + C) x wet + left in) x g,  g = 1 - 0.6 wet
//   right out += ((B + D) x wet + right in) x g
// (g = 0.5 - 0.3 wet when the output's two channels are one buffer).
//
// The sweep LFOs are LFOSimp_c parts of their own (lfo(0..2) = A, B, C) that
// the product registers as modules; the chorus sets their waveform ("Triang"
// at restart) and rates in its current row and consumes their output cells,
// one tick per 8 frames of the running frame count, whatever the host's
// block size. After a clear or restart the taps start at their targets;
// afterwards they glide at 0.7937 to 1.26 samples per sample. The rings hold
// the longest reach of taps C and D at the rate (2 x 5.00 ms and the settling
// lead), and every target stays behind the writer.
//
// Thread: as the full chorus (Chorus1_c).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/VariatorInst.h"

class Chorus2_c : public VariatorInst_c {
public:
    // The same indexes for time, speed and wet as the full chorus; slots 3, 5,
    // 7 and 8 carry no definition.
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,  // stored, not read
        kTime = 2,   // 1..500 = 0.01..5.00 ms
        kSpeed = 4,  // 20..4000 = 0.020..4.000 Hz
        kWet = 6,    // 0..100 = 0..1
        kParameterCount = 9,
    };
    enum Tap { kTapA = 0, kTapB = 1, kTapC = 2, kTapD = 3, kTaps = 4 };

    static constexpr std::int32_t kTypeId = typeIdOf("VCH1");
    static constexpr int kLfoCount = 3;
    static constexpr float kMinimumRate = 22000.0f;

    Chorus2_c();
    ~Chorus2_c() override = default;

    // Sizes both rings for the rate, clears them, gives the LFOs the rate.
    void setSampleRate(float rate) override;
    void setTempo(float bpm) override;
    // When ready: the LFOs get the waveform "Triang" and a note-on (key 60,
    // velocity 100) in the chorus's current row; always: the taps start at
    // their targets at the next tick.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void clearBuffers() override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    void checkReady() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    void endTail() override;

    // The sweep LFOs (0..2), for the product to register.
    LFOSimp_c& lfo(int i) { return lfos_[static_cast<std::size_t>(clampLfo(i))]; }
    float lfoValue(int i) const { return cells_[static_cast<std::size_t>(clampLfo(i))].value; }

    // Observers (tests).
    int ringSize() const { return ringMask_ + 1; }
    float baseDelay() const { return baseDelay_.load(std::memory_order_relaxed); }
    float wet() const { return wet_.load(std::memory_order_relaxed); }
    double tapReach(int tap) const {
        return static_cast<double>(writeIndex_) - pos_[static_cast<std::size_t>(tap & 3)];
    }
    double longestReach() const { return longestReach_; }

private:
    struct Cells {
        float value = 0.0f;
        float slope = 0.0f;
        std::int32_t count = 0;
    };
    static int clampLfo(int i) { return i < 0 ? 0 : (i >= kLfoCount ? kLfoCount - 1 : i); }
    void controlTick(double t);
    void kernel(int count, float t, float wet, float gain, const float* inL, const float* inR, float* outL,
                float* outR);

    std::array<LFOSimp_c, kLfoCount> lfos_;
    std::array<Cells, kLfoCount> cells_{};

    // Parameter side -> render.
    std::atomic<float> baseDelay_{0.0f};  // T, samples
    std::atomic<float> wet_{0.0f};

    // Render state.
    std::unique_ptr<float[]> ringL_;
    std::unique_ptr<float[]> ringR_;
    int ringMask_ = -1;
    std::int32_t writeIndex_ = 0;
    std::array<double, kTaps> pos_{};
    std::array<double, kTaps> step_{};
    bool start_ = true;
    int tickPhase_ = 0;
    double longestReach_ = 0.0;
};
