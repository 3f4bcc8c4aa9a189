// The reverb among the layer effects (type id "VR01"): per output channel
// eight damped feedback combs in parallel fed with the same mono input, summed
// and passed through 2 to 6 all-pass diffusors (coefficient 0.5), behind a
// predelay line (free or tempo-synchronised). Every line is scaled to the
// sample rate from its length at 44,100 Hz; the comb feedback follows
// "RevTime" (0.001^(0.029 / RevTime): 60 dB of decay in RevTime for a 29 ms
// loop); "Modulation On/Off" swings each comb's read position slowly back and
// forth (a triangle of "Mod Freq" + 7 - pair samples at the comb's own rate).
//
//   x = mono input (or the mean of a stereo pair), u = predelay(x) x input gain
//   comb:     o = line[i]; state = (1 - damping) o + damping state; line[i] = state fb + u
//   all-pass: b = line[k]; line[k] = 0.5 b + s; s = b - s
//   left out += xL + 2 x "Wet" x sL       (right likewise)
//
// Memory: the 29 lines (16 combs, 12 all-passes, the predelay) lie in one
// block. On its own the part makes it when processing is enabled above
// 11,000 Hz, re-makes it on a sample-rate change while enabled and frees it
// in disableProcessing; with handed memory (handMemory, the product's layer
// slots) the block is handed in and taken back by the owner, and the part
// never allocates. The
// effect works only above 22,000 Hz. Lines are cleared to zero.
//
// A new predelay is applied by the render that follows the change (the
// predelay line is rewritten then, with 32-sample fades at both ends when the
// old and the new predelay both exceed 32 samples), so that the parameter
// side never writes memory the render reads.
//
// Thread: render on the audio thread under the busy flag; updateParameters on
// the thread that writes a parameter or the tempo (values handed over as
// atomics); memory is made and freed on the user-interface side only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class Reverb2_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,         // stored, not read
        kWetOld = 2,        // -1..100: older programs' wet level, carried into kWet
        kRevTime = 3,       // 1..100 = 0.1..10.0 s
        kDamping = 4,       // 0..90 = 0..0.90
        kPredelay = 5,      // 0..125 ms
        kWet = 6,           // 0..1000 = 0..1.000; the wet gain is twice this
        kPredelayNote = 7,  // note values 9..26, 9 = "Off"
        kModulation = 8,    // switch
        kDiffusors = 9,     // 2..6
        kModDepth = 10,     // "Mod Freq", 3..20: samples of read swing (+ 7 - pair)
        kParameterCount = 11,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VR01");
    static constexpr int kCombPairs = 8;
    static constexpr int kAllPassPairs = 6;
    static constexpr int kLineCount = 2 * kCombPairs + 2 * kAllPassPairs + 1;
    static constexpr int kFadeSamples = 32;
    // Lines are made only above this rate ...
    static constexpr float kMemoryRate = 11000.0f;
    // ... and the effect works only above this one.
    static constexpr float kMinimumRate = 22000.0f;
    static constexpr float kNominalRate = 44100.0f;
    // Longest predelay, seconds; longer (synchronised) times are halved.
    static constexpr float kMaxPredelaySeconds = 0.125f;

    // Nominal lengths at 44,100 Hz, left and right, and the combs' swing rates (Hz).
    static constexpr std::array<int, kCombPairs> kCombLeft = {1116, 1211, 1277, 1379, 1422, 1514, 1557, 1641};
    static constexpr std::array<int, kCombPairs> kCombRight = {1139, 1188, 1300, 1356, 1445, 1491, 1580, 1617};
    static constexpr std::array<float, kCombPairs> kSwingLeft = {1.87592f, 1.8258f,  1.78284f, 1.69692f,
                                                                 1.63964f, 1.51792f, 1.48212f, 1.41768f};
    static constexpr std::array<float, kCombPairs> kSwingRight = {1.86876f, 1.80432f, 1.76136f, 1.70408f,
                                                                  1.611f,   1.53224f, 1.43916f, 1.42484f};
    static constexpr std::array<int, kAllPassPairs> kAllPassLeft = {556, 467, 341, 246, 193, 316};
    static constexpr std::array<int, kAllPassPairs> kAllPassRight = {579, 441, 364, 225, 216, 293};
    static constexpr int kPredelayNominal = 5515;

    Reverb2_c();
    ~Reverb2_c() override = default;

    void setSampleRate(float rate) override;
    // Clears every line when all exist.
    void restart() override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Every line to zero (damping states, indexes and swing offsets stay).
    void clearBuffers() override;

protected:
    LineSpan tailLines() const override;

