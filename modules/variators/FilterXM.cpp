#include "modules/variators/FilterXM.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::powerOfTwoPoly;

namespace {

constexpr const char* kTypeTable = "LP12LP24HP12HP24BP12BP24FLAT";
constexpr int kTypeWidth = 4;
constexpr int kCutoffMinHz = 25;
constexpr int kCutoffMaxHz = 22000;
constexpr float kCutoffCurve = 4.0f;
constexpr float kPerHz = 0.0000454545f;      // 1 / 22000
constexpr float kControlPerLn = 0.1442695f;  // 1 / (10 ln 2)
constexpr float kPercent = 0.01f;

constexpr float kReferenceRate = 44100.0f;
constexpr float kRateFactorMax = 0.2f;
constexpr float kRateFactorMin = 0.02f;
// Cutoff smoothing per tick: m = E(10h - 5) x 0.0525 x rate factor + 0.8 m,
// with h at most 0.93; a fresh note starts it at E(10h - 5) / 32.
constexpr float kCutoffStreamMax = 0.93f;
constexpr double kCutoffScale = 0.0525;
constexpr double kCutoffKeep = 0.8;
constexpr double kFreshScale = 0.03125;
// One-pole coefficient v = 1 - (1 - m)^2 within these bounds.
constexpr double kCoefMin = 0.00001;
constexpr double kCoefMax = 1.0;

}  // namespace

double FilterXM_c::shape(double z) { return (std::fabs(z) + 0.6 * z * z + 3.3) * z * 0.33 / (z * z + 1.1); }

double FilterXM_c::resonanceGain(double res) {
    if (res < 0.25) return 8.0 * res;
    const double over = res - 0.25;
    return over * over * 8.3 + 2.0;
}

// ---------------------------------------------------------------- set-up

void FilterXM_c::setSampleRate(float rate) {
    if (rate > 0.0f)
        cutoffRateFactor_ = std::clamp(kRateFactorMax / rate * kReferenceRate, kRateFactorMin, kRateFactorMax);
    Part_c::setSampleRate(rate);
}

void FilterXM_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kType].defineList("Type ", "", kLP12, kFLAT, kTypeWidth, kLP12, kTypeTable);
    p[kCutoffHz].defineNumber("Cutoff", "", kCutoffCurve, kCutoffMinHz, kCutoffMaxHz, 0, kCutoffMaxHz);
    p[kResonancePercent].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0);
    p[kCutKeyF].defineNumber("Cut KeyF", "", 0.0f, 0, 100, 2, 0);
    p[kSlope].defineNumber("Slope", "", kCutoffCurve, 0, 100, 2, 100);
    endDefinition();
}

float FilterXM_c::getControlValue(int kind) const {
    if (kind == 0) return cutoffControl_.load(std::memory_order_relaxed);
    if (kind == 1) return resonanceControl_.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterXM_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const float fraction = applyKeyTracking(p[kCutoffHz].value() * kPerHz, p[kCutKeyF].value());
    cutoffFraction_.store(fraction, std::memory_order_relaxed);
    resonanceControl_.store(p[kResonancePercent].value() * kPercent, std::memory_order_relaxed);
    cutoffControl_.store(std::log(fraction) * kControlPerLn + 1.0f, std::memory_order_relaxed);
    type_.store(p[kType].intValue(), std::memory_order_relaxed);
}

void FilterXM_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    if (!retrigger) {
        pan_ = 1.0f;
        level_ = 0.0f;
        levelSlope_ = 0.0f;
        // The cutoff stream holds the note's own values only once the voice
        // renders (its arrays are shared by all voices): taken then.
        freshStart_ = cutoffBound_;
        fb_ = s1_ = s2_ = s3_ = s4_ = 0.0;
    }
    if (!cutoffBound_) {
        level_ = 1.0f;
        pan_ = 1.0f;
    }
}

void FilterXM_c::checkReady() {
    bool ready = sampleRate_ > kMinimumRate;
    if (cutoffBound_) ready = ready && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] && streams_[kPan];
    ready_.store(ready);
}

// ---------------------------------------------------------------- render

template <int R>
void FilterXM_c::highPassTerms(Tick& t, double c) {
    t.c = c;
    if constexpr (R == kHP12) {
        t.d = (1.0 - 0.3 * c) * (1.2 - t.res);
        t.e = 1.0 - 0.4 * c * c;
    } else if constexpr (R == kHP24) {
        t.e = (1.0 - 0.5 * t.res) * (1.0 - 0.8 * c);
        t.f = 1.0 - 0.4 * c * c;
    }
}

