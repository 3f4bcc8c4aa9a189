/*
 * Runs the input through a chain of one to nine all-pass stages swept by a triangle LFO, with
 * soft-clipped feedback, and mixes the result with the dry signal. updateParameters turns the
 * current row into atomics; render loads them once per call and picks the kernel for the stage
 * count and for mono or stereo. The kernel calls controlStep at the start of each control tick for
 * new coefficients and ends each frame in finishFrameMono or finishFrameStereo, which store the
 * feedback for the next frame. advanceSilence moves the LFO on without audio.
 */
#include "modules/variators/Phaser1.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/SilentTicks.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::clampSymmetric;

namespace {

constexpr float kSpeedCurve = 2.0f;
// "Phaser Speed" has three decimals; the LFO's rate takes hundredths of a Hz.
constexpr int kThousandthsPerHundredth = 10;
// The loop runs on a signal scaled down to 0.05, where the cubic clip is almost linear;
// kOutputGainScale brings the level back up at the output.
constexpr float kDryScale = 0.05f;
constexpr float kOutputGainScale = 10.0f;
constexpr float kFeedbackSign = 0.998f;
// Soft clip of the feedback: z - z^3 / 6 (double in the mono chain, single in
// the stereo chains) with |z| held at sqrt(2), where the curve peaks: beyond
// it the cubic would fall and run away inside the loop.
constexpr double kClipMono = 0.16666666666666;
constexpr float kClipStereo = 0.16666667f;
constexpr double kClipLimit = variator::kCubicClipLimit;
// All-pass coefficients stay inside (0, 2), where c = 1 - g keeps |c| < 1.
constexpr float kCoefficientMax = 1.99f;
// Tail: 0.1 s; above a feedback of 0.9, 0.1 + 0.0002 x (-4 / log10(feedback))^2.
constexpr float kTailBase = 0.1f;
constexpr float kLongTailFeedback = 0.9f;
constexpr double kTailScale = 0.0002;
constexpr double kTailDecades = -4.0;

}  // namespace

// Values of the current row, read once per render call.
struct Phaser1_c::Settings {
    // A fraction from 0 to 1, where 1 puts the right sweep half an LFO cycle away from the left.
    float stereoOffset;
    float depth;
    float centre;
    // The amount after the curve in updateParameters, without its sign.
    float feedback;
};

// The LFO reports through these three fields, so their addresses must stay valid for as long as
// lfo_ is in use.
Phaser1_c::Phaser1_c() { lfo_.bindOutputs(&lfoValue_, &lfoSlope_, &lfoCount_); }

// ---------------------------------------------------------------- set-up

void Phaser1_c::restart() {
    VariatorInst_c::restart();
    if (currentRow_ >= 0) {
        // controlStep works out the LFO's phase from its value and direction, which holds for a
        // triangle only.
        lfo_.setFromText(currentRow_, LFOSimp_c::kWaveform, "Triang");
        lfo_.noteOn(currentRow_, Note_c(60, 100), false, false);
    }
    // Phase 0 makes the next kernel call begin with a control step, so fresh coefficients are in
    // place before its first frame.
    tickPhase_ = 0;
    clearBuffers();
}

void Phaser1_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // Taken before beginDefinition, which may fill in the set; afterwards a first creation could
    // not be told from a repeated definition.
    const bool creates = setSlot && !*setSlot && !set_;
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kWet].defineNumber("Phaser Wet", "%", 0.0f, 0, 100, 2, 60);
        p[kSpeed].defineNumber("Phaser Speed", "Hz", kSpeedCurve, 40, 1000, 3, 400);
        p[kCenter].defineNumber("Phaser Center", "Hz", 0.0f, 100, 10000, 0, 1760);
        p[kDepth].defineNumber("Phaser Depth", "%", 0.0f, 1, 99, 2, 60);
        p[kFeedback].defineNumber("Phaser Feedb", "%", 0.0f, 0, 99, 2, 50);
        p[kInvert].defineSwitch("Phaser FBInv", 1);
        p[kStages].defineNumber("Phaser Stages", "", 0.0f, 1, kMaxStages, 0, 5);
        p[kStereo].defineNumber("Phaser Stereo", "%", 0.0f, 0, 100, 2, 0);
        endDefinition();
    }
    // Row 0 is selected just for a set newly created and owned here; with a set that was already
    // there, the current row stays as it is.
    if (creates && set_ && ownsSet_) {
        setCurrentRow(0);
        currentParameters_ = set_->row(0);
    }
}

