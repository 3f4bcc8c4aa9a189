/*
 * Produces a low-frequency signal as a chain of straight lines, taken from fixed segment tables or
 * from a table of random bytes. noteOn picks the first segment; later, nextSegment reloads the
 * reached level from the cells, enterSegment or randomStep works out target, ticks and slope, and
 * writeCells publishes them. setPhase uses the same tables to land inside a segment, while a tempo
 * change only stretches the running one. stage_ holds either the segment index or the random byte
 * position, and carry_ passes fractions of a tick along the table waveforms.
 */
#include "modules/modulators/LFOSimp.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/SafeDivide.h"

namespace {

constexpr float kFrequencyCurve = 4.0f;
constexpr int kWaveformWidth = 6;
// Cells of six characters without separators: a shorter name needs its padding, or the names after
// it shift.
constexpr char kWaveformTable[] = "Sine  TriangSawtooSquareNoise Sam&Ho";
static_assert(sizeof kWaveformTable - 1 == LFOSimp_c::kWaveforms * kWaveformWidth);

// The note-value list whose first cell reads "Off  ".
constexpr auto kNoteValueOffLeftText = [] {
    std::array<char, sizeof kNoteValueListText> text{};
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = kNoteValueListText[i];
    constexpr char kOff[] = "Off  ";
    for (std::size_t i = 0; i < static_cast<std::size_t>(kNoteValueCellWidth); ++i) text[i] = kOff[i];
    return text;
}();

using Segment = LFOSimp_c::Segment;
// Segment tables: duration in percent, level in hundredths (x 0.02 = level), second half.
constexpr Segment kSegments[LFOSimp_c::kWaveforms][LFOSimp_c::kMaxSegments] = {
    // sine: a 14-point straight-line approximation (0.6, 0.9, 1.0 at 10 %, 18 %, 24 %)
    {{10, 30, 0},
     {8, 45, 0},
     {6, 50, 0},
     {2, 50, 0},
     {6, 45, 0},
     {8, 30, 0},
     {10, 0, 0},
     {10, -30, 1},
     {8, -45, 1},
     {6, -50, 1},
     {2, -50, 1},
     {6, -45, 1},
     {8, -30, 1},
     {10, 0, 1}},
    // triangle
    {{25, 50, 0}, {25, 0, 0}, {25, -50, 1}, {25, 0, 1}},
    // sawtooth: jumps to +1, falls to -1
    {{0, 50, 0}, {50, 0, 0}, {50, -50, 1}},
    // square
    {{0, 50, 0}, {50, 50, 0}, {0, -50, 1}, {50, -50, 1}},
    // noise and sample and hold: not read
    {{50, 0, 1}},
    {{50, 0, 1}},
};
constexpr int kSegmentCounts[LFOSimp_c::kWaveforms] = {14, 4, 3, 4, 2, 2};

constexpr float kLevelScale = 0.02f;  // table level to -1..1
constexpr double kPercent = 0.01;
constexpr float kByteToUnit = 0.003921569f;  // 1/255
// A swing from -1 to 1 within a single tick has slope 2, so this limit still allows it.
constexpr float kMaxSegmentSlope = 2.0f;     // per tick, table and noise segments
constexpr float kMaxPhaseSlope = 1.0f;       // per tick, after setPhase
constexpr std::int32_t kFlatCycleTicks = 8;  // a cycle of only jumps asks again after this
constexpr float kSymmetryCentreLow = 0.499f;
constexpr float kSymmetryCentreHigh = 0.501f;
// Just below 256: phase 1.0 stays inside the random table.
constexpr double kPhaseToByte = 255.999999999744;
constexpr double kSecondsPerMinute = 60.0;

}  // namespace

LFOSimp_c::LFOSimp_c() {
    init();
    carry_ = 0.0;
}

void LFOSimp_c::init() {
    for (auto& byte : randomBytes_) byte = static_cast<std::uint8_t>(osLib.random() % kRandomBytes);
}

// Both indices are clamped, so an out-of-range argument still yields a table entry.
const LFOSimp_c::Segment& LFOSimp_c::segment(int waveform, int index) {
    return kSegments[std::clamp(waveform, 0, kWaveforms - 1)][std::clamp(index, 0, kMaxSegments - 1)];
}

int LFOSimp_c::segmentCount(int waveform) { return kSegmentCounts[std::clamp(waveform, 0, kWaveforms - 1)]; }

float LFOSimp_c::randomLevel(std::uint8_t byte) { return static_cast<float>(byte) * kByteToUnit * 2.0f - 1.0f; }

