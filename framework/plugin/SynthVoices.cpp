// Turning a layer's note into a sounding voice and ending it again: the zone
// test, the note-on with its conditions, the cross-fade between overlapping
// zones, the note-off, releasing, killing and freeing voices, solo and mute,
// and the layer modes.
//
// Threads: the note operations run on the audio thread inside a layer's
// block; the release and stop operations also from the audio queue, and
// stopLayerVoices on the user-interface side when a layer is reloaded. Every
// operation holds the voice table's lock while it changes a voice's note
// state, so a voice is never started or released while it renders.
#include <algorithm>
#include <bit>
#include <mutex>

#include "framework/globals/SynGloIns.h"
#include "framework/layer/Instrument.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/Synth.h"
#include "framework/voice/Tone.h"

namespace {

using TableLock = PolyNoteTable_c::ScopedLock;

}  // namespace

int Synth::clampLayer(int layer) const { return std::clamp(layer, 0, std::max(dims_.layers - 1, 0)); }

int Synth::layerSetting(int layer, int index) const {
    const ParaSet_c* set = synGloIns_.parameterSet();
    return set ? set->getValue(clampLayer(layer), index) : 0;
}

// The audio side publishes a layer's voice count through an atomic; the
// "NotesOn" parameter takes it on the user-interface side (idle, getChunk),
// so that no parameter set is written from the audio thread.
void Synth::publishVoiceCount(int layer) {
    layer = clampLayer(layer);
    Instrument_c* object = layerTable_ ? layerTable_[layer] : nullptr;
    if (!object || !publishedVoiceCounts_) return;
    publishedVoiceCounts_[layer].store(object->voiceCount());
    refreshLayerVoiceCount(layer);
}

void Synth::publishVoiceCounts() {
    if (!publishedVoiceCounts_) return;
    // A count that has not moved takes no lock (storeLayerSetting).
    for (int layer = 0; layer < dims_.layers; ++layer)
        storeLayerSetting(layer, SynGloIns_c::kNotesOn, publishedVoiceCounts_[layer].load());
}

// ---------------------------------------------------------------- zones

bool Synth::isNoteInZone(int layer, NoteC_c note) {
    if (!isLayerChannel(note.channel, layer)) return false;
    return layerSetting(layer, SynGloIns_c::kNoteLo) <= note.key &&
           note.key <= layerSetting(layer, SynGloIns_c::kNoteHi) &&
           layerSetting(layer, SynGloIns_c::kVeloLo) <= note.velocity &&
           note.velocity <= layerSetting(layer, SynGloIns_c::kVeloHi);
}

float Synth::layerZoneGain(int layer, NoteC_c note) {
    return zoneFade(layer, note, layerSetting(layer, SynGloIns_c::kNoteLo), layerSetting(layer, SynGloIns_c::kNoteHi),
                    layerSetting(layer, SynGloIns_c::kVeloLo), layerSetting(layer, SynGloIns_c::kVeloHi));
}

// The other unmuted layers whose zone of one kind is restricted take part in
// the cross-fade searches: keys 0..127 and velocities 1..127 are unrestricted.
namespace {
struct ZoneKind {
    int lowIndex;
    int highIndex;
    int fullLow;
    int fullHigh;
};
constexpr ZoneKind kKeyZone{SynGloIns_c::kNoteLo, SynGloIns_c::kNoteHi, 0, 127};
constexpr ZoneKind kVelocityZone{SynGloIns_c::kVeloLo, SynGloIns_c::kVeloHi, 1, 127};

// Another layer's zone lo..hi of the kind against the bounds low..high of
// the asking layer's: a zone that holds the low bound moves the low limit
// up to its top, one that holds the high bound the high limit down to its
// bottom.
void narrowZoneLimits(const ZoneKind& kind, int lo, int hi, int low, int high, int& lowLimit, int& highLimit) {
    if (lo == kind.fullLow && hi == kind.fullHigh) return;
    if (lo < low && low <= hi) lowLimit = std::max(lowLimit, hi);
    if (lo <= high && high < hi) highLimit = std::min(highLimit, lo);
}
}  // namespace

