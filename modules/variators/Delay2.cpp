/*
 * Runs one delay line that two gliding taps read, and feeds the sum of both taps back through an
 * optional filter. updateParameters turns the parameter values into rate-dependent coefficients
 * and stores them as atomics; render loads them once per call and picks a kernel for the filter
 * mode and for mono or stereo input. On every control tick the kernel calls controlTick, which
 * aims the taps from the LFO. The line comes from makeLine or takeMemory, and layout must have set
 * its length before a block is taken. placeWriter raises the fresh-start flag, on which the next
 * render puts the taps straight at their targets.
 */
#include "modules/variators/Delay2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/variators/SyncedNoteList.h"

namespace {

constexpr float kTimeCurve = 4.0f;
constexpr int kTimeNoteFirst = 3;
constexpr int kTimeNoteLast = 17;
constexpr int kTimeNoteDefault = 13;  // 1/16
constexpr auto kTimeNotes = syncedNoteList<kTimeNoteFirst, kTimeNoteLast>();
constexpr auto kRateNotes = syncedNoteList<kNoteValueOff, kNoteValueLast>();

constexpr float kMillisecond = 0.001f;
constexpr float kReferenceRate = 44100.0f;
// Feedback filter coefficients: low-pass ((1 - a) x 0.996 + 0.04), high-pass
// ((a^2 x 0.996 + 0.004) x 0.125), both x 44,100 / rate and at most 1.
constexpr float kFilterSpan = 0.996f;
constexpr float kLowPassFloor = 0.04f;
constexpr float kHighPassFloor = 0.004f;
constexpr float kHighPassScale = 0.125f;
constexpr float kOffsetTracking = 0.0001f;
constexpr float kHighPassClamp = 1.0f;

// Tap glide: speed = 1 + 0.0015 x ((target - pos) / 8 - 1), within 0.25..4;
// targets lie 8 samples ahead of where the tap reads at speed 1.
constexpr double kTickLead = 8.0;
constexpr double kGlide = 0.0015;
constexpr double kSpeedMin = 0.25;
constexpr double kSpeedMax = 4.0;
// A tap reads at least one whole sample behind the writer, so that neither
// interpolation point is the slot the writer fills next.
constexpr double kShortestReach = 1.0;
// The line is rebased when the writer reaches this many lengths.
constexpr int kRebaseAt = 32;
// A whole number of line lengths, so the masked indices point at the same slots after the rebase.
// The writer is left at two lengths or more while a tap reaches back less than one, so the tap
// positions stay positive.
constexpr int kRebaseBy = 30;

// Tail: the repeats until the level has fallen by 80 dB.
constexpr float kTailDecibels = -4.0f;  // log10 of -80 dB
constexpr float kTailFeedOffset = 0.0001f;
constexpr float kTailExtra = 0.1f;
constexpr int kMaxHalvings = 64;

// Largest nominal length (samples): keeps 32 line lengths inside 32 bits.
constexpr int kMaxNominal = 1 << 22;

// Doubles from 1 until n is reached or the cap is hit. At 44,100 Hz, 0.68 s is 29,988 samples,
// which gives 32,768 and so a line of 65,536.
int nextPowerOfTwo(double n) {
    int size = 1;
    while (size < n && size < kMaxNominal) size <<= 1;
    return size;
}

}  // namespace

Delay2_c::Delay2_c() {
    // The part starts disabled; memory is made when processing is enabled.
    enabled_.store(false);
    freshStart_ = true;
    // One full sine period over the table; entry 512 would equal entry 0, so lfoAt wraps its upper
    // neighbour instead of storing it twice.
    for (int i = 0; i < kLfoTableSize; ++i)
        lfoTable_[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(i * (1.0 / kLfoTableSize) * 2.0 * std::numbers::pi));
}

// ---------------------------------------------------------------- set-up

void Delay2_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kTime].defineNumber("Time", "msec", kTimeCurve, 10, 6800, 1, 1000);
    p[kFeed].defineNumber("Feed", "%", 0.0f, 0, 99, 2, 40);
    p[kOldFilter].defineNumber("Fil ", "", 0.0f, -100, 100, 2, 0);
    p[kWet].defineNumber("Wet", "%", 0.0f, 0, 100, 2, 40);
    p[kModRate].defineNumber("ModRate", "Hz", kTimeCurve, 1, 200, 2, 100);
    p[kModDepth].defineNumber("ModDept", "", kTimeCurve, 0, 990, 3, 0);
    p[kSync].defineSwitch("Sync", 0);
    // The default lies above the list's minimum, so a fresh set takes its delay from the note
    // value; delaySeconds uses "Time" only while this stands at the minimum.
    p[kTimeNote].defineList("Frequency", "Notes", kTimeNoteFirst, kTimeNoteLast, kNoteValueCellWidth, kTimeNoteDefault,
                            kTimeNotes.data());
    p[kFilter].defineNumber("Fil ", "", 0.0f, -100, 100, 2, 0);
    p[kRateNote].defineList("Frequency", "Notes", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, kNoteValueOff,
                            kRateNotes.data());
    endDefinition();
}

// The mask replaces a modulo in the kernel and works only because the length is a power of two.
// Any change to the length formula must be made in memoryNeed as well, since a handed block is
// indexed with the length set here.
void Delay2_c::layout(float rate) {
    if (rate > kMinimumRate) {
        nominalLength_ = nextPowerOfTwo(std::max(std::trunc(static_cast<double>(rate) * kNominalSeconds), 1.0));
        lineLength_ = 2 * nominalLength_;
        lineMask_ = lineLength_ - 1;
    } else {
        nominalLength_ = lineLength_ = lineMask_ = 0;
    }
}

std::size_t Delay2_c::memoryNeed(float rate) const {
    if (!(rate > kMinimumRate)) return 0;
    return 2 * static_cast<std::size_t>(
                   nextPowerOfTwo(std::max(std::trunc(static_cast<double>(rate) * kNominalSeconds), 1.0)));
}

// Keeps an owned line whose size still fits and only clears it. The old length has to be read
// before layout overwrites it. If the allocation gives nothing, freeLine also zeroes the lengths,
// so checkReady refuses to run.
void Delay2_c::makeLine(float rate) {
    const int previous = lineLength_;
    layout(rate);
    if (!(lineLength_ > 0)) {
        freeLine();
        return;
    }
    if (!owned_ || previous != lineLength_) {
        // The old line is released before the new one is requested, so the two never take up
        // memory together.
        owned_.reset();
        owned_.reset(allocateZeroed(lineLength_));
    }
    line_ = owned_.get();
    if (!line_) {
        freeLine();
        return;
    }
    clearBuffers();
}

void Delay2_c::freeLine() {
    owned_.reset();
    line_ = nullptr;
    layout(0.0f);
}

// Both calls of memoryNeed need the old and the new rate, so the base call that changes the rate
// comes last. From 44,100 to 48,000 Hz the block is kept: 29,988 and 32,640 samples both round up
// to 32,768.
void Delay2_c::setSampleRate(float rate) {
    if (handed_) {
        // A rate that needs a block of the same size keeps the one the part
        // holds, cleared as a new one (the owner may hand nothing when the
        // rate it laid its blocks out for comes again); at any other the
        // owner takes the block back after the change and hands one of the
        // new size.
        const bool keep = line_ && memoryNeed(rate) > 0 && memoryNeed(rate) == memoryNeed(sampleRate_);
        ready_.store(false);
        if (!keep) line_ = nullptr;
        layout(rate);
        if (line_) clearBuffers();
    } else if (isEnabled()) {
        makeLine(rate);
    }
    Part_c::setSampleRate(rate);
}

// Takes the block with the contents it has: only the writer and the taps are placed, nothing is
// filled. It does nothing until setSampleRate has laid out a length for the rate.
void Delay2_c::takeMemory(float* block) {
    if (!handed_ || !block || lineLength_ <= 0) return;
    line_ = block;
    placeWriter();
    refresh();
}

// Readiness is dropped before the pointer goes. The lengths stay as laid out, so another block of
// the same size can be taken without a rate change. The result is null when no block was held.
float* Delay2_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    float* block = line_;
    line_ = nullptr;
    return block;
}

void Delay2_c::enableProcessing() {
    VariatorBase_c::enableProcessing();
    if (!handed_ && !line_ && sampleRate_ > kMinimumRate) makeLine(sampleRate_);
    refresh();
}

void Delay2_c::disableProcessing() {
    ready_.store(false);
    Part_c::disableProcessing();
    // Lowered again so that the flag is down whatever the base call did to it, before the line is
    // freed.
    ready_.store(false);
    if (!handed_) freeLine();
}

void Delay2_c::checkReady() { ready_.store(line_ && lineLength_ > 0 && set_ && sampleRate_ > kMinimumRate); }

// Leaves the contents of the line alone; only the filter, the LFO and the tap placement begin
// anew.
void Delay2_c::restart() {
    PartGroup_c::restart();
    freshStart_ = true;
    lowState_ = 0.0f;
    sharedState_ = 0.0f;
    lfoPhase_ = 0.0f;
}

void Delay2_c::clearBuffers() {
    if (!line_) return;
    const LineSpan lines = tailLines();
    clearSpan(lines, 0, lines.floats);
    placeWriter();
}

VariatorBase_c::LineSpan Delay2_c::tailLines() const {
    if (!line_ || lineLength_ <= 0) return {};
    return {line_, static_cast<std::size_t>(lineLength_), kLineFill};
}

void Delay2_c::clearLineState() {
    if (line_) placeWriter();
}

// Starts one and a half lengths in, so that even the longest reach, just under one length, gives a
// positive position. With a line of 65,536 the writer starts at 98,304 and the taps at 65,536.
void Delay2_c::placeWriter() {
    writeIndex_ = lineLength_ + lineLength_ / 2;
    // Inside the line until the fresh start places them.
    posL_ = posR_ = static_cast<double>(writeIndex_ - nominalLength_);
    speedL_ = speedR_ = 0.0;
    freshStart_ = true;
}

// ---------------------------------------------------------------- parameters

void Delay2_c::parameterChanged(int row, int index) {
    // An index of -1 makes both carry-overs run. Each one resets its source ("Sync" to on, the old
    // filter to 0), so a later call does not overwrite a newer value. An old filter of 30 becomes
    // -30 in kFilter.
    Parameter_c* p = parameterRow(row);
    if (p && set_ && set_->isDefined()) {
        if ((index == -1 || index == kSync) && !p[kSync].isOn()) {
            p[kTimeNote].setValue(p[kTimeNote].minimum());
            p[kSync].setValue(1);
        }
        if ((index == -1 || index == kOldFilter) && p[kOldFilter].intValue() != 0) {
            p[kFilter].setValue(-p[kOldFilter].intValue());
            p[kOldFilter].setValue(0);
        }
    }
    Part_c::parameterChanged(row, index);
}

// A note value above the list's minimum wins over the free time. Zero, negative and non-finite
// times give 0. Halving a time that is too long keeps it in step with the beat: 1 s at 44,100 Hz
// is 44,100 samples, over the limit of 32,768, and becomes 0.5 s or 22,050 samples.
float Delay2_c::delaySeconds(float rate) const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    float t = p[kTime].value() * kMillisecond;
    if (p[kTimeNote].intValue() > p[kTimeNote].minimum()) t = noteValueToSeconds(p[kTimeNote].intValue());
    if (!(t > 0.0f) || !std::isfinite(t)) return 0.0f;
    // Before a line is laid out the limit is worked out from the rate, so the tail time can be
    // asked for without memory.
    const auto limit = static_cast<float>(
        nominalLength_ > 0 ? nominalLength_ : nextPowerOfTwo(std::trunc(static_cast<double>(rate) * kNominalSeconds)));
    for (int i = 0; i < kMaxHalvings && rate * t >= limit; ++i) t *= 0.5f;
    return t;
}