void LFOSimp_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("S0 On/Off", 1);
    p[kWaveform].defineList("Waveform", "", 0, kWaveforms - 1, kWaveformWidth, kTriangle, kWaveformTable);
    p[kFrequency].defineNumber("Frequency", "Hz", kFrequencyCurve, 1, 3200, 2, 100);
    p[kSync].defineSwitch("Sync", 1);
    p[kNoteValue].defineList("Frequency", "Notes", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, kNoteValueOff,
                             kNoteValueOffLeftText.data());
    p[kUnused6].defineNumber("Unused", "", 0.0f, 0, 96, 0, 0);
    p[kReserve7].defineNumber("Reserve", "", 0.0f, 0, 1, 0, 0);
    p[kReserve8].defineNumber("Reserve", "", 0.0f, 0, 1, 0, 0);
    p[kUnused9].defineNumber("Unused", "", 0.0f, 0, 1, 0, 0);
    p[kSymmetry].defineNumber("Symmetry", "%", 0.0f, 4, 96, 2, 50);
    endDefinition();
}

int LFOSimp_c::waveform() const {
    return currentParameters_ ? std::clamp(currentParameters_[kWaveform].intValue(), 0, kWaveforms - 1) : kTriangle;
}

// The note value alone decides between tempo and Hz; kSync is not consulted. At 120 BPM a note
// value of one beat gives 120 / (1 x 60) = 2 Hz.
double LFOSimp_c::rateHz(const Parameter_c* row, float bpm) const {
    if (!row) return 0.0;
    const int noteValue = row[kNoteValue].intValue();
    if (noteValue > kNoteValueOff && bpm >= kMinSyncTempo)
        return safeDivideDouble(bpm, noteValueBeats(noteValue) * kSecondsPerMinute);
    return row[kFrequency].value();
}

// The two weights add up to 2 and each half of a table cycle totals 50 percent, so symmetry never
// changes the cycle length. At 0.75 the weights are 1.5 and 0.5, which makes the halves 75 and 25
// percent.
float LFOSimp_c::symmetryWeight(const Segment& s) const {
    const float symmetry = currentParameters_[kSymmetry].value();
    if (symmetry >= kSymmetryCentreLow && symmetry <= kSymmetryCentreHigh) return 1.0f;
    return s.secondHalf ? 2.0f * (1.0f - symmetry) : 2.0f * symmetry;
}

// With 1000 control ticks per second, 2 Hz and no other factors, a cycle has 500 ticks and a
// triangle segment of 25 percent gets 125. The carry is already in ticks, so it is added after the
// scaling. The caller must have checked currentParameters_.
double LFOSimp_c::segmentLength(int seg) const {
    const Segment& s = segment(waveform(), seg);
    const double cycleTicks = safeDivideDouble(controlRate(), rateHz(currentParameters_, tempo_));
    return cycleTicks * rateFactor() * velocityTimeFactor_ * keyTimeFactor_ * s.duration *
               kPercent * symmetryWeight(s) +
           carry_;
}

// Replaces the carry, so it must run once per segment entered, on a length that already includes
// the old carry. A length of 10.7 gives 10 ticks and carries 0.7; 0.4 gives 0 ticks, which the
// caller treats as a jump, and keeps 0.4.
std::int32_t LFOSimp_c::takeTicks(double length) {
    if (!(length >= 0.0) || std::isinf(length)) {
        // NaN, or a practically endless segment: no fraction to carry.
        carry_ = 0.0;
        return length > 0.0 ? kHoldTicks : 0;
    }
    const double whole = std::floor(length);
    carry_ = length - whole;
    return whole >= 1.0 ? clampTicks(whole) : 0;
}

// Walks on from segment j until one lasts at least a tick, taking shorter ones as jumps to their
// end level. j may lie past the table: after fadeOut's stage 99, index 100 wraps to segment 0. For
// a sawtooth, segment 0 has no length, so the level jumps to 1 and segment 1 starts the fall.
void LFOSimp_c::enterSegment(int j) {
    if (!currentParameters_ || controlRate() <= 1.0f) return;
    const int wave = waveform();
    const int count = segmentCount(wave);
    const int before = ((j - 1) % count + count) % count;
    stage_ = j;
    // Every pass either ends or moves one segment on; a whole cycle of jumps
    // ends at the segment before j.
    for (int pass = 0; pass <= 2 * count; ++pass) {
        if (stage_ >= count) {
            stage_ = 0;
            // Each cycle starts from exactly 0, so rounding errors of the slopes do not build up
            // over cycles.
            current_ = 0.0f;
        } else if (stage_ == 0) {
            current_ = 0.0f;
        }
        const float target = static_cast<float>(segment(wave, stage_).level) * kLevelScale;
        target_ = target;
        const std::int32_t ticks = takeTicks(segmentLength(stage_));
        if (ticks > 0) {
            // The slope is taken from the level actually reached, not from the previous table
            // level, so the line still ends at its target.
            slope_ = std::clamp(safeDivide(target - current_, static_cast<float>(ticks)), -kMaxSegmentSlope,
                                kMaxSegmentSlope);
            ticksLeft_ = ticks;
            return;
        }
        ++stage_;
        current_ = target;
        if (stage_ % count == before) break;
    }
    // Not one segment filled a tick: rest at the last level for a few ticks instead of looping on.
    slope_ = 0.0f;
    ticksLeft_ = kFlatCycleTicks;
}