public:
    std::int32_t getTypeId() const override { return kTypeId; }
    // Carries an older program's "WetOld" into "Wet", then the base reaction.
    void parameterChanged(int row, int index) override;
    void updateParameters(int reason, int row, int index) override;
    std::size_t memoryNeed(float rate) const override;
    void handMemory() override {
        handed_ = true;
        ready_.store(false);
        pointLines(nullptr);
        owned_.reset();
    }
    void takeMemory(float* block) override;
    float* giveBackMemory() override;
    bool hasMemory() const override { return !handed_ || predelay_.data != nullptr; }
    void enableProcessing() override;
    void disableProcessing() override;
    void checkReady() override;
    void render(int count) override;
    void advanceSilence(std::int64_t frames) override;
    // (predelay + RevTime) x 1.4 seconds.
    float getTailTime() const override;

    // Observers (tests).
    int combLength(int i) const { return combs_[static_cast<std::size_t>(i)].length; }
    int allPassLength(int i) const { return allPasses_[static_cast<std::size_t>(i)].length; }
    int predelayCapacity() const { return predelay_.length; }
    int predelaySamples() const { return predelayAmount_; }
    float combFeedback() const { return feedback_.load(std::memory_order_relaxed); }
    float inputGain() const { return inputGain_.load(std::memory_order_relaxed); }
    int diffusors() const { return diffusors_.load(std::memory_order_relaxed); }
    int combSwing(int i) const { return combs_[static_cast<std::size_t>(i)].maxOffset; }
    int combOffset(int i) const { return combs_[static_cast<std::size_t>(i)].offset; }
    // Whether the swinging combs run (and their swings pass a silence) side
    // by side in vectors, the default, or one after another: the same
    // samples either way.
    void setVectorCombs(bool on) { vectorCombs_ = on; }
    // The predelay of the current row in seconds, halved while above 0.125 s.
    float predelaySeconds() const;

private:
    bool handed_ = false;
    std::unique_ptr<float[]> owned_;  // the block, without handed memory
    struct Line {
        float* data = nullptr;  // inside the block
        int length = 0;
        int nominal = 0;
        int index = 0;
        float madeFor = kNominalRate;
    };
    struct Comb : Line {
        float damped = 0.0f;  // damping state
        int offset = 0;       // whole swing offset, samples
        float fraction = 0.0f;
        float swingHz = 0.0f;
        float step = 0.0f;  // swing per sample, signed
        int maxOffset = 16;
    };
    struct Settings {
        float wet, feedback, damping, inputGain;
        int diffusors;
    };

    // Samples of a line of this nominal length at a rate.
    static int lineLength(int nominal, float rate);
    // Every line's length for the rate (no memory yet).
    void layout(float rate);
    // Every line into block, one after another (nullptr: none).
    void pointLines(float* block);
    void makeLines(float rate);
    void freeLines();
    bool allLinesExist() const;
    // On the audio thread: a changed predelay request or swing depth takes effect.
    void applyPendingPredelay();
    void applySwingDepth(int depth);
    template <bool Stereo, bool Modulated>
    void kernel(int count, const Settings& s, const float* inL, const float* inR, float* outL, float* outR);
    // Combs run in groups of this many, over slices of this many frames.
    static constexpr int kCombGroup = 4;
    static constexpr int kSliceFrames = 64;
    // One group of combs over n frames of input u, adding each frame's
    // outputs to sum in comb order.
    template <bool Modulated>
    static void runCombs(Comb* combs, int n, const float* u, float* sum, float feedback, float keep, float take);
    // A group's combs' state in locals (aligned for the vectors), and back.
    struct CombGroup;
    // A group's swings moved on by samples, as rendering them would move
    // them: side by side in a vector, or one comb after another.
    static void swingOn(Comb* combs, std::int64_t samples, bool sideBySide);
    // runCombs<true> with the group's combs side by side, one in each lane of
    // a vector (where the build has SSE2): each comb meets the same
    // operations in the same order as alone.
    static void runSwingingCombs(Comb* combs, int n, const float* u, float* sum, float feedback, float keep,
                                 float take);

    // Parameter side -> render.
    std::atomic<float> wet_{1.0f};
    std::atomic<float> feedback_{0.0f};
    std::atomic<float> damping_{0.0f};
    std::atomic<float> inputGain_{0.0f};
    std::atomic<int> diffusors_{4};
    std::atomic<bool> modulation_{false};
    std::atomic<int> predelayRequest_{-1};  // samples; -1 none
    std::atomic<int> swingDepth_{-1};       // "Mod Freq"; -1 none

    // Render state.
    std::array<Comb, 2 * kCombPairs> combs_;         // 8 left, then 8 right
    std::array<Line, 2 * kAllPassPairs> allPasses_;  // 6 left, then 6 right
    Line predelay_;
    int predelayAmount_ = 100;
    int handledPredelayRequest_ = -1;
    int appliedSwingDepth_ = -1;
    bool vectorCombs_ = true;
};