void Phaser1_c::clearBuffers() {
    std::fill(std::begin(left_), std::end(left_), 0.0f);
    std::fill(std::begin(right_), std::end(right_), 0.0f);
    memoryLeft_ = 0.0f;
    memoryRight_ = 0.0f;
}

// Forwards the speed to the LFO's own row; an index of -1 counts as a change that includes the
// speed.
void Phaser1_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    if (index != kSpeed && index != -1) return;
    const Parameter_c* p = parameterRow(row);
    if (!p) return;
    // Integer division drops the third decimal: 0.409 Hz is stored as 409 and reaches the LFO as
    // 40, or 0.40 Hz.
    lfo_.setInt(row, LFOSimp_c::kFrequency, p[kSpeed].intValue() / kThousandthsPerHundredth);
    lfo_.setInt(row, LFOSimp_c::kNoteValue, kNoteValueOff);
}

// Each value is stored on its own with relaxed order, so render must not rely on two of them
// coming from the same update.
void Phaser1_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p || !isReady()) return;
    stages_.store(p[kStages].intValue(), std::memory_order_relaxed);
    stereoOffset_.store(p[kStereo].value(), std::memory_order_relaxed);
    // An offset of 0 selects the mono chain, which sums both inputs; anything above 0 gives each
    // side a chain of its own.
    stereo_.store(p[kStereo].intValue() > 0, std::memory_order_relaxed);
    const float wet = p[kWet].value();
    wet_.store(wet, std::memory_order_relaxed);
    // Together with kDryScale this sets the dry level: wet 0 gives 0.05 x 20 = 1, wet 1 gives 0.05
    // x 10 = 0.5.
    outputGain_.store((2.0f - wet) * kOutputGainScale, std::memory_order_relaxed);
    depth_.store(p[kDepth].value(), std::memory_order_relaxed);
    centre_.store(p[kCenter].value(), std::memory_order_relaxed);
    // The curve spreads out the top of the range: a feedback of 0.5 becomes 0.75, and 0.99 becomes
    // 0.9999.
    const float open = 1.0f - p[kFeedback].value();
    feedbackAmount_.store(1.0f - open * open, std::memory_order_relaxed);
    feedbackSign_.store(p[kInvert].isOn() ? -kFeedbackSign : kFeedbackSign, std::memory_order_relaxed);
}

void Phaser1_c::checkReady() {
    Part_c::checkReady();
    // Runs after the base check so that it can withdraw readiness; the negated comparison also
    // turns down a rate that is not a number.
    if (!(sampleRate_ > kMinimumRate)) ready_.store(false);
}

float Phaser1_c::getTailTime() const {
    const Parameter_c* p = currentParameters_;
    if (!p) return 0.0f;
    const float feedback = p[kFeedback].value();
    if (!(feedback > kLongTailFeedback)) return kTailBase;
    // A feedback of 0.95 gives about 180 here and a tail near 6.5 s. The logarithm is 0 at a
    // feedback of 1, so the parameter's limit of 99 % matters.
    const double decades = kTailDecades / std::log10(static_cast<double>(feedback));
    return static_cast<float>(kTailBase + kTailScale * decades * decades);
}

// ---------------------------------------------------------------- render

void Phaser1_c::controlStep(const Settings& s) {
    lfoValue_ += lfoSlope_;
    --lfoCount_;
    // A segment is a run of ticks with a constant slope; when its count is used up, the LFO
    // supplies the next one through the bound fields.
    if (lfoCount_ <= 0) lfo_.nextSegment();
    const float v = clampControl(lfoValue_, -1.0f, 1.0f);
    const float scale = s.centre * twoOverRate_;
    // The sweep is linear around the centre: 1760 Hz with a depth of 0.6 moves between 704 and
    // 2816 Hz.
    gLeft_ = clampControl((1.0f + s.depth * v) * scale, 0.0f, kCoefficientMax);
    // The LFO's phase from its value and direction (a triangle), then the
    // triangle of that phase moved on by the stereo offset.
    float phase = lfoSlope_ >= 0.0f ? 1.0f + v * 0.25f : 0.5f - v * 0.25f;
    // Rising values lie at phases 0.75 to 1.25 and falling ones at 0.25 to 0.75, so with an offset
    // of at most 0.5 the sum stays below 2 and one wrap is enough.
    phase += s.stereoOffset * 0.5f;
    if (phase > 1.0f) phase -= 1.0f;
    // With v = 0.5 rising and a full offset, the phase 1.625 wraps to 0.625, e becomes 2.5 and
    // folds to -0.5, the opposite of the left side.
    float e = 4.0f * phase;
    if (e > 3.0f)
        e -= 4.0f;
    else if (e > 1.0f)
        e = 2.0f - e;
    gRight_ = clampControl((1.0f + s.depth * e) * scale, 0.0f, kCoefficientMax);
}

