/*
 * Multiplies an inner LFO by an inner delay-attack-decay envelope and hands the product on as
 * straight segments of value, slope and tick count. The inner parts write to cells of this object;
 * catchUp moves those cells to the present by the ticks used since the last segment, and
 * combineOutputs builds the next segment from them. Code that changes an inner part in mid-segment
 * therefore calls catchUp first and combineOutputs last. Parameter changes reach the inner parts
 * through parameterChanged.
 */
#include "modules/modulators/AdvLFO.h"

#include <algorithm>

#include "framework/parts/NoteValues.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

constexpr float kTimeCurve = 4.0f;
constexpr float kFrequencyCurve = 4.0f;
constexpr int kWaveformWidth = 6;
// Each name fills exactly kWaveformWidth characters, padded with spaces, in the order of the LFO's
// waveform numbers.
constexpr char kWaveformTable[] = "Sine  TriangSawtooSquareNoise Sam&Ho";
constexpr int kTimeDisplayCut = 4;

// Own parameter -> inner LFO parameter, forwarded as 0..1 positions.
constexpr int kLfoForwards[][2] = {
    {AdvLFO_c::kWaveform, LFOSimp_c::kWaveform}, {AdvLFO_c::kFrequency, LFOSimp_c::kFrequency},
    {AdvLFO_c::kSync, LFOSimp_c::kSync},         {AdvLFO_c::kNoteValue, LFOSimp_c::kNoteValue},
    {AdvLFO_c::kSymmetry, LFOSimp_c::kSymmetry},
};
// Own parameter -> inner envelope parameter.
constexpr int kEnvelopeForwards[][2] = {
    {AdvLFO_c::kDelay, EnvDAD_c::kDelayTime},
    {AdvLFO_c::kAttack, EnvDAD_c::kAttackTime},
    {AdvLFO_c::kDecay, EnvDAD_c::kDecayTime},
};

}  // namespace

AdvLFO_c::AdvLFO_c() {
    lfo_.followTempoInCells(false);
    lfo_.bindOutputs(&lfoValue_, &lfoSlope_, &lfoCount_);
    envelope_.bindOutputs(&envelopeValue_, &envelopeSlope_, &envelopeCount_);
    handedOut_ = std::min(lfoCount_, envelopeCount_);
}

void AdvLFO_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kOnOff].defineSwitch("S0 On/Off", 1);
    p[kWaveform].defineList("Waveform", "", 0, LFOSimp_c::kWaveforms - 1, kWaveformWidth, LFOSimp_c::kTriangle,
                            kWaveformTable);
    p[kFrequency].defineNumber("Frequency", "Hz", kFrequencyCurve, 1, 3200, 2, 100);
    p[kSync].defineSwitch("Sync", 1);
    // The lowest entry must stay "Off": parameterChanged selects the minimum to switch from note
    // values to Hz.
    p[kNoteValue].defineList("Frequency", "Notes", kNoteValueOff, kNoteValueLast, kNoteValueCellWidth, 7,
                             kNoteValueListText);
    p[kDelay].defineNumber("Delay", "sec", kTimeCurve, 0, 10000, 3, 0, kTimeDisplayCut);
    p[kAttack].defineNumber("Attack", "sec", kTimeCurve, 0, 10000, 3, 0, kTimeDisplayCut);
    p[kDecay].defineNumber("Decay", "sec", kTimeCurve, 0, EnvDAD_c::kEndlessDecay, 3, EnvDAD_c::kEndlessDecay,
                           kTimeDisplayCut);
    p[kDecay].setShowMaxInfinite(true);
    p[kSymmetry].defineNumber("Symmetry", "%", 0.0f, 4, 96, 2, 50);
    p[kPhase].defineNumber("Phase", "%", 0.0f, 0, 99, 2, 0);
    p[kKeyTrack].defineNumber("KeyTrack", "%", 0.0f, -100, 100, 0, 0);
    endDefinition();
}

void AdvLFO_c::setSampleRate(float rate) {
    Modulator_c::setSampleRate(rate);
    lfo_.setSampleRate(rate);
    envelope_.setSampleRate(rate);
}

void AdvLFO_c::setTempo(float bpm) {
    if (bound_) catchUp();
    // Kept because Part_c::setTempo overwrites tempo_, and retime needs both the old and the new
    // tempo.
    const float before = tempo_;
    Part_c::setTempo(bpm);
    lfo_.setTempo(bpm);
    envelope_.setTempo(bpm);
    if (!bound_ || !currentParameters_ || tempo_ == before) return;
    lfo_.retime(before, tempo_);
    combineOutputs();
}

