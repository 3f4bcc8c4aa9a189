// The product's layer: the framework's layer with arpeggiator and chord
// memory, and with the effect section: four
// effect slots, each able to run any of twelve effect kinds, and the level
// and pan stage that adds the layer into the plug-in's output bus.
//
// So that a slot changes its kind without creating anything while audio
// runs, the layer holds four instances of every kind (child 4 x kind + slot)
// and the level and pan stage (child 48). The active-effect table names the
// instance each slot runs; the product's change rules re-point it, with the
// old instance disabled (waiting for its render to end) before the new one
// is enabled. The audio thread reads the table entries as atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/layer/InstrumentWithSeq.h"
#include "modules/variators/Chorus1.h"
#include "modules/variators/Chorus2.h"
#include "modules/variators/Compressor.h"
#include "modules/variators/CrushX.h"
#include "modules/variators/Delay2.h"
#include "modules/variators/DelayStereo.h"
#include "modules/variators/Flanger1.h"
#include "modules/variators/Gator.h"
#include "modules/variators/GloFil.h"
#include "modules/variators/GloVolPan.h"
#include "modules/variators/Phaser1.h"
#include "modules/variators/Reverb2.h"
#include "modules/variators/SongPositionSource.h"
#include "modules/variators/WahWah.h"

class InBuffer2_c;
class Parameter_c;
class VariatorBase_c;
class VariatorTone_c;
class VesprainGlo_c;
class EffectMemoryPool_c;

class VesprainTone_c;

class VesprainInst_c : public InstrumentWithSeq_c, public SongPositionSource_i {
public:
    // Effect kinds, in the order of the layer-global kind lists.
    enum Kind {
        kDelay = 0,
        kChorus = 1,
        kChorus2 = 2,
        kPhaser = 3,
        kFlanger = 4,
        kFilter = 5,
        kReverb = 6,
        kStereoDelay = 7,
        kGator = 8,
        kWah = 9,
        kCompressor = 10,
        kLoFi = 11,
        kKinds = 12,
    };
    static constexpr int kSlots = 4;
    static constexpr int kLevelPanChild = 48;
    static constexpr int kChildren = 49;

    VesprainInst_c();
    ~VesprainInst_c() override = default;

    // Binds the layer to the plug-in as layer `index` with the whole voice
    // pool, takes its row of the layer-global part and gives every effect
    // instance its parameter row (a note start on the layer's row).
    void attach(LayerHost_i* host, int index, VesprainGlo_c* layerGlobals);
    // The plug-in's buses the layer's processing uses: the effect send
    // ("EffBufS"), the inputs of effect slots 0 and 2, the level and pan
    // stage's input and the output bus.
    void setBuses(InBuffer2_c* send, InBuffer2_c* slot0, InBuffer2_c* slot2, InBuffer2_c* preOutput,
                  InBuffer2_c* output);

    // The instance of a kind that serves a slot.
    VariatorBase_c* instance(int kind, int slot) const;
    // Points slot at kind's instance: the previous one is disabled first.
    // User-interface side (it may wait for a running render to end).
    void setActiveEffect(int slot, int kind);
    VariatorBase_c* activeEffect(int slot) const;
    // The pool the slots take their line blocks from; every instance of a
    // kind with lines then lives on handed memory. Before the sample rate.
    void setMemoryPool(EffectMemoryPool_c* pool);
    // The kind a slot runs (-1: none).
    int activeKind(int slot) const;
    // Every slot gives its block back (before a rate change frees them all).
    void giveBackMemory();
    // A slot that is on and lacks its block takes one when the pool has it.
    // True when every slot that is on has its memory.
    bool takeMissingMemory();
    // Whether the slot is switched on, and whether it holds its lines (any
    // thread; the latter as the audio side last left it).
    bool isSlotOn(int slot) const;
    // The slot's on switch changed: switched on off the audio thread, a slot
    // without lines has a block made at once (on the audio thread the next
    // render takes one).
    void slotSwitched(int slot);
    bool holdsLines(int slot) const;
    // Audio time a slot stays off before it gives its lines back.
    static constexpr double kReleaseSeconds = 2.0;
    GloVolPan_c& levelPan() { return levelPan_; }

    // Once per chunk after the voices: the four slots, then level and pan.
    void renderLayerEffects(int frames) override;
    // A voice hands over its first filter (VesprainTone_c::render) with its
    // input in, frames long: a ladder running LP 24 or BP 24, a
    // state-variable filter running its mono layout, or a distortion filter
    // running a modulated response. The layer runs it beside the next
    // voices' of the same kind and response that come, or without them
    // (renderHeldFilters) before anything else adds to the output.
    void holdLadder(VesprainTone_c* voice, const float* in, int frames);
    void holdStateVariable(VesprainTone_c* voice, const float* in, int frames);
    void holdDistortion(VesprainTone_c* voice, const float* in, int frames);
    void renderHeldFilters();
    void advanceLayerEffects(std::int64_t frames) override;
    void cutEffectTails() override;
    InBuffer2_c* outputBuffer(int i) override { return i == 0 ? output_ : nullptr; }
    bool songPosition(int& barLength, int& position) override;

