#include "modules/variators/Chorus1.h"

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
constexpr int kLfoHundredths = 100;  // LFO "Frequency" is in hundredths of a Hz

// Sweep depths and spreads.
constexpr double kDepthA = 0.66666;
constexpr double kDepthSpread = 0.75;
constexpr float kSpreadC = 1.23f;
constexpr float kSpreadD = 1.44f;
// Output gain k = 1 - 0.43 |w| - 0.19 |w| Stereo.
constexpr float kWetLoss = 0.43f;
constexpr float kStereoLoss = 0.19f;

// Ring: at least 12 ms and one sample, and room for the longest reach of any
// tap: tap C at (1 + 0.75) x (1 + 1.23 x 0.90) x 6.00 ms, the 8 samples a tap
// settles behind its target, the interpolation point and the 100 samples the
// writer starts ahead of the taps.
constexpr double kRingSeconds = 0.012;
constexpr double kLongestTime = 0.006;  // seconds, "Chorus Time" at its maximum
constexpr double kLongestSpread = 0.9;
constexpr double kLongestFactor = (1.0 + kDepthSpread) * (1.0 + 1.23 * kLongestSpread);
constexpr double kSettle = 8.0;  // samples a tap settles behind its target
constexpr double kRingSlack = 3.0;
constexpr std::int32_t kStartLead = 100;  // writer ahead of the taps after a clear
constexpr int kMaxRing = 1 << 24;

// Tap speeds, samples per sample: about four semitones down and up.
constexpr double kStepMin = 0.7937;
constexpr double kStepMax = 1.26;

constexpr std::int32_t kRebaseAbove = 1000000;

// An LFO parameter write through the LFO's own setter (clamped to its range),
// skipped when the row already holds the value: a tempo or sample-rate
// refresh then writes nothing.
void setLfoInt(LFOSimp_c& lfo, int row, int index, int value) {
    const Parameter_c* p = lfo.getParameter(row, index);
    if (p && p->intValue() == std::clamp(value, p->minimum(), p->maximum())) return;
    lfo.setInt(row, index, value);
}

int nextPowerOfTwo(double n) {
    int size = 1;
    while (size < n && size < kMaxRing) size <<= 1;
    return size;
}

}  // namespace

Chorus1_c::Chorus1_c() {
    for (int i = 0; i < kLfoCount; ++i) {
        Cells& c = cells_[static_cast<std::size_t>(i)];
        lfos_[static_cast<std::size_t>(i)].bindOutputs(&c.value, &c.slope, &c.count);
    }
}

// ---------------------------------------------------------------- set-up

void Chorus1_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kTime].defineNumber("Chorus Time", "ms", kCurve, 1, 600, 2, 200);
    p[kTimeSpread].defineNumber("Chorus TimeSpread", "%", 0.0f, 0, 90, 2, 30);
    p[kSpeed].defineNumber("Chorus Speed", "Hz", kCurve, 20, 4000, 3, 500);
    p[kSpeedSpread].defineNumber("Chorus SpeedSpread", "%", 0.0f, 0, 90, 2, 30);
    p[kWet].defineNumber("Chorus Wet", "%", 0.0f, 0, 100, 2, 60);
    p[kMode].defineNumber("Chorus Mode", "", 0.0f, 0, 1, 0, 0);
    p[kInvert].defineSwitch("Invert Signal", 0);
    p[kDry].defineNumber("Chorus Dry", "%", 0.0f, 0, 100, 2, 100);
    p[kStereo].defineNumber("Chorus Stereo", "%", 0.0f, 0, 100, 2, 100);
    endDefinition();
}

int Chorus1_c::ringSizeFor(float rate) {
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    const double r = rate;
    const double reach = r * kLongestTime * kLongestFactor + kSettle + kRingSlack;
    return nextPowerOfTwo(std::max({1.0 - std::trunc(r * -kRingSeconds), reach, kStartLead + kRingSlack}));
}

void Chorus1_c::pointRing(float* ring, int size) {
    ring_ = ring;
    ringMask_ = ring ? size - 1 : -1;
    longestReach_ = ring ? static_cast<double>(size) - kRingSlack : 0.0;
    writeIndex_ = kStartLead;
    pos_.fill(0.0);
    step_.fill(1.0);
}

