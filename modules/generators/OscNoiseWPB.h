// The noise generator of a voice's generator slots (type id "GCN1"): white,
// "pink" and "brown" noise read from one process-wide table of 256 random
// values in -1..1, less the mean of what the ticks read (so that no kind
// carries an offset). At every control tick the read position jumps to a
// random entry 0..127 and the tick plays the following 8 entries; each
// unison copy draws its positions from a generator of its own. "Pink" is a
// random walk whose steps scale with 11,000 / sample rate (gain 0.6);
// "Brown" a one-pole low-pass with pole 0.9 (gain 0.33); both are pulled
// back towards -0.5..0.5 by a restoring term fixed at each tick. Plain
// rendering or ring modulation by the input bus; the frequency-modulation
// mode renders plain. Reads only the level stream.
//
// Threads: as Generator_c. The table is filled by the first noise generator
// constructed in the process and only read afterwards.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "framework/tools/PartRandom.h"
#include "modules/generators/Generator.h"

class OscNoiseWPB_c : public Generator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOffOn = 1,  // the voice's on/off of the slot; not read here
        kMode = 2,   // 0 "White", 1 "Pink", 2 "Brown"
        kParameterCount = 3,
    };
    enum NoiseMode {
        kWhite = 0,
        kPink = 1,
        kBrown = 2,
    };
    static constexpr int kTableSize = 256;
    // Random start positions of a tick: 0 .. kStartPositions - 1.
    static constexpr int kStartPositions = 128;
    // The generator renders only above this sample rate (Hz).
    static constexpr float kMinSampleRateHz = 22000.0f;

    OscNoiseWPB_c();
    ~OscNoiseWPB_c() override;

    std::int32_t getTypeId() const override { return typeIdOf("GCN1"); }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void updateParameters(int reason, int row, int index) override;
    // Ready with a parameter set, the level stream and a sample rate above 22,000 Hz.
    void checkReady() override;
    // While ready: the part's note; the coloured kinds start from state 0,
    // and each unison copy's read positions take a generator of their own,
    // seeded from the process-wide one.
    void startNote(int row, Note_c note, bool retrigger) override;
    // The two of the copies' shared seed.
    int noteStartDraws(int row, bool retrigger, bool legato) const override;

    bool renderPlain(int count, int copy) override;
    bool renderRingMod(int count, int copy) override;
    bool renderFm(int count, int copy) override;

    // The process-wide table (kTableSize values within -1..1 before their
    // read mean was taken out; that mean is now 0).
    static const float* noiseTable();

private:
    template <bool Ring>
    bool renderKernel(int count, int copy);

    const float* table_ = nullptr;
    float state_ = 0.0f;
    // Per unison copy: the read position and the pink or brown walk's
    // restoring step of the current control tick, where a call that begins
    // inside the tick carries on.
    std::int32_t position_[kUnisonCopies] = {};
    float restoring_[kUnisonCopies] = {};
    // Per unison copy: the generator of the read positions (one per copy, so
    // that the positions do not depend on how many frames each call renders).
    PartRandom_c random_[kUnisonCopies];
    int mode_ = kWhite;
};