    Delay2_c& delay(int slot) { return delays_[slot & 3]; }
    Chorus1_c& chorus(int slot) { return choruses_[slot & 3]; }
    Chorus2_c& chorus2(int slot) { return choruses2_[slot & 3]; }
    Phaser1_c& phaser(int slot) { return phasers_[slot & 3]; }
    GloFil_c& filter(int slot) { return filters_[slot & 3]; }

private:
    // The filters held, all of one kind (up to three LP 24 ladders, or
    // state-variable or distortion filters of one response, waiting for a
    // fourth; one BP 24 ladder, waiting for a second), each with a copy of
    // its input and of its control streams over the call's ticks (the voices
    // share the arrays they write them to) and where those streams were.
    static constexpr int kHeldStreams = 4;
    static constexpr int kHeldTicks = kChunkFrames / kControlDivider + 2;
    static constexpr int kMostHeld = 3;
    struct HeldFilter {
        VesprainTone_c* voice = nullptr;
        VariatorTone_c* filter = nullptr;
        float input[kChunkFrames] = {};
        float streams[kHeldStreams][kHeldTicks] = {};
        const float* streamsFrom[kHeldStreams] = {};
    };
    // What the filters held are: the LP 24 or the BP 24 ladder, the
    // state-variable filter's mono layout with response kind - kHeldMono,
    // or the distortion filter with response kind - kHeldDistortion.
    enum HeldKind { kHeldFourPole, kHeldBandPass, kHeldMono, kHeldDistortion = kHeldMono + 64 };
    HeldFilter held_[kMostHeld];
    int heldCount_ = 0;
    int heldFrames_ = 0;
    int heldKind_ = kHeldFourPole;
    // Whether a voice's filter of that kind goes with the ones held.
    bool joinsHeld(const VesprainTone_c* voice, int kind, int frames) const;
    // Keeps the voice's filter with the ones held (with copies of its input
    // and streams); false where its streams cannot be kept (it then runs at
    // once, after the ones held).
    bool keepHeld(VesprainTone_c* voice, VariatorTone_c& filter, const float* in, int frames, int kind);
    // The filters held (VesprainTone_c::ladder or stateVariable of each
    // voice held) and their inputs, in the order they came.
    template <class Filter>
    void gatherHeld(Filter& (VesprainTone_c::*filterOf)(), Filter** filters, const float** inputs);
    // A filter of a kind that goes four at a time (state-variable,
    // distortion): with three of its kind held, the four run now (together);
    // else it is held, after the ones held of another kind have run.
    template <class Filter>
    void holdFour(VesprainTone_c* voice, Filter& filter, int kind, const float* in, int frames,
                  Filter& (VesprainTone_c::*filterOf)(),
                  void (*together)(Filter* const*, const float* const*, int, int));
    // Gives the filters held their own streams back; none is held then.
    void releaseHeld();
    Delay2_c delays_[kSlots];
    Chorus1_c choruses_[kSlots];
    Chorus2_c choruses2_[kSlots];
    Phaser1_c phasers_[kSlots];
    Flanger1_c flangers_[kSlots];
    GloFil_c filters_[kSlots];
    Reverb2_c reverbs_[kSlots];
    DelayStereo_c stereoDelays_[kSlots];
    Gator_c gators_[kSlots];
    WahWah_c wahs_[kSlots];
    Compressor_c compressors_[kSlots];
    CrushX_c crushers_[kSlots];
    GloVolPan_c levelPan_;

    std::atomic<VariatorBase_c*> effects_[kSlots] = {};
    std::atomic<int> kinds_[kSlots] = {-1, -1, -1, -1};
    EffectMemoryPool_c* pool_ = nullptr;
    bool dryCounted_[kSlots] = {};  // a slot without lines is counted once
    std::atomic<bool> holds_[kSlots] = {};
    std::int64_t offFrames_[kSlots] = {};  // audio time off while holding lines
    bool followSlotSwitches(int frames);
    const Parameter_c* row_ = nullptr;
    InBuffer2_c* send_ = nullptr;
    InBuffer2_c* slotInput0_ = nullptr;
    InBuffer2_c* slotInput2_ = nullptr;
    InBuffer2_c* preOutput_ = nullptr;
    InBuffer2_c* output_ = nullptr;
};
