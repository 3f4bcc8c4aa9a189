/*
 * Adds a stereo chorus to the output: left input runs through one ring read by taps A and C, right
 * input through a second ring read by taps B and D. setSampleRate must have built both rings
 * before anything sounds; updateParameters then turns the current row into LFO rates and two
 * atomics, which render loads once per block. Inside the sample loop, controlTick periodically
 * steps the LFOs and gives each tap a speed, and the taps move at that speed until the next tick.
 * The flag start_ makes the next tick place the taps directly instead of letting them glide.
 * advanceSilence repeats the same motion without input, so the sweep carries on through pauses.
 */
#include "modules/variators/Chorus2.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/SilentTicks.h"

namespace {

constexpr float kCurve = 4.0f;
constexpr float kMillisecond = 0.001f;
// LFO rates in hundredths of a Hz per Hz of "Chorus Speed": A, B, C.
constexpr float kLfoHundredths[Chorus2_c::kLfoCount] = {100.0f, 139.0f, 131.0f};

// Output gain 1 - 0.6 wet; 0.5 - 0.3 wet into one shared buffer.
constexpr double kWetLoss = 0.6;
constexpr double kSharedGain = 0.5;

// Rings: at least 10 ms and one sample, and room for taps C and D at twice
// the longest time (5.00 ms), the settling lead and the interpolation point.
constexpr double kRingSeconds = 0.01;
constexpr double kLongestTime = 0.005;
// Taps C and D scale the reach of A or B by up to 2 (LFO value + 1), hence twice the time.
constexpr double kLongestFactor = 2.0;
// A tap moves by an eighth of its gap per sample, so it runs level with the writer (speed 1) only
// when 8 samples behind its target.
constexpr double kSettle = 8.0;
constexpr double kRingSlack = 3.0;
constexpr int kMaxRing = 1 << 24;

// Speed limits of a tap in samples per sample, about four semitones down and up; they bound the
// pitch shift while a delay changes.
constexpr double kStepMin = 0.7937;
constexpr double kStepMax = 1.26;
// The write index is rebased once it has this bit set (131,072 frames).
constexpr std::int32_t kRebaseBit = 1 << 17;

// An LFO parameter write through the LFO's own setter (clamped to its range),
// skipped when the row already holds the value: a tempo or sample-rate
// refresh then writes nothing.
void setLfoInt(LFOSimp_c& lfo, int row, int index, int value) {
    const Parameter_c* p = lfo.getParameter(row, index);
    // The comparison uses the clamped value because that is what the row would hold after setInt;
    // an out-of-range request would otherwise look new each time.
    if (p && p->intValue() == std::clamp(value, p->minimum(), p->maximum())) return;
    lfo.setInt(row, index, value);
}

// A power of two lets the kernel wrap an index with a mask. An exact power is kept (512 gives 512)
// and 491 gives 512; growth stops at kMaxRing.
int nextPowerOfTwo(double n) {
    int size = 1;
    while (size < n && size < kMaxRing) size <<= 1;
    return size;
}

}  // namespace

Chorus2_c::Chorus2_c() {
    for (int i = 0; i < kLfoCount; ++i) {
        Cells& c = cells_[static_cast<std::size_t>(i)];
        // The LFOs deliver through these pointers and controlTick reads the cells directly, so
        // cells_ must stay at its address.
        lfos_[static_cast<std::size_t>(i)].bindOutputs(&c.value, &c.slope, &c.count);
    }
}

// ---------------------------------------------------------------- set-up

void Chorus2_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    // The maximum of 500 is 5.00 ms and must agree with kLongestTime, from which the rings are
    // sized.
    p[kTime].defineNumber("Chorus Time", "ms", kCurve, 1, 500, 2, 200);
    p[kSpeed].defineNumber("Chorus Speed", "Hz", kCurve, 20, 4000, 3, 500);
    p[kWet].defineNumber("Chorus Wet", "%", 0.0f, 0, 100, 2, 60);
    endDefinition();
}

void Chorus2_c::setSampleRate(float rate) {
    for (LFOSimp_c& l : lfos_) l.setSampleRate(rate);
    // Written as a negated comparison so that NaN is refused too; the existing rings then stay as
    // they are.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    const double r = rate;
    const double reach = r * kLongestTime * kLongestFactor + kSettle + kRingSlack;
    // At 48000 Hz the reach is 480 + 8 + 3 = 491 samples, more than the 481 of the 10 ms minimum,
    // so each ring gets 512.
    const int size = nextPowerOfTwo(std::max(1.0 - std::trunc(r * -kRingSeconds), reach));
    ringL_.reset();
    ringR_.reset();
    ringMask_ = -1;
    ringL_.reset(allocateZeroed(size));
    ringR_.reset(allocateZeroed(size));
    // The rings exist as a pair: if one allocation fails the other is dropped, and checkReady
    // takes the part out of rendering.
    if (!ringL_ || !ringR_) {
        ringL_.reset();
        ringR_.reset();
        checkReady();
        return;
    }
    ringMask_ = size - 1;
    longestReach_ = static_cast<double>(size) - kRingSlack;
    clearBuffers();
    Part_c::setSampleRate(rate);
}

