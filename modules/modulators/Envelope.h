// What the envelopes share: a plan of up to 32 straight pieces, each about
// 12.5 ms long, that approximates a curved stage, and the modulation of
// stage times by the part's per-note modulation values.
//
// Thread: audio thread, like every modulator.
#pragma once

#include <cstdint>

#include "modules/modulators/Modulator.h"

class Envelope_c : public Modulator_c {
public:
    static constexpr int kMaxSubSegments = 32;
    // Planned pieces of a curved stage last about this long, seconds.
    static constexpr double kSubSegmentSeconds = 0.0125;
    // A stage whose start and target differ by no more than this is one piece.
    static constexpr float kOnePieceSpan = 0.02f;

    struct SubSegment {
        float level = 0.0f;  // level at the piece's end
        float slope = 0.0f;  // per tick
        std::int32_t count = 0;
    };

    Envelope_c() = default;
    ~Envelope_c() override = default;

    // Part_c's note start; a note that is not legato forgets the planned pieces.
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    // The fade replaces the stage: its planned pieces are dropped with it.
    void fadeOut() override;

    // *time x about 2^(-2 x modulation value `index`): +1 quarters the time,
    // -1 makes it four times longer; the modulation saturates at +-2. Never
    // negative.
    virtual void scaleTime(float* time, int index);

    // Plans the pieces of a stage from the current value to target in count
    // ticks; curve 1 is straight, above 1 late (slow start, fast end), below 1
    // early (fast start, slow end). Writes the first piece's slope and count
    // to the outs. Plans nothing (outs untouched) when a piece would be
    // shorter than 1 tick. Each piece is worked out when it is first needed
    // (a power per piece): a note start pays for its first piece only, and
    // the pieces come out the same whenever they are worked out.
    void planSubSegments(float target, std::int32_t count, float curve, float& slope, std::int32_t& outCount);
    // The next planned piece; false (outs 0) after the last.
    bool nextSubSegment(float& slope, std::int32_t& count);
    // Enters the plan (made from level `from`) where it reaches `level`, and
    // writes value = level and that piece's slope and remaining count. A
    // level beyond `from` enters the first piece at its beginning; one beyond
    // the plan's end, its last piece for one flat tick.
    void adjustSubSegments(float from, float level);

    int subIndex() const { return subIndex_; }
    int subCount() const { return subCount_; }
    const SubSegment& subSegment(int i) const {
        i = i < 0 ? 0 : i >= kMaxSubSegments ? kMaxSubSegments - 1 : i;
        planUpTo(i);
        return subSegments_[i];
    }

protected:
    // Key and velocity factors of the stage times of the note just started:
    // pitch scaling 100 % halves the times per octave above the centre key;
    // velocity scaling gives Part_c::applyVelocity's factor (about 4 at
    // velocity 127 and 100 %), clamped to 1e-7..1e6.
    void applyNoteTimeScaling(float pitchScalingPercent, float velocityScalingPercent);
    // Rests at the end: stage = finishedStage, value 0 (when zeroValue), slope
    // 0, count kHoldTicks, finished set. Nothing when not bound.
    void finishAt(int finishedStage, bool zeroValue);
    void clearSubSegments() {
        subIndex_ = 0;
        subCount_ = 0;
        plan_.planned = 0;
    }
    // The level at the end of piece j of the current plan.
    float pieceLevel(int j) const;
    // Works out the pieces of the current plan up to piece j (below subCount_).
    void planUpTo(int j) const;

    // What the pieces of the current plan are worked out from, and how far
    // they are: pieces below `planned` are in subSegments_; `used` counts
    // the ticks they take (before the hold cap) and `previous` is the level
    // the next piece starts from.
    struct Plan {
        float start = 0.0f;
        float span = 0.0f;
        float exponent = 1.0f;
        float step = 0.0f;
        bool late = false;
        std::int32_t count = 0;
        int planned = 0;
        std::int64_t used = 0;
        float previous = 0.0f;
    };

    mutable SubSegment subSegments_[kMaxSubSegments];
    mutable Plan plan_;
    int subIndex_ = 0;
    int subCount_ = 0;
};
