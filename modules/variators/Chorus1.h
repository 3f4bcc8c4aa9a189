// The full chorus among the layer effects (type id "VCH0"): the input (a
// stereo pair is summed to mono) is written into one ring and read back by
// two taps (A, B) or, with "Chorus Mode" 1, four taps (A, B, C, D) at
// fractional delays that three triangle LFOs sweep around "Chorus Time":
//
//   A: (1 + 0.66666 vA) T   B: (1 - 0.66666 vA) T         (LFO A)
//   C: (1 - 0.75 vB) T2     D: (1 + 0.75 vC) T3           (LFOs B and C)
//   T2 = (1 + 1.23 spread) T, T3 = (1 - 1.44 spread) T
//
// each plus the 8 samples by which a tap settles behind its target. With
// P = A (+ C) and Q = B (+ D):
//   left out  += dry x left  + main x P + cross x Q
//   right out += dry x right + main x Q + cross x P
// main = (0.5 + Stereo / 2) w k, cross = (0.5 - Stereo / 2) w k, dry = Dry x k,
// w = Wet (negated by "Invert Signal"), k = 1 - 0.43 |w| - 0.19 |w| Stereo.
//
// The sweep LFOs are LFOSimp_c parts of their own (lfo(0..2) = A, B, C),
// which the product registers as modules (a parameter row per layer, the
// sample rate, the tempo); the chorus sets their waveform ("Triang" at
// restart) and their rates (from "Chorus Speed" and "Chorus SpeedSpread") in
// its own current row and consumes their output cells, one tick per 8 frames
// of the running frame count: the sweep speed does not depend on how the host
// cuts its blocks. A fourth LFO, lfo(3), exists so that the product can
// register and store four per chorus; it is never heard.
//
// Each tap glides to its target at 0.7937 to 1.26 samples per sample (at most
// about four semitones of pitch shift). The ring holds the longest reach of
// any tap at the rate (tap C up to about 22 ms), and every target stays behind
// the writer, so no tap reads across the writer onto older audio.
//
// Thread: render (and the LFOs it drives) on the audio thread under the busy
// flag; updateParameters on the thread that writes a parameter (values handed
// over as atomics; the LFO rates are written through the LFOs' own parameter
// rows); setSampleRate (which replaces the ring) while the audio side stands
// still. With handed memory (handMemory, the product's layer slots) the ring
// is a block the owner hands in and takes back, and the part never allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/VariatorInst.h"

