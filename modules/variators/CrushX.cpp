/*
 * Coarsens a signal in amplitude and in time, with an optional filter before or after the time
 * divider, and mixes the result with the dry input. updateParameters turns the current row into
 * atomics, and render copies them into one Settings, so a whole call works with the same values.
 * Render then goes chunk by chunk: followPeak fills peaks_, processChannel leaves its result in
 * scratch_, and storeOutput mixes that into the output. Both channels share scratch_, so each must
 * be stored before the next is processed. The state of each channel lives in its Channel and
 * carries over between chunks and calls.
 */
#include "modules/variators/CrushX.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/ChamberlinStep.h"

namespace {

// Entries are packed without separators at a fixed width: AVG, STP, SLD. Their order must follow
// the mode values from kAverage to kSlide.
constexpr const char* kDividerModeTable = "AVGSTPSLD";
constexpr int kDividerModeWidth = 3;
constexpr const char* kFilterTypeTable = "LP12HP12BP12BR12";
constexpr int kFilterTypeWidth = 4;
constexpr float kCurveSquare = 2.0f;
constexpr float kCurveLog = 4.0f;

constexpr float kReferenceRate = 44100.0f;
constexpr float kMinRateFactor = 0.1f;
constexpr float kPeakHalfLifeSeconds = 0.025f;
// Also the smallest divisor of the volume compensation, which limits its boost to 100 and rules
// out a division by zero.
constexpr float kPeakFloor = 0.01f;

// Quantizer: 2H + 1 levels of `step` = 0.999 / H centred on zero (from
// -0.999 to +0.999), the thresholds halfway between them, so that Q(-v) =
// -Q(v) and a signal without DC gives none. Inputs within kSilence of zero
// (at most a quarter step) are silence: with an even number of levels no
// level sits at zero, and a near-silent input (a decaying tail, the buses'
// +-1e-7 fill) would otherwise hold half a step of offset or toggle between
// the two middle levels.
constexpr float kQuantizerSpan = 0.999f;
constexpr float kSilence = 0.0001f;
constexpr float kSilenceSteps = 0.25f;
// The slow level follows the quantized signal with a time constant of 20,000 samples. Subtracting
// it removes a standing offset and leaves the audible range nearly untouched.
constexpr double kSlowFactor = 5e-5;
constexpr float kDitherShare = 0.5f;

// c = rate factor x cutoff / 44,100.
constexpr float kPerReferenceHz = 2.2675737e-5f;
constexpr float kPercent = 0.01f;
// The filter runs unless it is LP12 at this cutoff or above without resonance.
constexpr float kOpenCutoff = 19999.0f;
// Resonance moves in whole steps from 0 to 100, so this only separates 0 from the rest.
constexpr float kNoResonance = 0.1f;

// With H = 1.5 and step 0.666 an input of 0.5 gives floor(2.75) - 1.5 = 0.5 half-open steps, thus
// 0.333, and 1.0 gives 0.999. Nothing is clipped: inputs beyond full scale land on further levels
// of the same grid, 1.5 on 1.665.
inline float quantize(float v, float halfSteps, float step, float silence) {
    if (!(std::fabs(v) >= silence)) return 0.0f;  // NaN too
    return (std::floor((v + 1.0f) * halfSteps + 0.5f) - halfSteps) * step;
}

}  // namespace

// Values of the current row, read once per render call.
struct CrushX_c::Settings {
    float halfSteps;
    float step;
    // Inputs smaller than this quantize to exactly zero; render derives it from the step.
    float silence;
    bool dither;
    bool autoVolume;
    bool filterActive;
    bool filterPostDivider;
    int divider;
    float inverseDivider;
    float keepDivider;
    int dividerMode;
    int filterType;
    double coefficient;
    double damping;
};

// ---------------------------------------------------------------- set-up