void Phaser1_c::finishFrameMono(float chainOutput, float*& outL, float*& outR) {
    // The sign is applied ahead of the clip, so inversion flips the wet output as well as the
    // feedback. At the limit the clip yields about 0.943, the largest value memoryLeft_ can take.
    const double z = clampSymmetric(static_cast<double>(chainOutput * signNow_), kClipLimit);
    const float m = static_cast<float>(z - z * z * z * kClipMono);
    memoryLeft_ = m;
    const float wet = m * wetNow_;
    mixSample(outL, (wet + dryLeft_) * outputGainNow_);
    mixSample(outR, (wet + dryRight_) * outputGainNow_);
}

// Same steps as finishFrameMono, but each side clips and remembers its own chain, so no feedback
// crosses between the channels.
void Phaser1_c::finishFrameStereo(float chainLeft, float chainRight, float*& outL, float*& outR) {
    const float limit = static_cast<float>(kClipLimit);
    const float zl = clampSymmetric(chainLeft * signNow_, limit);
    const float zr = clampSymmetric(chainRight * signNow_, limit);
    memoryLeft_ = zl - zl * zl * zl * kClipStereo;
    memoryRight_ = zr - zr * zr * zr * kClipStereo;
    mixSample(outL, (memoryLeft_ * wetNow_ + dryLeft_) * outputGainNow_);
    mixSample(outR, (memoryRight_ * wetNow_ + dryRight_) * outputGainNow_);
}

// One stage, v = u - s; s += g v; output s - v, is computed as
//   output = (1 + c) s - c u,  s = c s + g u,  with c = 1 - g,
// the same values with a single multiply-add between a stage's input and
// its output, so that the frame's chain of stages is short.
template <int N, bool Stereo>
void Phaser1_c::kernel(int count, const float* inL, const float* inR, float* outL, float* outR, const Settings& s) {
    float sl[N];
    float sr[N];
    // Only the first N stages are loaded and written back; the higher ones keep their last state
    // until a larger stage count uses them or clearBuffers runs.
    std::copy(left_, left_ + N, sl);
    std::copy(right_, right_ + N, sr);
    const float f = s.feedback;
    int i = 0;
    while (i < count) {
        if (tickPhase_ == 0) controlStep(s);
        // A run ends at the tick or at the block, whichever comes first, so the coefficients are
        // constant within it; a tick cut off by the block's end is finished by the next call.
        const int run = std::min(kControlDivider - tickPhase_, count - i);
        const float gl = gLeft_;
        const float cl = 1.0f - gl;
        const float al = 1.0f + cl;
        const float gr = gRight_;
        const float cr = 1.0f - gr;
        const float ar = 1.0f + cr;
        for (int k = 0; k < run; ++k, ++i) {
            dryLeft_ = kDryScale * inL[i];
            dryRight_ = kDryScale * inR[i];
            if constexpr (!Stereo) {
                float u = 0.5f * (dryLeft_ + dryRight_) + f * memoryLeft_;
                for (int j = 0; j < N; ++j) {
                    // The output needs the state from before this frame, so it is computed ahead
                    // of the update. With g = 0.1, state 0 and u = 1, the output is -0.9 and the
                    // state becomes 0.1.
                    const float o = al * sl[j] - cl * u;
                    sl[j] = cl * sl[j] + gl * u;
                    u = o;
                }
                finishFrameMono(u, outL, outR);
            } else {
                float ul = f * memoryLeft_ + dryLeft_;
                float ur = f * memoryRight_ + dryRight_;
                for (int j = 0; j < N; ++j) {
                    const float ol = al * sl[j] - cl * ul;
                    sl[j] = cl * sl[j] + gl * ul;
                    ul = ol;
                    const float orr = ar * sr[j] - cr * ur;
                    sr[j] = cr * sr[j] + gr * ur;
                    ur = orr;
                }
                finishFrameStereo(ul, ur, outL, outR);
            }
        }
        tickPhase_ = (tickPhase_ + run) % kControlDivider;
    }
    std::copy(sl, sl + N, left_);
    std::copy(sr, sr + N, right_);
}

