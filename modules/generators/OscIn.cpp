/*
 * Sums two input channels to mono and divides each sample by a running reference level, so that
 * the result stays within +-1 before the level stream scales it. render and renderUnison both end
 * in renderCopy, which runs the sample loop and then turns the followed peak into a meter value.
 * Reference and peak live on between calls; noteOn resets them once updateParameters has chosen
 * the floor.
 */
#include "modules/generators/OscIn.h"

#include <algorithm>
#include <cmath>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {
// Both floors lie above 0, which keeps the division x / ref defined in silence.
constexpr float kAutoFloor = 0.001f;  // quietest reference: gain up to 1,000
constexpr float kUnityFloor = 1.0f;
constexpr float kMaxReference = 16.0f;
// The reference creeps up by this share of its distance to 1 per sample.
constexpr double kCreep = 0.02;
constexpr float kCreepWindow = 2.0f;
// Meter: dB = ln(peak / 2) x 8.65617, -40..0.
constexpr float kMinPeak = 0.00001f;
constexpr float kMeterHalf = 0.5f;
constexpr double kMeterScale = 8.65617;
constexpr int kMeterFloorDb = -40;
}  // namespace

OscIn_c::OscIn_c() : Generator_c(false) {}

OscIn_c::~OscIn_c() = default;

void OscIn_c::setSampleRate(float rate) {
    Generator_c::setSampleRate(rate);
    // The reference takes this factor per sample but peak_ only once per control tick, so the
    // meter falls kControlDivider times slower.
    decay_ = static_cast<float>(std::pow(0.5, 1.0 / rate));
}

void OscIn_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kAutoVolume].defineSwitch("Auto Volume compensation", 1);
        p[kLevelMeter].defineNumber("Level Meter", "dB", 0.0f, kMeterFloorDb, 0, 0, 0);
        p[kManualBoost].defineDecibel("Manual Boost", 0, 36, 0, false);
        endDefinition();
    }
    refresh();
}

void OscIn_c::checkReady() { ready_.store(set_ != nullptr && cursors_ && levelStream_); }

void OscIn_c::setInputCursors(float* const* cursors) {
    cursors_ = cursors;
    refresh();
}

void OscIn_c::updateParameters(int, int, int) {
    const Parameter_c* p = currentParameters_;
    if (!p) return;
    autoVolume_ = p[kAutoVolume].isOn();
    gainFloor_ = autoVolume_ ? kAutoFloor : kUnityFloor;
    boost_ = p[kManualBoost].gain();
}

void OscIn_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Generator_c::startNote(row, note, retrigger);
    if (!currentParameters_) return;
    updateParameters(kNoteStart, currentRow_, -1);
    // gainFloor_ is already that of the new note here, so the reference starts from 0.001 or 1 and
    // the first louder sample lifts it at once.
    if (!(retrigger && legato)) {
        peak_ = 0.0f;
        gainRef_ = gainFloor_;
    }
}

bool OscIn_c::render(int count) {
    unisonFactor_ = 1.0f;
    renderCopy(count, 0);
    return false;
}

bool OscIn_c::renderUnison(int count, float) { return render(count); }

bool OscIn_c::renderCopy(int count, int copy) {
    count = std::min(count, kChunkFrames);
    if (count <= 0 || !isReady() || !currentParameters_) return false;
    if (renderMode_ == kPlain) renderPlain(count, copy);
    peak_ = std::max(peak_, kMinPeak);
    // A peak of 0.1 gives ln(0.05) x 8.65617 = -25.9, which the cast cuts towards zero to -25.
    // kMinPeak keeps the logarithm finite in silence.
    const double db = std::log(static_cast<double>(peak_) * kMeterHalf) * kMeterScale;
    const int level = std::clamp(static_cast<int>(std::clamp(db, -1e6, 1e6)), kMeterFloorDb, 0);
    currentParameters_[kLevelMeter].setValue(level);
    return false;
}

bool OscIn_c::renderPlain(int count, int) {
    float* out = beginOutput(count);
    if (!out) return false;
    const float* first = cursors_[0];
    const float* second = cursors_[1];
    float g = 0.0f;
    float ref = gainRef_;
    for (int k = 0; k < count; ++k) {
        const float x = ((second ? second[k] : 0.0f) + (first ? first[k] : 0.0f)) * boost_;
        if (takesTick(k, tickOffset_)) g = levelStream_[tickAt(k, tickOffset_)];
        // The peak follows once per control tick of the note.
        if ((k + tickOffset_) % kControlDivider == 0) {
            if (x > peak_)
                peak_ = x;
            else if (-x > peak_)
                peak_ = -x;
            else
                peak_ *= decay_;
        }
        const float a = std::fabs(x);
        if (a > ref) {
            ref = a;
        } else if (a > 0.0f && ref < 1.0f && ref / a < kCreepWindow) {
            // A sample above half the reference pulls it towards 1: from 0.5 it goes to 0.5 x (1 +
            // 0.5 x 0.02) = 0.505. Quieter samples let it decay instead, which raises the gain.
            const double next = ((1.0 - ref) * kCreep + 1.0) * ref;
            ref = next < a ? a : (next > kMaxReference ? kMaxReference : static_cast<float>(next));
        } else {
            ref *= decay_;
        }
        ref = std::max(ref, gainFloor_);
        // The sample wins over kMaxReference: for a = 20 the reference becomes 20, not 16.
        if (ref < a)
            ref = a;
        else if (ref > kMaxReference)
            ref = kMaxReference;
        out[k] += x / ref * g;
    }
    gainRef_ = ref;
    commitOutput();
    return false;
}
