#include "modules/wave/WaveROM3.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/parts/ParaSet.h"
#include "framework/tools/Lock.h"
#include "framework/tools/SafeDivide.h"

// One built store: kStoreFloats samples for one sample rate and one kind of
// wave set, shared by `users` objects. Changed only under the process-wide lock.
struct WaveROM3_c::Store {
    float rate = 0.0f;
    std::int32_t typeId = 0;
    int users = 0;
    std::unique_ptr<float[]> waves;
    std::unique_ptr<float[]> sharedMix;  // the default mix; null when it could not be made
    Store* next = nullptr;
};

namespace {

constexpr double kPi = 3.14159265358979323846;
// Frequency of MIDI note 0 in Hz.
constexpr double kNoteZeroHz = 8.175798915643707;
// A zone keeps the harmonics below this share of the sample rate at its top note.
constexpr float kBandLimit = 0.475f;
constexpr int kTableFloats = WaveBase_c::kTableSize + 1;  // one guard sample per harmonic table
constexpr int kLastNote = WaveROM3_c::kNoteCount - 1;

// Process-wide counts, guarded by the process-wide lock (the build count is
// also read without it).
int objectsAlive = 0;
int storesAlive = 0;
std::atomic<int> storesBuilt{0};

alignas(64) constexpr float kSilentTable[kTableFloats] = {};

class ProcessLock {
public:
    ProcessLock() : lock_(processWideLock()) { lock_->lock(); }
    ~ProcessLock() { lock_->unlock(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

private:
    Lock_c* lock_;
};

}  // namespace

WaveROM3_c::WaveROM3_c() {
    {
        const ProcessLock held;
        ++objectsAlive;
    }
    readTables_.reset(new (std::nothrow) float[static_cast<std::size_t>(kReadTables) * kTableSize]());
    displayScratch_.reset(new (std::nothrow) float[kTableSize]());
}

WaveROM3_c::~WaveROM3_c() {
    const ProcessLock held;
    --objectsAlive;
    releaseStore(store_);
    store_ = nullptr;
    readWaves_.store(nullptr);
}

// ---------------------------------------------------------------- store list

// Trivially destructible, so that any destructor can use it until the
// library is unloaded.
WaveROM3_c::Store* WaveROM3_c::storeList_ = nullptr;
WaveROM3_c::Store* WaveROM3_c::idleStore_ = nullptr;

namespace {
// The idle store goes with the library (no other thread runs by then, and
// the process-wide lock may already be gone).
struct IdleStoreRelease {
    ~IdleStoreRelease() { WaveROM3_c::freeIdleStoreUnlocked(); }
} idleStoreRelease;
}  // namespace

int WaveROM3_c::objectCount() {
    const ProcessLock held;
    return objectsAlive;
}

int WaveROM3_c::storeCount() {
    const ProcessLock held;
    return storesAlive;
}

int WaveROM3_c::buildCount() { return storesBuilt.load(); }

void WaveROM3_c::unlinkAndDelete(Store* store) {
    Store** link = &storeList_;
    while (*link && *link != store) link = &(*link)->next;
    if (*link) *link = store->next;
    delete store;
}

// The store whose last user leaves stays, idle, so that a plug-in created
// again at the same rate (hosts scan, load and reload their plug-ins) does
// not build it again. One idle store at most: it goes when another takes its
// place, and with the process.
void WaveROM3_c::releaseStore(Store* store) {
    if (!store || --store->users > 0) return;
    --storesAlive;
    if (idleStore_ && idleStore_ != store) unlinkAndDelete(idleStore_);
    idleStore_ = store;
}

void WaveROM3_c::freeIdleStore() {
    const ProcessLock held;
    freeIdleStoreUnlocked();
}

void WaveROM3_c::freeIdleStoreUnlocked() {
    if (!idleStore_) return;
    unlinkAndDelete(idleStore_);
    idleStore_ = nullptr;
}

WaveROM3_c::Store* WaveROM3_c::buildStore(float rate) {
    if (!(rate > kMinBuildRate) || !std::isfinite(rate)) return nullptr;
    auto* store = new (std::nothrow) Store;
    if (!store) return nullptr;
    store->waves.reset(new (std::nothrow) float[kStoreFloats]());
    if (!store->waves) {
        delete store;
        return nullptr;
    }
    buildFailed_ = false;
    buildTarget_ = store->waves.get();
    buildWaves();
    freeHarmonicTables();
    if (buildFailed_) {
        buildTarget_ = nullptr;
        delete store;
        return nullptr;
    }
    // Without room for the default mix the slots mix it into tables of their own.
    store->sharedMix.reset(new (std::nothrow) float[kSlotBlockFloats]());
    if (store->sharedMix) buildSharedMix(store->sharedMix.get());
    buildTarget_ = nullptr;
    store->rate = rate;
    store->typeId = getTypeId();
    store->users = 1;
    store->next = storeList_;
    storeList_ = store;
    ++storesAlive;
    ++storesBuilt;
    return store;
}

bool WaveROM3_c::takeStoreForRate(float rate) {
    const ProcessLock held;
    if (store_ && store_->rate == rate) return false;
    const std::int32_t type = getTypeId();
    Store* next = storeList_;
    while (next && !(next->rate == rate && next->typeId == type)) next = next->next;
    if (next) {
        if (next->users++ == 0) {
            ++storesAlive;
            if (next == idleStore_) idleStore_ = nullptr;
        }
    } else {
        next = buildStore(rate);
    }
    Store* previous = store_;
    const float* previousShared = previous ? previous->sharedMix.get() : nullptr;
    store_ = next;
    readWaves_.store(store_ ? store_->waves.get() : nullptr, std::memory_order_release);
    ++storeSerial_;
    // No slot reads the last store any more: the slots with a row are
    // mixed from the new one next; the read tables are mixed again.
    for (int s = 0; s < kSlotCount; ++s) {
        if (previousShared && slotBlock_[s].load() == previousShared) showSilence(s);
        if (mixedWhileRead_[s].load()) readSerial_[s].fetch_add(1);
    }
    releaseStore(previous);
    updateReady();
    return true;
}

float WaveROM3_c::storeRate() const {
    const ProcessLock held;
    return store_ ? store_->rate : 0.0f;
}

const float* WaveROM3_c::storeWave(int zone, int wave) const {
    const ProcessLock held;
    return lockedStoreWave(zone, wave);
}

const float* WaveROM3_c::lockedStoreWave(int zone, int wave) const {
    if (!store_ || zone < 0 || zone >= kZoneCount || wave < 0 || wave >= kWaveCount) return nullptr;
    return store_->waves.get() + static_cast<std::size_t>(zone) * kSharedZoneStride +
           static_cast<std::size_t>(wave) * kTableSize;
}

// ---------------------------------------------------------------- lifecycle

void WaveROM3_c::prepare(bool build) {
    builder_ = build;
    prepared_ = true;
    // Without a rate yet (a plug-in opens before its host names one) the
    // store waits for the first rate set, so that it is built once, at the
    // rate that plays.
    // A rate too low to build for plays the default rate's waves.
    if (sampleRate() > 0.0f && !(sampleRate() >= kMinBuildRate)) setSampleRate(kDefaultRate);
    if (sampleRate() > 0.0f) takeStoreForRate(sampleRate());
    updateReady();
    remixSlots();
}

void WaveROM3_c::setSampleRate(float rate) {
    WaveBase_c::setSampleRate(rate);
    if (!prepared_) return;
    if (takeStoreForRate(rate)) remixSlots();
}

void WaveROM3_c::updateReady() { wavesReady_.store(prepared_ && store_); }

void WaveROM3_c::remixSlots() {
    if (!set_) return;
    const int rows = std::min(set_->rows(), kSlotCount);
    for (int s = 0; s < rows; ++s) parameterChanged(s, -1);
}

// ---------------------------------------------------------------- build machinery

void WaveROM3_c::makeHarmonicTables() {
    harmonics_.reset(new (std::nothrow) float[static_cast<std::size_t>(kHarmonicCount) * kTableFloats]);
    if (!harmonics_) {
        buildFailed_ = true;
        return;
    }
    float* first = harmonics_.get();
    const double step = safeDivideDouble(2.0 * kPi, kTableSize);
    for (int j = 0; j < kTableSize; ++j) first[j] = static_cast<float>(std::sin(j * step));
    first[kTableSize] = first[0];
    for (int k = 2; k <= kHarmonicCount; ++k) {
        float* table = first + static_cast<std::size_t>(k - 1) * kTableFloats;
        const double c = std::cos((k - 1) * (kPi / 2.0) * (1.0 / kHarmonicCount));
        const double taper = c * c;
        for (int j = 0; j < kTableSize; ++j) table[j] = static_cast<float>(first[(k * j) & kTableMask] * taper);
        table[kTableSize] = table[0];
    }
}

void WaveROM3_c::freeHarmonicTables() { harmonics_.reset(); }

float* WaveROM3_c::buildTable(int zone, int wave) {
    if (!buildTarget_ || zone < 0 || zone >= kZoneCount || wave < 0 || wave >= kWaveCount) return nullptr;
    return buildTarget_ + static_cast<std::size_t>(zone) * kSharedZoneStride +
           static_cast<std::size_t>(wave) * kTableSize;
}

void WaveROM3_c::addHarmonic(int wave, int harmonic, float value, bool invert) {
    if (!harmonics_ || !buildTarget_ || !isReady() || harmonic < 1 || harmonic >= kHarmonicCount) return;
    wave = std::clamp(wave, 0, kWaveCount - 1);
    const float amplitude = invert ? safeDivide(1.0f, value) : value;
    const float* source = harmonics_.get() + static_cast<std::size_t>(harmonic - 1) * kTableFloats;
    const float rate = sampleRate();
    for (int zone = 0; zone < kZoneCount; ++zone) {
        const int note = kFirstZoneNote + kZoneStep * zone;
        const auto frequency = static_cast<float>(kNoteZeroHz * std::exp2(note / 12.0));
        const float partials = rate / frequency * kBandLimit;
        const int limit = partials >= static_cast<float>(kHarmonicCount) ? kHarmonicCount : static_cast<int>(partials);
        // Higher zones have lower limits: none of them keeps this harmonic either.
        if (harmonic >= limit) break;
        float* target = buildTable(zone, wave);
        for (int j = 0; j < kTableSize; ++j) target[j] += amplitude * source[j];
    }
}

// ---------------------------------------------------------------- slot forms

void WaveROM3_c::buildSharedMix(float* target) { std::fill(target, target + kSlotBlockFloats, 0.0f); }

void WaveROM3_c::mixZoneForRead(int, int, float* out) { std::fill(out, out + kTableSize, 0.0f); }

void WaveROM3_c::mixZoneForAudioRead(int, int, float* out) { std::fill(out, out + kTableSize, 0.0f); }

void WaveROM3_c::showAudioMix(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    audioSerial_[slot].fetch_add(1, std::memory_order_relaxed);
    audioMix_[slot].store(true, std::memory_order_release);
}

void WaveROM3_c::endAudioMix(int slot) {
    if (slot >= 0 && slot < kSlotCount) audioMix_[slot].store(false, std::memory_order_release);
}

const float* WaveROM3_c::sharedMix() const { return store_ ? store_->sharedMix.get() : nullptr; }

float* WaveROM3_c::ownTables(int slot, bool make) {
    if (slot < 0 || slot >= kSlotCount) return nullptr;
    std::unique_ptr<float[]>& own = ownTables_[slot];
    if (!own && make) own.reset(new (std::nothrow) float[kSlotBlockFloats]());
    return own.get();
}

// The block a slot reads is written and read in one order with the count
// of the plug-in's audio entries (sequentially consistent): tables that a
// slot stopped reading before that count was seen at 0 are read by nobody.
void WaveROM3_c::showBlock(int slot, const float* block) {
    if (slot < 0 || slot >= kSlotCount) return;
    slotBlock_[slot].store(block);
    mixedWhileRead_[slot].store(false, std::memory_order_release);
}

void WaveROM3_c::showMixedWhileRead(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    readSerial_[slot].fetch_add(1, std::memory_order_acq_rel);
    mixedWhileRead_[slot].store(true, std::memory_order_release);
    slotBlock_[slot].store(nullptr);
    ownTablesWanted_.store(true);
}

void WaveROM3_c::showSilence(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    slotBlock_[slot].store(nullptr);
    mixedWhileRead_[slot].store(false, std::memory_order_release);
}

void WaveROM3_c::freeUnreadOwnTables(const std::function<bool()>& audioStandsStill) {
    const ProcessLock held;  // no form changes meanwhile
    bool unread[kSlotCount] = {};
    bool any = false;
    for (int s = 0; s < kSlotCount; ++s) {
        unread[s] = ownTables_[s] && slotBlock_[s].load() != ownTables_[s].get();
        any = any || unread[s];
    }
    if (!any || !audioStandsStill || !audioStandsStill()) return;
    for (int s = 0; s < kSlotCount; ++s)
        if (unread[s]) ownTables_[s].reset();
}

bool WaveROM3_c::hasOwnTables(int slot) const {
    const ProcessLock held;
    return slot >= 0 && slot < kSlotCount && ownTables_[slot] != nullptr;
}

bool WaveROM3_c::isMixedWhileRead(int slot) const {
    return slot >= 0 && slot < kSlotCount && mixedWhileRead_[slot].load(std::memory_order_acquire);
}

// ---------------------------------------------------------------- lookups

const float* WaveROM3_c::silentTable() { return kSilentTable; }

int WaveROM3_c::noteZone(int note) {
    if (note <= kFirstZoneNote) return 0;
    if (note >= kLastZoneNote) return kZoneCount - 1;
    return (note - kFirstZoneNote + kZoneStep - 1) / kZoneStep;
}

int WaveROM3_c::zoneBelow(int note) {
    // Truncation towards zero, then the clamp: every note below 41 gives zone 0.
    const long long zone = (static_cast<long long>(note) - kFirstZoneNote) / kZoneStep;
    return static_cast<int>(std::clamp<long long>(zone, 0, kZoneCount - 1));
}

const float* WaveROM3_c::acquireZone(int slot, int zone) {
    if (!wavesReady() || slot < 0 || slot >= kSlotCount || zone < 0 || zone >= kZoneCount) return kSilentTable;
    const bool audioMix = audioMix_[slot].load(std::memory_order_acquire);
    // The block is published after its tables are mixed, and before the
    // slot stops being mixed while read: either answer holds the mix.
    if (!audioMix)
        if (const float* block = slotBlock_[slot].load()) return block + static_cast<std::size_t>(zone) * kTableSize;
    if (!(audioMix || mixedWhileRead_[slot].load(std::memory_order_acquire)) || !readTables_) return kSilentTable;
    constexpr unsigned kAudioSerial = 0x80000000u;
    const unsigned serial = audioMix ? (audioSerial_[slot].load(std::memory_order_relaxed) | kAudioSerial)
                                     : (readSerial_[slot].load(std::memory_order_acquire) & ~kAudioSerial);
    int free = -1;
    for (int i = 0; i < kReadTables; ++i) {
        ReadTable& r = readInfo_[i];
        if (r.slot == slot && r.zone == zone && r.serial == serial) {
            ++r.holders;
            r.taken = ++readClock_;
            return readTables_.get() + static_cast<std::size_t>(i) * kTableSize;
        }
        // The table taken longest ago among those no voice holds.
        if (r.holders == 0 && (free < 0 || r.taken < readInfo_[free].taken)) free = i;
    }
    // Never without a free table: a voice holds one per copy, and one more
    // while it changes zones.
    if (free < 0) return kSilentTable;
    float* table = readTables_.get() + static_cast<std::size_t>(free) * kTableSize;
    if (audioMix)
        mixZoneForAudioRead(slot, zone, table);
    else
        mixZoneForRead(slot, zone, table);
    readInfo_[free] = ReadTable{slot, zone, serial, 1, ++readClock_};
    return table;
}

void WaveROM3_c::releaseTable(const float* table) {
    if (!readTables_ || table < readTables_.get() ||
        table >= readTables_.get() + static_cast<std::size_t>(kReadTables) * kTableSize)
        return;
    const auto i = static_cast<std::size_t>(table - readTables_.get()) / kTableSize;
    if (readInfo_[i].holders > 0) --readInfo_[i].holders;
}

const float* WaveROM3_c::acquireNoteTable(int slot, int note) {
    return acquireZone(slot, noteZone(std::clamp(note, 0, kLastNote)));
}

const float* WaveROM3_c::zoneTable(int slot, int note) {
    const float* table = acquireZone(slot, zoneBelow(note));
    releaseTable(table);
    return table;
}

const float* WaveROM3_c::noteTable(int slot, int note) {
    const float* table = acquireNoteTable(slot, note);
    releaseTable(table);
    return table;
}

const float* WaveROM3_c::displayTable(int slot) {
    const float* table = acquireZone(slot, noteZone(kDisplayNote));
    releaseTable(table);
    return table;
}

void WaveROM3_c::publishDisplay(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    static_assert(kTableSize <= SamplePicture::kSamples);
    const int zone = noteZone(kDisplayNote);
    const float* table = kSilentTable;
    if (const float* block = slotBlock_[slot].load(std::memory_order_acquire)) {
        table = block + static_cast<std::size_t>(zone) * kTableSize;
    } else if (mixedWhileRead_[slot].load(std::memory_order_acquire) && displayScratch_) {
        mixZoneForRead(slot, zone, displayScratch_.get());
        table = displayScratch_.get();
    }
    displayPictures_[slot].publish(table, kTableSize);
}

bool WaveROM3_c::getWaveTable(int, int, const float*& table, float& factor) {
    table = kSilentTable;
    factor = 1.0f;
    return false;
}
