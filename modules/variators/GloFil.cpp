/*
 * Publishes the layer filter's parameter values through atomics and uses them to filter a stereo
 * bus into the output. updateParameters() writes the atomics, render() copies them into one
 * Settings and picks the kernel for the filter type, and the kernel calls controlStep() whenever
 * tickPhase_ is 0 to move the LFO and work out g_. The LFO's cells, tickPhase_, g_ and both
 * Channel states carry over between calls, so a block boundary does not disturb the sweep.
 * advanceSilence() moves the same cells and phase without audio.
 */
#include "modules/variators/GloFil.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/ChamberlinStep.h"
#include "modules/variators/SilentTicks.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;

namespace {

// Four labels of kTypeWidth characters run together in FilterType order, so value 2 has its label
// at character 8.
constexpr const char* kTypeTable = "LP12HP12BP12BR12";
constexpr int kTypeWidth = 4;
constexpr float kCurveSquare = 2.0f;
constexpr float kCurveLog = 4.0f;
constexpr int kLevelMinDb = -18;
constexpr int kLevelMaxDb = 0;

// Keeps s strictly between 0 and 1; at the upper limit the shaper's knee is still about 0.001, so
// an input of 0 never divides by 0.
constexpr float kSaturationMin = 0.000001f;
constexpr float kSaturationMax = 0.999999f;
// shaped = x / (|x| + 1.001 - s) x (s x 0.35) + (1 - s) x
constexpr double kShaperKnee = 1.001;
constexpr double kShaperCeiling = 0.35;
// The LFO moves the cutoff by up to this many octaves x depth either way.
constexpr float kSweepOctaves = 3.0f;

// Tails: "Resonance" r above 0.995 rings for an hour; above 0.955,
// (r - 0.94)^2 x 10000 + 0.1 seconds; otherwise 0.1 seconds.
constexpr float kEndlessResonance = 0.995f;
constexpr float kLongResonance = 0.955f;
constexpr float kResonanceOrigin = 0.94f;
constexpr float kTailPerResonance = 10000.0f;
constexpr float kEndlessTail = 3600.0f;
constexpr float kTailBase = 0.1f;

}  // namespace

// Values of the current row, read once per render call.
struct GloFil_c::Settings {
    double saturation;
    double damping;
    float cutoff;
    float depth;
    float wet;
    float dry;
};

// The values the parameters' side publishes, as the audio side reads them.
GloFil_c::Settings GloFil_c::settings() const {
    Settings s{};
    s.saturation = saturation_.load(std::memory_order_relaxed);
    s.damping = 1.0 - q_.load(std::memory_order_relaxed);
    s.cutoff = cutoff_.load(std::memory_order_relaxed);
    s.depth = depth_.load(std::memory_order_relaxed);
    s.wet = wetGain_.load(std::memory_order_relaxed);
    s.dry = dryGain_.load(std::memory_order_relaxed);
    return s;
}

// The LFO writes value, slope and countdown straight into these members, which controlStep() then
// advances itself between calls of nextSegment().
GloFil_c::GloFil_c() { lfo_.bindOutputs(&lfoValue_, &lfoSlope_, &lfoCount_); }

// ---------------------------------------------------------------- set-up

void GloFil_c::restart() {
    VariatorInst_c::restart();
    if (currentRow_ < 0) return;
    // The waveform is set before noteOn(), so that the sweep starts on the triangle.
    lfo_.setFromText(currentRow_, LFOSimp_c::kWaveform, "Triang");
    lfo_.noteOn(currentRow_, Note_c(60, 100), false, false);
}