void CrushX_c::setSampleRate(float rate) {
    if (!(rate > 0.0f)) return;
    // At 48,000 Hz the factor is 0.91875; at 44,100 Hz and below it is 1. It reaches the filter
    // only when updateParameters next computes the coefficient.
    crushRateFactor_ = std::clamp(kReferenceRate / rate, kMinRateFactor, 1.0f);
    // Multiplying by this once per sample halves the peak every 25 ms, which is 1102.5 samples at
    // 44,100 Hz.
    peakDecay_ = std::pow(0.5f, 1.0f / (rate * kPeakHalfLifeSeconds));
    Part_c::setSampleRate(rate);
}

void CrushX_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("On/Off", 1);
    p[kResolution].defineNumber("Resolution", "bit", kCurveSquare, 100, 1601, 2, 400);
    p[kResolution].setShowMaxInfinite(true);
    p[kDither].defineSwitch("Dither On/Off", 0);
    p[kDivider].defineNumber("Divider", "Samples", kCurveSquare, 1, 32, 0, 1);
    p[kDividerMode].defineList("Divider Mode", "", kAverage, kSlide, kDividerModeWidth, kSlide, kDividerModeTable);
    p[kFilterType].defineList("Filter Type ", "", kLP12, kBR12, kFilterTypeWidth, kLP12, kFilterTypeTable);
    p[kCutoff].defineNumber("Cutoff", "", kCurveLog, 40, 20000, 0, 20000);
    p[kResonance].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0);
    p[kFilterPostDivider].defineSwitch("FilterPostDiv On/Off", 0);
    p[kAutoVolume].defineSwitch("Auto Volume compensation", 1);
    p[kWet].defineNumber("Wet", "%", 0.0f, 0, 100, 2, 100);
    endDefinition();
}

void CrushX_c::updateParameters(int, int, int index) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    // The level count depends on the resolution alone, so the power is computed only for that
    // parameter or for index -1.
    if (index == kResolution || index == -1) {
        // Fractional bits are rounded to a whole number of levels: 4 bits give 16, H = 7.5 and a
        // step of 0.1332; 1.5 bits give 3 and H = 1, with a level at zero. The minimum of 1 bit
        // gives 2 levels, so H is at least 0.5 and can divide the span.
        const float levels = std::trunc(std::pow(2.0f, p[kResolution].value()) + 0.5f);
        const float halfSteps = (levels - 1.0f) * 0.5f;
        halfSteps_.store(halfSteps, std::memory_order_relaxed);
        step_.store(kQuantizerSpan / halfSteps, std::memory_order_relaxed);
    }
    const float cutoff = p[kCutoff].value();
    const float c = crushRateFactor_ * cutoff * kPerReferenceHz;
    // Equals 1 - (1 - c)^2. The factor is at most 1 and the cutoff at most 20,000, so c stays
    // below 0.454 and the coefficient below about 0.702.
    coefficient_.store((2.0 - c) * c, std::memory_order_relaxed);
    const float resonance = p[kResonance].value();
    // Resonance 70 gives 0.3. At 100 the difference would be zero, and the floor keeps some
    // damping in the filter.
    damping_.store(std::max(1.0 - resonance * kPercent, kMinimumDamping), std::memory_order_relaxed);
    const int type = p[kFilterType].intValue();
    filterActive_.store(cutoff < kOpenCutoff || resonance > kNoResonance || type != kLP12, std::memory_order_relaxed);
    dither_.store(p[kDither].isOn(), std::memory_order_relaxed);
    const int divider = p[kDivider].intValue();
    divider_.store(divider, std::memory_order_relaxed);
    // Divider 4 gives 0.25, and 0.75 for the share that is kept.
    const float inverse = divider > 0 ? std::clamp(1.0f / static_cast<float>(divider), 0.0f, 1.0f) : 1.0f;
    inverseDivider_.store(inverse, std::memory_order_relaxed);
    keepDivider_.store(1.0f - inverse, std::memory_order_relaxed);
    dividerMode_.store(p[kDividerMode].intValue(), std::memory_order_relaxed);
    filterType_.store(type, std::memory_order_relaxed);
    filterPostDivider_.store(p[kFilterPostDivider].isOn(), std::memory_order_relaxed);
    autoVolume_.store(p[kAutoVolume].isOn(), std::memory_order_relaxed);
    wet_.store(p[kWet].value(), std::memory_order_relaxed);
}

