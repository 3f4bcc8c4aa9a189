#include "product/VesprainTone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/PartRandom.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"
#include "product/VoiceRingPool.h"

namespace {

using G = VesprainGlo_c;

// Parameters of the layer-global row, per slot.
constexpr int kGenType[4] = {G::kGen0Type, G::kGen1Type, G::kGen2Type, G::kGen3Type};
constexpr int kGenOn[4] = {G::kGen0On, G::kGen1On, G::kGen2On, G::kGen3On};
constexpr int kGenRoute[4] = {G::kGen0Route, G::kGen1Route, G::kGen2Route, G::kGen3Route};
constexpr int kGenVol[4] = {G::kGen0Vol, G::kGen1Vol, G::kGen2Vol, G::kGen3Vol};
constexpr int kVarType[2] = {G::kVar0Type, G::kVar1Type};

// Generator routes that cross-modulate the next slot, and the route that
// feeds the balance stage.
constexpr int kRouteBalance = 2;
constexpr int kRouteFrequencyModulation = 3;
constexpr int kRouteRingModulation = 4;
// "Var 0 Route" 0: filter slot 1 feeds filter slot 2.
constexpr int kRouteSerialFilters = 0;

// Per-note analog imprecision: the ranges scale with 1 - "Exactness".
constexpr float kPitchSpread = 0.02f;       // pitch units of 48 semitones
constexpr float kAmplitudeSpread = 2.5f;    // amplitude factor 1 - r D 2.5
constexpr float kCutoffSpread = 0.6f;
// Drift depth: "AnaDri" is in thousandths of a cent; depth in octaves.
constexpr double kDriftPerUnit = 1.0 / 1200000.0;
// A slot whose "Spread" exceeds this renders its unison copies, at this gain.
constexpr float kUnisonGain = 0.44f;
// Cutoff base smoothing per control tick.
constexpr double kCutoffSmoothing = 0.002;
// Level of filter slot 1 when it feeds filter slot 2.
constexpr float kSerialLevel = 0.5f;
// Key scaling of the main amplitude: x (1 - 0.2 x linear key).
constexpr double kKeyAmplitude = 0.2;
// Velocity to filter cutoff: bipolar velocity x amount x 0.5.
constexpr float kVelocityCutoff = 0.5f;
// Matrix signals of the LFOs and of the envelope slots.
constexpr int kLfoSignal0 = 13;
constexpr int kEnvelopeSignal0 = 17;
// The envelope slots the filters' cutoffs follow (by their depths).
constexpr int kFilterEnvelopeSlot0 = 5;
// The matrix of the voice: slots 0-15 applied, destinations 24-27 the
// amounts of slots 0-3.
constexpr Tone_c::MatrixLayout kMatrixLayout{G::kModSource0, G::kModDest0, 24, 16, 4};

// What a child of the voice belongs to: an output slot (its modulator), a
// generator slot (generators and balance stages), or neither (filters and
// saturators, which every note starts); `never` for the simple LFOs, which
// nothing reads.
struct ChildRole {
    int slot = -1;
    int generator = -1;
    bool never = false;
    // Its kind may draw random numbers at a note start (noteStartDraws):
    // only these are asked when the note leaves them out.
    bool draws = false;
};

constexpr ChildRole roleAt(int i) {
    using T = VesprainTone_c;
    if (i >= T::kLfo0 && i < T::kLfo0 + 4) return {T::kLfoSlot0 + i - T::kLfo0, -1, false, true};
    if (i >= T::kSimpleLfo0 && i < T::kSimpleLfo0 + 2) return {-1, -1, true, true};
    if (i == T::kGlide) return {T::kGlideSlot, -1, false};
    if (i >= T::kAdsfr0 && i < T::kAdsfr0 + T::kEnvelopeSlots) return {i - T::kAdsfr0, -1, false};
    if (i >= T::kFiveStage0 && i < T::kFiveStage0 + T::kEnvelopeSlots) return {i - T::kFiveStage0, -1, false};
    for (int base : {int{T::kAnalog0}, int{T::kDigital0}, int{T::kNoise0}, int{T::kPan0}})
        if (i >= base && i < base + T::kGeneratorSlots)
            return {-1, i - base, false, base == T::kDigital0 || base == T::kNoise0};
    if (i == T::kAudioIn) return {-1, 0, false};
    return {};
}

struct ChildRoles {
    ChildRole at[VesprainTone_c::kChildren];
    constexpr ChildRoles() : at() {
        for (int i = 0; i < VesprainTone_c::kChildren; ++i) at[i] = roleAt(i);
    }
};
constexpr ChildRoles kChildRoles;

const ChildRole& roleOf(int i) { return kChildRoles.at[i]; }

float valueOf(const Parameter_c* row, int index) { return row ? row[index].value() : 0.0f; }
int intOf(const Parameter_c* row, int index) { return row ? row[index].intValue() : 0; }
bool isOn(const Parameter_c* row, int index) { return row && row[index].intValue() != 0; }

}  // namespace

VesprainTone_c::VesprainTone_c() : Tone_c(false) {
    for (int i = 0; i < 4; ++i) setChild(kLfo0 + i, &lfos_[i]);
    for (int i = 0; i < 2; ++i) setChild(kSimpleLfo0 + i, &simpleLfos_[i]);
    for (int s = 0; s < kFilterSlots; ++s) {
        setChild(kSaturator0 + s, &saturators_[s]);
        setChild(kMoog0 + s, &moog_[s]);
        setChild(kSv0 + s, &stateVariable_[s]);
        setChild(kXm0 + s, &distortion_[s]);
        setChild(kComb0 + s, &comb_[s]);
    }
    setChild(kGlide, &glide_);
    for (int n = 0; n < kEnvelopeSlots; ++n) {
        setChild(kAdsfr0 + n, &adsfr_[n]);
        setChild(kFiveStage0 + n, &fiveStage_[n]);
    }
    for (int k = 0; k < kGeneratorSlots; ++k) {
        setChild(kAnalog0 + k, &analog_[k]);
        setChild(kDigital0 + k, &digital_[k]);
        setChild(kNoise0 + k, &noise_[k]);
        setChild(kPan0 + k, &pans_[k]);
    }
    setChild(kAudioIn, &audioIn_);
    registerCells();
    std::fill(std::begin(slotCount_), std::end(slotCount_), kHoldTicks);
    for (int n = 0; n < kEnvelopeSlots; ++n) {
        fiveStage_[n].bindOutputs(&slotValue_[n], &slotSlope_[n], &slotCount_[n]);
        adsfr_[n].bindOutputs(&slotValue_[n], &slotSlope_[n], &slotCount_[n]);
    }
    glide_.bindOutputs(&slotValue_[kGlideSlot], &slotSlope_[kGlideSlot], &slotCount_[kGlideSlot]);
    for (int i = 0; i < 4; ++i)
        lfos_[i].bindOutputs(&slotValue_[kLfoSlot0 + i], &slotSlope_[kLfoSlot0 + i], &slotCount_[kLfoSlot0 + i]);
    for (int i = 0; i < 2; ++i) {
        OutputSlot& s = simpleSlots_[i];
        simpleLfos_[i].bindOutputs(&s.value, &s.slope, &s.count);
    }
}

