#include "modules/variators/FilterCM.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::powerOfTwoPoly;
using variator::softClipCubic;

namespace {

constexpr int kCutoffMinHz = 20;
constexpr int kCutoffMaxHz = 20480;
constexpr float kCutoffCurve = 4.0f;
constexpr float kPerHz = 0.00005f;           // 1 / 20000
constexpr float kControlPerLn = 0.1442695f;  // 1 / (10 ln 2)
constexpr float kPercent = 0.01f;
// stereo = 1 - Stereo x this: 1 (no spread) down to 0.70711.
constexpr float kStereoSpread = 0.29289323f;

constexpr float kReferenceRate = 44100.0f;
constexpr float kRateFactorMax = 0.2f;
constexpr float kRateFactorMin = 0.02f;
constexpr float kRingSeconds = 0.05f;
// The delay is ringLength x this / smoothed cutoff.
constexpr double kDelayPerCutoff = 0.001;

// Cutoff smoothing per tick: m = E(10 cut - 5) x 0.06125 x rate factor + 0.8 m.
constexpr double kCutoffScale = 0.06125;
constexpr double kCutoffKeep = 0.8;
// A fresh note starts m at E((c x 0.795 + 0.205) x 10 - 5) x 0.03125 x 44100 / rate.
constexpr double kFreshScale = 0.03125;
constexpr double kFreshSlope = 0.795;
constexpr double kFreshOffset = 0.205;

constexpr double kFeedbackMax = 0.995;
constexpr float kInputGain = 0.25f;
constexpr float kLevelGain = 4.0f;
constexpr float kDampCutoff = 0.25f;

// The shortest head distance: one whole sample, so that neither tap reads
// the slot the writer fills next.
constexpr double kShortestDelay = 1.0;

// The smallest smoothed cutoff the rate allows: the settled value at cutoff
// 0 or the fresh-note value at cutoff 0, whichever is lower (the smoothing
// moves between them and never below the lower).
double smallestCutoff(float rate, float rateFactor) {
    const double settled = powerOfTwoPoly(-5.0) * kCutoffScale * rateFactor / (1.0 - kCutoffKeep);
    const double fresh = powerOfTwoPoly(kFreshOffset * 10.0 - 5.0) * kFreshScale * kReferenceRate / rate;
    return std::min(settled, fresh);
}

}  // namespace

// ---------------------------------------------------------------- set-up

std::uint32_t FilterCM_c::ringSizeFor(float rate) {
    if (!(rate > kMinimumRingRate)) return 0;
    const float rateFactor = std::clamp(kRateFactorMax / rate * kReferenceRate, kRateFactorMin, kRateFactorMax);
    // Room for the longest distance of either head (divided by the smallest
    // stereo factor) plus the interpolation tap: the smallest power of two
    // that holds it (2,048 at 44,100 Hz, 32,768 at 192,000 Hz).
    const double longest =
        rate * kRingSeconds * kDelayPerCutoff / (smallestCutoff(rate, rateFactor) * (1.0 - kStereoSpread));
    const double needed = longest + 2.0;
    std::uint32_t size = 1;
    while (size < needed && size < (1u << 30)) size <<= 1;
    return size;
}

std::size_t FilterCM_c::memoryNeed(float rate) const { return ringSizeFor(rate); }

void FilterCM_c::setSampleRate(float rate) {
    if (!(rate > kMinimumRingRate)) return;
    cutoffRateFactor_ = std::clamp(kRateFactorMax / rate * kReferenceRate, kRateFactorMin, kRateFactorMax);
    ringLength_ = rate * kRingSeconds;
    const std::uint32_t size = ringSizeFor(rate);
    ringMask_ = size - 1;
    longestDelay_ = static_cast<double>(size) - 2.0;
    writeIndex_ = 0;
    noteFrames_ = silentReach_ = 0;
    delay1_ = delay2_ = kShortestDelay;
    delayStep1_ = delayStep2_ = 0.0;
    if (handed_) {
        // A rate that needs a ring of the same size keeps the one the filter
        // holds (its heads read silence until the next note writes); at any
        // other the owner takes the ring back after the change and hands one
        // of the new size.
        ready_.store(false);
        if (ringSizeFor(rate) != ringSizeFor(sampleRate_)) ring_ = nullptr;
        keepSilent(std::max(delay1_, delay2_));
    } else {
        ring_ = nullptr;
        owned_.reset();
        owned_.reset(allocateZeroed(static_cast<int>(size)));
        ring_ = owned_.get();
        if (!ring_) {
            checkReady();
            return;
        }
    }
    Part_c::setSampleRate(rate);
}

void FilterCM_c::handMemory() {
    handed_ = true;
    ready_.store(false);
    ring_ = nullptr;
    owned_.reset();
}

void FilterCM_c::takeMemory(float* ring) {
    if (!handed_ || !ring || !(sampleRate_ > kMinimumRingRate)) return;
    ring_ = ring;
    // The heads read silence behind the writer until they reach what the
    // note writes from here on.
    writeIndex_ = 0;
    noteFrames_ = silentReach_ = 0;
    keepSilent(std::max(delay1_, delay2_));
    checkReady();
}

float* FilterCM_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    float* ring = ring_;
    ring_ = nullptr;
    return ring;
}

void FilterCM_c::keepSilent(double farthest) {
    if (!ring_) return;
    // The heads read at most trunc(farthest) + 2 samples behind the writer:
    // what lies that far before the note's first sample must be silence.
    const auto reach = static_cast<std::uint32_t>(farthest) + 2u;
    if (reach <= noteFrames_) return;
    const std::uint32_t silent = std::min(reach - noteFrames_, ringMask_ + 1 - noteFrames_);
    float* ring = ring_;
    const std::uint32_t start = writeIndex_ - noteFrames_;
    for (std::uint32_t k = silentReach_ + 1; k <= silent; ++k) ring[(start - k) & ringMask_] = 0.0f;
    silentReach_ = std::max(silentReach_, silent);
}

void FilterCM_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kCutoffHz].defineNumber("Cutoff", "", kCutoffCurve, kCutoffMinHz, kCutoffMaxHz, 0, kCutoffMaxHz);
    p[kResonancePercent].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0);
    p[kCutKeyF].defineNumber("Cut KeyF", "", 0.0f, 0, 100, 2, 0);
    p[kStereo].defineNumber("Stereo", "", kCutoffCurve, 0, 100, 2, 0);
    endDefinition();
}

float FilterCM_c::getControlValue(int kind) const {
    if (kind == 0) return cutoffControl_.load(std::memory_order_relaxed);
    if (kind == 1) return resonanceControl_.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterCM_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    resonanceControl_.store(p[kResonancePercent].value() * kPercent, std::memory_order_relaxed);
    stereo_.store(1.0f - p[kStereo].value() * kStereoSpread, std::memory_order_relaxed);
    const float c = applyKeyTracking(p[kCutoffHz].value() * kPerHz, p[kCutKeyF].value());
    cutoffControl_.store(std::log(c) * kControlPerLn + 1.0f, std::memory_order_relaxed);
}

double FilterCM_c::clampDelay(double d) const { return clampControl(d, kShortestDelay, longestDelay_); }

void FilterCM_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    if (retrigger) return;
    level_ = 0.0f;
    levelSlope_ = 0.0f;
    pan_ = 1.0f;
    // The cutoff stream holds the note's own values only once the voice
    // renders (its arrays are shared by all voices): the delays are set then.
    freshStart_ = true;
}

void FilterCM_c::beginNote() {
    freshStart_ = false;
    if (!streams_[kCutoff] || !(sampleRate_ > 0.0f)) return;
    const double c = clampControl(streams_[kCutoff][0], 0.0f, 1.0f);
    writeIndex_ = 0;  // the ring size, wrapped
    noteFrames_ = silentReach_ = 0;
    smoothedCutoff_ = static_cast<float>(powerOfTwoPoly((c * kFreshSlope + kFreshOffset) * 10.0 - 5.0) * kFreshScale *
                                         (kReferenceRate / sampleRate_));
    const double stereo = stereo_.load(std::memory_order_relaxed);
    const double base = kDelayPerCutoff * ringLength_ / smoothedCutoff_;
    delay1_ = clampDelay(base * stereo);
    delay2_ = clampDelay(base / stereo);
    delayStep1_ = delayStep2_ = 0.0;
    // Silence where the heads read until they reach what the new note writes.
    keepSilent(std::max(delay1_, delay2_));
}

