#include "modules/variators/FilterCM.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

// Ticks whose heads read only what lies before them run four frames at a
// time where the CPU has AVX2: on x86-64 with GCC or clang, outside Windows
// (where the stack is not aligned for the wider registers).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
#define ZARVEL_COMB_LANES 1
#include <immintrin.h>
#else
#define ZARVEL_COMB_LANES 0
#endif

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

// A tick's eight frames whose heads read only samples written before the
// tick: the frame loop's state as it enters the tick (the heads' distances
// and the level, which step frame by frame, leave with the tick's end).
struct FarTick {
    double delay1 = 0.0, step1 = 0.0, delay2 = 0.0, step2 = 0.0;
    float level = 0.0f, slope = 0.0f;
    std::uint32_t w = 0;  // the writer at the tick's first frame
    std::uint32_t mask = 0;
    double size = 0.0;
    double feedback = 0.0;
    float leftPan = 0.0f, pan = 0.0f;
};

#if ZARVEL_COMB_LANES
// What a head reads at four frames (from: the writer plus the ring's size,
// delay: the head's distances), interpolated as the frame loop does; the
// ring's samples by vector gathers, or by loads where gathers are slow
// (cpuGathersFast()).
template <bool Gather>
__attribute__((target("avx2"), always_inline)) inline __m128 readHead(const float* ring, __m256d from, __m256d delay,
                                                                      __m128i mask) {
    const __m256d pos = _mm256_sub_pd(from, delay);
    const __m128i i = _mm256_cvttpd_epi32(pos);
    const __m128 f = _mm256_cvtpd_ps(_mm256_sub_pd(pos, _mm256_cvtepi32_pd(i)));
    const __m128i first = _mm_and_si128(i, mask);
    const __m128i second = _mm_and_si128(_mm_add_epi32(i, _mm_set1_epi32(1)), mask);
    __m128 a, b;
    if constexpr (Gather) {
        a = _mm_i32gather_ps(ring, first, 4);
        b = _mm_i32gather_ps(ring, second, 4);
    } else {
        alignas(16) std::int32_t at[4];
        alignas(16) std::int32_t next[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(next), second);
        a = _mm_setr_ps(ring[at[0]], ring[at[1]], ring[at[2]], ring[at[3]]);
        b = _mm_setr_ps(ring[next[0]], ring[next[1]], ring[next[2]], ring[next[3]]);
    }
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), f), a), _mm_mul_ps(f, b));
}

// Four steps of a value that moves by step a frame, from value: the frame
// loop's additions one after the other, kept in registers.
__attribute__((target("avx2"), always_inline)) inline __m256d fourSteps(double& value, double step) {
    const double a = value, b = a + step, c = b + step, d = c + step;
    value = d + step;
    return _mm256_setr_pd(a, b, c, d);
}

