/*
 * Runs a voice's resonant state-variable filter, turning parameter values and control streams into
 * coefficients and choosing the sample loop that applies them. updateParameters publishes the
 * parameters through atomics, startNote resets or keeps the filter state, and render picks an
 * input layout and looks up the matching kernel. In the modulated layouts, controlTick refreshes
 * damping, level slope, pan and cutoff from the streams. Up to four filters in the mono layout can
 * also be rendered together in vector lanes, sharing the set-up step beginRender with the
 * single-filter path.
 */
#include "modules/variators/FilterSV3.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/FusedKernels.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/ChamberlinStep.h"
#include "modules/variators/FrameLanes.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::clampRarely;
using variator::powerOfTwoPoly;

namespace {

// Eight names of kTypeWidth characters with no separators, in the order of Response. A new or
// longer name must keep this width and order, or the list shows the wrong text for a type.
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
// With the formula above, s = 1 multiplies the cutoff by 1.819^3, about 6.02, s = 0 leaves it
// alone, and s = -1 takes it down to about 0.006 of its value.
constexpr double kFmDepth = 0.819;
constexpr double kFmCoefMin = 0.0001;
constexpr double kFmCoefMax = 1.0;

// Expands (1 - c)^2 as 1 - (2 - c)c. Resonance 0.5 gives c = 0.45 and damping 0.3025; resonance 1
// gives c = 0.9 and damping 0.01, so the clamp on c keeps damping above zero.
float dampingOf(float resonance) {
    const float c = clampControl(resonance * kResonanceScale, 0.0f, kResonanceMax);
    return 1.0f - (2.0f - c) * c;
}

template <int R>
constexpr float outputGainOf() {
    return R == FilterSV3_c::kLP12 || R == FilterSV3_c::kBR12 ? 1.0f : kOutputGain;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void FilterSV3_c::setSampleRate(float rate) {
    // The factor is 0.2 at 44,100 Hz and 0.1 at 88,200 Hz; lower rates are held at 0.2. A rate of
    // zero or less keeps the previous factor, which also avoids the division by zero, but is still
    // passed to the base class.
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
    // Cutoff is mapped to octaves below 20,000 Hz: a fraction of 1 gives control 1, and a fraction
    // of 0.5 gives 1 - 0.6931 x 0.1803 = 0.875. Fractions under 1/256 give a negative control
    // value.
    cutoffControl_.store(1.0f - std::log(1.0f / fraction) * kControlPerLn, std::memory_order_relaxed);
    resonanceControl_.store(p[kResonancePercent].value() * kPercent, std::memory_order_relaxed);
    type_.store(p[kType].intValue(), std::memory_order_relaxed);
}

void FilterSV3_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    freshStart_ = false;
    // A retrigger keeps the filter memory, level and pan, so the sound continues without a jump. A
    // new note clears them and sets freshStart_, which leaves the cutoff priming to beginRender;
    // with level_ at 0 the first control tick ramps up from silence.
    if (!retrigger) {
        pan_ = 1.0f;
        fmState_ = 1.0f;
        left_ = State{};
        right_ = State{};
        level_ = 0.0f;
        levelSlope_ = 0.0f;
        freshStart_ = true;
    }
    // Without streams no control tick supplies these values, so gains are fixed at 1 and damping
    // is taken once from the stored Resonance.
    if (!cutoffBound_) {
        level_ = 1.0f;
        pan_ = 1.0f;
        damping_ = dampingOf(resonanceControl_.load(std::memory_order_relaxed));
    }
}

void FilterSV3_c::checkReady() {
    bool ready = sampleRate_ > kMinimumRate;
    // controlTick and beginRender read the streams without null checks, so a bound filter must not
    // become ready until all four are set.
    if (cutoffBound_) ready = ready && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] && streams_[kPan];
    ready_.store(ready);
}

// ---------------------------------------------------------------- render