// stage_ becomes the position of the byte being approached or held; the mask wraps 255 to 0.
// Unlike the table segments, these steps neither use nor update the carry.
void LFOSimp_c::randomStep(bool interpolate) {
    const int pos = (stage_ + 1) & (kRandomBytes - 1);
    stage_ = pos;
    const float level = randomLevel(randomBytes_[pos]);
    const double cycleSeconds = safeDivideDouble(1.0, rateHz(currentParameters_, tempo_));
    const std::int32_t ticks = clampTicks(cycleSeconds * rateFactor() * velocityTimeFactor_ *
                                          keyTimeFactor_ * controlRate() / kRandomStepsPerCycle);
    target_ = level;
    if (interpolate) {
        slope_ = std::clamp((level - current_) / static_cast<float>(ticks), -kMaxSegmentSlope, kMaxSegmentSlope);
    } else {
        current_ = level;
        slope_ = 0.0f;
    }
    ticksLeft_ = ticks;
}

// The count is raised to at least 1, because a lower one would make the consumer ask again at
// once.
void LFOSimp_c::writeCells() {
    *valueCell_ = current_;
    writeSegment(slope_, std::max<std::int32_t>(ticksLeft_, 1));
}

// Legato keeps stage and factors; otherwise the waveform restarts. With retrigger the cells are
// left alone, so the old segment runs out first and the stage chosen here takes effect at the
// following nextSegment.
void LFOSimp_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Part_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_ || !bound_) return;
    current_ = retrigger ? cellValue() : 0.0f;
    if (!legato) {
        keyTimeFactor_ = 1.0f;
        velocityTimeFactor_ = 1.0f;
        ticksLeft_ = 0;
        slope_ = 0.0f;
        const int wave = waveform();
        if (wave == kNoise || wave == kSampleAndHold) {
            // randomStep advances first, so the first level comes from the byte after this
            // position. This is the single draw that noteStartDraws announces.
            stage_ = osLib.random() % kRandomBytes;
            randomStep(wave == kNoise);
        } else {
            enterSegment(0);
        }
    }
    if (!retrigger) writeCells();
}

// Must mirror the conditions under which noteOn draws a random number; change both together.
int LFOSimp_c::noteStartDraws(int row, bool, bool legato) const {
    const Parameter_c* p = noteStartRow(row);
    if (!p || !bound_ || legato) return 0;
    const int wave = std::clamp(p[kWaveform].intValue(), 0, kWaveforms - 1);
    return wave == kNoise || wave == kSampleAndHold ? 1 : 0;
}

void LFOSimp_c::nextSegment() {
    if (!currentParameters_ || !bound_) {
        holdSegment();
        return;
    }
    // The consumer has moved the value since the last write, so the cells are read before the next
    // slope is computed. They also supply what writeCells puts back when enterSegment returns
    // early.
    ticksLeft_ = cellCount();
    current_ = cellValue();
    slope_ = cellSlope();
    const int wave = waveform();
    if (wave == kNoise || wave == kSampleAndHold)
        randomStep(wave == kNoise);
    else
        enterSegment(stage_ + 1);
    writeCells();
}

float LFOSimp_c::phaseIncrement(int row) {
    const Parameter_c* p = parameterRow(row);
    if (!p || !(controlRate() > 0.0f)) return 0.0f;
    double rate = rateHz(p, tempo_);
    const int wave = std::clamp(p[kWaveform].intValue(), 0, kWaveforms - 1);
    // For the random waveforms, phase 0 to 1 spans the whole byte table: 256 bytes at 8 steps per
    // cycle are 32 cycles.
    if (wave == kNoise || wave == kSampleAndHold) rate /= 32.0;
    return static_cast<float>(rate / controlRate());
}

