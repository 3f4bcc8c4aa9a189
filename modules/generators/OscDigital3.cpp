#include "modules/generators/OscDigital3.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/CpuGathers.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"
#include "modules/wave/WaveROM3C.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The wide build of the single copy's kernel: GCC and clang on x86-64
// outside Windows, where the target regions and the CPU check exist.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) && !defined(_WIN32)
#define ZARVEL_WIDE_READS 1
#include <immintrin.h>
#if defined(__clang__)
#define ZARVEL_WIDE_READS_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZARVEL_WIDE_READS_END _Pragma("clang attribute pop")
#else
#define ZARVEL_WIDE_READS_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZARVEL_WIDE_READS_END _Pragma("GCC pop_options")
#endif
#else
#define ZARVEL_WIDE_READS 0
#endif

namespace {

constexpr double kTableLength = WaveBase_c::kTableSize;
constexpr double kHalfTable = kTableLength / 2.0;
constexpr int kSemitonesPerZone = WaveROM3_c::kZoneStep;

// What every copy of one render call shares.
struct Shared {
    const float* level = nullptr;
    const float* pitch = nullptr;
    const float* shape = nullptr;
    const float* input = nullptr;  // modes 1 and 2
    float* output = nullptr;
    WaveROM3C_c* rom = nullptr;
    int row = 0;  // the ROM's slot: the layer
    int key = 0;  // the note's pitch in scale steps
    bool source = false;
    int tickOffset = 0;  // frames of the current tick before the call
    bool quads = false;  // a copy reads its table several frames at a time
};

// One copy's running state within a call.
struct Lane {
    double phase = 0.0;      // 0..kTableLength
    float increment = 0.0f;  // table samples per frame before pitch modulation
    int zone = 0;            // pitch-modulation zone of the table
    int entry = -1;          // the ROM's note table entry of the zone, -1: silent
    const float* table = nullptr;   // taken from the ROM (acquireNoteTable)
    const float* drift = nullptr;   // one drift value per control tick
    std::uint32_t* bits = nullptr;  // its sync bit array (sources only), or null
};

// What a control tick sets for one copy: the level, the phase step and the
// skewed table position as slope x phase + offset, one pair per half cycle.
struct TickValues {
    float gain = 0.0f;
    double step = 0.0;
    double lowSlope = 1.0;
    double highSlope = 1.0;
    double highOffset = 0.0;
};

inline double skewOf(float shape) {
    if (std::isnan(shape)) return 1.0;
    return std::clamp(shape, OscDigital3_c::kMinSkew, OscDigital3_c::kMaxSkew);
}

// The table of a copy whose pitch entered zone z (out of line: the ticks
// that keep their zone stay small enough to inline).
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
void changeZone(Lane& l, const Shared& sh, int z) {
    l.zone = z;
    float unusedFactor = 1.0f;
    const float* next = WaveROM3_c::silentTable();
    if (sh.rom->lookUpNote(sh.row, sh.key + kSemitonesPerZone * z, l.entry, unusedFactor))
        next = sh.rom->acquireNoteTable(sh.row, l.entry);
    sh.rom->releaseTable(l.table);
    l.table = next;
}

// One control tick of a copy: level, drift plus pitch (a zone change takes
// the table of the note 3 x zone steps away and gives the last back; its
// factor is not used), step and skew. Plain and ring steps fold below one table length; an FM step
// folds per frame after the input has scaled it.
template <int Mode>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline TickValues controlTick(Lane& l, const Shared& sh, int t) {
    TickValues v;
    v.gain = Generator_c::clampLevel(sh.level[t]);
    const float o = Generator_c::clampPitchOffset(l.drift[t] + sh.pitch[t]);
    const int z = static_cast<int>(o * OscDigital3_c::kZonesPerOffset);
    if (z != l.zone) [[unlikely]]
        changeZone(l, sh, z);
    v.step = Generator_c::pitchFactor(o) * l.increment;
    if constexpr (Mode != Generator_c::kFrequencyModulation)
        v.step = std::max(Generator_c::foldOctavesDown(v.step, kTableLength), 0.0);
    const double d = skewOf(sh.shape[t]);
    // First half: d x phase; second half: 512 d + (2 - d)(phase - 512).
    v.lowSlope = d;
    v.highSlope = 2.0 - d;
    v.highOffset = kTableLength * (d - 1.0);
    return v;
}

// An FM phase step of any sign and size folded by octaves below one table
// length; NaN (0 x an infinite step) counts as 0.
inline double foldFmStep(double t) {
    return t >= 0.0 ? Generator_c::foldOctavesDown(t, kTableLength) : -Generator_c::foldOctavesDown(-t, kTableLength);
}

inline void setSyncBit(std::uint32_t* bits, int frame) {
    bits[frame / Generator_c::kSyncWordBits] |= 1u << (frame % Generator_c::kSyncWordBits);
}

// A copy's frame, step by step, as every kernel takes it (always inlined,
// also into the wide build). The phase at frame k, wrapped below one table
// length; a wrap marks frame k where the copy marks its cycles.
#if defined(__GNUC__) || defined(__clang__)
#define ZARVEL_WT_INLINE __attribute__((always_inline)) inline
#else
#define ZARVEL_WT_INLINE inline
#endif
ZARVEL_WT_INLINE double wrapPhase(double& phase, bool marks, std::uint32_t* bits, int k) {
    if (phase > kTableLength) {
        phase -= kTableLength;
        if (marks) setSyncBit(bits, k);
    }
    return phase;
}
// The table position of phase p under the tick's skew.
ZARVEL_WT_INLINE double positionOf(double p, const TickValues& v) {
    return p < kHalfTable ? v.lowSlope * p : v.highSlope * p + v.highOffset;
}
// The sample at table position m, weighted by the level (and in ring
// modulation by the input).
template <int Mode>
ZARVEL_WT_INLINE float weightedSample(const float* table, double m, const TickValues& v, const float* input, int k) {
    const float sample = WaveBase_c::readTable(table, m);
    if constexpr (Mode == Generator_c::kRingModulation)
        return sample * input[k] * v.gain;
    else
        return sample * v.gain;
}
// The phase one frame on.
template <int Mode>
ZARVEL_WT_INLINE void advancePhase(double& phase, const TickValues& v, const float* input, int k) {
    if constexpr (Mode == Generator_c::kFrequencyModulation) {
        phase += foldFmStep(input[k] * v.step);
        if (phase < 0.0) phase += kTableLength;  // through-zero: the phase runs backwards
    } else {
        phase += v.step;
    }
}
#undef ZARVEL_WT_INLINE

// The ring kernel leaves the phase reduced to one cycle in single precision.
inline double storedPhase(int mode, double phase) {
    if (mode != Generator_c::kRingModulation) return phase;
    return std::fmod(static_cast<float>(phase), static_cast<float>(kTableLength));
}

#if defined(__SSE2__)
// Below this a table position is read four frames at a time (as 32-bit
// integers); the phase keeps every reachable position far below it.
constexpr double kQuadPositionLimit = 1073741824.0;

// Four frames' table reads, weighted and added into out[0..3], as
// WaveBase_c::readTable and the frame loop below do them one at a time:
// the same operations in the same order, four lanes at once. False (nothing
// written) where a position is negative, not a number or beyond the limit:
// those frames take the frame loop's way.
template <int Mode>
inline bool addFourFrames(const float* table, __m128d p01, __m128d p23, float gain, const float* in, float* out) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d limit = _mm_set1_pd(kQuadPositionLimit);
    const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(p01, zero), _mm_cmplt_pd(p01, limit)),
                                      _mm_and_pd(_mm_cmpge_pd(p23, zero), _mm_cmplt_pd(p23, limit)));
    if (_mm_movemask_pd(inside) != 3) return false;
    // Truncation is the integer part of a position that is not negative.
    const __m128i i01 = _mm_cvttpd_epi32(p01);
    const __m128i i23 = _mm_cvttpd_epi32(p23);
    const __m128 fraction = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(p01, _mm_cvtepi32_pd(i01))),
                                          _mm_cvtpd_ps(_mm_sub_pd(p23, _mm_cvtepi32_pd(i23))));
    const __m128i whole = _mm_unpacklo_epi64(i01, i23);
    const __m128i mask = _mm_set1_epi32(WaveBase_c::kTableMask);
    alignas(16) std::int32_t first[4];
    alignas(16) std::int32_t second[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(first), _mm_and_si128(whole, mask));
    _mm_store_si128(reinterpret_cast<__m128i*>(second), _mm_and_si128(_mm_add_epi32(whole, _mm_set1_epi32(1)), mask));
    const __m128 a = _mm_set_ps(table[first[3]], table[first[2]], table[first[1]], table[first[0]]);
    const __m128 b = _mm_set_ps(table[second[3]], table[second[2]], table[second[1]], table[second[0]]);
    const __m128 sample =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), fraction), a), _mm_mul_ps(fraction, b));
    __m128 weighted = sample;
    if constexpr (Mode == Generator_c::kRingModulation) weighted = _mm_mul_ps(weighted, _mm_loadu_ps(in));
    weighted = _mm_mul_ps(weighted, _mm_set1_ps(gain));
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), weighted));
    return true;
}
#endif

