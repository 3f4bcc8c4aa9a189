// The product's voice: every part a note of the instrument can need, held by
// value, of which the layer-global part's type parameters choose the live
// generator, filter and envelope kinds at each note start.
//
// Children (the indexes every other piece of the product uses):
//   0-3 AdvLFO_c, 4-5 LFOSimp_c, 6-7 FilterSaturator_c, 8-9 FilterMoog_c,
//   10-11 FilterSV3_c, 12 RampGlide_c, 13-20 EnvADSFR_c, 21-28 Env5s_c,
//   29-32 OscAnalog3_c, 33-36 OscDigital3_c, 37-40 OscNoiseWPB_c, 41 OscIn_c,
//   42-45 Pan_c, 46-47 FilterXM_c, 48-49 FilterCM_c.
//
// Rendering has a control half (modulators integrated per control tick of 8
// frames, the modulation matrix, its block-rate slots once per 64 frames of
// the note, one value per tick written into the plug-in's shared control
// arrays) and an audio half (generators, balance
// stages, saturators and filters, which read those arrays and the buses the
// patch bay routed for them). The control arrays are shared by all voices:
// voices render one after another on the audio thread.
#pragma once

#include <cstdint>

#include "framework/voice/Tone.h"
#include "modules/generators/OscAnalog3.h"
#include "modules/generators/OscDigital3.h"
#include "modules/generators/OscIn.h"
#include "modules/generators/OscNoiseWPB.h"
#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/Env5s.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/modulators/RampGlide.h"
#include "modules/variators/FilterCM.h"
#include "modules/variators/FilterMoog.h"
#include "modules/variators/FilterSV3.h"
#include "modules/variators/FilterSaturator.h"
#include "modules/variators/FilterXM.h"
#include "modules/variators/Pan.h"

class InBuffer2_c;
class Vesprain_c;
class VoiceRingPool_c;
class VesprainGlo_c;

class VesprainTone_c : public Tone_c {
public:
    enum Child {
        kLfo0 = 0,
        kSimpleLfo0 = 4,
        kSaturator0 = 6,
        kMoog0 = 8,
        kSv0 = 10,
        kGlide = 12,
        kAdsfr0 = 13,
        kFiveStage0 = 21,
        kAnalog0 = 29,
        kDigital0 = 33,
        kNoise0 = 37,
        kAudioIn = 41,
        kPan0 = 42,
        kXm0 = 46,
        kComb0 = 48,
        kChildren = 50,
    };
    static constexpr int kGeneratorSlots = 4;
    static constexpr int kFilterSlots = 2;
    static constexpr int kEnvelopeSlots = 8;
    static constexpr int kAmpEnvelopeSlot = 7;
    static constexpr int kSmoothedControllers = 5;

    // The shared control arrays: one value per control tick of a chunk of at
    // most 256 frames (34 with room to spare).
    enum ControlArray {
        kGenLevel0 = 0,   // + 3 x slot: generator slot level
        kGenPitch0 = 1,   // + 3 x slot: pitch in units of 48 semitones
        kGenShape0 = 2,   // + 3 x slot: symmetry
        kCutoff0 = 12,    // filter slot 1: cutoff, resonance, output level
        kResonance0 = 13,
        kFilterLevel0 = 14,
        kCutoff1 = 15,    // filter slot 2
        kResonance1 = 16,
        kFilterLevel1 = 17,
        kBalance0 = 18,   // + slot: balance stage of generator slot
        kFilterPan0 = 22,
        kFilterPan1 = 23,
        kSaturation0 = 24,
        kSaturation1 = 25,
        kControlArrays = 26,
    };
    static constexpr int kControlValues = 34;

    // Cells the modulation matrix writes and the render reads.
    enum Cell {
        kCellAmp0 = 0,      // + slot, multiplicative
        kCellPitch0 = 4,    // + slot
        kCellShape0 = 8,    // + slot, multiplicative
        kCellBalance0 = 12, // + slot
        kCellCutoff0 = 16,  // + filter slot
        kCellResonance0 = 18,
        kCellFilterBalance = 20,
        kCellMainAmp = 21,
        kCellMainPitch = 22,
        kCellLfoSpeed0 = 23,  // + LFO
        kCellFilterPan0 = 27,
        kCellSaturation0 = 29,
        kCells = 31,
    };

    // Output slots of the modulators: 0-7 envelope slots, 8 glide, 9-12 the
    // LFOs, 13-14 the simple LFOs (bound, read by nothing).
    static constexpr int kOutputSlots = 15;
    static constexpr int kGlideSlot = 8;
    static constexpr int kLfoSlot0 = 9;
    static constexpr int kIntegratedSlots = 13;

    VesprainTone_c();
    ~VesprainTone_c() override = default;

    // The plug-in's control arrays, stored before attach.
    void setControlArrays(float* const* arrays);
    // Binds the voice to the plug-in: the base set-up, the generators'
    // sync arrays, streams, wave ROM objects and input cursors, the
    // processors' streams. Nothing without a plug-in or sync arrays.
    // The comb filters then live on rings from the plug-in's pool (see
    // VoiceRingPool_c): taken when a note starts the comb, kept from note to
    // note, given back at a note start without it once the pool asks.
    void attach(Vesprain_c* plugin, VesprainGlo_c* layerGlobals, std::uint32_t* const* syncBits, int voiceIndex);
    // The comb filters' rings back to the pool (before it frees them all,
    // with the audio side standing still).
    void giveBackCombRings();
    // Drift depth of the eight pitched oscillators from "AnaDri" of the row
    // the voice plays (thousandths of a cent, as octaves), and their targets'
    // seeds; fresh (a voice that was not sounding) restarts each walk.
    void setDrift(bool fresh);

    void playNote(int layerIndex, const NoteC_c& note, bool retrigger, bool legato) override;
    bool render(int frames) override;
    // The first filter slot's ladder, state-variable and distortion
    // filters. A voice whose ladder runs the LP 24 or the BP 24 response,
    // whose state-variable filter runs its mono layout, or whose distortion
    // filter runs a modulated response, may hand it to the layer in render()
    // instead of running it (VesprainInst_c::holdLadder, holdStateVariable,
    // holdDistortion), for the layer to run beside the next such voices':
    // they share one recurrence loop.
    FilterMoog_c& ladder() { return moog_[0]; }
    FilterSV3_c& stateVariable() { return stateVariable_[0]; }
    FilterXM_c& distortion() { return distortion_[0]; }
    void warmForStart() const override;
    void warmRowsForStart(int layer) const override;
    // A note starts only the parts that are heard: the live filters and
    // their saturators, the glide, the generators of the slots switched on
    // (with their balance stages), and the modulators something heard reads
    // (the amplitude envelope; the envelopes of the generator slots switched
    // on and the filters' envelopes with a depth; every LFO and envelope a
    // matrix slot reads). Each part left out still draws its random numbers
    // where the note starts. A generator slot switched on during the note
    // starts its generator then, and its envelope where it would be had it
    // run from the note's start (its stages as set now). A part that did
    // not run in the voice's previous note starts as on a free voice.
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    // To the parts started for the note.
    void noteOff(int row, Note_c note) override;
    void fadeOut() override;
    // Tests: on, every part of the live kinds starts at each note, as a part
    // group starts its children (what the voice did before it left out the
    // parts not heard); the sound must be the same either way.
    void setStartsEveryPart(bool on) { startsEveryPart_ = on; }

    Part_c* part(int index) const { return child(index); }
    bool isAttached() const { return plugin_ != nullptr && layerGlobals_ != nullptr; }
    Generator_c* liveGenerator(int slot) const { return slot >= 0 && slot < kGeneratorSlots ? liveGenerator_[slot] : nullptr; }
    VariatorTone_c* liveFilter(int slot) const { return slot >= 0 && slot < kFilterSlots ? liveFilter_[slot] : nullptr; }
    Modulator_c* liveEnvelope(int slot) const { return slot >= 0 && slot < kEnvelopeSlots ? liveEnvelope_[slot] : nullptr; }
    const float* controlArray(int i) const { return i >= 0 && i < kControlArrays ? control_[i] : nullptr; }
    float cell(int i) const { return i >= 0 && i < kCells ? working_[i] : 0.0f; }
    // An output slot's value (0-7 envelope slots, 8 glide, 9-12 LFOs), and
    // whether its modulator runs in the current note.
    float slotValue(int slot) const {
        if (slot >= 0 && slot < kIntegratedSlots) return slotValue_[slot];
        return slot >= kIntegratedSlots && slot < kOutputSlots ? simpleSlots_[slot - kIntegratedSlots].value : 0.0f;
    }
    bool isSlotRunning(int slot) const { return slot >= 0 && slot < kIntegratedSlots && slotRunning_[slot]; }

    // The per-note analog imprecision of the last note start.
    struct Imprecision {
        float pitch[kGeneratorSlots] = {};
        float shape = 0.0f;
        float amplitude[kGeneratorSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
        float cutoff[kFilterSlots] = {};
        float resonance[kFilterSlots] = {};
    };
    const Imprecision& imprecision() const { return imprecision_; }

private:
    struct OutputSlot {
        float value = 0.0f;
        float slope = 0.0f;
        std::int32_t count = kHoldTicks;
    };

    // The flags a part starts with: a part that did not run in the previous
    // note starts as on a free voice.
    struct StartFlags {
        bool retrigger = false;
        bool legato = false;
    };
    // A note start held back for a part of a generator slot that is off.
    struct DeferredStart {
        bool pending = false;
        StartFlags flags;
        OutputSlot slot;  // the envelope's output slot as the note found it
    };
    // What happened to the voice since the note started, in ticks integrated
    // since then, for envelopes that start late.
    struct NoteEvent {
        std::int64_t tick = 0;
        bool release = false;  // else the fade
        int row = 0;
        Note_c note;
    };

    void registerCells();
    // The parts heard in the note about to start, from the compiled matrix
    // and the layer row.
    void planHeardParts(const Parameter_c* row, std::uint64_t signalsRead);
    // Generator slot k switched on during the note: its generator, balance
    // stage and envelope start as described at noteOn.
    void startLateParts(int k);
    void startDrift(int k, bool both);
    void selectKinds(const Parameter_c* row);
    void drawImprecision(const Parameter_c* row);
    void writeBlockValues(const Parameter_c* row);
    void writeTick(int tick, float pitchBend, bool repeat = false);
    // Tells the generators, the balance stages and the filter chains how far
    // into a control tick the next render call begins.
    void setPartsTickOffset(int frames);
    void applyBlockSources(const Parameter_c* row, int frame);
    void keepLastTick(int tick);
    void repeatLastTick();
    void advanceSlots(int ticks);
    Modulator_c* slotModulator(int slot);
    bool renderGenerators(int frames, const Parameter_c* row);
    // A comb still without its ring plays as a switched-off chain.
    void renderFilterSlot(int slot, int frames, bool on);
    bool holdFirstFilter(const Parameter_c* row, int frames, int sounding, bool ending);
    bool renderDistortionPair(const Parameter_c* row, int frames);
    void secondInputToMono();
    // At a note start: a live comb without its ring takes it; a comb not
    // live gives its ring back when the pool asks for it.
    void holdCombRings();
    void clearSyncArrays(int frames);

    AdvLFO_c lfos_[4];
    LFOSimp_c simpleLfos_[2];
    FilterSaturator_c saturators_[kFilterSlots];
    FilterMoog_c moog_[kFilterSlots];
    FilterSV3_c stateVariable_[kFilterSlots];
    RampGlide_c glide_;
    EnvADSFR_c adsfr_[kEnvelopeSlots];
    Env5s_c fiveStage_[kEnvelopeSlots];
    OscAnalog3_c analog_[kGeneratorSlots];
    OscDigital3_c digital_[kGeneratorSlots];
    OscNoiseWPB_c noise_[kGeneratorSlots];
    OscIn_c audioIn_;
    Pan_c pans_[kGeneratorSlots];
    FilterXM_c distortion_[kFilterSlots];
    FilterCM_c comb_[kFilterSlots];

    Vesprain_c* plugin_ = nullptr;
    VesprainGlo_c* layerGlobals_ = nullptr;
    VoiceRingPool_c* combRings_ = nullptr;
    int voiceIndex_ = -1;
    std::uint32_t* const* syncBits_ = nullptr;
    float* control_[kControlArrays] = {};
    // The integrated slots' values, slopes and segment counts, each in an
    // array of its own: a tick adds every slope to its value in a few vector
    // operations. The padding's slopes stay 0. The simple LFOs' slots, which
    // are not integrated, apart.
    static constexpr int kPaddedSlots = 16;
    alignas(16) float slotValue_[kPaddedSlots] = {};
    alignas(16) float slotSlope_[kPaddedSlots] = {};
    std::int32_t slotCount_[kIntegratedSlots];
    OutputSlot simpleSlots_[kOutputSlots - kIntegratedSlots];
    OutputSlot slotAt(int s) const { return OutputSlot{slotValue_[s], slotSlope_[s], slotCount_[s]}; }
    float working_[kCells] = {};
    float block_[kCells] = {};
    // Generator slots switched on in the current block: only theirs get
    // control values per tick.
    bool generatorOn_[4] = {};

    Generator_c* liveGenerator_[kGeneratorSlots] = {};
    VariatorTone_c* liveFilter_[kFilterSlots] = {};
    Modulator_c* liveEnvelope_[kEnvelopeSlots] = {};
    // The layer whose kinds are live (-1 before the first note).
    int kindLayer_ = -1;
    const Parameter_c* kindRow_ = nullptr;

    // Starting only what is heard (noteOn).
    bool startsEveryPart_ = false;
    bool childStarted_[kChildren] = {};
    bool slotRunning_[kIntegratedSlots] = {};
    bool slotHeard_[kIntegratedSlots] = {};
    bool generatorStarted_[kGeneratorSlots] = {};
    bool generatorHeard_[kGeneratorSlots] = {};
    DeferredStart deferredGenerator_[kGeneratorSlots];
    DeferredStart deferredEnvelope_[kGeneratorSlots];
    int startRow_ = 0;
    Note_c startNote_;
    std::int64_t noteTicks_ = 0;
    NoteEvent events_[2];
    int eventCount_ = 0;
    bool kindsSelected_ = false;
    // The children of the live kinds (the parts switched on), in order.
    std::int8_t liveChildren_[kChildren] = {};
    int liveChildCount_ = 0;
    std::uint32_t driftSeed_ = 0;
    float driftDepth_ = 0.0f;
    bool driftFresh_ = true;

    Imprecision imprecision_;
    double smoothedCutoff_[kFilterSlots] = {};
    // The live filters' base cutoff controls of the block being rendered.
    float blockCutoff_[kFilterSlots] = {};
    bool envelopeInverted_[kFilterSlots] = {};
    float envelopeDepth_[kFilterSlots] = {};
    bool firstBlock_ = false;
    bool serialFilters_ = false;
    // The amplitude envelope has ended: the voice sounds to the end of the
    // tick it ended with, and no further.
    bool ending_ = false;
    // The control values of the last tick of a call that ended inside it,
    // and which generator slots were on then.
    float lastTick_[kControlArrays] = {};
    bool lastTickGenerators_[kGeneratorSlots] = {};
    // The layer's smoothed controllers (pitch bend, mod wheel, controllers
    // 2, 4, 11) as the block-rate matrix slots read them, and whether the
    // note has any such slot (the values are taken again only then).
    float controllers_[kSmoothedControllers] = {};
    bool blockRateSlots_ = false;
};