void FilterCM_c::checkReady() {
    ready_.store(sampleRate_ > kMinimumRate && ring_ != nullptr && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] &&
                 streams_[kPan]);
}

// ---------------------------------------------------------------- render

void FilterCM_c::render(int count) {
    if (!isReady() || !ring_ || !input_ || !outputA_ || count < 0) return;
    if (freshStart_) beginNote();
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    renderKernel(count, in, left, right);
    outputA_->commitStereo();
}

void FilterCM_c::renderKernel(int count, const float* in, float* left, float* right) {
    const float* cutoff = streams_[kCutoff];
    const float* resonance = streams_[kResonance];
    const float* levels = streams_[kLevel];
    const float* pans = streams_[kPan];
    float* ring = ring_;
    const std::uint32_t mask = ringMask_;
    const double size = static_cast<double>(mask) + 1.0;
    const double stereo = stereo_.load(std::memory_order_relaxed);
    std::uint32_t w = writeIndex_;
    double delay1 = delay1_;
    double delay2 = delay2_;
    float level = level_;
    for (int base = 0, end = 0; base < count; base = end) {
        // ---- control tick ----
        const double res = clampControl(*resonance++, 0.0f, 1.0f);
        const double open = 1.0 - res;
        const double feedback = kFeedbackMax - open * open * kFeedbackMax;
        const float cut = clampControl(*cutoff++, 0.0f, 1.0f);
        const float damp = (1.0f - kDampCutoff * cut) * static_cast<float>(res * res * 0.5);
        levelTarget_ = (1.0f - damp) * *levels++ * kLevelGain;
        double step1 = delayStep1_;
        double step2 = delayStep2_;
        if (tickContinues(base)) {
            // The tick began in the call before: its smoothing, glides, ramp
            // and pan carry on.
            ++pans;
        } else {
            smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * cut - 5.0) * kCutoffScale * cutoffRateFactor_ +
                                                 smoothedCutoff_ * kCutoffKeep);
            const double delay = kDelayPerCutoff * ringLength_ / smoothedCutoff_;
            const double target1 = clampDelay(delay * stereo);
            const double target2 = clampDelay(delay / stereo);
            step1 = (target1 - delay1) * kRampPerSample;
            step2 = (target2 - delay2) * kRampPerSample;
            // The heads glide from where they are to their targets within
            // the tick: silence as far back as either reads until the note's
            // own samples lie there.
            if (noteFrames_ <= ringMask_) {
                writeIndex_ = w;
                keepSilent(std::max({delay1, delay2, target1, target2}));
            }
            levelSlope_ = (levelTarget_ - level) * kRampPerSample;
            pan_ = smoothPan(pan_, *pans++);
        }
        const float slope = levelSlope_;
        const float pan = pan_;
        const float leftPan = 2.0f - pan;
        // ---- samples ----
        end = tickEnd(base, count);
        for (int i = base; i < end; ++i) {
            level += slope;
            const double pos1 = static_cast<double>(w) + size - delay1;
            const auto i1 = static_cast<std::uint32_t>(pos1);
            const auto f1 = static_cast<float>(pos1 - static_cast<double>(i1));
            const float yl = (1.0f - f1) * ring[i1 & mask] + f1 * ring[(i1 + 1u) & mask];
            const double pos2 = static_cast<double>(w) + size - delay2;
            const auto i2 = static_cast<std::uint32_t>(pos2);
            const auto f2 = static_cast<float>(pos2 - static_cast<double>(i2));
            const float yr = (1.0f - f2) * ring[i2 & mask] + f2 * ring[(i2 + 1u) & mask];
            const float xin = in[i] * kInputGain;
            const auto h = static_cast<float>(-xin - (static_cast<double>(yr) + yl) * 0.5 * feedback);
            ring[w] = softClipCubic(h);
            w = (w + 1u) & mask;
            delay1 += step1;
            delay2 += step2;
            left[i] += (yl + xin) * leftPan * level;
            right[i] += (yr + xin) * pan * level;
        }
        delayStep1_ = step1;
        delayStep2_ = step2;
        if (noteFrames_ <= ringMask_) noteFrames_ += static_cast<std::uint32_t>(end - base);
    }
    writeIndex_ = w;
    delay1_ = delay1;
    delay2_ = delay2;
    level_ = level;
}

void FilterCM_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }
