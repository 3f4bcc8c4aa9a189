// No multiply and add in this file (and the inline helpers it includes) is
// fused, whatever the instruction set of the kernel a helper is inlined
// into: every kernel width keeps the same rounding. (GCC contracts per
// function; its wide regions below turn it off.)
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

#include "modules/generators/OscAnalog3.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/FusedKernels.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

#include <cstring>

// The unison kernels need SSE2 (every x86-64 CPU); the wider ones also GCC
// or clang on x86, whose target regions and CPU checks choose them. Not on
// Windows: there the stack is not aligned for spilled 32- and 64-byte
// vectors, which GCC's MinGW targets assume.
#if defined(__SSE2__)
#define ZARVEL_UNISON_KERNELS 1
#include <emmintrin.h>
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define ZARVEL_UNISON_WIDE 1
#include <immintrin.h>
#else
#define ZARVEL_UNISON_WIDE 0
#endif
#else
#define ZARVEL_UNISON_KERNELS 0
#define ZARVEL_UNISON_WIDE 0
#endif

namespace {

using State = OscAnalog3_c::State;

constexpr const char* kUnusedModeTable = "XA0";  // width 1

// Reset: the first step starts a cycle at once (phase >= 1 with an increment
// below kResetIncrementLimit takes the reset branch of the edge).
constexpr double kResetPhase = 1.000000001;
constexpr double kResetIncrement = 0.000000001;
constexpr double kResetIncrementLimit = 0.00000001;
// Keeps the pulse's sign (its half) when the level is 0.
constexpr double kPulseOffset = 0.00001;
constexpr double kShapeWidthScale = 0.95;
constexpr double kMinPulseWidth = 0.05;
// Smoothing filter: frequency coefficient and damping.
constexpr double kSmoothFrequency = 0.5;
constexpr double kSmoothDamping = 0.85;
constexpr double kDcCoefficient = 0.0004;
// The blocker's state update dc += c (low - dc) as dc = (1 - c) dc + c low
// (equal up to rounding): the state waits for one multiply and one add.
constexpr double kDcKeep = 1.0 - kDcCoefficient;
// Two frames of it: dc <- (1 - c)^2 dc + (1 - c) c low1 + c low2.
constexpr double kDcKeepTwice = kDcKeep * kDcKeep;
constexpr double kDcKeepCoefficient = kDcKeep * kDcCoefficient;

// The oscillator's own unison factors per unit of detune, copies 0 to 4.
constexpr float kCopySteps[Generator_c::kUnisonCopies] = {0.0f, 0.0011f, 0.00056f, -0.0006f, -0.00117f};

// What every copy of one render call shares.
struct Shared {
    const float* level = nullptr;
    const float* pitch = nullptr;
    const float* shape = nullptr;
    const float* input = nullptr;  // modes 1 and 2
    float* output = nullptr;
    double limit = 0.25;  // baseIncrement ceiling, 0.5 / os
    double pulseShare = 0.5;
    float sawShare = 0.5f;
    float subGain = 0.0f;
    double pulseWidth = 1.0;
    bool source = false;
    int tickOffset = 0;  // frames of the current tick before the call
};

// What differs between copies.
struct PerCopy {
    const float* drift = nullptr;   // one drift value per control tick
    double frequencyScale = 0.0;    // 2 f / (rate x os) of the copy, before pitch
    std::uint32_t* bits = nullptr;  // its sync bit array, or null
};

// FM: the phase advances by max(input, 0) times the increment.
inline double fmFactor(float in) {
    if (!(in > 0.0f)) return 0.0;  // NaN too
    return std::min(in, OscAnalog3_c::kMaxFmFactor);
}

inline void refreshLevelOffset(State& s) { s.levelOffset = s.rampOffset * s.rampSlope + s.pulseLevel + s.subLevel; }

// Width and the half increments change only at cycle starts.
inline void updatePulseWidth(State& s) {
    double w = s.pulseWidthState;
    if (w > 1.0) w = 2.0 - w;
    if (w < kMinPulseWidth) w = 2.0 * kMinPulseWidth - w;
    const double lowest = std::clamp(2.0 * s.baseIncrement, kMinPulseWidth, 1.0);
    w = w < lowest ? lowest : std::min(w, 1.0);
    s.pulseWidthState = w;
    s.incrementA = s.baseIncrement / w;
    s.incrementB = 0.5 / (1.0 - 0.5 * w) * s.baseIncrement;
}

// What a control tick gives every copy alike: from the level and the shape
// of tick t.
struct TickValues {
    double pulse;
    double rampSlope;
    float sub;
    double pulseWidth;
};

inline TickValues tickValues(const Shared& sh, int t) {
    const float g = Generator_c::clampLevel(sh.level[t]);
    float shape = sh.shape[t];
    if (std::isnan(shape)) shape = 1.0f;
    return TickValues{std::fabs(g) * sh.pulseShare + kPulseOffset, -g * sh.sawShare, std::fabs(g) * sh.subGain,
                      (shape - 1.0) * kShapeWidthScale + sh.pulseWidth};
}

// The copy's phase step of tick t before the octave fold: the pitch with the
// copy's drift.
inline double rawIncrement(const Shared& sh, const PerCopy& pc, int t) {
    const float m = Generator_c::clampPitchOffset(pc.drift[t] + sh.pitch[t]);
    return Generator_c::pitchFactor(m) * pc.frequencyScale;
}

// One control tick of one copy: the shared values of a tick and the copy's
// step before the fold.
inline void controlTick(State& s, const Shared& sh, double raw, const TickValues& v) {
    s.baseIncrement = std::max(Generator_c::foldOctavesDown(raw, sh.limit), 0.0);
    s.pulseLevel = s.pulseLevel >= 0.0 ? v.pulse : -v.pulse;
    s.rampSlope = v.rampSlope;
    // The sub-oscillator keeps its half in the sign (a negative level must
    // not flip it at every tick).
    s.subLevel = std::signbit(s.subLevel) ? -v.sub : v.sub;
    s.pulseWidthState = v.pulseWidth;
    refreshLevelOffset(s);
}

inline void controlTick(State& s, const Shared& sh, const PerCopy& pc, int t, const TickValues& v) {
    controlTick(s, sh, rawIncrement(sh, pc, t), v);
}

// Hard sync at an output frame whose bit is set.
inline void syncRestart(State& s) {
    if (s.pulseLevel <= 0.0) {
        s.phase = 1.0;  // half B: the edge happens in this step
    } else {
        s.phase = 0.0;  // half A starts again
        s.increment = s.inHalfB ? s.incrementB : s.incrementA;
    }
}

// Position of an edge within its step, -1 (end of the step) .. 1 (start),
// from the overshoot past the edge and the step taken. A step of zero (a
// synced follower whose FM input held it still) puts the edge at the end.
inline float edgePosition(double overshoot, double last) {
    if (!(last > 0.0)) return -1.0f;
    const float e = static_cast<float>((2.0 * overshoot - last) / last);
    return std::clamp(e, -1.0f, 1.0f);
}

// Increment that finishes the new half on time although the phase was not
// rescaled: (1 - phase) / (1 / new - phase / old). Falls back to the new
// half's nominal increment where that is not a positive finite number (the
// step before the edge was zero, as in a synced FM follower).
inline double edgeIncrement(double phase, double nominalNew, double old) {
    const double r = (1.0 - phase) / (1.0 / nominalNew - phase / old);
    return (r > 0.0 && std::isfinite(r)) ? r : nominalNew;
}

// The waveform value of a step that starts at or past an edge. xPrevious:
// the value of the previous step; e: the last ordinary edge's position.
template <int Mode>
inline double edgeStep(State& s, const Shared& sh, const PerCopy& pc, double xPrevious, float& e, int frame) {
    s.rampOffset = -s.rampOffset - 1.0;
    s.pulseLevel = -s.pulseLevel;
    s.phase -= 1.0;
    double x;
    if (s.increment < kResetIncrementLimit) {
        x = (s.rampOffset + s.phase) * s.rampSlope + s.pulseLevel;
        updatePulseWidth(s);
        if (s.phase >= 1.0) {
            s.increment = s.inHalfB ? s.incrementB : s.incrementA;
            s.phase -= 1.0;
        } else {
            s.inHalfB = !s.inHalfB;
            s.increment = s.inHalfB ? s.incrementB : s.incrementA;
        }
    } else if (s.phase > 1.0) {
        // Skipped halves (FM faster than one half per step): drop the whole
        // ones so that the phase stays bounded.
        s.phase -= std::floor(s.phase);
        x = xPrevious;
    } else {
        if (sh.source && s.pulseLevel > 0.0 && pc.bits)
            pc.bits[frame / Generator_c::kSyncWordBits] |= 1u << (frame % Generator_c::kSyncWordBits);
        if (s.pulseLevel > 0.0) updatePulseWidth(s);
        const double last = Mode == Generator_c::kFrequencyModulation ? s.effectiveIncrement : s.increment;
        e = edgePosition(s.phase, last);
        const double t = s.rampOffset > -0.5 ? s.rampOffset + s.phase : -static_cast<double>(e);
        s.inHalfB = !s.inHalfB;
        x = s.rampSlope * t + e * s.pulseLevel;
        const double nominalNew = s.inHalfB ? s.incrementB : s.incrementA;
        const double old = Mode == Generator_c::kFrequencyModulation ? s.effectiveIncrement
                                                                     : (s.inHalfB ? s.incrementA : s.incrementB);
        s.increment = edgeIncrement(s.phase, nominalNew, old);
    }
    s.subPhase = !s.subPhase;
    if (s.subPhase) {
        s.subLevel = -s.subLevel;
        x += e * s.subLevel;
    } else {
        x += s.subLevel;
    }
    refreshLevelOffset(s);
    return x;
}

// The smoothing filter, per oversampled step:
//   high = x - low - D band;  band += F high;  low += F band
// Only low reaches the output, so high is never kept.
// Both kernels run it as a state update, (band, low) <- A (band, low) + B x,
// equal up to rounding: each new state is a sum of products of the old one,
// so that one step (and two oversampled steps at once) wait for a multiply
// and two adds instead of a chain of five operations.
struct SmoothStep {
    static constexpr double kF = kSmoothFrequency;
    static constexpr double kD = kSmoothDamping;
    // One step.
    static constexpr double a11 = 1.0 - kF * kD, a12 = -kF, b1 = kF;
    static constexpr double a21 = kF * (1.0 - kF * kD), a22 = 1.0 - kF * kF, b2 = kF * kF;
    // Two steps: A^2 and A B (the first step's input).
    static constexpr double m11 = a11 * a11 + a12 * a21, m12 = a11 * a12 + a12 * a22;
    static constexpr double m21 = a21 * a11 + a22 * a21, m22 = a21 * a12 + a22 * a22;
    static constexpr double p1 = a11 * b1 + a12 * b2, p2 = a21 * b1 + a22 * b2;
};

inline void smoothOne(double& band, double& low, double x) {
    using S = SmoothStep;
    const double b = band, l = low;
    band = (S::a11 * b + S::a12 * l) + S::b1 * x;
    low = (S::a21 * b + S::a22 * l) + S::b2 * x;
}

inline void smoothTwo(double& band, double& low, double x1, double x2) {
    using S = SmoothStep;
    const double b = band, l = low;
    band = (S::m11 * b + S::m12 * l) + (S::p1 * x1 + S::b1 * x2);
    low = (S::m21 * b + S::m22 * l) + (S::p2 * x1 + S::b2 * x2);
}

// One output frame of the smoothing filter as a state update,
// (band, low) <- F (band, low) + q, where F is A (no oversampling) or A^2
// (two steps) and q the frame's input term; and two frames at once,
// (band, low) <- F^2 (band, low) + (F q1 + q2). The scalar kernel takes its
// frames in pairs so that the state waits for one such update per two
// frames; the first frame's low value (its output) branches off the chain.
template <int Os>
struct FrameStep {
    using S = SmoothStep;
    static constexpr double f11 = Os == 2 ? S::m11 : S::a11, f12 = Os == 2 ? S::m12 : S::a12;
    static constexpr double f21 = Os == 2 ? S::m21 : S::a21, f22 = Os == 2 ? S::m22 : S::a22;
    static constexpr double g11 = f11 * f11 + f12 * f21, g12 = f11 * f12 + f12 * f22;
    static constexpr double g21 = f21 * f11 + f22 * f21, g22 = f21 * f12 + f22 * f22;
    // The input term of one frame from its steps' waveform values.
    static void input(const double* x, double& q1, double& q2) {
        if constexpr (Os == 2) {
            q1 = S::p1 * x[0] + S::b1 * x[1];
            q2 = S::p2 * x[0] + S::b2 * x[1];
        } else {
            q1 = S::b1 * x[0];
            q2 = S::b2 * x[0];
        }
    }
    // A pair of frames whose 2 Os steps fall within one half of the wave
    // (no edge): its waveform values step by d = increment x slope from x0,
    // the first step's, so that each frame's input term is s x0 + w d and
    // the pair's inputs to the update, (F q1 + q2 with the second frame's),
    // are linear in x0 and d too (equal up to rounding).
    static constexpr double s1 = Os == 2 ? S::p1 + S::b1 : S::b1, s2 = Os == 2 ? S::p2 + S::b2 : S::b2;
    static constexpr double w1 = Os == 2 ? S::b1 : 0.0, w2 = Os == 2 ? S::b2 : 0.0;
    static constexpr double bandX = f11 * s1 + f12 * s2 + s1, bandD = f11 * w1 + f12 * w2 + Os * s1 + w1;
    static constexpr double lowX = f21 * s1 + f22 * s2 + s2, lowD = f21 * w1 + f22 * w2 + Os * s2 + w2;
    // The pair's last step, counted from its first.
    static constexpr int lastStep = 2 * Os - 1;
};

// ---- one copy (OscAnalog3Scalar.inc), plainly and with fused multiply-adds.

namespace scalar_plain {
#include "modules/generators/OscAnalog3Scalar.inc"
}  // namespace scalar_plain

ZARVEL_FUSED_BEGIN
namespace scalar_fused {
#include "modules/generators/OscAnalog3Scalar.inc"
}  // namespace scalar_fused
ZARVEL_FUSED_END

// ---- the five copies side by side (OscAnalog3Unison.inc), one kernel per
// vector width. The wider ones are compiled for their instruction set only
// and chosen at run time when the CPU has it, so the plug-in still loads on
// any x86-64 CPU. Within each width no multiply and add is fused.

#if ZARVEL_UNISON_KERNELS

#define ZARVEL_UNROLL_VECTORS _Pragma("GCC unroll 8")

namespace unison_sse2 {
#define ZARVEL_UNISON_WIDTH 2
#include "modules/generators/OscAnalog3Unison.inc"
#undef ZARVEL_UNISON_WIDTH
}  // namespace unison_sse2

#if ZARVEL_UNISON_WIDE
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace unison_avx {
#define ZARVEL_UNISON_WIDTH 4
#include "modules/generators/OscAnalog3Unison.inc"
#undef ZARVEL_UNISON_WIDTH
}  // namespace unison_avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif
namespace unison_avx512 {
#define ZARVEL_UNISON_WIDTH 8
#include "modules/generators/OscAnalog3Unison.inc"
#undef ZARVEL_UNISON_WIDTH
}  // namespace unison_avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif  // ZARVEL_UNISON_WIDE

#undef ZARVEL_UNROLL_VECTORS

#endif  // ZARVEL_UNISON_KERNELS

}  // namespace