static_assert(VesprainTone_c::kSmoothedControllers == Instrument_c::kSmoothed);

// Modulation destinations and the sources the voice owns; the layer's
// sources are registered at every note start (the layer can change).
void VesprainTone_c::registerCells() {
    for (int k = 0; k < kGeneratorSlots; ++k) {
        registerDestination(4 * k, &working_[kCellAmp0 + k], false, false);
        registerDestination(4 * k + 1, &working_[kCellPitch0 + k], true, false);
        registerDestination(4 * k + 2, &working_[kCellShape0 + k], false, false);
        registerDestination(4 * k + 3, &working_[kCellBalance0 + k], true, false);
    }
    for (int s = 0; s < kFilterSlots; ++s) {
        registerDestination(16 + 4 * s, &working_[kCellCutoff0 + s], true, false);
        registerDestination(17 + 4 * s, &working_[kCellResonance0 + s], false, false);
        registerDestination(18 + 4 * s, &working_[kCellFilterPan0 + s], true, false);
        registerDestination(19 + 4 * s, &working_[kCellSaturation0 + s], true, false);
    }
    for (int r = 0; r < 4; ++r) registerDestination(24 + r, modulationValue(r), true, false);
    for (int l = 0; l < 4; ++l) registerDestination(28 + l, &working_[kCellLfoSpeed0 + l], true, false);
    // Attack, decay and release of envelope slots 4-7 (ADSFR kind only).
    for (int e = 0; e < 4; ++e)
        for (int t = 0; t < 3; ++t) registerDestination(32 + 3 * e + t, adsfr_[4 + e].modulationValue(t), true, false);
    registerDestination(44, &working_[kCellFilterBalance], true, false);
    registerDestination(45, &working_[kCellMainAmp], false, false);
    registerDestination(46, &working_[kCellMainPitch], true, false);

    registerSignal(0, &curvedKey_, true, false);
    registerSignal(1, &bipolarKey_, true, false);
    registerSignal(2, &bipolarVelocity_, true, false);
    registerSignal(3, &smoothedPressure_, true, true);
    // The layer's smoothed controllers, taken where each 64-frame step of the note begins.
    registerSignal(4, &controllers_[Instrument_c::kPitchBend], true, false);
    registerSignal(5, &controllers_[Instrument_c::kModWheel], true, true);
    registerSignal(6, &controllers_[Instrument_c::kController2], true, true);
    registerSignal(7, &controllers_[Instrument_c::kController4], true, true);
    registerSignal(8, &controllers_[Instrument_c::kController11], true, true);
    for (int l = 0; l < 4; ++l) registerSignal(13 + l, &slotValue_[kLfoSlot0 + l], false, false);
    for (int n = 0; n < kEnvelopeSlots; ++n) registerSignal(17 + n, &slotValue_[n], false, true);
}

void VesprainTone_c::setControlArrays(float* const* arrays) {
    for (int i = 0; i < kControlArrays; ++i) control_[i] = arrays ? arrays[i] : nullptr;
}

void VesprainTone_c::attach(Vesprain_c* plugin, VesprainGlo_c* layerGlobals, std::uint32_t* const* syncBits,
                            int voiceIndex) {
    if (!plugin || !syncBits || !layerGlobals) return;
    setup(plugin, layerGlobals, voiceIndex, block_, working_, static_cast<int>(sizeof(block_)),
          4 * static_cast<int>(sizeof(float)));
    layerGlobals_ = layerGlobals;
    plugin_ = plugin;
    syncBits_ = syncBits;
    voiceIndex_ = voiceIndex;
    combRings_ = &plugin->combRings();
    for (FilterCM_c& comb : comb_) comb.handMemory();
    for (int k = 0; k < kGeneratorSlots; ++k) {
        float* level = control_[kGenLevel0 + 3 * k];
        float* pitch = control_[kGenPitch0 + 3 * k];
        float* shape = control_[kGenShape0 + 3 * k];
        analog_[k].attachToVoice(plugin, syncBits);
        analog_[k].setStreams(level, pitch, shape);
        digital_[k].attachToVoice(plugin, syncBits);
        digital_[k].setStreams(level, pitch, shape);
        digital_[k].setWaveRom(&plugin->waveRom(k));
        digital_[k].refresh();
        noise_[k].attachToVoice(plugin, syncBits);
        noise_[k].setStreams(level, nullptr, nullptr);
        noise_[k].refresh();
        if (control_[kBalance0 + k]) pans_[k].setControlStream(VariatorTone_c::kBalance, control_[kBalance0 + k]);
    }
    audioIn_.attachToVoice(plugin, syncBits);
    audioIn_.setStreams(control_[kGenLevel0], nullptr, nullptr);
    audioIn_.setInputCursors(plugin->inputCursors());
    for (int s = 0; s < kFilterSlots; ++s) {
        const int cutoff = s == 0 ? kCutoff0 : kCutoff1;
        VariatorTone_c* filters[4] = {&moog_[s], &stateVariable_[s], &distortion_[s], &comb_[s]};
        stateVariable_[s].setCutoffBound(control_[cutoff] != nullptr);
        distortion_[s].setCutoffBound(control_[cutoff] != nullptr);
        for (VariatorTone_c* f : filters) {
            f->setControlStream(VariatorTone_c::kCutoff, control_[cutoff]);
            f->setControlStream(VariatorTone_c::kResonance, control_[cutoff + 1]);
            f->setControlStream(VariatorTone_c::kLevel, control_[cutoff + 2]);
            f->setControlStream(VariatorTone_c::kPan, control_[kFilterPan0 + s]);
            f->refresh();
        }
        saturators_[s].setControlStream(VariatorTone_c::kDrive, control_[kSaturation0 + s]);
    }
}

void VesprainTone_c::setDrift(bool fresh) {
    driftDepth_ = static_cast<float>(intOf(kindRow_, G::kAnaDri) * kDriftPerUnit);
    driftFresh_ = fresh;
    // Drawn where the note starts, in the order of the music.
    driftSeed_ = PartRandom_c::sharedSeed();
    for (int k = 0; k < kGeneratorSlots; ++k)
        if (startsEveryPart_ || generatorHeard_[k]) startDrift(k, startsEveryPart_);
}

// The drift of slot k's live generator (of both pitched kinds with `both`):
// a generator that does not render does not move its drift, so a slot
// switched on later starts its drift as the note's start would have.
void VesprainTone_c::startDrift(int k, bool both) {
    AnaDrift_c* drifts[] = {&analog_[k].drift(), &digital_[k].drift()};
    for (int d = 0; d < 2; ++d) {
        if (!both && liveGenerator_[k] != (d == 0 ? static_cast<Generator_c*>(&analog_[k]) : &digital_[k])) continue;
        drifts[d]->setSeed(PartRandom_c::streamSeed(driftSeed_, d * kGeneratorSlots + k));
        drifts[d]->setDepth(driftDepth_);
        if (driftFresh_) drifts[d]->restart();
    }
}

// ---------------------------------------------------------------- note start

void VesprainTone_c::selectKinds(const Parameter_c* row) {
    // A kind the list does not know keeps the slot's current part.
    Generator_c* generators[kGeneratorSlots];
    VariatorTone_c* filters[kFilterSlots];
    Modulator_c* envelopes[kEnvelopeSlots];
    for (int k = 0; k < kGeneratorSlots; ++k) {
        Generator_c* g = liveGenerator_[k];
        switch (intOf(row, kGenType[k])) {
            case 0: g = &analog_[k]; break;
            case 1: g = &digital_[k]; break;
            case 2: g = &noise_[k]; break;
            case 3: if (k == 0) g = &audioIn_; break;
            default: break;
        }
        generators[k] = g ? g : &analog_[k];
    }
    for (int s = 0; s < kFilterSlots; ++s) {
        VariatorTone_c* f = liveFilter_[s];
        switch (intOf(row, kVarType[s])) {
            case 0: f = &moog_[s]; break;
            case 1: f = &stateVariable_[s]; break;
            case 2: f = &distortion_[s]; break;
            case 3: f = &comb_[s]; break;
            default: break;
        }
        filters[s] = f ? f : &moog_[s];
    }
    for (int n = 0; n < kEnvelopeSlots; ++n) {
        Modulator_c* e = liveEnvelope_[n];
        switch (intOf(row, G::kEnv0Type + n)) {
            case 0: e = &adsfr_[n]; break;
            case 1: e = &fiveStage_[n]; break;
            default: break;
        }
        envelopes[n] = e ? e : &adsfr_[n];
    }
    // Only the voice switches its parts on and off: the same kinds as the
    // last note's need no switching.
    const bool same = kindsSelected_ && std::equal(generators, generators + kGeneratorSlots, liveGenerator_) &&
                      std::equal(filters, filters + kFilterSlots, liveFilter_) &&
                      std::equal(envelopes, envelopes + kEnvelopeSlots, liveEnvelope_);
    if (!same) {
        Part_c* kinds[] = {&analog_[0], &analog_[1], &analog_[2], &analog_[3], &digital_[0], &digital_[1],
                           &digital_[2], &digital_[3], &noise_[0],  &noise_[1],  &noise_[2],  &noise_[3],
                           &audioIn_,   &moog_[0],   &moog_[1],   &stateVariable_[0], &stateVariable_[1],
                           &distortion_[0], &distortion_[1], &comb_[0], &comb_[1]};
        for (Part_c* p : kinds) p->disableProcessing();
        for (int n = 0; n < kEnvelopeSlots; ++n) adsfr_[n].disableProcessing();
        for (int n = 0; n < kEnvelopeSlots; ++n) fiveStage_[n].disableProcessing();
        std::copy(generators, generators + kGeneratorSlots, liveGenerator_);
        std::copy(filters, filters + kFilterSlots, liveFilter_);
        std::copy(envelopes, envelopes + kEnvelopeSlots, liveEnvelope_);
        for (Generator_c* g : liveGenerator_) g->enableProcessing();
        for (VariatorTone_c* f : liveFilter_) f->enableProcessing();
        for (Modulator_c* e : liveEnvelope_) e->enableProcessing();
        kindsSelected_ = true;
        liveChildCount_ = 0;
        for (int i = 0; i < childCount_; ++i)
            if (children_[i] && children_[i]->isEnabled()) liveChildren_[liveChildCount_++] = static_cast<std::int8_t>(i);
    }

    for (Generator_c* g : liveGenerator_) {
        g->setSyncSource(false);
        g->setSyncFollower(false);
    }
    if (isOn(row, G::kSync1From0)) {
        liveGenerator_[0]->setSyncSource(true);
        liveGenerator_[1]->setSyncFollower(true);
    }
    if (isOn(row, G::kSync3From2)) {
        liveGenerator_[2]->setSyncSource(true);
        liveGenerator_[3]->setSyncFollower(true);
    }
}

void VesprainTone_c::drawImprecision(const Parameter_c* row) {
    const float d = std::clamp(1.0f - valueOf(row, G::kExactness), 0.0f, 1.0f);
    VoiceRandom_c& random = plugin_->voiceRandom();
    for (float& p : imprecision_.pitch) p = random.random01() * d * kPitchSpread;
    imprecision_.shape = random.random01() * d;
    for (float& a : imprecision_.amplitude) a = 1.0f - random.random01() * d * kAmplitudeSpread;
    for (float& c : imprecision_.cutoff) c = random.random01() * d * kCutoffSpread;
    for (float& r : imprecision_.resonance) r = random.random01() * d;
}

void VesprainTone_c::playNote(int layerIndex, const NoteC_c& note, bool retrigger, bool legato) {
    if (!isAttached()) return;
    Instrument_c* layer = plugin_->instrument(layerIndex);
    if (!layer) return;
    const int channel = note.channel;
    const int lastKey = layer->lastNote(channel);
    if (lastKey != -1) glide_.setPreviousNote(layerIndex, lastKey, !layer->isOnlyHeldNote(channel));

    for (int i = 0; i < 4; ++i) registerSignal(9 + i, layer->generalControllerCell(i), true, false);
    registerSignal(25, layer->sequencerValueCell(), true, true);

    // A voice taken over from another layer plays that layer's kinds.
    if (!retrigger || layerIndex != kindLayer_) {
        const Parameter_c* row = layerGlobals_->parameterRow(layerIndex);
        if (!row) return;
        selectKinds(row);
        kindLayer_ = layerIndex;
        kindRow_ = row;
    }
    holdCombRings();
    // The layer's matrix, compiled by the first of its voices that plays
    // the row as it stands; the heard parts follow from it.
    if (const Parameter_c* layerRow = layerGlobals_->parameterRow(layerIndex)) {
        Tone_c::CompiledMatrix& compiled = plugin_->compiledMatrix(layerIndex);
        if (!isCompiledFrom(compiled, layerRow, kMatrixLayout)) compileMatrix(layerRow, kMatrixLayout, compiled);
        applyMatrix(compiled);
        for (int s = 0; s < kFilterSlots; ++s)
            envelopeDepth_[s] = valueOf(layerRow, s == 0 ? G::kEnvDepth0 : G::kEnvDepth1);
        planHeardParts(layerRow, compiled.signalsRead);
    }
    setDrift(!retrigger);
    Tone_c::playNote(layerIndex, note, retrigger, legato);
    ending_ = false;
    const Parameter_c* row = matrixRow_;
    if (!row || !layer_) return;

    if (!isOn(row, G::kDmWh)) bendUpRange_ = bendDownRange_ = 0.0f;

    // LFOs in mono mode share the layer's tempo clock as their phase.
    if (layer->isOnlyHeldNote(channel))
        for (int k = 0; k < 4; ++k)
            if (isOn(row, G::kLfoPermRetrigger0 + k))
                layer->setClockPhase(k, lfos_[k].getNormalized(layerIndex, AdvLFO_c::kPhase));
    for (int k = 0; k < 4; ++k)
        if (isOn(row, G::kLfoPerm0 + k) && slotRunning_[kLfoSlot0 + k]) lfos_[k].setPhase(layer->clockPhase(k));

    // Cross-modulation: slot 1 into slot 2 and slot 3 into slot 4; routes 3
    // of slots 2 and 4 feed the filters' second inputs.
    for (int pair = 0; pair < 2; ++pair) {
        const int route = intOf(row, kGenRoute[2 * pair]);
        const int mode = route == kRouteFrequencyModulation ? 1 : route == kRouteRingModulation ? 2 : 0;
        liveGenerator_[2 * pair]->setRenderOption(mode);
        liveGenerator_[2 * pair + 1]->setRenderMode(mode);
        const int dual = intOf(row, kGenRoute[2 * pair + 1]) == kRouteFrequencyModulation ? 1 : 0;
        liveFilter_[pair]->setDualInputMode(dual);
    }

    blockRateSlots_ = false;
    for (int kind = kAdditive; kind <= kUnipolar; ++kind) blockRateSlots_ = blockRateSlots_ || listLength(kBlockRate, kind) > 0;
    drawImprecision(row);
    for (int s = 0; s < kFilterSlots; ++s) {
        smoothedCutoff_[s] = liveFilter_[s]->getControlValue(0);
        envelopeInverted_[s] = isOn(row, s == 0 ? G::kEnvInv0 : G::kEnvInv1);
    }
    if (!legato) firstBlock_ = true;
}

// ---------------------------------------------------------------- the parts a note starts

void VesprainTone_c::planHeardParts(const Parameter_c* row, std::uint64_t signalsRead) {
    auto read = [signalsRead](int signal) { return ((signalsRead >> signal) & 1u) != 0; };
    for (int k = 0; k < kGeneratorSlots; ++k) generatorHeard_[k] = isOn(row, kGenOn[k]);
    for (int n = 0; n < kEnvelopeSlots; ++n) {
        bool heard = n == kAmpEnvelopeSlot || read(kEnvelopeSignal0 + n);
        if (n < kGeneratorSlots) heard = heard || generatorHeard_[n];
        if (n >= kFilterEnvelopeSlot0 && n < kFilterEnvelopeSlot0 + kFilterSlots)
            heard = heard || envelopeDepth_[n - kFilterEnvelopeSlot0] != 0.0f;
        slotHeard_[n] = heard;
    }
    slotHeard_[kGlideSlot] = true;
    for (int l = 0; l < 4; ++l) slotHeard_[kLfoSlot0 + l] = read(kLfoSignal0 + l);
}

