/*
 * Approximates curved stages by straight pieces and holds the time scaling and the resting end
 * that envelopes share. planSubSegments stores the shape of a stage and works out its first piece,
 * nextSubSegment hands out the following ones, and adjustSubSegments enters a plan part of the way
 * along. The pieces are computed on demand and in order, since each one builds on the ticks used
 * and the level reached by those before it. An empty plan has subCount_ 0, which makes
 * nextSubSegment report the end at once.
 */
#include "modules/modulators/Envelope.h"

#include <algorithm>
#include <cmath>

#include "framework/tools/SafeDivide.h"

namespace {

// P(x)^4 approximates 2^(2x) on -1..1.
constexpr double kTimeP1 = 0.695218770961068;
constexpr double kTimeP2 = 0.2480732860777168;
constexpr double kTimeP3 = 0.05362607007876781;
// Pieces end here at the last one: the curve stops a hair short of its target.
constexpr float kPlanEnd = 0.999999f;
constexpr float kPercent = 0.01f;
// The factor also serves as a divisor, in the attack of EnvADSFR_c for one, so it is kept above 0.
constexpr float kMinVelocityTimeFactor = 0.0000001f;
constexpr float kMaxVelocityTimeFactor = 1000000.0f;
// A piece whose level does not move counts as moving above this slope.
constexpr float kMovingSlope = 0.0000000001f;

}  // namespace

void Envelope_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    Part_c::noteOn(row, note, retrigger, legato);
    if (!legato) clearSubSegments();
}

void Envelope_c::fadeOut() {
    if (!bound_) return;
    // Pieces left over here would be picked up again by nextSubSegment once the fade's segment
    // ends.
    clearSubSegments();
    Modulator_c::fadeOut();
}

void Envelope_c::scaleTime(float* time, int index) {
    if (!time) return;
    const float* modulation = modulationValue(index);
    // Without a modulation value m is 0, the polynomial gives 1 and the time is unchanged. A value
    // of 1 gives x = -0.5, a polynomial of about 0.708 and, to the fourth power, about a quarter
    // of the time.
    const double m = std::clamp(0.5 * (modulation ? *modulation : 0.0f), -1.0, 1.0);
    const double x = -m;
    const double p = 1.0 + kTimeP1 * x + kTimeP2 * x * x + kTimeP3 * x * x * x;
    const double p2 = p * p;
    *time = std::max(static_cast<float>(*time * p2 * p2), 0.0f);
}

void Envelope_c::planSubSegments(float target, std::int32_t count, float curve, float& slope, std::int32_t& outCount) {
    if (!bound_) return;
    // Below 80 ticks per second a piece would be shorter than a tick; the caller's straight line
    // then stands.
    if (!(controlRate() * kSubSegmentSeconds >= 1.0)) return;
    const std::int32_t ticksPerPiece = clampTicks(controlRate() * kSubSegmentSeconds);

    const float start = cellValue();
    int pieces = 1;
    if (std::fabs(start - target) > kOnePieceSpan) {
        const float wanted = static_cast<float>(count) / static_cast<float>(ticksPerPiece) + 0.5f;
        // Compared as a float before the cast, because a very long stage could exceed the range of
        // int. At 10 ticks per piece, 47 ticks give 5.2 and so 5 pieces; beyond 32 pieces, the
        // pieces get longer instead.
        pieces = wanted >= static_cast<float>(kMaxSubSegments) ? kMaxSubSegments : static_cast<int>(wanted);
    }
    pieces = std::clamp(pieces, 1, kMaxSubSegments);
    subCount_ = pieces;

    const bool late = curve > 1.0f;
    plan_.late = late;
    // Curves 1.5 and 0.5 both give an exponent of 2, but bent opposite ways: halfway through the
    // stage the first has covered a quarter of the span, the second three quarters.
    plan_.exponent = late ? safeDivide(1.0f, 2.0f - curve) : safeDivide(1.0f, curve);
    // Ending just below 1 keeps 1 - r positive in pieceLevel, where a negative base with a
    // fractional exponent would give no number.
    plan_.step = kPlanEnd / static_cast<float>(pieces);
    plan_.start = start;
    plan_.span = target - start;
    plan_.count = count;
    plan_.planned = 0;
    plan_.used = 0;
    plan_.previous = start;
    planUpTo(0);
    subIndex_ = 0;
    slope = subSegments_[0].slope;
    outCount = subSegments_[0].count;
}

float Envelope_c::pieceLevel(int j) const {
    const float r = static_cast<float>(j + 1) * plan_.step;
    const float shaped = plan_.late ? std::pow(r, plan_.exponent) : 1.0f - std::pow(1.0f - r, plan_.exponent);
    return plan_.start + plan_.span * shaped;
}

