#include "modules/variators/FilterSV3.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/ChamberlinStep.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::clampSymmetric;
using variator::powerOfTwoPoly;

namespace {

constexpr const char* kTypeTable = "LP12LP24HP12HP24BP12BP24BR12BR24";
constexpr int kTypeWidth = 4;
constexpr int kCutoffMinHz = 40;
constexpr int kCutoffMaxHz = 20000;
constexpr float kCutoffCurve = 4.0f;
constexpr float kPerHz = 0.00005f;  // 1 / 20000
// cutoffControl = 1 - ln(1 / fraction) x this (8 octaves per unit).
constexpr float kControlPerLn = 0.1803368777f;
constexpr float kPercent = 0.01f;
constexpr float kStaticCoefMax = 1.0f;

// Cutoff smoothing per control tick: m = E(10h - 5) x kCutoffScale x rate
// factor + m x kCutoffKeep, settling at E(10h - 5) / 32 up to 44,100 Hz.
constexpr double kCutoffScale = 0.03125;
constexpr double kCutoffKeep = 0.8;
constexpr float kRateFactorMax = 0.2f;
constexpr float kRateFactorMin = 0.02f;
constexpr float kReferenceRate = 44100.0f;

// Resonance 0..1 becomes c = 0.9 x resonance and damping (1 - c)^2.
constexpr float kResonanceScale = 0.9f;
constexpr float kResonanceMax = 0.9f;

// The six responses other than LP12 and BR12 scale their input by 0.7, clamp
// their first-stage low-pass at +-0.75 and scale their output by 1.42.
constexpr double kInputGain = 0.7;
constexpr double kFirstClamp = 1.0;
constexpr double kFirstClampScaled = 0.75;
constexpr double kSecondClamp = 1.0;
constexpr float kOutputGain = 1.42f;

// Dual layout: the second input (one-pole smoothed) bends the cutoff by
// (1 + 0.819 x s)^3 at each half step.
constexpr float kFmNew = 0.25f;
constexpr float kFmOld = 0.75f;
constexpr double kFmDepth = 0.819;
constexpr double kFmCoefMin = 0.0001;
constexpr double kFmCoefMax = 1.0;

float dampingOf(float resonance) {
    const float c = clampControl(resonance * kResonanceScale, 0.0f, kResonanceMax);
    return 1.0f - (2.0f - c) * c;
}


// One sample of response R, without its output gain. g is the high-pass
// gain 1 - f / 2 (used by HP12 and HP24 only). Second stages use damping 1.
template <int R>
inline float respond(FilterSV3_c::State& s, float xin, double f, double d, double g) {
    const double x = xin;
    if constexpr (R == FilterSV3_c::kLP12) {
        variator::chamberlinStep(x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClamp);
        return static_cast<float>(s.lp1);
    } else if constexpr (R == FilterSV3_c::kLP24) {
        variator::chamberlinStep(kInputGain * x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClampScaled);
        variator::chamberlinStep(static_cast<float>(s.lp1), f, 1.0, s.lp2, s.hp2, s.bp2);
        s.lp2 = clampSymmetric(s.lp2, kSecondClamp);
        return static_cast<float>(s.lp2);
    } else if constexpr (R == FilterSV3_c::kHP12 || R == FilterSV3_c::kHP24) {
        s.hp1 = (kInputGain * x - s.lp1 - d * s.bp1) * g;
        s.bp1 += f * s.hp1;
        s.lp1 += f * s.bp1;
        s.lp1 = clampSymmetric(s.lp1, kFirstClampScaled);
        if constexpr (R == FilterSV3_c::kHP12) {
            return static_cast<float>(s.hp1);
        } else {
            variator::chamberlinStep(static_cast<float>(s.hp1), f, 1.0, s.lp2, s.hp2, s.bp2);
            return static_cast<float>(s.hp2);
        }
    } else if constexpr (R == FilterSV3_c::kBP12) {
        variator::chamberlinStep(kInputGain * x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClampScaled);
        return static_cast<float>(s.bp1);
    } else if constexpr (R == FilterSV3_c::kBP24) {
        variator::chamberlinStep(kInputGain * x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClampScaled);
        variator::chamberlinStep(static_cast<float>(s.bp1), f, 1.0, s.lp2, s.hp2, s.bp2);
        return static_cast<float>(s.bp2);
    } else if constexpr (R == FilterSV3_c::kBR12) {
        variator::chamberlinStep(x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClamp);
        return static_cast<float>(s.lp1) + static_cast<float>(s.hp1);
    } else {
        static_assert(R == FilterSV3_c::kBR24);
        variator::chamberlinStep(kInputGain * x, f, d, s.lp1, s.hp1, s.bp1);
        s.lp1 = clampSymmetric(s.lp1, kFirstClampScaled);
        variator::chamberlinStep(static_cast<float>(s.lp1) + static_cast<float>(s.hp1), f, 1.0, s.lp2, s.hp2, s.bp2);
        s.lp2 = clampSymmetric(s.lp2, kSecondClamp);
        return static_cast<float>(s.hp2) + static_cast<float>(s.lp2);
    }
}

template <int R>
constexpr float outputGainOf() {
    return R == FilterSV3_c::kLP12 || R == FilterSV3_c::kBR12 ? 1.0f : kOutputGain;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void FilterSV3_c::setSampleRate(float rate) {
    if (rate > 0.0f)
        cutoffRateFactor_ = std::clamp(kRateFactorMax / rate * kReferenceRate, kRateFactorMin, kRateFactorMax);
    Part_c::setSampleRate(rate);
}

void FilterSV3_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kType].defineList("Type ", "", kLP12, kBR24, kTypeWidth, kLP12, kTypeTable);
    p[kCutoffHz].defineNumber("Cutoff", "", kCutoffCurve, kCutoffMinHz, kCutoffMaxHz, 0, kCutoffMaxHz);
    p[kResonancePercent].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0);
    p[kRoutBal].defineNumber("RoutBal", "", 0.0f, -100, 100, 2, 0);
    p[kCutKeyF].defineNumber("Cut KeyF", "", 0.0f, 0, 100, 2, 0);
    endDefinition();
}

