// The product's rules on parameter change: they keep dependent parameters in
// step, bind each effect slot's active instance, dispatch the audio routes,
// drive the layers' voice limit, legato and mono-LFO clocks, and force the
// values a reset or a program load must leave.
//
// A rule's own writes go through the part's setters: the part's instances
// recompute, and no change rules run for them.
#include <algorithm>
#include <utility>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"

namespace {

using G = VesprainGlo_c;

constexpr int kEffectType[VesprainInst_c::kSlots] = {G::kEff0Type, G::kEff1Type, G::kEff2Type, G::kEff3Type};
constexpr int kEffectOnSwitch[VesprainInst_c::kSlots] = {G::kEff0On, G::kEff1On, G::kEff2On, G::kEff3On};
constexpr int kRouteParameters[] = {G::kGen0Route, G::kGen1Route, G::kGen2Route, G::kGen3Route, G::kVar0Route,
                                    G::kVar1Route, G::kFx0Route,  G::kFx1Route,  G::kFx2Route};
// Master volume: the level and pan stages' master gain is its gain x 1.41.
constexpr float kMasterGainScale = 1.41f;
// "Main Vol." is kept at -6.0 dB; what it held above that moves into the
// level and pan stage's "Level" (both count 0.2 dB steps).
constexpr int kMainVolumeRest = -30;
// Layers muted by a reset play at -12.0 dB.
constexpr int kResetLevel = -60;
// Release times forced by a reset (clamped to the range's end, 10 s).
constexpr int kResetReleaseTime = 10001;
// "Exactness" 90..100 to the normalized analog drift.
float driftForExactness(int v) {
    if (v <= 90) return 1.0f;
    if (v == 91) return 0.7f;
    if (v >= 100) return 0.0f;
    return static_cast<float>(100 - v) * 0.05f;
}
// Drift time of the voices' oscillators after a program load, in the drift
// generator's segments per second.
constexpr float kProgramDriftRate = 0.0053f;
// The MIDI channel value that means every channel.
constexpr int kAllChannels = 16;
// Curve value 1.00 of the envelopes' curved stages.
constexpr int kStraightCurve = 100;

bool among(int index, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), index) != list.end();
}

// A rule's write through the part's notice, made only where it changes the
// stored value (Parameter_c::changeValue, which counts it as a write either
// way): an equal write would clear the row's mark (a layer whose program
// stands would look changed) and have the part's instances take again what
// they hold.
void writeInt(Part_c& part, int row, int index, int value) {
    Parameter_c* p = part.getParameter(row, index);
    if (!p || !p->definition()) {
        part.setInt(row, index, value);
        return;
    }
    const int before = p->intValue();
    p->changeValue(value);
    if (p->intValue() != before) part.parameterChanged(row, index);
}

void writeNormalized(Part_c& part, int row, int index, float value) {
    const Parameter_c* p = part.getParameter(row, index);
    if (p && p->definition())
        writeInt(part, row, index, p->intOfNormalized(value));
    else
        part.setNormalized(row, index, value);
}

}  // namespace

