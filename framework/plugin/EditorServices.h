// What the framework asks of the editor. The plug-in reaches its editor only
// through this interface; while no editor exists (or before the real one is
// installed) a do-nothing twin answers. Calls come from the user-interface
// side, except parameterChanged and showPlayedNote, which may come from any
// thread (the audio thread included) and then only queue their work.
#pragma once

#include "framework/midi/Note.h"

class SynthEditorServices_i {
public:
    virtual ~SynthEditorServices_i() = default;

    // Scheme 0, 1 or 2 sets the control colour; other values change nothing.
    virtual void applyColorScheme(int scheme) = 0;
    // Queues the refresh of the control bound to the tag and its dependants.
    virtual void parameterChanged(int tag, bool immediate) = 0;
    // The next idle redraws every control.
    virtual void requestFullRefresh() = 0;
    virtual void onLayerSelected(int layer) = 0;
    // Shows a played note; velocity 0 shows the key as released.
    virtual void showPlayedNote(bool all, NoteC_c note) = 0;
    virtual void clearPlayedNotes() = 0;
    virtual void toggleBackFrame() = 0;
    virtual void setLargeView(bool large) = 0;
    // The native window that owns the plug-in's dialogs while the editor is
    // open (see os::FileChooserRequest::ownerWindow); null otherwise.
    // User-interface side.
    virtual void* dialogOwnerWindow() { return nullptr; }
    // The windows of the dialog process processId (an open file chooser)
    // are kept above the host's window, and with raise brought to the
    // front. User-interface side.
    virtual void keepDialogInFront(long processId, bool raise) {
        (void)processId;
        (void)raise;
    }
};

class NullEditorServices final : public SynthEditorServices_i {
public:
    void applyColorScheme(int) override {}
    void parameterChanged(int, bool) override {}
    void requestFullRefresh() override {}
    void onLayerSelected(int) override {}
    void showPlayedNote(bool, NoteC_c) override {}
    void clearPlayedNotes() override {}
    void toggleBackFrame() override {}
    void setLargeView(bool) override {}

    static NullEditorServices& instance() {
        static NullEditorServices services;
        return services;
    }
};
