/*
 * Defines the per-layer settings and builds the text table that names the plug-in's outputs. The
 * constructor clamps its counts first and then packs the output names into a buffer owned by the
 * object; defineParameters later derives the output range from the same counts and hands that
 * buffer to the list entry. Range and table therefore agree as long as both come from outputs().
 */
#include "framework/globals/SynGloIns.h"

#include <algorithm>
#include <cstddef>

#include "framework/globals/SynGlo.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// " - " off, "me " this layer, "prv" / "nxt" the neighbouring layers, " 1 " ... " 9 " groups.
constexpr const char* kChokeTable = " - me prvnxt 1  2  3  4  5  6  7  8  9 ";
// The same cells as stored by older programs.
constexpr const char* kChokeOldTable = "0  X  P  N  1  2  3  4  5xx6xx7xx8xx9xx";
// Both tables hold 13 cells in the same order, so an index means the same in either: index 8 is "
// 5 " in the current table and "5xx" in the old one. No count is passed with this array; the null
// entry ends it.
constexpr const char* const kChokeAlternatives[] = {kChokeOldTable, nullptr};
constexpr int kChokeCells = 13;

// Writes exactly three characters and no terminator: kind 'S' with number 12 gives "S12". The
// number must be 0 to 99, since 100 would make the tens character '0' + 10, which is no digit.
void putOutputCell(char* cell, char kind, int number) {
    cell[0] = kind;
    cell[1] = static_cast<char>('0' + number / 10);
    cell[2] = static_cast<char>('0' + number % 10);
}

}  // namespace

SynGloIns_c::SynGloIns_c(int hostPrograms, int stereoOutputs, int monoOutputs)
    : hostPrograms_(std::max(hostPrograms, 1)),
      stereoOutputs_(std::clamp(stereoOutputs, 0, kMaxOutputsPerKind)),
      monoOutputs_(std::clamp(monoOutputs, 0, kMaxOutputsPerKind)) {
    // With 2 stereo outputs and 1 mono output this is 3 cells x 3 + 1 = 10 bytes, filled as
    // "S01S02M01" and a zero. Without outputs one cell is still allocated, so the list keeps a
    // valid entry 0.
    const int cells = std::max(outputs(), 1);
    const auto size = static_cast<std::size_t>(cells) * kOutputCellWidth + 1;
    outputTable_ = std::make_unique<char[]>(size);  // zero-filled: an unused cell is empty
    char* cell = outputTable_.get();
    for (int n = 1; n <= stereoOutputs_; ++n, cell += kOutputCellWidth) putOutputCell(cell, 'S', n);
    // The cell pointer carries on from the stereo loop, which puts the mono names directly behind
    // the stereo ones; numbering restarts at 1.
    for (int n = 1; n <= monoOutputs_; ++n, cell += kOutputCellWidth) putOutputCell(cell, 'M', n);
}

void SynGloIns_c::defineParameters(ParaSet_c** setSlot, int rows) {
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    // Without outputs this would be -1, so it is held at 0 to match the one empty cell of the
    // table.
    const int lastOutput = std::max(outputs() - 1, 0);
    // Only row 0 is filled in here; the requested row count goes to beginDefinition.
    Parameter_c* p = set_->row(0);
    defineVersion(p[kVersion]);
    p[kProgram].defineNumber("Program", "", 0.0f, 0, hostPrograms_ - 1, 0, 0);
    p[kUnusedSwitch].defineSwitch("Unused", 1);
    p[kUnusedOutput].defineNumber("unused ", "", 0.0f, 0, lastOutput, 0, 0);
    p[kMute].defineSwitch("Mute", 0);
    p[kSolo].defineSwitch("Solo", 0);
    p[kNotesOn].defineNumber("NotesOn", "", 0.0f, 0, 8, 0, 0);
    p[kChoke].defineList("Choke", "", 0, kChokeCells - 1, kChokeCellWidth, 0, kChokeTable, kChokeAlternatives);
    p[kInsChIdx].defineChannel("InsChIdx", 0, 16, 16);
    p[kUnnamedNumber].defineNumber("", "", 0.0f, -99999999, 99999999, 0, 0);
    p[kEdited].defineSwitch("Edited", 0);
    p[kLegato].defineSwitch("Legato", 0);
    p[kPitchBendUpAmount].defineNumber("Pitch Bend Up Amount", "semitones", 0.0f, 0, 24, 0, 2);
    p[kUnusedText].defineText("Unused", false, false, nullptr);
    p[kPresetLoadPath].defineText("Preset Load Path", false, false, nullptr);
    p[kPresetSavePath].defineText("Preset Save Path", false, false, nullptr);
    p[kGlobalDisplay].defineText("Global Display", false, false, nullptr);
    p[kTrigger].defineNote("Trigger", 0, 127, 0, 36);
    p[kBank].defineNumber("Bank", "", 0.0f, 0, 127, 0, 0);
    p[kNoteLo].defineNote("Note Lo", 0, 127, 0, 0);
    p[kNoteHi].defineNote("Note Lo", 0, 127, 0, 127);
    // Velocities start at 1 because a MIDI note-on with velocity 0 counts as a note-off.
    p[kVeloLo].defineNumber("Velo Lo", "", 0.0f, 1, 127, 0, 1);
    p[kVeloHi].defineNumber("Velo Hi", "", 0.0f, 1, 127, 0, 127);
    p[kNoteFade].defineNumber("Note Fade", "", 0.0f, -24, 24, 0, 0);
    p[kVeloFade].defineNumber("Velo Fade", "", 0.0f, -127, 127, 0, 0);
    p[kPitchBendDownAmount].defineList("Pitch Bend Down Amount", "semitones", -1, 24, SynGlo_c::kPitchBendDownWidth, -1,
                                       SynGlo_c::kPitchBendDownTable);
    p[kReceiveModWheel].defineSwitch("Receive Mod Wheel", 1);
    p[kReceivePitchwheel].defineSwitch("Receive Pitchwheel", 1);
    p[kReceiveAftertouch].defineSwitch("Receive Aftertouch", 1);
    p[kReceiveSustainPed].defineSwitch("Receive SustainPed", 1);
    p[kMasterVol].defineDecibel("Master Vol", -24, 6, 0, true);
    // Values count through the stereo cells first: with 2 stereo outputs and 1 mono output, 0 is
    // "S01" and 2 is "M01".
    p[kOutputSelection].defineList("Output Selection", "", 0, lastOutput, kOutputCellWidth, 0, outputTable_.get());
    p[kMidiModWheel].defineNumber("MIDI Mod Wheel", "", 0.0f, 0, 127, 0, 0);
    endDefinition();
}
