#include "product/VesprainInst.h"

#include <cstring>

#include "product/VesprainTone.h"

#include "framework/audio/InBuffer2.h"
#include "framework/layer/LayerHost.h"
#include "framework/parts/Parameter.h"
#include "platform/os/ThreadRole.h"
#include "product/EffectMemoryPool.h"
#include "product/VesprainGlo.h"

namespace {
constexpr int kEffectOn[VesprainInst_c::kSlots] = {VesprainGlo_c::kEff0On, VesprainGlo_c::kEff1On,
                                                   VesprainGlo_c::kEff2On, VesprainGlo_c::kEff3On};
// The key and velocity every effect instance is started with.
const Note_c kEffectNote(60, 100);
}  // namespace

VesprainInst_c::VesprainInst_c() {
    for (int k = 0; k < kSlots; ++k) {
        setChild(4 * kDelay + k, &delays_[k]);
        setChild(4 * kChorus + k, &choruses_[k]);
        setChild(4 * kChorus2 + k, &choruses2_[k]);
        setChild(4 * kPhaser + k, &phasers_[k]);
        setChild(4 * kFlanger + k, &flangers_[k]);
        setChild(4 * kFilter + k, &filters_[k]);
        setChild(4 * kReverb + k, &reverbs_[k]);
        setChild(4 * kStereoDelay + k, &stereoDelays_[k]);
        setChild(4 * kGator + k, &gators_[k]);
        setChild(4 * kWah + k, &wahs_[k]);
        setChild(4 * kCompressor + k, &compressors_[k]);
        setChild(4 * kLoFi + k, &crushers_[k]);
        gators_[k].setSongPositionSource(this);
    }
    setChild(kLevelPanChild, &levelPan_);
}

void VesprainInst_c::attach(LayerHost_i* host, int index, VesprainGlo_c* layerGlobals) {
    if (!host || !layerGlobals) return;
    init(host, index, 32, false);
    row_ = layerGlobals->parameterRow(index);
    if (!row_) return;
    for (int c = 0; c < kChildren; ++c)
        if (Part_c* part = child(c)) part->startNote(index, kEffectNote, false);
}

void VesprainInst_c::setBuses(InBuffer2_c* send, InBuffer2_c* slot0, InBuffer2_c* slot2, InBuffer2_c* preOutput,
                              InBuffer2_c* output) {
    send_ = send;
    slotInput0_ = slot0;
    slotInput2_ = slot2;
    preOutput_ = preOutput;
    output_ = output;
}

VariatorBase_c* VesprainInst_c::instance(int kind, int slot) const {
    if (kind < 0 || kind >= kKinds || slot < 0 || slot >= kSlots) return nullptr;
    return static_cast<VariatorBase_c*>(child(4 * kind + slot));
}

void VesprainInst_c::setMemoryPool(EffectMemoryPool_c* pool) {
    pool_ = pool;
    // A slot changes its kind on whichever thread writes the kind parameter,
    // the audio thread included: the lines come from the pool, never from
    // an allocation at the change.
    if (pool_)
        for (int c = 0; c < 4 * kKinds; ++c)
            if (auto* part = static_cast<VariatorBase_c*>(child(c))) part->handMemory();
}

void VesprainInst_c::setActiveEffect(int slot, int kind) {
    VariatorBase_c* next = instance(kind, slot);
    if (!next) return;
    VariatorBase_c* previous = effects_[slot].load();
    if (previous == next) return;
    if (previous) {
        previous->disableProcessing();
        if (pool_) pool_->giveBack(kinds_[slot].load(), previous->giveBackMemory());
    }
    // A slot switched on takes its lines with its kind: off the audio thread
    // a missing block is made at once. On it a slot that finds none takes
    // one when the layer next renders, after the other slots of a program
    // being applied gave theirs back; only a slot still without lines then
    // plays dry, and is counted. A slot switched off takes none.
    if (pool_ && !next->hasMemory() && isSlotOn(slot))
        next->takeMemory(os::isAudioThread() ? pool_->take(kind, false) : pool_->takeMade(kind));
    next->enableProcessing();
    kinds_[slot].store(kind);
    effects_[slot].store(next);
    holds_[slot].store(next->hasMemory());
    offFrames_[slot] = 0;
}