float FilterSV3_c::getControlValue(int kind) const {
    if (kind == 0) return cutoffControl_.load(std::memory_order_relaxed);
    if (kind == 1) return resonanceControl_.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterSV3_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const float fraction = applyKeyTracking(p[kCutoffHz].value() * kPerHz, p[kCutKeyF].value());
    cutoffFraction_.store(fraction, std::memory_order_relaxed);
    cutoffControl_.store(1.0f - std::log(1.0f / fraction) * kControlPerLn, std::memory_order_relaxed);
    resonanceControl_.store(p[kResonancePercent].value() * kPercent, std::memory_order_relaxed);
    type_.store(p[kType].intValue(), std::memory_order_relaxed);
}

void FilterSV3_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    freshStart_ = false;
    if (!retrigger) {
        pan_ = 1.0f;
        fmState_ = 1.0f;
        left_ = State{};
        right_ = State{};
        level_ = 0.0f;
        levelSlope_ = 0.0f;
        freshStart_ = true;
    }
    if (!cutoffBound_) {
        level_ = 1.0f;
        pan_ = 1.0f;
        damping_ = dampingOf(resonanceControl_.load(std::memory_order_relaxed));
    }
}

void FilterSV3_c::checkReady() {
    bool ready = sampleRate_ > kMinimumRate;
    if (cutoffBound_) ready = ready && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] && streams_[kPan];
    ready_.store(ready);
}

// ---------------------------------------------------------------- render

float FilterSV3_c::controlTick(const float*& cutoff, const float*& resonance, const float*& level, const float*& pan) {
    damping_ = dampingOf(*resonance++);
    levelSlope_ = (*level++ - level_) * kRampPerSample;
    pan_ = smoothPan(pan_, *pan++);
    const double h = clampControl(*cutoff++, 0.0f, 1.0f);
    smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kCutoffScale * cutoffRateFactor_ +
                                         smoothedCutoff_ * kCutoffKeep);
    return smoothedCutoff_;
}

