// The synth globals: one row of plug-in-wide settings (global tuning, the
// edited layer, bank and program selection, pitch-bend ranges, MIDI
// controller mode and a number of stored-only values). Saved and restored
// with banks as the "SYG0" part chunk; the part registry binds it as row 0.
//
// Threads: defined on the user-interface side at open. Values are read and
// written like every part's (Part_c): writers hold the parameter lock or run
// while loading has stopped the audio thread.
#pragma once

#include <cstdint>

#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class SynGlo_c : public Part_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kEditIns = 1,  // the layer being edited
        kUndoRedo = 2,
        kGloTune = 3,  // tuning reference in 0.1 Hz: 4400 = 440.0 Hz
        kCcAssignActive = 4,
        kSavedOrLoadedPresets = 5,
        kCpuLoad = 6,  // 0.1 %
        kSrFactor = 7,
        kVelCurve = 8,
        kAutomatik1 = 9,
        kKeyboard = 10,  // editor keyboard note: key x 1000 + velocity
        kStereoOuts = 11,
        kMonoOuts = 12,
        kDqInsMpd = 13,
        kKnobMovement = 14,     // unnamed list "Circular" / " Linear " / "KitVers5"; not read
        kUnnamedSwitch = 15,    // unnamed switch; not read
        kGenerationRange = 16,  // randomisation amount in 0.01 steps
        kEcsSavePath = 17,
        kEcsLoadPath = 18,
        kVersionString = 19,
        kSystemErrorCode = 20,
        kSynthEdited = 21,
        kChoke = 22,
        kSampleDisplay = 23,
        kKitNameDisplay = 24,
        kEditPage = 25,
        kProgram = 26,
        kBank = 27,
        kMasterVol = 28,  // 0.2 dB steps
        kMultiSave = 29,
        kMultiLoad = 30,
        kPitchBendUpAmount = 31,    // semitones
        kPitchBendDownAmount = 32,  // semitones; -1 = "link" (same as up)
        kMidiCcMode = 33,           // 0 receive only, 1 receive and send feedback
        kParameterCount = 34,
    };

    // Cells of "Pitch Bend Down Amount" (width 4) for -1 ... 24: "link", then
    // the semitones right-aligned in three characters and a blank. The
    // per-layer globals use the same table.
    static constexpr int kPitchBendDownWidth = 4;
    static constexpr const char* kPitchBendDownTable =
        "link"
        "  0   1   2   3   4   5   6   7   8   9 "
        " 10  11  12  13  14  15  16  17  18  19 "
        " 20  21  22  23  24 ";

    // outputs: stereo + mono outputs of the plug-in, the maximum of
    // "Stereo Outs" and "Mono Outs" (a negative count is taken as 0).
    explicit SynGlo_c(int outputs);

    std::int32_t getTypeId() const override { return typeIdOf("SYG0"); }
    // Creates the one-row set when *setSlot is empty (owned by this part),
    // attaches to it otherwise, and defines the parameters when the set is
    // not defined yet.
    void defineGlobalParameters(ParaSet_c** setSlot) override;
    // One row whatever rows says: forwards to defineGlobalParameters.
    void defineParameters(ParaSet_c** setSlot, int rows) override;

    int outputs() const { return outputs_; }

private:
    int outputs_ = 0;
};
