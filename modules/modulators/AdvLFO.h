// The LFO with delay envelope: an LFOSimp_c multiplied by an EnvDAD_c that
// delays the LFO, fades it in and optionally fades it out. The inner LFO and
// envelope are parts of their own with their own parameter rows (the owner
// registers them as module rows beside this one); this part copies its
// parameters into them and publishes the product of their outputs as one
// straight line per shorter segment of the two. Output -1..1.
//
// The voice may start it at the phase of one of the layer's tempo clocks
// with setPhase (full depth at once).
//
// Thread: audio thread (the voice's note handling and render, and tempo
// changes from the render driver); parameterChanged runs in the parameter
// write.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/modulators/EnvDAD.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/modulators/Modulator.h"

class AdvLFO_c : public Modulator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,      // not read
        kWaveform = 2,   // as LFOSimp_c
        kFrequency = 3,  // Hz
        kSync = 4,       // kept on
        kNoteValue = 5,  // note-value list -13..26, -13 " Off "
        kDelay = 6,      // seconds, 0..10000 = 0..10
        kAttack = 7,     // seconds
        kDecay = 8,      // seconds, 0..10001; the maximum is endless
        // 9 is not defined
        kSymmetry = 10,
        kPhase = 11,     // 0..99 = start phase 0..0.99
        kKeyTrack = 12,  // not read
        kParameterCount = 13
    };
    static constexpr std::int32_t kTypeId = typeIdOf("ML01");

    AdvLFO_c();
    ~AdvLFO_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    // The inner LFO's.
    int noteStartDraws(int row, bool retrigger, bool legato) const override;
    void parameterChanged(int row, int index) override;
    void nextSegment() override;
    // The inner parts are not children: these reach them too (idempotent
    // when their module rows deliver the same values).
    void setSampleRate(float rate) override;
    // A running synchronised LFO takes the new tempo at once.
    void setTempo(float bpm) override;
    // The inner envelope glides to 0 within 5 ms and finishes, so the output
    // stays at 0 after the fade.
    void fadeOut() override;

    // Jumps the LFO to a phase 0..1 (a layer's tempo clock) at full depth.
    void setPhase(double phase);
    // Publishes the product of the inner outputs for the shorter of their
    // segments.
    void combineOutputs();

    LFOSimp_c& innerLfo() { return lfo_; }
    EnvDAD_c& innerEnvelope() { return envelope_; }

private:
    // Advances the inner cells by the ticks the consumer has run since the
    // last combination.
    void catchUp();

    LFOSimp_c lfo_;
    EnvDAD_c envelope_;
    std::int32_t lfoCount_ = 0;
    float lfoValue_ = 0.0f;
    float lfoSlope_ = 0.0f;
    std::int32_t envelopeCount_ = 0;
    float envelopeValue_ = 0.0f;
    float envelopeSlope_ = 0.0f;
    std::int32_t handedOut_ = 0;
};
