// The host parameter map: host indexes split into a layer block and a map
// entry that binds one part parameter; queries, the one write path (with its
// per-layer lock), links, pairs, layer selection, stepping and randomising.
//
// Threads: host writes come on the audio thread in many hosts and on an
// automation or the user-interface thread in others; editor writes on the
// user-interface side. A write runs where it may change what the render
// reads (Synth::RenderAccess); anywhere else its value is stored at once and
// the whole write is handed to the next block. writeParameter serialises
// writes to one layer with that layer's parameter lock (re-entrant; only the
// outermost write of a thread takes it). Off the user-interface side the
// lock is only tried: a busy lock re-posts the write to the audio queue for
// the next block instead of waiting for the user-interface side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/Utf8.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"

namespace {

// Nesting of parameter writes on this thread and the lock the outermost one
// holds (not thread-local storage, which would allocate on a new host
// thread's first write: see ThreadWord.h).
constinit const os::ThreadWord writeDepthWord(os::kWriteDepthWord);
constinit const os::ThreadWord heldLockWord(os::kWriteLockWord);

int writeDepth() { return static_cast<int>(writeDepthWord.get()); }
bool setWriteDepth(int depth) { return writeDepthWord.set(depth); }
Lock_c* heldWriteLock() { return reinterpret_cast<Lock_c*>(heldLockWord.get()); }
bool setHeldWriteLock(Lock_c* lock) { return heldLockWord.set(reinterpret_cast<std::intptr_t>(lock)); }

// A write handed to the next block carries the load epoch of its row in
// its MIDI bytes (which writes do not use).
std::uint32_t commandEpoch(const BufferedCommand& command) {
    std::uint32_t epoch = 0;
    std::memcpy(&epoch, command.midi, sizeof(epoch));
    return epoch;
}
void setCommandEpoch(BufferedCommand& command, std::uint32_t epoch) {
    std::memcpy(command.midi, &epoch, sizeof(epoch));
}

// Names, labels and displays written into the host's buffers: at most 63
// characters and the terminator. Hosts pass 64 bytes or more for these
// queries (the SDK's nominal 8 is not what they give), and entry names run to
// 25 characters.
constexpr int kLabelChars = vst::kVstMaxLabelLen;

}  // namespace

// ---------------------------------------------------------------- resolving

EPAS_c* Synth::mapEntry(int mapIndex) const {
    if (!map_ || mapIndex < 0 || mapIndex >= dims_.mapSize) return nullptr;
    return &map_[mapIndex];
}

void Synth::resolveParameterEx(int mapIndex, Part_c*& part, int& localIndex, int& row, bool& rename) const {
    if (!opened_.load()) return;
    part = nullptr;
    localIndex = -1;
    row = -1;
    rename = false;
    const EPAS_c* entry = mapEntry(mapIndex);
    if (!entry || entry->mapIndex != mapIndex) return;
    part = entry->owner;
    localIndex = entry->localIndex;
    rename = entry->renameFlag;
    row = entry->layer == EPAS_c::kFollowsCurrentLayer ? clampLayer(currentLayer_) : entry->layer;
    const int s = entry->selector;
    if (s >= 1 && s <= kSelectors && localIndex >= 0)
        localIndex += selectorStride_[s] * parameterIntValue(selectorParameter_[s]);
    if (!part) localIndex = -1;
}

void Synth::resolveParameter(int mapIndex, Part_c*& part, int& localIndex, int& row) const {
    bool rename = false;
    resolveParameterEx(mapIndex, part, localIndex, row, rename);
}

void Synth::lookupParameter(int mapIndex, Part_c*& part, int& localIndex, int& row) const {
    resolveParameter(mapIndex, part, localIndex, row);
}

int Synth::parameterGroup(int mapIndex) const {
    const EPAS_c* entry = mapEntry(mapIndex);
    return entry ? entry->group : -1;
}

int Synth::parameterIntValue(int mapIndex) const {
    if (mapIndex < 0) return 0;
    Part_c* part = nullptr;
    int local = -1, row = -1;
    // A selector parameter resolves without a selector of its own.
    const EPAS_c* entry = mapEntry(mapIndex);
    if (!entry || entry->mapIndex != mapIndex || !entry->owner || entry->localIndex < 0) return 0;
    if (entry->selector != 0) {
        resolveParameter(mapIndex, part, local, row);
    } else {
        part = entry->owner;
        local = entry->localIndex;
        row = entry->layer == EPAS_c::kFollowsCurrentLayer ? clampLayer(currentLayer_) : entry->layer;
    }
    return part && local >= 0 ? part->getInt(row, local) : 0;
}

Parameter_c* Synth::parameterObject(int mapIndex) const {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    return part && local >= 0 ? part->getParameter(row, local) : nullptr;
}

float Synth::parameterDefaultNormalized(int mapIndex) const {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    return part && local >= 0 ? part->getDefaultNormalized(row, local) : 0.0f;
}