// What the scalar and the vector path set up alike.
struct OscAnalog3_c::Setup {
    // Takes the output bus (and in modes 1 and 2 the input bus) and fills
    // what every copy shares; false when nothing can be rendered.
    static bool begin(OscAnalog3_c& o, Shared& sh, int count) {
        if (!o.beginBuses(count, sh.output, sh.input)) return false;
        sh.level = o.levelStream_;
        sh.pitch = o.pitchStream_;
        sh.shape = o.shapeStream_;
        sh.limit = 0.5 / o.oversampling_;
        sh.pulseShare = o.pulseShare_;
        sh.sawShare = o.sawShare_;
        sh.subGain = o.subGain_;
        sh.pulseWidth = o.pulseWidth_;
        sh.source = o.syncSource_;
        sh.tickOffset = o.tickOffset_;
        return true;
    }
    // 2 f / (rate x os) at the current unison factor.
    static double frequencyScale(const OscAnalog3_c& o) {
        return o.noteFrequency_ * static_cast<double>(o.unisonFactor_) * o.inverseRate_ / o.oversampling_ * 2.0;
    }
};

OscAnalog3_c::OscAnalog3_c() : Generator_c(false), vectorWidth_(widestVectorWidth()) { resetOscillator(); }

OscAnalog3_c::~OscAnalog3_c() = default;

