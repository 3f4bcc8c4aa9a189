/*
 * Computes a pitch offset at note start and lets it fall to 0 in one straight segment.
 * setPreviousNote stores the earlier key and the held flag per row, and noteOn reads them, so it
 * has to be called first. nextSegment then ends the ramp.
 */
#include "modules/modulators/RampGlide.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {

constexpr char kModeTable[] = "Off Held On Bend";
constexpr char kConstTable[] = "TimeRate";
constexpr int kListWidth = 4;
constexpr float kTimeCurve = 4.0f;
constexpr float kPerSemitone = 0.020833334f;  // 1/48

}  // namespace

void RampGlide_c::defineParameters(ParaSet_c** setSlot, int rows) {
    const int n = std::max(rows, 1);
    // A failed allocation gives a null pointer instead of an exception; rows_ then stays 0, and
    // the key functions treat that as no previous key.
    previousKey_.reset(new (std::nothrow) int[static_cast<std::size_t>(n)]);
    glideAllowed_.reset(new (std::nothrow) bool[static_cast<std::size_t>(n)]);
    rows_ = previousKey_ && glideAllowed_ ? n : 0;
    for (int r = 0; r < rows_; ++r) {
        previousKey_[r] = -1;
        glideAllowed_[r] = false;
    }

    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kGlideMode].defineList("Glide Mode", "", kOff, kBendMode, kListWidth, kOff, kModeTable);
    p[kBend].defineNumber("Bend", "semi", 0.0f, -48, 48, 0, 0);
    p[kTime].defineNumber("Time", "sec", kTimeCurve, 1, 1200, 3, 30);
    p[kConst].defineList("Const", "", kConstTime, kConstRate, kListWidth, kConstTime, kConstTable);
    endDefinition();
}

void RampGlide_c::setPreviousNote(int row, int key, bool allowed) {
    if (rows_ < 1) return;
    const int r = std::clamp(row, 0, rows_ - 1);
    previousKey_[r] = key;
    glideAllowed_[r] = allowed;
}

int RampGlide_c::previousKey(int row) const { return rows_ < 1 ? -1 : previousKey_[std::clamp(row, 0, rows_ - 1)]; }

void RampGlide_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Part_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_ || !bound_) return;
    keyTimeFactor_ = 1.0f;
    velocityTimeFactor_ = 1.0f;
    finished_ = false;

    const int previous = previousKey(currentRow_);
    const bool allowed = rows_ > 0 && glideAllowed_[std::clamp(currentRow_, 0, rows_ - 1)];
    // From key 60 to key 48 the distance is 12 / 48 = 0.25, so the new note starts at the old
    // pitch.
    const float distance = previous < 0 ? 0.0f : static_cast<float>(previous - lastNote_.key) * kPerSemitone;
    // A glide still under way is added, so a retriggered note starts from the pitch being heard.
    const float running = retrigger ? cellValue() : 0.0f;
    const int mode = currentParameters_[kGlideMode].intValue();
    float start = 0.0f;
    if (mode == kHeld)
        start = allowed ? distance + running : 0.0f;
    else if (mode == kOn)
        start = distance + running;
    else if (mode == kBendMode)
        start = currentParameters_[kBend].value() * kPerSemitone;
    start = std::clamp(start, -1.0f, 1.0f);
    writeValue(start);

    double seconds = currentParameters_[kTime].value();
    // With a distance of 0.25, "Rate" takes a quarter of the set time. The running offset does not
    // count.
    if ((mode == kHeld || mode == kOn) && currentParameters_[kConst].intValue() == kConstRate)
        seconds *= std::fabs(distance);
    const std::int32_t ticks = secondsToTicks(seconds, controlRate(), 0.5);
    writeSegment(-safeDivide(start, static_cast<float>(ticks)), ticks);
}

void RampGlide_c::nextSegment() {
    if (!bound_) return;
    // Written explicitly, since the summed slopes may miss 0 by a rounding error.
    writeValue(0.0f);
    writeSegment(0.0f, kHoldTicks);
}
