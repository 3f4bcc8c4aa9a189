// The layer's level and pan stage, the last stage of a layer's chain: adds
// the layer's finished signal (the product reads the bus "PreOutBuf") with
// the layer's level, pan and master gain into the output bus ("OutBuf",
// bound to the host's first output pair). The layer calls render(count)
// directly once per chunk after its four effect slots; no tail is involved.
//
// Gains: g = gain of "Level" x masterGain; right = sqrt(p) x 1.4 and left =
// sqrt(1 - p) x 1.4 with p = (pan + 1) / 2, each clamped to [1e-5, 1.99999]
// and multiplied by g; 0.98995 x g on both sides at the centre. They change
// in one step at the next render after updateParameters; no ramp.
//
// Thread: updateParameters runs on the thread that writes the parameter
// (under the layer's parameter lock) or on the audio thread at note start;
// render on the audio thread. The gains cross between them as atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/variators/VariatorInst.h"

class GloVolPan_c : public VariatorInst_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kLevel = 1,  // 0.2 dB steps, -301 ("-oo") .. 30 (+6.0 dB)
        kPan = 2,    // -100 .. 100 (-1.00 .. 1.00)
        kParameterCount = 3,
    };

    static constexpr std::int32_t kTypeId = typeIdOf("VGV1");
    // A level gain below this is silent: the stage adds nothing.
    static constexpr double kSilentBelow = 9.8e-5;
    static constexpr double kPanLawGain = 1.4;
    static constexpr float kGainMin = 1e-5f;
    static constexpr float kGainMax = 1.99999f;
    static constexpr float kTailSeconds = 0.001f;

    GloVolPan_c() = default;
    ~GloVolPan_c() override = default;

    void defineParameters(ParaSet_c** setSlot, int rows) override;
    std::int32_t getTypeId() const override { return kTypeId; }
    // Recomputes the gains and the silent flag from the current row, for
    // every reason and index; nothing without a current row.
    void updateParameters(int reason, int row, int index) override;
    // Ready only with a current row, an output bus and an input bus.
    void checkReady() override;
    // Adds count frames of the input bus into the output bus with the gains,
    // when ready, not silent and the input was written in this block.
    void render(int count) override;
    float getTailTime() const override { return kTailSeconds; }

    // The product's master gain factor (its "Master Vol" gain x 1.41),
    // multiplied into the level at the next updateParameters. 1.0 until set.
    void setMasterGain(float gain) { masterGain_.store(gain, std::memory_order_relaxed); }
    float masterGain() const { return masterGain_.load(std::memory_order_relaxed); }

    float leftGain() const { return leftGain_.load(std::memory_order_relaxed); }
    float rightGain() const { return rightGain_.load(std::memory_order_relaxed); }
    bool isSilent() const { return silent_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> masterGain_{1.0f};
    std::atomic<float> leftGain_{1.0f};
    std::atomic<float> rightGain_{1.0f};
    std::atomic<bool> silent_{false};
};
