/*
 * Runs a separate delay line for each side, each read by one gliding tap, then filters the taps
 * and blends them across the sides. updateParameters publishes gains and filter coefficients as
 * atomics, and render loads them once per call, works out the two delay times itself and picks one
 * of four kernels by cross feed and filter placement. Both lines lie in one block, the right after
 * the left, owned or handed in; pointLines is the one place that sets the pointers, lengths and
 * positions. It also raises the fresh-start flag, so the next render places the taps without a
 * glide.
 */
#include "modules/variators/DelayStereo.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/variators/SyncedNoteList.h"

namespace {

constexpr float kCurve = 4.0f;
constexpr int kSyncFirst = 3;
constexpr int kSyncLast = 22;
constexpr int kSyncLDefault = 13;  // 1/16
constexpr int kSyncRDefault = 10;  // 1/8
constexpr auto kSyncNotes = syncedNoteList<kSyncFirst, kSyncLast>();

constexpr float kMillisecond = 0.001f;
// Filter coefficients: 2 x corner / rate, at most 1.
constexpr float kCornerScale = 2.0f;

// Tap glide, as in the delay: speed = 1 + 0.0015 x ((target - pos) / 8 - 1)
// within 0.25..4, the target 8 samples ahead of the settled tap.
constexpr double kTickLead = 8.0;
constexpr double kGlide = 0.0015;
constexpr double kSpeedMin = 0.25;
constexpr double kSpeedMax = 4.0;

constexpr int kRewindAt = 16;  // line lengths
// Whole line lengths, so the masked slots stay the same after a rewind.
constexpr int kRewindBy = 14;
// Largest line: keeps 16 line lengths inside 32 bits.
constexpr int kMaxLength = 1 << 23;
constexpr int kMaxHalvings = 64;

constexpr float kTailDecibels = -4.0f;
constexpr float kTailFeedOffset = 0.0001f;
constexpr float kTailExtra = 0.1f;

// Rounds up to a power of two, which the index mask needs, and stops at the cap for very high
// rates.
int nextPowerOfTwo(double n) {
    int size = 1;
    while (size < n && size < kMaxLength) size <<= 1;
    return size;
}

}  // namespace

DelayStereo_c::DelayStereo_c() { freshStart_ = true; }

// ---------------------------------------------------------------- set-up

void DelayStereo_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kTimeL].defineNumber("TimeL", "msec", kCurve, 1, 1300, 0, 125);
        p[kSyncL].defineList("SyncL", "Notes", kSyncFirst, kSyncLast, kNoteValueCellWidth, kSyncLDefault,
                             kSyncNotes.data());
        p[kTimeR].defineNumber("TimeR", "msec", kCurve, 1, 1300, 0, 250);
        p[kSyncR].defineList("SyncR", "Notes", kSyncFirst, kSyncLast, kNoteValueCellWidth, kSyncRDefault,
                             kSyncNotes.data());
        p[kFeed].defineNumber("Feed", "%", 0.0f, 0, 99, 2, 40);
        p[kCutLo].defineNumber("CutLo", "Hz", kCurve, 40, 22000, 0, 22000);
        p[kCutHi].defineNumber("CutHi", "Hz", kCurve, 8, 11000, 0, 8);
        p[kWet].defineNumber("Wet", "%", 0.0f, 0, 100, 2, 15);
        p[kStereo].defineNumber("Stereo", "%", 0.0f, -100, 100, 2, 100);
        p[kFeedbackLink].defineSwitch("Feedback Link", 1);
        p[kCrossDelay].defineSwitch("Crossdelay", 0);
        p[kFiltersInFeedback].defineSwitch("Filters in Feedback", 0);
        endDefinition();
    }
    // Runs even when beginDefinition refuses, so the part's state is brought up to date either
    // way.
    refresh();
}

namespace {
int stereoLineLength(float rate) {
    return nextPowerOfTwo(std::max(std::trunc(static_cast<double>(rate) * DelayStereo_c::kLineSeconds), 1.0));
}
}  // namespace

// Counts floats for both sides. Any positive finite rate gets a size, even one at which checkReady
// will not let the part run.
std::size_t DelayStereo_c::memoryNeed(float rate) const {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    return 2 * static_cast<std::size_t>(stereoLineLength(rate));
}

