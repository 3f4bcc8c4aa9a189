#include "modules/variators/FilterXM.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "modules/variators/VariatorMath.h"

using variator::clampControl;
using variator::powerOfTwoPoly;

namespace {

constexpr const char* kTypeTable = "LP12LP24HP12HP24BP12BP24FLAT";
constexpr int kTypeWidth = 4;
constexpr int kCutoffMinHz = 25;
constexpr int kCutoffMaxHz = 22000;
constexpr float kCutoffCurve = 4.0f;
constexpr float kPerHz = 0.0000454545f;      // 1 / 22000
constexpr float kControlPerLn = 0.1442695f;  // 1 / (10 ln 2)
constexpr float kPercent = 0.01f;

constexpr float kReferenceRate = 44100.0f;
constexpr float kRateFactorMax = 0.2f;
constexpr float kRateFactorMin = 0.02f;
// Cutoff smoothing per tick: m = E(10h - 5) x 0.0525 x rate factor + 0.8 m,
// with h at most 0.93; a fresh note starts it at E(10h - 5) / 32.
constexpr float kCutoffStreamMax = 0.93f;
constexpr double kCutoffScale = 0.0525;
constexpr double kCutoffKeep = 0.8;
constexpr double kFreshScale = 0.03125;
// One-pole coefficient v = 1 - (1 - m)^2 within these bounds.
constexpr double kCoefMin = 0.00001;
constexpr double kCoefMax = 1.0;

// Two filters' doubles side by side: each lane takes the same operations as
// a filter alone, so that a pair renders what each renders alone.
#if defined(__GNUC__) || defined(__clang__)
#define ZARVEL_XM_PAIRS 1
typedef double Lanes __attribute__((vector_size(2 * sizeof(double))));
typedef long long LaneBits __attribute__((vector_size(2 * sizeof(long long))));
inline Lanes magnitude(Lanes z) { return (Lanes)((LaneBits)z & ~(LaneBits)(Lanes{-0.0, -0.0})); }
#else
#define ZARVEL_XM_PAIRS 0
#endif
inline double magnitude(double z) { return std::fabs(z); }

template <class V>
inline V shapeOf(V z) {
    return (magnitude(z) + 0.6 * z * z + 3.3) * z * 0.33 / (z * z + 1.1);
}

// The one-pole sections and the shaped feedback over one frame: y of the
// response R from the input x. The high-pass terms c, d, e, f are those of
// the tick (unused by the low-pass responses).
template <int R, class V>
inline V stepOf(V x, V& fb, V& s1, V& s2, V& s3, V& s4, V v, V loop, V gain, V c, V d, V e, V f) {
    using Response = FilterXM_c::Response;
    V y;
    if constexpr (R == Response::kLP12 || R == Response::kLP24 || R == Response::kBP12 || R == Response::kBP24 ||
                  R == Response::kFLAT) {
        (void)gain, (void)c, (void)d, (void)e, (void)f;
        const V flat = x + fb;
        s1 += (flat - s1) * v;
        s2 += (s1 - s2) * v;
        fb = shapeOf((s1 - s2) * loop);
        if constexpr (R == Response::kLP24 || R == Response::kBP24) {
            s3 += (s2 - s3) * v;
            s4 += (s3 - s4) * v;
        }
        if constexpr (R == Response::kLP12)
            y = s2;
        else if constexpr (R == Response::kLP24)
            y = s4;
        else if constexpr (R == Response::kBP12)
            y = s1 - s2;
        else if constexpr (R == Response::kBP24)
            y = s3 - s4;
        else
            y = flat;
    } else if constexpr (R == Response::kHP12) {
        (void)v, (void)loop, (void)s3, (void)s4, (void)f;
        const V r = x + fb - s1;
        const V tt = s2 + (r - s2) * c;
        fb = shapeOf(e * tt) * gain;
        y = (r - s2) * d;
        s1 += r * c;
        s2 = tt;
    } else {
        static_assert(R == Response::kHP24);
        (void)v, (void)loop, (void)d;
        const V r = x + fb - s1;
        const V tt = s2 + (r - s2) * c;
        fb = shapeOf(f * tt) * gain;
        const V w = r - s2 - s3 - s4;
        y = w * e;
        s1 += r * c;
        s4 += w * c;
        s3 += (r - s2 - s3) * c;
        s2 = tt;
    }
    return y;
}

}  // namespace

