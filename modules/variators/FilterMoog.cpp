/*
 * Filters one voice's mono signal and adds it, panned, to a stereo bus, one control tick at a
 * time: each tick reads one value per stream, then its frames run with fixed coefficients and a
 * ramped level. render picks a response from the current parameter row; the high-pass and the
 * pass-through are written out here, while the low-pass and band-pass kernels are included twice,
 * plain and fused. The renderFourPole and renderBandPass entry points take a handed input instead
 * and group two or four filters that are in step, falling back to smaller groups. All responses
 * share state_, level_ and pan_, which startNote resets.
 */
#include "modules/variators/FilterMoog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/audio/FusedKernels.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/LadderCore.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::powerOfSixteenPoly;
using variator::powerOfTwoPoly;

namespace {

// Four names of kTypeWidth characters each, padded with a blank, in the order of Response from
// kLP12 = -1 on; a new response needs its name at the matching place.
constexpr const char* kTypeTable = "LP 12 LP 24 BP 24 HP 12 ";
constexpr int kTypeWidth = 6;
constexpr int kCutoffMinHz = 40;
constexpr int kCutoffMaxHz = 20000;
constexpr float kCutoffCurve = 4.0f;
// 1 / kCutoffMaxHz, so that the top of the cutoff range becomes 1.0 before the logarithm.
constexpr float kPerHz = 0.00005f;
constexpr float kControlPerLn = 0.1803368777f;  // 1 / (8 ln 2)
constexpr float kPercent = 0.01f;
constexpr float kReferenceRate = 44100.0f;
constexpr float kRateFactorMin = 0.1f;
constexpr float kRateFactorMax = 1.0f;

// Stream values are clamped to [kStreamFloor, 1] before they become coefficients.
constexpr float kStreamFloor = 0.000001f;
constexpr double kSixteenth = 0.0625;

// Low-pass ladder.
constexpr float kLadderCoefMin = 0.0004f;
constexpr float kLadderCoefMax = 1.0f;
constexpr float kLadderResMax = 0.96f;
constexpr float kLadderInputGain = 0.125f;
constexpr float kLadderLevelGain = 8.0f;
constexpr float kFeedbackBase = 0.75f;

// Band-pass cascade.
constexpr float kBandLevelGain = 16.0f;
constexpr float kBandLevelCoef = 0.9f;

// High-pass with delayed feedback.
constexpr double kHighCutoffScale = 0.03125;
// This floor also bounds the longest delay, and ringSizeFor sizes the ring by it; lowering one
// without the other would let the heads wrap past the writer.
constexpr float kHighCoefMin = 0.002f;
constexpr float kHighCoefMax = 1.0f;
constexpr float kHighResMax = 1.0f;
constexpr float kDelayPerRate = 0.0000125f;
// Being above 1, the offset keeps the whole part of the delay at 1 or more even at the highest
// coefficient, so the nearer tap never reads the slot about to be written.
constexpr float kDelayOffset = 1.55f;
constexpr float kHighLevelGain = 0.5f;
constexpr float kRingSaturation = 0.25f;

// The size must be a power of two because the indices wrap by masking with size - 1. At 44,100 Hz
// the sum is 0.55125 / 0.002 + 1.55 + 2 = 279.2, hence 512.
std::uint32_t ringSizeFor(float rate) {
    // Longest delay: delayScale / kHighCoefMin + kDelayOffset, plus the
    // second interpolation tap and the sample being written; the smallest
    // power of two that holds it (512 at 44,100 Hz, 2,048 at 192,000 Hz).
    const double longest = static_cast<double>(rate) * kDelayPerRate / kHighCoefMin + kDelayOffset + 2.0;
    // The bound of 2^30 in the loop stops the doubling before the 32-bit size could shift out to
    // zero and never end.
    std::uint32_t size = 2;
    while (size < longest && size < (1u << 30)) size <<= 1;
    return size;
}

// Whether a and b are the same float, bit for bit (a value that a tick
// computes from a and one from b are then the same too).
inline bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The first of values[from .. to - 1] whose bits are not `held` (to where
// all are held), a vector of them at a time where the build has them.
template <class Word, class Value>
inline int heldUntil(const Value* values, int from, int to, Word held) {
    // Both the memcpy below and the bit_cast in the tail loop need a value to fill exactly one
    // word.
    static_assert(sizeof(Value) == sizeof(Word), "a value is one word");
#if defined(__GNUC__) || defined(__clang__)
    // Sixteen bytes per step: four 32-bit words or two 64-bit ones.
    constexpr int kAtOnce = 16 / sizeof(Word);
    typedef Word Words __attribute__((vector_size(kAtOnce * sizeof(Word))));
    Words all{};
    for (int i = 0; i < kAtOnce; ++i) all[i] = held;
    for (; from + kAtOnce <= to; from += kAtOnce) {
        Words words;
        // memcpy reads the values without asking for vector alignment, since from may start
        // anywhere.
        std::memcpy(&words, values + from, sizeof words);
        // XOR leaves zero bits only where a word matches, so a negative zero differs from a
        // positive one and a NaN equals itself, unlike a float comparison.
        const Words differs = words ^ all;
        std::uint64_t halves[2];
        std::memcpy(halves, &differs, sizeof halves);
        // from still stands at the start of this block; the loop below finds the exact word in it,
        // and also handles a tail too short for a vector.
        if ((halves[0] | halves[1]) != 0) break;
    }
#endif
    while (from < to && std::bit_cast<Word>(values[from]) == held) ++from;
    return from;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void FilterMoog_c::setSampleRate(float rate) {
    // A rate of zero or below changes nothing here and is only passed on to Part_c.
    if (rate > 0.0f) {
        ladderRateFactor_ = std::clamp(kReferenceRate / rate, kRateFactorMin, kRateFactorMax);
        delayScale_ = rate * kDelayPerRate;
        const std::uint32_t size = ringSizeFor(rate);
        // A ring of the right size is kept and merely cleared; 44,100 and 48,000 Hz both need 512
        // floats, for example.
        if (!ring_ || size != ringMask_ + 1) {
            // A failed allocation leaves a null ring and a mask of 0 instead of throwing;
            // checkReady then keeps the filter from becoming ready.
            ring_.reset(new (std::nothrow) float[size]);
            ringMask_ = ring_ ? size - 1 : 0;
        }
        if (ring_) std::fill(ring_.get(), ring_.get() + ringMask_ + 1, 0.0f);
        ringDirty_ = false;
        writeIndex_ = 0;
    }
    Part_c::setSampleRate(rate);
}

void FilterMoog_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // The row array gets kParameterSlots (8) entries, of which indices 0 to 6 are defined below.
    if (!beginDefinition(setSlot, rows, kParameterSlots)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kType].defineList("Type ", "", kLP12, kHP12, kTypeWidth, kBP24, kTypeTable);
    p[kCutoffHz].defineNumber("Cutoff", "Hz", kCutoffCurve, kCutoffMinHz, kCutoffMaxHz, 0, kCutoffMaxHz);
    p[kResonancePercent].defineNumber("Resonance", "%", 0.0f, 0, 100, 0, 0);
    p[kRoutBal].defineNumber("RoutBal", "%", 0.0f, -100, 100, 2, 0);
    p[kCutKeyF].defineNumber("Cut KeyF", "%", 0.0f, 0, 100, 2, 0);
    endDefinition();
}

float FilterMoog_c::getControlValue(int kind) const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    if (kind == 0) {
        const float c = applyKeyTracking(p[kCutoffHz].value() * kPerHz, p[kCutKeyF].value());
        // The inverse of the cutoff curve, 8 octaves per unit: 5,000 Hz without key tracking gives
        // c = 0.25, log2 = -2 and so 0.75. Cutoffs below 78.125 Hz come out negative; the
        // high-pass tick clamps them.
        return std::log(c) * kControlPerLn + 1.0f;
    }
    if (kind == 1) return p[kResonancePercent].value() * kPercent;
    if (kind == 2) return 1.0f;
    return 0.0f;
}

void FilterMoog_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    // A retriggered note keeps its filter memory, level and pan, so the sound runs on without a
    // jump.
    if (!currentParameters_ || retrigger) return;
    // Only the high-pass response writes the ring (several kilobytes at high
    // rates): a ring it has not written since the last clear is still clear.
    if (ring_ && ringDirty_) std::fill(ring_.get(), ring_.get() + ringMask_ + 1, 0.0f);
    ringDirty_ = false;
    writeIndex_ = 0;
    // Pan 1 is the centre here: the sides get 2 - pan and pan, both 1.
    pan_ = 1.0f;
    std::fill(std::begin(state_), std::end(state_), 0.0f);
    // Starting from zero makes the first tick's slope fade the note in from silence.
    level_ = 0.0f;
    levelSlope_ = 0.0f;
}