void OscAnalog3_c::setSampleRate(float rate) {
    Generator_c::setSampleRate(rate);
    drift_.setSampleRate(rate);
    oversampling_ = rate >= kOversamplingLimitHz ? 1 : 2;
    inverseRate_ = safeDivideDouble(1.0, rate);
}

void OscAnalog3_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kWaveform].defineNumber("Waveform", "%", 0.0f, 0, 100, 2, 50);
        p[kPulseWidth].defineNumber("PulseWidth", "%", 0.0f, 5, 100, 2, 100);
        p[kUnusedMode].defineList("Unused Mode", "", 0, 2, 1, 2, kUnusedModeTable);
        p[kOctave].defineNumber("Octave", "", 0.0f, -2, 7, 0, 0);
        p[kSemitone].defineNumber("Semitone", "", 0.0f, -11, 11, 0, 0);
        p[kTrack].defineSwitch("Track", 1);
        p[kCent].defineNumber("Cent", "cent", 0.0f, -99, 99, 0, 0);
        p[kUnused10].defineNumber("", "%", 0.0f, 50, 150, 2, 100);
        p[kUnused11].defineNumber("", "%", 0.0f, 1, 3, 0, 2);
        p[kSpread].defineNumber("Spread", "cent", 4.0f, 0, 5000, 2, 0);
        p[kFreeRun].defineSwitch("FreeRun", 0);
        p[kSubOscVol].defineNumber("SubOsc Vol", "%", 0.0f, 0, 100, 2, 0);
        endDefinition();
    }
    refresh();
}

