#include "modules/generators/OscNoiseWPB.h"

#include <algorithm>
#include <array>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

constexpr const char* kModeTable = "WhitePink Brown";  // width 5
constexpr int kModeWidth = 5;

// Random-walk step scale of "Pink": 11,000 / sample rate, at most 1.
constexpr float kPinkRateHz = 11000.0f;
constexpr float kPinkGain = 0.6f;
constexpr float kPinkRestore = -0.05f;
constexpr float kBrownGain = 0.33f;
constexpr float kBrownRestore = -0.0625f;
constexpr double kBrownPole = 0.9;
// The coloured kinds are pulled back while their state is outside +-this.
constexpr float kRestoreBound = 0.5f;

struct NoiseTable {
    std::array<float, OscNoiseWPB_c::kTableSize> values{};
    NoiseTable() {
        const OsLib_c os;
        for (float& v : values) v = os.randomBipolar();
        // A table of random values has a mean of its own, which the ticks
        // would play as an offset: small in white noise, but summed by the
        // "Pink" walk and the "Brown" low-pass, whose state then sits on it
        // against the restoring bound (most of a pink note was offset). The
        // mean of what the ticks read, each entry weighted by the number of
        // tick starts that read it, is taken out of every entry.
        double sum = 0.0;
        int reads = 0;
        for (int i = 0; i < OscNoiseWPB_c::kTableSize; ++i) {
            const int firstStart = std::max(0, i - (kControlDivider - 1));
            const int lastStart = std::min(i, OscNoiseWPB_c::kStartPositions - 1);
            const int starts = std::max(0, lastStart - firstStart + 1);
            sum += static_cast<double>(starts) * values[static_cast<std::size_t>(i)];
            reads += starts;
        }
        const auto mean = static_cast<float>(sum / reads);
        for (float& v : values) v -= mean;
    }
};

inline float restoringTerm(float state, float factor) {
    if (state > kRestoreBound) return (state - kRestoreBound) * factor;
    if (state < -kRestoreBound) return (state + kRestoreBound) * factor;
    return 0.0f;
}

}  // namespace

const float* OscNoiseWPB_c::noiseTable() {
    static const NoiseTable table;
    return table.values.data();
}

OscNoiseWPB_c::OscNoiseWPB_c() : Generator_c(false), table_(noiseTable()) {}

OscNoiseWPB_c::~OscNoiseWPB_c() = default;

void OscNoiseWPB_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOffOn].defineSwitch("OffOn", 1);
        p[kMode].defineList("Mode", "", kWhite, kBrown, kModeWidth, kWhite, kModeTable);
        endDefinition();
    }
    refresh();
}

void OscNoiseWPB_c::checkReady() { ready_.store(set_ != nullptr && levelStream_ && sampleRate_ > kMinSampleRateHz); }

void OscNoiseWPB_c::updateParameters(int, int, int) {
    if (currentParameters_) mode_ = currentParameters_[kMode].intValue();
}

void OscNoiseWPB_c::startNote(int row, Note_c note, bool retrigger) {
    if (!isReady()) return;
    Generator_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    mode_ = currentParameters_[kMode].intValue();
    state_ = 0.0f;
    for (float& r : restoring_) r = 0.0f;
    const std::uint32_t seed = PartRandom_c::sharedSeed();
    for (int c = 0; c < kUnisonCopies; ++c) random_[c].setSeed(PartRandom_c::streamSeed(seed, c));
}

int OscNoiseWPB_c::noteStartDraws(int row, bool, bool) const { return isReady() && noteStartRow(row) ? 2 : 0; }

bool OscNoiseWPB_c::renderPlain(int count, int copy) { return renderKernel<false>(count, copy); }
bool OscNoiseWPB_c::renderRingMod(int count, int copy) { return renderKernel<true>(count, copy); }
bool OscNoiseWPB_c::renderFm(int count, int copy) { return renderPlain(count, copy); }

template <bool Ring>
bool OscNoiseWPB_c::renderKernel(int count, int copy) {
    count = std::min(count, kChunkFrames);
    if (count <= 0 || copy < 0 || copy >= kUnisonCopies || !isReady() || mode_ < kWhite || mode_ > kBrown) return false;
    const float* in = nullptr;
    if constexpr (Ring) {
        in = inputSamples(count);
        if (!in) return false;
    }
    float* out = beginOutput(count);
    if (!out) return false;
    const float pinkStep = std::clamp(kPinkRateHz * inverseSampleRate_, 0.0f, 1.0f);
    float g = 0.0f;
    float r = restoring_[copy];
    float state = state_;
    int position = position_[copy];
    for (int k = 0; k < count; ++k) {
        if (takesTick(k, tickOffset_)) {
            g = levelStream_[tickAt(k, tickOffset_)];
            // A tick that began in an earlier call reads on from where it was.
            const bool begins = (k + tickOffset_) % kControlDivider == 0;
            if (begins) position = random_[copy].random() % kStartPositions;
            if (mode_ == kPink) {
                g *= kPinkGain;
                if (begins) r = restoringTerm(state, kPinkRestore);
            } else if (mode_ == kBrown) {
                g *= kBrownGain;
                if (begins) r = restoringTerm(state, kBrownRestore);
            }
        }
        const float n = table_[position++];
        float v;
        if (mode_ == kWhite) {
            v = n;
        } else if (mode_ == kPink) {
            state = pinkStep * n + state + r;
            v = state;
        } else {
            state = static_cast<float>((static_cast<double>(n) + state) * kBrownPole + r);
            v = state;
        }
        if constexpr (Ring)
            out[k] += in[k] * g * v;
        else
            out[k] += g * v;
    }
    state_ = state;
    position_[copy] = position;
    restoring_[copy] = r;
    commitOutput();
    return false;
}