void Vesprain_c::onParameterChanged(int layer, Part_c* part, int index) {
    {
        const ChangeRuleScope rule;
        Synth::onParameterChanged(layer, part, index);
    }
    if (layer < 0 || layer >= kLayers) {
        onLayerPartChanged(layer, part, index);
        return;
    }
    const bool all = index == -1;
    const int a = layer;
    // A whole layer re-read (a program load among others) may still hold
    // former settings: they move before any rule below reads the row.
    if (all) {
        int moved[VesprainGlo_c::kMostMovedSettings];
        glo_.moveFormerSettings(a, -1, moved);
    }

    // Note names or numbers for the key zone bounds (a re-initialised layer
    // takes the setting as it stands).
    if ((all || (part == &sysGlo_ && index == SysGlo_c::kNoteDisplayType)) && opened_.load()) {
        const bool names = sysGlo_.getInt(0, SysGlo_c::kNoteDisplayType) == 0;
        for (int l = 0; l < kLayers; ++l)
            for (const int bound : {SynGloIns_c::kNoteLo, SynGloIns_c::kNoteHi})
                if (Parameter_c* p = synGloIns_.getParameter(l, bound)) p->setShowNoteName(names);
        // A re-initialised layer has the whole editor refreshed after it
        // (reinitLayer): only the setting's own change refreshes the bounds.
        if (part != nullptr)
            for (const int m : {995, 1002, 1009, 1016, 996, 1003, 1010, 1017}) refreshParameterControl(m, false);
        if (refreshEnabled_) updateDisplayIfAllowed();
    }
    // Layers used: the unmuted layers, kept in layer 0's row.
    if (all || (part == &synGloIns_ && index == SynGloIns_c::kMute)) {
        int muted = 0;
        for (int l = 0; l < kLayers; ++l) muted += synGloIns_.getInt(l, SynGloIns_c::kMute) != 0 ? 1 : 0;
        writeInt(glo_, 0, G::kLayersUsed, kLayers - muted);
    }
    // The synth-wide pitch-bend amounts reach every layer.
    if (all || (part == &synGlo_ && index == SynGlo_c::kPitchBendUpAmount))
        for (int l = 0; l < kLayers; ++l)
            writeInt(synGloIns_, l, SynGloIns_c::kPitchBendUpAmount, synGlo_.getInt(0, SynGlo_c::kPitchBendUpAmount));
    if (all || (part == &synGlo_ && index == SynGlo_c::kPitchBendDownAmount))
        for (int l = 0; l < kLayers; ++l)
            writeInt(synGloIns_, l, SynGloIns_c::kPitchBendDownAmount,
                     synGlo_.getInt(0, SynGlo_c::kPitchBendDownAmount));
    // Master volume: row 0's "Master Vol" drives every layer's output stage.
    if (all || (part == &synGloIns_ && index == SynGloIns_c::kMasterVol)) {
        const float g = synGloIns_.getGain(0, SynGloIns_c::kMasterVol) * kMasterGainScale;
        for (VesprainInst_c& l : layers_) {
            l.levelPan().setMasterGain(g);
            if (l.levelPan().isReady()) l.levelPan().updateParameters(Part_c::kParameterChanged, -1, -1);
        }
    }
    // A multi file saved or loaded: file work, on the user-interface side
    // outside the write that asked for it.
    if (!all && part == &synGlo_ && (index == SynGlo_c::kMultiSave || index == SynGlo_c::kMultiLoad)) {
        if (onUserInterfaceSideUnlocked())
            runMultiFileRule(index);
        else
            postIdleCommand(kDeferredReaction, layer, index, part, nullptr, CmdBuffer_c::kAppend);
        if (index == SynGlo_c::kMultiLoad) {
            onLayerPartChanged(layer, part, index);
            return;
        }
    }

    const bool global = part == &glo_;
    if (all || (global && index == G::kExactness))
        writeNormalized(glo_, a, G::kAnaDri, driftForExactness(glo_.getInt(a, G::kExactness)));
    for (int k = 0; k < 4; ++k)
        if (all || (global && index == G::kSpread0 + k))
            writeNormalized(*voices_[0].part(VesprainTone_c::kAnalog0 + k), a, OscAnalog3_c::kSpread,
                            glo_.getNormalized(a, G::kSpread0 + k));
    for (int s = 0; s < 2; ++s) {
        const int type = s == 0 ? G::kSv0Type : G::kSv1Type;
        const int mode = s == 0 ? G::kSv0Mode : G::kSv1Mode;
        if (all || (global && (index == type || index == mode)))
            writeInt(*voices_[0].part(VesprainTone_c::kSv0 + s), a, FilterSV3_c::kType,
                     2 * glo_.getInt(a, type) + glo_.getInt(a, mode) + 1);
    }
    if (all || (global && std::find(std::begin(kRouteParameters), std::end(kRouteParameters), index) !=
                              std::end(kRouteParameters)))
        applyAudioRoutes(a);
    for (int s = 0; s < VesprainInst_c::kSlots; ++s)
        if (all || (global && index == kEffectType[s])) layers_[a].setActiveEffect(s, glo_.getInt(a, kEffectType[s]));
    for (int s = 0; s < VesprainInst_c::kSlots; ++s)
        if (all || (global && index == kEffectOnSwitch[s])) layers_[a].slotSwitched(s);
    // A filter slot that takes the comb on the user-interface side has its
    // voices' rings before the next note; on the audio side the next idle
    // makes them.
    if ((all || (global && (index == G::kVar0Type || index == G::kVar1Type))) && !os::isAudioThread())
        serviceCombRings();
    for (int k = 0; k < 4; ++k) {
        const bool lfoSwitch = global && index == G::kLfoPerm0 + k;
        const bool lfoRate = part == voices_[0].part(VesprainTone_c::kLfo0 + k) &&
                             among(index, {AdvLFO_c::kFrequency, AdvLFO_c::kNoteValue});
        if (!(all || lfoSwitch || lfoRate)) continue;
        Instrument_c* object = instrument(a);
        if (!object || !layerTable_ || layerTable_[a] != object) continue;
        if (all || lfoSwitch) object->setClockPhase(k, 0.0);
        object->setClockRate(k, layerLfoClockRate(a, k));
    }
    if (all || (global && index == G::kVoices)) {
        const Parameter_c* voicesParameter = glo_.getParameter(a, G::kVoices);
        if (voicesParameter) {
            const int v = voicesParameter->intValue();
            layers_[a].setVoiceMode(v >= voicesParameter->maximum() ? kVoices : v);
        }
    }
    if (all || (global && index == G::kEnvLegato)) layers_[a].setLegato(glo_.getInt(a, G::kEnvLegato) != 0);
    // The chord memory switched off, or off in a re-initialised layer,
    // releases the layer's voices.
    if ((all || (part == &layers_[0].chordMemory() && (index == ChordMem_c::kOnOff || index == ChordMem_c::kMode))) &&
        layers_[0].chordMemory().getInt(a, ChordMem_c::kMode) == 0)
        postAudioCommand(cmd::kReleaseVoices, a, 0, nullptr, nullptr, CmdBuffer_c::kUnique);
    if (all || (global && index == G::kMainVol)) {
        const int v = glo_.getInt(a, G::kMainVol);
        const Parameter_c* mainVolume = glo_.getParameter(a, G::kMainVol);
        const Parameter_c* level = layers_[a].levelPan().getParameter(a, GloVolPan_c::kLevel);
        if (v != kMainVolumeRest && mainVolume && level) {
            glo_.setInt(a, G::kMainVol, kMainVolumeRest);
            // An old program's silent main volume stays silent.
            const bool silent = v <= mainVolume->minimum();
            layers_[a].levelPan().setInt(a, GloVolPan_c::kLevel, silent ? level->minimum() : v - kMainVolumeRest);
        }
    }
    onLayerPartChanged(layer, part, index);
}

