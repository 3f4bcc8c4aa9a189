/*
 * Implements the layer between a part and its parameter set: calls taking a row and an index go to
 * set_, and without a set they do nothing or return neutral values. The value setters
 * (setNormalized, setInt, setSwitch, setFromText) store first and then call parameterChanged, so
 * whoever is told reads the new value. startNote caches the row, key offset and velocity factor
 * that applyKeyTracking and applyVelocity use until the next note. Sample rate and tempo changes
 * end in refresh, which reaches updateParameters once the part is ready. Parts handed the same set
 * slot share one set, and the part that created it deletes it.
 */
#include "framework/parts/Part.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/PartHost.h"
#include "framework/tools/SafeDivide.h"
#include "platform/os/AudioThreadWaits.h"

namespace {
constexpr std::uint32_t kDisablePollMs = 5;
constexpr float kKeyOffsetPerKey = 0.010416667f;  // 1/96
}  // namespace

// Copies at most size - 1 characters and terminates: "Hello" with size 4 becomes "Hel". A null
// source gives an empty string; a null destination or a size below 1 writes nothing.
void copyString(char* destination, const char* source, int size) {
    if (!destination || size < 1) return;
    int n = 0;
    if (source)
        while (n + 1 < size && source[n] != '\0') {
            destination[n] = source[n];
            ++n;
        }
    destination[n] = '\0';
}

// Returns n zeroed floats followed by 16 more zeroed ones, or null when n is negative or memory
// runs out. The caller owns the block and frees it with delete[]; n = 0 still gives a block.
float* allocateZeroed(int n) {
    if (n < 0) return nullptr;
    float* block = new (std::nothrow) float[static_cast<std::size_t>(n) + 17];
    if (block) std::fill(block, block + n + 16, 0.0f);
    return block;
}

Part_c::~Part_c() {
    // A set taken from a filled slot belongs to another part, so only the creator deletes it.
    if (ownsSet_) delete set_;
    set_ = nullptr;
    delete[] linked_;
    delete[] savedLinkedValues_;
}

// ---------------------------------------------------------------- group operations

void Part_c::setSampleRate(float rate) {
    PartGroup_c::setSampleRate(rate);
    twoOverRate_ = safeDivide(2.0f, rate);
    // Capped at 1: 88200 Hz gives 0.5, while 22050 Hz gives 1 rather than 2.
    rateFactor_ = std::min(safeDivide(44100.0f, rate), 1.0f);
    // Comes last because updateParameters may read the rate factors set above.
    refresh();
}

void Part_c::reset() {
    PartGroup_c::reset();
    if (isReady()) clearBuffers();
}

// Resets the values without calling parameterChanged; resetParameterRows is the variant that also
// notifies.
void Part_c::resetParameters() {
    if (set_) set_->resetAll();
}

void Part_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    PartGroup_c::noteOn(row, note, retrigger, legato);
    startNote(row, note, retrigger);
}

void Part_c::noteOff(int row, Note_c note) {
    PartGroup_c::noteOff(row, note);
    // The row, key offset and velocity factor from startNote are not touched here, so they still
    // describe the released note.
    noteHeld_ = false;
}

// Rows first to end - 1 of this part's own set are reset. The children are not given the range:
// each gets a plain resetParameters call. Notification comes after all resets, so a row's
// recompute sees no half-reset state.
void Part_c::resetParameterRows(int first, int end) {
    if (!set_) return;
    for (int i = 0; i < childCount_; ++i)
        if (children_[i]) children_[i]->resetParameters();
    set_->resetRows(first, end);
    for (int row = first; row < end; ++row) parameterChanged(row, -1);
}

void Part_c::defineParameters(ParaSet_c**, int) {}
void Part_c::defineGlobalParameters(ParaSet_c**) {}

// Binds the part to the set in the slot, creating it when the slot is empty. True means the set
// still has to be defined by the caller; false means either that it is already defined or that no
// set could be had. The first part through an empty slot becomes the owner, so it must outlive the
// parts that borrow the set.
bool Part_c::beginDefinition(ParaSet_c** setSlot, int rows, int count) {
    if (!setSlot) return false;
    // A part that already owns its set (bound before, and the registry was
    // emptied by close) hands the same set back: values survive close/open.
    if (!*setSlot && set_ && ownsSet_) *setSlot = set_;
    if (!*setSlot) {
        auto* created = new (std::nothrow) ParaSet_c(getTypeId(), rows, count);
        if (!created) return false;
        if (!created->isValid()) {
            delete created;
            return false;
        }
        *setSlot = created;
        ownsSet_ = true;
    }
    set_ = *setSlot;
    return !set_->isDefined();
}

void Part_c::endDefinition() {
    if (set_) set_->finishDefinition();
}

void Part_c::defineVersion(Parameter_c& parameter, int defaultValue) {
    parameter.defineNumber("Version", "", 0.0f, 200, 9900, 2, defaultValue, 0);
}

// ---------------------------------------------------------------- parameter access

int Part_c::getChunkSize(int row) const { return set_ ? set_->chunkSize(row) : 0; }

int Part_c::writeChunk(void* buffer, int capacity, int row) const {
    return set_ ? set_->writeChunk(buffer, capacity, row) : 0;
}

// Values written through the returned pointer bypass parameterChanged, so the caller has to notify
// if the part or its owner must react.
Parameter_c* Part_c::getParameter(int row, int index) const {
    if (!set_ || !set_->hasRow(row) || row < 0) return nullptr;
    return set_->parameter(row, index);
}

void Part_c::setNormalized(int row, int index, float value) {
    if (!set_) return;
    set_->setNormalized(row, index, value);
    parameterChanged(row, index);
}

float Part_c::getNormalized(int row, int index) const { return set_ ? set_->getNormalized(row, index) : 0.0f; }

void Part_c::setInt(int row, int index, int value) {
    if (!set_) return;
    set_->setValue(row, index, value);
    parameterChanged(row, index);
}

// Unlike the value setters, the two range setters do not call parameterChanged.
void Part_c::setMaximum(int row, int index, int maximum) {
    if (set_) set_->setMaximum(row, index, maximum);
}

void Part_c::setMinimum(int row, int index, int minimum) {
    if (set_) set_->setMinimum(row, index, minimum);
}

float Part_c::getValue(int row, int index) const { return set_ ? set_->getFloat(row, index) : 0.0f; }

int Part_c::getInt(int row, int index) const { return set_ ? set_->getValue(row, index) : 0; }

bool Part_c::isOn(int row, int index) const { return set_ && set_->isOn(row, index); }

void Part_c::setSwitch(int row, int index, bool on) {
    if (!set_) return;
    set_->setSwitch(row, index, on);
    parameterChanged(row, index);
}

float Part_c::getDefaultNormalized(int row, int index) const {
    return set_ ? set_->getDefaultNormalized(row, index) : 0.0f;
}

int Part_c::findListValue(int row, int index, const char* text) const {
    return set_ ? set_->findListEntry(row, index, text) : 0;
}

float Part_c::getGain(int row, int index) const { return set_ ? set_->getGain(row, index) : 0.0f; }

void Part_c::setFromText(int row, int index, const char* text) {
    if (!set_) return;
    set_->setText(row, index, text);
    parameterChanged(row, index);
}

void Part_c::getText(int row, int index, char* buffer, int size) const {
    if (!buffer || size < 1) return;
    // Terminated before the set is asked, so that a part without a set yields an empty text
    // instead of leaving the buffer as it was.
    buffer[0] = '\0';
    if (set_) set_->getText(row, index, buffer, size);
}

void Part_c::getTextString(int row, int index, std::string& text) const {
    text.clear();
    if (set_) set_->getTextString(row, index, text);
}

void Part_c::getUnit(int row, int index, char* buffer, int size) const {
    if (!buffer || size < 1) return;
    buffer[0] = '\0';
    if (set_) set_->getUnit(row, index, buffer, std::min(size, kNameChars));
}

void Part_c::getDisplay(int row, int index, char* buffer, int length) const {
    if (!buffer || length < 1) return;
    buffer[0] = '\0';
    if (set_) set_->getDisplay(row, index, buffer, length);
}

void Part_c::getName(int row, int index, char* buffer, int size) const {
    if (!buffer || size < 1) return;
    buffer[0] = '\0';
    if (set_) set_->getName(row, index, buffer, std::min(size, kNameChars));
}

float Part_c::getStepSize(int index, int direction) const { return set_ ? set_->stepSize(index, direction) : 0.0f; }

// Carries one parameter over to another part by normalized position, so the two ranges may differ.
// It acts when changedIndex is the source, or when either index is -1; a change of some other
// parameter is ignored.
void Part_c::forwardParameter(int row, int changedIndex, int sourceIndex, Part_c* target, int targetIndex) {
    if (!target) return;
    if (changedIndex != -1 && changedIndex != sourceIndex && sourceIndex != -1) return;
    const float x = getNormalized(row, sourceIndex);
    // A target that holds the value already is left as it is, and not told
    // again; the write counts all the same (Parameter_c::writeCount), so
    // that the recompute that forwards is never taken as writing nothing.
    const Parameter_c* p = target->getParameter(row, targetIndex);
    // Compares the integer the target would store, not the floats: two positions that round to the
    // same step count as equal. If the target has no such parameter or no definition, the plain
    // setter below is used.
    if (p && p->definition() && p->intValue() == p->intOfNormalized(x)) {
        Parameter_c::countWrite();
        return;
    }
    target->setNormalized(row, targetIndex, x);
}

void Part_c::setParametersLocked(bool on) {
    if (set_) set_->setReadOnly(on);
}

float Part_c::getControlValue(int) const { return 0.0f; }

// Index -1 stands for the whole row and runs allParametersChanged even before the part is ready.
// The owner is told only once the part is ready and attached.
void Part_c::parameterChanged(int row, int index) {
    if (index == -1) allParametersChanged(row);
    if (isReady() && owner_) owner_->updateInstancesOfPart(kParameterChanged, row, this, index);
}

// Recomputes a row unless that is needless: it was already done in the owner's current pass, or
// the owner reports that the row stands as last computed. A pass of 0 switches the first test off.
void Part_c::recomputeAll(int row) {
    const unsigned pass = owner_ ? owner_->recomputePass() : 0;
    if (pass != 0) {
        // Only the latest row is remembered, so within one pass the order 0, 1, 0 computes row 0
        // twice. The mark is set before the work, so a nested call for the same row returns here.
        if (recomputedPass_ == pass && recomputedRow_ == row) return;
        recomputedPass_ = pass;
        recomputedRow_ = row;
    }
    if (owner_ && owner_->recomputedAsItStands(*this, row)) return;
    // Taken directly before the recompute. The counter covers the whole process, so a write from
    // elsewhere in the meantime also makes the counts differ; that costs at most another
    // recompute.
    const std::uint64_t writes = Parameter_c::writeCount();
    parameterChanged(row, -1);
    // A recompute that wrote parameters (another part's rows, as a filter
    // sets its LFO's) runs again at each apply: what it wrote may have been
    // reset or read since, while its own row stood.
    if (owner_) owner_->rowRecomputed(*this, row, Parameter_c::writeCount() == writes);
}

void Part_c::updateParameters(int, int, int) {}

// ---------------------------------------------------------------- linked parameters

void Part_c::setLinkedParameters(const int* list) {
    delete[] linked_;
    linked_ = nullptr;
    if (!list) return;
    int n = 0;
    while (list[n] >= 0) ++n;
    linked_ = new int[static_cast<std::size_t>(n) + 1];
    // The end mark is copied too, since the other methods stop on it: {3, 7, -1} takes three
    // elements.
    std::copy(list, list + n + 1, linked_);
}

// Each listed index i forms a pair with i + 1. With 3 in the list, forward copies parameter 3 to
// 4, and backward 4 to 3. setValue clamps to the receiver's range, and parameterChanged is not
// called.
void Part_c::copyLinkedPairs(int row, bool forward) {
    Parameter_c* parameters = parameterRow(row);
    if (!parameters || !linked_ || !set_) return;
    const int count = set_->count();
    for (const int* p = linked_; *p >= 0; ++p) {
        const int i = *p;
        // A pair whose second half lies outside the set is skipped: with 8 parameters, index 7 has
        // no partner.
        if (i + 1 >= count) continue;
        if (forward)
            parameters[i + 1].setValue(parameters[i].intValue());
        else
            parameters[i].setValue(parameters[i + 1].intValue());
    }
}

// Remembers one half of every pair, the i + 1 half when second is true. There is a single store,
// so a new save replaces the previous one whatever its row or half.
void Part_c::saveLinkedValues(int row, bool second) {
    Parameter_c* parameters = parameterRow(row);
    if (!parameters || !linked_ || !set_) return;
    const int shift = second ? 1 : 0;
    const int count = set_->count();
    int n = 0;
    while (linked_[n] >= 0) ++n;
    delete[] savedLinkedValues_;
    savedLinkedValues_ = new int[static_cast<std::size_t>(n) + 1];
    savedLinkedCount_ = n;
    for (int k = 0; k < n; ++k) {
        const int i = linked_[k] + shift;
        // An index outside the set saves 0 instead of being dropped, so that entry k still matches
        // linked_[k] when restoring.
        savedLinkedValues_[k] = i < count ? parameters[i].intValue() : 0;
    }
}

// Row and half may differ from those of the save, which copies values across. The store is kept,
// so a restore can be repeated.
void Part_c::restoreLinkedValues(int row, bool second) {
    Parameter_c* parameters = parameterRow(row);
    if (!parameters || !linked_ || !savedLinkedValues_ || !set_) return;
    const int shift = second ? 1 : 0;
    const int count = set_->count();
    // Stops at the shorter of the two, because the list may have been replaced since the save.
    for (int k = 0; k < savedLinkedCount_ && linked_[k] >= 0; ++k) {
        const int i = linked_[k] + shift;
        if (i < count) parameters[i].setValue(savedLinkedValues_[k]);
    }
}

// ---------------------------------------------------------------- notes

float Part_c::velocityFactorOf(int velocity) {
    const double x = velocity * 0.031496 - 2.0;
    const double p = ((x * 0.000837907344980747 + 0.0155045803798573) * x + 0.173804692740267) * x + 1.0;
    const double p2 = p * p;
    return static_cast<float>(p2 * p2);
}

void Part_c::startNote(int row, Note_c note, bool) {
    // Cleared first so that the return without a set leaves null and not the row of an earlier
    // note.
    currentParameters_ = nullptr;
    int r = std::clamp(row, 0, kMaxRow);
    note.clamp();
    if (!set_) return;
    // A set has 1 or 4 rows: never leave a null cached row for a row it lacks.
    r = std::clamp(r, 0, std::max(set_->rows() - 1, 0));
    setCurrentRow(r);
    lastNote_.key = note.key;
    lastNote_.velocity = note.velocity;
    // With center key 60, key 72 gives 12/96 = 0.125.
    keyOffset_ = static_cast<float>(note.key - centerKey_) * kKeyOffsetPerKey;
    // The polynomial is evaluated only when the velocity differs from the one the cached factor
    // belongs to.
    if (note.velocity != velocityFactorOfVelocity_) {
        velocityFactor_ = velocityFactorOf(note.velocity);
        velocityFactorOfVelocity_ = note.velocity;
    }
    currentParameters_ = set_->row(r);
    // setOutputs ends this routing for good by setting outputsAssigned_; setOutputsForRow leaves
    // the flag alone, so buses set that way are routed again at the next note.
    if (!outputsAssigned_ && routesAtNoteStart_ && owner_) owner_->routeAudio(this, r);
    std::fill(std::begin(modulation_), std::end(modulation_), 0.0f);
    noteHeld_ = true;
}

void Part_c::enableProcessing() { enabled_.store(true); }

// Returns once no render is running. The flag is lowered before busy_ is read, which holds only if
// the render raises busy_ before it checks enabled_. Called from inside the render itself, it
// would wait forever.
void Part_c::disableProcessing() {
    enabled_.store(false);
    if (!busy_.load()) return;
    // A wait for another thread's render: counted when it happens on the
    // audio side, for the host's real-time check.
    os::noteLockWait();
    while (busy_.load()) osLib.sleep(kDisablePollMs);
}

void Part_c::setTempo(float bpm) {
    // Tempos below 4 are ignored, and so are changes of up to 0.01, which spares a refresh for
    // tiny fluctuations.
    if (bpm < 4.0f || std::fabs(bpm - tempo_) <= 0.01f) return;
    tempo_ = bpm;
    inverseTempo_ = 1.0f / bpm;
    refresh();
}

// Takes effect at the next startNote; the offset of a sounding note stays as it is.
void Part_c::setCenterKey(int key) { centerKey_ = std::clamp(key, 24, 96); }

float Part_c::applyKeyTracking(float value, float amount) const {
    // No tracking scales by 2^0 = 1: the power is left out.
    if (amount == 0.0f) return value;
    // The factor 8 turns the offset of 12/96 per octave into 1, so amount 1 doubles the value per
    // octave above the center key and amount -1 halves it.
    return value * std::exp2(amount * keyOffset_ * 8.0f);
}

// Positive amounts multiply and negative ones divide by the same factor. With a velocity factor of
// 4, amount 0.5 multiplies by 2.5 and -0.5 divides by 2.5; amount 0 divides by 1. The result is
// kept within 0..1e9.
float Part_c::applyVelocity(float value, float amount) const {
    const float v = velocityFactor_;
    float result;
    if (amount > 0.0f)
        result = value * ((v - 1.0f) * amount + 1.0f);
    else
        result = safeDivide(value, 1.0f - (v - 1.0f) * amount);
    return std::clamp(result, 0.0f, 1e9f);
}

void Part_c::setOutputs(InBuffer2_c* busA, InBuffer2_c* busB) {
    outputA_ = busA;
    outputB_ = busB;
    outputsAssigned_ = true;
}

void Part_c::setOutputsForRow(int row, InBuffer2_c* busA, InBuffer2_c* busB) {
    // Buses for a row other than the current one are dropped, not stored for later.
    if (row != currentRow_) return;
    outputA_ = busA;
    outputB_ = busB;
}

void Part_c::refresh() {
    checkReady();
    if (isReady()) updateParameters(kRefresh, -1, -1);
}

// ---------------------------------------------------------------- non-virtual

void Part_c::attach(PartHost_i* owner, NoteFreqTable_c* tuning) {
    // A null owner leaves the part unchanged, so this call cannot detach it. Neither owner nor
    // tuning is deleted here; without a tuning, noteFrequency returns 440 for every note.
    if (!owner) return;
    owner_ = owner;
    ::typeIdText(getTypeId(), typeIdText_);
    tuning_ = tuning;
}

Parameter_c* Part_c::parameterRow(int row) const { return set_ ? set_->row(row) : nullptr; }

// Prefetches the parameters a coming note will read, one address every 64 bytes. It changes no
// state.
void Part_c::warmNoteStartRow(int row) const {
    const auto* p = reinterpret_cast<const char*>(noteStartRow(row));
    if (!p) return;
    const std::size_t bytes = static_cast<std::size_t>(std::max(set_->count(), 0)) * sizeof(Parameter_c);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 0, 2);
}

const Parameter_c* Part_c::noteStartRow(int row) const {
    if (!set_) return nullptr;
    // Must clamp exactly as startNote does, or the row warmed would not be the one the note uses:
    // in a set with one row, every row becomes 0.
    return set_->row(std::clamp(std::clamp(row, 0, kMaxRow), 0, std::max(set_->rows() - 1, 0)));
}

// The pointer leads into the part's own array, whose values startNote sets to zero; an index out
// of range gives null.
float* Part_c::modulationValue(int i) { return i >= 0 && i < kModulationValues ? &modulation_[i] : nullptr; }

float Part_c::noteFrequency(float note) const { return tuning_ ? tuning_->frequency(note) : 440.0f; }

// The leading :: selects the free function; without it the method would call itself.
double Part_c::noteValueBeats(int index) { return ::noteValueBeats(index); }

// At 120 bpm a value of one beat gives 120 / 60 = 2 Hz, and noteValueToSeconds gives 0.5 s.
float Part_c::noteValueToHz(int index) const {
    return safeDivide(tempo_, static_cast<float>(noteValueBeats(index) * 60.0));
}

float Part_c::noteValueToSeconds(int index) const {
    // Uses the reciprocal that setTempo stores, so the two tempo fields must change together.
    return static_cast<float>(noteValueBeats(index) * 60.0) * inverseTempo_;
}

float Part_c::noteValueToSamples(int index) const { return noteValueToSeconds(index) * sampleRate_; }