// Everything that depends on the length changes together here; setting one of them elsewhere would
// let the mask and the block disagree. A null block leaves length 0, which checkReady and render
// refuse. The writer starts at 0, so the taps begin at negative positions, which the mask in the
// kernel folds to the end of the line.
void DelayStereo_c::pointLines(float* block, int length) {
    lineL_ = block;
    lineR_ = block ? block + length : nullptr;
    lineLength_ = block ? length : 0;
    lineMask_ = length - 1;
    rewindAt_ = kRewindAt * length;
    rewindBy_ = kRewindBy * length;
    speedL_ = speedR_ = 1.0;
    writeIndex_ = 0;
    posL_ = posR_ = 0.0;
    lowL_ = lowR_ = trackerL_ = trackerR_ = 0.0f;
    freshStart_ = true;
    roundedL_.store(0, std::memory_order_relaxed);
    roundedR_.store(0, std::memory_order_relaxed);
}

// The pointers are dropped before the old block is freed, and that happens before the new one is
// requested. If the allocation gives nothing, the part stays without lines.
void DelayStereo_c::makeLines(float rate) {
    const int length = stereoLineLength(rate);
    pointLines(nullptr, 0);
    owned_.reset();
    owned_.reset(allocateZeroed(2 * length));
    if (!owned_) return;
    pointLines(owned_.get(), length);
    clearBuffers();
}

void DelayStereo_c::setSampleRate(float rate) {
    if (handed_) {
        // A rate that needs a block of the same size keeps the one the part
        // holds, cleared as a new one; at any other the owner takes the
        // block back after the change and hands one of the new size.
        const bool keep = lineL_ && memoryNeed(rate) > 0 && memoryNeed(rate) == memoryNeed(sampleRate_);
        float* block = keep ? lineL_ : nullptr;
        ready_.store(false);
        pointLines(block, block ? stereoLineLength(rate) : 0);
        if (block) clearBuffers();
    } else if (rate > 0.0f && std::isfinite(rate)) {
        makeLines(rate);
    }
    Part_c::setSampleRate(rate);
}

// The length is derived from the current rate, so the block must have the size memoryNeed gives
// for that rate. Its contents are not cleared here.
void DelayStereo_c::takeMemory(float* block) {
    if (!handed_ || !block || !(sampleRate_ > 0.0f)) return;
    pointLines(block, stereoLineLength(sampleRate_));
    refresh();
}

float* DelayStereo_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    // Read before pointLines wipes the pointer, or the block could not be returned.
    float* block = lineL_;
    pointLines(nullptr, 0);
    return block;
}

void DelayStereo_c::restart() {
    PartGroup_c::restart();
    refresh();
}

void DelayStereo_c::checkReady() {
    ready_.store(lineL_ && lineR_ && lineLength_ > 0 && set_ && sampleRate_ > kMinimumRate);
}

void DelayStereo_c::clearBuffers() {
    if (!lineL_ || !lineR_) return;
    const LineSpan lines = tailLines();
    clearSpan(lines, 0, lines.floats);
    clearLineState();
}

// Both lines, the right one right after the left, each of an even length:
// one alternating span.
VariatorBase_c::LineSpan DelayStereo_c::tailLines() const {
    // The single span is valid only while the two lines touch; if they did not, an empty span
    // would be returned.
    if (!lineL_ || lineR_ != lineL_ + lineLength_ || lineLength_ <= 0) return {};
    return {lineL_, 2 * static_cast<std::size_t>(lineLength_), kLineFill};
}

// Resets the filters and asks for fresh tap placement, but leaves the samples and the writer's
// position alone.
void DelayStereo_c::clearLineState() {
    if (!lineL_ || !lineR_) return;
    lowL_ = lowR_ = trackerL_ = trackerR_ = 0.0f;
    freshStart_ = true;
}

void DelayStereo_c::disableProcessing() {
    // Read before the base call, which ends processing. Clearing the owned lines keeps old repeats
    // from sounding when processing is enabled again; the memory itself is kept.
    const bool wasEnabled = isEnabled();
    Part_c::disableProcessing();
    // Handed blocks are cleared by the owner when they come back.
    if (wasEnabled && isReady() && !handed_) clearBuffers();
}

// ---------------------------------------------------------------- parameters

float DelayStereo_c::sideSeconds(bool right) const {
    const Parameter_c* p = currentParameters_;
    if (!p || lineLength_ <= kLineHeadroom) return 0.0f;
    const Parameter_c& time = p[right ? kTimeR : kTimeL];
    const Parameter_c& sync = p[right ? kSyncR : kSyncL];
    float t = time.value() * kMillisecond;
    if (sync.intValue() > sync.minimum()) t = noteValueToSeconds(sync.intValue());
    if (!(t > 0.0f) || !std::isfinite(t)) return 0.0f;
    const auto limit = static_cast<float>(lineLength_ - kLineHeadroom);
    for (int i = 0; i < kMaxHalvings && sampleRate_ * t >= limit; ++i) t *= 0.5f;
    return t;
}

void DelayStereo_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    const float rate = sampleRate_;
    const int longest = lineLength_ - 1;
    // Rounded to the nearest sample. The lower bound of 1 also keeps the divisions in the feedback
    // link away from zero.
    const int dL = std::clamp(static_cast<int>(std::trunc(rate * sideSeconds(false) + 0.5f)), 1, longest);
    const int dR = std::clamp(static_cast<int>(std::trunc(rate * sideSeconds(true) + 0.5f)), 1, longest);
    const float stereo = p[kStereo].value();
    const float feed = p[kFeed].value();
    float feedL = feed;
    float feedR = feed;
    // The link makes both sides die away equally fast in time: the longer side keeps "Feed" and
    // the shorter gets it raised to the ratio of the delays. With 0.40, left 100 ms and right 200
    // ms, the left gets 0.40^0.5, about 0.632, and two left passes give 0.40, the same as one
    // right pass.
    if (p[kFeedbackLink].isOn()) {
        if (dL > dR)
            feedR = static_cast<float>(std::pow(static_cast<double>(feed), static_cast<double>(dR) / dL));
        else
            feedL = static_cast<float>(std::pow(static_cast<double>(feed), static_cast<double>(dL) / dR));
    }
    roundedL_.store(dL, std::memory_order_relaxed);
    roundedR_.store(dR, std::memory_order_relaxed);
    wet_.store(p[kWet].value(), std::memory_order_relaxed);
    // The two gains add up to 1. "Stereo" at 1 keeps the sides apart (1 and 0), 0 gives both the
    // same mix (0.5 each), and -1 swaps them (0 and 1).
    own_.store((stereo + 1.0f) * 0.5f, std::memory_order_relaxed);
    other_.store((1.0f - stereo) * 0.5f, std::memory_order_relaxed);
    feedbackL_.store(feedL, std::memory_order_relaxed);
    feedbackR_.store(feedR, std::memory_order_relaxed);
    // At 1 the low-pass simply follows its input: 22,000 Hz at a rate of 32,000 Hz would give
    // 1.375 and is held to 1.
    lowPass_.store(std::min(kCornerScale * p[kCutLo].value() / rate, 1.0f), std::memory_order_relaxed);
    highPass_.store(std::min(kCornerScale * p[kCutHi].value() / rate, 1.0f), std::memory_order_relaxed);
    crossDelay_.store(p[kCrossDelay].isOn(), std::memory_order_relaxed);
    filtersInFeedback_.store(p[kFiltersInFeedback].isOn(), std::memory_order_relaxed);
}

float DelayStereo_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    // The offset keeps the logarithm finite when "Feed" is 0, which then counts as one repeat. A
    // linked shorter side has more feedback than assumed here, but it fades along with the longer
    // side, so the larger of the two times still covers it.
    const float repeats = safeDivide(kTailDecibels, std::log10(p[kFeed].value() + kTailFeedOffset));
    return std::max(sideSeconds(false) * repeats, sideSeconds(true) * repeats) + kTailExtra;
}

// ---------------------------------------------------------------- render