// Always inlined: the fused build of the sample loops takes it in with them
// (a call out of it would run this plain code after the fused code's
// wider registers, which some CPUs make slow).
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline float
FilterSV3_c::controlTick(const float*& cutoff, const float*& resonance, const float*& level, const float*& pan) {
    // The stream pointers are references: each tick consumes one value from each stream and moves
    // the caller's position on.
    damping_ = dampingOf(*resonance++);
    levelSlope_ = (*level++ - level_) * kRampPerSample;
    pan_ = smoothPan(pan_, *pan++);
    // Up to 44,100 Hz the factors 0.2 and 0.8 sum to 1, so each tick moves m a fifth of the way to
    // E / 32. At 88,200 Hz the factor 0.1 makes it settle at half that value.
    const double h = clampControl(*cutoff++, 0.0f, 1.0f);
    smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kCutoffScale * cutoffRateFactor_ +
                                         smoothedCutoff_ * kCutoffKeep);
    return smoothedCutoff_;
}

// The sample loops, plainly and with fused multiply-adds.
#define ZARVEL_SV3_KERNEL(name) name##Plain
#include "modules/variators/FilterSV3Kernels.inc"
#undef ZARVEL_SV3_KERNEL

// The same kernel source is included a second time under another name suffix, so an edit to it
// reaches both builds. Both inclusions come after controlTick so that its body is available for
// inlining.
ZARVEL_FUSED_BEGIN
#define ZARVEL_SV3_KERNEL(name) name##Fused
#include "modules/variators/FilterSV3Kernels.inc"
#undef ZARVEL_SV3_KERNEL
ZARVEL_FUSED_END

#define ZARVEL_SV3_ROW(build, R)                                                                                 \
    {                                                                                                            \
        &FilterSV3_c::build<R, FilterSV3_c::kStaticLayout>, &FilterSV3_c::build<R, FilterSV3_c::kMonoLayout>,    \
            &FilterSV3_c::build<R, FilterSV3_c::kStereoLayout>, &FilterSV3_c::build<R, FilterSV3_c::kDualLayout> \
    }
#define ZARVEL_SV3_TABLE(build)                                                                       \
    {                                                                                                 \
        ZARVEL_SV3_ROW(build, kLP12), ZARVEL_SV3_ROW(build, kLP24), ZARVEL_SV3_ROW(build, kHP12),     \
            ZARVEL_SV3_ROW(build, kHP24), ZARVEL_SV3_ROW(build, kBP12), ZARVEL_SV3_ROW(build, kBP24), \
            ZARVEL_SV3_ROW(build, kBR12), ZARVEL_SV3_ROW(build, kBR24)                                \
    }

const FilterSV3_c::Kernel FilterSV3_c::kKernels[2][8][kLayoutCount] = {ZARVEL_SV3_TABLE(kernelPlain),
                                                                       ZARVEL_SV3_TABLE(kernelFused)};

#undef ZARVEL_SV3_TABLE
#undef ZARVEL_SV3_ROW

// Starts a new note's cutoff at E / 32 of the first stream value, so it does not glide in from the
// previous note. Clearing the flag makes a repeated call harmless, which renderMonoSideBySide
// relies on when it falls back to renderMono.
void FilterSV3_c::beginRender() {
    if (freshStart_) {
        if (cutoffBound_)
            smoothedCutoff_ = static_cast<float>(
                powerOfTwoPoly(10.0 * clampControl(streams_[kCutoff][0], 0.0f, 1.0f) - 5.0) * kCutoffScale);
        freshStart_ = false;
    }
}

int FilterSV3_c::response() const {
    // The result minus kLP12 indexes kernel tables with eight rows, so a stored 0 becomes kLP12
    // and a 9 becomes kBR24.
    return std::clamp(type_.load(std::memory_order_relaxed), static_cast<int>(kLP12), static_cast<int>(kBR24));
}

void FilterSV3_c::render(int count) {
    if (!isReady() || !input_ || !outputA_ || count < 0) return;
    beginRender();
    const int type = response();
    float* a = nullptr;
    float* b = nullptr;
    int layout = kStaticLayout;
    // The order of these tests sets the priority: an unbound cutoff selects the static layout even
    // in dual mode, and dual mode wins over a stereo input. b stays null in the static and mono
    // layouts.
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
    (this->*kKernels[fused_ ? 1 : 0][type - kLP12][layout])(count, a, b, left, right);
    outputA_->commitStereo();
}

void FilterSV3_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }

// ---------------------------------------------------------------- side by side