void VesprainTone_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    startRow_ = row;
    startNote_ = note;
    noteTicks_ = 0;
    eventCount_ = 0;
    bool slotRan[kIntegratedSlots];
    bool generatorRan[kGeneratorSlots];
    std::copy(std::begin(slotRunning_), std::end(slotRunning_), slotRan);
    std::copy(std::begin(generatorStarted_), std::end(generatorStarted_), generatorRan);
    const StartFlags asGiven{retrigger, legato};
    for (int k = 0; k < kGeneratorSlots; ++k) {
        deferredGenerator_[k].pending = false;
        deferredEnvelope_[k].pending = false;
    }

    std::fill(std::begin(childStarted_), std::end(childStarted_), false);
    // The draws of the parts left out, taken in one step before the next
    // part that starts draws its own.
    int skippedDraws = 0;
    for (int n = 0; n < liveChildCount_; ++n) {
        const int i = liveChildren_[n];
        Part_c* child = children_[i];
        const ChildRole& role = roleOf(i);
        bool start = true;
        StartFlags flags = asGiven;
        if (startsEveryPart_) {
            // Every part, with the note's own flags.
        } else if (role.never) {
            start = false;
        } else if (role.slot >= 0) {
            start = slotHeard_[role.slot];
            if (!slotRan[role.slot]) flags = StartFlags{};
            // The envelope of a generator slot that is off waits for the slot.
            if (!start && role.slot < kGeneratorSlots)
                deferredEnvelope_[role.slot] = DeferredStart{true, flags, slotAt(role.slot)};
        } else if (role.generator >= 0) {
            start = generatorHeard_[role.generator];
            if (!generatorRan[role.generator]) flags = StartFlags{};
            if (!start) deferredGenerator_[role.generator] = DeferredStart{true, flags, {}};
        }
        if (start) {
            osLib.skipRandom(skippedDraws);
            skippedDraws = 0;
            child->noteOn(row, note, flags.retrigger, flags.legato);
            childStarted_[i] = true;
        } else if (role.draws) {
            skippedDraws += child->noteStartDraws(row, retrigger, legato);
        }
    }
    osLib.skipRandom(skippedDraws);

    for (int s = 0; s < kIntegratedSlots; ++s) {
        slotRunning_[s] = startsEveryPart_ || slotHeard_[s];
        // A modulator left out rests: its slot neither moves nor asks it for
        // segments.
        if (!slotRunning_[s]) {
            slotSlope_[s] = 0.0f;
            slotCount_[s] = kHoldTicks;
        }
    }
    for (int k = 0; k < kGeneratorSlots; ++k) generatorStarted_[k] = startsEveryPart_ || generatorHeard_[k];
}

void VesprainTone_c::warmForStart() const { warmMemory(this, sizeof(VesprainTone_c)); }

void VesprainTone_c::warmRowsForStart(int layer) const {
    Tone_c::warmRowsForStart(layer);
    if (layerGlobals_) layerGlobals_->warmNoteStartRow(layer);
}

void VesprainTone_c::noteOff(int row, Note_c note) {
    const bool released = std::any_of(events_, events_ + eventCount_, [](const NoteEvent& e) { return e.release; });
    if (!released && eventCount_ < 2) events_[eventCount_++] = NoteEvent{noteTicks_, true, row, note};
    for (int i = 0; i < childCount_; ++i)
        if (childStarted_[i] && children_[i] && children_[i]->isEnabled()) children_[i]->noteOff(row, note);
}

void VesprainTone_c::fadeOut() {
    const bool faded = std::any_of(events_, events_ + eventCount_, [](const NoteEvent& e) { return !e.release; });
    if (!faded && eventCount_ < 2) events_[eventCount_++] = NoteEvent{noteTicks_, false, 0, Note_c()};
    for (int i = 0; i < childCount_; ++i)
        if (childStarted_[i] && children_[i] && children_[i]->isEnabled()) children_[i]->fadeOut();
}

void VesprainTone_c::startLateParts(int k) {
    auto lateStart = [this](Part_c* child, int i, const StartFlags& flags) {
        child->noteOn(startRow_, startNote_, flags.retrigger, flags.legato);
        childStarted_[i] = true;
    };
    if (deferredGenerator_[k].pending) {
        deferredGenerator_[k].pending = false;
        for (int i = 0; i < childCount_; ++i) {
            Part_c* child = children_[i];
            if (roleOf(i).generator != k || childStarted_[i] || !child || !child->isEnabled()) continue;
            lateStart(child, i, deferredGenerator_[k].flags);
            for (int e = 0; e < eventCount_; ++e)
                if (events_[e].release) child->noteOff(events_[e].row, events_[e].note);
        }
        startDrift(k, false);
        generatorStarted_[k] = true;
    }
    if (!deferredEnvelope_[k].pending) return;
    deferredEnvelope_[k].pending = false;
    Modulator_c* envelope = liveEnvelope_[k];
    const int child = envelope == &fiveStage_[k] ? kFiveStage0 + k : kAdsfr0 + k;
    float& value = slotValue_[k];
    float& slope = slotSlope_[k];
    std::int32_t& count = slotCount_[k];
    value = deferredEnvelope_[k].slot.value;
    slope = deferredEnvelope_[k].slot.slope;
    count = deferredEnvelope_[k].slot.count;
    lateStart(envelope, child, deferredEnvelope_[k].flags);
    slotRunning_[k] = true;
    // The ticks since the note started, as the render integrates them (a
    // flat stretch in one step: after one addition of a zero slope the
    // value no longer changes), with the note-off and the fade where they
    // came.
    std::int64_t at = 0;
    auto advanceTo = [&](std::int64_t to) {
        while (at < to) {
            const auto run = static_cast<std::int32_t>(std::min<std::int64_t>(to - at, count));
            if (slope == 0.0f) {
                value += slope;
            } else {
                for (std::int32_t i = 0; i < run; ++i) value += slope;
            }
            count -= run;
            at += run;
            if (count > 0) continue;
            envelope->nextSegment();
            if (count < 1) {
                slope = 0.0f;
                count = kHoldTicks;
            }
        }
    };
    for (int e = 0; e < eventCount_; ++e) {
        advanceTo(events_[e].tick);
        if (events_[e].release)
            envelope->noteOff(events_[e].row, events_[e].note);
        else
            envelope->fadeOut();
    }
    advanceTo(noteTicks_);
}

// ---------------------------------------------------------------- render