// The single copy's kernel: a frame, four or, in the wide build, eight at
// a time.
#define ZARVEL_WT_KERNEL(name) name##Plain
#define ZARVEL_WT_WIDE 0
#include "modules/generators/OscDigital3Kernels.inc"
#undef ZARVEL_WT_WIDE
#undef ZARVEL_WT_KERNEL

#if ZARVEL_WIDE_READS
ZARVEL_WIDE_READS_BEGIN
#define ZARVEL_WT_KERNEL(name) name##Wide
#define ZARVEL_WT_WIDE 1
#include "modules/generators/OscDigital3Kernels.inc"
#undef ZARVEL_WT_WIDE
#undef ZARVEL_WT_KERNEL
ZARVEL_WIDE_READS_END
#endif

}  // namespace

// What the scalar and the vector path set up alike.
struct OscDigital3_c::Kernel {
    // Takes the buses and fills what every copy shares; false when nothing
    // can be rendered.
    static bool begin(OscDigital3_c& o, Shared& sh, int count) {
        if (!o.beginBuses(count, sh.output, sh.input)) return false;
        sh.level = o.levelStream_;
        sh.pitch = o.pitchStream_;
        sh.shape = o.shapeStream_;
        sh.rom = o.waveRom_;
        sh.row = o.currentRow_;
        sh.key = o.lastNote_.key;
        sh.source = o.syncSource_;
        sh.tickOffset = o.tickOffset_;
        sh.quads = o.vectorKernel_;
        return true;
    }
    // Copy `copy` at the current unison factor, hearing the drift curve. Its
    // table is taken again at every render call: the ROM's slot may read
    // another form of the same mix since the last one.
    static Lane lane(const OscDigital3_c& o, int copy, const float* curve) {
        Lane l;
        l.phase = o.copyPhase_[copy];
        l.increment = o.baseIncrement_ * o.unisonFactor_;
        l.zone = o.copyZone_[copy];
        l.entry = o.copyEntry_[copy];
        l.table = l.entry >= 0 ? o.waveRom_->acquireNoteTable(o.currentRow_, l.entry) : WaveROM3_c::silentTable();
        l.drift = curve;
        l.bits = o.syncBitArray(copy);
        return l;
    }
    // Keeps the copy's state and gives its table back.
    static void store(OscDigital3_c& o, int copy, const Lane& l, int mode) {
        o.copyPhase_[copy] = storedPhase(mode, l.phase);
        o.copyZone_[copy] = l.zone;
        o.copyEntry_[copy] = l.entry;
        o.copyTable_[copy] = l.table;
        o.waveRom_->releaseTable(l.table);
    }
};