// Fills in the missing pieces in order, even when called through a const accessor. With an empty
// plan j becomes -1 and nothing is done.
void Envelope_c::planUpTo(int j) const {
    j = std::min(j, subCount_ - 1);
    for (; plan_.planned <= j; ++plan_.planned) {
        const int i = plan_.planned;
        const float level = pieceLevel(i);
        const std::int64_t left = static_cast<std::int64_t>(plan_.count) - plan_.used;
        // Sharing out what is left, piece by piece, loses no ticks to rounding: 47 ticks in 5
        // pieces become 9, 9, 9, 10 and 10.
        const std::int64_t ticks = std::max<std::int64_t>(left / (subCount_ - i), 1);
        SubSegment& piece = subSegments_[i];
        piece.level = level;
        piece.count = static_cast<std::int32_t>(std::min<std::int64_t>(ticks, kHoldTicks));
        piece.slope = (level - plan_.previous) / static_cast<float>(piece.count);
        plan_.used += ticks;
        plan_.previous = level;
    }
}

bool Envelope_c::nextSubSegment(float& slope, std::int32_t& count) {
    // Steps first, because planSubSegments has already handed out piece 0.
    ++subIndex_;
    if (subIndex_ < subCount_) {
        planUpTo(subIndex_);
        slope = subSegments_[subIndex_].slope;
        count = subSegments_[subIndex_].count;
        return true;
    }
    // Pinned to the count, so that repeated calls after the end do not let the index run on.
    subIndex_ = subCount_;
    slope = 0.0f;
    count = 0;
    return false;
}

void Envelope_c::adjustSubSegments(float from, float level) {
    if (!bound_) return;
    // A level beyond the plan's start (a long attack's summed slopes end a
    // hair above 1, where a release from the attack is planned from) enters
    // the first piece at its beginning, so that the whole curve follows;
    // jumping to the plan's end instead would end the note at once.
    if (subCount_ > 0) {
        const float end = pieceLevel(subCount_ - 1);
        if ((end <= from && level > from) || (end >= from && level < from)) {
            SubSegment& first = subSegments_[0];
            subIndex_ = 0;
            first.slope = safeDivide(first.level - level, static_cast<float>(first.count));
            writeValue(level);
            writeSegment(first.slope, first.count);
            return;
        }
    }
    float a = from;
    for (int j = 0; j < subCount_; ++j) {
        planUpTo(j);
        SubSegment& piece = subSegments_[j];
        const float c = piece.level;
        if (level >= std::min(a, c) && level <= std::max(a, c)) {
            float d;
            if (a != c)
                d = std::min(safeDivide(level - a, c - a), 1.0f);
            else
                d = std::fabs(piece.slope) > kMovingSlope ? 1.0f : 0.0f;
            subIndex_ = j;
            // For a piece from 1 to 0.5 in 10 ticks entered at 0.75, d is 0.5: 5 ticks have
            // passed, and the other 5 fall at 0.05 each.
            const auto passed = static_cast<std::int32_t>(static_cast<float>(piece.count) * d);
            piece.count = std::max(piece.count - passed, 1);
            // The shortened piece still ends at its level: a whole tick
            // count keeping the full slope would overshoot it (by up to the
            // whole piece when it is one tick long).
            piece.slope = safeDivide(c - level, static_cast<float>(piece.count));
            writeValue(level);
            writeSegment(piece.slope, piece.count);
            return;
        }
        a = c;
    }
    if (subCount_ < 1) {
        writeValue(level);
        writeSegment(0.0f, 1);
        return;
    }
    // The level lies past the plan's end, so one flat tick is played from the last piece and the
    // next request finds the plan used up.
    subIndex_ = subCount_ - 1;
    planUpTo(subIndex_);
    SubSegment& last = subSegments_[subIndex_];
    last.count = 1;
    last.slope = 0.0f;
    writeValue(level);
    writeSegment(0.0f, 1);
}

void Envelope_c::applyNoteTimeScaling(float pitchScalingPercent, float velocityScalingPercent) {
    // The sign is turned round so that a positive percentage shortens the times of higher keys.
    keyTimeFactor_ = applyKeyTracking(1.0f, -pitchScalingPercent * kPercent);
    velocityTimeFactor_ = std::clamp(applyVelocity(1.0f, velocityScalingPercent * kPercent), kMinVelocityTimeFactor,
                                     kMaxVelocityTimeFactor);
}

// The rest is a very long flat segment, not an endless one, so an envelope's nextSegment must be
// ready to finish again when it runs out.
void Envelope_c::finishAt(int finishedStage, bool zeroValue) {
    if (!bound_) return;
    stage_ = finishedStage;
    if (zeroValue) writeValue(0.0f);
    writeSegment(0.0f, kHoldTicks);
    finished_ = true;
}
