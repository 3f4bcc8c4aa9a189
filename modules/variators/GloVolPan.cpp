/*
 * Turns level, pan and master gain into one gain per side and adds the input bus, scaled by them,
 * to the output bus. updateParameters() publishes the two gains and a silent flag as atomics, and
 * render() reads them once per call. The output's channel count and the input's mono state decide
 * which of three mixing loops runs.
 */
#include "modules/variators/GloVolPan.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {
constexpr int kLevelMinDb = -60;
constexpr int kLevelMaxDb = 6;
}  // namespace

void GloVolPan_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kLevel].defineDecibel("Level", kLevelMinDb, kLevelMaxDb, 0, true);
    p[kPan].definePan("Pan");
    endDefinition();
}

void GloVolPan_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const float g = p[kLevel].gain() * masterGain();
    // Master gain is included, so a master gain of 0 also silences the stage. The negated
    // comparison makes a NaN gain silent too.
    const bool silent = !(static_cast<double>(g) >= kSilentBelow);
    const double position = (static_cast<double>(p[kPan].value()) + 1.0) * 0.5;
    // Pan 0.5 gives position 0.75, so right is about 1.212 and left 0.7 before g. The clamp keeps
    // the square root's argument from going negative.
    const double right = std::sqrt(std::clamp(position, 0.0, 1.0)) * kPanLawGain;
    const double left = std::sqrt(std::clamp(1.0 - position, 0.0, 1.0)) * kPanLawGain;
    leftGain_.store(std::clamp(static_cast<float>(left), kGainMin, kGainMax) * g, std::memory_order_relaxed);
    rightGain_.store(std::clamp(static_cast<float>(right), kGainMin, kGainMax) * g, std::memory_order_relaxed);
    silent_.store(silent, std::memory_order_relaxed);
}

void GloVolPan_c::checkReady() {
    Part_c::checkReady();
    if (!currentParameters_ || !outputA_ || !input_) ready_.store(false);
}

void GloVolPan_c::render(int count) {
    BusyScope busy(*this);
    // Leaving here touches neither bus, so what other stages have added to the output stays.
    if (!isReady() || isSilent() || !isWritten(input_) || !outputA_ || count <= 0) return;
    const float left = leftGain();
    const float right = rightGain();
    if (outputA_->channelCount() >= 2) {
        float* inL = nullptr;
        float* inR = nullptr;
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
        float* outL = nullptr;
        float* outR = nullptr;
        if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
        for (int i = 0; i < count; ++i) {
            const float l = inL[i];
            const float r = inR[i];
            outL[i] += left * l;
            outR[i] += right * r;
        }
        outputA_->commitStereo();
        return;
    }
    float* out = nullptr;
    if (input_->isMono()) {
        float* in = nullptr;
        if (!input_->monoReadPointer(&in, false, count)) return;
        if (!outputA_->monoWritePointer(&out, false, count)) return;
        // A mono output takes the average of both sides, as if the mono input had been panned to
        // stereo and folded down.
        const float gain = (left + right) * 0.5f;
        for (int i = 0; i < count; ++i) out[i] += gain * in[i];
    } else {
        float* inL = nullptr;
        float* inR = nullptr;
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
        if (!outputA_->monoWritePointer(&out, false, count)) return;
        // The same fold-down for a stereo input: equal channels give the same result as the mono
        // branch, up to rounding.
        const float halfLeft = left * 0.5f;
        const float halfRight = right * 0.5f;
        for (int i = 0; i < count; ++i) out[i] += halfLeft * inL[i] + halfRight * inR[i];
    }
    outputA_->commitMono();
}