void OscAnalog3_c::checkReady() {
    ready_.store(set_ != nullptr && levelStream_ && pitchStream_ && shapeStream_ && sampleRate_ > kMinSampleRateHz);
}

void OscAnalog3_c::updateParameters(int, int, int) { refreshDerived(); }

void OscAnalog3_c::refreshDerived() {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    pulseWidth_ = p[kPulseWidth].value();
    pulseShare_ = p[kWaveform].value();
    sawShare_ = 1.0f - pulseShare_;
    const float sub = p[kSubOscVol].value();
    subGain_ = sub * sub;
}

void OscAnalog3_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Generator_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    updateParameters(kNoteStart, currentRow_, -1);
    noteFrequency_ = Generator_c::noteFrequency(lastNote_.key, kTrack, kOctave, kSemitone, kCent);
    if (!currentParameters_[kFreeRun].isOn() && !(retrigger && legato)) resetOscillator();
}

void OscAnalog3_c::resetOscillator() {
    State s = work_;
    s.phase = kResetPhase;
    s.increment = kResetIncrement;
    s.effectiveIncrement = kResetIncrement;
    s.inHalfB = true;
    s.subLevel = subGain_;
    s.rampOffset = 0.0;
    s.pulseLevel = -1.0;
    s.subPhase = true;
    s.filterBand = s.filterLow = 0.0;
    s.dcState = 0.0;
    s.pulseWidthState = 1.0;
    s.baseIncrement = 1.0;
    refreshLevelOffset(s);
    work_ = s;
    for (State& c : copies_) c = s;
}