double FilterXM_c::shape(double z) { return shapeOf(z); }

double FilterXM_c::resonanceGain(double res) {
    if (res < 0.25) return 8.0 * res;
    const double over = res - 0.25;
    return over * over * 8.3 + 2.0;
}

// ---------------------------------------------------------------- set-up

void FilterXM_c::setSampleRate(float rate) {
    if (rate > 0.0f)
        cutoffRateFactor_ = std::clamp(kRateFactorMax / rate * kReferenceRate, kRateFactorMin, kRateFactorMax);
    Part_c::setSampleRate(rate);
}

void FilterXM_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOffOn].defineSwitch("OffOn", 1);
    p[kType].defineList("Type ", "", kLP12, kFLAT, kTypeWidth, kLP12, kTypeTable);
    p[kCutoffHz].defineNumber("Cutoff", "", kCutoffCurve, kCutoffMinHz, kCutoffMaxHz, 0, kCutoffMaxHz);
    p[kResonancePercent].defineNumber("Resonance", "", 0.0f, 0, 100, 0, 0);
    p[kCutKeyF].defineNumber("Cut KeyF", "", 0.0f, 0, 100, 2, 0);
    p[kSlope].defineNumber("Slope", "", kCutoffCurve, 0, 100, 2, 100);
    endDefinition();
}

float FilterXM_c::getControlValue(int kind) const {
    if (kind == 0) return cutoffControl_.load(std::memory_order_relaxed);
    if (kind == 1) return resonanceControl_.load(std::memory_order_relaxed);
    return 0.0f;
}

void FilterXM_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const float fraction = applyKeyTracking(p[kCutoffHz].value() * kPerHz, p[kCutKeyF].value());
    cutoffFraction_.store(fraction, std::memory_order_relaxed);
    resonanceControl_.store(p[kResonancePercent].value() * kPercent, std::memory_order_relaxed);
    cutoffControl_.store(std::log(fraction) * kControlPerLn + 1.0f, std::memory_order_relaxed);
    type_.store(p[kType].intValue(), std::memory_order_relaxed);
}

void FilterXM_c::startNote(int row, Note_c note, bool retrigger) {
    VariatorTone_c::startNote(row, note, retrigger);
    if (!retrigger) {
        pan_ = 1.0f;
        level_ = 0.0f;
        levelSlope_ = 0.0f;
        // The cutoff stream holds the note's own values only once the voice
        // renders (its arrays are shared by all voices): taken then.
        freshStart_ = cutoffBound_;
        fb_ = s1_ = s2_ = s3_ = s4_ = 0.0;
    }
    if (!cutoffBound_) {
        level_ = 1.0f;
        pan_ = 1.0f;
    }
}

void FilterXM_c::checkReady() {
    bool ready = sampleRate_ > kMinimumRate;
    if (cutoffBound_) ready = ready && streams_[kCutoff] && streams_[kResonance] && streams_[kLevel] && streams_[kPan];
    ready_.store(ready);
}

// ---------------------------------------------------------------- render

template <int R>
void FilterXM_c::highPassTerms(Tick& t, double c) {
    t.c = c;
    if constexpr (R == kHP12) {
        t.d = (1.0 - 0.3 * c) * (1.2 - t.res);
        t.e = 1.0 - 0.4 * c * c;
    } else if constexpr (R == kHP24) {
        t.e = (1.0 - 0.5 * t.res) * (1.0 - 0.8 * c);
        t.f = 1.0 - 0.4 * c * c;
    }
}

// The tick that begins at frame base of the call (modulated kernels): its
// coefficients into t, the level ramp and pan; the streams move on by one.
template <int R>
void FilterXM_c::beginTick(Tick& t, int base, float level, Streams& in) {
    t.res = clampControl(*in.resonance++, 0.0f, 1.0f);
    t.gain = resonanceGain(t.res);
    const double h = clampControl(*in.cutoff++, 0.0f, kCutoffStreamMax);
    // A tick that began in the call before keeps its smoothed cutoff,
    // ramp and pan; the terms are worked out again from them.
    const bool continues = tickContinues(base);
    if (!continues)
        smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kCutoffScale * cutoffRateFactor_ +
                                             smoothedCutoff_ * kCutoffKeep);
    const double open = 1.0 - smoothedCutoff_;
    t.v = clampControl(1.0 - open * open, kCoefMin, kCoefMax);
    levelTarget_ = *in.levels++;
    if (continues) {
        ++in.pans;
    } else {
        levelSlope_ = (levelTarget_ - level) * kRampPerSample;
        pan_ = smoothPan(pan_, *in.pans++);
    }
    highPassTerms<R>(t, 0.98 * t.v + 0.02);
}

