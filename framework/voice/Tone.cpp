/*
 * Turns a note into the control values of one voice and runs that voice's modulation matrix, in
 * which each slot scales a signal by an amount and applies it to a destination cell. After setup,
 * playNote fetches the layer's parameter row, and buildProcessingOrder compiles that row into slot
 * numbers and resolves them to lists of pointers. Signals and destinations must be registered
 * before that, because the lists keep the addresses found at the time. For playback,
 * applyModulation runs the block-rate lists and stores the results as a baseline, and
 * tickModulation restores that baseline before adding the tick-rate part.
 */
#include "framework/voice/Tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/audio/EngineBlock.h"
#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"
#include "framework/voice/VoiceHost.h"

namespace {

constexpr double kInverse127 = 0.007874015748031496;
// One semitone in the voice's pitch unit of 48 semitones.
constexpr float kSemitoneUnit = 0.02083333f;

}  // namespace

// Every slot starts on a spare cell, so a list entry can be dereferenced without a null check, and
// routeUsed recognises an unregistered destination by that address.
Tone_c::Tone_c(bool unipolarScaling) : unipolarScaling_(unipolarScaling) {
    std::fill(std::begin(destinations_), std::end(destinations_), &destinationOne_);
    std::fill(std::begin(signals_), std::end(signals_), &signalOne_);
    clearLists();
}

void Tone_c::setSampleRate(float rate) {
    PartGroup_c::setSampleRate(rate);
    // The smoothing weight shrinks as the rate grows: 1400 / 44100 gives about 0.032. The clamp
    // bites at 5600 and below (0.25) and at 560000 and above (0.0025); a rate of 0 or less keeps
    // the previous weight.
    if (rate > 0.0f) smoothing_ = std::clamp(1400.0f / rate, 0.0025f, 0.25f);
}

void Tone_c::setup(VoiceHost_i* host, Part_c* matrixPart, int voiceIndex, float* blockValues, float* workingValues,
                   int blockBytes, int) {
    // A rejected call changes nothing, so an earlier valid set-up stays in force. The two value
    // areas may be null only when blockBytes is 0.
    if (!host || !matrixPart) return;
    if (blockBytes != 0 && (!blockValues || !workingValues)) return;
    host_ = host;
    matrixPart_ = matrixPart;
    voiceIndex_ = voiceIndex;
    blockValues_ = blockValues;
    workingValues_ = workingValues;
    blockBytes_ = blockBytes;
}

// ---------------------------------------------------------------- note start

void Tone_c::playNote(int layerIndex, const NoteC_c& note, bool retrigger, bool legato) {
    if (!host_) return;
    layerIndex_ = layerIndex;
    layer_ = host_->instrument(layerIndex);
    currentNote_ = note;

    // The row belongs to this note's layer. When it is null, buildProcessingOrder empties the
    // lists.
    matrixRow_ = matrixPart_ ? matrixPart_->parameterRow(layerIndex) : nullptr;
    // Starting from 0 makes the first controlTick of the note take a pressure smoothing step.
    controlCounter_ = 0;

    // Maps key 0 to -1 and key 127 to 1. The curved form keeps the sign and saturates once |k|
    // passes about 0.71: key 96 gives k = 0.512 and a curved value of about 0.524.
    const double k = note.key * kInverse127 * 2.0 - 1.0;
    bipolarKey_ = static_cast<float>(k);
    curvedKey_ = static_cast<float>(std::clamp(2.0 * std::fabs(k) * k, -1.0, 1.0));
    // Distance from key 60 in units of 48 semitones: key 72 gives 0.25, key 48 gives -0.25.
    keyFollow_ = static_cast<float>(note.key - 60) * 0.020833334f;

    // "VelCurve" 0 is linear, 9 fully exponential (-6.5 dB at velocity 113).
    const float curve = host_->synthGlobals().getNormalized(0, SynGlo_c::kVelCurve);
    // Blends an exponential and a linear response by the curve setting. Velocity 64 gives about
    // 0.043 exponentially and 0.504 linearly, so a curve of 0.5 yields about 0.27. Both reach 1 at
    // velocity 127.
    velocityValue_ = std::exp(static_cast<float>(note.velocity - 127) * 0.05f) * curve +
                     (1.0f - curve) * static_cast<float>(note.velocity * kInverse127);
    bipolarVelocity_ = velocityValue_ * 2.0f - 1.0f;

    // The pressure the layer hands its voices (0 while reception is off).
    setChannelPressure(layer_ ? layer_->pressureValue() : 0.0f);
    setPolyPressure(0.0f);
    // Jumps straight to the new total, so the note does not glide in from the pressure of the
    // voice's previous note.
    smoothedPressure_ = totalPressure_;

    // Only noteOn receives the clamped copy; currentNote_ and the key and velocity values above
    // come from the note as it was passed in.
    NoteC_c clamped = note;
    clamped.clamp();
    noteOn(layerIndex, clamped, retrigger, legato);
    controlRemainder_ = 0;

    // Bend ranges in the voice's pitch unit; a negative down amount is "link".
    SynGloIns_c& globals = host_->layerGlobals();
    const float stepSemitones = host_->tuning().getSemitonesPerStep();
    const float up = static_cast<float>(globals.getInt(layerIndex, SynGloIns_c::kPitchBendUpAmount)) * kSemitoneUnit;
    const int down = globals.getInt(layerIndex, SynGloIns_c::kPitchBendDownAmount);
    bendUpRange_ = up * stepSemitones;
    // The link test looks at the integer setting, so a down amount of 0 is a real range of no
    // bend, while -1 copies the up range. With an up amount of 2 and one semitone per step, both
    // ranges are then about 0.0417.
    bendDownRange_ = (down < 0 ? up : static_cast<float>(down) * kSemitoneUnit) * stepSemitones;
}

bool Tone_c::render(int) { return true; }

// Covers the bytes of Tone_c itself, not what its pointers refer to.
void Tone_c::warmForStart() const { warmMemory(this, sizeof(Tone_c)); }

void Tone_c::warmRowsForStart(int layer) const {
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->warmNoteStartRow(layer);
}

float* Tone_c::modulationValue(int i) { return i >= 0 && i < kModulationValues ? &modulation_[i] : nullptr; }

// Both pressure setters refresh the sum, which is not clamped: 0.7 and 0.6 give 1.3.
void Tone_c::setPolyPressure(float x) {
    polyPressure_ = x;
    totalPressure_ = x + channelPressure_;
}

void Tone_c::setChannelPressure(float x) {
    channelPressure_ = x;
    totalPressure_ = x + polyPressure_;
}

// An unregistered slot answers the spare cell; nullptr means only that the index is out of range.
float* Tone_c::destination(int i) const { return i >= 0 && i < kDestinations ? destinations_[i] : nullptr; }

// The voice stores the pointer without owning it, so the cell must outlive its use in the lists.
// The additive and direct flags are read when the matrix is compiled, so a later change needs a
// new compile.
void Tone_c::registerDestination(int slot, float* pointer, bool additive, bool direct) {
    if (slot < 0 || slot >= kDestinations || !pointer) return;
    destinations_[slot] = pointer;
    destinationAdditive_[slot] = additive;
    destinationDirect_[slot] = direct;
}

// blockRate says the signal may be applied once per block; unipolar selects the unipolar scaling
// where the voice has it enabled.
void Tone_c::registerSignal(int slot, float* pointer, bool blockRate, bool unipolar) {
    if (slot < 0 || slot >= kSignals || !pointer) return;
    signals_[slot] = pointer;
    signalBlockRate_[slot] = blockRate;
    signalUnipolar_[slot] = unipolar;
}

// ---------------------------------------------------------------- compiling

int Tone_c::matrixValue(const Parameter_c* row, int index) const {
    // The -1 for anything unreadable fails the range test in routeUsed, so such a slot simply
    // drops out.
    if (!row || !matrixPart_ || !matrixPart_->parameterSet()) return -1;
    if (index < 0 || index >= matrixPart_->parameterSet()->count()) return -1;
    return row[index].intValue();
}

// A slot takes part only with a signal and a registered destination; an
// unregistered destination would only write into the spare cell.
bool Tone_c::routeUsed(int signal, int destination) const {
    return signal >= 0 && signal < kSignals && destination >= 0 && destination < kDestinations &&
           destinations_[destination] != &destinationOne_;
}

bool Tone_c::slotRoute(int slot, int signalBase, int destinationBase, int& signal, int& destination) const {
    signal = matrixValue(signalBase + slot);
    destination = matrixValue(destinationBase + slot);
    return routeUsed(signal, destination);
}

void Tone_c::readSlotRoutes(const Parameter_c* row, int signalBase, int destinationBase, int slotCount,
                            SlotRoutes& routes) const {
    // Slots beyond kMatrixSlots are ignored, which keeps the writes below within the route arrays.
    routes.count = std::clamp(slotCount, 0, kMatrixSlots);
    for (int j = 0; j < routes.count; ++j) {
        routes.signal[j] = matrixValue(row, signalBase + j);
        routes.target[j] = matrixValue(row, destinationBase + j);
        routes.used[j] = routeUsed(routes.signal[j], routes.target[j]);
    }
}

void Tone_c::clearLists() {
    for (auto& rate : lists_)
        for (auto& list : rate) std::fill(std::begin(list), std::end(list), ModEntry());
    for (auto& rate : listLengths_) std::fill(std::begin(rate), std::end(rate), 0);
    tickCellCount_ = 0;
}

void Tone_c::buildProcessingOrder(int signalBase, int destinationBase, int rangeStart, int slotCount, int rangeLength) {
    if (!matrixRow_ || !matrixPart_) {
        clearLists();
        return;
    }
    CompiledMatrix compiled;
    compileMatrix(matrixRow_, MatrixLayout{signalBase, destinationBase, rangeStart, slotCount, rangeLength}, compiled);
    applyMatrix(compiled);
}

// Tells whether a compiled matrix can be used again, by comparing the row address, the layout and
// each route value read. The registration flags are not compared, so the caller must recompile
// after changing them.
bool Tone_c::isCompiledFrom(const CompiledMatrix& compiled, const Parameter_c* row, const MatrixLayout& layout) const {
    if (!compiled.valid || compiled.row != row || !row) return false;
    const MatrixLayout& l = compiled.layout;
    if (l.signalBase != layout.signalBase || l.destinationBase != layout.destinationBase ||
        l.rangeStart != layout.rangeStart || l.slotCount != layout.slotCount || l.rangeLength != layout.rangeLength)
        return false;
    // The indexes a compile read, all inside the row (compileMatrix read
    // the others as -1, and the row's size does not change).
    const ParaSet_c* set = matrixPart_ ? matrixPart_->parameterSet() : nullptr;
    const int count = set ? set->count() : 0;
    // The loop below indexes the row directly, so a layout reaching outside it is treated as no
    // match.
    if (layout.signalBase < 0 || layout.destinationBase < 0 || layout.signalBase + compiled.routeCount > count ||
        layout.destinationBase + compiled.routeCount > count)
        return false;
    const Parameter_c* signals = row + layout.signalBase;
    const Parameter_c* targets = row + layout.destinationBase;
    for (int j = 0; j < compiled.routeCount; ++j)
        if (signals[j].intValue() != compiled.signal[j] || targets[j].intValue() != compiled.target[j]) return false;
    return true;
}

void Tone_c::compileMatrix(const Parameter_c* row, const MatrixLayout& layout, CompiledMatrix& compiled) const {
    compiled = CompiledMatrix();
    compiled.row = row;
    compiled.layout = layout;
    compiled.valid = row != nullptr && matrixPart_ != nullptr;
    if (!compiled.valid) return;
    const int rangeStart = layout.rangeStart;
    const int m = std::clamp(layout.rangeLength, 0, kMatrixSlots);
    // The matrix is read once; the searches below walk what was read.
    SlotRoutes routes;
    readSlotRoutes(row, layout.signalBase, layout.destinationBase, layout.slotCount, routes);
    const int n = routes.count;
    const int* signal = routes.signal;
    const int* target = routes.target;
    const bool* used = routes.used;
    compiled.routeCount = n;
    // Kept so that isCompiledFrom can later compare them with the row's current values.
    std::copy(signal, signal + n, compiled.signal);
    std::copy(target, target + n, compiled.target);

    // Depth: a slot that modulates slot u's amount lies deeper than slot u.
    // Capped at m + 1, so chains that run in a circle end.
    int depth[kMatrixSlots] = {};
    int deepest = 0;
    // Repeats until no depth changes, since a slot may modulate one with a higher or lower number.
    // If slot 5 modulates slot 2's amount and slot 2 modulates slot 0's, the depths settle at 2, 1
    // and 0.
    for (bool changed = true; changed;) {
        changed = false;
        for (int j = 0; j < n; ++j) {
            const int u = target[j] - rangeStart;
            if (!used[j] || rangeStart < 0 || u < 0 || u >= m) continue;
            const int d = std::min(depth[u] + 1, m + 1);
            if (d != depth[j]) {
                depth[j] = d;
                deepest = std::max(deepest, d);
                changed = true;
            }
        }
    }

    // Deepest first, so within a list an amount has been modulated before the slot that uses it
    // runs: slots 5, 2, 0 in the example above.
    for (int level = deepest; level >= 0; --level) {
        for (int j = 0; j < n; ++j) {
            if (!used[j] || depth[j] != level) continue;
            const int u = target[j];
            const int t = signal[j];
            int rate = kTickRate;
            // A direct destination takes precedence over the signal's rate. Direct entries get
            // lists of their own, which neither applyModulation nor repeatTickModulation runs.
            if (destinationDirect_[u]) {
                rate = kDirect;
            } else if (isRouteActive(routes, j, true, t, rangeStart, 0, m)) {
                rate = kBlockRate;
            }
            int kind = kMultiplicative;
            // The destination's additive flag decides first; the signal's unipolar flag matters
            // only for scaling destinations.
            if (destinationAdditive_[u]) {
                kind = kAdditive;
            } else if (unipolarScaling_ && signalUnipolar_[t]) {
                kind = kUnipolar;
            }
            // Each used slot has exactly one depth and so adds one entry, at most kMatrixSlots in
            // all.
            compiled.entries[compiled.entryCount++] = {static_cast<std::int8_t>(rate), static_cast<std::int8_t>(kind),
                                                       static_cast<std::int8_t>(j), static_cast<std::int8_t>(t),
                                                       static_cast<std::int8_t>(u)};
            // One bit per signal number, so signal 5 sets the value 32. Signal numbers must stay
            // below 64.
            compiled.signalsRead |= std::uint64_t{1} << t;
        }
    }
    for (int kind = kAdditive; kind <= kUnipolar; ++kind)
        for (int e = 0; e < compiled.entryCount; ++e) {
            const CompiledMatrix::Entry& entry = compiled.entries[e];
            if (entry.rate != kTickRate || entry.kind != kind) continue;
            std::int8_t* end = compiled.tickDestinations + compiled.tickDestinationCount;
            if (std::find(compiled.tickDestinations, end, entry.destination) == end)
                compiled.tickDestinations[compiled.tickDestinationCount++] = entry.destination;
        }
}

// Resolves slot numbers to this voice's own cells. A pointer registered afterwards takes effect
// only when the matrix is applied again.
void Tone_c::applyMatrix(const CompiledMatrix& compiled) {
    int lengths[3][3] = {};
    for (int e = 0; e < compiled.entryCount; ++e) {
        const CompiledMatrix::Entry& entry = compiled.entries[e];
        int& at = lengths[entry.rate][entry.kind];
        lists_[entry.rate][entry.kind][at] =
            ModEntry{signals_[entry.signal], &modulation_[entry.slot], destinations_[entry.destination]};
        ++at;
    }
    // Copies all nine lengths, zeros included, so leftover entries of an earlier, longer list are
    // never reached.
    std::copy(&lengths[0][0], &lengths[0][0] + 9, &listLengths_[0][0]);
    // The cells the tick-rate lists write, each once (a cell two
    // destinations shared would be restored twice, to the same value).
    tickCellCount_ = compiled.tickDestinationCount;
    // Only the address is set here; blockValue is filled by applyModulation, which must therefore
    // run before the first tick.
    for (int c = 0; c < tickCellCount_; ++c) tickCells_[c].cell = destinations_[compiled.tickDestinations[c]];
}

// Every slot modulating this slot's amount must be block-rate as well: its
// contribution is made once per block, before this slot uses the amount.
bool Tone_c::isRouteActive(int slot, int signalBase, int destinationBase, int slotCount, int rangeStart, int depth,
                           int rangeLength) const {
    if (!matrixRow_ || !matrixPart_) return false;
    SlotRoutes routes;
    readSlotRoutes(matrixRow_, signalBase, destinationBase, slotCount, routes);
    int t = -1;
    int u = -1;
    const bool used = slotRoute(slot, signalBase, destinationBase, t, u);
    return isRouteActive(routes, slot, used, t, rangeStart, depth, rangeLength);
}

bool Tone_c::isRouteActive(const SlotRoutes& routes, int slot, bool used, int signal, int rangeStart, int depth,
                           int rangeLength) const {
    // Ends the recursion when slots modulate each other in a circle; the chain then counts as
    // block-rate unless another slot in it says otherwise.
    if (depth > kMaxRouteDepth) return true;
    if (!used) return true;  // contributes nothing
    const bool blockRate = signalBlockRate_[signal];
    // A slot outside the range has no amount that others can modulate, so its signal alone
    // decides.
    if (!blockRate || rangeStart < 0 || slot >= rangeLength) return blockRate;
    for (int i = 0; i < routes.count; ++i) {
        if (i == slot || !routes.used[i] || routes.target[i] != slot + rangeStart) continue;
        // One tick-rate modulator anywhere up the chain is enough: a block-rate signal in slot 0
        // still runs per tick if slot 3 modulates its amount from a tick-rate signal.
        if (!isRouteActive(routes, i, true, routes.signal[i], rangeStart, depth + 1, rangeLength)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- applying

void Tone_c::applyList(int rate, int kind) {
    const ModEntry* list = lists_[rate][kind];
    const int n = listLengths_[rate][kind];
    for (int i = 0; i < n; ++i) {
        const float g = *list[i].signal;
        const float a = *list[i].amount;
        float& x = *list[i].destination;
        switch (kind) {
            case kAdditive:
                x += g * a;
                break;
            case kMultiplicative:
                // An amount of 0 leaves the cell unchanged; signal -1 with amount 1 brings it to
                // 0.
                x *= g * a + 1.0f;
                break;
            default:
                // With a signal of 0..1 and an amount of -1..1 this only attenuates. Amount 0.5
                // gives factor 0.5 at signal 0 and 1 at signal 1; amount -0.5 gives 1 at signal 0
                // and 0.5 at signal 1.
                x *= a > 0.0f ? 1.0f - (1.0f - g) * a : a * g + 1.0f;
                break;
        }
    }
}

void Tone_c::applyModulation() {
    applyList(kBlockRate, kAdditive);
    applyList(kBlockRate, kMultiplicative);
    if (unipolarScaling_) applyList(kBlockRate, kUnipolar);
    // Copied after the block-rate lists, so whatever they wrote into the working area is included.
    // The two areas must not overlap.
    if (blockBytes_ > 0 && blockValues_ && workingValues_)
        std::memcpy(blockValues_, workingValues_, static_cast<std::size_t>(blockBytes_));
    // The baseline for the ticks. Taken any earlier, it would lack block-rate contributions, and
    // the first restore would erase them.
    for (int c = 0; c < tickCellCount_; ++c) tickCells_[c].blockValue = *tickCells_[c].cell;
}

void Tone_c::tickModulation() {
    // Control values advance first, so the lists read any signal changed by this step in its new
    // state.
    controlTick();
    repeatTickModulation();
}

// Applies the tick-rate lists again without advancing the control counter.
void Tone_c::repeatTickModulation() {
    if (tickCellCount_ == 0) return;
    // Without this restore the contributions would pile up: a cell at 1 with 0.5 added must read
    // 1.5 after every tick, not 1.5 and then 2.
    for (int c = 0; c < tickCellCount_; ++c) *tickCells_[c].cell = tickCells_[c].blockValue;
    applyList(kTickRate, kAdditive);
    applyList(kTickRate, kMultiplicative);
    if (unipolarScaling_) applyList(kTickRate, kUnipolar);
}

void Tone_c::controlTick() {
    const int c = controlCounter_;
    // One smoothing step per kPressureFrames. With a weight of 0.25, a jump from 0 to 1 gives
    // 0.25, then 0.4375. The tests on c rely on kPressureFrames being a multiple of
    // kControlDivider.
    if (c % kPressureFrames == 0)
        smoothedPressure_ = (1.0f - smoothing_) * smoothedPressure_ + smoothing_ * totalPressure_;
    controlCounter_ = c + kControlDivider >= kCounterWrap ? c + kControlDivider - kCounterWrap : c + kControlDivider;
    // The layer is called on the last control step of each pressure period, so apart from the
    // smoothing.
    if (c % kPressureFrames == kPressureFrames - kControlDivider && layer_)
        layer_->nextControllerState(voiceIndex_, this);
}

// ---------------------------------------------------------------- inspection

int Tone_c::listLength(int rate, int kind) const {
    // The bounds test lets callers probe with any numbers; an unknown list counts as empty.
    if (rate < kBlockRate || rate > kDirect || kind < kAdditive || kind > kUnipolar) return 0;
    return listLengths_[rate][kind];
}

int Tone_c::listSlot(int rate, int kind, int i) const {
    if (i < 0 || i >= listLength(rate, kind)) return -1;
    // applyMatrix stores the address of the slot's cell in modulation_, so the pointer difference
    // gives back the slot number.
    return static_cast<int>(lists_[rate][kind][i].amount - modulation_);
}
