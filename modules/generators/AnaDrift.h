// Analog pitch drift: a slow random walk of an oscillator's pitch offset
// (units of 48 semitones, the pitch stream's unit), made of straight segments
// from one random target to the next. Each analog-style and wave-table
// oscillator embeds one and advances it once per control tick of every copy
// it renders, so a five-copy unison pass moves it five ticks per tick of
// output and each copy hears a later stretch of the same curve.
//
// Targets are random values in -1..1 x spread x depth, where spread is a
// random factor 0.9..1.0 fixed at construction; a segment lasts one period
// (1 / rate seconds) of control ticks. The value therefore stays within
// +-depth (at most 0.1, i.e. +-4.8 semitones).
//
// A voice runs past the frame where its note ended to the end of the piece
// of the block it renders, so how far its drift walked by then depends on
// how the host cuts its blocks: a note on a voice that was free starts the
// walk afresh (restart).
//
// Threads: construction, setSampleRate and setRate on the user-interface
// side or at note start, setRate also in a program change's apply on the
// audio thread; setSeed, setDepth and restart at note start (audio thread);
// advance on the audio thread. No allocation, no locks. The
// targets come from a generator of the drift's own, seeded at construction
// and at each note start from the process-wide one, so a drift that takes
// a target while its voice renders never takes a number another voice would
// have drawn.
#pragma once

#include <cstdint>

#include "framework/tools/PartRandom.h"

class AnaDrift_c {
public:
    static constexpr double kMaxDepth = 0.1;
    static constexpr double kMinRate = 0.0000001;  // segments per second
    static constexpr double kMaxRate = 10.0;

    // Depth 0.002, rate 0.2 segments per second, a control rate of
    // 44,100 / 8, a random spread and start value, and the first segment.
    AnaDrift_c();
    virtual ~AnaDrift_c() = default;
    AnaDrift_c(const AnaDrift_c&) = default;
    AnaDrift_c& operator=(const AnaDrift_c&) = default;

    // Control rate = rate / 8 ticks per second. The running segment keeps
    // its slope and count.
    virtual void setSampleRate(float rate);
    // Depth clamped to 0..0.1 (NaN counts as 0). From a depth of 0 a new
    // segment starts; otherwise the value and slope are scaled by new / old,
    // so the curve shrinks or grows in place.
    virtual void setDepth(float depth);
    // Segments per second, clamped to 1e-7..10 (NaN counts as the minimum);
    // the period is 1 / rate seconds. A new segment starts.
    virtual void setRate(float rate);
    // A rate as setRate takes it, worked out once for many drifts.
    struct Rate {
        double segmentsPerSecond;
        double period;
    };
    static Rate rateOf(float rate);
    // setRate with a rate from rateOf.
    void setRate(const Rate& rate) {
        rate_ = rate.segmentsPerSecond;
        period_ = rate.period;
        nextTarget();
    }
    // Starts a segment towards a new random target; answers its length in ticks.
    virtual int nextTarget();
    // The targets from here on come from a sequence of this seed.
    void setSeed(std::uint32_t seed) { random_.setSeed(seed); }
    // A random value within the depth and a new segment from there.
    void restart();

    // One control tick: the value moves by the slope, a new segment starts
    // when the count runs out, and the value is clamped to -1..1. Answers
    // the value in single precision.
    float advance() {
        value_ += slope_;
        if (--count_ <= 0) nextTarget();
        if (value_ > 1.0) value_ = 1.0;
        if (value_ < -1.0) value_ = -1.0;
        return static_cast<float>(value_);
    }

    // `ticks` control ticks in a row; values[t] receives the value of tick t.
    void advance(float* values, int ticks) {
        for (int t = 0; t < ticks; ++t) values[t] = advance();
    }

    double value() const { return value_; }
    double slope() const { return slope_; }
    std::int32_t count() const { return count_; }
    double depth() const { return depth_; }
    double spread() const { return spread_; }
    double rate() const { return rate_; }
    double period() const { return period_; }
    double controlRate() const { return controlRate_; }

private:
    double value_ = 0.0;
    double slope_ = 0.0;
    std::int32_t count_ = 1;
    double depth_ = 0.002;
    double spread_ = 1.0;
    double rate_ = 0.2;
    double period_ = 5.0;
    double controlRate_ = 5512.5;
    double controlPeriod_ = 1.0 / 5512.5;
    PartRandom_c random_;
};