int Synth::parameterMinimum(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->minimum() : 0;
}
int Synth::parameterMaximum(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->maximum() : 0;
}
int Synth::parameterDefault(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->defaultValue() : 0;
}
float Synth::parameterCurve(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->curve() : 0.0f;
}
int Synth::parameterWidth(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->width() : 0;
}
const char* Synth::parameterTextTable(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->shownTable() : nullptr;
}
int Synth::parameterType(int mapIndex) const {
    const Parameter_c* p = parameterObject(mapIndex);
    return p ? p->type() : 0;
}

void Synth::setParameterInt(int mapIndex, int value) {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    if (part && local >= 0) part->setInt(row, local, value);
}

void Synth::getParameterText(int mapIndex, char* buffer, int size) {
    if (!buffer || size < 1) return;
    buffer[0] = '\0';
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    if (!part || local < 0) return;
    const TextReadLock locked(*this, part, row, local);
    if (locked) part->getText(row, local, buffer, size);
}

void Synth::getParameterString(int mapIndex, std::string& text) {
    text.clear();
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    if (!part || local < 0) return;
    const TextReadLock locked(*this, part, row, local);
    if (locked) part->getTextString(row, local, text);
}

// A text is read under its row's lock: the block may rewrite it (the
// arpeggiator's running step). Off the user-interface side the lock is
// only tried, and a busy one reads nothing.
Synth::TextReadLock::TextReadLock(Synth& synth, const Part_c* part, int row, int localIndex) {
    const Parameter_c* parameter = part->getParameter(row, localIndex);
    if (!parameter || parameter->type() != kParamText) return;
    lock_ = synth.rowLock(part, row);
    if (lock_ && !acquireParameterLock(*lock_)) {
        lock_ = nullptr;
        readable_ = false;
    }
}

Synth::TextReadLock::~TextReadLock() {
    if (lock_) lock_->unlock();
}

// ---------------------------------------------------------------- host queries

void Synth::getParameterName(vst::VstInt32 index, char* text) {
    if (!text) return;
    if (!opened_.load()) open();
    if (!opened_.load()) {
        vstStrncpy(text, "uninitialized", kLabelChars);
        return;
    }
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    if (index < 0) {
        vstStrncpy(text, "", kLabelChars);
        return;
    }
    const int m = index % dims_.stride;
    if (m < dims_.namedEntries) {
        const EPAS_c* entry = mapEntry(m);
        vstStrncpy(text, entry ? entry->name.c_str() : "", kLabelChars);
    } else if (m < dims_.mapSize) {
        vstStrncpy(text, "hidden", kLabelChars);
    } else {
        vstStrncpy(text, "reserved", kLabelChars);
    }
}

void Synth::getParameterLabel(vst::VstInt32 index, char* text) {
    if (!text) return;
    if (!opened_.load()) open();
    if (!opened_.load()) {
        vstStrncpy(text, "---", kLabelChars);
        return;
    }
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    Part_c* part = nullptr;
    int local = -1, row = -1;
    if (index >= 0) resolveParameter(index % dims_.stride, part, local, row);
    if (!part || local < 0) {
        vstStrncpy(text, "-", kLabelChars);
        return;
    }
    part->getName(row, local, text, kLabelChars);
}

namespace {

// Text a host can show: no control characters, and UTF-8 sequences whole
// (but for one that the display's length cut at the end).
bool isShowableText(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p++;
        if (c < 0x20 || c == 0x7F) return false;
        const int length = utf8::letterLength(c);
        if (length == 0) return false;
        for (int i = 1; i < length; ++i, ++p) {
            if (*p == '\0') return true;
            if (!utf8::isContinuation(*p)) return false;
        }
    }
    return true;
}

}  // namespace

// A text parameter that holds data rather than words (the arpeggiator's
// steps) shows nothing to the host; the editor reads it as it is.
void Synth::getParameterDisplay(vst::VstInt32 index, char* text) {
    parameterDisplay(index, text, kLabelChars, true);
    if (text && !isShowableText(text)) text[0] = '\0';
}

void Synth::parameterDisplay(int hostIndex, char* buffer, int length, bool ownBlock) {
    if (!buffer || length < 1) return;
    if (!opened_.load()) open();
    if (!opened_.load()) {
        vstStrncpy(buffer, "---", static_cast<std::size_t>(length));
        return;
    }
    HostCallScope counted(*this);
    serviceIdleTimerRequest();
    Part_c* part = nullptr;
    int local = -1, row = -1;
    if (hostIndex >= 0) resolveParameter(hostIndex % dims_.stride, part, local, row);
    if (!part || local < 0) {
        vstStrncpy(buffer, "-", static_cast<std::size_t>(length));
        return;
    }
    const EPAS_c* entry = mapEntry(hostIndex % dims_.stride);
    if (ownBlock && entry && entry->layer == EPAS_c::kFollowsCurrentLayer) row = clampLayer(hostIndex / dims_.stride);
    const TextReadLock locked(*this, part, row, local);
    if (locked)
        part->getDisplay(row, local, buffer, length);
    else
        vstStrncpy(buffer, "", static_cast<std::size_t>(length));
}

float Synth::getParameter(vst::VstInt32 index) {
    if (!opened_.load() || index < 0) return 0.0f;
    const int m = index % dims_.stride;
    const int block = clampLayer(index / dims_.stride);
    if (m >= dims_.mapSize) return 0.0f;
    HostCallScope counted(*this);
    const EPAS_c* entry = mapEntry(m);
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(m, part, local, row);
    if (!part || local < 0 || !entry) return 0.0f;
    const int useRow = entry->layer == EPAS_c::kFollowsCurrentLayer ? block : entry->layer;
    return part->getNormalized(useRow, local);
}

float Synth::getParameterValue(int mapIndex) {
    if (!opened_.load() || mapIndex < 0 || mapIndex >= dims_.mapSize) return 0.0f;
    HostCallScope counted(*this);
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    return part && local >= 0 ? part->getNormalized(row, local) : 0.0f;
}

// ---------------------------------------------------------------- writes

void Synth::setParameter(vst::VstInt32 index, float value) {
    if (index < 0 || index % dims_.stride >= dims_.namedEntries) return;
    // Orion and Samplitude send every parameter with stale values before the
    // first block; those writes would overwrite the loaded state.
    if ((hostKind_ == kHostOrion || hostKind_ == kHostSamplitude) && samplesRendered_.load() == 0) return;
    setParameterFromHost(index, value);
}

void Synth::setParameterFromHost(int hostIndex, float value) {
    if (!opened_.load() || hostIndex < 0) return;
    const int m = hostIndex % dims_.stride;
    const int block = clampLayer(hostIndex / dims_.stride);
    const EPAS_c* entry = mapEntry(m);
    if (!entry || m == programFileIndex_ || entry->notSettable) return;
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(m, part, local, row);
    if (!part || local < 0) return;
    HostCallScope counted(*this);
    const int useRow = entry->layer == EPAS_c::kFollowsCurrentLayer ? block : entry->layer;
    runWrite(WriteOrigin::kHost, hostIndex, m, part, useRow, local, value);
}

void Synth::runWrite(WriteOrigin origin, int hostIndex, int mapIndex, Part_c* part, int row, int localIndex,
                     float value) {
    // A pair's target written inside its source's write takes no serial of
    // its own (see storeParameter).
    const bool nestedPlain = origin == WriteOrigin::kPlain && writeDepth() > 0;
    const std::uint32_t serial = nestedPlain ? 0 : writes_.takeSerial(mapIndex, row);
    const RenderAccess access(*this);
    if (access) {
        runWriteStep(origin, hostIndex, mapIndex, part, row, localIndex, value, serial);
        return;
    }
    storeValueOnly(mapIndex, part, row, localIndex, value, serial);
    writes_.handToBlock(
        {.mapIndex = mapIndex, .row = row, .value = value, .serial = serial, .hostIndex = hostIndex, .origin = origin});
}

void Synth::runHandedWrite(const ParameterWrites::Record& record) {
    Part_c* part = nullptr;
    int local = -1, resolvedRow = -1;
    resolveParameter(record.mapIndex, part, local, resolvedRow);
    if (!part || local < 0) return;
    if (runWriteStep(record.origin, record.hostIndex, record.mapIndex, part, record.row, local, record.value,
                     record.serial))
        writes_.noteHandedOn();
}

// Only the stored value (the host reads it back at once); the part hears of
// it when the write runs. Counted as an audio entry, so that a loader never
// rewrites the set beside it, and only under the row's lock when it is free.
void Synth::storeValueOnly(int mapIndex, Part_c* part, int row, int localIndex, float value, std::uint32_t serial) {
    if (!part || !part->parameterSet()) return;
    const AudioEntryScope entry(*this);
    if (isLoading()) return;
    Lock_c* lock = rowLock(part, row);
    if (lock && !lock->tryLock()) return;
    if (Parameter_c* parameter = part->getParameter(row, localIndex);
        parameter && (serial == 0 || writes_.isNewest(mapIndex, row, serial)))
        parameter->setNormalized(value);
    if (lock) lock->unlock();
}

Lock_c* Synth::rowLock(const Part_c* part, int row) const {
    if (!part) return nullptr;
    const int kind = partKind(part->parameterSet());
    if (kind == kKindLayer) {
        Instrument_c* layer = layerTable_ && row >= 0 && row < dims_.layers ? layerTable_[row] : nullptr;
        return layer ? &layer->parameterLock() : nullptr;
    }
    if (kind == kKindFx) return fxLock(row);
    return nullptr;
}

// The whole of one write. The first step stores the value under the layer's
// lock; when that lock is busy and this thread must not wait for it, nothing
// has happened yet and the whole step is queued for the next block.
bool Synth::runWriteStep(WriteOrigin origin, int hostIndex, int mapIndex, Part_c* part, int row, int localIndex,
                         float value, std::uint32_t serial) {
    switch (storeParameter(mapIndex, part, row, localIndex, value, origin == WriteOrigin::kHost, serial)) {
        case StoreResult::kIgnored:
            return false;
        case StoreResult::kLockBusy:
            writes_.handToBlock({.mapIndex = mapIndex,
                                 .row = row,
                                 .value = value,
                                 .serial = serial,
                                 .hostIndex = hostIndex,
                                 .origin = origin});
            return true;
        case StoreResult::kStored:
            break;
    }
    if (origin == WriteOrigin::kPlain) return false;
    runEntryCallback(mapIndex, part, localIndex);
    if (origin == WriteOrigin::kHost) {
        if (lastCcMode_.load() == 1)
            postAudioCommand(cmd::kControllerFeedback, row, mapIndex, nullptr, nullptr, CmdBuffer_c::kAppend);
        propagateParameterLinks(hostIndex, value);
        return false;
    }
    for (int i = 0; i < pairCount_; ++i) {
        if (pairs_[i].source != mapIndex) continue;
        Part_c* targetPart = nullptr;
        int targetLocal = -1, targetRow = -1;
        resolveParameter(pairs_[i].target, targetPart, targetLocal, targetRow);
        if (!targetPart || targetLocal < 0) break;
        writeParameter(pairs_[i].target, targetPart, row, targetLocal, value);
        runEntryCallback(pairs_[i].target, targetPart, targetLocal);
    }
    return false;
}

void Synth::writeParameter(int mapIndex, Part_c* part, int row, int localIndex, float value) {
    if (!part || !opened_.load()) return;
    runWrite(WriteOrigin::kPlain, -1, mapIndex, part, row, localIndex, value);
}

Synth::StoreResult Synth::storeParameter(int mapIndex, Part_c* part, int row, int localIndex, float value,
                                         bool refreshImmediate, std::uint32_t serial) {
    if (!part || !opened_.load()) return StoreResult::kIgnored;
    if (mapIndex >= excludedFirst_ && mapIndex < excludedEnd_) return StoreResult::kIgnored;
    const int kind = partKind(part->parameterSet());
    const bool outermost = writeDepth() == 0;
    const StoreResult begun = beginRowWrite(part, row);
    if (begun != StoreResult::kStored) return begun;
    // A newer write of the entry, made on another thread since this one
    // began, wins: looked at under the lock its value is stored with.
    if (outermost && serial != 0 && !writes_.isNewest(mapIndex, row, serial)) {
        endRowWrite();
        return StoreResult::kIgnored;
    }
    part->setNormalized(row, localIndex, value);
    updateInstancesOfEntry(Part_c::kParameterChanged, row, mapIndex, localIndex);
    if (kind == kKindFx)
        onFxParameterChanged(row, part, localIndex);
    else
        onParameterChanged(row, part, localIndex);
    endRowWrite();
    refreshParameterControl(mapIndex, refreshImmediate);
    return StoreResult::kStored;
}

// The outermost write of a thread takes the row's lock (waiting for it only
// on the user-interface side); the writes nested in it run under that lock.
Synth::StoreResult Synth::beginRowWrite(const Part_c* part, int row) {
    if (writeDepth() == 0) {
        const int kind = partKind(part->parameterSet());
        if (kind == kKindLayer && !(layerTable_ && row >= 0 && row < dims_.layers && layerTable_[row]))
            return StoreResult::kIgnored;
        if (kind == kKindFx && !(fxPartTable_ && row >= 0 && row < dims_.fxParts && fxPartTable_[row]))
            return StoreResult::kIgnored;
        Lock_c* lock = rowLock(part, row);
        if (lock && !acquireParameterLock(*lock)) return StoreResult::kLockBusy;
        // A thread that cannot keep its words (see ThreadWord.h) could not
        // find the lock again to give it back: its write waits for a block.
        if (!setHeldWriteLock(lock) || !setWriteDepth(1)) {
            setHeldWriteLock(nullptr);
            if (lock) lock->unlock();
            return StoreResult::kLockBusy;
        }
        return StoreResult::kStored;
    }
    setWriteDepth(writeDepth() + 1);
    return StoreResult::kStored;
}

void Synth::endRowWrite() {
    setWriteDepth(writeDepth() - 1);
    if (writeDepth() != 0) return;
    if (Lock_c* held = heldWriteLock()) {
        setHeldWriteLock(nullptr);
        held->unlock();
    }
}

// Only the user-interface side waits for a layer's lock. Every other caller
// (the audio thread, a host's automation thread) only tries it: the
// user-interface side may hold it for as long as a change rule runs.
bool Synth::acquireParameterLock(Lock_c& lock) {
    if (os::isUserInterfaceThread()) {
        lock.lock();
        return true;
    }
    return lock.tryLock();
}

void Synth::setParameterAutomated(vst::VstInt32 mapIndex, float value) {
    if (!map_ || mapIndex < 0 || mapIndex >= dims_.mapSize) return;
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    const int hostIndex = mapIndex + dims_.stride * std::max(row, 0);
    const bool internal = (part == &synGloIns_ && (local == SynGloIns_c::kSolo || local == SynGloIns_c::kMute)) ||
                          mapIndex >= dims_.namedEntries;
    if (internal) {
        setParameterFromHost(hostIndex, value);
    } else {
        setParameter(hostIndex, value);
        // The host records the value the parameter holds (a parameter of
        // steps holds the nearest step).
        if (dims_.hostAutomation) announceToHost(kNoticeAutomate, hostIndex, getParameter(hostIndex));
    }
    switchToEntryLayer(mapIndex, part);
    renameRangesOf(mapIndex);
}

void Synth::switchToEntryLayer(int mapIndex, const Part_c* part) {
    // Settings and the assignment table belong to no layer.
    if (part == &synGlo_ || part == &sysGlo_ || part == &controllerTable_) return;
    const EPAS_c* entry = mapEntry(mapIndex);
    if (entry && entry->layer != EPAS_c::kFollowsCurrentLayer && entry->layer != currentLayer_ && entry->switchLayer)
        selectLayer(entry->layer);
}

void Synth::runEntryCallback(int mapIndex, Part_c* part, int localIndex) {
    const EPAS_c* entry = mapEntry(mapIndex);
    if (!entry) return;
    const EPAS_c::ChangeCallback callback = entry->changeCallback();
    if (callback) (this->*callback)(mapIndex, part, localIndex);
}

void Synth::setParameterFromController(int mapIndex, Part_c* part, int row, int localIndex, float value) {
    if (!part || !opened_.load()) return;
    runWrite(WriteOrigin::kController, -1, mapIndex, part, row, localIndex, value);
}

void Synth::setParameterText(int mapIndex, const char* text) {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    if (local >= 0) {
        if (!part) return;
        // A text longer than a text parameter holds is refused, not cut: the
        // text parameters name files, and a cut path names another file.
        const Parameter_c* parameter = part->getParameter(row, local);
        if (text && parameter && parameter->definition() && parameter->definition()->type == kParamText &&
            strnlen(text, Parameter_c::kMaxTextLength + 1) > static_cast<std::size_t>(Parameter_c::kMaxTextLength))
            return;
        const char* given = text ? text : "";
        if (requestFileImport(mapIndex, part, row, local, given)) {
            switchToEntryLayer(mapIndex, part);
            return;
        }
        const RenderAccess access(*this);
        if (!access || !storeParameterText(mapIndex, part, row, local, given, 0)) {
            // The text is in place at once, for whoever reads it next (an
            // editor that edits a text reads it back first); its part hears
            // of it in the next block.
            const std::uint32_t serial = storeTextOnly(mapIndex, part, row, local, given);
            handTextToBlock(mapIndex, row, given, serial);
        }
    }
    switchToEntryLayer(mapIndex, part);
}

// A text is stored, and read by the block, under its row's lock, so the
// block never sees one half written. A text handed over (serial not 0) is
// stored only while no newer write of the entry came, looked at under the
// lock: a newer text stored at once beside it is never put back.
bool Synth::storeParameterText(int mapIndex, Part_c* part, int row, int localIndex, const char* text,
                               std::uint32_t serial) {
    if (beginRowWrite(part, row) != StoreResult::kStored) return false;
    if (serial != 0 && !writes_.isNewest(mapIndex, row, serial)) {
        endRowWrite();
        return true;
    }
    part->setFromText(row, localIndex, text);
    PartIterator it;
    Part_c* instance = nullptr;
    while (nextPartWithParameter(it, row, mapIndex, instance))
        instance->updateParameters(Part_c::kParameterChanged, row, localIndex);
    if (partKind(part->parameterSet()) == kKindFx)
        onFxParameterChanged(row, part, localIndex);
    else
        onParameterChanged(row, part, localIndex);
    endRowWrite();
    refreshParameterControl(mapIndex, true);
    // Live shows a text parameter's new value only after a display update.
    if (hostKind_ == kHostLive) updateDisplayIfAllowed();
    return true;
}

// The write's serial is taken under the lock with the store (see
// storeParameterText).
std::uint32_t Synth::storeTextOnly(int mapIndex, Part_c* part, int row, int localIndex, const char* text) {
    Lock_c* lock = rowLock(part, row);
    const bool locked = !lock || acquireParameterLock(*lock);
    const std::uint32_t serial = writes_.takeSerial(mapIndex, row);
    Parameter_c* parameter = part->getParameter(row, localIndex);
    if (locked && parameter) parameter->setText(text);
    if (lock && locked) lock->unlock();
    return serial;
}

void Synth::propagateParameterLinks(int hostIndex, float value) {
    bool expected = false;
    if (!propagatingLinks_.compare_exchange_strong(expected, true)) return;
    for (int i = 0; i < pairCount_; ++i) {
        if (hostIndex == -1)
            setParameterFromHost(pairs_[i].target, getParameterValue(pairs_[i].source));
        else if (pairs_[i].source == hostIndex)
            setParameterFromHost(pairs_[i].target, value);
    }
    propagatingLinks_.store(false);
}

// Stores a changed layer setting without running change rules (the part's
// instances are updated; the plug-in's reactions are not), under the layer's
// lock like every write. Off the user-interface side a busy lock retries the store at
// the next block. A value the setting already holds takes no lock: the
// layers try it at every block, and a waiter here (the idle turn, which
// stores the voice counts) would wait for a render and make its unlock
// wake it.
void Synth::storeLayerSetting(int layer, int index, int value) {
    if (!synGloIns_.parameterSet()) return;
    layer = clampLayer(layer);
    if (synGloIns_.getInt(layer, index) == value) return;
    Instrument_c* object = layerTable_ ? layerTable_[layer] : nullptr;
    if (!object || writeDepth() > 0) {
        synGloIns_.setInt(layer, index, value);
        return;
    }
    Lock_c& lock = object->parameterLock();
    if (!acquireParameterLock(lock)) {
        postAudioCommand(kDeferredSetting, layer, index, nullptr,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
        return;
    }
    if (synGloIns_.getInt(layer, index) != value) synGloIns_.setInt(layer, index, value);
    lock.unlock();
}

// Loaders take every layer's program lock, then every parameter lock, always
// in this order (the layers' renders only try them).
Synth::ParameterLocksScope::ParameterLocksScope(Synth& synth) : synth_(synth) {
    synth_.forEachLayer([](Instrument_c& layer) { layer.programLock().lock(); });
    synth_.forEachLayer([](Instrument_c& layer) { layer.parameterLock().lock(); });
}

Synth::ParameterLocksScope::~ParameterLocksScope() {
    synth_.forEachLayer([](Instrument_c& layer) { layer.parameterLock().unlock(); });
    synth_.forEachLayer([](Instrument_c& layer) { layer.programLock().unlock(); });
}

Synth::ParameterValuesScope::ParameterValuesScope(Synth& synth) : synth_(synth) {
    synth_.forEachLayer([](Instrument_c& layer) { layer.parameterLock().lock(); });
}

Synth::ParameterValuesScope::~ParameterValuesScope() {
    synth_.forEachLayer([](Instrument_c& layer) { layer.parameterLock().unlock(); });
}

// A save holds every write made before it, with what its change rules set:
// a write handed to the block runs here where the render may change here,
// else the save waits for the next block to run it (one block while the
// host renders), and runs it itself once the host has stopped rendering.
// The save goes on when a block that began after it ran every record
// waiting and handed none on (one that finds its row's lock busy hands the
// record on to the block after it), or when no record waits and no block is
// still running one it took; not for writes that come in while it waits.
void Synth::settleHandedWrites() {
    const std::uint64_t begun = writes_.runsBegun();
    for (std::uint32_t waited = 0;; ++waited) {
        if (writes_.waiting() == 0) {
            // Every run begun before the ring was seen empty has finished.
            const std::uint64_t running = writes_.runsBegun();
            if (writes_.runsFinished() >= running) return;
        } else if (hostWaitsForUserInterface()) {
            // A host call waits for this side (perhaps on the host's audio
            // thread): no block may come before it gets in. Where none runs,
            // the writes run here; else the running block takes them.
            if (tryBeginAudioPause()) {
                drainAudioQueue();
                endAudioPause();
            }
        } else if (waited == 0 || isRenderIdle()) {
            const RenderAccess access(*this);
            if (access) drainAudioQueue();
        }
        if (writes_.cleanRunSince(begun) || waited >= kSettleWaitMs) return;
        osLib_.sleep(1);
    }
}

bool Synth::onUserInterfaceSideUnlocked() { return os::isUserInterfaceThread() && writeDepth() == 0; }

Lock_c* Synth::fxLock(int fx) const {
    Part_c* part = fxPartTable_ && fx >= 0 && fx < dims_.fxParts ? fxPartTable_[fx] : nullptr;
    auto* layerLike = dynamic_cast<Instrument_c*>(part);
    return layerLike ? &layerLike->parameterLock() : nullptr;
}

// The command carries the row (a), the map index (b), the serial (c, its
// low bits: the newest write's serial is compared in full through
// ParameterWrites::isNewest) and the text (first pointer, owned).
void Synth::handTextToBlock(int mapIndex, int row, const char* text, std::uint32_t serial) {
    const std::size_t length = strnlen(text, Parameter_c::kMaxTextLength);
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy) return;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    BufferedCommand command;
    command.type = cmd::kDeferredText;
    command.a = static_cast<std::int16_t>(row);
    command.b = static_cast<std::int16_t>(mapIndex);
    command.pointer1 = copy;
    command.pointer2 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial));
    command.ownsText = true;
    setCommandEpoch(command, writes_.loadEpoch(row));
    audioQueue_.push(command, CmdBuffer_c::kAppend);
}

void Synth::runDeferredText(const BufferedCommand& command) {
    const int mapIndex = command.b;
    const int row = command.a;
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(command.pointer2));
    const char* text = static_cast<const char*>(command.pointer1);
    if (!text || !writes_.isNewest(mapIndex, row, serial) || commandEpoch(command) != writes_.loadEpoch(row)) return;
    Part_c* part = nullptr;
    int local = -1, resolvedRow = -1;
    resolveParameter(mapIndex, part, local, resolvedRow);
    if (!part || local < 0) return;
    if (storeParameterText(mapIndex, part, row, local, text, serial)) return;
    // The row's lock is busy: the same command waits for the next block,
    // with its text (nothing is allocated here). The queue owns the text
    // from now on, also when it is full (it frees the text then).
    audioQueue_.push(command, CmdBuffer_c::kAppend);
    textRequeued_ = true;
}

// ---------------------------------------------------------------- links and pairs

int Synth::linkedParameter(int mapIndex, int slot) const {
    if (!linkTable_ || mapIndex < 0 || mapIndex > dims_.mapSize || slot < 0 || slot >= kLinksPerEntry) return -1;
    return linkTable_[mapIndex * kLinksPerEntry + slot];
}

void Synth::addParameterLink(int mapIndex, int dependant) {
    if (!linkTable_ || mapIndex < 0 || mapIndex >= dims_.mapSize || dependant < 0 || dependant >= dims_.mapSize) return;
    std::int16_t* list = linkTable_ + mapIndex * kLinksPerEntry;
    for (int i = 0; i < kLinksPerEntry; ++i) {
        if (list[i] < 0) {
            list[i] = static_cast<std::int16_t>(dependant);
            return;
        }
    }
}

void Synth::linkMatchingParameters(Part_c* part, int localIndex, int layer, int mapIndex) {
    if (!map_) return;
    for (int m = 0; m < dims_.mapSize; ++m) {
        const EPAS_c& entry = map_[m];
        if (m != mapIndex && entry.owner == part && entry.localIndex == localIndex && entry.layer == layer)
            addParameterLink(m, mapIndex);
    }
}

void Synth::addParameterPair(int source, int target, bool bothWays) {
    if (pairCount_ < kMaxPairs) pairs_[pairCount_++] = Pair{source, target};
    if (bothWays && pairCount_ < kMaxPairs) pairs_[pairCount_++] = Pair{target, source};
}

// ---------------------------------------------------------------- editor refresh

void Synth::refreshParameterControl(int mapIndex, bool immediate) {
    editorServices().parameterChanged(mapIndex, immediate);
    for (int slot = 0; slot < kLinksPerEntry; ++slot) {
        const int dependant = linkedParameter(mapIndex, slot);
        if (dependant < 0) break;
        editorServices().parameterChanged(dependant, immediate);
    }
}

void Synth::refreshEditor() { editorServices().requestFullRefresh(); }

void Synth::refreshStepParameter() {
    if (stepParameterIndex_ >= 0) refreshParameterControl(stepParameterIndex_, true);
}

void Synth::notifyPartParameter(Part_c* part, int localIndex, int row, bool immediate) {
    if (!map_) return;
    for (int m = 0; m < dims_.mapSize; ++m) {
        const EPAS_c& entry = map_[m];
        if (entry.owner != part || entry.localIndex != localIndex) continue;
        if (entry.layer == row || (entry.layer == EPAS_c::kFollowsCurrentLayer && row == currentLayer_))
            refreshParameterControl(m, immediate);
    }
}

// ---------------------------------------------------------------- layers

void Synth::selectLayer(int layer) {
    layer = clampLayer(layer);
    if (layer == currentLayer_) return;
    currentLayer_ = layer;
    if (synGlo_.parameterSet()) synGlo_.parameterSet()->setValue(0, SynGlo_c::kEditIns, layer);
    editorServices().onLayerSelected(layer);
    if (!hasBankProgramList_) curProgram = layerSetting(layer, SynGloIns_c::kProgram);
    for (int i = 0; i < dims_.layers; ++i)
        if (synGloIns_.parameterSet()) synGloIns_.parameterSet()->setValue(i, SynGloIns_c::kEdited, i == layer ? 1 : 0);
    refreshEditor();
    if (constructing_.load() == 0) updateDisplayIfAllowed();
}

void Synth::setProgramName(char* name) {
    HostCallScope counted(*this);
    // The host's name is read no further than a program name's size: a
    // name that fills it may come without its terminator.
    char bounded[vst::kVstMaxProgNameLen + 1] = {};
    if (name) std::memcpy(bounded, name, strnlen(name, vst::kVstMaxProgNameLen));
    setLayerProgramName(currentLayer_, bounded);
}

void Synth::setLayerProgramName(int layer, const char* text) {
    if (rowCount_ < 3 || !rows_[2].set) return;
    rows_[2].set->setText(layer, 1, text ? text : "");
    notifyPartParameter(rows_[2].part(0), 1, layer, true);
}

float Synth::parameterStep(int mapIndex, int direction) {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    return part && local >= 0 ? part->getStepSize(local, direction) : 0.0f;
}

void Synth::stepParameter(int mapIndex, int direction) {
    const float next = std::clamp(getParameterValue(mapIndex) + parameterStep(mapIndex, direction), 0.0f, 1.0f);
    setParameterAutomated(mapIndex, next);
}

void Synth::randomizeLayer(int layer, const int* mapIndexes) {
    if (!mapIndexes) return;
    const float amount = static_cast<float>(synGlo_.getInt(0, SynGlo_c::kGenerationRange)) * 0.01f;
    for (const int* m = mapIndexes; *m >= 0; ++m) {
        Part_c* part = nullptr;
        int local = -1, row = -1;
        resolveParameter(*m, part, local, row);
        if (!part || local < 0 || row != layer) break;
        Parameter_c* parameter = part->getParameter(row, local);
        if (!parameter) break;
        const float r = osLib_.random01();
        if (r >= 0.666f * amount) {
            const float u = osLib_.random01();
            const float v = parameter->normalized();
            const float next =
                u >= 0.5f ? v + (u - 0.5f) * amount * 2.0f * (1.0f - v) : v - (0.5f - u) * amount * 2.0f * v;
            parameter->setNormalized(next);
            part->parameterChanged(row, local);
        } else {
            parameter->setNormalized(osLib_.random01());
        }
    }
    initLayer(layer);
}

bool Synth::handlePresetKey(int key) {
    if (key == 11) return handleCommand(cmd::kPresetDown, 0, 0, nullptr);
    if (key == 13) return handleCommand(cmd::kPresetUp, 0, 0, nullptr);
    return false;
}

float Synth::noteFrequency(float key) const { return tuningPart_.frequency(key); }

// ---------------------------------------------------------------- designated indexes

void Synth::setSelector(int selector, int mapIndex, int stride) {
    if (selector < 1 || selector > kSelectors) return;
    selectorParameter_[selector] = mapIndex;
    selectorStride_[selector] = stride;
}

void Synth::setVoiceCountEntry(int mapIndex, int distance) {
    voiceCountEntry_ = mapIndex;
    voiceCountDistance_ = distance;
}

void Synth::setLearnPair(int first, int second) {
    learnPair_[0] = first;
    learnPair_[1] = second;
}

bool Synth::isLearnPairEntry(int mapIndex) const {
    return mapIndex >= 0 && (mapIndex == learnPair_[0] || mapIndex == learnPair_[1]);
}

void Synth::setExcludedWriteRange(int first, int end) {
    excludedFirst_ = first;
    excludedEnd_ = end;
}

// ---------------------------------------------------------------- named ranges

void Synth::addNamedRange(int target, int firstRow, int endRow, int perRow, int mode) {
    if (namedRangeCount_ >= kMaxNamedRanges) return;
    namedRanges_[namedRangeCount_++] = NamedRange{target, firstRow, endRow, perRow, mode};
}

void Synth::renameRangesOf(int mapIndex) {
    Part_c* part = nullptr;
    int local = -1, row = -1;
    resolveParameter(mapIndex, part, local, row);
    for (int r = 0; r < namedRangeCount_; ++r)
        if (row >= namedRanges_[r].firstRow && row < namedRanges_[r].endRow) renameRange(r, mapIndex);
}

void Synth::renameRange(int range, int mapIndex) {
    if (range < 0 || range >= namedRangeCount_) return;
    const NamedRange& r = namedRanges_[range];
    if (r.target < 0 || r.target == mapIndex) return;
    if (r.perRow > 0)
        composeRangeNames(range, mapIndex);
    else
        composeRangeName(range, mapIndex);
}

// The text a named range shows for one row of its source: the display
// alone, "display unit" (mode 2) or "name display unit" (mode 3).
std::string Synth::composeRangeText(int mapIndex, Part_c& part, int localIndex, int row, int mode) {
    char name[kLabelChars] = {}, display[kLabelChars] = {}, unit[kLabelChars] = {};
    getParameterName(mapIndex + dims_.stride * row, name);
    part.getDisplay(row, localIndex, display, kLabelChars);
    part.getUnit(row, localIndex, unit, kLabelChars);
    char text[3 * kLabelChars + 4] = {};
    if (mode == 2)
        std::snprintf(text, sizeof(text), "%s %s", display, unit);
    else if (mode == 3)
        std::snprintf(text, sizeof(text), "%s %s %s", name, display, unit);
    else
        std::snprintf(text, sizeof(text), "%s", display);
    return text;
}

void Synth::composeRangeName(int range, int mapIndex) {
    if (range < 0 || range >= namedRangeCount_ || namedRanges_[range].perRow != 0) return;
    Part_c* part = nullptr;
    int local = -1, row = -1;
    bool rename = false;
    resolveParameterEx(mapIndex, part, local, row, rename);
    if (!part || local < 0 || !rename) return;
    const std::string text = composeRangeText(mapIndex, *part, local, row, namedRanges_[range].mode);
    if (synGloIns_.parameterSet()) synGloIns_.parameterSet()->setText(row, SynGloIns_c::kGlobalDisplay, text.c_str());
    refreshParameterControl(namedRanges_[range].target, hostCallCount_.load() > 0);
}

// Every row of the range gets the text of its own value, with a full editor
// refresh after each.
void Synth::composeRangeNames(int range, int mapIndex) {
    if (range < 0 || range >= namedRangeCount_) return;
    const NamedRange r = namedRanges_[range];
    for (int row = r.firstRow; row < r.endRow; ++row) {
        Part_c* part = nullptr;
        int local = -1, resolvedRow = -1;
        bool rename = false;
        resolveParameterEx(mapIndex, part, local, resolvedRow, rename);
        if (!part || local < 0 || !rename) return;
        const std::string text = composeRangeText(mapIndex, *part, local, row, r.mode);
        if (synGloIns_.parameterSet())
            synGloIns_.parameterSet()->setText(row, SynGloIns_c::kGlobalDisplay, text.c_str());
        refreshEditor();
    }
}
