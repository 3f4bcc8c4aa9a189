// Attack, decay, sustain with a fall, release. The fall is a slow rise or
// fall while the key is held: its sign chooses the direction (towards 0 or
// 1), its magnitude m (0.01..10) the time 10.01 - m seconds; 0 holds the
// sustain level. Optionally curved stages ("Log Decay"), key and velocity
// scaling of the times, and times in sixteenth notes ("Sync").
//
// Stages: 0 attack, 1 decay, 2 fall (the sustain phase), 3 release, 4
// finished; 99 while fading out. A sustain level of 0 without a fall ends the
// envelope right after the decay.
//
// Thread: audio thread (the voice's note handling and render); parameters
// are defined on the user-interface side.
#pragma once

#include "framework/parts/TypeId.h"
#include "modules/modulators/Envelope.h"

class EnvADSFR_c : public Envelope_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kATime = 1,           // seconds, 1..10000 = 0.001..10
        kDTime = 2,           // seconds
        kSLevel = 3,          // 0..1000 = 0..1
        kFTime = 4,           // -1000..1000 = -10..10: sign = direction, 0 none
        kRTime = 5,           // seconds
        kPitchScal = 6,       // % key scaling of the times
        kVelocScal = 7,       // % velocity scaling of the times
        kVelocityAttack = 8,  // switch: velocity scales the attack only
        kLogDecay = 9,        // switch: curved stages
        kACurve = 10,         // 15..185 = 0.15..1.85
        kDCurve = 11,
        kFCurve = 12,
        kRCurve = 13,
        kSync = 14,   // switch: times in sixteenth notes
        kASync = 15,  // 0..9600 = 0..96 sixteenths
        kDSync = 16,
        kFSync = 17,  // -9600..9600, sign = direction
        kRSync = 18,
        kParameterCount = 19
    };
    enum Stage { kAttack = 0, kDecay = 1, kFall = 2, kRelease = 3, kFinished = 4 };

    static constexpr std::int32_t kTypeId = typeIdOf("ME03");
    // Time of the sustain phase without a fall, seconds.
    static constexpr double kNoFallSeconds = 99999.0;
    // The fall time is this minus the fall's magnitude, seconds.
    static constexpr float kFallBase = 10.01f;
    // Levels below this count as silent at the end of the fall.
    static constexpr float kSilentLevel = 0.0001f;

    EnvADSFR_c() = default;
    ~EnvADSFR_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void noteOff(int row, Note_c note) override;
    void nextSegment() override;

    // Starts stage s from the current value and writes its first segment.
    void enterStage(int s);

private:
    // The fall's signed value in the unit of its parameter: "FSync" when
    // synchronised, else "F Time" (integer values).
    int fallValue() const;
    void finish() { finishAt(kFinished, true); }

    bool releasedEarly_ = false;
};