class Chorus1_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,        // stored, not read
        kTime = 2,         // 1..600 = 0.01..6.00 ms
        kTimeSpread = 3,   // 0..90 = 0..0.90
        kSpeed = 4,        // 20..4000 = 0.020..4.000 Hz
        kSpeedSpread = 5,  // 0..90 = 0..0.90
        kWet = 6,          // 0..100 = 0..1
        kMode = 7,         // 0 two taps, 1 four taps
        kInvert = 8,       // switch
        kDry = 9,          // 0..100 = 0..1
        kStereo = 10,      // 0..100 = 0..1
        kParameterCount = 11,
    };
    enum Tap { kTapA = 0, kTapB = 1, kTapC = 2, kTapD = 3, kTaps = 4 };

    static constexpr std::int32_t kTypeId = typeIdOf("VCH0");
    // LFOs the product registers per chorus; the sweep uses the first three.
    static constexpr int kLfoCount = 4;
    static constexpr int kSweepLfos = 3;
    static constexpr float kMinimumRate = 22000.0f;
    static constexpr float kTailSeconds = 0.01f;

    Chorus1_c();
    ~Chorus1_c() override = default;

    // Sizes the ring for the rate, clears it, gives the LFOs the rate (with
    // handed memory the owner took the block back before and hands one of
    // the new size after).
    void setSampleRate(float rate) override;
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override;
    void takeMemory(float* block) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || ring_ != nullptr; }
    // The LFOs take the tempo as well (idempotent beside their own module rows).
    void setTempo(float bpm) override;
    // When ready: LFOs A, B and C get the waveform "Triang" and a note-on
    // (key 60, velocity 100) in the chorus's current row.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Write index 100 ahead of the four taps at 0; the ring to zero.
    void clearBuffers() override;
    std::int32_t getTypeId() const override { return kTypeId; }
    void updateParameters(int reason, int row, int index) override;
    // A reset brings taps C and D back to tap A.
    bool restartsOnReset() const override { return true; }
    void checkReady() override;
    // Works the row out with or without the ring (the LFOs' rates among it).
    void refresh() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    void endTail() override;
    float getTailTime() const override { return kTailSeconds; }

    // The sweep LFOs (0..kLfoCount - 1), for the product to register.
    LFOSimp_c& lfo(int i) { return lfos_[static_cast<std::size_t>(i & (kLfoCount - 1))]; }
    // Their current values (the value cells the chorus consumes).
    float lfoValue(int i) const { return cells_[static_cast<std::size_t>(i & (kLfoCount - 1))].value; }

    // Observers (tests).
    int ringSize() const { return ringMask_ + 1; }
    float baseDelay() const { return baseDelay_.load(std::memory_order_relaxed); }
    float spreadDelayC() const { return delayC_.load(std::memory_order_relaxed); }
    float spreadDelayD() const { return delayD_.load(std::memory_order_relaxed); }
    float mainGain() const { return mainGain_.load(std::memory_order_relaxed); }
    float crossGain() const { return crossGain_.load(std::memory_order_relaxed); }
    float dryGain() const { return dryGain_.load(std::memory_order_relaxed); }
    // Distance of a tap behind the writer, samples (after the last render).
    double tapReach(int tap) const {
        return static_cast<double>(writeIndex_) - pos_[static_cast<std::size_t>(tap & 3)];
    }
    // The longest distance a tap may have behind the writer at this rate.
    double longestReach() const { return longestReach_; }

private:
    struct Cells {
        float value = 0.0f;
        float slope = 0.0f;
        std::int32_t count = 0;
    };
    struct Gains {
        float main, cross, dry, t, t2, t3;
    };
    // One control tick of an LFO's cells: value += slope, count - 1, and the
    // next segment when the count falls below 1.
    void advance(int i);
    void controlTick(const Gains& g, bool fourTaps);
    template <bool Stereo, bool FourTaps>
    void kernel(int count, const Gains& g, const float* inL, const float* inR, float* outL, float* outR);
    // The ring's size for a rate (0 without a rate).
    static int ringSizeFor(float rate);
    // Points the ring at memory of size floats (nullptr: none); the writer
    // and the taps as after a clear.
    void pointRing(float* ring, int size);

    std::array<LFOSimp_c, kLfoCount> lfos_;
    std::array<Cells, kLfoCount> cells_{};

    // Parameter side -> render.
    std::atomic<float> baseDelay_{0.0f};  // T, samples
    std::atomic<float> delayC_{0.0f};     // T2
    std::atomic<float> delayD_{0.0f};     // T3
    std::atomic<float> mainGain_{0.0f};
    std::atomic<float> crossGain_{0.0f};
    std::atomic<float> dryGain_{0.0f};
    std::atomic<bool> fourTaps_{false};
    // Raised by a mode change or a part reset: taps C and D take tap A's
    // position at the next render.
    std::atomic<bool> spreadFromA_{false};

    // Render state.
    bool handed_ = false;
    float* ring_ = nullptr;             // the owned ring or the handed block
    std::unique_ptr<float[]> owned_;  // without handed memory
    int ringMask_ = -1;
    std::int32_t writeIndex_ = 0;
    std::array<double, kTaps> pos_{};
    std::array<double, kTaps> step_{};
    int tickPhase_ = 0;
    double longestReach_ = 0.0;
};