float OscAnalog3_c::copyFactor(int copy, float detune) {
    if (copy < 0 || copy >= kUnisonCopies) return 1.0f;
    return 1.0f + kCopySteps[copy] * detune;
}

bool OscAnalog3_c::vectorKernelAvailable() const { return widestVectorWidth() > 0; }

int OscAnalog3_c::widestVectorWidth() {
#if ZARVEL_UNISON_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx")) return 4;
    return 2;
#elif ZARVEL_UNISON_KERNELS
    return 2;
#else
    return 0;
#endif
}

void OscAnalog3_c::setVectorWidth(int lanes) {
    const int widest = widestVectorWidth();
    vectorWidth_ = widest;
    for (int w : {2, 4, 8})
        if (w == lanes && w <= widest) vectorWidth_ = w;
}

bool OscAnalog3_c::render(int count) {
    unisonFactor_ = 1.0f;
    renderCopy(count, 0);
    return false;
}

bool OscAnalog3_c::renderPlain(int count, int copy) { return renderWorking(count, copy, false); }

bool OscAnalog3_c::renderCopy(int count, int copy) {
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
    if (syncSource_) clearSyncBits(count, copy);
    currentSyncBits_ = syncBitArray(copy);
    if (renderMode_ == kPlain && !syncFollower_) return renderPlain(count, copy);
    return renderWorking(count, copy, syncFollower_);
}