void Chorus1_c::setSampleRate(float rate) {
    for (LFOSimp_c& l : lfos_) l.setSampleRate(rate);
    if (!(rate > 0.0f) || !std::isfinite(rate)) return;
    if (handed_) {
        // A rate that needs a block of the same size keeps the one the part
        // holds, cleared as a new one; at any other the owner takes the
        // block back after the change and hands one of the new size.
        const int size = ringSizeFor(rate);
        float* block = ring_ && size == ringMask_ + 1 ? ring_ : nullptr;
        ready_.store(false);
        pointRing(block, size);
        if (block) clearBuffers();
    } else {
        const int size = ringSizeFor(rate);
        pointRing(nullptr, 0);
        owned_.reset();
        owned_.reset(allocateZeroed(size));
        if (!owned_) {
            checkReady();
            return;
        }
        pointRing(owned_.get(), size);
        clearBuffers();
    }
    Part_c::setSampleRate(rate);
}

std::size_t Chorus1_c::memoryNeed(float rate) const { return static_cast<std::size_t>(ringSizeFor(rate)); }

void Chorus1_c::handMemory() {
    handed_ = true;
    ready_.store(false);
    pointRing(nullptr, 0);
    owned_.reset();
}

void Chorus1_c::takeMemory(float* block) {
    if (!handed_ || !block || !(sampleRate_ > 0.0f)) return;
    // A clean block: the writer and the taps as after a clear.
    pointRing(block, ringSizeFor(sampleRate_));
    refresh();
}

float* Chorus1_c::giveBackMemory() {
    if (!handed_) return nullptr;
    ready_.store(false);
    float* block = ring_;
    pointRing(nullptr, 0);
    return block;
}

void Chorus1_c::setTempo(float bpm) {
    for (LFOSimp_c& l : lfos_) l.setTempo(bpm);
    Part_c::setTempo(bpm);
}

void Chorus1_c::refresh() {
    checkReady();
    // The sweep LFOs take their rates from the row whether the ring is there
    // or not: a slot that gets its block later sweeps as one that had it.
    if (sampleRate_ > kMinimumRate) updateParameters(kRefresh, -1, -1);
}

void Chorus1_c::checkReady() { ready_.store(sampleRate_ > kMinimumRate && ring_ != nullptr); }

void Chorus1_c::clearBuffers() {
    if (!ring_) return;
    std::fill(ring_, ring_ + ringMask_ + 1, 0.0f);
    writeIndex_ = kStartLead;
    pos_.fill(0.0);
    step_.fill(1.0);
}

void Chorus1_c::restart() {
    PartGroup_c::restart();
    // With or without the ring: a slot waiting for a handed block sweeps
    // from the same start when it gets one.
    if (!(sampleRate_ > kMinimumRate) || currentRow_ < 0) return;
    for (int i = 0; i < kSweepLfos; ++i) {
        LFOSimp_c& l = lfos_[static_cast<std::size_t>(i)];
        l.setFromText(currentRow_, LFOSimp_c::kWaveform, "Triang");
        l.noteOn(currentRow_, Note_c(60, 100), false, false);
    }
}

// ---------------------------------------------------------------- parameters

