// Five-stage envelope: four timed stages P0..P3 towards four levels, then a
// release towards a release level; optionally looping over P0..P3 while the
// key is held; times in seconds (scaled by key and velocity) or in sixteenth
// notes. A stage of no length jumps to its level.
//
// Stages: 0..3 P0..P3, 4 release, 5 finished; 99 while fading out. Without
// looping the envelope holds "P3 Level" after P3 (or finishes when that level
// is silent).
//
// Thread: audio thread (the voice's note handling and render); parameters
// are defined on the user-interface side.
#pragma once

#include "framework/parts/TypeId.h"
#include "modules/modulators/Envelope.h"

class Env5s_c : public Envelope_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kP0Time = 1,   // stage s: time at kP0Time + 2s (seconds, 1..10000 = 0.001..10)
        kP0Level = 2,  // stage s: level at kP0Level + 2s (%, 0..100)
        kRelTime = 9,
        kRelLevel = 10,
        kPitchScal = 11,
        kVelocScal = 12,
        kUnusedList = 13,
        kLoop = 14,
        kSync = 15,
        kP0Sync = 16,  // stage s: sixteenths at kP0Sync + s (0..9600 = 0..96); the release's at kRelSync
        kRelSync = 20,
        kParameterCount = 21
    };
    static constexpr int kTimedStages = 4;  // P0..P3
    static constexpr std::int32_t kTypeId = typeIdOf("ME07");
    static constexpr float kSilentLevel = 0.0001f;

    // zeroAtEnd: finishing sets the value to 0. The stages run 0..lastStage;
    // the one after sustainStage loops or holds.
    explicit Env5s_c(bool zeroAtEnd = true, int sustainStage = 3, int lastStage = 4);
    ~Env5s_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void noteOff(int row, Note_c note) override;
    void nextSegment() override;

    // Starts stage s (releasing: the note has ended, so no loop or hold).
    void enterStage(int s, bool releasing);
    void finish();
    // Rests at the sustain stage's level.
    void holdSustain();

    int sustainStage() const { return sustainStage_; }
    int lastStage() const { return lastStage_; }

private:
    float stageLevel(int s) const;
    // Length of stage s in ticks, fractional; below 1 the stage has no length.
    double stageTicks(int s) const;

    bool zeroAtEnd_;
    int sustainStage_;
    int lastStage_;
};
