/*
 * Builds 101 single-cycle waves by adding up harmonics, and mixes two of them per slot into the
 * tables the oscillator reads. A parameter write goes through parameterChanged and mixWaves to
 * mixLocked, which runs under the process-wide lock. When the audio thread fails to get that lock,
 * it records the mix in audioKey_, marks the slot in pending_ and leaves the rest to a later
 * lookup or write that gets it. mixZone does the arithmetic for each form of a slot, so tables
 * mixed ahead and zones mixed during a read hold the same samples. Names and waves share one
 * numbering, which the parameter lists, the formula enum and the spectral rows must all follow.
 */
#include "modules/wave/WaveROM3C.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/Lock.h"
#include "modules/wave/SpectralRows.h"
#include "platform/os/ThreadRole.h"

namespace {

constexpr int kVersionDefault = 300;
constexpr int kWave1Default = 2;  // Sawtooth
constexpr int kWave2Default = 3;  // Square1
constexpr int kBalanceDefault = 50;
constexpr int kBalanceMax = 100;
constexpr int kRangeWidth = 3;
// Five cells of kRangeWidth characters, one per octave range; the single-digit footages carry a
// leading space to keep the cells equal.
constexpr char kRangeTable[] = "32\"16\" 8\" 4\" 2\"";  // footages 32' .. 2'
constexpr int kLastHarmonic = 255;                      // the formulas stop here
constexpr int kLastOddHarmonic = 253;                   // of the square waves
constexpr int kLastEvenHarmonic = 252;                  // of the organ waves and Square2
constexpr int kSemitonesPerOctave = 12;
constexpr float kPercent = 100.0f;

// Names of waves 0..25; the spectral waves are Spectr01..Spectr75.
constexpr const char* kClassicNames[] = {
    "Sine",     "Triangle", "Sawtooth", "Square1",  "Square2",  "Square3",  "Organ1",   "Organ2",   "Organ3",
    "RichSaw1", "RichSaw2", "RichSaw3", "RichSaw4", "SawSpec1", "SawSpec2", "VintSaw1", "VintSaw2", "VintSaw3",
    "SawBass1", "SawBass2", "SawBass3", "SawBass4", "SawBass5", "SawBass6", "SawBass7", "SawBass8"};
constexpr int kClassicCount = static_cast<int>(sizeof kClassicNames / sizeof kClassicNames[0]);
constexpr int kSpectralPerCategory = 25;
// Spectr01..Spectr09 are also accepted under these older spellings.
constexpr int kOldSpellings = 9;

// Frequency factors of the octave ranges -2..2.
constexpr float kRangeFactor[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f};

// Cuts as well as fills: text longer than width loses its end, so a list cell cannot outgrow its
// column.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The harmonic pattern of the waves built in groups (RichSaw2, RichSaw3, Spectr04).
constexpr float kRichSaw2Weights[] = {1.1f, 1.2f, 1.1f, 0.9f, 0.7f, 0.5f};
constexpr float kRichSaw3Weights[] = {1.2f, 1.4f, 1.2f, 0.8f, 0.4f, 0.2f};
constexpr int kRichGroup = 6;
// First harmonic of the last group of six: 1 + 41 x 6 = 247, so the groups end at harmonic 252.
constexpr int kLastRichGroup = 247;
constexpr int kSpectr04Group = 4;
constexpr int kLastSpectr04Group = 249;

// Spectr01 and Spectr03: 1 / (n x c(n)) with these c for n = 3, 5, 6, 7, 9, 10.
constexpr int kNotchHarmonics[] = {3, 5, 6, 7, 9, 10};
constexpr float kSpectr01Notch[] = {0.1f, 0.3f, 0.3f, 0.5f, 0.5f, 0.1f};
constexpr float kSpectr03Notch[] = {0.3f, 0.5f, 0.5f, 0.7f, 0.7f, 0.3f};

// Returns 1 for harmonics not in the list, which leaves them at the plain 1/n. A factor below 1
// shrinks the divisor and so raises the harmonic: for Spectr01, n = 3 gives 3 x 0.1 = 0.3, an
// amplitude of about 3.3 instead of 0.33.
float notchFactor(const float (&c)[6], int n) {
    for (int i = 0; i < 6; ++i)
        if (kNotchHarmonics[i] == n) return c[i];
    return 1.0f;
}

}  // namespace

// ---------------------------------------------------------------- construction