bool OscAnalog3_c::renderWorking(int count, int copy, bool follower) {
    count = std::min(count, kChunkFrames);
    if (count <= 0 || !isReady() || renderMode_ < kPlain || renderMode_ > kRingModulation) return false;
    Shared sh;
    if (!Setup::begin(*this, sh, count)) return false;

    float curve[kTicksPerChunk];
    driftCurve(drift_, curve, count, copy);
    PerCopy pc;
    pc.drift = curve;
    pc.frequencyScale = Setup::frequencyScale(*this);
    pc.bits = syncBitArray(copy);

    // FM keeps the plain build: there the phase follows the input through
    // the edge increment's divisions, which magnify a rounding difference.
    const bool fused = fused_ && renderMode_ != kFrequencyModulation;
    const auto run = fused ? (follower ? &scalar_fused::runScalarMode<true> : &scalar_fused::runScalarMode<false>)
                           : (follower ? &scalar_plain::runScalarMode<true> : &scalar_plain::runScalarMode<false>);
    run(renderMode_, work_, sh, pc, count, oversampling_);
    commitOutput();
    return false;
}

bool OscAnalog3_c::renderUnison(int count, float detune) {
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
#if ZARVEL_UNISON_KERNELS
    if (vectorKernel_ && vectorWidth_ > 0 && isReady() && renderMode_ >= kPlain && renderMode_ <= kRingModulation) {
        Shared sh;
        if (!Setup::begin(*this, sh, count)) return false;
        // Copies render in turn from one drift curve: copy c hears ticks
        // c x ticks .. (c + 1) x ticks - 1 of this pass.
        float curve[kUnisonCopies][kTicksPerChunk];
        PerCopy pc[kUnisonCopies];
        for (int c = 0; c < kUnisonCopies; ++c) {
            if (syncSource_) clearSyncBits(count, c);
            driftCurve(drift_, curve[c], count, c);
            pc[c].drift = curve[c];
            unisonFactor_ = copyFactor(c, detune);
            pc[c].frequencyScale = Setup::frequencyScale(*this);
            pc[c].bits = syncBitArray(c);
        }
        unisonFactor_ = 1.0f;
        switch (vectorWidth_) {
#if ZARVEL_UNISON_WIDE
            case 8:
                unison_avx512::runUnison(renderMode_, syncFollower_, copies_, sh, pc, count, oversampling_);
                break;
            case 4:
                unison_avx::runUnison(renderMode_, syncFollower_, copies_, sh, pc, count, oversampling_);
                break;
#endif
            default:
                unison_sse2::runUnison(renderMode_, syncFollower_, copies_, sh, pc, count, oversampling_);
                break;
        }
        work_ = copies_[kUnisonCopies - 1];
        commitOutput();
        return false;
    }
#endif
    for (int c = 0; c < kUnisonCopies; ++c) {
        work_ = copies_[c];
        unisonFactor_ = copyFactor(c, detune);
        renderCopy(count, c);
        copies_[c] = work_;
    }
    unisonFactor_ = 1.0f;
    return false;
}