void GloFil_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // Taken before beginDefinition(), which may fill the slot and set_; afterwards the two cases
    // could no longer be told apart.
    const bool creates = setSlot && !*setSlot && !set_;
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("S0 On/Off", 1);
        p[kWet].defineNumber("Filter Wet", "%", 0.0f, 0, 100, 2, 100);
        p[kType].defineList("Type ", "", kLP12, kBR12, kTypeWidth, kLP12, kTypeTable);
        // The default of 20 reads back as 0.20 and gives s = 1 - 0.8^2 = 0.36, the value
        // saturation_ starts with.
        p[kSaturation].defineNumber("Filter Sat", "%", 0.0f, 0, 100, 2, 20);
        p[kCutoff].defineNumber("Cutoff", "Hz", kCurveLog, 40, 20000, 0, 10000);
        p[kResonance].defineNumber("Resonance", "%", 0.0f, 0, 100, 2, 0);
        p[kModSpeed].defineNumber("Filter Mod Speed", "Hz", kCurveSquare, 4, 400, 2, 100);
        p[kModDepth].defineNumber("Filter Mod Depth", "%", 0.0f, 0, 100, 2, 50);
        p[kLevel].defineDecibel("Level (D+W)", kLevelMinDb, kLevelMaxDb, 0, true);
        p[kFrequency].defineList("Frequency", "Notes", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth,
                                 kNoteValueOff, kNoteValueListText);
        endDefinition();
    }
    if (creates && set_ && ownsSet_) {
        setCurrentRow(0);
        currentParameters_ = set_->row(0);
    }
}

void GloFil_c::clearBuffers() {
    // The zero is not used for filtering: tickPhase_ = 0 below makes the kernel run controlStep()
    // before its next frame. The LFO's cells are left alone.
    g_ = 0.0;
    q_.store(0.0, std::memory_order_relaxed);
    left_ = Channel{};
    right_ = Channel{};
    tickPhase_ = 0;
}

void GloFil_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    if (index != kModSpeed && index != kFrequency && index != -1) return;
    // The row that changed, which need not be the current one: each layer's LFO row follows its
    // own filter row.
    const Parameter_c* p = parameterRow(row);
    if (!p) return;
    // Two decimals: the integer value is the rate in hundredths of a Hz.
    lfo_.setInt(row, LFOSimp_c::kFrequency, p[kModSpeed].intValue());
    lfo_.setInt(row, LFOSimp_c::kNoteValue, p[kFrequency].intValue());
}

void GloFil_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    // Until the part is ready the atomics keep their earlier values. The arguments are ignored, so
    // any change recomputes everything.
    if (!p || !isReady()) return;
    const float open = 1.0f - p[kSaturation].value();
    saturation_.store(std::clamp(1.0f - open * open, kSaturationMin, kSaturationMax), std::memory_order_relaxed);
    cutoff_.store(p[kCutoff].value(), std::memory_order_relaxed);
    depth_.store(p[kModDepth].value(), std::memory_order_relaxed);
    const double r = p[kResonance].value();
    // q = 1 - (1 - r)^2: r = 0.5 gives q = 0.75 and damping 0.25, r = 1 gives damping 0.
    q_.store((2.0 - r) * r, std::memory_order_relaxed);
    const float level = p[kLevel].gain();
    const float wet = p[kWet].value();
    wetGain_.store(wet * level, std::memory_order_relaxed);
    // Wet and dry share the level: wet 0.25 at level gain 0.5 gives 0.125 and 0.375.
    dryGain_.store((1.0f - wet) * level, std::memory_order_relaxed);
}

void GloFil_c::checkReady() {
    Part_c::checkReady();
    // Runs after the base class and can only withdraw readiness. The negated comparison also turns
    // down a rate that is NaN.
    if (!currentParameters_ || !(sampleRate_ > kMinimumRate)) ready_.store(false);
}

float GloFil_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    const float r = p[kResonance].value();
    if (r > kEndlessResonance) return kEndlessTail;
    // r = 0.96 gives 0.02^2 x 10000 + 0.1 = 4.1 seconds.
    if (r > kLongResonance) return (r - kResonanceOrigin) * (r - kResonanceOrigin) * kTailPerResonance + kTailBase;
    return kTailBase;
}

// ---------------------------------------------------------------- render

void GloFil_c::controlStep(const Settings& s) {
    // The countdown is checked before the value is used, so a new segment already counts in the
    // step that reaches it.
    lfoValue_ += lfoSlope_;
    --lfoCount_;
    if (lfoCount_ <= 0) lfo_.nextSegment();
    const double x = s.depth * clampControl(lfoValue_, -1.0f, 1.0f) * kSweepOctaves;
    // At 48000 Hz, cutoff 10000 and LFO 0 give g = 0.417; depth 0.5 with the LFO at 1 raises it by
    // 1.5 octaves to about 1.18, which is clamped to 1.
    g_ = clampControl(variator::powerOfTwoPoly(x) * s.cutoff * twoOverRate_, kMinCoefficient, kMaxCoefficient);
}

template <int Type>
void GloFil_c::kernel(int count, const float* inL, const float* inR, float* outL, float* outR, const Settings& s) {
    const double sat = s.saturation;
    const double shaperGain = sat * kShaperCeiling;
    const double linear = 1.0 - sat;
    const double knee = kShaperKnee - sat;
    const double damping = s.damping;
    // Work on copies of the states; they must be written back after the loop or the next block
    // would start from old values.
    Channel l = left_;
    Channel r = right_;
    auto step = [&](Channel& c, float in) -> float {
        const double x = in;
        // With damping 0 at full resonance the damping term takes nothing out of bp, so this limit
        // has to hold the ringing down.
        c.bp = variator::softLimitCubic(c.bp);
        // With s = 0.36 and x = 1: 1 / 1.641 x 0.126 + 0.64, about 0.717.
        const double shaped = x / (std::fabs(x) + knee) * shaperGain + linear * x;
        variator::chamberlinStep(shaped, g_, damping, c.lp, c.hp, c.bp);
        double filtered;
        // The step updates all three outputs whatever the type; band-reject is low-pass plus
        // high-pass. Choosing at compile time spares a branch per frame.
        if constexpr (Type == kLP12)
            filtered = c.lp;
        else if constexpr (Type == kHP12)
            filtered = c.hp;
        else if constexpr (Type == kBP12)
            filtered = c.bp;
        else
            filtered = c.lp + c.hp;
        return s.wet * static_cast<float>(filtered) + s.dry * in;
    };
    int i = 0;
    while (i < count) {
        if (tickPhase_ == 0) controlStep(s);
        // Runs end at the next control step or the block's end: phase 6 and 20 frames give runs of
        // 2, 8, 8 and 2, leaving phase 2.
        const int run = std::min(kControlDivider - tickPhase_, count - i);
        for (int k = 0; k < run; ++k, ++i) {
            mixSample(outL, step(l, inL[i]));
            mixSample(outR, step(r, inR[i]));
        }
        tickPhase_ = (tickPhase_ + run) % kControlDivider;
    }
    left_ = l;
    right_ = r;
}

void GloFil_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !currentParameters_ || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    const Settings s = settings();
    // The type comes from the current row directly, not from Settings; any value without a case
    // renders as low-pass.
    switch (currentParameters_[kType].intValue()) {
        case kHP12:
            kernel<kHP12>(count, inL, inR, outL, outR, s);
            break;
        case kBP12:
            kernel<kBP12>(count, inL, inR, outL, outR, s);
            break;
        case kBR12:
            kernel<kBR12>(count, inL, inR, outL, outR, s);
            break;
        default:
            kernel<kLP12>(count, inL, inR, outL, outR, s);
            break;
    }
    outputA_->commitStereo();
}

// The LFO's ticks, the last one as rendering takes it (the coefficient the
// next frames use).
void GloFil_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    if (!isReady() || !currentParameters_ || frames <= 0) return;
    const std::int64_t ticks = variator::ticksIn(tickPhase_, frames, kControlDivider);
    if (ticks > 0) {
        // All ticks but the last move just the LFO, since their coefficients would be overwritten.
        // Phase 6 and 20 frames make three ticks: two here, the third in controlStep().
        variator::runLfoTicks(lfoValue_, lfoSlope_, lfoCount_, ticks - 1, [this] { lfo_.nextSegment(); });
        controlStep(settings());
    }
    // The phase moves even when no tick falls in the gap: phase 3 and 2 frames give 5.
    tickPhase_ = variator::tickPhaseAfter(tickPhase_, frames, kControlDivider);
}

// The filter's states only: the sweep keeps its place.
void GloFil_c::endTail() {
    left_ = Channel{};
    right_ = Channel{};
}