void Vesprain_c::onLayerPartChanged(int layer, Part_c* part, int index) {
    if (layer < 0 || layer >= kLayers) return;
    for (int k = 0; k < kWaveRoms; ++k) {
        if (index != -1 && !(part == &waveRoms_[k] && index >= 1 && index <= 5)) continue;
        currentWave_[k].store(waveRoms_[k].displayPicture(layer), std::memory_order_release);
        refreshParameterControl(767 + k, false);
    }
}

void Vesprain_c::resetLayers(int first, int end) {
    Synth::resetLayers(first, end);
    // A layer whose program is read next takes its level and its envelopes
    // from the program, which sets every value of their rows: written here,
    // the rows would only look changed to the program's read.
    const auto readNext = [this](int layer) { return layer < 64 && ((layersResetByPrograms_ >> layer) & 1) != 0; };
    for (int j = std::max(first, 1); j < std::min(end, kLayers); ++j) {
        synGloIns_.setInt(j, SynGloIns_c::kMute, 1);
        if (!readNext(j)) layers_[j].levelPan().setInt(j, GloVolPan_c::kLevel, kResetLevel);
    }
    for (int i = std::max(first, 0); i < std::min(end, kLayers); ++i) {
        if (readNext(i)) continue;
        for (int n = 0; n < 4; ++n) {
            if (Parameter_c* p = voices_[0].part(VesprainTone_c::kFiveStage0 + n)->getParameter(i, Env5s_c::kRelTime))
                p->setValue(kResetReleaseTime);
            else
                return;
        }
        for (int n = 0; n < 4; ++n) {
            if (Parameter_c* p = voices_[0].part(VesprainTone_c::kAdsfr0 + n)->getParameter(i, EnvADSFR_c::kRTime))
                p->setValue(kResetReleaseTime);
            else
                return;
        }
    }
}