float Synth::zoneFade(int layer, NoteC_c note, int keyLow, int keyHigh, int velocityLow, int velocityHigh) {
    const int k = note.key;
    const int v = note.velocity;
    if (k < keyLow || k > keyHigh || v < velocityLow || v > velocityHigh) return 0.0f;
    // The limits of zoneLimit for both edges of both kinds, from one pass
    // over the other layers (a note start asks for all four).
    int l = keyLow - 1, o = keyHigh + 1, r = velocityLow - 1, t = velocityHigh + 1;
    const ParaSet_c* set = synGloIns_.parameterSet();
    for (int i = 0; set && i < dims_.layers; ++i) {
        if (i == layer || set->getValue(i, SynGloIns_c::kMute) != 0) continue;
        narrowZoneLimits(kKeyZone, set->getValue(i, kKeyZone.lowIndex), set->getValue(i, kKeyZone.highIndex), keyLow,
                         keyHigh, l, o);
        narrowZoneLimits(kVelocityZone, set->getValue(i, kVelocityZone.lowIndex),
                         set->getValue(i, kVelocityZone.highIndex), velocityLow, velocityHigh, r, t);
    }
    float g = 1.0f;
    if (keyLow <= k && k <= l) g = static_cast<float>(k - keyLow + 1) / static_cast<float>(l - keyLow + 2);
    if (o <= k && k <= keyHigh) g *= static_cast<float>(keyHigh - k + 1) / static_cast<float>(keyHigh - o + 2);
    if (velocityLow <= v && v <= r)
        g *= static_cast<float>(v - velocityLow + 1) / static_cast<float>(r - velocityLow + 2);
    if (t <= v && v <= velocityHigh)
        g *= static_cast<float>(velocityHigh - v + 1) / static_cast<float>(velocityHigh - t + 2);
    return g;
}

int Synth::zoneLimit(int layer, int bound, bool velocity, bool lowEdge) {
    const ZoneKind& kind = velocity ? kVelocityZone : kKeyZone;
    int lowLimit = bound - 1, highLimit = bound + 1;
    for (int i = 0; i < dims_.layers; ++i) {
        if (i == layer || layerSetting(i, SynGloIns_c::kMute) != 0) continue;
        narrowZoneLimits(kind, layerSetting(i, kind.lowIndex), layerSetting(i, kind.highIndex), bound, bound, lowLimit,
                         highLimit);
    }
    return lowEdge ? lowLimit : highLimit;
}

int Synth::zoneKeyLowLimit(int layer, int bound) { return zoneLimit(layer, bound, false, true); }
int Synth::zoneKeyHighLimit(int layer, int bound) { return zoneLimit(layer, bound, false, false); }
int Synth::zoneVelocityLowLimit(int layer, int bound) { return zoneLimit(layer, bound, true, true); }
int Synth::zoneVelocityHighLimit(int layer, int bound) { return zoneLimit(layer, bound, true, false); }

// ---------------------------------------------------------------- note on and off

int Synth::noteOn(int layer, NoteC_c note, NoteC_c zoneNote) {
    layer = clampLayer(layer);
    Instrument_c* object = instrument(layer);
    if (!object || layerSetting(layer, SynGloIns_c::kMute) != 0 || isLayerBlocked(layer)) return -1;
    note.clamp();
    const int limit = object->voiceMode();
    TableLock locked(noteTable_);
    bool retrigger = false;
    const int voice = noteTable_.allocate(layer, object, limit, note, retrigger, voiceReuse_);
    if (voice < 0) return -1;
    publishVoiceCount(layer);
    editorServices().showPlayedNote(false, note);
    if (object->lastNote(note.channel) == -1) object->setLastNote(note.channel, note.key);
    startVoice(layer, voice, retrigger, zoneNote);
    object->setLastNote(note.channel, note.key);
    return voice;
}

void Synth::startVoice(int layer, int voice, bool retrigger, NoteC_c zoneNote) {
    layer = clampLayer(layer);
    Instrument_c* object = instrument(layer);
    Tone_c* tone = this->voice(voice);
    if (!object || !tone) return;
    const bool legato = object->voiceMode() < 2 && object->legatoSwitch() && object->stolenVoiceWasHeld() && retrigger;
    TableLock locked(noteTable_);
    const NoteC_c note = noteTable_.getNote(voice);
    if (dims_.layers > 1) tone->setVoiceGain(layerZoneGain(layer, zoneNote));
    tone->playNote(layer, note, retrigger, legato);
    ++voicesStartedInBlock_;
    layersStartedInBlock_ |= 1u << layer;
}

