// Base of the per-layer effects (delays, reverb, choruses, phaser, flanger,
// layer filter, step gate, wah, compressor, crusher) and of the layer's level
// and pan stage.
//
// The product layer calls, once per render chunk and effect slot,
// processFromInput(count) when the slot is switched on and
// passThrough(count) when it is off (VariatorBase_c); the tail logic keeps
// an effect rendering for getTailTime() seconds after its input went quiet.
//
// Conventions every effect follows in its render:
//   - raise the busy flag at the start and lower it on every way out
//     (BusyScope below), so that disableProcessing never frees what a
//     running render uses;
//   - render nothing while not ready (checkReady also requires the effect's
//     buffers; memory is made at setSampleRate or enableProcessing, never in
//     render);
//   - take one read access on the input bus and one write access per output
//     bus, and end with the matching commit;
//   - take a control step at the first frame of every call and then every
//     8 frames.
//
// Thread: audio thread, no allocation.
#pragma once

#include "modules/variators/VariatorBase.h"

class VariatorInst_c : public VariatorBase_c {
public:
    VariatorInst_c() = default;
    ~VariatorInst_c() override = default;

    // Adds a + b at the cursor and advances it.
    virtual void mixSampleSum(float*& cursor, float a, float b) const { mixSample(cursor, a + b); }
    // Stores a + b at the cursor and advances it.
    virtual void writeSampleSum(float*& cursor, float a, float b) const { writeSample(cursor, a + b); }

protected:
    // Holds the part's busy flag for the lifetime of the scope.
    class BusyScope {
    public:
        explicit BusyScope(Part_c& part) : part_(part) { part_.beginBusy(); }
        ~BusyScope() { part_.endBusy(); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Part_c& part_;
    };
};