// The frame loop's operations on four frames at a time, in its order and
// without fused multiply-adds: the same samples. The writes go to the ring
// after every read, which the far heads allow.
template <bool Gather>
__attribute__((target("avx2"))) void farTickLanes(FarTick& t, const float* in, float* ring, float* left, float* right) {
    const __m256d size = _mm256_set1_pd(t.size);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(t.mask));
    const __m128 limit = _mm_set1_ps(static_cast<float>(variator::kCubicClipLimit));
    const __m128 negativeLimit = _mm_set1_ps(-static_cast<float>(variator::kCubicClipLimit));
    const __m128 coefficient = _mm_set1_ps(static_cast<float>(variator::kCubicClipCoefficient));
    const __m256d feedback = _mm256_set1_pd(t.feedback);
    const __m128 leftPan = _mm_set1_ps(t.leftPan);
    const __m128 pan = _mm_set1_ps(t.pan);
    const __m128i writer = _mm_set1_epi32(static_cast<int>(t.w));
    double delay1 = t.delay1, delay2 = t.delay2;
    float level = t.level;
    float written[kControlDivider];
    for (int k0 = 0; k0 < kControlDivider; k0 += 4) {
        const __m128i at = _mm_and_si128(_mm_add_epi32(writer, _mm_setr_epi32(k0, k0 + 1, k0 + 2, k0 + 3)), mask);
        const __m256d from = _mm256_add_pd(_mm256_cvtepi32_pd(at), size);
        const __m128 yl = readHead<Gather>(ring, from, fourSteps(delay1, t.step1), mask);
        const __m128 yr = readHead<Gather>(ring, from, fourSteps(delay2, t.step2), mask);
        const float l0 = level + t.slope, l1 = l0 + t.slope, l2 = l1 + t.slope, l3 = l2 + t.slope;
        level = l3;
        const __m128 levels = _mm_setr_ps(l0, l1, l2, l3);
        const __m128 xin = _mm_mul_ps(_mm_loadu_ps(in + k0), _mm_set1_ps(kInputGain));
        const __m256d fed = _mm256_mul_pd(
            _mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(yr), _mm256_cvtps_pd(yl)), _mm256_set1_pd(0.5)), feedback);
        const __m128 h = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_cvtps_pd(_mm_xor_ps(xin, _mm_set1_ps(-0.0f))), fed));
        // softClipCubic: the clamp as compares (a NaN passes), then y - y^3 a.
        __m128 y = _mm_blendv_ps(h, limit, _mm_cmpgt_ps(h, limit));
        y = _mm_blendv_ps(y, negativeLimit, _mm_cmplt_ps(h, negativeLimit));
        y = _mm_sub_ps(y, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(y, y), y), coefficient));
        _mm_storeu_ps(written + k0, y);
        const __m128 l = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(yl, xin), leftPan), levels);
        const __m128 r = _mm_mul_ps(_mm_mul_ps(_mm_add_ps(yr, xin), pan), levels);
        _mm_storeu_ps(left + k0, _mm_add_ps(_mm_loadu_ps(left + k0), l));
        _mm_storeu_ps(right + k0, _mm_add_ps(_mm_loadu_ps(right + k0), r));
    }
    for (int k = 0; k < kControlDivider; ++k) ring[(t.w + static_cast<std::uint32_t>(k)) & t.mask] = written[k];
    t.delay1 = delay1;
    t.delay2 = delay2;
    t.level = level;
}

bool cpuHasLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
template <bool Gather>
void farTickLanes(FarTick&, const float*, float*, float*, float*) {}
bool cpuHasLanes() { return false; }
#endif

}  // namespace

// ---------------------------------------------------------------- set-up

FilterCM_c::FilterCM_c() : lanes_(cpuHasLanes()), gathers_(cpuGathersFast()) {}

void FilterCM_c::setLanes(bool on, bool gathered) {
    lanes_ = on && cpuHasLanes();
    gathers_ = gathered;
}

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
    if (silent <= silentReach_) return;
    // Samples silentReach_ + 1 .. silent before the note's first: one span
    // of the ring, cut in two where it wraps.
    const std::uint32_t size = ringMask_ + 1;
    const std::uint32_t count = silent - silentReach_;
    const std::uint32_t first = (writeIndex_ - noteFrames_ - silent) & ringMask_;
    const std::uint32_t head = std::min(count, size - first);
    std::fill(ring_ + first, ring_ + first + head, 0.0f);
    std::fill(ring_, ring_ + (count - head), 0.0f);
    silentReach_ = silent;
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
        // A whole tick whose heads stay more than a tick behind the writer
        // reads nothing it writes: its frames can go four at a time. The
        // heads glide linearly, so their ends bound them.
        constexpr double kFar = kControlDivider + 1.0;
        if (lanes_ && end - base == kControlDivider &&
            std::min({delay1, delay2, delay1 + kControlDivider * step1, delay2 + kControlDivider * step2}) > kFar) {
            FarTick tick;
            tick.delay1 = delay1;
            tick.step1 = step1;
            tick.delay2 = delay2;
            tick.step2 = step2;
            tick.level = level;
            tick.slope = slope;
            tick.w = w;
            tick.mask = mask;
            tick.size = size;
            tick.feedback = feedback;
            tick.leftPan = leftPan;
            tick.pan = pan;
            if (gathers_)
                farTickLanes<true>(tick, in + base, ring, left + base, right + base);
            else
                farTickLanes<false>(tick, in + base, ring, left + base, right + base);
            delay1 = tick.delay1;
            delay2 = tick.delay2;
            level = tick.level;
            w = (w + kControlDivider) & mask;
        } else {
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
