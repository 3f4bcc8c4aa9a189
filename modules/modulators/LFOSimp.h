// The simple LFO: sine, triangle, sawtooth and square drawn as straight
// segments from fixed tables, and random noise (straight lines between
// random levels) and sample and hold (steps) drawn from 256 random bytes;
// eight random steps per cycle. Output -1..1. Rate in Hz, or a tempo-
// synchronised note value when that is above "Off"; "Symmetry" shifts time
// between the two halves of the cycle. A fraction of a tick left over from
// each segment is carried into the next, so cycles keep their exact average
// length.
//
// The voice holds two; the effects with a modulated delay or filter own
// theirs; AdvLFO_c wraps one. It never finishes.
//
// Thread: audio thread (the owner's render and note handling, and tempo
// changes from the render driver); parameterChanged runs in the parameter
// write.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/modulators/Modulator.h"

class LFOSimp_c : public Modulator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,      // not read
        kWaveform = 2,   // list 0..5
        kFrequency = 3,  // Hz, 1..3200 = 0.01..32
        kSync = 4,       // kept on; "Off" in the note-value list selects Hz
        kNoteValue = 5,  // note-value list -13..26, -13 "Off"
        kUnused6 = 6,
        kReserve7 = 7,
        kReserve8 = 8,
        kUnused9 = 9,
        kSymmetry = 10,  // 4..96 = 0.04..0.96: share of the first half of the cycle
        kParameterCount = 11
    };
    enum Waveform { kSine = 0, kTriangle = 1, kSawtooth = 2, kSquare = 3, kNoise = 4, kSampleAndHold = 5 };
    static constexpr int kWaveforms = 6;
    static constexpr int kMaxSegments = 16;
    static constexpr int kRandomBytes = 256;
    // Random steps per cycle of noise and sample and hold.
    static constexpr int kRandomStepsPerCycle = 8;
    // Below this tempo (BPM) the Hz rate applies even when a note value is set.
    static constexpr float kMinSyncTempo = 6.0f;
    static constexpr std::int32_t kTypeId = typeIdOf("ML02");

    // One straight piece of a cycle: duration in percent of the cycle, end
    // level in hundredths (+-50 = +-1), and whether it lies in the second half.
    struct Segment {
        int duration = 0;
        int level = 0;
        int secondHalf = 0;
    };

    LFOSimp_c();
    ~LFOSimp_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    // One for the random waveforms' starting step, unless legato.
    int noteStartDraws(int row, bool retrigger, bool legato) const override;
    void parameterChanged(int row, int index) override;
    void nextSegment() override;
    // A running synchronised LFO takes a new tempo at once: the segment in
    // its cells is rescaled (see followTempoInCells).
    void setTempo(float bpm) override;

    // Cycles per control tick of that row (1/32 of the rate for noise and
    // sample and hold); 0 without a control rate or row. The product runs the
    // layer's LFO phase clocks from it.
    virtual float phaseIncrement(int row);
    // Jumps to a phase 0..1 of the cycle and writes the three cells.
    virtual void setPhase(double phase);

    // Fills the random bytes (and the segment tables, which are constant).
    void init();
    // Whether setTempo rescales the segment in the cells. AdvLFO_c turns it
    // off for its inner LFO and rescales it itself.
    void followTempoInCells(bool on) { followTempo_ = on; }
    // Rate of a parameter row in cycles per second at a tempo.
    double rateHz(const Parameter_c* row, float bpm) const;
    // The running segment takes lengthFactor times its remaining ticks and
    // still ends at its level; nothing when not running.
    void rescaleSegment(double lengthFactor);
    // Rescales the running segment from the rate at tempo `before` to the
    // rate at tempo `after` (synchronised rates only change).
    void retime(float before, float after);

    static const Segment& segment(int waveform, int index);
    static int segmentCount(int waveform);
    std::uint8_t randomByte(int i) const { return randomBytes_[i & (kRandomBytes - 1)]; }
    // A random byte as a level -1..1.
    static float randomLevel(std::uint8_t byte);
    double carry() const { return carry_; }

private:
    int waveform() const;
    // Length of segment `seg` of the current waveform in ticks, carry included.
    double segmentLength(int seg) const;
    // 2^(-2 x rate modulation): 1 without modulation, the power left out.
    double rateFactor() const { return rateModulation_ == 0.0f ? 1.0 : std::exp2(-2.0 * rateModulation_); }
    // Whole ticks of a length (0..kHoldTicks); the fraction becomes the carry.
    std::int32_t takeTicks(double length);
    float symmetryWeight(const Segment& s) const;
    void enterSegment(int j);
    // Next random step: straight line to a new level (noise) or a jump (sample and hold).
    void randomStep(bool interpolate);
    void writeCells();

    std::uint8_t randomBytes_[kRandomBytes] = {};
    std::int32_t ticksLeft_ = 0;
    float current_ = 0.0f;
    float slope_ = 0.0f;
    double carry_ = 0.0;
    bool followTempo_ = true;
};