void VesprainTone_c::writeBlockValues(const Parameter_c* row) {
    float* amounts = modulationValue(0);
    for (int r = 0; r < 16; ++r) amounts[r] = valueOf(row, G::kModAmount0 + r);
    for (int k = 0; k < kGeneratorSlots; ++k) {
        float amp = imprecision_.amplitude[k] * row[kGenVol[k]].gain();
        if (valueOf(row, G::kSpread0 + k) > Generator_c::kMinUnisonDetune) amp *= kUnisonGain;
        working_[kCellAmp0 + k] = amp;
        working_[kCellPitch0 + k] = imprecision_.pitch[k];
        working_[kCellShape0 + k] = 1.0f - imprecision_.shape;
        working_[kCellBalance0 + k] = static_cast<float>(pans_[k].getInt(layerIndex_, Pan_c::kPan)) * 0.01f;
    }
    const float pan = layer_ ? layer_->pan() : 0.0f;
    working_[kCellFilterBalance] = -valueOf(row, G::kVar01Bal);
    working_[kCellFilterPan0] = std::clamp(valueOf(row, G::kVar0Pan) + pan, -1.0f, 1.0f);
    working_[kCellFilterPan0 + 1] = std::clamp(valueOf(row, G::kVar1Pan) + pan, -1.0f, 1.0f);
    for (int s = 0; s < kFilterSlots; ++s) {
        working_[kCellSaturation0 + s] = saturators_[s].getControlValue(0);
        working_[kCellCutoff0 + s] = imprecision_.cutoff[s];
        working_[kCellResonance0 + s] = liveFilter_[s]->getControlValue(1) + imprecision_.resonance[s];
    }
    double main = static_cast<double>(row[G::kMainVol].gain()) * voiceGain_ * (1.0 - kKeyAmplitude * bipolarKey_);
    main *= 1.0 + (layer_ ? layer_->volume() : 0.0f);
    main *= 1.0 + bipolarVelocity_ * valueOf(row, G::kVelToVol);
    working_[kCellMainAmp] = static_cast<float>(main);
    working_[kCellMainPitch] = plugin_->globalTuneOffset();
    for (int l = 0; l < 4; ++l) working_[kCellLfoSpeed0 + l] = 0.0f;
    working_[kCellCutoff0] += bipolarVelocity_ * valueOf(row, G::kVelToF1Cut) * kVelocityCutoff;
    working_[kCellCutoff0 + 1] += bipolarVelocity_ * valueOf(row, G::kVelToF2Cut) * kVelocityCutoff;
    for (int e = 0; e < 4; ++e)
        for (int t = 0; t < 3; ++t) *adsfr_[4 + e].modulationValue(t) = 0.0f;
}

// Reads the working values and never writes them: a tick restores only the
// cells the per-tick matrix slots change.
void VesprainTone_c::writeTick(int tick, float pitchBend, bool repeat) {
    // The base cutoffs' smoothing steps once per tick of the note, not again
    // when a call repeats the tick it begins inside.
    if (!repeat)
        for (int s = 0; s < kFilterSlots; ++s)
            smoothedCutoff_[s] = kCutoffSmoothing * blockCutoff_[s] + (1.0 - kCutoffSmoothing) * smoothedCutoff_[s];
    float cutoff[kFilterSlots];
    float span[kFilterSlots];
    for (int s = 0; s < kFilterSlots; ++s) {
        cutoff[s] = working_[kCellCutoff0 + s] + static_cast<float>(smoothedCutoff_[s]);
        const float top = envelopeInverted_[s] ? 0.0f : 1.0f;
        span[s] = (top - cutoff[s]) * envelopeDepth_[s];
    }
    const float pitch = pitchBend + working_[kCellMainPitch] + slotValue_[kGlideSlot];
    for (int k = 0; k < kGeneratorSlots; ++k) {
        if (!generatorOn_[k]) continue;
        control_[kGenLevel0 + 3 * k][tick] = working_[kCellAmp0 + k] * slotValue_[k];
        control_[kGenPitch0 + 3 * k][tick] = pitch + working_[kCellPitch0 + k];
        control_[kGenShape0 + 3 * k][tick] = working_[kCellShape0 + k];
        control_[kBalance0 + k][tick] = working_[kCellBalance0 + k];
    }
    control_[kCutoff0][tick] = cutoff[0] + span[0] * slotValue_[5];
    control_[kResonance0][tick] = working_[kCellResonance0];
    control_[kCutoff1][tick] = cutoff[1] + span[1] * slotValue_[6];
    control_[kResonance1][tick] = working_[kCellResonance0 + 1];
    const float amp = working_[kCellMainAmp] * slotValue_[kAmpEnvelopeSlot];
    if (serialFilters_) {
        control_[kFilterLevel0][tick] = kSerialLevel;
        control_[kFilterLevel1][tick] = amp;
    } else {
        const float balance = working_[kCellFilterBalance];
        control_[kFilterLevel0][tick] = (1.0f + balance) * amp;
        control_[kFilterLevel1][tick] = (1.0f - balance) * amp;
    }
    control_[kFilterPan0][tick] = working_[kCellFilterPan0];
    control_[kFilterPan1][tick] = working_[kCellFilterPan0 + 1];
    control_[kSaturation0][tick] = working_[kCellSaturation0];
    control_[kSaturation1][tick] = working_[kCellSaturation0 + 1];
}

Modulator_c* VesprainTone_c::slotModulator(int slot) {
    if (slot < kEnvelopeSlots) return liveEnvelope_[slot];
    if (slot == kGlideSlot) return &glide_;
    if (slot >= kLfoSlot0 && slot < kLfoSlot0 + 4) return &lfos_[slot - kLfoSlot0];
    return nullptr;
}

// Ends a run of ticks: counts drop by the run, and every slot whose segment
// ended asks its modulator for the next one, in slot order.
void VesprainTone_c::advanceSlots(int ticks) {
    for (int s = 0; s < kIntegratedSlots; ++s) {
        std::int32_t& count = slotCount_[s];
        count -= ticks;
        if (count > 0) continue;
        Modulator_c* m = slotModulator(s);
        if (!m || !slotRunning_[s]) {
            slotSlope_[s] = 0.0f;
            count = kHoldTicks;
            continue;
        }
        if (s >= kLfoSlot0) m->setRateModulation(working_[kCellLfoSpeed0 + (s - kLfoSlot0)]);
        m->nextSegment();
        if (count < 1) {
            slotSlope_[s] = 0.0f;
            count = kHoldTicks;
        }
    }
}

void VesprainTone_c::clearSyncArrays(int frames) {
    const int words = (std::clamp(frames, 0, kChunkFrames) + Generator_c::kSyncWordBits - 1) / Generator_c::kSyncWordBits;
    for (int c = 0; c < Generator_c::kUnisonCopies; ++c)
        if (syncBits_ && syncBits_[c]) std::memset(syncBits_[c], 0, sizeof(std::uint32_t) * static_cast<std::size_t>(words));
}

// Renders the switched-on generator slots; answers whether the voice may
// end (true when no slot is on: generators themselves never finish).
bool VesprainTone_c::renderGenerators(int frames, const Parameter_c* row) {
    bool finished = true;
    for (int k = 0; k < kGeneratorSlots; ++k) {
        if (!generatorOn_[k]) {
            // A switched-off sync source leaves its follower no stale marks.
            if (k == 0 || k == 2) clearSyncArrays(frames);
            continue;
        }
        Generator_c* g = liveGenerator_[k];
        const float spread = valueOf(row, G::kSpread0 + k);
        const bool done = spread > Generator_c::kMinUnisonDetune ? g->renderUnison(frames, spread) : g->render(frames);
        finished = k == 0 ? done : finished && done;
        if (intOf(row, kGenRoute[k]) == kRouteBalance) pans_[k].render(frames);
    }
    return finished;
}

void VesprainTone_c::giveBackCombRings() {
    if (!combRings_) return;
    for (int s = 0; s < kFilterSlots; ++s) combRings_->giveBack(voiceIndex_, s, comb_[s].giveBackMemory());
}

void VesprainTone_c::holdCombRings() {
    if (!combRings_) return;
    for (int s = 0; s < kFilterSlots; ++s) {
        FilterCM_c& comb = comb_[s];
        if (liveFilter_[s] == &comb) {
            if (!comb.hasMemory()) comb.takeMemory(combRings_->take(voiceIndex_, s));
        } else if (combRings_->releasing(s)) {
            combRings_->giveBack(voiceIndex_, s, comb.giveBackMemory());
        }
    }
}

void VesprainTone_c::renderFilterSlot(int slot, int frames, bool on) {
    VariatorTone_c* filter = liveFilter_[slot];
    if (on && filter == &comb_[slot] && !comb_[slot].hasMemory()) {
        // The ring the note start found missing, once the pool has made it.
        if (combRings_) comb_[slot].takeMemory(combRings_->take(voiceIndex_, slot, false));
        on = comb_[slot].hasMemory();
    }
    if (on) {
        saturators_[slot].render(frames);
        filter->render(frames);
    } else {
        filter->mixToOutput(frames);
    }
}

// Both slots on with the distortion filter, side by side where they can go
// together (FilterXM_c::pairs; the slots in parallel): each slot's saturator
// and the second slot's input made mono as the slots in turn would have,
// then both filters in one run. False: nothing rendered.
bool VesprainTone_c::renderDistortionPair(const Parameter_c* row, int frames) {
    if (serialFilters_ || liveFilter_[0] != &distortion_[0] || liveFilter_[1] != &distortion_[1] ||
        !isOn(row, G::kVar0On) || !isOn(row, G::kVar1On) || !FilterXM_c::pairs(distortion_[0], distortion_[1]))
        return false;
    saturators_[0].render(frames);
    secondInputToMono();
    saturators_[1].render(frames);
    if (!FilterXM_c::renderPair(distortion_[0], distortion_[1], frames)) {
        distortion_[0].render(frames);
        distortion_[1].render(frames);
    }
    return true;
}

// Hands the first slot's filter to the layer, to run beside other voices':
// a ladder running LP 24 or BP 24, a state-variable filter running its mono
// layout (modulated, one mono input), or a distortion filter running a
// modulated response. Only where nothing else of this
// voice reaches an output before it would have (the second slot off with
// an empty input, no serial route) and the voice sounds through the whole
// call. The saturator before it runs now.
bool VesprainTone_c::holdFirstFilter(const Parameter_c* row, int frames, int sounding, bool ending) {
    if (!layer_ || ending || sounding != frames || frames <= 0 || serialFilters_) return false;
    if (!isOn(row, G::kVar0On) || isOn(row, G::kVar1On)) return false;
    const bool ladder = liveFilter_[0] == &moog_[0];
    const bool distortion = liveFilter_[0] == &distortion_[0];
    if (ladder       ? !moog_[0].rendersFourPole() && !moog_[0].rendersBandPass()
        : distortion ? !distortion_[0].rendersModulated()
                     : liveFilter_[0] != &stateVariable_[0] || !stateVariable_[0].rendersMono())
        return false;
    InBuffer2_c* second = plugin_->filterBus(1);
    if (!second || second->hasContent()) return false;
    saturators_[0].render(frames);
    VesprainInst_c& layer = plugin_->layer(layerIndex_);
    InBuffer2_c* first = plugin_->filterBus(0);
    float* in = nullptr;
    // A stereo input takes the state-variable filter's stereo layout.
    if (!first || (!ladder && first->isStereo()) || !first->monoReadPointer(&in, false, frames) || !in) {
        // As the filter meets a missing input itself.
        layer.renderHeldFilters();
        liveFilter_[0]->render(frames);
        return true;
    }
    if (ladder)
        layer.holdLadder(this, in, frames);
    else if (distortion)
        layer.holdDistortion(this, in, frames);
    else
        layer.holdStateVariable(this, in, frames);
    return true;
}

void VesprainTone_c::setPartsTickOffset(int frames) {
    for (int k = 0; k < kGeneratorSlots; ++k) {
        if (liveGenerator_[k]) liveGenerator_[k]->setTickOffset(frames);
        pans_[k].setTickOffset(frames);
    }
    for (int s = 0; s < kFilterSlots; ++s) {
        saturators_[s].setTickOffset(frames);
        if (liveFilter_[s]) liveFilter_[s]->setTickOffset(frames);
    }
}

// Saves the control values of the call's last tick when the call ends
// inside it: the next call repeats them as they were, whatever the
// modulators did at the tick's end (a jumping LFO step, a finished stage).
void VesprainTone_c::keepLastTick(int tick) {
    if (tick <= 0) return;
    for (int a = 0; a < kControlArrays; ++a) lastTick_[a] = control_[a][tick - 1];
    for (int k = 0; k < kGeneratorSlots; ++k) lastTickGenerators_[k] = generatorOn_[k];
}

