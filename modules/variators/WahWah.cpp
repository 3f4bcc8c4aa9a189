/*
 * Sweeps a filter with the loudness of the input and adds its band output and the dry signal to
 * the stereo output bus. updateParameters turns the current parameter row into coefficients held
 * in atomics, which render loads once per call. Each channel follows its own peak and envelope
 * frame by frame; at every control step the two envelopes together set one filter coefficient that
 * both channels share. Envelopes and filter states carry over from call to call until restart
 * clears them.
 */
#include "modules/variators/WahWah.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/ChamberlinStep.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;

namespace {

constexpr float kCurveLog = 4.0f;
constexpr int kLevelMinDb = -12;
constexpr int kLevelMaxDb = 6;
// The envelope covers 99 % of a rise within the attack time; the peak falls
// by 60 dB within the release time.
constexpr float kAttackResidue = 0.01f;
constexpr float kReleaseResidue = 0.001f;

// Tails as the layer filter's: "Resonance" r above 0.995 rings for an hour;
// above 0.955, (r - 0.94)^2 x 10000 + 0.1 seconds; otherwise 0.1 seconds.
constexpr float kEndlessResonance = 0.995f;
constexpr float kLongResonance = 0.955f;
constexpr float kResonanceOrigin = 0.94f;
constexpr float kTailPerResonance = 10000.0f;
// Both thresholds are exclusive: r = 0.96 gives 0.02^2 x 10000 + 0.1 = 4.1 seconds, and exactly
// 0.995 still takes the formula, about 30.35 seconds.
constexpr float kEndlessTail = 3600.0f;
constexpr float kTailBase = 0.1f;

}  // namespace

// ---------------------------------------------------------------- set-up

void WahWah_c::restart() {
    VariatorInst_c::restart();
    // The gains and times keep their values here, but q_ drops to 0, so damping is 1 until
    // updateParameters stores a new one.
    f_ = 0.0;
    q_.store(0.0, std::memory_order_relaxed);
    left_ = Channel{};
    right_ = Channel{};
}

void WahWah_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // Taken before beginDefinition, because set_ is already in place once the definition has
    // begun.
    const bool creates = setSlot && !*setSlot && !set_;
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("S0 On/Off", 1);
        p[kWet].defineNumber("Filter Wet", "%", 0.0f, 0, 100, 2, 100);
        p[kCutoff].defineNumber("Cutoff", "Hz", kCurveLog, 40, 20000, 0, 440);
        p[kResonance].defineNumber("Resonance", "%", 0.0f, 0, 100, 2, 0);
        p[kLevel].defineDecibel("Level (D+W)", kLevelMinDb, kLevelMaxDb, 0, true);
        p[kSensitivity].defineNumber("Sesivety", "%", kCurveLog, 1, 1000, 3, 100);
        p[kAttack].defineNumber("Attack", "ms", kCurveLog, 5, 8000, 3, 200);
        p[kRelease].defineNumber("Release", "ms", kCurveLog, 5, 8000, 3, 2000);
        endDefinition();
    }
    if (creates && set_ && ownsSet_) {
        setCurrentRow(0);
        currentParameters_ = set_->row(0);
    }
}

// The arguments are ignored: every call recomputes all coefficients from the current row. While
// the part is not ready the earlier values stay.
void WahWah_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    base_.store(std::min(1.0f, twoOverRate_ * p[kCutoff].value()), std::memory_order_relaxed);
    const double r = p[kResonance].value();
    // Maps 0..1 onto 0..1 with the steepest rise at the start: r = 0.5 gives 0.75, which render
    // turns into a damping of 0.25.
    q_.store((2.0 - r) * r, std::memory_order_relaxed);
    const float level = p[kLevel].gain();
    const float wet = p[kWet].value();
    wetGain_.store(wet * level, std::memory_order_relaxed);
    dryGain_.store((1.0f - wet) * level, std::memory_order_relaxed);
    sensitivity_.store(p[kSensitivity].value(), std::memory_order_relaxed);
    const float attackSeconds = p[kAttack].value();
    const float releaseSeconds = p[kRelease].value();
    // Per-frame factors, so they depend on the sample rate. At 48000 Hz an attack of 0.2 seconds
    // closes about 0.00048 of the gap each frame, and a release of 2 seconds multiplies the peak
    // by about 0.999928.
    attack_.store(1.0f - std::pow(kAttackResidue, 1.0f / (sampleRate_ * attackSeconds)), std::memory_order_relaxed);
    release_.store(std::pow(kReleaseResidue, 1.0f / (sampleRate_ * releaseSeconds)), std::memory_order_relaxed);
}

void WahWah_c::checkReady() {
    Part_c::checkReady();
    // Only ever withdraws the base's answer. The negated comparison also rejects a NaN rate.
    if (!currentParameters_ || !(sampleRate_ > kMinimumRate)) ready_.store(false);
}

float WahWah_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    const float r = p[kResonance].value();
    if (r > kEndlessResonance) return kEndlessTail;
    if (r > kLongResonance) return (r - kResonanceOrigin) * (r - kResonanceOrigin) * kTailPerResonance + kTailBase;
    return kTailBase;
}

// ---------------------------------------------------------------- render

void WahWah_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    const float base = base_.load(std::memory_order_relaxed);
    const float sensitivity = sensitivity_.load(std::memory_order_relaxed);
    const float wet = wetGain_.load(std::memory_order_relaxed);
    const float dry = dryGain_.load(std::memory_order_relaxed);
    const float attack = attack_.load(std::memory_order_relaxed);
    const float release = release_.load(std::memory_order_relaxed);
    const double damping = 1.0 - q_.load(std::memory_order_relaxed);
    Channel l = left_;
    Channel r = right_;
    double f = f_;
    // A louder sample raises the peak at once; otherwise it decays by release. A NaN sample fails
    // the comparison and leaves the peak alone.
    auto follow = [&](Channel& c, float x) {
        c.peak *= release;
        if (std::fabs(x) > c.peak) c.peak = std::fabs(x);
    };
    // Only the rise is smoothed here. On the way down the envelope equals the peak, whose decay
    // already carries the release.
    auto envelope = [&](Channel& c) {
        if (c.peak > c.envelope)
            c.envelope += (c.peak - c.envelope) * attack;
        else
            c.envelope = c.peak;
    };
    for (int i = 0; i < count; ++i) {
        if (i % kControlDivider == 0) {
            // The cap at 1 matters because (2 - c) x c turns back down beyond it. Envelopes of 0.2
            // and 0.1 with sensitivity 1 and base 0.02 give c = 0.32 and f = 0.5376.
            const float c = std::min((l.envelope + r.envelope) * sensitivity + base, 1.0f);
            f = clampControl((2.0 - c) * c, kMinCoefficient, kMaxCoefficient);
        }
        const float xl = inL[i];
        const float xr = inR[i];
        follow(l, xl);
        follow(r, xr);
        // Bounds the band state left by the previous frame before it feeds the next step, which
        // matters most when high resonance brings damping close to 0.
        l.bp = variator::softLimitCubic(l.bp);
        r.bp = variator::softLimitCubic(r.bp);
        envelope(l);
        envelope(r);
        variator::chamberlinStep(xl, f, damping, l.lp, l.hp, l.bp);
        variator::chamberlinStep(xr, f, damping, r.lp, r.hp, r.bp);
        mixSample(outL, wet * static_cast<float>(l.bp) + dry * xl);
        mixSample(outR, wet * static_cast<float>(r.bp) + dry * xr);
    }
    left_ = l;
    right_ = r;
    f_ = f;
    outputA_->commitStereo();
}