void Delay2_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    const float rate = sampleRate_;
    const int filter = p[kFilter].intValue();
    // The sign is turned so that a positive a means low-pass. At 44,100 Hz a filter value of -0.5
    // gives 0.5 x 0.996 + 0.04 = 0.538, while +0.5 gives (0.25 x 0.996 + 0.004) x 0.125, about
    // 0.0316.
    const float a = -p[kFilter].value();
    int mode = kNoFilter;
    float coefficient = 0.0f;
    if (filter != 0) {
        if (a > 0.0f) {
            mode = kLowPass;
            coefficient = ((1.0f - a) * kFilterSpan + kLowPassFloor) * kReferenceRate / rate;
        } else {
            mode = kHighPass;
            coefficient = (a * a * kFilterSpan + kHighPassFloor) * kHighPassScale * kReferenceRate / rate;
        }
        // A one-pole step above 1 would overshoot its input, and low sample rates can push the
        // formulas past it.
        coefficient = std::min(coefficient, 1.0f);
    }
    float hz = p[kModRate].value();
    if (p[kRateNote].intValue() > p[kRateNote].minimum()) hz = noteValueToHz(p[kRateNote].intValue());
    filterCoefficient_.store(coefficient, std::memory_order_relaxed);
    filterMode_.store(mode, std::memory_order_relaxed);
    delaySamples_.store(rate * delaySeconds(rate), std::memory_order_relaxed);
    // Table entries per control tick, not per frame: 1 Hz at 44,100 Hz is 512 x 8 / 44,100, about
    // 0.093.
    phaseStep_.store(hz * kLfoTableSize * kControlDivider / rate, std::memory_order_relaxed);
    depth_.store(p[kModDepth].value(), std::memory_order_relaxed);
    // Halved because the kernel adds both taps; when they read the same audio, the loop gain is
    // then exactly "Feed".
    feedback_.store(p[kFeed].value() * 0.5f, std::memory_order_relaxed);
    wet_.store(p[kWet].value(), std::memory_order_relaxed);
}

float Delay2_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    // The passes needed are -4 / log10(Feed). The small offset keeps the logarithm finite at 0,
    // where it gives one repeat; at 0.40 it gives about 10, so a delay of 0.1 s has a tail of
    // about 1.1 s.
    const float repeats = safeDivide(kTailDecibels, std::log10(p[kFeed].value() + kTailFeedOffset));
    return delaySeconds(sampleRate_) * repeats + kTailExtra;
}

// ---------------------------------------------------------------- render

float Delay2_c::lfoAt(float phase) const {
    const int i = std::clamp(static_cast<int>(phase), 0, kLfoTableSize - 1);
    const float f = phase - static_cast<float>(i);
    return (1.0f - f) * lfoTable_[static_cast<std::size_t>(i)] +
           f * lfoTable_[static_cast<std::size_t>((i + 1) & (kLfoTableSize - 1))];
}

// Steers by speed and not by position, so a changed time bends the pitch instead of clicking. A
// tap 800 samples too far behind sees a distance of 808, so its speed is 1 + 0.0015 x (101 - 1) =
// 1.15, and it catches up about 1.2 samples per tick.
void Delay2_c::controlTick(const Coefficients& c) {
    const double lfo = static_cast<double>(c.depth) * lfoAt(lfoPhase_);
    const double base = static_cast<double>(writeIndex_) + kTickLead;
    // Room for the interpolation point one sample further back.
    const double longest = static_cast<double>(lineLength_) - 2.0;
    const double targetL = base - std::clamp((1.0 + lfo) * c.length, kShortestReach, longest);
    const double targetR = base - std::clamp((1.0 - lfo) * c.length, kShortestReach, longest);
    // Placing the taps the lead behind their targets makes the speeds computed next come out at
    // exactly 1, so a start has no glide.
    if (freshStart_) {
        freshStart_ = false;
        posL_ = targetL - kTickLead;
        posR_ = targetR - kTickLead;
    }
    speedL_ = std::clamp(1.0 + kGlide * ((targetL - posL_) * 0.125 - 1.0), kSpeedMin, kSpeedMax);
    speedR_ = std::clamp(1.0 + kGlide * ((targetR - posR_) * 0.125 - 1.0), kSpeedMin, kSpeedMax);
    float phase = lfoPhase_ + c.phaseStep;
    // The floor removes several whole turns at once if the step is longer than the table. The last
    // line catches what rounding could still leave outside the range, which lfoAt relies on.
    if (phase >= static_cast<float>(kLfoTableSize))
        phase -= static_cast<float>(kLfoTableSize) * std::floor(phase / static_cast<float>(kLfoTableSize));
    lfoPhase_ = phase >= 0.0f && phase < static_cast<float>(kLfoTableSize) ? phase : 0.0f;
}

