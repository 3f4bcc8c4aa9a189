// The codes of the commands that travel through the two queues. A letter is
// the command's type in the queue; the numbers are the codes handleCommand
// answers, which an idle command of that type reaches too ('[' is 91).
#pragma once

namespace cmd {

enum Code : char {
    // ---- audio queue: run at the start of the next block ----
    kZoneNote = 'Q',            // MIDI message to layer a, as a note that passes the layer's zone test
    kPadNote = 'X',             // MIDI message to layer a without the zone test (trigger pads)
    kStopAllNotes = 'R',        // stop every note at once
    kReleaseVoices = 'S',       // a = kAllLayers: release every voice; otherwise layer a's voices
    kControllerFeedback = 'Y',  // b = -1: feedback of every assigned controller; else of map index b in layer a
    kDeferredSetting = 'Z',     // a per-layer setting (a, index b, value in pointer 2) whose lock was busy
    kDeferredController = 'C',  // a controller (channel a, number b, value c) whose assignment table was busy;
                                // midi[0] = 1: it may also complete learning
    kDeferredText = 'B',        // a text write (row a, map index b, text pointer 1, owned) made off the render

    // ---- idle queue: run on the user-interface side ----
    kHostProgramChange = 'I',  // the host's program b (only the newest one waits)
    kSelectLayerPreset = 'J',  // layer a's preset b
    kSelectLayerFolder = 'K',  // layer a's preset folder b
    kParameterReaction = 'L',  // the change reactions of part pointer 1, row a, index b
    kProgramChange = 'M',      // program b from MIDI: the bank program, or layer a's preset
    kSelectBankProgram = 'E',  // bank program b
    kBankChange = 'N',         // folder b from MIDI: the bank folder, or layer a's folder
    kSelectBankFolder = 'F',   // bank folder b
    kFolderSelect = 'H',       // bank folder b from a bank select the audio side took at its frame
    kSelectLayer = 'O',        // make layer a the current layer
    kErrorBox = 'P',           // error box: text pointer 1 (owned), title pointer 2
    kSetPartParameter = 28,    // part pointer 1, row a, index b takes the normalized value at pointer 2
    kDeferredReaction = 'U',   // user-interface reactions of a write made elsewhere (row a, part pointer 1, index b)
    kControllerTableAction = 'T',  // the blocking half of a controller-assignment command (action a)
    kModuleFile = 'G',      // module-file command b (0 load 1 save 2 copy 3 paste 4 init) of part pointer 1, row a
    kFileImport = 'd',      // a file chosen for import: path pointer 1 (owned), part pointer 2, row a, map index b,
                            // parameter c
    kProgramApplied = 'A',  // bank program b was applied on the audio side: finish it here
    kProgramRefused = 'W',  // bank program b was refused on the audio side: say why

    // ---- handleCommand ----
    kPresetKey = 5,          // a key typed in the editor (b): preset stepping keys
    kLoadPresetPath = 13,    // write the current layer's preset load path into map entry a
    kPresetUp = 15,          // next preset of layer a (-1: the current layer)
    kPresetDown = 16,        // previous preset of layer a
    kToggleBackFrame = 51,   // the editor swaps its main and back panels
    kTriggerPad = 61,        // trigger pad a played with the note in the object
    kClearControllers = 62,  // the controller assignments of the controller-clear entry in the current layer
    kLargeView = 63,         // the editor's large layout
    kSmallView = 64,         // the editor's small layout
    kModWheelMoved =
        91,  // '[': a layer's modulation wheel moved (channel a, value b); the product refreshes its editor
};

// Layer argument of kReleaseVoices that means every layer.
inline constexpr int kAllLayers = 255;

}  // namespace cmd