template <bool Cross, bool Filtered>
void DelayStereo_c::kernel(int count, const Mix& m, double delayL, double delayR, const float* inL, const float* inR,
                           float* outL, float* outR) {
    float* lineL = lineL_;
    float* lineR = lineR_;
    const int mask = lineMask_;
    float lowL = lowL_, lowR = lowR_, trackerL = trackerL_, trackerR = trackerR_;
    for (int n = 0; n < count; ++n) {
        // The delays are aimed at only on a tick, and the speeds hold until the next one. If the
        // delay grows from 1,000 to 1,800 samples, the distance is 8 - 800 = -792, so the speed is
        // 1 + 0.0015 x (-99 - 1) = 0.85 and the tap falls back gradually.
        if (tickPhase_ == 0) {
            const double base = static_cast<double>(writeIndex_) + kTickLead;
            const double targetL = base - delayL;
            const double targetR = base - delayR;
            if (freshStart_) {
                freshStart_ = false;
                // Starting the lead behind the target makes the speed below exactly 1.
                posL_ = targetL - kTickLead;
                posR_ = targetR - kTickLead;
            }
            speedL_ = std::clamp(1.0 + kGlide * ((targetL - posL_) * 0.125 - 1.0), kSpeedMin, kSpeedMax);
            speedR_ = std::clamp(1.0 + kGlide * ((targetR - posR_) * 0.125 - 1.0), kSpeedMin, kSpeedMax);
        }
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);

        // Takes the sample at or below the position, without interpolation. Positions can be
        // negative after a start, so floor matters: -0.5 must become -1, which the mask turns into
        // the last slot, while truncation would give slot 0. For a length of 65,536, position -100
        // reads slot 65,436.
        const float tapL = lineL[static_cast<std::int64_t>(std::floor(posL_)) & mask];
        const float tapR = lineR[static_cast<std::int64_t>(std::floor(posR_)) & mask];
        const float xL = inL[n];
        const float xR = inR[n];
        // The tracker is a slow low-pass, and subtracting it leaves the high-pass part, which then
        // goes through the low-pass. The trackers must be updated first, because the next two
        // lines use their new values.
        trackerL += m.highPass * (tapL - trackerL);
        trackerR += m.highPass * (tapR - trackerR);
        lowL += m.lowPass * ((tapL - trackerL) - lowL);
        lowR += m.lowPass * ((tapR - trackerR) - lowR);
        // This mix always feeds the output, and with Cross and Filtered both set it is also what
        // goes back into the lines.
        const float mixL = m.own * lowL + m.other * lowR;
        const float mixR = m.own * lowR + m.other * lowL;
        float feedL, feedR;
        if constexpr (Filtered) {
            feedL = Cross ? mixL : lowL;
            feedR = Cross ? mixR : lowR;
        } else {
            // Cross sends the feedback through the same width gains as the output. With "Stereo"
            // at -1 each repeat therefore lands in the opposite line and bounces between the
            // sides; at 1 Cross changes nothing.
            feedL = Cross ? m.own * tapL + m.other * tapR : tapL;
            feedR = Cross ? m.own * tapR + m.other * tapL : tapR;
        }
        const int w = writeIndex_ & mask;
        // The taps are read before this write. The input enters unfiltered, so without Filtered
        // each repeat meets the filters once, on its way out; with it they act again on every
        // pass.
        lineL[w] = feedL * m.feedbackL + xL;
        lineR[w] = feedR * m.feedbackR + xR;
        outL[n] += xL + m.wet * mixL;
        outR[n] += xR + m.wet * mixR;
        ++writeIndex_;
        posL_ += speedL_;
        posR_ += speedR_;
        // Checked on every frame, so the write index stays in range however long a call is. With a
        // length of 65,536 the writer goes from 1,048,576 back to 131,072, and both taps move by
        // the same amount, so the delays do not change.
        if (writeIndex_ >= rewindAt_) {
            writeIndex_ -= rewindBy_;
            posL_ -= rewindBy_;
            posR_ -= rewindBy_;
        }
    }
    lowL_ = lowL;
    lowR_ = lowR;
    trackerL_ = trackerL;
    trackerR_ = trackerR;
}

void DelayStereo_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !lineL_ || !lineR_ || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    // Makes the first frame a tick, so the taps are placed before they are read.
    if (freshStart_) tickPhase_ = 0;
    const Mix m{wet_.load(std::memory_order_relaxed),       own_.load(std::memory_order_relaxed),
                other_.load(std::memory_order_relaxed),     feedbackL_.load(std::memory_order_relaxed),
                feedbackR_.load(std::memory_order_relaxed), highPass_.load(std::memory_order_relaxed),
                lowPass_.load(std::memory_order_relaxed)};
    // Worked out anew on each call and left unrounded, so a changed time is picked up at the next
    // tick; the rounded sample counts from updateParameters are not used here.
    const double delayL = static_cast<double>(sampleRate_) * sideSeconds(false);
    const double delayR = static_cast<double>(sampleRate_) * sideSeconds(true);
    const bool cross = crossDelay_.load(std::memory_order_relaxed);
    // Both switches are fixed for the whole call, which keeps these choices out of the sample
    // loop.
    if (filtersInFeedback_.load(std::memory_order_relaxed))
        cross ? kernel<true, true>(count, m, delayL, delayR, inL, inR, outL, outR)
              : kernel<false, true>(count, m, delayL, delayR, inL, inR, outL, outR);
    else
        cross ? kernel<true, false>(count, m, delayL, delayR, inL, inR, outL, outR)
              : kernel<false, false>(count, m, delayL, delayR, inL, inR, outL, outR);
    outputA_->commitStereo();
}