void Synth::warmNextVoices(int frames) {
    // One voice every kWarmEveryFrames frames of audio (at most one a
    // block), over as many of the likeliest as the last block that started
    // voices started (at most 24): the next chord of the same size finds its
    // voices warmed, and a small program's own memory is not pushed out by
    // voices it will not take. A block that started a voice has done its
    // share.
    constexpr int kCandidates = 24;
    constexpr int kWarmEveryFrames = 256;
    if (voicesStartedInBlock_ > 0) {
        warmCount_ = std::min(voicesStartedInBlock_, kCandidates);
        voicesStartedInBlock_ = 0;
        warmLayers_ = layersStartedInBlock_;
        layersStartedInBlock_ = 0;
        return;
    }
    warmFramesDue_ += std::max(frames, 0);
    if (warmFramesDue_ < kWarmEveryFrames) return;
    warmFramesDue_ = 0;
    int next[kCandidates];
    const int n = noteTable_.likelyNextVoices(next, warmCount_);
    if (n <= 0) return;
    const unsigned turn = warmTurn_++;
    const Tone_c* tone = voice(next[turn % static_cast<unsigned>(n)]);
    if (!tone) return;
    tone->warmForStart();
    // The rows are shared by the voices: one layer's a block, in turn over
    // the layers the last block with starts started voices on.
    const int layers = std::popcount(warmLayers_);
    if (layers == 0) return;
    unsigned rest = warmLayers_;
    for (int skip = static_cast<int>(turn % static_cast<unsigned>(layers)); skip > 0; --skip) rest &= rest - 1;
    tone->warmRowsForStart(std::countr_zero(rest));
}

void Synth::noteOff(int layer, NoteC_c note) {
    layer = clampLayer(layer);
    if (!instrument(layer)) return;
    NoteC_c shown = note;
    shown.velocity = 0;
    editorServices().showPlayedNote(false, shown);
    TableLock locked(noteTable_);
    const int voice = noteTable_.noteOff(layer, note);
    if (voice < 0) return;
    publishVoiceCount(layer);
    if (Tone_c* tone = this->voice(voice)) tone->noteOff(layer, note);
}

// ---------------------------------------------------------------- ending voices

void Synth::releaseLayerVoices(int layer) {
    layer = clampLayer(layer);
    Instrument_c* object = instrument(layer);
    TableLock locked(noteTable_);
    for (int i = 0; i < noteTable_.count(); ++i) {
        const PolyNoteTable_c::Entry& entry = noteTable_.getEntry(i);
        if (entry.state != PolyNoteTable_c::kHeld || entry.layer != layer) continue;
        const NoteC_c note(entry.key, entry.velocity, entry.channel);
        noteOff(layer, note);
        if (object) object->monoNoteReleased(note);
    }
}

void Synth::releaseAllVoices() {
    {
        TableLock locked(noteTable_);
        for (int i = 0; i < noteTable_.count(); ++i) {
            const PolyNoteTable_c::Entry& entry = noteTable_.getEntry(i);
            if (entry.state != PolyNoteTable_c::kHeld) continue;
            const int layer = entry.layer;
            const NoteC_c note(entry.key, entry.velocity, entry.channel);
            noteOff(layer, note);
            if (Instrument_c* object = instrument(layer)) object->monoNoteReleased(note);
        }
    }
    editorServices().clearPlayedNotes();
}

void Synth::stopAllNotes() {
    for (int l = 0; layerTable_ && l < dims_.layers; ++l) {
        if (!layerTable_[l]) break;
        layerTable_[l]->panic();
    }
    for (int f = 0; fxPartTable_ && f < dims_.fxParts; ++f) {
        if (!fxPartTable_[f]) break;
        fxPartTable_[f]->noteOff(f, Note_c(-1, -1));
    }
    releaseAllVoices();
    {
        TableLock locked(noteTable_);
        noteTable_.reset();
    }
    audioQueue_.purgeQueuedNotes();
}

void Synth::killLayerNotes(int layer) {
    layer = clampLayer(layer);
    TableLock locked(noteTable_);
    for (;;) {
        const int voice = noteTable_.findActive(layer, PolyNoteTable_c::kAnyKey, PolyNoteTable_c::kAnyChannel);
        if (voice < 0) break;
        killVoice(voice);
    }
}

void Synth::killVoice(int voice) {
    if (voice < 0 || voice >= noteTable_.count()) return;
    TableLock locked(noteTable_);
    const int layer = noteTable_.getEntry(voice).layer;
    noteTable_.killEntry(voice);
    if (layer >= 0) publishVoiceCount(layer);
    if (Tone_c* tone = this->voice(voice)) tone->fadeOut();
}

void Synth::freeVoice(int voice) {
    if (voice < 0 || voice >= noteTable_.count()) return;
    TableLock locked(noteTable_);
    const PolyNoteTable_c::Entry before = noteTable_.getEntry(voice);
    noteTable_.freeEntry(voice);
    if (before.layer >= 0) {
        if (Instrument_c* object = instrument(before.layer)) object->onVoiceStolen(voice, before.key);
        publishVoiceCount(before.layer);
    }
}

void Synth::stopLayerVoices(int layer) {
    layer = clampLayer(layer);
    TableLock locked(noteTable_);
    if (noteTable_.inUseCount() == 0) return;
    for (int i = 0; i < noteTable_.count(); ++i) {
        const PolyNoteTable_c::Entry& entry = noteTable_.getEntry(i);
        if (entry.state == PolyNoteTable_c::kFree || entry.layer != layer) continue;
        editorServices().showPlayedNote(false, NoteC_c(entry.key, 0, entry.channel));
        freeVoice(i);
    }
}

bool Synth::layerHoldsVoices(int layer) {
    TableLock locked(noteTable_);
    int key = -1;
    return noteTable_.findFirstOfLayer(layer, key) >= 0;
}

void Synth::refreshLayerVoiceCount(int layer) {
    if (voiceCountEntry_ < 0 || voiceCountDistance_ < 0) return;
    refreshParameterControl(voiceCountEntry_ + layer * voiceCountDistance_, false);
}

// ---------------------------------------------------------------- solo and mute

int Synth::isSoloed(int layer, bool fx) { return fx ? isFxSoloed(layer) : layerSetting(layer, SynGloIns_c::kSolo); }

int Synth::isMuted(int layer, bool fx) { return fx ? isFxMuted(layer) : layerSetting(layer, SynGloIns_c::kMute); }

void Synth::setSoloed(int layer, bool fx, int value) {
    if (fx)
        setFxSoloed(layer, value);
    else
        storeLayerSetting(layer, SynGloIns_c::kSolo, value);
}

void Synth::setMuted(int layer, bool fx, int value) {
    if (fx)
        setFxMuted(layer, value);
    else
        storeLayerSetting(layer, SynGloIns_c::kMute, value);
}

void Synth::applySoloMute(int a, bool soloChanged, int first, int last, bool fx) {
    if (!ready_.load() || a < first || a > last || savedMutes_.empty() || a >= dims_.layers) return;
    first = std::max(first, 0);
    last = std::min(last, dims_.layers - 1);
    if (soloedCount_ == 0 && soloChanged)
        for (int k = first; k <= last; ++k) savedMutes_[static_cast<std::size_t>(k)] = isMuted(k, fx);
    auto countSoloed = [&] {
        int n = 0;
        for (int k = first; k <= last; ++k) n += isSoloed(k, fx) != 0 ? 1 : 0;
        return n;
    };
    int n = countSoloed();
    if (soloChanged) {
        setMuted(a, fx, isSoloed(a, fx) != 0 ? 0 : 1);
    } else if (isMuted(a, fx) != 0) {
        setSoloed(a, fx, 0);
    } else if (n > 0) {
        setSoloed(a, fx, 1);
    }
    n = countSoloed();
    if (n > 0) {
        for (int k = first; k <= last; ++k)
            if (k != a) setMuted(k, fx, isSoloed(k, fx) != 0 ? 0 : 1);
    } else if (soloedCount_ > 0) {
        for (int k = first; k <= last; ++k)
            if (k != a || soloChanged) setMuted(k, fx, savedMutes_[static_cast<std::size_t>(k)]);
    }
    soloedCount_ = n;
    refreshEditor();
}

// ---------------------------------------------------------------- layer modes

void Synth::routeNoteByLayerMode(int layer, NoteC_c note, NoteC_c zoneNote) {
    layer = clampLayer(layer);
    const int choke = layerSetting(layer, SynGloIns_c::kChoke);
    if (choke == 1) {
        killLayerNotes(layer);
        noteOn(layer, note, zoneNote);
        return;
    }
    noteOn(layer, note, zoneNote);
    const int count = dims_.layers;
    if (count < 1) return;
    if (choke == 2) {
        killLayerNotes((layer + count - 1) % count);
    } else if (choke == 3) {
        killLayerNotes((layer + 1) % count);
    } else if (choke >= 4 && choke <= 8) {
        for (int i = 0; i < count; ++i)
            if (i != layer && layerSetting(i, SynGloIns_c::kChoke) == choke) killLayerNotes(i);
    }
}