OscDigital3_c::OscDigital3_c() : Generator_c(false) {
    for (const float*& t : copyTable_) t = WaveROM3_c::silentTable();
}

OscDigital3_c::~OscDigital3_c() = default;

void OscDigital3_c::setSampleRate(float rate) {
    inverseRate_ = safeDivide(1.0f, rate);
    drift_.setSampleRate(rate);
    Generator_c::setSampleRate(rate);
}

void OscDigital3_c::setWaveRom(WaveROM3C_c* rom) {
    waveRom_ = rom;
    refresh();
}

void OscDigital3_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("S0 On/Off", 1);
        p[kCent].defineNumber("Cent", "cent", 0.0f, -100, 100, 0, 0);
        p[kOctave].defineNumber("Octave", "", 0.0f, -2, 7, 0, 0);
        p[kSemitone].defineNumber("Semitone", "", 0.0f, -11, 11, 0, 0);
        p[kTrack].defineSwitch("Track", 1);
        p[kFreeRun].defineSwitch("FreeRun", 0);
        p[kPulseWidth].defineNumber("PW", "", 0.0f, 1, 99, 2, 50);
        p[kPhase].defineNumber("Phase", "", 0.0f, 0, 100, 2, 0);
        endDefinition();
    }
    refresh();
}

void OscDigital3_c::checkReady() {
    ready_.store(set_ != nullptr && levelStream_ && pitchStream_ && shapeStream_ && waveRom_ &&
                 waveRom_->wavesReady() && sampleRate_ > kMinSampleRateHz);
}

