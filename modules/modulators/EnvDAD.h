// Delay, attack, decay: the envelope inside the LFO with delay envelope
// (AdvLFO_c). Silent for the delay, rises to 1 in the attack, then falls to
// 0 in the decay; a decay at its maximum ("oo") never falls audibly. Key and
// velocity do not scale its times; it ignores note-off.
//
// Stages: 0 delay, 1 attack, 2 decay, 3 finished; 99 while fading out.
//
// Thread: audio thread; parameters are defined on the user-interface side.
#pragma once

#include "framework/parts/TypeId.h"
#include "modules/modulators/Envelope.h"

class EnvDAD_c : public Envelope_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kDelayTime = 1,   // "D Time": seconds, 0..10000 = 0..10
        kAttackTime = 2,  // "A Time": seconds, 0..10000
        kDecayTime = 3,   // "D Time": seconds, 1..10001; the maximum is endless
        kPitchScal = 4,   // not read
        kVelocScal = 5,   // not read
        kParameterCount = 6
    };
    enum Stage { kDelay = 0, kAttack = 1, kDecay = 2, kFinished = 3 };
    static constexpr std::int32_t kTypeId = typeIdOf("ME06");
    static constexpr int kEndlessDecay = 10001;

    EnvDAD_c() = default;
    ~EnvDAD_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void nextSegment() override;

private:
    // seconds x the time factors x control rate, at least 1 tick.
    std::int32_t stageTicks(float seconds) const;
};
