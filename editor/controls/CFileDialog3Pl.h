// An area that opens a file dialog when pressed and reports the chosen path
// as its text (nothing when the dialog is cancelled).
// Threads: user-interface thread only (the dialog blocks it).
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"
#include "framework/plugin/FileDialog.h"

class CFileDialog3Pl : public CControlPl {
public:
    CFileDialog3Pl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin);

    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // The factory sets title, filters, mode and remembered folder here.
    FileDialog_c& dialog() { return dialog_; }

protected:
    FileDialog_c dialog_;
    Synth* plugin;
    std::string chosen_;
};