bool OscDigital3_c::isReady() const { return Generator_c::isReady() && waveRom_ && waveRom_->wavesReady(); }

void OscDigital3_c::startNote(int row, Note_c note, bool retrigger) {
    if (!isReady()) return;
    Generator_c::startNote(row, note, retrigger);
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    const float hz = noteFrequency(lastNote_.key, kTrack, kOctave, kSemitone, kCent);
    // Table samples per frame; a frequency that is not a positive number
    // (a broken tuning entry) holds the phase still.
    float increment = hz * inverseRate_ * static_cast<float>(WaveBase_c::kTableSize);
    if (!(increment > 0.0f)) increment = 0.0f;
    const int pitch = notePitch(lastNote_.key, kTrack, kOctave, kSemitone);
    lastNote_.key = pitch;
    int entry = -1;
    float factor = 1.0f;
    const bool plays = waveRom_->lookUpNote(currentRow_, pitch, entry, factor);
    const float* table = plays ? waveRom_->noteTable(currentRow_, entry) : WaveROM3_c::silentTable();
    baseIncrement_ = increment * factor;
    for (int c = 0; c < kUnisonCopies; ++c) {
        copyZone_[c] = 0;
        copyEntry_[c] = entry;
        copyTable_[c] = table;
    }
    if (retrigger) return;
    const bool freeRun = p[kFreeRun].isOn();
    const double start = static_cast<double>(p[kPhase].value()) * WaveBase_c::kTableSize;
    for (double& phase : copyPhase_)
        phase = freeRun ? static_cast<double>(osLib.random() % WaveBase_c::kTableSize) : start;
}

int OscDigital3_c::noteStartDraws(int row, bool retrigger, bool) const {
    if (!isReady() || retrigger) return 0;
    const Parameter_c* p = noteStartRow(row);
    return p && p[kFreeRun].isOn() ? kUnisonCopies : 0;
}

bool OscDigital3_c::renderPlain(int count, int copy) { return renderMode(kPlain, count, copy); }
bool OscDigital3_c::renderFm(int count, int copy) { return renderMode(kFrequencyModulation, count, copy); }
bool OscDigital3_c::renderRingMod(int count, int copy) { return renderMode(kRingModulation, count, copy); }