void Chorus2_c::setTempo(float bpm) {
    for (LFOSimp_c& l : lfos_) l.setTempo(bpm);
    Part_c::setTempo(bpm);
}

void Chorus2_c::checkReady() { ready_.store(sampleRate_ > kMinimumRate && ringL_ && ringR_); }

void Chorus2_c::clearBuffers() {
    if (!ringL_ || !ringR_) return;
    const int size = ringMask_ + 1;
    std::fill(ringL_.get(), ringL_.get() + size, 0.0f);
    std::fill(ringR_.get(), ringR_.get() + size, 0.0f);
    // Starting one ring length up keeps positions positive: with 512, the furthest target is 512 -
    // 501 = 11 and its tap starts at 3.
    writeIndex_ = size;
    pos_.fill(0.0);
    step_.fill(1.0);
    start_ = true;
}

void Chorus2_c::restart() {
    PartGroup_c::restart();
    if (isReady() && currentRow_ >= 0)
        for (LFOSimp_c& l : lfos_) {
            l.setFromText(currentRow_, LFOSimp_c::kWaveform, "Triang");
            l.noteOn(currentRow_, Note_c(60, 100), false, false);
        }
    // Set even when the part is not ready, so the taps are placed afresh whenever rendering
    // begins.
    start_ = true;
}

// ---------------------------------------------------------------- parameters

void Chorus2_c::updateParameters(int, int, int index) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    if (index == kSpeed || index == -1) {
        const float speed = p[kSpeed].value();
        for (int i = 0; i < kLfoCount; ++i) {
            LFOSimp_c& l = lfos_[static_cast<std::size_t>(i)];
            // The cast truncates: 0.5 Hz gives 50, 69 and 65 hundredths. The unequal rates keep
            // the three sweeps from moving in step.
            setLfoInt(l, currentRow_, LFOSimp_c::kFrequency, static_cast<int>(speed * kLfoHundredths[i]));
            setLfoInt(l, currentRow_, LFOSimp_c::kNoteValue, kNoteValueOff);
        }
    }
    // T in samples: 2.00 ms at 48000 Hz is 96.
    baseDelay_.store(p[kTime].value() * sampleRate_ * kMillisecond, std::memory_order_relaxed);
    wet_.store(p[kWet].value(), std::memory_order_relaxed);
}

// ---------------------------------------------------------------- render

void Chorus2_c::controlTick(double t) {
    for (Cells& c : cells_) c.value += c.slope;
    for (int i = 0; i < kLfoCount; ++i)
        if (--cells_[static_cast<std::size_t>(i)].count < 1) lfos_[static_cast<std::size_t>(i)].nextSegment();
    const double longest = longestReach_ - kSettle;
    const auto behind = [longest](double reach) { return std::clamp(reach, 0.0, longest); };
    const double w = static_cast<double>(writeIndex_);
    const double vA = cells_[0].value;
    // A and B sweep in opposition and their delays add up to T: with T = 96 and vA = 0.5, a is 72
    // and b is 24. C then scales a, so an LFO B value of 0.5 gives 108.
    const double a = (vA + 1.0) * t * 0.5;
    const double b = (1.0 - vA) * t * 0.5;
    const std::array<double, kTaps> target = {w - behind(a), w - behind(b), w - behind((cells_[1].value + 1.0) * a),
                                              w - behind((cells_[2].value + 1.0) * b)};
    if (start_) {
        start_ = false;
        for (int k = 0; k < kTaps; ++k)
            pos_[static_cast<std::size_t>(k)] = target[static_cast<std::size_t>(k)] - kSettle;
    }
    for (int k = 0; k < kTaps; ++k)
        step_[static_cast<std::size_t>(k)] = std::clamp(
            (target[static_cast<std::size_t>(k)] - pos_[static_cast<std::size_t>(k)]) * 0.125, kStepMin, kStepMax);
}