template <int R, bool Modulated>
void FilterXM_c::kernel(int count, const float* in, float* left, float* right) {
    double fb = fb_, s1 = s1_, s2 = s2_, s3 = s3_, s4 = s4_;
    Streams streams{streams_[kCutoff], streams_[kResonance], streams_[kLevel], streams_[kPan]};
    Tick t;
    if constexpr (!Modulated) {
        // Held inside the range the modulated kernels reach: a key-tracked
        // fraction above 1 would make the one-pole sections unstable.
        const double fraction =
            clampControl<double>(cutoffFraction_.load(std::memory_order_relaxed), kCoefMin, kCoefMax);
        t.res = clampControl(resonanceControl_.load(std::memory_order_relaxed), 0.0f, 1.0f);
        t.gain = resonanceGain(t.res);
        t.v = fraction;
        highPassTerms<R>(t, fraction);
        levelSlope_ = 0.0f;
    }
    float level = level_;
    for (int base = 0, end = 0; base < count; base = end) {
        if constexpr (Modulated) beginTick<R>(t, base, level, streams);
        const float slope = levelSlope_;
        const float pan = pan_;
        const double loop = (t.v + 1.0) * t.gain;
        end = Modulated ? tickEnd(base, count) : count;
        for (int i = base; i < end; ++i) {
            level += slope;
            const double y =
                stepOf<R>(static_cast<double>(in[i]), fb, s1, s2, s3, s4, t.v, loop, t.gain, t.c, t.d, t.e, t.f);
            const auto out = static_cast<float>(y);
            left[i] += (2.0f - pan) * level * out;
            right[i] += level * pan * out;
        }
    }
    level_ = level;
    fb_ = fb;
    s1_ = s1;
    s2_ = s2;
    s3_ = s3;
    s4_ = s4;
}

