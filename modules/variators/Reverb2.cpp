/*
 * Adds a reverb to the dry signal: the input, averaged to mono if stereo, passes a predelay line
 * and an input gain, then for each output side a set of parallel damped combs and a chain of
 * all-passes. With modulation on, the combs read at a slowly swinging fractional position.
 * updateParameters turns parameters into atomics that render reads once per call; predelay and
 * swing changes wait there until render or advanceSilence applies them, since they alter line
 * state. The lines share one block, either owned or handed in, and nothing renders until that
 * block is in place and checkReady has set ready_.
 */
#include "modules/variators/Reverb2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/variators/SyncedNoteList.h"

namespace {

constexpr int kNoteFirst = 9;
constexpr int kNoteLast = 26;
constexpr auto kPredelayNotes = syncedNoteList<kNoteFirst, kNoteLast>();
constexpr float kWetCurve = 4.0f;
constexpr float kTimeCurve = 2.0f;

// Every line holds this many floats beyond its length.
constexpr int kLineSlack = 10;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kMillisecond = 0.001f;
// Comb feedback 0.001^(kLoopSeconds / RevTime): -60 dB in RevTime for this loop.
constexpr double kSixtyDecibels = 0.001;
constexpr double kLoopSeconds = 0.029;
constexpr float kWetScale = 2.0f;
// Input gain 0.07 - 0.01 x diffusors.
constexpr float kInputGainBase = 0.07f;
constexpr float kInputGainPerDiffusor = 0.01f;
constexpr int kMinDiffusors = 2;
constexpr int kMaxDiffusors = Reverb2_c::kAllPassPairs;
// Swing of comb pair i: "Mod Freq" + 7 - i samples.
constexpr int kSwingOffset = 7;
constexpr int kInitialSwing = 16;
constexpr int kInitialPredelay = 100;
constexpr float kTailFactor = 1.4f;
constexpr int kMaxHalvings = 64;

}  // namespace

Reverb2_c::Reverb2_c() {
    // The part starts disabled and not ready; lines are made when processing is enabled.
    enabled_.store(false);
    sampleRate_ = kNominalRate;
    inverseSampleRate_ = 1.0f / kNominalRate;
    // Left combs fill the first half of combs_ and right combs the second, so pair i sits at i and
    // kCombPairs + i. The kernel and applySwingDepth index by this layout, and the all-passes
    // below follow the same one.
    for (int i = 0; i < kCombPairs; ++i) {
        Comb& left = combs_[static_cast<std::size_t>(i)];
        Comb& right = combs_[static_cast<std::size_t>(kCombPairs + i)];
        left.nominal = kCombLeft[static_cast<std::size_t>(i)];
        right.nominal = kCombRight[static_cast<std::size_t>(i)];
        left.swingHz = kSwingLeft[static_cast<std::size_t>(i)];
        right.swingHz = kSwingRight[static_cast<std::size_t>(i)];
        left.maxOffset = right.maxOffset = kInitialSwing;
    }
    for (int i = 0; i < kAllPassPairs; ++i) {
        allPasses_[static_cast<std::size_t>(i)].nominal = kAllPassLeft[static_cast<std::size_t>(i)];
        allPasses_[static_cast<std::size_t>(kAllPassPairs + i)].nominal = kAllPassRight[static_cast<std::size_t>(i)];
    }
    predelay_.nominal = kPredelayNominal;
    predelayAmount_ = kInitialPredelay;
}

// ---------------------------------------------------------------- set-up

void Reverb2_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    // -1 means that no old wet value is waiting. Any other value is moved to "Wet" by
    // parameterChanged, which then puts -1 back.
    p[kWetOld].defineNumber("WetOld", "%", 0.0f, -1, 100, 2, -1);
    p[kRevTime].defineNumber("RevTime", "s", kTimeCurve, 1, 100, 1, 20);
    p[kDamping].defineNumber("Damping ", "%", 0.0f, 0, 90, 2, 20);
    p[kPredelay].defineNumber("Predelay", "ms", 0.0f, 0, 125, 0, 25);
    p[kWet].defineNumber("Wet", "%", kWetCurve, 0, 1000, 3, 80);
    p[kPredelayNote].defineList("Frequency", "Notes", kNoteFirst, kNoteLast, kNoteValueCellWidth, kNoteFirst,
                                kPredelayNotes.data());
    p[kModulation].defineSwitch("Modulation On/Off", 0);
    p[kDiffusors].defineNumber("Diffusors", "", 0.0f, kMinDiffusors, kMaxDiffusors, 0, 4);
    p[kModDepth].defineNumber("Mod Freq", "Hz", 0.0f, 3, 20, 0, 10);
    endDefinition();
}

// Scales a length given at kNominalRate to the rate, rounded to the nearest sample: at twice the
// nominal rate 1000 becomes 2000. The minimum of 1 keeps every line with at least one cell to
// index.
int Reverb2_c::lineLength(int nominal, float rate) {
    return std::max(static_cast<int>(std::trunc(rate * (1.0 / kNominalRate) * nominal + 0.5)), 1);
}

// Counts floats, not bytes, and has to add up the same lengths and slack that pointLines steps
// over. The negated comparison also catches a NaN rate, so 0 means that this rate gets no lines.
std::size_t Reverb2_c::memoryNeed(float rate) const {
    if (!(rate > kMemoryRate) || !std::isfinite(rate)) return 0;
    std::size_t need = 0;
    for (const Comb& c : combs_) need += static_cast<std::size_t>(lineLength(c.nominal, rate) + kLineSlack);
    for (const Line& a : allPasses_) need += static_cast<std::size_t>(lineLength(a.nominal, rate) + kLineSlack);
    return need + static_cast<std::size_t>(lineLength(predelay_.nominal, rate) + kLineSlack);
}

// Sets lengths, indexes and swing steps without touching sample memory, so it can run while the
// lines point nowhere. It has to come before pointLines, which places each line by the lengths set
// here.
void Reverb2_c::layout(float rate) {
    const auto place = [rate](Line& line) {
        line.madeFor = rate;
        line.length = lineLength(line.nominal, rate);
        if (line.index >= line.length) line.index = 0;
    };
    for (Comb& c : combs_) {
        place(c);
        // One swing goes from 0 to maxOffset and back, 2 x maxOffset samples of travel in 1 /
        // swingHz seconds. With 16 samples, 1 Hz and 48,000 Hz the step is 32 / 48000, about
        // 0.00067 per frame. The copied sign keeps the current direction.
        c.step = std::copysign(2.0f * c.swingHz * static_cast<float>(c.maxOffset) / rate, c.step);
    }
    for (Line& a : allPasses_) place(a);
    place(predelay_);
    // The amount stays inside the line; the new rate's predelay follows with the refresh.
    predelayAmount_ = std::min(predelayAmount_, predelay_.length);
    if (predelay_.index >= std::max(predelayAmount_, 1)) predelay_.index = 0;
    // Forgetting the handled request makes applyPendingPredelay act on the next one even when its
    // sample count is the same as before.
    handledPredelayRequest_ = -1;
}

// Places the lines back to back in the order combs, all-passes, predelay. The block must hold
// memoryNeed floats for the rate last laid out; a null block detaches every line. tailLines and
// giveBackMemory rely on the first comb starting the block.
void Reverb2_c::pointLines(float* block) {
    const auto point = [&block](Line& line) {
        line.data = block;
        if (block) block += line.length + kLineSlack;
    };
    for (Comb& c : combs_) point(c);
    for (Line& a : allPasses_) point(a);
    point(predelay_);
}

void Reverb2_c::makeLines(float rate) {
    // The lines let go of the old block before it is freed, and it is freed before the new one is
    // allocated, so the two are not held at the same time.
    pointLines(nullptr);
    owned_.reset();
    layout(rate);
    owned_.reset(allocateZeroed(static_cast<int>(memoryNeed(rate))));
    // On a failed allocation the lengths go back to 0 as well, so allLinesExist reports false and
    // checkReady leaves the part not ready.
    if (!owned_) {
        freeLines();
        return;
    }
    pointLines(owned_.get());
}

void Reverb2_c::freeLines() {
    pointLines(nullptr);
    owned_.reset();
    for (Comb& c : combs_) c.length = 0;
    for (Line& a : allPasses_) a.length = 0;
    predelay_.length = 0;
}

// pointLines sets or clears all lines together and the predelay last, so this one line can stand
// for all of them.
bool Reverb2_c::allLinesExist() const { return predelay_.data != nullptr && predelay_.length > 0; }

void Reverb2_c::setSampleRate(float rate) {
    if (handed_) {
        // A rate that needs a block of the same size keeps the one the part
        // holds, cleared as a new one; at any other the owner takes the
        // block back after the change and hands one of the new size.
        const bool keep = combs_[0].data && memoryNeed(rate) > 0 && memoryNeed(rate) == memoryNeed(sampleRate_);
        float* block = keep ? combs_[0].data : nullptr;
        ready_.store(false);
        pointLines(nullptr);
        // Even when no block is kept, the new lengths are set now, so that takeMemory only has to
        // point the lines into the block it receives.
        if (rate > kMemoryRate) layout(rate);
        if (block) {
            pointLines(block);
            clearBuffers();
        }
    } else if (isEnabled()) {
        if (rate > kMemoryRate)
            makeLines(rate);
        else
            freeLines();
    }
    // This comes last because the size comparison above needs sampleRate_ to hold the old rate
    // still.
    Part_c::setSampleRate(rate);
}

// Accepts a block only in handed mode and at a rate that needs lines; it must hold
// memoryNeed(sampleRate_) floats, and its contents are taken as they are. The lines are attached
// before the refresh because checkReady requires them to exist.
void Reverb2_c::takeMemory(float* block) {
    if (!handed_ || !block || !(sampleRate_ > kMemoryRate)) return;
    pointLines(block);
    refresh();
}

// The first comb starts the block, so its pointer is the block itself. Readiness is withdrawn
// before the lines are detached, and the result is null when the part holds no block or is not in
// handed mode.
float* Reverb2_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    float* block = combs_[0].data;
    pointLines(nullptr);
    return block;
}

void Reverb2_c::enableProcessing() {
    VariatorBase_c::enableProcessing();
    // In handed mode nothing is allocated here: the part stays not ready until takeMemory brings a
    // block. Owned lines that already exist are kept.
    if (!handed_ && sampleRate_ > kMemoryRate && !allLinesExist()) makeLines(sampleRate_);
    refresh();
}

void Reverb2_c::disableProcessing() {
    ready_.store(false);
    Part_c::disableProcessing();
    ready_.store(false);
    // A handed block stays attached, since its owner takes it back through giveBackMemory; only
    // owned memory is released here.
    if (!handed_) freeLines();
}

void Reverb2_c::checkReady() { ready_.store(sampleRate_ > kMinimumRate && currentParameters_ && allLinesExist()); }

void Reverb2_c::clearBuffers() {
    const LineSpan lines = tailLines();
    clearSpan(lines, 0, lines.floats);
}

// Every line lies right after the one before it (pointLines): one span of
// zeros from the first comb's line to the end of the predelay's.
VariatorBase_c::LineSpan Reverb2_c::tailLines() const {
    if (!allLinesExist() || !combs_[0].data) return {};
    const float* end = predelay_.data + predelay_.length + kLineSlack;
    return {combs_[0].data, static_cast<std::size_t>(end - combs_[0].data), 0.0f};
}

void Reverb2_c::restart() {
    PartGroup_c::restart();
    clearBuffers();
}

// ---------------------------------------------------------------- parameters

void Reverb2_c::parameterChanged(int row, int index) {
    Parameter_c* p = parameterRow(row);
    // Moves an old whole-percent wet value to the finer "Wet" scale, where 50 becomes 500 of 1000.
    // Writing -1 back keeps a later call from overwriting "Wet" again, and doing this before the
    // base call lets that see the converted values.
    if (p && set_ && set_->isDefined() && (index == -1 || index == kWetOld) && p[kWetOld].intValue() != -1) {
        p[kWet].setValue(p[kWetOld].intValue() * 10);
        p[kWetOld].setValue(-1);
    }
    Part_c::parameterChanged(row, index);
}

float Reverb2_c::predelaySeconds() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    float t = p[kPredelay].value() * kMillisecond;
    // A note value above the list's first entry replaces the milliseconds; the first entry leaves
    // them in force.
    if (p[kPredelayNote].intValue() > p[kPredelayNote].minimum()) t = noteValueToSeconds(p[kPredelayNote].intValue());
    if (!(t >= 0.0f) || !std::isfinite(t)) return 0.0f;
    // Halving rather than clamping keeps a note-based predelay at a power-of-two fraction of the
    // note: four times the limit takes two halvings and lands on the limit. The halving count
    // bounds the loop.
    for (int i = 0; i < kMaxHalvings && t > kMaxPredelaySeconds; ++i) t *= 0.5f;
    return t;
}

// Does nothing until the part is ready, so the values have to be refreshed once it is. An index of
// -1 recomputes everything; modulation, diffusors and input gain are stored on each call that gets
// this far, whatever the index.
void Reverb2_c::updateParameters(int, int, int index) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    const bool all = index == -1;
    if (all || index == kWet) wet_.store(kWetScale * p[kWet].value(), std::memory_order_relaxed);
    // A RevTime of 2 s gives 0.001^(0.029 / 2), about 0.905 per pass through a comb; longer times
    // bring the factor closer to 1.
    if (all || index == kRevTime)
        feedback_.store(
            static_cast<float>(std::pow(kSixtyDecibels, safeDivideDouble(kLoopSeconds, p[kRevTime].value()))),
            std::memory_order_relaxed);
    if (all || index == kDamping) damping_.store(p[kDamping].value(), std::memory_order_relaxed);
    // Rounded to whole samples: 25 ms at 48,000 Hz requests 1200. This only posts the request,
    // because changing the line here would interfere with its use in render.
    if (all || index == kPredelay || index == kPredelayNote)
        predelayRequest_.store(static_cast<int>(std::trunc(predelaySeconds() * sampleRate_ + 0.5f)),
                               std::memory_order_relaxed);
    modulation_.store(p[kModulation].isOn(), std::memory_order_relaxed);
    const int diffusors = std::clamp(p[kDiffusors].intValue(), kMinDiffusors, kMaxDiffusors);
    diffusors_.store(diffusors, std::memory_order_relaxed);
    // The gain falls as all-passes are added: 2 diffusors give 0.05, 4 give 0.03.
    inputGain_.store(kInputGainBase - kInputGainPerDiffusor * static_cast<float>(diffusors), std::memory_order_relaxed);
    if (all || index == kModDepth) swingDepth_.store(p[kModDepth].intValue(), std::memory_order_relaxed);
}

// Predelay plus reverb time with 40 % on top: 25 ms and 2 s give 2.835 s. The note-based predelay
// counts here too, through predelaySeconds.
float Reverb2_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    return (predelaySeconds() + p[kRevTime].value()) * kTailFactor;
}

// ---------------------------------------------------------------- render

void Reverb2_c::applyPendingPredelay() {
    // Called at the start of render and advanceSilence, before the predelay line is used. A
    // negative request means none, and a request equal to the last handled one costs nothing more.
    const int n = predelayRequest_.load(std::memory_order_relaxed);
    if (n < 0 || n == handledPredelayRequest_) return;
    handledPredelayRequest_ = n;
    const int capacity = predelay_.length;
    // A request that does not fit the line is dropped and the old amount stays. It is already
    // marked as handled, so it is not looked at again until another value arrives or layout
    // forgets it.
    if (n >= capacity) return;
    float* line = predelay_.data;
    // The kernel reads and writes only the first `amount` samples (the first
    // one for an amount of 0): those are cleared, not the whole line, which
    // holds many kilobytes at high rates.
    const int used = std::max(n, 1);
    if (predelayAmount_ >= capacity) {
        predelayAmount_ = n;
        std::fill(line, line + used, 0.0f);
        predelay_.index = 0;
        return;
    }
    const int c = predelayAmount_;
    const bool fade = c > kFadeSamples && n > kFadeSamples;
    std::array<float, kFadeSamples> fadeOut{};
    std::array<float, kFadeSamples> fadeIn{};
    // The ramps are computed into local arrays first, because the fill below clears cells they are
    // read from. fadeOut takes the samples due next, at gains falling from 1; fadeIn has gains
    // rising from 0. The modulo uses the old amount c, which was the ring's size until now.
    if (fade) {
        const int index = predelay_.index;
        for (int k = 0; k < kFadeSamples; ++k) {
            fadeOut[static_cast<std::size_t>(k)] =
                static_cast<float>(kFadeSamples - k) / kFadeSamples * line[(index + k) % c];
            fadeIn[static_cast<std::size_t>(k)] = static_cast<float>(k) / kFadeSamples * line[(c + index - k) % c];
        }
    }
    predelayAmount_ = n;
    std::fill(line, line + used, 0.0f);
    // Reading restarts at cell 0, so the falling ramp at the front is heard first. The rising ramp
    // fills the last cells, which are read just before the first new input comes out.
    if (fade) {
        std::copy(fadeOut.begin(), fadeOut.end(), line);
        std::copy(fadeIn.begin(), fadeIn.end(), line + n - kFadeSamples);
    }
    predelay_.index = 0;
}

void Reverb2_c::applySwingDepth(int depth) {
    appliedSwingDepth_ = depth;
    for (int i = 0; i < kCombPairs; ++i) {
        // Each pair swings one sample less than the pair before it: at a depth of 10, pair 0 gets
        // 17 samples and pair 3 gets 14. The floor of 0 stops the swing rather than making it
        // negative.
        const int swing = std::max(depth + kSwingOffset - i, 0);
        for (Comb* c : {&combs_[static_cast<std::size_t>(i)], &combs_[static_cast<std::size_t>(kCombPairs + i)]}) {
            c->maxOffset = swing;
            c->step = std::copysign(2.0f * c->swingHz * static_cast<float>(swing) / sampleRate_, c->step);
            // A smaller swing takes the read position with it.
            if (c->offset > swing) {
                c->offset = swing;
                c->fraction = 0.0f;
            }
            if (c->offset < 0) c->offset = 0;
        }
    }
}

namespace {

// The swing's fraction left 0..1: carry it into the whole offset; past either
// end of 0..maximum the step turns towards the range and is applied once
// more (a triangle between 0 and the maximum).
inline void carrySwing(int& offset, float& fraction, float& step, int maximum) {
    const auto carry = [&] {
        if (fraction >= 1.0f) {
            fraction -= 1.0f;
            ++offset;
        } else if (fraction < 0.0f) {
            fraction += 1.0f;
            --offset;
        }
    };
    carry();
    // With a maximum of 17, offset 17, fraction 0.75 and step 0.5, the caller's addition gives
    // 1.25, carried to offset 18 and 0.25. The step turns to -0.5, and the second addition and
    // carry bring back offset 17 and fraction 0.75. One carry moves the offset by one, so the step
    // must stay below 1 in size.
    if (offset > maximum) {
        step = -std::fabs(step);
    } else if (offset < 0) {
        step = std::fabs(step);
    } else {
        return;
    }
    fraction += step;
    carry();
}

}  // namespace

#if defined(__SSE2__)
namespace {
// Whether a lane of x lies outside 0..1 (at 1 or above, or below 0).
inline bool outsideUnit(__m128 x) {
    return _mm_movemask_ps(_mm_or_ps(_mm_cmpge_ps(x, _mm_set1_ps(1.0f)), _mm_cmplt_ps(x, _mm_setzero_ps()))) != 0;
}
}  // namespace
#endif

// A working copy of kCombGroup adjacent combs, with each field in an array of its own so that a
// vector can load it. The 16-byte alignment is required by the aligned loads and stores. Progress
// made in the copy is lost unless storeTo is called at the end.
struct Reverb2_c::CombGroup {
    float* line[kCombGroup];
    alignas(16) std::int32_t length[kCombGroup], index[kCombGroup], offset[kCombGroup], maxOffset[kCombGroup];
    alignas(16) float damped[kCombGroup], fraction[kCombGroup], step[kCombGroup];

    explicit CombGroup(const Comb* combs) {
        for (int i = 0; i < kCombGroup; ++i) {
            const Comb& c = combs[i];
            line[i] = c.data;
            length[i] = c.length;
            index[i] = c.index;
            offset[i] = c.offset;
            maxOffset[i] = c.maxOffset;
            damped[i] = c.damped;
            fraction[i] = c.fraction;
            step[i] = c.step;
        }
    }
#if defined(__SSE2__)
    // The lanes whose fraction left 0..1 carry it (carrySwing, the offsets
    // in offset[]); the fractions and steps come back into their vectors.
    void carry(__m128& vFraction, __m128& vStep) {
        // Only the fractions need storing: steps change nowhere but in this method, so step[]
        // already matches vStep. A caller that keeps offsets in a vector has to store them first
        // and reload them afterwards.
        _mm_store_ps(fraction, vFraction);
        for (int i = 0; i < kCombGroup; ++i)
            if (fraction[i] >= 1.0f || fraction[i] < 0.0f) carrySwing(offset[i], fraction[i], step[i], maxOffset[i]);
        vFraction = _mm_load_ps(fraction);
        vStep = _mm_load_ps(step);
    }
#endif
    // Writes back just the fields that a run changes; the line pointer, length and maximum offset
    // stay as the Comb has them.
    void storeTo(Comb* combs) const {
        for (int i = 0; i < kCombGroup; ++i) {
            Comb& c = combs[i];
            c.index = index[i];
            c.offset = offset[i];
            c.damped = damped[i];
            c.fraction = fraction[i];
            c.step = step[i];
        }
    }
};

#if defined(__SSE2__)
// Does the work of runCombs<true> with one comb per lane. Line reads and writes go through scalar
// indexes because each lane has its own line; the arithmetic and wrapping are done in vectors.
void Reverb2_c::runSwingingCombs(Comb* combs, int n, const float* u, float* sum, float feedback, float keep,
                                 float take) {
    static_assert(kCombGroup == 4, "one comb in each lane of a vector of four floats");
    CombGroup g(combs);
    auto& [line, length, index, offset, maxOffset, damped, fraction, step] = g;
    alignas(16) std::int32_t at[kCombGroup], next[kCombGroup];
    alignas(16) float outs[kCombGroup], written[kCombGroup];
    const auto load = [](const std::int32_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
    const auto store = [](std::int32_t* v, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(v), x); };
    // Lanes of x at or beyond the length come back by one length.
    const auto wrapped = [](__m128i x, __m128i lengths) {
        return _mm_sub_epi32(x, _mm_andnot_si128(_mm_cmpgt_epi32(lengths, x), lengths));
    };
    // Lanes of x at or beyond the length start again at 0.
    const auto restarted = [](__m128i x, __m128i lengths) { return _mm_and_si128(x, _mm_cmpgt_epi32(lengths, x)); };
    const __m128i lengths = load(length);
    const __m128i ones = _mm_set1_epi32(1);
    __m128i vIndex = load(index);
    __m128i vOffset = load(offset);
    __m128 vFraction = _mm_load_ps(fraction);
    __m128 vStep = _mm_load_ps(step);
    __m128 vDamped = _mm_load_ps(damped);
    const __m128 vTake = _mm_set1_ps(take);
    const __m128 vKeep = _mm_set1_ps(keep);
    const __m128 vFeedback = _mm_set1_ps(feedback);
    const __m128 vOne = _mm_set1_ps(1.0f);
    for (int f = 0; f < n; ++f) {
        // The cell at index holds the oldest sample, so reading offset cells ahead shortens the
        // delay to length - offset. With length 1000, index 995 and offset 10, the sum 1005 wraps
        // to 5.
        __m128i j = wrapped(_mm_add_epi32(vIndex, vOffset), lengths);
        j = _mm_add_epi32(j, _mm_and_si128(_mm_cmplt_epi32(j, _mm_setzero_si128()), lengths));
        store(at, j);
        store(next, restarted(_mm_add_epi32(j, ones), lengths));
        float* const l0 = line[0];
        float* const l1 = line[1];
        float* const l2 = line[2];
        float* const l3 = line[3];
        const __m128 a = _mm_setr_ps(l0[at[0]], l1[at[1]], l2[at[2]], l3[at[3]]);
        const __m128 b = _mm_setr_ps(l0[next[0]], l1[next[1]], l2[next[2]], l3[next[3]]);
        // Linear interpolation between neighbouring cells: a fraction of 0.25 takes 0.75 a + 0.25
        // b. The neighbour wraps at the length as well, so the slack cells do not enter the sound.
        const __m128 o = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(vOne, vFraction), a), _mm_mul_ps(vFraction, b));
        // One sample of the swing; the offset changes only on a carry.
        vFraction = _mm_add_ps(vFraction, vStep);
        if (outsideUnit(vFraction)) [[unlikely]] {
            store(offset, vOffset);
            g.carry(vFraction, vStep);
            vOffset = load(offset);
        }
        vDamped = _mm_add_ps(_mm_mul_ps(vTake, o), _mm_mul_ps(vKeep, vDamped));
        _mm_store_ps(written, _mm_add_ps(_mm_mul_ps(vDamped, vFeedback), _mm_set1_ps(u[f])));
        store(index, vIndex);
        _mm_store_ps(outs, o);
        // Each value in a local before the stores: a store into a line
        // could otherwise be any of these arrays' floats.
        const float w0 = written[0], w1 = written[1], w2 = written[2], w3 = written[3];
        const float o0 = outs[0], o1 = outs[1], o2 = outs[2], o3 = outs[3];
        const float total = sum[f];
        l0[index[0]] = w0;
        l1[index[1]] = w1;
        l2[index[2]] = w2;
        l3[index[3]] = w3;
        vIndex = restarted(_mm_add_epi32(vIndex, ones), lengths);
        // Added from left to right in comb order, as the scalar loop does; another grouping could
        // round differently.
        sum[f] = total + o0 + o1 + o2 + o3;
    }
    store(index, vIndex);
    store(offset, vOffset);
    _mm_store_ps(fraction, vFraction);
    _mm_store_ps(step, vStep);
    _mm_store_ps(damped, vDamped);
    g.storeTo(combs);
}

#else
void Reverb2_c::runSwingingCombs(Comb* combs, int n, const float* u, float* sum, float feedback, float keep,
                                 float take) {
    // Without SSE2 the same work is done one comb at a time.
    runCombs<true>(combs, n, u, sum, feedback, keep, take);
}
#endif

// Runs four combs over a slice and adds their outputs to sum. Each line is read before its cell is
// overwritten, so with no offset the delay is the full length. Unmodulated runs leave offset and
// fraction alone, and the swing resumes where it stood when modulation comes back.
template <bool Modulated>
void Reverb2_c::runCombs(Comb* combs, int n, const float* u, float* sum, float feedback, float keep, float take) {
    // Each comb's state in locals: the group's four recurrences overlap.
    CombGroup g(combs);
    auto& [line, length, index, offset, maxOffset, damped, fraction, step] = g;
    for (int f = 0; f < n; ++f) {
        float total = sum[f];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int i = 0; i < kCombGroup; ++i) {
            float o;
            if constexpr (Modulated) {
                int j = index[i] + offset[i];
                if (j >= length[i]) j -= length[i];
                if (j < 0) j += length[i];
                const int j1 = j + 1 >= length[i] ? 0 : j + 1;
                o = (1.0f - fraction[i]) * line[i][j] + fraction[i] * line[i][j1];
                // One sample of the swing; the offset changes only on a carry.
                fraction[i] += step[i];
                if (fraction[i] >= 1.0f || fraction[i] < 0.0f)
                    carrySwing(offset[i], fraction[i], step[i], maxOffset[i]);
            } else {
                o = line[i][index[i]];
            }
            damped[i] = take * o + keep * damped[i];
            line[i][index[i]] = damped[i] * feedback + u[f];
            if (++index[i] >= length[i]) index[i] = 0;
            total += o;
        }
        sum[f] = total;
    }
    g.storeTo(combs);
}

// Stage by stage over a slice of frames: the predelayed input of every
// frame, then each side's combs four at a time (each frame's sum adds them
// in comb order), then each all-pass over the whole slice, then the output.
// Every frame meets the same operations in the same order as frame by
// frame, since no comb or all-pass reads another's line.
template <bool Stereo, bool Modulated>
void Reverb2_c::kernel(int count, const Settings& s, const float* inL, const float* inR, float* outL, float* outR) {
    static_assert(kCombPairs % kCombGroup == 0, "whole groups of combs");
    float* pre = predelay_.data;
    int preIndex = predelay_.index;
    const int amount = predelayAmount_;
    // keep and take add up to 1, so the one-pole low-pass in each comb's loop passes steady
    // signals at full level and damping shortens mainly the high frequencies. A damping of 0 feeds
    // the comb output back unfiltered.
    const float keep = s.damping;
    const float take = 1.0f - s.damping;
    float u[kSliceFrames];
    float sum[2][kSliceFrames];
    for (int from = 0; from < count; from += kSliceFrames) {
        const int n = std::min(kSliceFrames, count - from);
        const float* sliceL = inL + from;
        // For mono input inR is null, so the right slice is the left one and inR is not touched.
        const float* sliceR = Stereo ? inR + from : sliceL;
        for (int f = 0; f < n; ++f) {
            const float xL = sliceL[f];
            const float x = Stereo ? (xL + sliceR[f]) * 0.5f : xL;
            // An amount of 0 or 1 delays by one sample.
            const float y = pre[preIndex];
            pre[preIndex] = x;
            if (++preIndex >= amount) preIndex = 0;
            u[f] = y * s.inputGain;
        }
        // Both sides are fed the same u; they differ through their own line lengths and swing
        // rates.
        for (int side = 0; side < 2; ++side) {
            std::fill(sum[side], sum[side] + n, 0.0f);
            for (int i = 0; i < kCombPairs; i += kCombGroup) {
                Comb* group = &combs_[static_cast<std::size_t>(side * kCombPairs + i)];
                if (Modulated && vectorCombs_)
                    runSwingingCombs(group, n, u, sum[side], s.feedback, keep, take);
                else
                    runCombs<Modulated>(group, n, u, sum[side], s.feedback, keep, take);
            }
            float* v = sum[side];
            // Only the first s.diffusors all-passes of the side run, in series and in place on v.
            // The others keep their contents and index until the count is raised.
            for (int i = 0; i < s.diffusors; ++i) {
                Line& a = allPasses_[static_cast<std::size_t>(side * kAllPassPairs + i)];
                float* line = a.data;
                const int length = a.length;
                int index = a.index;
                for (int f = 0; f < n; ++f) {
                    // For a single 1 into an empty line the output is -1 at once, then 1 after one
                    // line length, 0.5 after two and 0.25 after three. b has to be read before the
                    // cell is overwritten, since it enters both the new cell and the output.
                    const float b = line[index];
                    line[index] = b * kAllPassFeedback + v[f];
                    if (++index >= length) index = 0;
                    v[f] = b - v[f];
                }
                a.index = index;
            }
        }
        for (int f = 0; f < n; ++f) {
            const float xL = sliceL[f];
            const float xR = Stereo ? sliceR[f] : xL;
            // The dry signal goes through at full level whatever the wet gain, and both are added
            // to what the output already holds.
            outL[from + f] += xL + s.wet * sum[0][f];
            outR[from + f] += xR + s.wet * sum[1][f];
        }
    }
    predelay_.index = preIndex;
}

void Reverb2_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !input_ || !outputA_ || count <= 0) return;
    float* outL = nullptr;
    float* outR = nullptr;
    float* inL = nullptr;
    float* inR = nullptr;
    const bool mono = input_ != outputA_ && input_->isMono();
    if (mono) {
        if (!input_->monoReadPointer(&inL, false, count)) return;
    } else if (!input_->stereoReadPointers(&inL, &inR, count)) {
        return;
    }
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    // Both pending changes are applied before the kernel starts, because it copies the predelay
    // amount and comb state and would not notice a change midway.
    applyPendingPredelay();
    const int depth = swingDepth_.load(std::memory_order_relaxed);
    if (depth >= 0 && depth != appliedSwingDepth_) applySwingDepth(depth);
    // One snapshot serves the whole call, so all slices use the same values even if a parameter is
    // written meanwhile.
    const Settings s{wet_.load(std::memory_order_relaxed), feedback_.load(std::memory_order_relaxed),
                     damping_.load(std::memory_order_relaxed), inputGain_.load(std::memory_order_relaxed),
                     std::clamp(diffusors_.load(std::memory_order_relaxed), kMinDiffusors, kMaxDiffusors)};
    const bool modulated = modulation_.load(std::memory_order_relaxed);
    if (mono)
        modulated ? kernel<false, true>(count, s, inL, inR, outL, outR)
                  : kernel<false, false>(count, s, inL, inR, outL, outR);
    else
        modulated ? kernel<true, true>(count, s, inL, inR, outL, outR)
                  : kernel<true, false>(count, s, inL, inR, outL, outR);
    outputA_->commitStereo();
}

// The combs' swings move on sample by sample as rendering moves them, and
// every line's index with them (the lines themselves hold silence once the
// tail has ended). A silence longer than kExactFrames leaves the swings
// where that many samples take them: past it the cost stops growing.
void Reverb2_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    if (!isReady() || frames <= 0) return;
    applyPendingPredelay();
    const int depth = swingDepth_.load(std::memory_order_relaxed);
    if (depth >= 0 && depth != appliedSwingDepth_) applySwingDepth(depth);
    // Wraps by remainder: index 990 in a line of 1000 moved by 25 frames ends at 15. Lines without
    // a length are skipped, as the remainder would divide by 0.
    const auto move = [frames](Line& l) {
        if (l.length > 0) l.index = static_cast<int>((l.index + frames) % l.length);
    };
    for (Comb& c : combs_) move(c);
    for (Line& a : allPasses_) move(a);
    // The predelay ring is as long as the amount in use, not as its line, and an amount of 0 still
    // uses one cell.
    const int amount = std::max(predelayAmount_, 1);
    predelay_.index = static_cast<int>((predelay_.index + frames) % amount);
    if (!modulation_.load(std::memory_order_relaxed)) return;
    constexpr std::int64_t kExactFrames = std::int64_t{1} << 22;
    // The limit is 4,194,304 samples, about 87 s at 48,000 Hz.
    const std::int64_t swung = std::min(frames, kExactFrames);
    for (std::size_t i = 0; i < combs_.size(); i += kCombGroup) swingOn(&combs_[i], swung, vectorCombs_);
}

// Advances the swing of one group without reading or writing audio, using the same additions and
// carries as the comb loops. Here the offsets stay in offset[], where carry changes them directly.
void Reverb2_c::swingOn(Comb* combs, std::int64_t samples, bool sideBySide) {
    CombGroup g(combs);
    auto& [line, length, index, offset, maxOffset, damped, fraction, step] = g;
#if defined(__SSE2__)
    if (sideBySide) {
        __m128 vFraction = _mm_load_ps(fraction);
        __m128 vStep = _mm_load_ps(step);
        const auto oneSample = [&] {
            vFraction = _mm_add_ps(vFraction, vStep);
            if (outsideUnit(vFraction)) [[unlikely]]
                g.carry(vFraction, vStep);
        };
        // Eight samples' additions at a time: a fraction moves one way until
        // it carries, so eight that begin and end inside 0..1 had no carry
        // between. Eight with a carry are taken again sample by sample.
        constexpr int kStride = 8;
        std::int64_t n = 0;
        for (; n + kStride <= samples; n += kStride) {
            __m128 ahead = vFraction;
            // Eight separate additions rather than one of 8 x step, so that rounding matches what
            // rendering sample by sample would give.
            for (int k = 0; k < kStride; ++k) ahead = _mm_add_ps(ahead, vStep);
            if (!outsideUnit(vFraction) && !outsideUnit(ahead)) {
                vFraction = ahead;
                continue;
            }
            // A carry in one lane sends all four through single samples, starting from the
            // unchanged vFraction; ahead is discarded.
            for (int k = 0; k < kStride; ++k) oneSample();
        }
        // Takes the rest that fills no stride: 21 samples are two strides and 5 single ones.
        for (; n < samples; ++n) oneSample();
        _mm_store_ps(fraction, vFraction);
        g.storeTo(combs);
        return;
    }
#endif
    (void)sideBySide;
    // The combs do not depend on each other here, so each can run through all its samples before
    // the next begins.
    for (int i = 0; i < kCombGroup; ++i)
        for (std::int64_t n = 0; n < samples; ++n) {
            fraction[i] += step[i];
            if (fraction[i] >= 1.0f || fraction[i] < 0.0f) carrySwing(offset[i], fraction[i], step[i], maxOffset[i]);
        }
    g.storeTo(combs);
}
