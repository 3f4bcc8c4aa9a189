#include "modules/variators/Gator.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/variators/SilentTicks.h"

namespace {

constexpr const char* kDefaultLeft = "1010101010101010";
constexpr const char* kDefaultRight = "0101010101010101";
// "Frequency": the note values from 1 ("1/1") to 17 ("1/32T") of the full list.
constexpr int kFirstNoteValue = 1;
constexpr int kLastNoteValue = 17;
constexpr int kDefaultNoteValue = 13;  // "1/16"
constexpr const char* kFrequencyTable = kNoteValueListText + (kFirstNoteValue - kNoteValueOff) * kNoteValueCellWidth;
constexpr const char* kLinkTable = " off link xlink";
constexpr int kLinkWidth = 5;

constexpr double kWholeNotePerBeat = 0.25;
constexpr double kStepsPerBarRounding = 0.1;
// Steps begin this fraction of a step early.
constexpr double kStepLead = 0.1;
// Smoothing factor k = (1 - 0.8 x "Smooth")^3 x 1000 / rate.
constexpr float kSmoothShare = 0.8f;
constexpr float kSmoothRate = 1000.0f;
// Per frame: gain += velocity; velocity = velocity x 0.8 + slope x 0.2.
constexpr float kVelocityKeep = 0.8f;
constexpr float kVelocityTake = 0.2f;

// Open-step bits of a pattern text: bit i is set when character i is '1'.
std::uint32_t patternBitsOf(std::string_view text) {
    std::uint32_t bits = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), Gator_c::kSteps);
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == '1') bits |= 1u << i;
    return bits;
}

}  // namespace

// ---------------------------------------------------------------- set-up

void Gator_c::restart() {
    VariatorInst_c::restart();
    currentStep_ = -1;
    position_ = 0.0;
    tickPhase_ = 0;
    for (int c = 0; c < 2; ++c) {
        gain_[c] = 0.0f;
        velocity_[c] = 0.0f;
    }
}

void Gator_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kLeftPattern].defineText("Step On/Off", false, false, kDefaultLeft);
    p[kRightPattern].defineText("Step On/Off", false, false, kDefaultRight);
    p[kFrequency].defineList("Frequency", "Notes", kFirstNoteValue, kLastNoteValue, kNoteValueCellWidth,
                             kDefaultNoteValue, kFrequencyTable);
    p[kSmooth].defineNumber("Smooth", "%", 0.0f, 0, 100, 2, 5);
    p[kLink].defineList("Link", "Mode", kLinkOff, kLinkInverse, kLinkWidth, kLinkOff, kLinkTable);
    p[kWet].defineNumber("Wet", "%", 0.0f, 0, 100, 2, 100);
    endDefinition();
}

float Gator_c::getControlValue(int kind) const {
    if (kind != 0 || !currentParameters_) return 0.0f;
    return currentParameters_[kWet].normalized();
}

void Gator_c::invertPattern(char* text) const {
    if (!text) return;
    for (int i = 0; i < kSteps; ++i) text[i] = text[i] == '1' ? '0' : '1';
}

void Gator_c::parameterChanged(int row, int index) {
    // The linked text is in place before the part announces the change, so
    // every instance reads both patterns final.
    if (Parameter_c* p = parameterRow(row)) {
        const int link = p[kLink].intValue();
        if (link == kLinkEqual || link == kLinkInverse) {
            auto copy = [&](const Parameter_c& from, Parameter_c& to) {
                char text[Parameter_c::kMaxTextLength + 1];
                from.getText(text, static_cast<int>(sizeof text));
                if (link == kLinkInverse) {
                    // A missing character is a closed step, whose inverse is open.
                    const std::size_t n = std::char_traits<char>::length(text);
                    for (std::size_t i = n; i < static_cast<std::size_t>(kSteps); ++i) text[i] = '0';
                    text[kSteps] = '\0';
                    invertPattern(text);
                }
                to.setText(text);
            };
            if (index == kLeftPattern || index == -1) copy(p[kLeftPattern], p[kRightPattern]);
            if (index == kRightPattern || index == -1) copy(p[kRightPattern], p[kLeftPattern]);
        }
    }
    Part_c::parameterChanged(row, index);
}

void Gator_c::updateParameters(int reason, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    depth_.store(p[kWet].value(), std::memory_order_relaxed);
    // A tempo or rate refresh can run on the audio thread: the texts, which
    // only a parameter write changes, are read on the writing side.
    if (reason != kRefresh || !patternsRead_.load()) {
        const std::uint32_t bits =
            patternBitsOf(p[kLeftPattern].textView()) | (patternBitsOf(p[kRightPattern].textView()) << kSteps);
        patterns_.store(bits, std::memory_order_relaxed);
        patternsRead_.store(true);
    }
    const int noteValue = p[kFrequency].intValue();
    stepLength_.store(noteValueToSamples(noteValue), std::memory_order_relaxed);
    const double whole = noteValueBeats(noteValue) * kWholeNotePerBeat;
    stepsPerBar_.store(std::max(static_cast<int>(safeDivideDouble(1.0, whole) + kStepsPerBarRounding), 1),
                       std::memory_order_relaxed);
    const float open = 1.0f - kSmoothShare * p[kSmooth].value();
    const float k = open * open * open * safeDivide(1.0f, sampleRate_) * kSmoothRate;
    smoothing_.store(std::clamp(k, 0.0f, kMaxSmoothing), std::memory_order_relaxed);
}

// ---------------------------------------------------------------- render

void Gator_c::followHost(double stepLength, int stepsPerBar) {
    int barLength = 0;
    int inBar = 0;
    if (!songSource_ || !songSource_->songPosition(barLength, inBar)) return;
    if (barLength <= 0 || !(stepLength > 0.0) || stepsPerBar <= 0) return;
    const int c = kSteps / stepsPerBar;
    const long long g = static_cast<long long>(std::trunc(safeDivideDouble(position_, stepLength)));
    const double m = std::trunc(std::fmod(position_, stepLength));
    long long o =
        static_cast<long long>(std::trunc(static_cast<double>(inBar) / static_cast<double>(barLength) * stepsPerBar)) %
        kSteps;
    if (o < 0) o += kSteps;
    const double t = std::trunc(std::fmod(static_cast<double>(inBar), stepLength));
    if (c > 1 && o > 0)
        while (o < g) o += stepsPerBar;
    if (g != o) {
        position_ += static_cast<double>(o - g) * stepLength;
        if (position_ < 0.0) position_ += kSteps * stepLength;
    }
    if (m != t) position_ += t - m;
}

void Gator_c::wrapPosition(double stepLength, int stepsPerBar) {
    // A whole number of patterns and of bars: the step within the pattern
    // and the step within the bar both survive the wrap.
    const double period = std::lcm(kSteps, std::max(stepsPerBar, 1)) * stepLength;
    if (!(period > 0.0) || !std::isfinite(period)) return;
    if (position_ >= period || position_ < 0.0) {
        position_ = std::fmod(position_, period);
        if (position_ < 0.0) position_ += period;
    }
}

void Gator_c::render(int count) {
    BusyScope busy(*this);
    if (count <= 0) return;
    const double length = stepLength_.load(std::memory_order_relaxed);
    const int stepsPerBar = stepsPerBar_.load(std::memory_order_relaxed);
    followHost(length, stepsPerBar);
    wrapPosition(length, stepsPerBar);

    float* inL = nullptr;
    float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    bool buses = input_ && outputA_;
    if (buses && !input_->stereoReadPointers(&inL, &inR, count)) {
        buses = input_->monoReadPointer(&inL, true, count);
        inR = inL;
    }
    if (buses) buses = outputA_->stereoWritePointers(&outL, &outR, count);

    if (buses) {
        const float k = smoothing_.load(std::memory_order_relaxed);
        const float depth = depth_.load(std::memory_order_relaxed);
        const std::uint32_t bits = patterns_.load(std::memory_order_relaxed);
        const float closed = (1.0f - depth) * (1.0f - depth) + kClosedFloor;
        for (int n = 0; n < count; ++n) {
            if ((n + tickPhase_) % kControlDivider == 0) controlTick(n, length, k, bits, closed);
            mixSample(outL, inL[n] * gain_[0]);
            mixSample(outR, inR[n] * gain_[1]);
            glideGains();
        }
    }
    tickPhase_ = (tickPhase_ + count) % kControlDivider;
    position_ += count;
    wrapPosition(length, stepsPerBar);
    if (buses) outputA_->commitStereo();
}

// At a control tick `n` frames into the chunk: the step the pattern is on
// there sets the gains' targets, and the glide heads for them.
void Gator_c::controlTick(int n, double length, float k, std::uint32_t bits, float closed) {
    if (length > 0.0) {
        const double steps = (n + 1 + position_) / length + kStepLead;
        const int step = static_cast<int>(static_cast<long long>(steps) % kSteps);
        if (step != currentStep_) {
            currentStep_ = step;
            target_[0] = (bits >> step) & 1u ? 1.0f : closed;
            target_[1] = (bits >> (step + kSteps)) & 1u ? 1.0f : closed;
        }
    }
    for (int c = 0; c < 2; ++c) slope_[c] = (target_[c] - gain_[c]) * k;
}

// One frame of the gains' glide.
void Gator_c::glideGains() {
    for (int c = 0; c < 2; ++c) {
        gain_[c] += velocity_[c];
        velocity_[c] = velocity_[c] * kVelocityKeep + slope_[c] * kVelocityTake;
    }
}

// The pattern's position moves on with the silence; the last frames run the
// gains as rendering runs them (long enough for them to settle on the step
// they reach), without mixing anything.
void Gator_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    if (frames <= 0) return;
    const double length = stepLength_.load(std::memory_order_relaxed);
    const int stepsPerBar = stepsPerBar_.load(std::memory_order_relaxed);
    constexpr std::int64_t kRenderedFrames = 32768;
    const std::int64_t skipped = std::max<std::int64_t>(frames - kRenderedFrames, 0);
    if (skipped > 0) {
        tickPhase_ = variator::tickPhaseAfter(tickPhase_, skipped, kControlDivider);
        position_ += static_cast<double>(skipped);
        wrapPosition(length, stepsPerBar);
    }
    const int rest = static_cast<int>(frames - skipped);
    const float k = smoothing_.load(std::memory_order_relaxed);
    const float depth = depth_.load(std::memory_order_relaxed);
    const std::uint32_t bits = patterns_.load(std::memory_order_relaxed);
    const float closed = (1.0f - depth) * (1.0f - depth) + kClosedFloor;
    for (int n = 0; n < rest; ++n) {
        if ((n + tickPhase_) % kControlDivider == 0) controlTick(n, length, k, bits, closed);
        glideGains();
    }
    tickPhase_ = (tickPhase_ + rest) % kControlDivider;
    position_ += rest;
    wrapPosition(length, stepsPerBar);
}