void VesprainTone_c::repeatLastTick() {
    // A generator switched on since the tick began takes the values of now.
    repeatTickModulation();
    writeTick(0, currentBend_, true);
    for (int a = 0; a < kControlArrays; ++a) {
        const int slot = a < kCutoff0 ? a / 3 : a >= kBalance0 && a < kBalance0 + kGeneratorSlots ? a - kBalance0 : -1;
        if (slot < 0 || lastTickGenerators_[slot]) control_[a][0] = lastTick_[a];
    }
}

// The block-rate matrix sources in effect at `frame` of the layer's chunk
// (the smoothed controllers at their values there; the others hold one
// value per chunk), applied over the unmodulated values.
void VesprainTone_c::applyBlockSources(const Parameter_c* row, int frame) {
    for (int c = 0; c < kSmoothedControllers; ++c) controllers_[c] = layer_->smoothedValueAt(c, frame);
    writeBlockValues(row);
    applyModulation();
}

bool VesprainTone_c::render(int frames) {
    const Parameter_c* row = matrixRow_;
    if (!row || !isAttached()) return true;
    frames = std::clamp(frames, 0, kChunkFrames);
    serialFilters_ = intOf(row, G::kVar0Route) == kRouteSerialFilters;
    for (int k = 0; k < kGeneratorSlots; ++k) {
        generatorOn_[k] = isOn(row, kGenOn[k]);
        if (generatorOn_[k] && (deferredGenerator_[k].pending || deferredEnvelope_[k].pending)) startLateParts(k);
    }
    const Modulator_c* amp = liveEnvelope_[kAmpEnvelopeSlot];
    // Frames of this call the voice sounds in: all of them, unless its last
    // control tick ends within the call.
    int sounding = frames;
    bool ended = !layer_ && amp && amp->isFinished();
    if (layer_) {
        // The filters' base cutoffs follow their parameters, which change
        // between blocks: once per block, not per tick.
        for (int s = 0; s < kFilterSlots; ++s) blockCutoff_[s] = liveFilter_[s]->getControlValue(0);
        if (firstBlock_) {
            applyBlockSources(row, 0);
            tickModulation();
            for (int e = 4; e < kEnvelopeSlots; ++e)
                if (intOf(row, G::kEnv0Type + e) == 0 && slotRunning_[e]) adsfr_[e].enterStage(0);
            firstBlock_ = false;
        } else {
            // The values as they stand where the call begins: parameters and
            // controller events change at a call's start (the layer cuts its
            // calls at events), and the block-rate sources hold what they
            // took at the last 64-frame step, so taking them again anywhere
            // else changes nothing.
            writeBlockValues(row);
            applyModulation();
        }
        // The modulators advance once per 8 frames of the note, whatever the
        // calls, and the parts take their values on the same grid: a call
        // that begins inside a tick (a remainder of it still to come) repeats
        // that tick's values first, and the parts carry on with that tick.
        const int continued = controlRemainder_;
        const int offset = continued > 0 ? kControlDivider - continued : 0;
        setPartsTickOffset(offset);
        int tick = 0;
        if (continued > 0) {
            repeatLastTick();
            ++tick;
        }
        if (ending_ || (amp && amp->isFinished())) {
            // The voice's last tick began in an earlier call: the voice ends
            // where that tick ends.
            sounding = std::min(frames, continued);
            controlRemainder_ = continued - sounding;
        } else {
            const int advances = frames > continued ? (frames - continued + kControlDivider - 1) / kControlDivider : 0;
            controlRemainder_ = advances * kControlDivider + continued - frames;
            noteTicks_ += advances;
            int left = advances;
            while (left > 0) {
                int run = left;
                for (int s = 0; s < kIntegratedSlots; ++s) run = std::min<int>(run, slotCount_[s]);
                if (run <= 0) break;
                for (int i = 0; i < run; ++i) {
                    for (int s = 0; s < kPaddedSlots; ++s) slotValue_[s] += slotSlope_[s];
                    const int frame = tick * kControlDivider - offset;
                    // The block-rate sources are taken once per 64 frames of
                    // the note, at the frame where that step begins.
                    const bool step = blockRateSlots_ && controlCounter_ % kPressureFrames == 0;
                    controlTick();
                    if (step) applyBlockSources(row, frame);
                    repeatTickModulation();
                    // Each tick bends by the wheel's smoothed value where the
                    // tick begins, whatever the length of the call.
                    const float wheel = layer_->smoothedValueAt(Instrument_c::kPitchBend, frame);
                    currentBend_ = wheel * (wheel >= 0.0f ? bendUpRange_ : bendDownRange_);
                    writeTick(tick++, currentBend_);
                }
                advanceSlots(run);
                left -= run;
                if (amp && amp->isFinished()) {
                    // The amplitude envelope ended with the tick just written:
                    // the voice sounds to that tick's end, in this call or
                    // the next.
                    const int end = tick * kControlDivider - offset;
                    sounding = std::min(frames, end);
                    controlRemainder_ = end - sounding;
                    ending_ = true;
                    break;
                }
            }
        }
        ended = (ending_ || (amp && amp->isFinished())) && controlRemainder_ == 0;
        if (controlRemainder_ > 0) keepLastTick(tick);
    }

    const bool silentSlots = renderGenerators(sounding, row);
    if (!holdFirstFilter(row, frames, sounding, ended || silentSlots)) {
        // A filter another voice of the layer holds adds its output first.
        if (layer_) plugin_->layer(layerIndex_).renderHeldFilters();
        if (renderDistortionPair(row, sounding)) return ended || silentSlots;
        renderFilterSlot(0, sounding, isOn(row, G::kVar0On));
    }
    secondInputToMono();
    renderFilterSlot(1, sounding, isOn(row, G::kVar1On));
    return ended || silentSlots;
}

// The second slot takes a mono input: a stereo one (a serial route from the
// first slot) is made mono before its saturator.
void VesprainTone_c::secondInputToMono() {
    if (InBuffer2_c* second = plugin_->filterBus(1); second && second->isStereo()) second->toMono(false);
}
