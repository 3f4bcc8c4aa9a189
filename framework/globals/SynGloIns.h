// The per-layer globals: one row per layer program slot holding the layer's
// program and bank selection, mute and solo, MIDI channel, key and velocity
// zone, transpose, pitch-bend ranges, receive switches, level and output.
// Saved and restored with banks as "SYG1" part chunks (one per layer); the
// part registry binds it as row 1.
//
// Threads: defined on the user-interface side at open. Values are read and
// written like every part's (Part_c): writers hold the layer's parameter lock
// or run while loading has stopped the audio thread.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class SynGloIns_c : public Part_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kProgram = 1,
        kUnusedSwitch = 2,  // "Unused"
        kUnusedOutput = 3,  // "unused " (0 ... outputs - 1)
        kMute = 4,
        kSolo = 5,
        kNotesOn = 6,   // the layer's sounding voice count
        kChoke = 7,     // layer-mode routing
        kInsChIdx = 8,  // MIDI channel 0 ... 15, 16 = all
        kUnnamedNumber = 9,
        kEdited = 10,
        kLegato = 11,
        kPitchBendUpAmount = 12,  // semitones
        kUnusedText = 13,         // "Unused"
        kPresetLoadPath = 14,
        kPresetSavePath = 15,
        kGlobalDisplay = 16,
        kTrigger = 17,  // MIDI key
        kBank = 18,
        kNoteLo = 19,  // key zone, lowest MIDI key
        kNoteHi = 20,  // key zone, highest MIDI key (its shown name repeats "Note Lo")
        kVeloLo = 21,
        kVeloHi = 22,
        kNoteFade = 23,  // the layer's transpose in semitones
        kVeloFade = 24,
        kPitchBendDownAmount = 25,  // semitones; -1 = "link" (same as up)
        kReceiveModWheel = 26,
        kReceivePitchwheel = 27,
        kReceiveAftertouch = 28,
        kReceiveSustainPed = 29,
        kMasterVol = 30,        // 0.2 dB steps
        kOutputSelection = 31,  // 0 ... outputs - 1: the stereo outputs, then the mono outputs
        kMidiModWheel = 32,
        kParameterCount = 33,
    };

    // Output numbers are shown with two digits: each count is limited to this.
    static constexpr int kMaxOutputsPerKind = 99;
    static constexpr int kOutputCellWidth = 3;
    static constexpr int kChokeCellWidth = 3;

    // hostPrograms: the maximum of "Program" is hostPrograms - 1.
    // stereoOutputs, monoOutputs: the "Output Selection" cells "S01" ... then
    // "M01" ..., built here; each count is clamped to 0 ... 99. Without any
    // output the list has one empty cell.
    SynGloIns_c(int hostPrograms, int stereoOutputs, int monoOutputs);

    std::int32_t getTypeId() const override { return typeIdOf("SYG1"); }
    // Creates the set with `rows` rows (one per layer program slot) when
    // *setSlot is empty (owned by this part), attaches to it otherwise, and
    // defines the parameters when the set is not defined yet. The set then
    // points at this part's "Output Selection" table: a set this part defines
    // must not outlive it.
    void defineParameters(ParaSet_c** setSlot, int rows) override;

    int hostPrograms() const { return hostPrograms_; }
    int stereoOutputs() const { return stereoOutputs_; }
    int monoOutputs() const { return monoOutputs_; }
    int outputs() const { return stereoOutputs_ + monoOutputs_; }
    // The packed "Output Selection" cells, outputs() x 3 characters (one empty
    // cell without outputs) and a terminator.
    const char* outputSelectionTable() const { return outputTable_.get(); }

private:
    int hostPrograms_ = 1;
    int stereoOutputs_ = 0;
    int monoOutputs_ = 0;
    std::unique_ptr<char[]> outputTable_;
};