void Vesprain_c::onLayerProgramsLoaded(int first, int end) {
    Synth::onLayerProgramsLoaded(first, end);
    // Every voice's oscillators restart their drift; in a program change on
    // the audio side once the change has stopped the voices it ends.
    if (inProgramChangeApply())
        driftsPending_ = true;
    else
        restartDrifts(false);
    synGlo_.setMaximum(0, SynGlo_c::kEditIns, kLayers - 1);
}

void Vesprain_c::onProgramChangeApplied() {
    if (!driftsPending_) return;
    driftsPending_ = false;
    restartDrifts(true);
}

// The drifts restart at the program drift rate. A free voice's drifts, once
// they have that rate, can be left: its next note is a fresh start, which
// sets everything the restart would have (VesprainTone_c::setDrift), and
// nothing reads them before (the apply holds the note table). The drifts,
// cold between notes, are all asked of the cache first, then set in turn.
void Vesprain_c::restartDrifts(bool leaveFreeVoices) {
    bool free[kVoices];
    noteTable_.freeEntries(free, kVoices);
    const bool leaveFree = leaveFreeVoices && driftRatesSet_;
    const auto restarts = [&](int v) { return !(leaveFree && free[v]); };
    for (int v = 0; v < kVoices; ++v)
        if (restarts(v))
            for (int d = 0; d < kDriftsPerVoice; ++d)
                Tone_c::warmMemory(drifts_[v * kDriftsPerVoice + d], sizeof(AnaDrift_c));
    const AnaDrift_c::Rate rate = AnaDrift_c::rateOf(kProgramDriftRate);
    for (int v = 0; v < kVoices; ++v)
        if (restarts(v))
            for (int d = 0; d < kDriftsPerVoice; ++d) drifts_[v * kDriftsPerVoice + d]->setRate(rate);
    driftRatesSet_ = true;
}

double Vesprain_c::layerLfoClockRate(int layer, int k) {
    constexpr double kFramesPerControlTick = 8.0;
    if (glo_.getInt(layer, G::kLfoPerm0 + k) == 0) return 0.0;
    auto* lfo = static_cast<AdvLFO_c*>(voices_[0].part(VesprainTone_c::kLfo0 + k));
    return lfo->innerLfo().phaseIncrement(layer) / kFramesPerControlTick;
}

void Vesprain_c::updateLayerLfoRates() {
    if (!layerTable_ || !glo_.parameterSet()) return;
    for (int a = 0; a < kLayers; ++a) {
        Instrument_c* object = instrument(a);
        if (!object || layerTable_[a] != object) continue;
        for (int k = 0; k < 4; ++k) object->setClockRate(k, layerLfoClockRate(a, k));
    }
}

void Vesprain_c::onLayerProgramLoaded(int a) {
    ParaSet_c* settings = synGloIns_.parameterSet();
    if (!settings || !settings->hasRow(a)) return;
    // Written only where they differ, so that a row that holds them keeps
    // its mark (ParaSet_c::rowMark) and is not read again.
    for (const auto& [index, value] :
         {std::pair{int{SynGloIns_c::kInsChIdx}, kAllChannels}, std::pair{int{SynGloIns_c::kOutputSelection}, 0},
          std::pair{int{SynGloIns_c::kSolo}, 0}})
        if (Parameter_c* p = settings->parameter(a, index)) p->changeValue(value);
    Parameter_c* row = glo_.parameterRow(a);
    if (!row) return;
    row[G::kDmVel].changeValue(1);
    for (const int child : {int{VesprainTone_c::kSimpleLfo0}, VesprainTone_c::kSimpleLfo0 + 1}) {
        Parameter_c* lfo = voices_[0].part(child)->parameterRow(a);
        if (!lfo) return;
        lfo[LFOSimp_c::kWaveform].changeValue(LFOSimp_c::kNoise);  // "Noise"
        lfo[LFOSimp_c::kFrequency].changeValue(1);
    }
    for (int n = 0; n < 8; ++n) {
        Parameter_c* envelope = voices_[0].part(VesprainTone_c::kAdsfr0 + n)->parameterRow(a);
        if (envelope && envelope[EnvADSFR_c::kLogDecay].intValue() == 0) {
            for (const int curve : {EnvADSFR_c::kACurve, EnvADSFR_c::kDCurve, EnvADSFR_c::kFCurve, EnvADSFR_c::kRCurve})
                envelope[curve].setValue(kStraightCurve);
            envelope[EnvADSFR_c::kLogDecay].setValue(1);
        }
    }
}