bool FilterSV3_c::rendersMono() const {
    return isReady() && input_ && outputA_ && cutoffBound_ && !(dualInputMode_ != 0 && secondInput_);
}

void FilterSV3_c::renderMono(const float* in, int count) {
    // Samples come from in alone; input_ has to be set for rendersMono but is not read here.
    if (!rendersMono() || !in || count < 0) return;
    beginRender();
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    (this->*kKernels[fused_ ? 1 : 0][response() - kLP12][kMonoLayout])(count, in, nullptr, left, right);
    outputA_->commitStereo();
}

#if defined(__GNUC__) || defined(__clang__)
// Entries follow the order of Response because the tables are indexed by response - kLP12.
#define ZARVEL_SV3_LANES(build, lanes)                                                                               \
    {                                                                                                                \
        &FilterSV3_c::build<kLP12, lanes>, &FilterSV3_c::build<kLP24, lanes>, &FilterSV3_c::build<kHP12, lanes>,     \
            &FilterSV3_c::build<kHP24, lanes>, &FilterSV3_c::build<kBP12, lanes>, &FilterSV3_c::build<kBP24, lanes>, \
            &FilterSV3_c::build<kBR12, lanes>, &FilterSV3_c::build<kBR24, lanes>                                     \
    }
#endif

void FilterSV3_c::renderMonoSideBySide(FilterSV3_c* const* filters, const float* const* in, int n, int count) {
    // The pointer arrays below hold four entries.
    n = std::clamp(n, 0, 4);
    bool together = n >= 2 && count > 0;
#if !(defined(__GNUC__) || defined(__clang__))
    together = false;
#endif
    for (int i = 0; i < n && together; ++i) {
        const FilterSV3_c& f = *filters[i];
        // Lanes run one kernel in step, so build, response and tick offset must agree with the
        // first filter.
        together = f.rendersMono() && in[i] && f.fused_ == filters[0]->fused_ &&
                   f.tickOffset_ == filters[0]->tickOffset_ && f.response() == filters[0]->response();
        // A filter listed twice would have its one state advanced by two lanes at once; in turn,
        // the second pass continues from the first.
        for (int j = 0; j < i && together; ++j) together = filters[j] != filters[i];
    }
    float* left[4] = {};
    float* right[4] = {};
    for (int i = 0; i < n && together; ++i) {
        filters[i]->beginRender();
        together = filters[i]->outputA_->stereoWritePointers(&left[i], &right[i], count);
    }
    // Also reached when a write pointer could not be had after some filters were already prepared;
    // renderMono then requests the pointers again for each filter.
    if (!together) {
        for (int i = 0; i < n; ++i) filters[i]->renderMono(in[i], count);
        return;
    }
#if defined(__GNUC__) || defined(__clang__)
    static constexpr LanesKernel kPairs[2][8] = {ZARVEL_SV3_LANES(monoLanesPlain, 2),
                                                 ZARVEL_SV3_LANES(monoLanesFused, 2)};
#if ZARVEL_FUSED_KERNELS
    static constexpr LanesKernel kFours[8] = ZARVEL_SV3_LANES(monoLanesFused, 4);
#endif
    // Read once, so every lane and any leftover filter run the same response even if type_ changes
    // meanwhile.
    const int r = filters[0]->response() - kLP12;
    const bool fused = filters[0]->fused_;
    int done = 0;
#if ZARVEL_FUSED_KERNELS
    if (fused && n == 4) {
        kFours[r](filters, in, count, left, right);
        done = 4;
    }
#endif
    // Four filters in the plain build run as two pairs. Three run as one pair, leaving done = 2
    // and the last filter to the ordinary mono kernel below.
    for (; n - done >= 2; done += 2)
        kPairs[fused ? 1 : 0][r](filters + done, in + done, count, left + done, right + done);
    if (done < n) {
        FilterSV3_c& f = *filters[done];
        (f.*kKernels[fused ? 1 : 0][r][kMonoLayout])(count, in[done], nullptr, left[done], right[done]);
    }
#endif
    for (int i = 0; i < n; ++i) filters[i]->outputA_->commitStereo();
}

#if defined(__GNUC__) || defined(__clang__)
#undef ZARVEL_SV3_LANES
#endif
