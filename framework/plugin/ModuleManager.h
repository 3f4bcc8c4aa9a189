// Module files and the module clipboard: the parameters of one part for one
// row (the controller assignments, the arpeggiator pattern) saved to and
// loaded from a file, or copied and pasted between parts of the same kind,
// in this plug-in or another instance in the same process.
//
// A module file ("MOD") is exactly one part chunk: type id, size n (the
// file's length), order, then the row's parameter values; words
// little-endian.
//
// Files and the clipboard come from outside: the type id must be the part's,
// the size must fit the bytes there are and a limit, and the whole chunk is
// checked against the part's parameter set before anything changes, so a
// refused load or paste leaves the part as it was.
//
// Load and save show the file dialog and go on when it has closed: the
// plug-in's idle polls it (pollDialog); one dialog is open at a time, the
// one asked for last (a new load or save closes one still open).
//
// Threads: every command runs on the user-interface side outside any
// parameter write; runCommand posts itself to the idle queue when it is
// called anywhere else. The clipboard is shared by every instance and
// guarded by a lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/plugin/FileDialog.h"

class Part_c;
class Synth;

class ModuleManager_c {
public:
    enum Command { kLoad = 0, kSave = 1, kCopy = 2, kPaste = 3, kInitialise = 4 };
    static constexpr int kClipboardBytes = 16384;
    // The largest module file read: no part chunk of this plug-in is longer.
    static constexpr int kMaxModuleBytes = 4000000;

    explicit ModuleManager_c(Synth* owner);
    virtual ~ModuleManager_c() = default;
    ModuleManager_c(const ModuleManager_c&) = delete;
    ModuleManager_c& operator=(const ModuleManager_c&) = delete;

    // Command 0 load, 1 save (both through the file dialog), 2 copy, 3 paste,
    // 4 initialise the part's row; moduleName names the kind ("ECS",
    // "Arpeggiator") for the dialog and its remembered folder. Nothing
    // without an owner, a part or a name.
    virtual void runCommand(Part_c* part, int row, int command, const char* moduleName);
    // Finishes a load or save whose dialog has closed (user-interface side).
    void pollDialog();
    // True only when the file was read whole and taken by the part.
    virtual bool loadModule(Part_c* part, const char* path, int row);
    // True when the whole part chunk was written (atomically).
    virtual bool saveModule(Part_c* part, const char* path, int row);
    // The part of loadModule after the file was read: checks the image and
    // reads it into the part's row.
    virtual bool loadModuleImage(Part_c* part, const unsigned char* data, std::size_t size, int row);
    virtual bool copyModule(Part_c* part, int row);
    virtual bool pasteModule(Part_c* part, int row);
    // The part's row back to its defaults, with the audio side still.
    void initialiseModule(Part_c* part, int row);

    FileDialog_c& dialog() { return dialog_; }

    // The checks a module file image passes before it is read: its first
    // word is typeId and its size word n lies in 12 .. min(size, limit).
    // Answers n, or -1 when refused.
    static int checkModuleImage(const unsigned char* data, std::size_t size, std::int32_t typeId, int limit);
    // Clears the clipboard (tests).
    static void clearClipboard();

private:
    // Reads a checked part chunk into the part's row with the layer off and
    // its voices stopped (load) or under the layer's program lock alone
    // (paste). False when the set refuses it; nothing changed then.
    bool applyChunk(Part_c* part, int row, const unsigned char* data, int size, bool stopLayer);

    Synth* owner_;
    FileDialog_c dialog_;
    // The load or save waiting for the open dialog.
    Part_c* dialogPart_ = nullptr;
    int dialogRow_ = 0;
    int dialogCommand_ = kLoad;
};