void LFOSimp_c::setPhase(double phase) {
    if (!currentParameters_ || !bound_) return;
    phase = std::clamp(phase, 0.0, 1.0);
    const int wave = waveform();
    if (wave == kNoise || wave == kSampleAndHold) {
        // Phase 0.3 gives about 76.8: 80 percent of the way from byte 76 to byte 77, with a fifth
        // of the step left.
        const double x = phase * kPhaseToByte;
        const int pos = std::clamp(static_cast<int>(x), 0, kRandomBytes - 1);
        const int next = (pos + 1) & (kRandomBytes - 1);
        const double frac = x - pos;
        // As in randomStep, stage_ names the target byte, so the next segment goes on with the one
        // after it.
        stage_ = next;
        const float target = randomLevel(randomBytes_[next]);
        target_ = target;
        const float from = randomLevel(randomBytes_[pos]);
        current_ = wave == kNoise ? from + (target - from) * static_cast<float>(frac) : target;
        const double cycleSeconds = safeDivideDouble(1.0, rateHz(currentParameters_, tempo_));
        ticksLeft_ = clampTicks(cycleSeconds * controlRate() * (1.0 - frac) / kRandomStepsPerCycle);
        slope_ = wave == kNoise
                     ? std::clamp((target - current_) / static_cast<float>(ticksLeft_), -kMaxPhaseSlope, kMaxPhaseSlope)
                     : 0.0f;
        writeCells();
        return;
    }

    const int count = segmentCount(wave);
    const bool timed = controlRate() > 0.0f;
    double start = 0.0;
    for (int k = 0; k < count; ++k) {
        const Segment& s = segment(wave, k);
        // The last segment is stretched to exactly 1, so rounding in the sum cannot leave a phase
        // near 1 without a segment.
        const double end = k == count - 1 ? 1.0 : start + (timed ? s.duration * kPercent * symmetryWeight(s) : 0.0);
        // Jumps have no width and are skipped, but their level still serves as the start of the
        // segment after them. A triangle at phase 0.3 with even symmetry falls in segment 1 (0.25
        // to 0.5), a fifth of the way from 1 to 0, so its value is 0.8.
        if (end > start && phase <= end) {
            const double frac = std::clamp(safeDivideDouble(phase - start, end - start), 0.0, 1.0);
            stage_ = k;
            const std::int32_t ticks = takeTicks(segmentLength(k));
            // Only the untravelled share of the segment remains; a phase right at its end still
            // gets one tick.
            ticksLeft_ = std::max<std::int32_t>(1, static_cast<std::int32_t>((1.0 - frac) * ticks));
            const float from = k == 0 ? 0.0f : static_cast<float>(segment(wave, k - 1).level) * kLevelScale;
            const float to = static_cast<float>(s.level) * kLevelScale;
            target_ = to;
            current_ = from + (to - from) * static_cast<float>(frac);
            slope_ =
                std::clamp(safeDivide(to - current_, static_cast<float>(ticksLeft_)), -kMaxPhaseSlope, kMaxPhaseSlope);
            writeCells();
            return;
        }
        start = end;
    }
}

void LFOSimp_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    // Index -1 is handled like a change of the switch itself.
    if (index != -1 && index != kSync) return;
    Parameter_c* p = parameterRow(row);
    if (!p || p[kSync].isOn()) return;
    // Choosing Hz means choosing "Off" in the note-value list; "Sync" stays on.
    p[kNoteValue].setValue(p[kNoteValue].minimum());
    // Back on, so that the switch can be turned off again later; rateHz needs only the note value.
    p[kSync].setValue(1);
}

void LFOSimp_c::setTempo(float bpm) {
    // Read before the base call, which may change tempo_.
    const float before = tempo_;
    Part_c::setTempo(bpm);
    if (followTempo_ && tempo_ != before) retime(before, tempo_);
}

void LFOSimp_c::retime(float before, float after) {
    if (!currentParameters_ || !bound_) return;
    const double rateBefore = rateHz(currentParameters_, before);
    const double rateAfter = rateHz(currentParameters_, after);
    // A rate in Hz is the same at both tempos and ends here. Going from 2 to 4 Hz gives a factor
    // of 0.5.
    if (rateBefore == rateAfter || !(rateAfter > 0.0)) return;
    rescaleSegment(rateBefore / rateAfter);
}

// Keeps the level change still to come and spreads it over the new count: slope 0.01 over 100
// ticks with factor 0.5 becomes 0.02 over 50. The value cell is not written, so the signal does
// not jump. A count below 1 is left for nextSegment.
void LFOSimp_c::rescaleSegment(double lengthFactor) {
    if (!bound_ || !(lengthFactor > 0.0)) return;
    const std::int32_t count = cellCount();
    if (count < 1) return;
    const double remaining = static_cast<double>(cellSlope()) * count;
    const std::int32_t rescaled = clampTicks(count * lengthFactor);
    ticksLeft_ = rescaled;
    current_ = cellValue();
    slope_ = static_cast<float>(remaining / rescaled);
    writeSegment(slope_, rescaled);
}