void CrushX_c::startNote(int row, Note_c note, bool flag) {
    VariatorInst_c::startNote(row, note, flag);
    // With the flag set the channels keep their state, so the sound runs on without a break.
    if (!currentParameters_ || flag) return;
    const int divider = divider_.load(std::memory_order_relaxed);
    for (Channel* c : {&left_, &right_}) {
        *c = Channel{};
        // The countdown is decremented before it is tested, so with divider 4 the first sample is
        // taken on the fourth frame.
        c->countdown = divider;
    }
}

void CrushX_c::checkReady() {
    Part_c::checkReady();
    // Comes after the base check so that it can withdraw the readiness found there. The negated
    // test refuses a NaN rate as well.
    if (!(sampleRate_ > kMinimumRate)) ready_.store(false);
}

// ---------------------------------------------------------------- render

namespace {

// Works in place. The type is a template argument so that the output is chosen at compile time and
// not once per sample. All types advance the same three states, so a change of type continues from
// the running filter.
template <int Type>
void filterRun(float* x, int n, double f, double damping, CrushX_c::Channel& c) {
    double lp = c.lp, hp = c.hp, bp = c.bp;
    for (int i = 0; i < n; ++i) {
        variator::chamberlinStep(x[i], f, damping, lp, hp, bp);
        if constexpr (Type == CrushX_c::kLP12)
            x[i] = static_cast<float>(lp);
        else if constexpr (Type == CrushX_c::kHP12)
            x[i] = static_cast<float>(hp);
        else if constexpr (Type == CrushX_c::kBP12)
            x[i] = static_cast<float>(bp);
        else
            x[i] = static_cast<float>(lp + hp);
    }
    c.lp = lp;
    c.hp = hp;
    c.bp = bp;
}

void filter(float* x, int n, int type, double f, double damping, CrushX_c::Channel& c) {
    switch (type) {
        case CrushX_c::kLP12:
            filterRun<CrushX_c::kLP12>(x, n, f, damping, c);
            break;
        case CrushX_c::kHP12:
            filterRun<CrushX_c::kHP12>(x, n, f, damping, c);
            break;
        case CrushX_c::kBP12:
            filterRun<CrushX_c::kBP12>(x, n, f, damping, c);
            break;
        case CrushX_c::kBR12:
            filterRun<CrushX_c::kBR12>(x, n, f, damping, c);
            break;
        default:
            break;
    }
}

}  // namespace

