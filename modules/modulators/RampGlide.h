// The glide (portamento) ramp of a voice: at each note start a pitch offset
// that starts at the distance from the previous note (or at a fixed bend)
// and falls in a straight line to 0, where it rests. Unit: the generators'
// pitch unit, 1.0 = 48 semitones; the offset is clamped to +-1.
//
// Modes ("Glide Mode"): "Off"; "Held" glides only when another note was held;
// "On" always glides; "Bend" starts every note "Bend" semitones away. With
// "Const" "Rate" the glide lasts "Time" per 48 semitones of distance. A note
// that takes over a sounding voice (retrigger) continues a running glide.
//
// Thread: audio thread (the voice's note start); the key arrays are sized in
// defineParameters on the user-interface side.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/parts/TypeId.h"
#include "modules/modulators/Modulator.h"

class RampGlide_c : public Modulator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kGlideMode = 1,  // list: 0 "Off", 1 "Held", 2 " On ", 3 "Bend"
        kBend = 2,       // semitones, -48..48
        kTime = 3,       // seconds, 1..1200 = 0.001..1.2
        kConst = 4,      // list: 0 "Time", 1 "Rate"
        kParameterCount = 5
    };
    enum Mode { kOff = 0, kHeld = 1, kOn = 2, kBendMode = 3 };
    enum Const { kConstTime = 0, kConstRate = 1 };
    static constexpr std::int32_t kTypeId = typeIdOf("MRG0");
    // One pitch unit is this many semitones.
    static constexpr float kSemitonesPerUnit = 48.0f;

    RampGlide_c() = default;
    ~RampGlide_c() override = default;

    std::int32_t getTypeId() const override { return kTypeId; }
    // Also sizes the previous-key table to the row count (all "none").
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    // After the ramp the offset rests at 0.
    void nextSegment() override;

    // Before each note start: the layer's last key on the note's channel
    // (-1 none) and whether another note of the layer was held there. row is
    // clamped to the rows.
    virtual void setPreviousNote(int row, int key, bool allowed);

    int previousKey(int row) const;

private:
    int rows_ = 0;
    std::unique_ptr<int[]> previousKey_;
    std::unique_ptr<bool[]> glideAllowed_;
};