void Chorus1_c::updateParameters(int reason, int, int index) {
    const Parameter_c* p = currentParameters_;
    if (!p || !(sampleRate_ > kMinimumRate)) return;
    if (index == kSpeed || index == kSpeedSpread || index == -1) {
        const float speed = p[kSpeed].value();
        const float spread = p[kSpeedSpread].value();
        const float hundredths[kSweepLfos] = {speed * kLfoHundredths, (1.0f - spread) * speed * kLfoHundredths,
                                              (1.0f + spread) * speed * kLfoHundredths};
        for (int i = 0; i < kSweepLfos; ++i) {
            LFOSimp_c& l = lfos_[static_cast<std::size_t>(i)];
            setLfoInt(l, currentRow_, LFOSimp_c::kFrequency, static_cast<int>(hundredths[i]));
            setLfoInt(l, currentRow_, LFOSimp_c::kNoteValue, kNoteValueOff);
        }
    }
    if (index == kMode || reason == kPartReset) spreadFromA_.store(true);
    fourTaps_.store(p[kMode].intValue() != 0, std::memory_order_relaxed);
    const float t = p[kTime].value() * sampleRate_ * kMillisecond;
    const float spread = p[kTimeSpread].value();
    baseDelay_.store(t, std::memory_order_relaxed);
    delayC_.store((1.0f + kSpreadC * spread) * t, std::memory_order_relaxed);
    delayD_.store((1.0f - kSpreadD * spread) * t, std::memory_order_relaxed);
    const float w = p[kInvert].isOn() ? -p[kWet].value() : p[kWet].value();
    const float d = p[kStereo].value();
    const float k = 1.0f - kWetLoss * std::fabs(w) - kStereoLoss * std::fabs(w) * d;
    mainGain_.store((0.5f + d * 0.5f) * w * k, std::memory_order_relaxed);
    crossGain_.store((0.5f - d * 0.5f) * w * k, std::memory_order_relaxed);
    dryGain_.store(p[kDry].value() * k, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- render

void Chorus1_c::advance(int i) {
    Cells& c = cells_[static_cast<std::size_t>(i)];
    c.value += c.slope;
    if (--c.count < 1) lfos_[static_cast<std::size_t>(i)].nextSegment();
}

void Chorus1_c::controlTick(const Gains& g, bool fourTaps) {
    advance(0);
    if (fourTaps) {
        advance(1);
        advance(2);
    }
    // A target stays behind the writer and within the ring's reach.
    const double longest = longestReach_ - kSettle;
    const auto behind = [longest](double reach) { return std::clamp(reach, 0.0, longest); };
    const double w = static_cast<double>(writeIndex_);
    const double a = cells_[0].value * kDepthA;
    std::array<double, kTaps> target{};
    target[kTapA] = w - behind((1.0 + a) * g.t);
    target[kTapB] = w - behind((1.0 - a) * g.t);
    int taps = 2;
    if (fourTaps) {
        target[kTapC] = w - behind((1.0 - kDepthSpread * cells_[1].value) * g.t2);
        target[kTapD] = w - behind((1.0 + kDepthSpread * cells_[2].value) * g.t3);
        taps = kTaps;
    }
    for (int k = 0; k < taps; ++k)
        step_[static_cast<std::size_t>(k)] = std::clamp(
            (target[static_cast<std::size_t>(k)] - pos_[static_cast<std::size_t>(k)]) * 0.125, kStepMin, kStepMax);
}

template <bool Stereo, bool FourTaps>
void Chorus1_c::kernel(int count, const Gains& g, const float* inL, const float* inR, float* outL, float* outR) {
    float* ring = ring_;
    const std::int64_t mask = ringMask_;
    const auto tap = [ring, mask](double pos) {
        const double whole = std::floor(pos);
        const auto i = static_cast<std::int64_t>(whole);
        const auto f = static_cast<float>(pos - whole);
        return (1.0f - f) * ring[i & mask] + f * ring[(i + 1) & mask];
    };
    for (int n = 0; n < count; ++n) {
        if (tickPhase_ == 0) controlTick(g, FourTaps);
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);
        const float xL = inL[n];
        const float xR = Stereo ? inR[n] : xL;
        ring[writeIndex_ & mask] = Stereo ? (xL + xR) * 0.5f : xL;
        ++writeIndex_;
        float p = tap(pos_[kTapA]);
        float q = tap(pos_[kTapB]);
        if constexpr (FourTaps) {
            p += tap(pos_[kTapC]);
            q += tap(pos_[kTapD]);
        }
        outL[n] += g.dry * xL + g.main * p + g.cross * q;
        outR[n] += g.dry * xR + g.main * q + g.cross * p;
        pos_[kTapA] += step_[kTapA];
        pos_[kTapB] += step_[kTapB];
        if constexpr (FourTaps) {
            pos_[kTapC] += step_[kTapC];
            pos_[kTapD] += step_[kTapD];
        }
    }
}

void Chorus1_c::render(int count) {
    if (!currentParameters_) return;
    BusyScope busy(*this);
    if (!isReady() || !ring_ || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    const bool stereo = input_->isStereo();
    if (stereo) {
        if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    } else if (!input_->monoReadPointer(&inL, false, count)) {
        return;
    }
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    if (spreadFromA_.exchange(false)) pos_[kTapC] = pos_[kTapD] = pos_[kTapA];
    const Gains g{mainGain_.load(std::memory_order_relaxed), crossGain_.load(std::memory_order_relaxed),
                  dryGain_.load(std::memory_order_relaxed),  baseDelay_.load(std::memory_order_relaxed),
                  delayC_.load(std::memory_order_relaxed),   delayD_.load(std::memory_order_relaxed)};
    const bool four = fourTaps_.load(std::memory_order_relaxed);
    if (stereo)
        four ? kernel<true, true>(count, g, inL, inR, outL, outR) : kernel<true, false>(count, g, inL, inR, outL, outR);
    else
        four ? kernel<false, true>(count, g, inL, inR, outL, outR)
             : kernel<false, false>(count, g, inL, inR, outL, outR);
    outputA_->commitStereo();
    // Rebase the indexes, keeping every tap's distance behind the writer.
    if (writeIndex_ > kRebaseAbove) {
        const std::int32_t size = ringMask_ + 1;
        const std::int32_t rebased = size + writeIndex_ % size;
        const auto by = static_cast<double>(writeIndex_ - rebased);
        writeIndex_ = rebased;
        for (double& p : pos_) p -= by;
    }
}

// The LFOs' ticks run over the silence; the writer and the taps move on with
// it, the taps keeping their reach, and the last ticks (enough for a tap to
// glide from anywhere in the ring to its target) run frame by frame as
// rendering runs them, writing silence into the ring.
void Chorus1_c::advanceSilence(std::int64_t frames) {
    if (!currentParameters_) return;
    BusyScope busy(*this);
    if (!isReady() || !ring_ || frames <= 0) return;
    const Gains g{mainGain_.load(std::memory_order_relaxed), crossGain_.load(std::memory_order_relaxed),
                  dryGain_.load(std::memory_order_relaxed),  baseDelay_.load(std::memory_order_relaxed),
                  delayC_.load(std::memory_order_relaxed),   delayD_.load(std::memory_order_relaxed)};
    const bool four = fourTaps_.load(std::memory_order_relaxed);
    if (spreadFromA_.exchange(false)) pos_[kTapC] = pos_[kTapD] = pos_[kTapA];
    const std::int32_t size = ringMask_ + 1;
    constexpr std::int64_t kRenderedTicks = 1024;
    const std::int64_t ticks = variator::ticksIn(tickPhase_, frames, kControlDivider);
    std::int64_t rest = frames;
    if (ticks > kRenderedTicks) {
        const std::int64_t skipped = ticks - kRenderedTicks;
        const int lfos = four ? kSweepLfos : 1;
        for (int i = 0; i < lfos; ++i) {
            Cells& c = cells_[static_cast<std::size_t>(i)];
            variator::runLfoTicks(c.value, c.slope, c.count, skipped,
                                  [this, i] { lfos_[static_cast<std::size_t>(i)].nextSegment(); });
        }
        const std::int64_t bulk = variator::framesThroughTicks(tickPhase_, skipped, kControlDivider);
        variator::skipRing(bulk, writeIndex_, ringMask_, pos_, ring_);
        rest = frames - bulk;
        tickPhase_ = 0;
    }
    for (std::int64_t n = 0; n < rest; ++n) {
        if (tickPhase_ == 0) controlTick(g, four);
        tickPhase_ = (tickPhase_ + 1) & (kControlDivider - 1);
        ring_[writeIndex_ & ringMask_] = 0.0f;
        ++writeIndex_;
        pos_[kTapA] += step_[kTapA];
        pos_[kTapB] += step_[kTapB];
        if (four) {
            pos_[kTapC] += step_[kTapC];
            pos_[kTapD] += step_[kTapD];
        }
        if (writeIndex_ > kRebaseAbove) {
            const std::int32_t rebased = size + writeIndex_ % size;
            const auto by = static_cast<double>(writeIndex_ - rebased);
            writeIndex_ = rebased;
            for (double& p : pos_) p -= by;
        }
    }
}

// The ring only: the taps keep their places.
void Chorus1_c::endTail() {
    if (ring_) std::fill(ring_, ring_ + ringMask_ + 1, 0.0f);
}
