/*
 * Fills the single row of plug-in-wide settings with names, ranges, defaults and, for the lists,
 * tables of packed cell texts. Both define methods end in defineGlobalParameters, where
 * beginDefinition decides whether there is anything to define and endDefinition closes the work.
 * The constructor's output count has to be in place before that, because it becomes the upper
 * limit of two entries.
 */
#include "framework/globals/SynGlo.h"

#include <algorithm>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// Adjacent literals join into one string with no separator, so only the cell width splits it: "Pan
// ", "Level" and "Tune " start at offsets 0, 5 and 10. The padding blanks count; dropping one
// would shift every cell after it.
constexpr const char* kDqInsMpdTable =
    "Pan  Level"
    "Tune ";                                                            // width 5
constexpr const char* kKnobMovementTable = "Circular Linear KitVers5";  // width 8
constexpr const char* kSampleDisplayTable = "Off Norm";                 // width 4
constexpr const char* kMidiCcModeTable = "receive onlyreceive+send";    // width 12

}  // namespace

// The output ranges start at 0, so a negative count would put their maximum below their minimum.
SynGlo_c::SynGlo_c(int outputs) : outputs_(std::max(outputs, 0)) {}

void SynGlo_c::defineParameters(ParaSet_c** setSlot, int) { defineGlobalParameters(setSlot); }

void SynGlo_c::defineGlobalParameters(ParaSet_c** setSlot) {
    if (!beginDefinition(setSlot, 1, kParameterCount)) return;
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kEditIns].defineNumber("Edit Ins", "", 0.0f, 0, 64, 0, 0);
    p[kUndoRedo].defineSwitch("Undo/Redo", 0);
    // In tenths of a hertz the limits are 415.3 and 466.2 Hz, about one semitone below and above
    // the default of 440.0 Hz.
    p[kGloTune].defineNumber("Glo Tune", "", 0.0f, 4153, 4662, 1, 4400);
    p[kCcAssignActive].defineSwitch("CCAssignActive", 0);
    p[kSavedOrLoadedPresets].defineSwitch("Saved or Loaded Presets", 0);
    p[kCpuLoad].defineNumber("CPU Load", "%", 0.0f, 0, 1000, 1, 0);
    p[kSrFactor].defineNumber("SRFactor", "", 0.0f, 10, 100, 2, 100);
    p[kVelCurve].defineNumber("VelCurve", "", 0.0f, 0, 9, 0, 5);
    p[kAutomatik1].defineSwitch("Automatik 1", 0);
    // Key 60 at velocity 100 is held as 60 x 1000 + 100 = 60100.
    p[kKeyboard].defineNumber("keyboard", "", 0.0f, 0, 1000000, 0, 0);
    p[kStereoOuts].defineNumber("Stereo Outs", "", 0.0f, 0, outputs_, 0, 1);
    p[kMonoOuts].defineNumber("Mono Outs", "", 0.0f, 0, outputs_, 0, 0);
    p[kDqInsMpd].defineList("DQ Ins MPD", "", 0, 2, 5, 0, kDqInsMpdTable);
    p[kKnobMovement].defineList("", "", 0, 2, 8, 0, kKnobMovementTable);
    p[kUnnamedSwitch].defineSwitch("", 0);
    p[kGenerationRange].defineNumber("Generation Range", "%", 4.0f, 0, 100, 2, 5);
    p[kEcsSavePath].defineText("ECS Save Path", false, false, nullptr);
    p[kEcsLoadPath].defineText("ECS Load Path", false, false, nullptr);
    p[kVersionString].defineText("Version string to display", false, false, nullptr);
    p[kSystemErrorCode].defineNumber("System Error Code", "", 0.0f, 0, 65535, 0, 0);
    p[kSynthEdited].defineSwitch("SynthEdited", 0);
    p[kChoke].defineSwitch("Choke", 1);
    p[kSampleDisplay].defineList("Sample Display", "", 0, 1, 4, 0, kSampleDisplayTable);
    p[kKitNameDisplay].defineText("Kit Name Display", true, true, nullptr);
    p[kEditPage].defineNumber("Edit Page", "", 0.0f, 0, 99, 0, 0);
    p[kProgram].defineNumber("Program", "", 0.0f, 0, 127, 0, 0);
    p[kBank].defineNumber("Bank", "", 0.0f, 0, 127, 0, 0);
    p[kMasterVol].defineDecibel("Master Vol", -24, 6, 0, true);
    p[kMultiSave].defineText("Multi Save", false, false, nullptr);
    p[kMultiLoad].defineText("Multi Load", false, false, nullptr);
    p[kPitchBendUpAmount].defineNumber("Pitch Bend Up Amount", "semitones", 0.0f, 0, 24, 0, 2);
    // The range starts at -1, so a value's cell is value + 1: "link" is at offset 0 and 2
    // semitones is cell 3, at offset 12. A new set starts linked to the up amount.
    p[kPitchBendDownAmount].defineList("Pitch Bend Down Amount", "semitones", -1, 24, kPitchBendDownWidth, -1,
                                       kPitchBendDownTable);
    p[kMidiCcMode].defineList("MIDI CC Mode", "", 0, 1, 12, 1, kMidiCcModeTable);
    endDefinition();
}