int VesprainInst_c::activeKind(int slot) const { return slot >= 0 && slot < kSlots ? kinds_[slot].load() : -1; }

bool VesprainInst_c::isSlotOn(int slot) const {
    return row_ && slot >= 0 && slot < kSlots && row_[kEffectOn[slot]].intValue() != 0;
}

void VesprainInst_c::slotSwitched(int slot) {
    if (!pool_ || slot < 0 || slot >= kSlots || os::isAudioThread() || !isSlotOn(slot)) return;
    VariatorBase_c* effect = effects_[slot].load();
    if (!effect || effect->hasMemory()) return;
    effect->takeMemory(pool_->takeMade(kinds_[slot].load()));
    holds_[slot].store(effect->hasMemory());
    offFrames_[slot] = 0;
}

bool VesprainInst_c::holdsLines(int slot) const { return slot >= 0 && slot < kSlots && holds_[slot].load(); }

void VesprainInst_c::giveBackMemory() {
    for (int k = 0; k < kSlots; ++k) {
        if (VariatorBase_c* effect = effects_[k].load())
            if (pool_) pool_->giveBack(kinds_[k].load(), effect->giveBackMemory());
        holds_[k].store(false);
    }
}

bool VesprainInst_c::takeMissingMemory() { return followSlotSwitches(0); }

// A slot that is on takes the lines it lacks (counted once while it finds
// none); a slot that stays off for kReleaseSeconds of audio gives its lines
// back, so that switching a slot off and on again keeps them, and one left
// off (as most slots of a plain program) holds none.
bool VesprainInst_c::followSlotSwitches(int frames) {
    const float twoOverRate = this->twoOverRate();
    const double rate = twoOverRate > 0.0f ? 2.0 / twoOverRate : 44100.0;
    const auto release = static_cast<std::int64_t>(kReleaseSeconds * rate);
    bool complete = true;
    for (int k = 0; k < kSlots; ++k) {
        VariatorBase_c* effect = effects_[k].load();
        if (!effect) continue;
        if (isSlotOn(k)) {
            offFrames_[k] = 0;
            if (!effect->hasMemory() && pool_) {
                effect->takeMemory(pool_->take(kinds_[k].load(), !dryCounted_[k]));
                dryCounted_[k] = !effect->hasMemory();
            }
            complete = complete && effect->hasMemory();
        } else if (effect->hasMemory() && pool_) {
            offFrames_[k] += frames;
            if (offFrames_[k] >= release) {
                pool_->giveBack(kinds_[k].load(), effect->giveBackMemory());
                offFrames_[k] = 0;
            }
        }
        holds_[k].store(effect->hasMemory());
    }
    return complete;
}

VariatorBase_c* VesprainInst_c::activeEffect(int slot) const {
    return slot >= 0 && slot < kSlots ? effects_[slot].load() : nullptr;
}

namespace {
constexpr VariatorTone_c::ControlStream kHeldStreamKinds[] = {VariatorTone_c::kCutoff, VariatorTone_c::kResonance,
                                                              VariatorTone_c::kLevel, VariatorTone_c::kPan};
}  // namespace

bool VesprainInst_c::joinsHeld(const VesprainTone_c* voice, int kind, int frames) const {
    bool fits = heldCount_ > 0 && heldFrames_ == frames && heldKind_ == kind;
    for (int i = 0; i < heldCount_ && fits; ++i) fits = held_[i].voice != voice;
    return fits;
}

bool VesprainInst_c::keepHeld(VesprainTone_c* voice, VariatorTone_c& filter, const float* in, int frames, int kind) {
    const int ticks = (frames + filter.tickOffset() + kControlDivider - 1) / kControlDivider;
    HeldFilter& next = held_[heldCount_];
    for (int s = 0; s < kHeldStreams; ++s) {
        next.streamsFrom[s] = filter.controlStream(kHeldStreamKinds[s]);
        if (!next.streamsFrom[s] || ticks > kHeldTicks) return false;
    }
    for (int s = 0; s < kHeldStreams; ++s) {
        std::memcpy(next.streams[s], next.streamsFrom[s], sizeof(float) * static_cast<std::size_t>(ticks));
        filter.setControlStream(kHeldStreamKinds[s], next.streams[s]);
    }
    std::memcpy(next.input, in, sizeof(float) * static_cast<std::size_t>(frames));
    next.voice = voice;
    next.filter = &filter;
    heldFrames_ = frames;
    heldKind_ = kind;
    ++heldCount_;
    return true;
}

void VesprainInst_c::holdLadder(VesprainTone_c* voice, const float* in, int frames) {
    if (!voice || !in || frames <= 0 || frames > kChunkFrames) return;
    // LP 24 goes with LP 24 (four at a time), BP 24 with BP 24 (two).
    FilterMoog_c& ladder = voice->ladder();
    const bool bandPass = ladder.rendersBandPass();
    const int kind = bandPass ? kHeldBandPass : kHeldFourPole;
    const bool fits = joinsHeld(voice, kind, frames);
    if (fits && bandPass) {
        FilterMoog_c::renderBandPassPair(held_[0].voice->ladder(), held_[0].input, ladder, in, frames);
        releaseHeld();
        return;
    }
    if (fits && heldCount_ == kMostHeld) {
        FilterMoog_c* filters[4];
        const float* inputs[4];
        gatherHeld(&VesprainTone_c::ladder, filters, inputs);
        filters[3] = &ladder;
        inputs[3] = in;
        FilterMoog_c::renderFourPoleQuad(filters, inputs, frames);
        releaseHeld();
        return;
    }
    if (!fits) renderHeldFilters();
    if (!keepHeld(voice, ladder, in, frames, kind)) {
        // Nothing to keep: the filters held run now, then this one.
        renderHeldFilters();
        bandPass ? ladder.renderBandPass(in, frames) : ladder.renderFourPole(in, frames);
    }
}

void VesprainInst_c::holdStateVariable(VesprainTone_c* voice, const float* in, int frames) {
    if (!voice || !in || frames <= 0 || frames > kChunkFrames) return;
    // One response goes with the same response, four at a time.
    static_assert(static_cast<int>(kHeldMono) + static_cast<int>(FilterSV3_c::kBR24) < kHeldDistortion,
                  "the held kinds stay apart");
    FilterSV3_c& filter = voice->stateVariable();
    holdFour(voice, filter, kHeldMono + filter.response(), in, frames, &VesprainTone_c::stateVariable,
             &FilterSV3_c::renderMonoSideBySide);
}

namespace {

// Distortion filters side by side where they can go together, else each in turn.
void renderDistortions(FilterXM_c* const* filters, const float* const* in, int n, int frames) {
    if (FilterXM_c::renderSideBySide(filters, in, n, frames)) return;
    for (int i = 0; i < n; ++i) filters[i]->renderMono(in[i], frames);
}

}  // namespace

void VesprainInst_c::holdDistortion(VesprainTone_c* voice, const float* in, int frames) {
    if (!voice || !in || frames <= 0 || frames > kChunkFrames) return;
    // One response goes with the same response, four at a time.
    FilterXM_c& filter = voice->distortion();
    holdFour(voice, filter, kHeldDistortion + filter.response(), in, frames, &VesprainTone_c::distortion,
             &renderDistortions);
}

template <class Filter>
void VesprainInst_c::holdFour(VesprainTone_c* voice, Filter& filter, int kind, const float* in, int frames,
                              Filter& (VesprainTone_c::*filterOf)(),
                              void (*together)(Filter* const*, const float* const*, int, int)) {
    const bool fits = joinsHeld(voice, kind, frames);
    if (fits && heldCount_ == kMostHeld) {
        Filter* filters[4];
        const float* inputs[4];
        gatherHeld(filterOf, filters, inputs);
        filters[3] = &filter;
        inputs[3] = in;
        together(filters, inputs, 4, frames);
        releaseHeld();
        return;
    }
    if (!fits) renderHeldFilters();
    if (!keepHeld(voice, filter, in, frames, kind)) {
        renderHeldFilters();
        filter.renderMono(in, frames);
    }
}

template <class Filter>
void VesprainInst_c::gatherHeld(Filter& (VesprainTone_c::*filterOf)(), Filter** filters, const float** inputs) {
    for (int i = 0; i < heldCount_; ++i) {
        filters[i] = &(held_[i].voice->*filterOf)();
        inputs[i] = held_[i].input;
    }
}

void VesprainInst_c::releaseHeld() {
    for (int i = 0; i < heldCount_; ++i) {
        VariatorTone_c& filter = *held_[i].filter;
        for (int s = 0; s < kHeldStreams; ++s) filter.setControlStream(kHeldStreamKinds[s], held_[i].streamsFrom[s]);
        held_[i].voice = nullptr;
        held_[i].filter = nullptr;
    }
    heldCount_ = 0;
}

// The filters held run in the order they came: ladders two together and a
// third alone, state-variable and distortion filters together.
void VesprainInst_c::renderHeldFilters() {
    if (heldCount_ == 0) return;
    if (heldKind_ >= kHeldDistortion) {
        FilterXM_c* filters[kMostHeld];
        const float* inputs[kMostHeld];
        gatherHeld(&VesprainTone_c::distortion, filters, inputs);
        renderDistortions(filters, inputs, heldCount_, heldFrames_);
    } else if (heldKind_ >= kHeldMono) {
        FilterSV3_c* filters[kMostHeld];
        const float* inputs[kMostHeld];
        gatherHeld(&VesprainTone_c::stateVariable, filters, inputs);
        FilterSV3_c::renderMonoSideBySide(filters, inputs, heldCount_, heldFrames_);
    } else {
        const bool bandPass = heldKind_ == kHeldBandPass;
        if (heldCount_ >= 2) {
            FilterMoog_c::renderFourPolePair(held_[0].voice->ladder(), held_[0].input, held_[1].voice->ladder(),
                                             held_[1].input, heldFrames_);
        }
        for (int i = heldCount_ >= 2 ? 2 : 0; i < heldCount_; ++i) {
            FilterMoog_c& held = held_[i].voice->ladder();
            bandPass ? held.renderBandPass(held_[i].input, heldFrames_)
                     : held.renderFourPole(held_[i].input, heldFrames_);
        }
    }
    releaseHeld();
}

void VesprainInst_c::renderLayerEffects(int frames) {
    // The voices' output is whole before the effects take it.
    renderHeldFilters();
    VariatorBase_c* effects[kSlots];
    for (int k = 0; k < kSlots; ++k) {
        effects[k] = effects_[k].load();
        if (!effects[k]) return;
    }
    if (pool_) followSlotSwitches(frames);
    if (send_ && send_->hasContent()) {
        // The effect send enters effect slots 0 and 2.
        if (slotInput0_) slotInput0_->mixFrom(send_, frames, send_->isStereo(), nullptr);
        if (slotInput2_) slotInput2_->mixFrom(send_, frames, send_->isStereo(), nullptr);
    }
    for (int k = 0; k < kSlots; ++k) {
        // A slot still waiting for its lines plays dry.
        if (row_ && row_[kEffectOn[k]].intValue() != 0 && effects[k]->hasMemory())
            effects[k]->processFromInput(frames);
        else
            effects[k]->passThrough(frames);
    }
    levelPan_.render(frames);
    // The layer keeps running while its voices or its effects' tails still
    // reach the level and pan stage; once both are silent it costs nothing
    // until its next event.
    active_.store(voiceCount_ > 0 || (preOutput_ && preOutput_->hasContent()));
}

// Only the slots that would have rendered (switched on, with their lines);
// what runs with time moves only in effects that have sounded since they
// joined.
void VesprainInst_c::advanceLayerEffects(std::int64_t frames) {
    for (int k = 0; k < kSlots; ++k) {
        VariatorBase_c* effect = effects_[k].load();
        if (effect && row_ && row_[kEffectOn[k]].intValue() != 0 && effect->hasMemory()) effect->passSilence(frames);
    }
}

// The slots' parts as they stand before the change applies: a slot whose
// kind the change keeps goes on with the same part (a kind switched away
// and back meets a clean part anyway).
void VesprainInst_c::cutEffectTails() {
    for (int k = 0; k < kSlots; ++k)
        if (VariatorBase_c* effect = effects_[k].load()) effect->cutTail();
}

// Where the frame being rendered lies in the bar: the layer's own answer,
// which counts the frames of the block it has rendered so far.
bool VesprainInst_c::songPosition(int& barLength, int& position) {
    return Instrument_c::songPosition(barLength, position);
}