template <int Mode, bool Stereo>
void Delay2_c::kernel(int count, const Coefficients& c, const float* inL, const float* inR, float* outL, float* outR) {
    float* line = line_;
    const int mask = lineMask_;
    const float wet = c.wet;
    const float feedback = c.feedback;
    const float coefficient = c.coefficient;
    float low = lowState_;
    float shared = sharedState_;
    for (int n = 0; n < count; ++n) {
        // The tick comes before the taps are read, so the new speeds and any fresh placement
        // already apply to this frame.
        if (tickPhase_ == 0) controlTick(c);
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);

        const double fl = std::floor(posL_);
        const auto il = static_cast<std::int64_t>(fl);
        const auto frl = static_cast<float>(posL_ - fl);
        const float tapL = (1.0f - frl) * line[il & mask] + frl * line[(il + 1) & mask];
        const double fr = std::floor(posR_);
        const auto ir = static_cast<std::int64_t>(fr);
        const auto frr = static_cast<float>(posR_ - fr);
        const float tapR = (1.0f - frr) * line[ir & mask] + frr * line[(ir + 1) & mask];

        const float xL = inL[n];
        const float xR = Stereo ? inR[n] : xL;
        outL[n] += xL + wet * tapL;
        outR[n] += xR + wet * tapR;

        // Stereo input is folded to its mean, so equal sides enter the line at the level a mono
        // input would. The input goes through the filter together with the feedback, hence the
        // first repeat is already filtered once and the next one twice.
        const float s = (tapL + tapR) * feedback + (Stereo ? (xL + xR) * 0.5f : xL);
        float w;
        if constexpr (Mode == kHighPass) {
            // What the running low-pass has not yet followed is the high-pass output. The clamp
            // comes after the state update, so it limits the written value but not the filter's
            // own state.
            w = s - shared;
            shared += coefficient * w;
            w = std::clamp(w, -kHighPassClamp, kHighPassClamp);
        } else if constexpr (Mode == kLowPass) {
            // The slow tracker takes a constant offset out before the low-pass; otherwise it would
            // build up in the loop, since this filter passes it in full.
            const float d = s - shared;
            shared += kOffsetTracking * d;
            low += coefficient * (d - low);
            w = low;
        } else {
            w = s;
        }
        line[writeIndex_ & mask] = w;
        ++writeIndex_;
        // The writer moves one sample per frame, so a tap at speed 1 keeps its distance.
        posL_ += speedL_;
        posR_ += speedR_;
    }
    lowState_ = low;
    sharedState_ = shared;
}

void Delay2_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !line_ || !input_ || !outputA_ || count <= 0) return;
    // Keeps the 32-bit write index from overflowing in long sessions. Writer and taps shift by the
    // same amount, so their distances do not change: with a line of 65,536 a writer at 2,097,152
    // goes back to 131,072.
    if (writeIndex_ >= kRebaseAt * lineLength_) {
        const int by = kRebaseBy * lineLength_;
        writeIndex_ -= by;
        posL_ -= by;
        posR_ -= by;
    }
    float* outL = nullptr;
    float* outR = nullptr;
    float* inL = nullptr;
    float* inR = nullptr;
    const bool stereo = input_->isStereo();
    if (stereo) {
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    } else if (!input_->monoReadPointer(&inL, false, count)) {
        return;
    }
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    // Forces a control tick on the first frame; otherwise the taps would stand still at their
    // provisional places for up to seven frames.
    if (freshStart_) tickPhase_ = 0;
    // The order must match the fields of Coefficients, which are filled by position.
    const Coefficients c{
        wet_.load(std::memory_order_relaxed),       feedback_.load(std::memory_order_relaxed),
        depth_.load(std::memory_order_relaxed),     delaySamples_.load(std::memory_order_relaxed),
        phaseStep_.load(std::memory_order_relaxed), filterCoefficient_.load(std::memory_order_relaxed)};
    // Filter mode and channel count are settled here, once per call, so the sample loop has no
    // such branches. With mono input inR stays null, and the mono kernels do not read it.
    switch (filterMode_.load(std::memory_order_relaxed)) {
        case kHighPass:
            stereo ? kernel<kHighPass, true>(count, c, inL, inR, outL, outR)
                   : kernel<kHighPass, false>(count, c, inL, inR, outL, outR);
            break;
        case kLowPass:
            stereo ? kernel<kLowPass, true>(count, c, inL, inR, outL, outR)
                   : kernel<kLowPass, false>(count, c, inL, inR, outL, outR);
            break;
        default:
            stereo ? kernel<kNoFilter, true>(count, c, inL, inR, outL, outR)
                   : kernel<kNoFilter, false>(count, c, inL, inR, outL, outR);
            break;
    }
    outputA_->commitStereo();
}
