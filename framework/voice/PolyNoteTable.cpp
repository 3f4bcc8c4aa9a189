#include "framework/voice/PolyNoteTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "framework/layer/Instrument.h"

namespace {

// Internal search argument: entries of every layer.
constexpr int kAnyLayer = INT_MIN;

bool channelMatches(const PolyNoteTable_c::Entry& e, int channel) {
    return channel == PolyNoteTable_c::kAnyChannel || e.channel == channel;
}

bool keyMatches(const PolyNoteTable_c::Entry& e, int key) { return key == PolyNoteTable_c::kAnyKey || e.key == key; }

// The layer's only-held-note flags exist for MIDI channels 0..15 only.
void setOnlyHeld(Instrument_c* layerObject, int channel, bool flag) {
    if (channel >= 0 && channel < PolyNoteTable_c::kAnyChannel) layerObject->setOnlyHeldNote(channel, flag);
}

// Free entries keep their layer, key and channel (the plug-in reads them
// after freeing); reset blanks them.
void blank(PolyNoteTable_c::Entry& e) {
    e.state = PolyNoteTable_c::kFree;
    e.layer = -1;
    e.layerObject = nullptr;
    e.key = -1;
    e.velocity = -1;
    e.legatoStart = false;
    e.startTime = -1;
    e.releaseTime = -1;
    e.startOrder = 0;
}

}  // namespace

PolyNoteTable_c::PolyNoteTable_c(int voices) {
    if (voices > 0) {
        entries_ = new (std::nothrow) Entry[static_cast<std::size_t>(voices)];
        if (entries_) count_ = voices;
    }
    reset();
    cursor_ = kEnd;
}

PolyNoteTable_c::~PolyNoteTable_c() { delete[] entries_; }

int PolyNoteTable_c::clampIndex(int index) const { return std::clamp(index, 0, std::max(count_ - 1, 0)); }

std::int64_t PolyNoteTable_c::now() const { return clock_ ? clock_->audioFrame() : 0; }

void PolyNoteTable_c::setSampleRate(double rate) {
    if (std::isfinite(rate) && rate > 0.0)
        legatoFrames_ = static_cast<std::int64_t>(std::llround(static_cast<double>(kLegatoStartMs) * rate / 1000.0));
}

void PolyNoteTable_c::adjustLayer(Instrument_c* layerObject, int voices, int held) const {
    if (!layerObject) return;
    layerObject->setVoiceCount(std::clamp(layerObject->voiceCount() + voices, 0, count_));
    layerObject->setHeldCount(std::clamp(layerObject->heldCount() + held, 0, count_));
}

void PolyNoteTable_c::reset() {
    const Guard guard(lock_);
    if (!entries_) return;
    for (int i = 0; i < count_; ++i) {
        Entry& e = entries_[i];
        if (e.layerObject) {
            e.layerObject->setVoiceCount(0);
            e.layerObject->setHeldCount(0);
        }
        blank(e);
    }
    inUse_ = 0;
    held_ = 0;
}

// ---------------------------------------------------------------- allocation

int PolyNoteTable_c::allocate(int layer, Instrument_c* layerObject, int limit, const NoteC_c& note, bool& retrigger,
                              bool reuse) {
    const Guard guard(lock_);
    if (!entries_ || !layerObject) return -1;
    limit = std::max(limit, 1);
    retrigger = true;

    // A lowered polyphony: drop the layer's surplus voices, oldest first.
    if (layerObject->voiceCount() > limit) {
        const int freed = freeOldestOfLayer(layer, layerObject->voiceCount() - limit);
        if (freed >= 0) layerObject->onVoiceStolen(freed, entries_[freed].key);
    }

    const bool poolFull = inUse_ >= static_cast<unsigned>(count_);
    int index = -1;
    if (layerObject->voiceCount() >= limit) {
        // The layer gives up one of its own voices. When all of them are
        // fading out (killed), a free voice is taken rather than another
        // layer's; only a full pool makes the layer take one from any layer.
        index = findOwnVoiceToSteal(layer, note.key, note.channel);
        if (index < 0 && !poolFull) {
            index = findFree();
            retrigger = false;
        } else if (index < 0) {
            index = findVoiceToSteal(layer, note.key, note.channel);
        }
        if (index >= 0 && retrigger) layerObject->onVoiceStolen(index, entries_[index].key);
    } else if (poolFull) {
        index = findVoiceToSteal(layer, note.key, note.channel);
        if (index >= 0) layerObject->onVoiceStolen(index, entries_[index].key);
    } else if (reuse) {
        index = findReusable(layer, note.key, note.channel, retrigger);
    } else {
        index = findFree();
        retrigger = false;
    }
    if (index >= 0) startNote(layer, layerObject, index, note);
    return index;
}

int PolyNoteTable_c::noteOff(int layer, const NoteC_c& note) {
    const Guard guard(lock_);
    if (!entries_) return -1;
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if (e.state == kHeld && e.layer == layer && keyMatches(e, note.key) && channelMatches(e, note.channel)) {
            releaseEntry(i, note.velocity);
            return i;
        }
    }
    return -1;
}

void PolyNoteTable_c::startNote(int layer, Instrument_c* layerObject, int index, const NoteC_c& note) {
    const Guard guard(lock_);
    if (!entries_ || !layerObject) return;
    index = clampIndex(index);
    setOnlyHeld(layerObject, note.channel, false);

    Entry& e = entries_[index];
    e.layer = layer;
    e.key = note.key;
    e.velocity = note.velocity;
    e.channel = note.channel;
    e.startTime = now();
    e.startOrder = ++starts_;
    e.releaseTime = -1;

    // Legato: another note of the layer on this channel has been held for
    // longer than kLegatoStartMs. The same pass counts the other notes held
    // on the channel, which the change to held asks for.
    bool found = false;
    std::int64_t earliest = 0;
    int heldElsewhere = 0;
    for (int i = 0; i < count_; ++i) {
        const Entry& o = entries_[i];
        if (i == index || o.state != kHeld) continue;
        if (channelMatches(o, note.channel)) ++heldElsewhere;
        if (o.layer != layer || o.channel != note.channel) continue;
        if (!found || o.startTime < earliest) earliest = o.startTime;
        found = true;
    }
    e.legatoStart = found && e.startTime - earliest > legatoFrames_;

    changeState(index, kHeld, layerObject, heldElsewhere);
}

void PolyNoteTable_c::releaseEntry(int index, int velocity) {
    const Guard guard(lock_);
    if (!entries_) return;
    Entry& e = entries_[clampIndex(index)];
    // Only a sounding note is released: a free entry stays free, and a killed
    // voice, already fading out, must not become stealable again.
    if (e.state != kHeld) return;
    e.releaseTime = now();
    e.velocity = velocity;
    setState(index, kReleased, nullptr);
}

PolyNoteTable_c::Entry& PolyNoteTable_c::freeEntry(int index) {
    const Guard guard(lock_);
    if (!entries_) return none_;
    index = clampIndex(index);
    setState(index, kFree, nullptr);
    return entries_[index];
}

PolyNoteTable_c::Entry& PolyNoteTable_c::killEntry(int index) {
    const Guard guard(lock_);
    if (!entries_) return none_;
    index = clampIndex(index);
    setState(index, kKilled, nullptr);
    return entries_[index];
}

// Counters below are those of the entry's layer object unless said otherwise.
// An entry becomes held only with a layer object, which it then keeps; a free
// entry is never released or killed (it would count as in use nowhere).
void PolyNoteTable_c::setState(int index, int state, Instrument_c* layerObject) {
    const Guard guard(lock_);
    changeState(index, state, layerObject, -1);
}

void PolyNoteTable_c::changeState(int index, int state, Instrument_c* layerObject, int heldElsewhere) {
    if (!entries_ || state < kFree || state > kKilled) return;
    index = clampIndex(index);
    Entry& e = entries_[index];
    const int from = e.state;
    Instrument_c* old = e.layerObject;

    if (state == kHeld) {
        if (!layerObject) return;
        if (from == kHeld) {
            adjustLayer(old, -1, -1);
            adjustLayer(layerObject, 1, 1);
            if (layerObject != old) setOnlyHeld(layerObject, e.channel, heldOnChannelOf(index, heldElsewhere) == 0);
        } else {
            if (from == kFree) {
                ++inUse_;
            } else {
                adjustLayer(old, -1, 0);
            }
            ++held_;
            adjustLayer(layerObject, 1, 1);
            setOnlyHeld(layerObject, e.channel, heldOnChannelOf(index, heldElsewhere) == 0);
        }
        e.layerObject = layerObject;
        e.state = kHeld;
        return;
    }

    if (from == state || from == kFree) return;
    if (from == kHeld) {
        if (held_ > 0) --held_;
        if (state == kFree) {
            if (inUse_ > 0) --inUse_;
            adjustLayer(old, -1, -1);
        } else {
            adjustLayer(old, 0, -1);
        }
    } else if (state == kFree) {
        if (inUse_ > 0) --inUse_;
        adjustLayer(old, -1, 0);
    }
    e.state = state;
}

// ---------------------------------------------------------------- searches

int PolyNoteTable_c::findOldest(int state, int layer, int key, int channel) const {
    int best = -1;
    std::int64_t bestTime = 0;
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if (e.state != state || (layer != kAnyLayer && e.layer != layer) || !keyMatches(e, key) ||
            !channelMatches(e, channel))
            continue;
        const std::int64_t t = state == kReleased ? e.releaseTime : e.startTime;
        if (best < 0 || t < bestTime || (t == bestTime && e.startOrder < entries_[best].startOrder)) {
            best = i;
            bestTime = t;
        }
    }
    return best;
}

int PolyNoteTable_c::heldOnChannelOf(int index, int counted) const {
    return counted >= 0 ? counted : heldOnChannel(entries_[index].channel, index);
}

int PolyNoteTable_c::heldOnChannel(int channel, int except) const {
    int n = 0;
    for (int i = 0; i < count_; ++i)
        if (i != except && entries_[i].state == kHeld && channelMatches(entries_[i], channel)) ++n;
    return n;
}

int PolyNoteTable_c::findActive(int layer, int key, int channel) const {
    const Guard guard(lock_);
    if (!entries_) return -1;
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if ((e.state == kHeld || e.state == kReleased) && e.layer == layer && keyMatches(e, key) &&
            channelMatches(e, channel))
            return i;
    }
    return -1;
}

int PolyNoteTable_c::findFree() const {
    const Guard guard(lock_);
    if (!entries_) return -1;
    for (int i = 0; i < count_; ++i)
        if (entries_[i].state == kFree) return i;
    return -1;
}

int PolyNoteTable_c::likelyNextVoices(int* out, int max) const {
    const Guard guard(lock_);
    if (!entries_ || !out) return 0;
    int n = 0;
    for (int i = 0; i < count_ && n < max; ++i)
        if (entries_[i].state == kFree) out[n++] = i;
    const int firstReleased = n;
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if (e.state != kReleased) continue;
        auto later = [this, &e](int j) {
            const Entry& o = entries_[j];
            return o.releaseTime > e.releaseTime || (o.releaseTime == e.releaseTime && o.startOrder > e.startOrder);
        };
        // Insertion into the released run, kept sorted and cut at max.
        int at = n;
        while (at > firstReleased && later(out[at - 1])) --at;
        if (at >= max) continue;
        for (int j = std::min(n, max - 1); j > at; --j) out[j] = out[j - 1];
        out[at] = i;
        n = std::min(n + 1, max);
    }
    return n;
}

int PolyNoteTable_c::findReusable(int layer, int key, int channel, bool& retrigger) const {
    const Guard guard(lock_);
    retrigger = false;
    if (!entries_) return -1;
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if (e.state == kReleased && e.layer == layer && keyMatches(e, key) && channelMatches(e, channel)) {
            retrigger = true;
            return i;
        }
    }
    return findFree();
}

// Rules of the steal searches, in order; the first that finds a candidate
// decides.
struct PolyNoteTable_c::StealRule {
    int state;
    bool sameKey;
    bool sameLayer;
    bool sameChannel;
};

// The frames are counted in 64 bits, so "oldest" is a plain comparison at
// any length of play. Killed and free entries are never taken.
int PolyNoteTable_c::findByRules(const StealRule* rules, int ruleCount, int layer, int key, int channel) const {
    for (int r = 0; r < ruleCount; ++r) {
        const StealRule& rule = rules[r];
        const int found = findOldest(rule.state, rule.sameLayer ? layer : kAnyLayer, rule.sameKey ? key : kAnyKey,
                                     rule.sameChannel ? channel : kAnyChannel);
        if (found >= 0) return found;
    }
    return -1;
}

int PolyNoteTable_c::findVoiceToSteal(int layer, int key, int channel) const {
    const Guard guard(lock_);
    if (!entries_) return -1;
    static constexpr StealRule kRules[] = {
        {kReleased, true, true, true},     // the same note, releasing
        {kReleased, false, true, true},    // a releasing note of the layer on the channel
        {kHeld, true, true, true},         // the same note, held
        {kHeld, false, true, true},        // a held note of the layer on the channel
        {kReleased, false, false, false},  // any releasing note
        {kHeld, false, false, false},      // any held note
    };
    return findByRules(kRules, 6, layer, key, channel);
}

int PolyNoteTable_c::findOwnVoiceToSteal(int layer, int key, int channel) const {
    static constexpr StealRule kRules[] = {
        {kReleased, true, true, true},    // the same note, releasing
        {kReleased, false, true, true},   // a releasing note of the layer on the channel
        {kHeld, true, true, true},        // the same note, held
        {kHeld, false, true, true},       // a held note of the layer on the channel
        {kReleased, false, true, false},  // a releasing note of the layer on another channel
        {kHeld, false, true, false},      // a held note of the layer on another channel
    };
    return findByRules(kRules, 6, layer, key, channel);
}

int PolyNoteTable_c::freeOldestOfLayer(int layer, int n) {
    const Guard guard(lock_);
    if (!entries_) return -1;
    int last = -1;
    for (int pass = 0; pass < n; ++pass) {
        int index = findOldest(kReleased, layer, kAnyKey, kAnyChannel);
        if (index < 0) index = findOldest(kHeld, layer, kAnyKey, kAnyChannel);
        if (index < 0) break;
        freeEntry(index);
        last = index;
    }
    return last;
}

int PolyNoteTable_c::countHeld(int channel) const {
    const Guard guard(lock_);
    if (!entries_) return 0;
    return heldOnChannel(channel, -1);
}

// ---------------------------------------------------------------- access

const PolyNoteTable_c::Entry& PolyNoteTable_c::getEntry(int index) const {
    const Guard guard(lock_);
    if (!entries_) return none_;
    return entries_[clampIndex(index)];
}

void PolyNoteTable_c::freeEntries(bool* free, int n) const {
    const Guard guard(lock_);
    for (int i = 0; i < n; ++i) free[i] = !entries_ || i >= count_ || entries_[i].state == kFree;
}

NoteC_c PolyNoteTable_c::getNote(int index) const {
    const Guard guard(lock_);
    if (!entries_) return NoteC_c();
    const Entry& e = entries_[clampIndex(index)];
    return NoteC_c(e.key, e.velocity, e.channel);
}

bool PolyNoteTable_c::getEntryNote(int index, int& layer, int& key) const {
    const Guard guard(lock_);
    layer = -1;
    key = -1;
    if (!entries_) return false;
    const Entry& e = entries_[clampIndex(index)];
    if (e.state != kHeld) return false;
    layer = e.layer;
    key = e.key;
    return true;
}

bool PolyNoteTable_c::getLayerEntryKey(int index, int layer, int& key) const {
    const Guard guard(lock_);
    if (!entries_) return false;
    const Entry& e = entries_[clampIndex(index)];
    if (e.state == kFree || e.layer != layer) return false;
    key = e.key;
    return true;
}

// ---------------------------------------------------------------- iteration

int PolyNoteTable_c::findFirstOfLayer(int layer, int& key) {
    const Guard guard(lock_);
    cursor_ = 0;
    return findNextOfLayer(layer, key);
}

int PolyNoteTable_c::findNextOfLayer(int layer, int& key) {
    const Guard guard(lock_);
    key = -1;
    if (!entries_) return kAfterEnd;
    if (inUse_ == 0) {
        cursor_ = kEnd;
        return kNoneInUse;
    }
    if (cursor_ < 0) return kAfterEnd;
    for (int i = cursor_; i < count_; ++i) {
        const Entry& e = entries_[i];
        if (e.state != kFree && e.layer == layer) {
            key = e.key;
            cursor_ = i + 1;
            return i;
        }
    }
    cursor_ = kEnd;
    return kEnd;
}