template <int R, bool Modulated>
void FilterXM_c::kernel(int count, const float* in, float* left, float* right) {
    double fb = fb_, s1 = s1_, s2 = s2_, s3 = s3_, s4 = s4_;
    const float* cutoff = streams_[kCutoff];
    const float* resonance = streams_[kResonance];
    const float* levels = streams_[kLevel];
    const float* pans = streams_[kPan];
    Tick t;
    if constexpr (!Modulated) {
        // Held inside the range the modulated kernels reach: a key-tracked
        // fraction above 1 would make the one-pole sections unstable.
        const double fraction =
            clampControl<double>(cutoffFraction_.load(std::memory_order_relaxed), kCoefMin, kCoefMax);
        t.res = clampControl(resonanceControl_.load(std::memory_order_relaxed), 0.0f, 1.0f);
        t.gain = resonanceGain(t.res);
        t.v = fraction;
        highPassTerms<R>(t, fraction);
        levelSlope_ = 0.0f;
    }
    float level = level_;
    for (int base = 0, end = 0; base < count; base = end) {
        if constexpr (Modulated) {
            t.res = clampControl(*resonance++, 0.0f, 1.0f);
            t.gain = resonanceGain(t.res);
            const double h = clampControl(*cutoff++, 0.0f, kCutoffStreamMax);
            // A tick that began in the call before keeps its smoothed cutoff,
            // ramp and pan; the terms are worked out again from them.
            const bool continues = tickContinues(base);
            if (!continues)
                smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kCutoffScale * cutoffRateFactor_ +
                                                     smoothedCutoff_ * kCutoffKeep);
            const double open = 1.0 - smoothedCutoff_;
            t.v = clampControl(1.0 - open * open, kCoefMin, kCoefMax);
            levelTarget_ = *levels++;
            if (continues) {
                ++pans;
            } else {
                levelSlope_ = (levelTarget_ - level) * kRampPerSample;
                pan_ = smoothPan(pan_, *pans++);
            }
            highPassTerms<R>(t, 0.98 * t.v + 0.02);
        }
        const float slope = levelSlope_;
        const float pan = pan_;
        const double v = t.v;
        const double loop = (v + 1.0) * t.gain;
        end = Modulated ? tickEnd(base, count) : count;
        for (int i = base; i < end; ++i) {
            level += slope;
            const double x = in[i];
            double y;
            if constexpr (R == kLP12 || R == kLP24 || R == kBP12 || R == kBP24 || R == kFLAT) {
                const double flat = x + fb;
                s1 += (flat - s1) * v;
                s2 += (s1 - s2) * v;
                fb = shape((s1 - s2) * loop);
                if constexpr (R == kLP24 || R == kBP24) {
                    s3 += (s2 - s3) * v;
                    s4 += (s3 - s4) * v;
                }
                if constexpr (R == kLP12)
                    y = s2;
                else if constexpr (R == kLP24)
                    y = s4;
                else if constexpr (R == kBP12)
                    y = s1 - s2;
                else if constexpr (R == kBP24)
                    y = s3 - s4;
                else
                    y = flat;
            } else if constexpr (R == kHP12) {
                const double r = x + fb - s1;
                const double tt = s2 + (r - s2) * t.c;
                fb = shape(t.e * tt) * t.gain;
                y = (r - s2) * t.d;
                s1 += r * t.c;
                s2 = tt;
            } else {
                static_assert(R == kHP24);
                const double r = x + fb - s1;
                const double tt = s2 + (r - s2) * t.c;
                fb = shape(t.f * tt) * t.gain;
                const double w = r - s2 - s3 - s4;
                y = w * t.e;
                s1 += r * t.c;
                s4 += w * t.c;
                s3 += (r - s2 - s3) * t.c;
                s2 = tt;
            }
            const auto out = static_cast<float>(y);
            left[i] += (2.0f - pan) * level * out;
            right[i] += level * pan * out;
        }
    }
    level_ = level;
    fb_ = fb;
    s1_ = s1;
    s2_ = s2;
    s3_ = s3;
    s4_ = s4;
}

const FilterXM_c::Kernel FilterXM_c::kModulated[7] = {
    &FilterXM_c::kernel<kLP12, true>, &FilterXM_c::kernel<kLP24, true>, &FilterXM_c::kernel<kHP12, true>,
    &FilterXM_c::kernel<kHP24, true>, &FilterXM_c::kernel<kBP12, true>, &FilterXM_c::kernel<kBP24, true>,
    &FilterXM_c::kernel<kFLAT, true>,
};

void FilterXM_c::render(int count) {
    if (!isReady() || !input_ || !outputA_ || count < 0) return;
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    if (freshStart_ && streams_[kCutoff]) {
        const double h = clampControl(streams_[kCutoff][0], 0.0f, 1.0f);
        smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kFreshScale);
    }
    freshStart_ = false;
    const int type = type_.load(std::memory_order_relaxed);
    if (cutoffBound_) {
        if (type >= kLP12 && type <= kFLAT) (this->*kModulated[type - kLP12])(count, in, left, right);
    } else if (type == kLP12) {
        kernel<kLP12, false>(count, in, left, right);
    } else if (type == kHP12) {
        kernel<kHP12, false>(count, in, left, right);
    } else if (type == kBP12) {
        kernel<kBP12, false>(count, in, left, right);
    }
    outputA_->commitStereo();
}

void FilterXM_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }
