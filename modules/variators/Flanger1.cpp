/*
 * Mixes a stereo input with two moving taps of one mono delay ring, whose write mixes both inputs
 * with the fed-back taps. updateParameters() turns the current row into atomics, render() loads
 * them once per call, and controlStep() aims both taps anew at the start of each control tick.
 * Ring position, tap delays, LFO phase and tick phase persist between calls, so a tick may
 * straddle two of them. advanceSilence() moves the same state on without audio. The ring is either
 * allocated here or, after handMemory(), supplied through takeMemory(); without one the block is
 * not ready and renders nothing.
 */
#include "modules/variators/Flanger1.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/variators/SilentTicks.h"
#include "modules/variators/VariatorMath.h"

namespace {

constexpr float kCurveLog = 4.0f;
constexpr float kMillisecond = 0.001f;
constexpr float kCyclesPerDegree = 0.0027777778f;  // 1 / 360
constexpr double kGlidePerFrame = 1.0 / kControlDivider;
// Tail: time x (-5 / log10(feed + 0.0001)) + 0.1 seconds.
constexpr double kTailDecades = -5.0;
// Keeps the logarithm finite at zero feed: log10(0.0001) is -4, so the tail is then 1.25 x time +
// 0.1 seconds.
constexpr double kTailFeedFloor = 0.0001;
constexpr double kTailBase = 0.1;
// A tap's target is set against the write index at the start of a control
// step and reached at its end: the tap trails its delay by this one step.
constexpr double kStepLag = kControlDivider;
// The tap reads its sample and the next one: delays stay within N - 2
// samples, so that no tap reads a cell the ring has already overwritten.
constexpr int kRingReserve = 2;

// Triangle of a phase 0..1: -1 at 0, +1 at 0.5.
inline float triangle(float phase) { return phase < 0.5f ? 4.0f * phase - 1.0f : 4.0f * (1.0f - phase) - 1.0f; }

}  // namespace

// Values of the current row, read once per render call.
struct Flanger1_c::Settings {
    // Carries the sign: negative when the wet switch is on.
    float wet;
    float feedback;
    // Lead of the right tap's LFO over the left one, in cycles, clamped to 0..0.5.
    float phaseOffset;
    float timeDepth;
    float panDepth;
    // Centre delay in samples, around which the LFO swings by timeDepth.
    float baseDelay;
    // LFO cycles per control tick, not per frame.
    float phaseIncrement;
};

// ---------------------------------------------------------------- set-up

int Flanger1_c::ringSizeFor(float rate) {
    if (!(rate > 0.0f)) return 0;
    // The cap keeps the cast and the doubling below within int: at most 200,000,002 cells are
    // asked for, which rounds up to 2^28.
    const int needed = 2 + 2 * static_cast<int>(std::min(kMaxDelaySeconds * rate, 1.0e8));
    // A power of two, so that an index wraps with a mask: 7,498 needed cells give 8,192.
    int n = 2;
    while (n < needed) n <<= 1;
    return n;
}

// Positions are reset only when the size changes; a block of the same size carries on from the old
// write index and delays. A null ring clears just the pointer. The cells are not filled here.
void Flanger1_c::pointRing(float* ring, int n) {
    ring_ = ring;
    if (!ring || n == size_) return;
    size_ = n;
    mask_ = n - 1;
    write_ = n / 2;
    delayLeft_ = delayRight_ = n / 2;
    slopeLeft_ = slopeRight_ = 0.0;
    tickPhase_ = 0;
}

void Flanger1_c::setSampleRate(float rate) {
    if (!(rate > 0.0f)) return;
    if (handed_) {
        // A rate that needs a block of the same size keeps the one the part
        // holds, cleared as a new one; at any other the owner takes the
        // block back after the change and hands one of the new size.
        ready_.store(false);
        if (ringSizeFor(rate) != size_) ring_ = nullptr;
        if (ring_) clearBuffers();
    } else {
        const int n = ringSizeFor(rate);
        // If the allocation fails, the old ring and its size stay in use.
        if (n != size_ || !owned_) {
            std::unique_ptr<float[]> ring(new (std::nothrow) float[static_cast<std::size_t>(n)]);
            if (ring) {
                owned_ = std::move(ring);
                // Forces pointRing() past its equal-size exit, so that a newly allocated ring
                // starts with fresh positions.
                size_ = 0;
                pointRing(owned_.get(), n);
            }
        }
        if (ring_) clearBuffers();
    }
    Part_c::setSampleRate(rate);
}

std::size_t Flanger1_c::memoryNeed(float rate) const { return static_cast<std::size_t>(ringSizeFor(rate)); }

// Gives up the block's own ring for good: nothing here sets handed_ back. ring_ is cleared before
// owned_ frees the cells it may point to.
void Flanger1_c::handMemory() {
    handed_ = true;
    ready_.store(false);
    ring_ = nullptr;
    owned_.reset();
}

// Ignored before handMemory() or without a sample rate. The block must hold
// ringSizeFor(sampleRate_) floats, the count memoryNeed() gives for that rate, since the mask is
// derived from it.
void Flanger1_c::takeMemory(float* block) {
    if (!handed_ || !block || !(sampleRate_ > 0.0f)) return;
    pointRing(block, ringSizeFor(sampleRate_));
    refresh();
}

float* Flanger1_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    float* block = ring_;
    ring_ = nullptr;
    return block;
}

// Puts write index and taps back to their starting places; lfoPhase_ and the ring's cells are not
// touched here.
void Flanger1_c::restart() {
    VariatorInst_c::restart();
    if (size_ <= 0) return;
    write_ = size_ / 2;
    delayLeft_ = delayRight_ = size_ / 2;
    slopeLeft_ = slopeRight_ = 0.0;
    tickPhase_ = 0;
}

void Flanger1_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // Taken before beginDefinition(), which can change the conditions it tests. A set created here
    // then gets row 0 as its current row.
    const bool creates = setSlot && !*setSlot && !set_;
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kWet].defineNumber("Wet", "%", 0.0f, 0, 100, 2, 50);
        p[kInvertWet].defineSwitch("InvertFeedback", 0);
        p[kTime].defineNumber("Time", "msec", kCurveLog, 1, 8500, 2, 400);
        p[kFeed].defineNumber("Feed", "%", 0.0f, 0, 999, 3, 500);
        p[kInvertFeed].defineSwitch("InvertFeedback", 0);
        p[kPhase].defineNumber("Phase", "deg", kCurveLog, 0, 180, 0, 5);
        p[kModRate].defineNumber("ModRate", "Hz", kCurveLog, 1, 5000, 3, 400);
        p[kFrequency].defineList("Frequency", "Notes", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, 7,
                                 kNoteValueListText);
        p[kTimeDepth].defineNumber("Time Depth", "", kCurveLog, 0, 999, 3, 250);
        p[kPanDepth].defineNumber("Pan Depth", "", kCurveLog, 0, 999, 3, 0);
        endDefinition();
    }
    if (creates && set_ && ownsSet_) {
        setCurrentRow(0);
        currentParameters_ = set_->row(0);
    }
}

// The sign alternates from cell to cell, so the fill sums to zero over the ring's even length.
void Flanger1_c::clearBuffers() {
    if (!ring_) return;
    float v = kDenormalFill;
    for (int i = 0; i < size_; ++i) {
        ring_[i] = v;
        v = -v;
    }
}

void Flanger1_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    // Worked out with or without the ring: a slot waiting for a handed
    // block has them when it gets one.
    if (!p || !(sampleRate_ > 0.0f)) return;
    const float wet = p[kWet].value();
    wet_.store(p[kInvertWet].isOn() ? -wet : wet, std::memory_order_relaxed);
    const float time = p[kTime].value() * kMillisecond;
    const float feed = p[kFeed].value();
    feedback_.store(p[kInvertFeed].isOn() ? -feed : feed * kFeedbackScale, std::memory_order_relaxed);
    phaseOffset_.store(p[kPhase].value() * kCyclesPerDegree, std::memory_order_relaxed);
    timeDepth_.store(p[kTimeDepth].value(), std::memory_order_relaxed);
    panDepth_.store(p[kPanDepth].value(), std::memory_order_relaxed);
    baseDelay_.store(sampleRate_ * time, std::memory_order_relaxed);
    const int noteValue = p[kFrequency].intValue();
    // The list's lowest entry leaves the LFO to ModRate; any higher note value replaces it.
    const float rate = noteValue > p[kFrequency].minimum() ? noteValueToHz(noteValue) : p[kModRate].value();
    lfoRateHz_.store(rate, std::memory_order_relaxed);
    // For example, 4 Hz at 44,100 Hz with 8-frame ticks gives 4 x 8 / 44,100, about 0.00073 cycles
    // per tick.
    phaseIncrement_.store(safeDivide(rate * static_cast<float>(kControlDivider), sampleRate_),
                          std::memory_order_relaxed);
}

void Flanger1_c::disableProcessing() {
    // Read before the base call, so that the ring is cleared only when processing really goes from
    // on to off. A handed block is left as it is.
    const bool wasEnabled = isEnabled();
    Part_c::disableProcessing();
    if (wasEnabled && isReady() && !handed_) clearBuffers();
}

void Flanger1_c::checkReady() {
    Part_c::checkReady();
    if (!ring_) ready_.store(false);
}

float Flanger1_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    const double time = p[kTime].value() * kMillisecond;
    const double feed = p[kFeed].value();
    // The quotient is the number of passes in which the feedback falls by five decades. With feed
    // 0.5 and time 0.004 s it is about 16.6, so the tail lasts about 0.17 s.
    return static_cast<float>(time * safeDivideDouble(kTailDecades, std::log10(feed + kTailFeedFloor)) + kTailBase);
}

// ---------------------------------------------------------------- render

void Flanger1_c::controlStep(const Settings& s) {
    lfoLeft_ = triangle(lfoPhase_);
    float rightPhase = lfoPhase_ + s.phaseOffset;
    // One subtraction is enough, as the phase is at most 1 and the offset at most 0.5. Phase 0.9
    // with offset 0.25 wraps to 0.15, where the triangle is -0.4.
    if (rightPhase > 1.0f) rightPhase -= 1.0f;
    const float lfoRight = triangle(rightPhase);
    lfoPhase_ += s.phaseIncrement;
    if (lfoPhase_ > 1.0f) lfoPhase_ -= std::floor(lfoPhase_);

    // Each tap moves in a straight line toward the write index of the step's
    // start less its delay, which it reaches as the step ends, eight frames
    // later: it then reads delay + 8 samples back (at least 8, so never the
    // cell written in the same frame).
    const double longest = static_cast<double>(size_ - kRingReserve) - kStepLag;
    // With a base delay of 176.4 samples, depth 0.25 and the LFO at +1, the delay is 220.5 and the
    // target 228.5. Both ends of a glide lie within the clamped range, so the points between them
    // do too.
    const double targetLeft =
        std::clamp(static_cast<double>((s.timeDepth * lfoLeft_ + 1.0f) * s.baseDelay), 0.0, longest) + kStepLag;
    const double targetRight =
        std::clamp(static_cast<double>((s.timeDepth * lfoRight + 1.0f) * s.baseDelay), 0.0, longest) + kStepLag;
    slopeLeft_ = (targetLeft - delayLeft_) * kGlidePerFrame;
    slopeRight_ = (targetRight - delayRight_) * kGlidePerFrame;
}

// A missing bus or pointer returns before any state has moved, so the delay and LFO stand still
// for that call.
void Flanger1_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !ring_ || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    Settings s{};
    s.wet = wet_.load(std::memory_order_relaxed);
    s.feedback = feedback_.load(std::memory_order_relaxed);
    s.phaseOffset = variator::clampControl(phaseOffset_.load(std::memory_order_relaxed), 0.0f, 0.5f);
    s.timeDepth = timeDepth_.load(std::memory_order_relaxed);
    s.panDepth = panDepth_.load(std::memory_order_relaxed);
    s.baseDelay = baseDelay_.load(std::memory_order_relaxed);
    s.phaseIncrement = variator::clampControl(phaseIncrement_.load(std::memory_order_relaxed), 0.0f, 1.0f);

    float* const ring = ring_;
    const int mask = mask_;
    const double size = size_;
    int write = write_ & mask;
    double dl = delayLeft_;
    double dr = delayRight_;
    int i = 0;
    while (i < count) {
        if (tickPhase_ == 0) {
            // controlStep() measures the new slopes from the members, so the running local delays
            // must be written back first.
            delayLeft_ = dl;
            delayRight_ = dr;
            controlStep(s);
        }
        // Runs to the end of the tick or of the call. With tickPhase_ 5 and 64 frames the runs are
        // 3, seven times 8, then 5, and tickPhase_ ends at 5 again.
        const int run = std::min(kControlDivider - tickPhase_, count - i);
        const double sl = slopeLeft_;
        const double sr = slopeRight_;
        // Pan follows the left LFO for both sides and holds through the tick. The gains add up to
        // 2: depth 0.5 at LFO +1 gives 1.5 and 0.5.
        const float p = s.panDepth * lfoLeft_;
        const float gainLeft = 1.0f + p;
        const float gainRight = 1.0f - p;
        for (int k = 0; k < run; ++k, ++i) {
            double pl = write - dl;
            // A delay is less than the ring size, so adding the size once brings the position back
            // into the ring.
            if (pl < 0.0) pl += size;
            double pr = write - dr;
            if (pr < 0.0) pr += size;
            const int il = static_cast<int>(pl);
            const int ir = static_cast<int>(pr);
            const float fl = static_cast<float>(pl - il);
            const float fr = static_cast<float>(pr - ir);
            // Linear interpolation between two neighbouring cells; the mask wraps the second one
            // from the last cell to the first.
            const float tapL = ((1.0f - fl) * ring[il & mask] + fl * ring[(il + 1) & mask]) * gainLeft;
            const float tapR = ((1.0f - fr) * ring[ir & mask] + fr * ring[(ir + 1) & mask]) * gainRight;
            const float xl = inL[i];
            const float xr = inR[i];
            mixSample(outL, tapL * s.wet + xl);
            mixSample(outR, tapR * s.wet + xr);
            // The taps fed back already carry their pan gains. The factor 0.5 averages the two
            // channels into the mono ring.
            ring[write] = ((tapL + tapR) * s.feedback + xl + xr) * 0.5f;
            write = (write + 1) & mask;
            dl += sl;
            dr += sr;
        }
        tickPhase_ = (tickPhase_ + run) % kControlDivider;
    }
    write_ = write;
    delayLeft_ = dl;
    delayRight_ = dr;
    outputA_->commitStereo();
}

// The ring takes the silence (what fed back has died with the tail). The
// ticks whose glide later ones overtake move only the LFO phase; the last
// two and the frames after them run as rendering runs them.
void Flanger1_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    if (!isReady() || !ring_ || frames <= 0) return;
    // controlStep() reads only these four values; wet, feedback and panDepth stay zero.
    Settings s{};
    s.phaseOffset = variator::clampControl(phaseOffset_.load(std::memory_order_relaxed), 0.0f, 0.5f);
    s.timeDepth = timeDepth_.load(std::memory_order_relaxed);
    s.baseDelay = baseDelay_.load(std::memory_order_relaxed);
    s.phaseIncrement = variator::clampControl(phaseIncrement_.load(std::memory_order_relaxed), 0.0f, 1.0f);
    // Past one full turn of the ring, more zeros would only land on cells already cleared.
    const std::int64_t cleared = std::min<std::int64_t>(frames, size_);
    for (std::int64_t n = 0; n < cleared; ++n) ring_[(write_ + n) & mask_] = 0.0f;
    write_ = static_cast<int>((write_ + frames) & mask_);

    const std::int64_t ticks = variator::ticksIn(tickPhase_, frames, kControlDivider);
    // A glide reaches its target wherever it began, so one whole tick puts the taps right and the
    // last tick then starts from the correct place.
    constexpr std::int64_t kRendered = 2;
    std::int64_t rest = frames;
    if (ticks > kRendered) {
        std::int64_t skipped = ticks - kRendered;
        constexpr std::int64_t kExactTicks = std::int64_t{1} << 18;
        // Bounds the loop below at 262,144 ticks. Earlier ticks are jumped in one multiplication;
        // the later ones repeat controlStep()'s float additions, rounding included.
        if (skipped > kExactTicks) {
            const double moved = lfoPhase_ + static_cast<double>(s.phaseIncrement) * (skipped - kExactTicks);
            lfoPhase_ = static_cast<float>(moved - std::floor(moved));
            skipped = kExactTicks;
        }
        for (std::int64_t t = 0; t < skipped; ++t) {
            lfoPhase_ += s.phaseIncrement;
            if (lfoPhase_ > 1.0f) lfoPhase_ -= std::floor(lfoPhase_);
        }
        // Takes off the unfinished tick and the skipped ones. From tickPhase_ 3, 100 frames hold 5
        // leftover frames and 12 tick starts: 100 - 5 - 80 leaves 15, a whole tick and 7 frames.
        rest = frames - (kControlDivider - tickPhase_) % kControlDivider - (ticks - kRendered) * kControlDivider;
        tickPhase_ = 0;
    }
    double dl = delayLeft_;
    double dr = delayRight_;
    // The same glide as in render(), without reading or writing the ring, so that the next
    // render() continues from matching delays, slopes and tick phase.
    for (std::int64_t n = 0; n < rest; ++n) {
        if (tickPhase_ == 0) {
            delayLeft_ = dl;
            delayRight_ = dr;
            controlStep(s);
        }
        dl += slopeLeft_;
        dr += slopeRight_;
        tickPhase_ = (tickPhase_ + 1) % kControlDivider;
    }
    delayLeft_ = dl;
    delayRight_ = dr;
}