bool OscDigital3_c::renderMode(int mode, int count, int copy) {
    count = std::min(count, kChunkFrames);
    if (count <= 0 || copy < 0 || copy >= kUnisonCopies || !isReady()) return false;
    Shared sh;
    if (!Kernel::begin(*this, sh, count)) return false;
    float curve[kTicksPerChunk];
    driftCurve(drift_, curve, count, copy);
    Lane l = Kernel::lane(*this, copy, curve);
    // The kernel of the mode, in the build that reads the most frames at a time.
    using Single = void (*)(Lane&, const Shared&, int);
    const int m = mode == kPlain ? 0 : mode == kFrequencyModulation ? 1 : 2;
    static constexpr Single kPlainBuild[] = {&scalarKernelPlain<kPlain>, &scalarKernelPlain<kFrequencyModulation>,
                                             &scalarKernelPlain<kRingModulation>};
#if ZARVEL_WIDE_READS
    static constexpr Single kWideBuild[] = {&scalarKernelWide<kPlain>, &scalarKernelWide<kFrequencyModulation>,
                                            &scalarKernelWide<kRingModulation>};
    const Single kernel = sh.quads && tableReads_ == TableReads::kEightGathered ? kWideBuild[m] : kPlainBuild[m];
#else
    const Single kernel = kPlainBuild[m];
#endif
    kernel(l, sh, count);
    Kernel::store(*this, copy, l, mode);
    commitOutput();
    return false;
}

bool OscDigital3_c::renderUnison(int count, float detune) {
#if ZARVEL_WIDE_READS
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
    if (vectorKernel_ && tableReads_ != TableReads::kFour && isReady() && renderMode_ >= kPlain &&
        renderMode_ <= kRingModulation) {
        Shared sh;
        if (!Kernel::begin(*this, sh, count)) return false;
        // Side by side only where the input (read ahead of the output's
        // frames) does not overlap the output.
        const auto at = [](const float* p) { return reinterpret_cast<std::uintptr_t>(p); };
        const std::uintptr_t span = sizeof(float) * static_cast<std::uintptr_t>(count);
        if (renderMode_ == kPlain || !sh.input || at(sh.input) + span <= at(sh.output) ||
            at(sh.output) + span <= at(sh.input)) {
            // Each copy as Generator_c's pass renders it in turn: its sync
            // marks cleared, its part of the drift curve, its detune.
            const int copies = unisonCount_ == kUnisonCopies ? kUnisonCopies : 3;
            float curve[kUnisonCopies][kTicksPerChunk];
            Lane lanes[kUnisonCopies];
            for (int c = 0; c < copies; ++c) {
                if (syncSource_) clearSyncBits(count, c);
                driftCurve(drift_, curve[c], count, c);
                unisonFactor_ = unisonFactorOf(c, detune);
                lanes[c] = Kernel::lane(*this, c, curve[c]);
            }
            unisonFactor_ = 1.0f;
            currentSyncBits_ = syncBitArray(copies - 1);
            using Unison = void (*)(Lane*, int, const Shared&, int);
            static constexpr Unison kGathered[] = {&unisonKernelWide<kPlain, true>,
                                                   &unisonKernelWide<kFrequencyModulation, true>,
                                                   &unisonKernelWide<kRingModulation, true>};
            static constexpr Unison kLoaded[] = {&unisonKernelWide<kPlain, false>,
                                                 &unisonKernelWide<kFrequencyModulation, false>,
                                                 &unisonKernelWide<kRingModulation, false>};
            (tableReads_ == TableReads::kEightGathered ? kGathered : kLoaded)[renderMode_ - kPlain](lanes, copies, sh,
                                                                                                    count);
            for (int c = 0; c < copies; ++c) Kernel::store(*this, c, lanes[c], renderMode_);
            commitOutput();
            return false;
        }
    }
#endif
    return Generator_c::renderUnison(count, detune);
}

bool OscDigital3_c::cpuReadsEightFrames() {
#if ZARVEL_WIDE_READS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

OscDigital3_c::TableReads OscDigital3_c::cpuTableReads() {
    if (!cpuReadsEightFrames()) return TableReads::kFour;
    return cpuGathersFast() ? TableReads::kEightGathered : TableReads::kEightLoaded;
}

bool OscDigital3_c::vectorKernelAvailable() const {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}