// Indexed by stereo, then by stages - 1, so the order matters. If kMaxStages grows, kernels must
// be added to both rows, since entries left out are null.
const Phaser1_c::Kernel Phaser1_c::kKernels[2][kMaxStages] = {
    {&Phaser1_c::kernel<1, false>, &Phaser1_c::kernel<2, false>, &Phaser1_c::kernel<3, false>,
     &Phaser1_c::kernel<4, false>, &Phaser1_c::kernel<5, false>, &Phaser1_c::kernel<6, false>,
     &Phaser1_c::kernel<7, false>, &Phaser1_c::kernel<8, false>, &Phaser1_c::kernel<9, false>},
    {&Phaser1_c::kernel<1, true>, &Phaser1_c::kernel<2, true>, &Phaser1_c::kernel<3, true>, &Phaser1_c::kernel<4, true>,
     &Phaser1_c::kernel<5, true>, &Phaser1_c::kernel<6, true>, &Phaser1_c::kernel<7, true>, &Phaser1_c::kernel<8, true>,
     &Phaser1_c::kernel<9, true>},
};

void Phaser1_c::render(int count) {
    BusyScope busy(*this);
    if (!isReady() || !input_ || !outputA_ || count <= 0) return;
    float* inL = nullptr;
    float* inR = nullptr;
    if (!input_->stereoReadPointers(&inL, &inR, count)) return;
    float* outL = nullptr;
    float* outR = nullptr;
    if (!outputA_->stereoWritePointers(&outL, &outR, count)) return;
    const int stages = stages_.load(std::memory_order_relaxed);
    // Keeps the table index in range; otherwise nothing is mixed in, but the opened output is
    // still committed below.
    if (stages >= 1 && stages <= kMaxStages) {
        Settings s{};
        // controlStep's single phase wrap depends on this range.
        s.stereoOffset = clampControl(stereoOffset_.load(std::memory_order_relaxed), 0.0f, 1.0f);
        s.depth = depth_.load(std::memory_order_relaxed);
        s.centre = centre_.load(std::memory_order_relaxed);
        s.feedback = feedbackAmount_.load(std::memory_order_relaxed);
        wetNow_ = wet_.load(std::memory_order_relaxed);
        outputGainNow_ = outputGain_.load(std::memory_order_relaxed);
        signNow_ = feedbackSign_.load(std::memory_order_relaxed);
        const bool stereo = stereo_.load(std::memory_order_relaxed);
        (this->*kKernels[stereo ? 1 : 0][stages - 1])(count, inL, inR, outL, outR, s);
    }
    outputA_->commitStereo();
}

// The LFO's ticks, the last one as rendering takes it (the coefficients the
// next frames use).
void Phaser1_c::advanceSilence(std::int64_t frames) {
    BusyScope busy(*this);
    const int stages = stages_.load(std::memory_order_relaxed);
    if (!isReady() || frames <= 0 || stages < 1 || stages > kMaxStages) return;
    const std::int64_t ticks = variator::ticksIn(tickPhase_, frames, kControlDivider);
    if (ticks > 0) {
        // All ticks but the last just move the LFO, as their coefficients would be replaced before
        // any frame used them. The stage states and feedback memory are left alone.
        variator::runLfoTicks(lfoValue_, lfoSlope_, lfoCount_, ticks - 1, [this] { lfo_.nextSegment(); });
        Settings s{};
        s.stereoOffset = clampControl(stereoOffset_.load(std::memory_order_relaxed), 0.0f, 1.0f);
        s.depth = depth_.load(std::memory_order_relaxed);
        s.centre = centre_.load(std::memory_order_relaxed);
        s.feedback = feedbackAmount_.load(std::memory_order_relaxed);
        controlStep(s);
    }
    // Also needed when no tick fell within the frames, so that the next render meets its control
    // step at the right frame.
    tickPhase_ = variator::tickPhaseAfter(tickPhase_, frames, kControlDivider);
}