template <int R, int L>
void FilterSV3_c::kernel(int count, const float* a, const float* b, float* left, float* right) {
    constexpr float outGain = outputGainOf<R>();
    if constexpr (L == kStaticLayout) {
        // Held at most 1, the top the modulated layouts reach: a key-tracked
        // fraction above it makes the step unstable (bp grows when f x d > 2).
        const double f = clampControl(cutoffFraction_.load(std::memory_order_relaxed), 0.0f, kStaticCoefMax);
        const double g = 1.0 - f * 0.5;
        const double d = damping_;
        for (int i = 0; i < count; ++i) {
            const float y = outGain * respond<R>(left_, a[i], f, d, g);
            left[i] += y;
            right[i] += y;
        }
        return;
    } else {
        const float* cutoff = streams_[kCutoff];
        const float* resonance = streams_[kResonance];
        const float* levels = streams_[kLevel];
        const float* pans = streams_[kPan];
        float level = level_;
        for (int base = 0, end = 0; base < count; base = end) {
            level_ = level;
            double m = smoothedCutoff_;
            if (tickContinues(base)) {
                // The tick began in the call before: its values were taken.
                ++cutoff, ++resonance, ++levels, ++pans;
            } else {
                m = controlTick(cutoff, resonance, levels, pans);
            }
            const double d = damping_;
            const float slope = levelSlope_;
            const float pan = pan_;
            const float leftPan = 2.0f - pan;
            end = tickEnd(base, count);
            if constexpr (L == kDualLayout) {
                float fm = fmState_;
                for (int i = base; i < end; ++i) {
                    level += slope;
                    const float x = a[i];
                    const float s = b[i];
                    fm = kFmNew * s + kFmOld * fm;
                    const double bend1 = 1.0 + kFmDepth * fm;
                    const double e1 = clampControl(m * bend1 * bend1 * bend1, kFmCoefMin, kFmCoefMax);
                    const double f1 = (2.0 - e1) * e1 * 0.5;
                    const double g = 1.0 - f1 * 0.5;
                    const float ya = respond<R>(left_, x, f1, d, g);
                    fm = kFmNew * s + kFmOld * fm;
                    const double bend2 = 1.0 + kFmDepth * fm;
                    const double e2 = clampControl(m * bend2 * bend2 * bend2, kFmCoefMin, kFmCoefMax);
                    const double f2 = (2.0 - e2) * e2 * 0.5;
                    const float yb = respond<R>(left_, x, f2, d, g);
                    const float y = (ya + yb) * (outGain * 0.5f);
                    left[i] += leftPan * level * y;
                    right[i] += level * pan * y;
                }
                fmState_ = fm;
            } else {
                const double f = (2.0 - m) * m;
                const double g = 1.0 - f * 0.5;
                for (int i = base; i < end; ++i) {
                    level += slope;
                    if constexpr (L == kStereoLayout) {
                        const float yl = outGain * respond<R>(left_, a[i], f, d, g);
                        const float yr = outGain * respond<R>(right_, b[i], f, d, g);
                        left[i] += leftPan * level * yl;
                        right[i] += level * pan * yr;
                    } else {
                        const float y = outGain * respond<R>(left_, a[i], f, d, g);
                        left[i] += leftPan * level * y;
                        right[i] += level * pan * y;
                    }
                }
            }
        }
        level_ = level;
    }
}

#define ZARVEL_SV3_ROW(R)                                                                                          \
    {                                                                                                              \
        &FilterSV3_c::kernel<R, FilterSV3_c::kStaticLayout>, &FilterSV3_c::kernel<R, FilterSV3_c::kMonoLayout>,    \
            &FilterSV3_c::kernel<R, FilterSV3_c::kStereoLayout>, &FilterSV3_c::kernel<R, FilterSV3_c::kDualLayout> \
    }

const FilterSV3_c::Kernel FilterSV3_c::kKernels[8][kLayoutCount] = {
    ZARVEL_SV3_ROW(kLP12), ZARVEL_SV3_ROW(kLP24), ZARVEL_SV3_ROW(kHP12), ZARVEL_SV3_ROW(kHP24),
    ZARVEL_SV3_ROW(kBP12), ZARVEL_SV3_ROW(kBP24), ZARVEL_SV3_ROW(kBR12), ZARVEL_SV3_ROW(kBR24),
};

#undef ZARVEL_SV3_ROW

void FilterSV3_c::render(int count) {
    if (!isReady() || !input_ || !outputA_ || count < 0) return;
    if (freshStart_) {
        if (cutoffBound_)
            smoothedCutoff_ = static_cast<float>(
                powerOfTwoPoly(10.0 * clampControl(streams_[kCutoff][0], 0.0f, 1.0f) - 5.0) * kCutoffScale);
        freshStart_ = false;
    }
    const int type =
        std::clamp(type_.load(std::memory_order_relaxed), static_cast<int>(kLP12), static_cast<int>(kBR24));
    float* a = nullptr;
    float* b = nullptr;
    int layout = kStaticLayout;
    if (!cutoffBound_) {
        if (!input_->monoReadPointer(&a, false, count)) return;
    } else if (dualInputMode_ != 0 && secondInput_) {
        if (!input_->monoReadPointer(&a, false, count) || !secondInput_->monoReadPointer(&b, false, count)) return;
        layout = kDualLayout;
    } else if (input_->isStereo()) {
        if (!input_->stereoReadPointers(&a, &b, count)) return;
        layout = kStereoLayout;
    } else {
        if (!input_->monoReadPointer(&a, false, count)) return;
        layout = kMonoLayout;
    }
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    (this->*kKernels[type - kLP12][layout])(count, a, b, left, right);
    outputA_->commitStereo();
}

void FilterSV3_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }
