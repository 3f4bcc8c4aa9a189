/*
 * Scales input samples by a gain taken from a running peak envelope and stores them in the output
 * buffer. The parameter side reduces a row to a few coefficients held in atomics: computeCurve
 * derives the gain curve, computeTiming the speed of the envelope. The kernel loads them once per
 * call, so a change is heard from the next render call on. The envelope and the fill sign carry
 * over between calls; a note start without the flag resets the envelope but not the sign.
 */
#include "modules/variators/Compressor.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {

constexpr float kCurve = 4.0f;
constexpr double kDecibelToExponent = 0.05;  // 10^(dB x 0.05)
// The release falls by 100 dB within "Release".
constexpr double kReleaseFloor = 0.00001;
constexpr double kRatioMin = 1.0;
constexpr double kRatioMax = 10.0;
constexpr double kModulationRange = 4.0;
constexpr int kOutVolMinDb = -30;
constexpr int kOutVolDefault = -30;  // -6.0 dB

}  // namespace

void Compressor_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("S0 On/Off", 1);
    p[kRatio].defineNumber("Ratio", ":1", kCurve, 100, 1000, 2, 100);
    p[kThreshold].defineNumber("Threshold", "dB", 0.0f, -240, 0, 1, -150);
    p[kRelease].defineNumber("Release", "s", kCurve, 1, 4000, 3, 500);
    p[kAttack].defineNumber("Attack", "s", kCurve, 1, 4000, 4, 500);
    p[kOutVol].defineDecibel("Out Vol.", kOutVolMinDb, 0, kOutVolDefault, true);
    endDefinition();
}

void Compressor_c::computeCurve(double ratio) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const double r = std::clamp(ratio, kRatioMin, kRatioMax);
    const double t = p[kThreshold].value();
    // With t = -15 and R = 4 this is 11.25 dB. At the threshold both branches then give a gain of
    // about 3.65, so the curve has no jump at the knee.
    const double m = -(r - 1.0) / r * t;
    const float level = p[kOutVol].gain();
    // The make-up cancels the threshold terms, -t / R + t + m = 0, so above the knee the gain is a
    // plain power of the envelope and needs no make-up factor.
    exponent_.store(1.0 / r - 1.0, std::memory_order_relaxed);
    makeUpDb_.store(m, std::memory_order_relaxed);
    thresholdLevel_.store(std::pow(10.0, t * kDecibelToExponent), std::memory_order_relaxed);
    outputLevel_.store(level, std::memory_order_relaxed);
    // Already contains the output level, so the kernel must not multiply by it again.
    belowGain_.store(static_cast<float>(std::pow(10.0, m * kDecibelToExponent)) * level, std::memory_order_relaxed);
}

void Compressor_c::computeTiming(const Parameter_c* p) {
    const float rate = sampleRate_;
    // Written so that a NaN rate fails too. The previous coefficients then stay in force.
    if (!p || !(rate >= kTimingRate)) return;
    // At 44,100 Hz an attack of 0.05 s gives 1 / 2205; at 10,000 Hz the shortest, 0.0001 s, would
    // give 1.0 and is held at 0.5.
    attack_.store(std::min(kMaxAttack, safeDivide(1.0f / rate, p[kAttack].value())), std::memory_order_relaxed);
    // A release of 0.5 s at 44,100 Hz gives about 0.99948 per sample, which reaches 0.00001 after
    // 22,050 samples.
    release_.store(static_cast<float>(std::pow(kReleaseFloor, 1.0 / (static_cast<double>(p[kRelease].value()) * rate))),
                   std::memory_order_relaxed);
}

void Compressor_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    // Starts from the plain ratio, so any parameter change drops the modulation until
    // applyModulation runs again.
    computeCurve(p[kRatio].value());
    computeTiming(p);
}

void Compressor_c::startNote(int row, Note_c note, bool retrigger) {
    Part_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    updateParameters(kNoteStart, row, -1);
    if (retrigger) return;
    // At -6 dB this lies above a threshold of -15 dB, so the first samples get the compressed gain
    // and not the full make-up.
    envelope_ = kStartEnvelope;
    computeTiming(parameterRow(row));
}

void Compressor_c::applyModulation() {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    // Ratio 8 with modulation 1 asks for 12 and is clamped to 10. The timing is left alone.
    computeCurve(p[kRatio].value() + kModulationRange * modulation_[0]);
}

double Compressor_c::gainFor(float e) const {
    if (!(static_cast<double>(e) >= thresholdLevel_.load(std::memory_order_relaxed)))
        return belowGain_.load(std::memory_order_relaxed);
    // 10^(((L - t) / R + t + m) / 20) / e with L = 20 log10 e and m = -(R - 1) t / R.
    return std::pow(static_cast<double>(e), exponent_.load(std::memory_order_relaxed)) *
           outputLevel_.load(std::memory_order_relaxed);
}

template <bool Stereo>
void Compressor_c::kernel(int count, const float* inL, const float* inR, float* outL, float* outR) {
    const float attack = attack_.load(std::memory_order_relaxed);
    const float release = release_.load(std::memory_order_relaxed);
    const double exponent = exponent_.load(std::memory_order_relaxed);
    const double threshold = thresholdLevel_.load(std::memory_order_relaxed);
    const float below = belowGain_.load(std::memory_order_relaxed);
    const double level = outputLevel_.load(std::memory_order_relaxed);
    const bool silenced = !(level > 0.0);
    float e = envelope_;
    float sign = fillSign_;
    for (int n = 0; n < count; ++n) {
        const float xL = inL[n];
        const float xR = Stereo ? inR[n] : 0.0f;
        // The release applies on every sample, also while the envelope is rising.
        e *= release;
        const float aL = std::fabs(xL);
        if (aL > e) e += (aL - e) * attack;
        if constexpr (Stereo) {
            const float aR = std::fabs(xR);
            // Continues from the value the left side has just raised: e = 0.2, attack 0.5, left
            // 1.0 and right 0.8 give 0.6, then 0.7.
            if (aR > e) e += (aR - e) * attack;
        }
        // Checked after the envelope step, so the follower stays current while the output is
        // silenced.
        if (silenced) {
            outL[n] = sign * kSilenceFill;
            if constexpr (Stereo) outR[n] = sign * kSilenceFill;
            sign = -sign;
            continue;
        }
        // The threshold level is above zero, so the negative exponent never meets an envelope of
        // zero.
        const float gain = static_cast<double>(e) >= threshold
                               ? static_cast<float>(std::pow(static_cast<double>(e), exponent) * level)
                               : below;
        outL[n] = gain * xL;
        if constexpr (Stereo) outR[n] = gain * xR;
    }
    envelope_ = e;
    fillSign_ = sign;
}

void Compressor_c::render(int count) {
    BusyScope busy(*this);
    if (!input_ || !outputA_ || count <= 0) return;
    if (input_->isStereo()) {
        float* inL = nullptr;
        float* inR = nullptr;
        float* outL = nullptr;
        float* outR = nullptr;
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
        if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
        kernel<true>(count, inL, inR, outL, outR);
        outputA_->commitStereo();
        return;
    }
    float* in = nullptr;
    float* out = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    if (!outputA_->monoWritePointer(&out, false, count)) return;
    kernel<false>(count, in, nullptr, out, nullptr);
    outputA_->commitMono();
}