// Handles at most one chunk, since the result goes to scratch_. With volume compensation on,
// followPeak must have filled peaks_ for the same frames beforehand.
void CrushX_c::processChannel(const float* in, int n, Channel& c, const Settings& s) {
    float* out = scratch_;
    const float h = s.halfSteps;
    const float step = s.step;
    // 1. Bit reduction, relative to the slow level s before each sample.
    double slow = c.slow;
    float error = c.error;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        float scale = 1.0f;
        float v = x;
        if (s.autoVolume) {
            // Quantizes relative to the current peak and scales back afterwards: a sample of 0.05
            // at peak 0.1 is quantized as 0.5. Quiet passages thus use as many levels as loud
            // ones.
            scale = peaks_[i];
            v = x / scale;
        }
        // Feeds back half of the previous sample's rounding error. The error below is measured on
        // the corrected value, so earlier errors keep a fading influence.
        if (s.dither) v += kDitherShare * error;
        const float q = quantize(v, h, step, s.silence);
        if (s.dither) error = v - q;
        const float before = static_cast<float>(slow);
        out[i] = scale * (q - before);
        // Tracks the quantized value before it is scaled back, in the same units as the difference
        // taken above.
        slow += (q - slow) * kSlowFactor;
    }
    c.slow = slow;
    c.error = error;
    // 2. Filter before the divider.
    if (s.filterActive && !s.filterPostDivider) filter(out, n, s.filterType, s.coefficient, s.damping, c);
    // 3. Divider.
    if (s.divider > 1) {
        float held = c.held;
        float slide = c.slide;
        std::int32_t countdown = c.countdown;
        switch (s.dividerMode) {
            case kAverage:
                // A one-pole smoother: with divider 4 and held at 0, a constant input of 1 gives
                // 0.25, then 0.4375.
                for (int i = 0; i < n; ++i) out[i] = held = s.keepDivider * held + s.inverseDivider * out[i];
                break;
            case kStep:
                for (int i = 0; i < n; ++i) {
                    // The countdown is reloaded only here, so a changed divider takes effect once
                    // the running hold has ended.
                    if (--countdown <= 0) {
                        held = out[i];
                        countdown = s.divider;
                    }
                    out[i] = held;
                }
                break;
            case kSlide:
                for (int i = 0; i < n; ++i) {
                    if (--countdown <= 0) {
                        // Spreads the way to the new sample evenly over the next frames: from 0 to
                        // 1 with divider 4 the output is 0.25, 0.5, 0.75, 1.0, and the target is
                        // reached just before the next sample is taken.
                        slide = (out[i] - held) * s.inverseDivider;
                        countdown = s.divider;
                    }
                    held += slide;
                    out[i] = held;
                }
                break;
            default:
                break;
        }
        c.held = held;
        c.slide = slide;
        c.countdown = countdown;
    }
    // 4. Filter after the divider.
    if (s.filterActive && s.filterPostDivider) filter(out, n, s.filterType, s.coefficient, s.damping, c);
}

// The peak follower over n frames of both channels (right null: one), one
// value a frame: a stereo signal is measured as one, at each frame of audio.
void CrushX_c::followPeak(const float* left, const float* right, int n) {
    float peak = peak_;
    for (int i = 0; i < n; ++i) {
        const float x = right ? std::max(std::fabs(left[i]), std::fabs(right[i])) : std::fabs(left[i]);
        // Rises at once but falls gradually. It must run once per chunk, not once per channel, or
        // the peak would fall twice as fast.
        peak = x > peak ? x : std::max(peak * peakDecay_, kPeakFloor);
        peaks_[i] = peak;
    }
    peak_ = peak;
}

// The offset's sign flips once a frame, the same in both channels.
void CrushX_c::storeOutput(const float* dry, float*& out, int n, float wet, float offset) {
    const float keep = 1.0f - wet;
    float o = offset;
    for (int i = 0; i < n; ++i) {
        o = -o;
        writeSample(out, wet * scratch_[i] + keep * dry[i] + o);
    }
}