void FilterMoog_c::checkReady() {
    // The ring is required whatever the type, so a row may switch to the high-pass response
    // without another check.
    ready_.store(sampleRate_ > kMinimumRate && ring_ && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] &&
                 streams_[kPan]);
}

// ---------------------------------------------------------------- render

void FilterMoog_c::render(int count) {
    const Parameter_c* p = currentParameters_;
    if (!p || !outputA_ || count < 0) return;
    float* left = nullptr;
    float* right = nullptr;
    // The responses add into these pointers, and commitStereo below follows even when a response
    // returned early without adding anything.
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    if (p[kOffOn].isOn()) {
        switch (p[kType].intValue()) {
            case kLP12:
                fused_ ? renderLowPassFused<true>(count, left, right) : renderLowPassPlain<true>(count, left, right);
                break;
            case kLP24:
                fused_ ? renderLowPassFused<false>(count, left, right) : renderLowPassPlain<false>(count, left, right);
                break;
            case kBP24:
                fused_ ? renderBandPassFused(count, left, right) : renderBandPassPlain(count, left, right);
                break;
            case kHP12:
                renderHighPass(count, left, right);
                break;
            default:
                break;
        }
    } else {
        renderThrough(count, left, right);
    }
    outputA_->commitStereo();
}

bool FilterMoog_c::rendersFourPole() const {
    const Parameter_c* p = currentParameters_;
    return p && outputA_ && input_ && isReady() && p[kOffOn].isOn() && p[kType].intValue() == kLP24;
}

const float* FilterMoog_c::inputOf(const float* held, int count) {
    if (held) return held;
    float* bus = nullptr;
    return input_ && input_->monoReadPointer(&bus, false, count) ? bus : nullptr;
}

template <class Alone>
void FilterMoog_c::renderHeld(const float* in, int count, bool (FilterMoog_c::*renders)() const, Alone alone) {
    float* left = nullptr;
    float* right = nullptr;
    // The predicate must come first: it is what proves outputA_ non-null before the last condition
    // uses it.
    if (!(this->*renders)() || !in || count < 0 || !outputA_->stereoWritePointers(&left, &right, count)) return;
    alone(*this, count, left, right, in);
    outputA_->commitStereo();
}

template <class Alone, class Pair>
void FilterMoog_c::renderHeldPair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB, int count,
                                  bool (FilterMoog_c::*renders)() const, Alone alone, Pair pair) {
    // A pair kernel steps both filters through common ticks in one build, so both must have the
    // same tick offset and the same fused_. One filter given twice would have a single state for
    // two signals; it renders twice in turn instead.
    if (&a == &b || a.fused_ != b.fused_ || a.tickOffset_ != b.tickOffset_ || !(a.*renders)() || !(b.*renders)() ||
        count <= 0) {
        a.renderHeld(inA, count, renders, alone);
        b.renderHeld(inB, count, renders, alone);
        return;
    }
    float* leftA = nullptr;
    float* rightA = nullptr;
    // Without a's output b still renders alone, just as it would if the two were called
    // separately.
    if (!a.outputA_->stereoWritePointers(&leftA, &rightA, count)) return b.renderHeld(inB, count, renders, alone);
    float* leftB = nullptr;
    float* rightB = nullptr;
    if (!b.outputA_->stereoWritePointers(&leftB, &rightB, count)) {
        // a's pointers are already in hand, so its kernel runs directly rather than through
        // renderHeld, which would fetch them again.
        alone(a, count, leftA, rightA, inA);
        a.outputA_->commitStereo();
        return;
    }
    pair(a, b, inA, inB, count, leftA, rightA, leftB, rightB);
    a.outputA_->commitStereo();
    b.outputA_->commitStereo();
}

// The kernels of the two responses a voice hands to its layer, alone and
// in pairs, in the filter's build (plain or fused).
auto FilterMoog_c::lowPassAlone() {
    // The function's return type is deduced from this lambda, so the definition has to stay above
    // the callers further down. The build is chosen at each call, so setFusedKernels takes effect
    // at the next render.
    return [](FilterMoog_c& f, int count, float* left, float* right, const float* in) {
        f.fused_ ? f.renderLowPassFused<false>(count, left, right, in)
                 : f.renderLowPassPlain<false>(count, left, right, in);
    };
}

auto FilterMoog_c::lowPassPair() {
    return [](FilterMoog_c& a, FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
              float* rightA, float* leftB, float* rightB) {
        // a's flag decides for both; renderHeldPair has already made sure that b's is equal.
        a.fused_ ? a.renderFourPolePairFused(b, inA, inB, count, leftA, rightA, leftB, rightB)
                 : a.renderFourPolePairPlain(b, inA, inB, count, leftA, rightA, leftB, rightB);
    };
}

auto FilterMoog_c::bandPassAlone() {
    return [](FilterMoog_c& f, int count, float* left, float* right, const float* in) {
        f.fused_ ? f.renderBandPassFused(count, left, right, in) : f.renderBandPassPlain(count, left, right, in);
    };
}

auto FilterMoog_c::bandPassPair() {
    return [](FilterMoog_c& a, FilterMoog_c& b, const float* inA, const float* inB, int count, float* leftA,
              float* rightA, float* leftB, float* rightB) {
        a.fused_ ? a.renderBandPassPairFused(b, inA, inB, count, leftA, rightA, leftB, rightB)
                 : a.renderBandPassPairPlain(b, inA, inB, count, leftA, rightA, leftB, rightB);
    };
}

void FilterMoog_c::renderFourPole(const float* in, int count) {
    renderHeld(in, count, &FilterMoog_c::rendersFourPole, lowPassAlone());
}

void FilterMoog_c::renderFourPolePair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB,
                                      int count) {
    renderHeldPair(a, inA, b, inB, count, &FilterMoog_c::rendersFourPole, lowPassAlone(), lowPassPair());
}

void FilterMoog_c::renderFourPoleQuad(FilterMoog_c* const* filters, const float* const* in, int count) {
    bool together = count > 0;
    for (int i = 0; i < 4 && together; ++i) {
        const FilterMoog_c& f = *filters[i];
        together = f.rendersFourPole() && in[i] && f.fused_ == filters[0]->fused_ &&
                   f.tickOffset_ == filters[0]->tickOffset_;
        // Comparing with the earlier filters only is enough to find any filter that appears twice.
        for (int j = 0; j < i && together; ++j) together = filters[j] != filters[i];
    }
    float* left[4] = {};
    float* right[4] = {};
    for (int i = 0; i < 4 && together; ++i)
        together = filters[i]->outputA_->stereoWritePointers(&left[i], &right[i], count);
    // One filter that cannot join sends all four to the pairs, which test each filter again and
    // fetch the pointers anew. No sample has been rendered up to here, so nothing is added twice.
    if (!together) {
        renderFourPolePair(*filters[0], in[0], *filters[1], in[1], count);
        renderFourPolePair(*filters[2], in[2], *filters[3], in[3], count);
        return;
    }
    filters[0]->fused_ ? renderFourPoleQuadFused(filters, in, count, left, right)
                       : renderFourPoleQuadPlain(filters, in, count, left, right);
    for (int i = 0; i < 4; ++i) filters[i]->outputA_->commitStereo();
}

bool FilterMoog_c::rendersBandPass() const {
    const Parameter_c* p = currentParameters_;
    return p && outputA_ && input_ && isReady() && p[kOffOn].isOn() && p[kType].intValue() == kBP24;
}

void FilterMoog_c::renderBandPass(const float* in, int count) {
    renderHeld(in, count, &FilterMoog_c::rendersBandPass, bandPassAlone());
}

void FilterMoog_c::renderBandPassPair(FilterMoog_c& a, const float* inA, FilterMoog_c& b, const float* inB,
                                      int count) {
    renderHeldPair(a, inA, b, inB, count, &FilterMoog_c::rendersBandPass, bandPassAlone(), bandPassPair());
}

// The LP 24 ladder as a call starts it and where a call leaves it: the
// stages' outputs and the first stage's input, kept as floats between
// calls (x1 .. x3 are y1 .. y3).
variator::LadderFourPole FilterMoog_c::fourPoleFromState() const {
    variator::LadderFourPole four;
    four.y1 = state_[0];
    four.y2 = state_[1];
    four.y3 = state_[2];
    four.y4 = state_[3];
    four.x = state_[4];
    return four;
}

void FilterMoog_c::storeFourPole(variator::LadderFourPole& four) {
    // Settling comes before the copies because it may change the ladder, and it uses the constants
    // of the last tick still held in fourPole_.
    four.settle(fourPole_);
    state_[0] = static_cast<float>(four.y1);
    state_[1] = static_cast<float>(four.y2);
    state_[2] = static_cast<float>(four.y3);
    state_[3] = static_cast<float>(four.y4);
    state_[4] = static_cast<float>(four.x);
    // Slots 5 to 7 hold the previous y1 to y3, which between calls equal the current ones;
    // fourPoleFromState does not read them.
    state_[5] = state_[0];
    state_[6] = state_[1];
    state_[7] = state_[2];
}

void FilterMoog_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }

void FilterMoog_c::tickOutput(float panStreamValue) {
    // levelTarget_ must already be this tick's and level_ the value the last tick ended on, since
    // the slope is taken from their difference.
    pan_ = smoothPan(pan_, panStreamValue);
    levelSlope_ = (levelTarget_ - level_) * kRampPerSample;
}

// The low-pass and band-pass kernels, plainly and with fused multiply-adds.
#define ZARVEL_MOOG_KERNEL(name) name##Plain
// Each inclusion defines the same kernels under another suffix, so both builds exist side by side
// and fused_ can choose between them at run time.
#define ZARVEL_MOOG_QUAD_LANES 2
#include "modules/variators/FilterMoogKernels.inc"
#undef ZARVEL_MOOG_QUAD_LANES
#undef ZARVEL_MOOG_KERNEL

// The Fused names are defined even where ZARVEL_FUSED_KERNELS is off, so the calls above link in
// every build; only the quad's lane count differs.
ZARVEL_FUSED_BEGIN
#define ZARVEL_MOOG_KERNEL(name) name##Fused
#if ZARVEL_FUSED_KERNELS
#define ZARVEL_MOOG_QUAD_LANES 4
#else
#define ZARVEL_MOOG_QUAD_LANES 2
#endif
#include "modules/variators/FilterMoogKernels.inc"
#undef ZARVEL_MOOG_QUAD_LANES
#undef ZARVEL_MOOG_KERNEL
ZARVEL_FUSED_END

void FilterMoog_c::renderHighPass(int count, float* left, float* right) {
    // Two one-pole low-pass states, a and b, are subtracted in series to give the high-pass output
    // y; a saturated copy of y goes into the ring and returns through an interpolated delay as
    // resonance.
    float* in = nullptr;
    if (!isReady() || !input_ || !ring_ || !input_->monoReadPointer(&in, false, count)) return;
    const float* cutoff = streams_[kCutoff];
    const float* resonance = streams_[kResonance];
    const float* levels = streams_[kLevel];
    const float* pans = streams_[kPan];
    float* ring = ring_.get();
    const std::uint32_t mask = ringMask_;
    // Set before the first write so that the next fresh note clears the ring.
    ringDirty_ = true;
    float a = state_[4];
    float b = state_[5];
    std::uint32_t w = writeIndex_;
    for (int base = 0, end = 0; base < count; base = end) {
        const double m = clampControl(*cutoff++, kStreamFloor, 1.0f);
        // At m = 0.5 this is 2^0 / 32 = 0.03125 and at m = 1 it is 1, before the rate factor; near
        // m = 0 the floor of 0.002 takes over.
        const float coef =
            clampControl(static_cast<float>(powerOfTwoPoly(10.0 * m - 5.0) * kHighCutoffScale) * ladderRateFactor_,
                         kHighCoefMin, kHighCoefMax);
        const float res = clampControl(*resonance++, kStreamFloor, kHighResMax);
        // The delay shortens as the cutoff rises. At 44,100 Hz and coef 0.03125 it is 0.55125 /
        // 0.03125 + 1.55 = 19.19 samples: di = 19, frac = 0.19.
        const float d = delayScale_ / coef + kDelayOffset;
        const auto di = static_cast<std::uint32_t>(d);
        const float frac = d - static_cast<float>(di);
        levelTarget_ = *levels++ * kHighLevelGain;
        coef_ = coef;
        res_ = res;
        frac_ = frac;
        delaySamples_ = di;
        // A call that begins inside a tick keeps the slope and pan already worked out for it; pans
        // still advances to stay level with the other streams.
        if (tickContinues(base))
            ++pans;
        else
            tickOutput(*pans++);
        const float slope = levelSlope_;
        const float pan = pan_;
        float level = level_;
        // Unsigned wrap and the mask give the right slot when the writer is near the start: w = 3
        // and di = 19 in a ring of 512 give 496.
        std::uint32_t r1 = (w - di) & mask;
        std::uint32_t r2 = (w - di - 1u) & mask;
        end = tickEnd(base, count);
        for (int i = base; i < end; ++i) {
            level += slope;
            // Linear interpolation between the taps di and di + 1 samples back, weighted by frac.
            const float fb = ((1.0f - frac) * ring[r1] + frac * ring[r2]) * res;
            const float c = fb + in[i] - a;
            // a moves before y is taken and b after it; swapping these steps would change the
            // response.
            a += coef * c;
            const float y = c - b;
            b += coef * y;
            // The stored value peaks at 1 for y = 2 and falls again beyond (y = 4 gives 0.8),
            // which bounds the feedback however loud y gets. The output below uses y itself.
            lastStored_ = y / (1.0f + kRingSaturation * y * y);
            ring[w] = lastStored_;
            w = (w + 1u) & mask;
            r1 = (r1 + 1u) & mask;
            r2 = (r2 + 1u) & mask;
            left[i] += (2.0f - pan) * level * y;
            right[i] += level * pan * y;
        }
        // The next tick's tickOutput reads level_, so the ramp's end has to be stored inside the
        // loop.
        level_ = level;
    }
    state_[4] = a;
    state_[5] = b;
    writeIndex_ = w;
}

void FilterMoog_c::renderThrough(int count, float* left, float* right) {
    float* in = nullptr;
    // The pass-through leaves state_ and the ring alone, so a filter switched on again within a
    // note resumes from its old memory.
    if (!isReady() || !input_ || !input_->monoReadPointer(&in, false, count)) return;
    const float* levels = streams_[kLevel];
    const float* pans = streams_[kPan];
    for (int base = 0, end = 0; base < count; base = end) {
        // The level is taken as it comes, without the 0.5 of the high-pass response.
        levelTarget_ = *levels++;
        if (tickContinues(base))
            ++pans;
        else
            tickOutput(*pans++);
        end = tickEnd(base, count);
        level_ = addPanned(in, left, right, base, end, level_, levelSlope_, pan_);
    }
}
