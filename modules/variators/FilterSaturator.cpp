#include "modules/variators/FilterSaturator.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;

namespace {

constexpr const char* kTypeTable = "Hard  Soft  Modulaxxxxxx";
constexpr int kTypeWidth = 6;
constexpr float kDriveMax = 2.0f;

// Curve 0: h = drive / 2; c = fourth root of h from the table, 1 above kHardFull.
constexpr float kHardFull = 0.989f;
constexpr double kHardKnee = 1.001;
constexpr double kHardDepth = 0.4;
// Curve 1: a hard clip of 128 x at +-0.5, mixed in by c.
constexpr float kSoftGain = 128.0f;
constexpr float kSoftLimit = 0.5f;
// Curve 2: gain 32 c + 1 with c = drive^2 / 4, then the fold.
constexpr float kFoldGain = 32.0f;
// Curve 3: 1.6818 c x^3 + (1 - c) x.
constexpr float kCubicGain = 1.6818f;

}  // namespace

FilterSaturator_c::FilterSaturator_c() {
    for (int i = 0; i < kRootEntries; ++i) rootTable_[i] = static_cast<float>(std::pow(i * 0.01, 0.25));
}

void FilterSaturator_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("S0 On/Off", 1);
    p[kIntense].defineNumber("Intense", "%", 0.0f, 0, 100, 2, 0);
    p[kType].defineList("Type ", "", kHard, kCubic, kTypeWidth, kHard, kTypeTable);
    endDefinition();
}

float FilterSaturator_c::getControlValue(int kind) const {
    const Parameter_c* p = currentParameters_;
    if (kind != 0 || !p) return 0.0f;
    return p[kIntense].value() * kDriveMax;
}

float FilterSaturator_c::fold(float d) {
    if (std::fabs(d) <= 1.0f) return d;
    if (!std::isfinite(d)) return 0.0f;
    // Reflections at +-1 form a triangle wave of period 4: fold d + 1 into
    // [0, 4) and read the triangle there.
    double t = std::fmod(static_cast<double>(d) + 1.0, 4.0);
    if (t < 0.0) t += 4.0;
    return static_cast<float>(t <= 2.0 ? t - 1.0 : 3.0 - t);
}

void FilterSaturator_c::render(int count) {
    const Parameter_c* p = currentParameters_;
    const float* drive = streams_[kDrive];
    if (!p || !drive || !input_ || !outputA_ || input_->isStereo() || count < 0) return;
    float* out = nullptr;
    if (!outputA_->monoWritePointer(&out, false, count)) return;
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count) || in != out) return;
    const int type = p[kType].intValue();
    if (type != kModula) {
        // The other curves leave a tick without drive as it is: a call
        // whose every tick has none has nothing to do.
        if (!variator::anyAbove(drive, ticksIn(count), 0.0f)) {
            outputA_->commitMono();
            return;
        }
    }
    for (int base = 0, end = 0; base < count; base = end) {
        const float a = *drive++;
        end = tickEnd(base, count);
        switch (type) {
            case kHard: {
                const float h = a * 0.5f;
                float c = 0.0f;
                if (h > kHardFull)
                    c = 1.0f;
                else if (h > 0.0f)
                    c = rootTable_[static_cast<int>(h * 100.0f)];
                // No drive: every sample is multiplied by exactly 1.
                if (c == 0.0f) break;
                const double keep = 1.0 - c;
                const double knee = kHardKnee - c;
                const double depth = kHardDepth * c;
                for (int i = base; i < end; ++i) {
                    const float x = out[i];
                    out[i] = x * static_cast<float>(keep + depth / (knee + std::fabs(x)));
                }
                break;
            }
            case kSoft: {
                const float c = clampControl(a, 0.0f, kDriveMax) * 0.5f;
                // No drive: x + 0 x clip(x), the sample itself.
                if (c == 0.0f) break;
                for (int i = base; i < end; ++i) {
                    const float x = out[i];
                    out[i] = (1.0f - c) * x + c * std::clamp(kSoftGain * x, -kSoftLimit, kSoftLimit);
                }
                break;
            }
            case kModula: {
                float c = clampControl(a, 0.0f, kDriveMax);
                c = c * c * 0.25f;
                const float gain = kFoldGain * c + 1.0f;
                for (int i = base; i < end; ++i) out[i] = fold(gain * out[i]);
                break;
            }
            case kCubic: {
                const float c = clampControl(a, 0.0f, kDriveMax) * 0.5f;
                // No drive: x + 0 x clip(x), the sample itself.
                if (c == 0.0f) break;
                for (int i = base; i < end; ++i) {
                    const float x = out[i];
                    out[i] = kCubicGain * c * x * x * x + (1.0f - c) * x;
                }
                break;
            }
            default:
                break;
        }
    }
    outputA_->commitMono();
}