void CrushX_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !outputA_ || count <= 0) return;
    if (!isWritten(input_)) {
        // Without input nothing is written, but the countdowns, the peak and the offset sign must
        // move on as if the frames had been rendered.
        if (isRunning()) advanceSilence(count);
        return;
    }
    Settings s{};
    s.halfSteps = halfSteps_.load(std::memory_order_relaxed);
    s.step = step_.load(std::memory_order_relaxed);
    // At 4 bits the fixed limit of 0.0001 applies. At 16 bits the step is about 0.00003, and the
    // fixed limit would swallow some three steps, so a quarter step is used.
    s.silence = std::min(kSilence, kSilenceSteps * s.step);
    s.dither = dither_.load(std::memory_order_relaxed);
    s.autoVolume = autoVolume_.load(std::memory_order_relaxed);
    s.filterActive = filterActive_.load(std::memory_order_relaxed);
    s.filterPostDivider = filterPostDivider_.load(std::memory_order_relaxed);
    s.divider = divider_.load(std::memory_order_relaxed);
    s.inverseDivider = inverseDivider_.load(std::memory_order_relaxed);
    s.keepDivider = keepDivider_.load(std::memory_order_relaxed);
    s.dividerMode = dividerMode_.load(std::memory_order_relaxed);
    s.filterType = filterType_.load(std::memory_order_relaxed);
    s.coefficient = coefficient_.load(std::memory_order_relaxed);
    s.damping = damping_.load(std::memory_order_relaxed);
    const float wet = wet_.load(std::memory_order_relaxed);

    if (input_->isMono()) {
        float* in = nullptr;
        if (!input_->monoReadPointer(&in, false, count)) return;
        float* out = nullptr;
        if (!outputA_->monoWritePointer(&out, false, count)) return;
        for (int done = 0; done < count; done += kChunkFrames) {
            const int n = std::min(kChunkFrames, count - done);
            if (s.autoVolume) followPeak(in + done, nullptr, n);
            processChannel(in + done, n, left_, s);
            storeOutput(in + done, out, n, wet, offset_);
            // storeOutput flips only its own copy. After an odd number of frames the member must
            // flip too, or two neighbouring frames across the chunk border would get the same
            // sign.
            if (n % 2 != 0) offset_ = -offset_;
        }
        outputA_->commitMono();
    } else if (input_->isStereo()) {
        float* inL = nullptr;
        float* inR = nullptr;
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
        float* outL = nullptr;
        float* outR = nullptr;
        if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
        for (int done = 0; done < count; done += kChunkFrames) {
            const int n = std::min(kChunkFrames, count - done);
            if (s.autoVolume) followPeak(inL + done, inR + done, n);
            processChannel(inL + done, n, left_, s);
            // Must come before the right channel is processed, which overwrites scratch_. The
            // offset member is flipped after both, so the two sides get the same signs.
            storeOutput(inL + done, outL, n, wet, offset_);
            processChannel(inR + done, n, right_, s);
            storeOutput(inR + done, outR, n, wet, offset_);
            if (n % 2 != 0) offset_ = -offset_;
        }
        outputA_->commitStereo();
    }
}

// The divider's countdowns count the frames down (and start again from the
// divider), the peak follower falls toward its floor, and the offset flips
// once a frame. What the divider holds stays, as rendering silence would
// hold the silence.
void CrushX_c::advanceSilence(std::int64_t frames) {
    if (!isReady() || frames <= 0) return;
    const int divider = divider_.load(std::memory_order_relaxed);
    const int mode = dividerMode_.load(std::memory_order_relaxed);
    // Averaging does not use the countdown, and with divider 1 the divider is skipped altogether.
    if (divider > 1 && (mode == kStep || mode == kSlide)) {
        for (Channel* c : {&left_, &right_}) {
            // A countdown of zero or less reloads on the next frame, just as a countdown of 1
            // does.
            const std::int64_t count = std::max<std::int32_t>(c->countdown, 1);
            if (frames < count) {
                c->countdown = static_cast<std::int32_t>(count - frames);
            } else {
                // After `count` frames the countdown stands at the divider.
                const std::int64_t after = frames - count;
                // Divider 4, countdown 3 and 9 frames: the reload comes after 3, leaving 6, and 4
                // - 6 % 4 = 2. The result stays within 1 to the divider.
                c->countdown = static_cast<std::int32_t>(divider - after % divider);
            }
        }
    }
    if (autoVolume_.load(std::memory_order_relaxed)) {
        float peak = peak_;
        // Ends as soon as the floor is reached, so a long silence costs little: from a peak of 1.0
        // at 44,100 Hz that takes about 7,300 steps, however many frames are skipped.
        for (std::int64_t n = 0; n < frames && peak > kPeakFloor; ++n) peak = std::max(peak * peakDecay_, kPeakFloor);
        peak_ = peak;
    }
    if (frames % 2 != 0) offset_ = -offset_;
}