// Modulated filters of the response R side by side over the same ticks
// (the same tick offset), in Pairs pairs of lanes: the ticks' terms each as
// kernel() works them out, the frames in lanes, the pairs' recurrences
// overlapping. A lane past the n filters runs the last one's values again;
// what it renders is not kept.
template <int R, int Pairs>
void FilterXM_c::lanesKernel(FilterXM_c* const* filters, const LaneBuses* buses, int n, int count) {
#if ZARVEL_XM_PAIRS
    constexpr int kLanes = 2 * Pairs;
    FilterXM_c* f[kLanes];
    const float* in[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        f[j] = filters[j < n ? j : n - 1];
        in[j] = buses[j < n ? j : n - 1].in;
    }
    Lanes fb[Pairs], s1[Pairs], s2[Pairs], s3[Pairs], s4[Pairs];
    for (int p = 0; p < Pairs; ++p) {
        const FilterXM_c& a = *f[2 * p];
        const FilterXM_c& b = *f[2 * p + 1];
        fb[p] = Lanes{a.fb_, b.fb_};
        s1[p] = Lanes{a.s1_, b.s1_};
        s2[p] = Lanes{a.s2_, b.s2_};
        s3[p] = Lanes{a.s3_, b.s3_};
        s4[p] = Lanes{a.s4_, b.s4_};
    }
    Streams streams[kLanes];
    float level[kLanes];
    for (int j = 0; j < n; ++j) {
        const FilterXM_c& x = *f[j];
        streams[j] = Streams{x.streams_[kCutoff], x.streams_[kResonance], x.streams_[kLevel], x.streams_[kPan]};
        level[j] = x.level_;
    }
    Tick t[kLanes];
    for (int base = 0, end = 0; base < count; base = end) {
        float slope[kLanes], pan[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            if (j < n) {
                f[j]->template beginTick<R>(t[j], base, level[j], streams[j]);
                slope[j] = f[j]->levelSlope_;
                pan[j] = f[j]->pan_;
            } else {
                t[j] = t[n - 1];
            }
        }
        Lanes v[Pairs], gain[Pairs], loop[Pairs], c[Pairs], d[Pairs], e[Pairs], g[Pairs];
        for (int p = 0; p < Pairs; ++p) {
            const Tick& ta = t[2 * p];
            const Tick& tb = t[2 * p + 1];
            v[p] = Lanes{ta.v, tb.v};
            gain[p] = Lanes{ta.gain, tb.gain};
            loop[p] = (v[p] + 1.0) * gain[p];
            c[p] = Lanes{ta.c, tb.c};
            d[p] = Lanes{ta.d, tb.d};
            e[p] = Lanes{ta.e, tb.e};
            g[p] = Lanes{ta.f, tb.f};
        }
        end = f[0]->tickEnd(base, count);
        for (int i = base; i < end; ++i) {
            Lanes y[Pairs];
            for (int p = 0; p < Pairs; ++p) {
                const Lanes x = {static_cast<double>(in[2 * p][i]), static_cast<double>(in[2 * p + 1][i])};
                y[p] = stepOf<R>(x, fb[p], s1[p], s2[p], s3[p], s4[p], v[p], loop[p], gain[p], c[p], d[p], e[p], g[p]);
            }
            // In the filters' order: those that share an output bus add to
            // it as they would one after the other.
            for (int j = 0; j < n; ++j) {
                level[j] += slope[j];
                const auto out = static_cast<float>(y[j / 2][j % 2]);
                buses[j].left[i] += (2.0f - pan[j]) * level[j] * out;
                buses[j].right[i] += level[j] * pan[j] * out;
            }
        }
    }
    for (int j = 0; j < n; ++j) {
        FilterXM_c& x = *f[j];
        const int p = j / 2, l = j % 2;
        x.level_ = level[j];
        x.fb_ = fb[p][l];
        x.s1_ = s1[p][l];
        x.s2_ = s2[p][l];
        x.s3_ = s3[p][l];
        x.s4_ = s4[p][l];
    }
#else
    (void)filters, (void)buses, (void)n, (void)count;
#endif
}

const FilterXM_c::Kernel FilterXM_c::kModulated[7] = {
    &FilterXM_c::kernel<kLP12, true>, &FilterXM_c::kernel<kLP24, true>, &FilterXM_c::kernel<kHP12, true>,
    &FilterXM_c::kernel<kHP24, true>, &FilterXM_c::kernel<kBP12, true>, &FilterXM_c::kernel<kBP24, true>,
    &FilterXM_c::kernel<kFLAT, true>,
};

#define ZARVEL_XM_LANES(pairs)                                                              \
    {                                                                                       \
        &FilterXM_c::lanesKernel<kLP12, pairs>, &FilterXM_c::lanesKernel<kLP24, pairs>,     \
            &FilterXM_c::lanesKernel<kHP12, pairs>, &FilterXM_c::lanesKernel<kHP24, pairs>, \
            &FilterXM_c::lanesKernel<kBP12, pairs>, &FilterXM_c::lanesKernel<kBP24, pairs>, \
            &FilterXM_c::lanesKernel<kFLAT, pairs>,                                         \
    }
const FilterXM_c::LanesKernel FilterXM_c::kLaneKernels[2][7] = {ZARVEL_XM_LANES(1), ZARVEL_XM_LANES(2)};
#undef ZARVEL_XM_LANES

void FilterXM_c::takeFreshStart() {
    if (freshStart_ && streams_[kCutoff]) {
        const double h = clampControl(streams_[kCutoff][0], 0.0f, 1.0f);
        smoothedCutoff_ = static_cast<float>(powerOfTwoPoly(10.0 * h - 5.0) * kFreshScale);
    }
    freshStart_ = false;
}

void FilterXM_c::render(int count) {
    if (!isReady() || !input_ || !outputA_ || count < 0) return;
    float* in = nullptr;
    if (!input_->monoReadPointer(&in, false, count)) return;
    renderFrom(in, count);
}

void FilterXM_c::renderMono(const float* in, int count) {
    if (!isReady() || !input_ || !outputA_ || !in || count < 0) return;
    renderFrom(in, count);
}