WaveROM3C_c::WaveROM3C_c() {
    // Rows of (entry, other spelling, null), ended by a null row.
    std::vector<std::string> texts;
    texts.reserve(2 * kWaveCount);
    for (int w = 0; w < kWaveCount; ++w) {
        std::string category = "Classic";
        std::string name;
        std::string other;
        if (w < kClassicCount) {
            name = kClassicNames[w];
            other = name;
        } else {
            // Wave 26 becomes number 1 and wave 100 number 75; number 26 is the first of group 1,
            // SpectralB.
            const int number = w - kClassicCount + 1;
            const int group = (number - 1) / kSpectralPerCategory;
            category = group == 0 ? "SpectralA" : group == 1 ? "SpectralB" : "SpectralC";
            char buffer[24];  // room for any int, so the text is never cut
            std::snprintf(buffer, sizeof buffer, "Spectr%02d", number);
            name = buffer;
            // The name has been copied out of the buffer by now. From number 10 on the buffer is
            // left alone, so the other spelling equals the name.
            if (number <= kOldSpellings) std::snprintf(buffer, sizeof buffer, "Spectra%d", number);
            other = buffer;
        }
        // 9 characters of category, the separator and 8 of name make the 18 of kNameWidth.
        texts.push_back(padded(category, 9) + "$" + padded(name, 8));
        texts.push_back(padded(other, kNameWidth));
    }
    // The pointers are collected once texts is complete, because growing the vector could move the
    // strings and their characters. They are valid until the constructor returns.
    std::vector<const char*> table;
    table.reserve(3 * kWaveCount + 1);
    for (int w = 0; w < kWaveCount; ++w) {
        table.push_back(texts[static_cast<std::size_t>(2 * w)].c_str());
        table.push_back(texts[static_cast<std::size_t>(2 * w + 1)].c_str());
        table.push_back(nullptr);
    }
    table.push_back(nullptr);
    names_.build(table.data());
}

WaveROM3C_c::~WaveROM3C_c() = default;

// ---------------------------------------------------------------- parameters

void WaveROM3C_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (beginDefinition(setSlot, rows, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion], kVersionDefault);
        p[kWave1].defineList("Wave 1", "", 0, kWaveCount - 1, kNameWidth, kWave1Default, names_.getPackedText(),
                             names_.getColumnTexts());
        p[kRange1].defineList("Range 1", "", kMinRange, kMaxRange, kRangeWidth, 0, kRangeTable);
        p[kWave2].defineList("Wave 2", "", 0, kWaveCount - 1, kNameWidth, kWave2Default, names_.getPackedText(),
                             names_.getColumnTexts());
        p[kRange2].defineList("Range 2", "", kMinRange, kMaxRange, kRangeWidth, 0, kRangeTable);
        p[kBalance].defineNumber("Balance", "0..100", 0.0f, 0, kBalanceMax, 0, kBalanceDefault);
        endDefinition();
    }
    // Runs whether or not the definition block was entered.
    remixSlots();
}

void WaveROM3C_c::parameterChanged(int row, int index) {
    (void)index;
    // The index is not needed, since the mix is taken from the whole row. A write that changes
    // none of the mix values ends at the key comparison in mixLocked.
    Parameter_c* p = parameterRow(row);
    if (!p) return;
    setCurrentRow(row);
    currentParameters_ = p;
    // Wave 1 gets what the balance leaves over, so a higher balance moves the mix toward wave 2.
    mixWaves(row, p[kWave1].intValue(), p[kRange1].intValue(), 1.0f - p[kBalance].normalized(), p[kWave2].intValue(),
             p[kRange2].intValue());
}

// ---------------------------------------------------------------- mixing

void WaveROM3C_c::mixWaves(int slot, int wave1, int range1, float weight1, int wave2, int range2) {
    if (!isReady() || slot < 0 || slot >= kSlotCount) return;
    Lock_c* lock = processWideLock();
    if (os::isAudioThread()) {
        // The user-interface side may hold the lock for a whole build.
        if (!lock->tryLock()) {
            // The store serial is 0 here because this key is not compared with mixed_; it just
            // tells mixZoneForAudioRead what to mix.
            const MixKey key = keyOf(0, wave1, range1, weight1, wave2, range2);
            audioKey_[slot] = key;
            // Lookups shift notes by this value, so it must change together with the waves they
            // will now read.
            lowRange_[slot].store(std::min(key.range1, key.range2));
            // The slot's mark goes up before the common flag. In the other order mixPendingSlots
            // could clear the flag, find no marked slot, and leave this one waiting with the flag
            // down.
            pending_[slot].store(true);
            anyPending_.store(true);
            showAudioMix(slot);
            return;
        }
    } else {
        lock->lock();
    }
    // This mix replaces any older one still waiting for the slot.
    pending_[slot].store(false);
    mixLocked(slot, wave1, range1, weight1, wave2, range2);
    if (os::isAudioThread()) endAudioMix(slot);
    lock->unlock();
    // Comes after the unlock because mixPendingSlots takes the lock itself. It picks up slots the
    // audio thread marked while the lock was held here.
    if (anyPending_.load()) mixPendingSlots();
}

// Plays both waves from one table at the pitch of the lower range; lookUpNote supplies that range
// as the frequency factor. With ranges -1 and 1 the upper wave lies 2 octaves up, so it is read at
// speed 4 from a zone 24 semitones higher. Equal ranges give speed 1 and the same zone, a plain
// weighted sum.
void WaveROM3C_c::mixZone(const float* waves, const MixKey& key, int zone, float* out) {
    // The wave with the lower range is the base, the other the upper wave.
    const bool firstIsBase = key.range1 <= key.range2;
    const int baseWave = firstIsBase ? key.wave1 : key.wave2;
    const int upperWave = firstIsBase ? key.wave2 : key.wave1;
    const float baseWeight = firstIsBase ? key.weight1 : 1.0f - key.weight1;
    const float upperWeight = 1.0f - baseWeight;
    const int octaves = std::abs(key.range2 - key.range1);
    // Adding 0.5 before the cut to int rounds, so a power that comes out slightly low still gives
    // the exact speed. Ranges -2 and 2 reach the limits, 16 here and 48 semitones below.
    const int speed = std::clamp(static_cast<int>(std::exp2(octaves) + 0.5), 1, kMaxSpeed);
    const int shift = std::clamp(kSemitonesPerOctave * octaves, 0, kMaxShift);
    // Faster reading raises the harmonics, so the upper wave comes from a zone limited for the
    // higher pitch. Near the top, several zones share the last one.
    const int upperZone = std::clamp((kZoneStep * zone + shift) / kZoneStep, 0, kZoneCount - 1);
    const float* base =
        waves + static_cast<std::size_t>(zone) * kSharedZoneStride + static_cast<std::size_t>(baseWave) * kTableSize;
    const float* upper = waves + static_cast<std::size_t>(upperZone) * kSharedZoneStride +
                         static_cast<std::size_t>(upperWave) * kTableSize;
    // The mask wraps the index, so the upper wave runs through speed whole cycles while the base
    // wave runs through one.
    for (int i = 0; i < kTableSize; ++i) out[i] = upperWeight * upper[(i * speed) & kTableMask] + baseWeight * base[i];
}

void WaveROM3C_c::mixBlock(const float* waves, const MixKey& key, float* block) {
    for (int zone = 0; zone < kZoneCount; ++zone)
        mixZone(waves, key, zone, block + static_cast<std::size_t>(zone) * kTableSize);
}

namespace {
// The waves the parameters start with, mixed once per store and shared by
// every slot that plays them.
constexpr float kDefaultWeight1 = 1.0f - static_cast<float>(kBalanceDefault) / kBalanceMax;
}  // namespace

// Leaves target untouched when there is no table to build from. The key's store serial plays no
// part in the mixing.
void WaveROM3C_c::buildSharedMix(float* target) {
    const MixKey key{true, 0, kWave1Default, 0, kWave2Default, 0, kDefaultWeight1};
    if (const float* waves = buildTable(0, 0)) mixBlock(waves, key, target);
}

void WaveROM3C_c::mixZoneForRead(int slot, int zone, float* out) { mixZoneOf(readKey_, slot, zone, out); }

void WaveROM3C_c::mixZoneForAudioRead(int slot, int zone, float* out) { mixZoneOf(audioKey_, slot, zone, out); }

void WaveROM3C_c::mixZoneOf(const MixKey (&keys)[kSlotCount], int slot, int zone, float* out) const {
    const float* waves = readWaves();
    // Out is filled on this path too, so a reader gets silence instead of old samples for a bad
    // slot or zone.
    if (!waves || slot < 0 || slot >= kSlotCount || zone < 0 || zone >= kZoneCount) {
        std::fill(out, out + kTableSize, 0.0f);
        return;
    }
    mixZone(waves, keys[slot], zone, out);
}

WaveROM3C_c::MixKey WaveROM3C_c::keyOf(unsigned store, int wave1, int range1, float weight1, int wave2, int range2) {
    // Written as a negated comparison so that NaN also becomes 0. A NaN left in the key would not
    // equal itself, and the slot would be mixed again on every write.
    if (!(weight1 >= 0.0f)) weight1 = 0.0f;
    return MixKey{true,
                  store,
                  std::clamp(wave1, 0, kWaveCount - 1),
                  std::clamp(range1, kMinRange, kMaxRange),
                  std::clamp(wave2, 0, kWaveCount - 1),
                  std::clamp(range2, kMinRange, kMaxRange),
                  std::min(weight1, 1.0f)};
}

// Picks the form in which the slot plays: silence, the store's shared default mix, mixing during
// the read on the audio thread, or tables of its own.
void WaveROM3C_c::mixLocked(int slot, int wave1, int range1, float weight1, int wave2, int range2) {
    const MixKey key = keyOf(storeSerial(), wave1, range1, weight1, wave2, range2);
    // The store serial is part of the key, so the same waves are mixed again once the store has
    // changed.
    if (mixed_[slot] == key) return;
    // Recorded before the mix is made; the branches that end in silence clear valid again, so that
    // a later call with the same values tries once more instead of returning above.
    mixed_[slot] = key;
    lowRange_[slot].store(std::min(key.range1, key.range2));

    const float* waves = lockedStoreWave(0, 0);
    const MixKey shared{true, 0, kWave1Default, 0, kWave2Default, 0, kDefaultWeight1};
    const bool audio = os::isAudioThread();
    if (!waves) {
        mixed_[slot].valid = false;
        showSilence(slot);
    } else if (key.sameWaves(shared) && sharedMix()) {
        showBlock(slot, sharedMix());
    } else if (audio) {
        // The audio side mixes only the zones its voices take; the
        // user-interface side mixes the whole block into the slot's own
        // tables at its next turn (the same samples).
        readKey_[slot] = key;
        showMixedWhileRead(slot);
    } else if (float* own = ownTables(slot, true)) {
        mixBlock(waves, key, own);
        showBlock(slot, own);
    } else {
        // No memory for the slot's tables.
        mixed_[slot].valid = false;
        showSilence(slot);
    }
    // The audio thread just notes that a display picture is due; makeOwnTables publishes it later.
    if (audio)
        wantDisplay(slot);
    else
        publishDisplay(slot);
}

void WaveROM3C_c::makeOwnTables() {
    // Leaves before touching the lock when nothing was asked for, which keeps idle calls cheap.
    if (!takeOwnTablesWanted()) return;
    Lock_c* lock = processWideLock();
    lock->lock();
    const float* waves = lockedStoreWave(0, 0);
    for (int s = 0; s < kSlotCount; ++s) {
        if (!isMixedWhileRead(s)) continue;
        float* own = waves ? ownTables(s, true) : nullptr;
        if (!own) continue;  // still mixed while read: the same samples
        // Uses the key the slot is already being read by, so the switch to its own tables does not
        // change the sound.
        mixBlock(waves, readKey_[s], own);
        showBlock(s, own);
    }
    publishWantedDisplays();
    lock->unlock();
}

// The caller holds the lock. Values come from the row as it stands now, so several writes made
// while the slot waited end in one mix of the latest.
void WaveROM3C_c::mixSlotFromRow(int slot) {
    const Parameter_c* p = parameterRow(slot);
    if (!p) return;
    mixLocked(slot, p[kWave1].intValue(), p[kRange1].intValue(), 1.0f - p[kBalance].normalized(), p[kWave2].intValue(),
              p[kRange2].intValue());
}

void WaveROM3C_c::mixPendingSlots() {
    Lock_c* lock = processWideLock();
    // Lookups on the audio thread come through here, so it gives up instead of waiting; the marks
    // stay for the next call.
    if (!lock->tryLock()) return;
    // Cleared before the scan, so a slot marked behind the scan raises the flag again. At worst a
    // later pass finds nothing to do.
    anyPending_.store(false);
    for (int s = 0; s < kSlotCount; ++s)
        if (pending_[s].exchange(false)) mixSlotFromRow(s);
    lock->unlock();
}

bool WaveROM3C_c::isMixPending(int slot) const { return slot >= 0 && slot < kSlotCount && pending_[slot].load(); }

int WaveROM3C_c::lowRange(int slot) const { return slot >= 0 && slot < kSlotCount ? lowRange_[slot].load() : 0; }

// ---------------------------------------------------------------- lookup

bool WaveROM3C_c::lookUpNote(int slot, int note, int& entry, float& factor) {
    entry = -1;
    factor = 1.0f;
    if (!isReady() || !wavesReady() || !set_ || slot < 0 || slot >= kSlotCount || !set_->hasRow(slot)) return false;
    if (anyPending_.load()) mixPendingSlots();
    // Only the audio side ends a mix it chose without the lock, once the
    // slot waits for no mix: another thread's mix may overtake the mark.
    if (isAudioMixShown(slot) && !pending_[slot].load()) endAudioMix(slot);
    const int low = std::clamp(lowRange_[slot].load(), kMinRange, kMaxRange);
    factor = kRangeFactor[low - kMinRange];
    // Widened so that an extreme note cannot overflow before the clamp. Note 60 with a lower range
    // of -1 gives entry 48 and factor 0.5; note 120 at range 0 gives entry 115.
    const long long shifted = static_cast<long long>(note) + kSemitonesPerOctave * low;
    entry = static_cast<int>(std::clamp<long long>(shifted, kLowestLookupNote, kHighestLookupNote));
    return true;
}

bool WaveROM3C_c::getWaveTable(int slot, int note, const float*& table, float& factor) {
    int entry = -1;
    const bool plays = lookUpNote(slot, note, entry, factor);
    // The entry is -1 when the slot cannot play, so it must not reach noteTable.
    table = plays ? noteTable(slot, entry) : silentTable();
    return plays;
}

// ---------------------------------------------------------------- the waves

void WaveROM3C_c::buildWaves() {
    // The negated comparison also turns away a sample rate that is NaN.
    if (!(sampleRate() > kMinBuildRate) || !buildTable(0, 0)) return;
    // Must come before the two build steps, which add harmonics, and the tables are freed after
    // the last of them.
    makeHarmonicTables();
    // Each wave is a sum built up harmonic by harmonic, so it has to start from zero.
    std::fill(buildTable(0, 0), buildTable(0, 0) + kStoreFloats, 0.0f);
    buildFormulaWaves();
    buildSpectralWaves();
    // Normalizing waits until every harmonic is in, since the level of a table is not known
    // before.
    for (int zone = 0; zone < kZoneCount; ++zone)
        for (int wave = 0; wave < kWaveCount; ++wave) normalize(buildTable(zone, wave), kTableSize);
    freeHarmonicTables();
}

void WaveROM3C_c::buildFormulaWaves() {
    // Every formula amplitude is the reciprocal of a single-precision divisor.
    auto add = [this](int wave, int n, float divisor) { addHarmonic(wave, n, divisor, true); };
    // The values are wave numbers and must keep the order of kClassicNames, followed by the first
    // four spectral waves. The assertion below checks the count, not the order.
    enum {
        kSine,
        kTriangle,
        kSawtooth,
        kSquare1,
        kSquare2,
        kSquare3,
        kOrgan1,
        kOrgan2,
        kOrgan3,
        kRichSaw1,
        kRichSaw2,
        kRichSaw3,
        kRichSaw4,
        kSawSpec1,
        kSawSpec2,
        kVintSaw1,
        kVintSaw2,
        kVintSaw3,
        kSawBass1,
        kSawBass2,
        kSawBass3,
        kSawBass4,
        kSawBass5,
        kSawBass6,
        kSawBass7,
        kSawBass8,
        kSpectr01,
        kSpectr02,
        kSpectr03,
        kSpectr04
    };
    static_assert(kSpectr04 + 1 == kFormulaWaves);

    add(kSine, 1, 1.0f);
    for (int n = 1; n <= kLastHarmonic; ++n) {
        const auto f = static_cast<float>(n);
        const float square = f * f;
        const bool odd = n % 2 == 1;
        if (odd) {
            // Odd harmonics with alternating sign: 1, -1/9, 1/25 and so on. Harmonic 255 is kept
            // here but left out of the square waves.
            add(kTriangle, n, n % 4 == 1 ? square : -square);
            if (n <= kLastOddHarmonic) {
                add(kSquare1, n, f);
                add(kSquare3, n, std::sqrt(f));
            }
        } else if (n <= kLastEvenHarmonic) {
            // The organ waves hold even harmonics alone, so they sound an octave above the note.
            // Harmonic 4 gets 1/2, 1/16 and 1/4 in the three waves.
            add(kOrgan1, n, std::sqrt(f));
            add(kOrgan2, n, square);
            add(kOrgan3, n, f);
        }
        // Leaves out harmonics 2, 6, 10 and so on. A multiple of 4 takes the divisor of the odd
        // harmonic below it, so 3 and 4 both get 1/3.
        if (n <= kLastEvenHarmonic && n % 4 != 2) add(kSquare2, n, n % 4 == 0 ? f - 1.0f : f);
        add(kSawtooth, n, f);
        add(kRichSaw1, n, std::sqrt(f));
        // From harmonic 32 on the level peaks around 40: the divisor is 36 at 32, 4 at 40 and 864
        // at 255. The + 1 keeps it from reaching zero at the peak.
        add(kRichSaw4, n, n <= 31 ? f : 4.0f * static_cast<float>(std::abs(40 - n) + 1));
        // The same shape with its peak at harmonic 50, where the divisor is 1.8.
        add(kSawSpec1, n, n <= 31 ? f : 1.8f * static_cast<float>(std::abs(50 - n) + 1));
        const int eighth = n % 8;
        // Even harmonics stay at 1/n while the odd ones alternate in pairs: 9 and 11 are raised,
        // 13 and 15 lowered.
        add(kSawSpec2, n, (eighth == 1 || eighth == 3) ? 0.7f * f : (eighth == 5 || eighth == 7) ? 1.4f * f : f);
        add(kVintSaw1, n, odd ? f : square);
        // The divisor is n to the power 1.25, for example 32 for harmonic 16.
        add(kVintSaw2, n, f * std::pow(f, 0.25f));
        add(kVintSaw3, n, square);
        add(kSawBass1, n, odd ? square : f);
        add(kSawBass2, n, 2.0f * square);
        add(kSawBass3, n, square * f);
        // The level drops sharply after harmonic 9, from 1/9 to 1/100 at harmonic 10.
        add(kSawBass4, n, n <= 9 ? f : square);
        add(kSawBass5, n, n <= 3 ? f : square);
        if (n <= 8) add(kSawBass6, n, f);
        if (n <= 4) add(kSawBass7, n, f);
        if (n <= 2) add(kSawBass8, n, f);
        add(kSpectr01, n, f * notchFactor(kSpectr01Notch, n));
        add(kSpectr03, n, f * notchFactor(kSpectr03Notch, n));
        // A sawtooth with five harmonics replaced: 2 and 4 are raised, 2 to the level of the
        // fundamental, while 6, 7 and 9 are lowered.
        float spectr02 = f;
        if (n == 2) spectr02 = 1.0f;
        if (n == 4) spectr02 = 1.2f;
        if (n == 6) spectr02 = 12.0f;
        if (n == 7) spectr02 = 17.5f;
        if (n == 9) spectr02 = 13.5f;
        add(kSpectr02, n, spectr02);
    }
    // The divisor follows the group's first harmonic, not the harmonic itself, so the level moves
    // in steps. In RichSaw2 the group at 7 runs from 7.7 for harmonic 7 to 3.5 for harmonic 12,
    // which makes 12 the louder.
    for (int g = 1; g <= kLastRichGroup; g += kRichGroup)
        for (int j = 0; j < kRichGroup; ++j) {
            add(kRichSaw2, g + j, static_cast<float>(g) * kRichSaw2Weights[j]);
            add(kRichSaw3, g + j, static_cast<float>(g) * kRichSaw3Weights[j]);
        }
    // Each group's divisors are g, g + 4, g + 5 and g + 5: 1, 5, 6, 6 and then 5, 9, 10, 10. The
    // last group ends at harmonic 252.
    for (int g = 1; g <= kLastSpectr04Group; g += kSpectr04Group) {
        const auto f = static_cast<float>(g);
        add(kSpectr04, g, f);
        add(kSpectr04, g + 1, f + 4.0f);
        add(kSpectr04, g + 2, f + 5.0f);
        add(kSpectr04, g + 3, f + 5.0f);
    }
}

// Row r fills wave 30 + r, so the order of the rows fixes which name each one plays under.
void WaveROM3C_c::buildSpectralWaves() {
    for (int r = 0; r < kSpectralRowCount; ++r) {
        const SpectralRow& row = kSpectralRows[r];
        for (int h = 1; h <= SpectralRow::kHarmonics; ++h) {
            const float percent = row.percent[h - 1];
            // The value passed is the amplitude itself, not a divisor as in the formula waves,
            // hence the false. Zero entries add nothing and are skipped.
            if (percent != 0.0f) addHarmonic(kFormulaWaves + r, h, percent / kPercent, false);
        }
    }
}