void Chorus2_c::kernel(int count, float t, float wet, float gain, const float* inL, const float* inR, float* outL,
                       float* outR) {
    float* ringL = ringL_.get();
    float* ringR = ringR_.get();
    const std::int64_t mask = ringMask_;
    const auto tap = [mask](const float* ring, double pos) {
        // Linear interpolation: position 100.25 reads 0.75 of sample 100 and 0.25 of sample 101.
        const double whole = std::floor(pos);
        const auto i = static_cast<std::int64_t>(whole);
        const double f = pos - whole;
        return static_cast<float>((1.0 - f) * ring[i & mask] + f * ring[(i + 1) & mask]);
    };
    for (int n = 0; n < count; ++n) {
        if (tickPhase_ == 0) controlTick(t);
        // The phase outlives the block, so tick spacing does not depend on block size; the mask
        // needs kControlDivider to be a power of two.
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);
        const float xL = inL[n];
        const float xR = inR[n];
        ringL[writeIndex_ & mask] = xL;
        ringR[writeIndex_ & mask] = xR;
        ++writeIndex_;
        const float a = tap(ringL, pos_[kTapA]);
        const float c = tap(ringL, pos_[kTapC]);
        const float b = tap(ringR, pos_[kTapB]);
        const float d = tap(ringR, pos_[kTapD]);
        // Adds to what the buffer already holds; gain scales dry and wet together.
        outL[n] += ((c + a) * wet + xL) * gain;
        outR[n] += ((d + b) * wet + xR) * gain;
        for (int k = 0; k < kTaps; ++k) pos_[static_cast<std::size_t>(k)] += step_[static_cast<std::size_t>(k)];
    }
}

void Chorus2_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !ringL_ || !ringR_ || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    const float wet = wet_.load(std::memory_order_relaxed);
    // With one buffer for both sides, both sums land in it, so each is halved: wet 0.6 gives 0.32
    // instead of 0.64.
    const double shared = outL == outR ? kSharedGain : 1.0;
    const auto gain = static_cast<float>(shared * (1.0 - kWetLoss * wet));
    // Forces a tick on the first frame, so the taps are placed before any of them is read.
    if (start_) tickPhase_ = 0;
    kernel(count, baseDelay_.load(std::memory_order_relaxed), wet, gain, inL, inR, outL, outR);
    outputA_->commitStereo();
    if (writeIndex_ & kRebaseBit) {
        const std::int32_t size = ringMask_ + 1;
        // The shift is a whole number of rings, so masked positions do not change: with size 512,
        // 131100 becomes 540, a shift of 255 rings.
        const std::int32_t rebased = size + writeIndex_ % size;
        const auto by = static_cast<double>(writeIndex_ - rebased);
        writeIndex_ = rebased;
        for (double& p : pos_) p -= by;
    }
}

// The LFOs' ticks run over the silence; the writer and the taps move on with
// it, the taps keeping their reach, and the last ticks (enough for a tap to
// glide from anywhere in the rings to its target) run frame by frame as
// rendering runs them, writing silence into the rings.
void Chorus2_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    if (!isReady() || !ringL_ || !ringR_ || frames <= 0) return;
    float* ringL = ringL_.get();
    float* ringR = ringR_.get();
    const double t = baseDelay_.load(std::memory_order_relaxed);
    if (start_) tickPhase_ = 0;
    const std::int32_t size = ringMask_ + 1;
    constexpr std::int64_t kRenderedTicks = 1024;
    const std::int64_t ticks = variator::ticksIn(tickPhase_, frames, kControlDivider);
    std::int64_t rest = frames;
    // Before the first tick the taps have no valid reach to preserve, so a pending start runs
    // every frame instead. Otherwise 12,500 ticks, for example, leave 11,476 to skip.
    if (ticks > kRenderedTicks && !start_) {
        const std::int64_t skipped = ticks - kRenderedTicks;
        for (int i = 0; i < kLfoCount; ++i) {
            Cells& c = cells_[static_cast<std::size_t>(i)];
            variator::runLfoTicks(c.value, c.slope, c.count, skipped,
                                  [this, i] { lfos_[static_cast<std::size_t>(i)].nextSegment(); });
        }
        const std::int64_t bulk = variator::framesThroughTicks(tickPhase_, skipped, kControlDivider);
        variator::skipRing(bulk, writeIndex_, ringMask_, pos_, ringL, ringR);
        rest = frames - bulk;
        tickPhase_ = 0;
    }
    for (std::int64_t n = 0; n < rest; ++n) {
        if (tickPhase_ == 0) controlTick(t);
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);
        ringL[writeIndex_ & ringMask_] = 0.0f;
        ringR[writeIndex_ & ringMask_] = 0.0f;
        ++writeIndex_;
        for (double& p : pos_) p += step_[static_cast<std::size_t>(&p - pos_.data())];
        // Checked per frame, since this loop can run far longer than a render block.
        if (writeIndex_ & kRebaseBit) {
            const std::int32_t rebased = size + writeIndex_ % size;
            const auto by = static_cast<double>(writeIndex_ - rebased);
            writeIndex_ = rebased;
            for (double& p : pos_) p -= by;
        }
    }
}

// The rings only: the taps keep their places.
void Chorus2_c::endTail() {
    // writeIndex_ and start_ are left alone too, unlike in clearBuffers, so the sweep continues
    // without a jump.
    if (!ringL_ || !ringR_) return;
    const int size = ringMask_ + 1;
    std::fill(ringL_.get(), ringL_.get() + size, 0.0f);
    std::fill(ringR_.get(), ringR_.get() + size, 0.0f);
}