void FilterXM_c::renderFrom(const float* in, int count) {
    float* left = nullptr;
    float* right = nullptr;
    if (!outputA_->stereoWritePointers(&left, &right, count)) return;
    takeFreshStart();
    const int type = type_.load(std::memory_order_relaxed);
    if (cutoffBound_) {
        if (type >= kLP12 && type <= kFLAT) (this->*kModulated[type - kLP12])(count, in, left, right);
    } else if (type == kLP12) {
        kernel<kLP12, false>(count, in, left, right);
    } else if (type == kHP12) {
        kernel<kHP12, false>(count, in, left, right);
    } else if (type == kBP12) {
        kernel<kBP12, false>(count, in, left, right);
    }
    outputA_->commitStereo();
}

bool FilterXM_c::rendersModulated() const {
    const int type = type_.load(std::memory_order_relaxed);
    return isReady() && cutoffBound_ && input_ && outputA_ && type >= kLP12 && type <= kFLAT;
}

// Whether this filter can run in lanes beside first (itself included): both
// modulated with one response over the same ticks, and an output that adds
// its writes as they come (a six-channel one adds them at its commit, which
// filters sharing it would make one).
bool FilterXM_c::goesBeside(const FilterXM_c& first) const {
    return ZARVEL_XM_PAIRS && rendersModulated() && first.rendersModulated() && !outputA_->isSix() &&
           type_.load(std::memory_order_relaxed) == first.type_.load(std::memory_order_relaxed) &&
           tickOffset() == first.tickOffset();
}

bool FilterXM_c::pairs(const FilterXM_c& a, const FilterXM_c& b) {
    // Each reads its own input and neither writes what the other reads.
    return &a != &b && a.goesBeside(a) && b.goesBeside(a) && a.input_ != b.input_ && a.outputA_ != b.input_ &&
           b.outputA_ != a.input_ && a.outputA_ != a.input_ && b.outputA_ != b.input_;
}

bool FilterXM_c::renderPair(FilterXM_c& a, FilterXM_c& b, int count) {
    if (count <= 0 || !pairs(a, b)) return false;
    float* inA = nullptr;
    float* inB = nullptr;
    if (!a.input_->monoReadPointer(&inA, false, count) || !b.input_->monoReadPointer(&inB, false, count)) return false;
    FilterXM_c* const filters[2] = {&a, &b};
    const float* const in[2] = {inA, inB};
    return renderLanes(filters, in, 2, count);
}

bool FilterXM_c::renderSideBySide(FilterXM_c* const* filters, const float* const* in, int n, int count) {
    if (count <= 0 || n < 2 || n > 4) return false;
    for (int i = 0; i < n; ++i) {
        if (!in[i] || !filters[i]->goesBeside(*filters[0])) return false;
        for (int j = 0; j < i; ++j)
            if (filters[j] == filters[i]) return false;
    }
    return renderLanes(filters, in, n, count);
}

// Each filter's output bus handed out once (filters that share one take the
// same pointers), the lanes run, each bus committed once.
bool FilterXM_c::renderLanes(FilterXM_c* const* filters, const float* const* in, int n, int count) {
    LaneBuses buses[4];
    InBuffer2_c* opened[4] = {};
    int openedCount = 0;
    const auto commitOpened = [&] {
        for (int k = 0; k < openedCount; ++k) opened[k]->commitStereo();
    };
    for (int i = 0; i < n; ++i) {
        InBuffer2_c* bus = filters[i]->outputA_;
        buses[i].in = in[i];
        int j = 0;
        while (j < i && filters[j]->outputA_ != bus) ++j;
        if (j < i) {
            buses[i].left = buses[j].left;
            buses[i].right = buses[j].right;
        } else if (bus->stereoWritePointers(&buses[i].left, &buses[i].right, count)) {
            opened[openedCount++] = bus;
        } else {
            commitOpened();
            return false;
        }
    }
    for (int i = 0; i < n; ++i) filters[i]->takeFreshStart();
    kLaneKernels[n > 2 ? 1 : 0][filters[0]->type_.load(std::memory_order_relaxed) - kLP12](filters, buses, n, count);
    commitOpened();
    return true;
}

void FilterXM_c::mixToOutput(int count) { renderPanned(count, streams_[kLevel], streams_[kPan], level_, pan_); }