// Only the envelope fades; the LFO keeps running beneath it, so the product falls from its present
// value.
void AdvLFO_c::fadeOut() {
    if (!bound_) return;
    catchUp();
    envelope_.fadeOut();
    stage_ = kFadeStage;
    target_ = 0.0f;
    combineOutputs();
}

// The count cell holds the ticks still to play, so handedOut_ less the cell is what has been used:
// 30 handed out and 10 left means 20 ticks to add to both lines. Storing the cell in handedOut_
// makes a second call at the same tick change nothing.
void AdvLFO_c::catchUp() {
    if (handedOut_ < *countCell_) return;
    const std::int32_t elapsed = handedOut_ - *countCell_;
    lfoCount_ -= elapsed;
    envelopeCount_ -= elapsed;
    envelopeValue_ += static_cast<float>(elapsed) * envelopeSlope_;
    lfoValue_ += static_cast<float>(elapsed) * lfoSlope_;
    handedOut_ = *countCell_;
}

void AdvLFO_c::combineOutputs() {
    if (!bound_) return;
    // A segment lasts at least one tick, whatever the inner parts left.
    const std::int32_t n = std::max<std::int32_t>(std::min(lfoCount_, envelopeCount_), 1);
    // The product of two lines is a curve; the segment is the straight line between its end
    // points. With the LFO at 0 rising 0.1 per tick and the envelope at 1 falling 0.05, 10 ticks
    // end at 1 x 0.5, so the slope is 0.05.
    const float value = envelopeValue_ * lfoValue_;
    const float ticks = static_cast<float>(n);
    const float lfoEnd = std::clamp(ticks * lfoSlope_ + lfoValue_, -1.0f, 1.0f);
    const float envelopeEnd = std::clamp(ticks * envelopeSlope_ + envelopeValue_, 0.0f, 1.0f);
    writeValue(value);
    writeSegment((envelopeEnd * lfoEnd - value) / ticks, n);
    handedOut_ = n;
}

void AdvLFO_c::nextSegment() {
    if (!bound_) return;
    catchUp();
    // The segment was as long as the shorter inner one, so often only one part has run out. With
    // 100 LFO ticks and 30 envelope ticks, the LFO still has 70 left here and is not asked.
    if (lfoCount_ < 1) {
        lfo_.setRateModulation(rateModulation_);
        lfo_.nextSegment();
    }
    if (envelopeCount_ < 1) envelope_.nextSegment();
    combineOutputs();
}

void AdvLFO_c::noteOn(int row, Note_c note, bool retrigger, bool legato) {
    if (!bound_) {
        Part_c::noteOn(row, note, retrigger, legato);
        return;
    }
    catchUp();
    Part_c::noteOn(row, note, retrigger, legato);
    if (!currentParameters_) return;
    // Set before the LFO starts, so that its first segment already has the modulated rate.
    lfo_.setRateModulation(rateModulation_);
    lfo_.noteOn(row, note, retrigger, legato);
    envelope_.noteOn(row, note, retrigger, legato);
    const int wave = currentParameters_[kWaveform].intValue();
    if (wave != LFOSimp_c::kNoise && wave != LFOSimp_c::kSampleAndHold)
        lfo_.setPhase(currentParameters_[kPhase].value());
    combineOutputs();
}

int AdvLFO_c::noteStartDraws(int row, bool retrigger, bool legato) const {
    // Counts the LFO's draws alone, and none while unbound, since noteOn then never starts the
    // LFO.
    return bound_ && noteStartRow(row) ? lfo_.noteStartDraws(row, retrigger, legato) : 0;
}

void AdvLFO_c::setPhase(double phase) {
    if (!bound_) return;
    lfo_.setPhase(phase);
    // Holds the envelope cells at 1 for kHoldTicks, so the LFO sounds at full depth without delay
    // or attack.
    envelopeValue_ = 1.0f;
    envelopeSlope_ = 0.0f;
    envelopeCount_ = kHoldTicks;
    combineOutputs();
}

void AdvLFO_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    bool syncReset = false;
    if (index == -1 || index == kSync) {
        Parameter_c* p = parameterRow(row);
        if (p && !p[kSync].isOn()) {
            // Choosing Hz means choosing "Off" in the note-value list; "Sync" stays on.
            p[kNoteValue].setValue(p[kNoteValue].minimum());
            p[kSync].setValue(1);
            syncReset = true;
        }
    }
    // With "Sync" just switched off, index is kSync and the note value would not match it; passing
    // -1, which stands for the whole row, sends it too.
    for (const auto& f : kLfoForwards) {
        // The note value that the reset of "Sync" changed goes with it.
        const int changed = syncReset && f[0] == kNoteValue ? -1 : index;
        forwardParameter(row, changed, f[0], &lfo_, f[1]);
    }
    for (const auto& f : kEnvelopeForwards) forwardParameter(row, index, f[0], &envelope_, f[1]);
}
