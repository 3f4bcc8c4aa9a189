// An area that opens a file dialog when pressed and reports the chosen path
// as its text (nothing when the dialog is cancelled). The dialog stays open
// while the editor goes on: the editor's idle calls pollChoice, which
// reports the answer once the user has closed it (and answered a question
// it asks). A press while it is open opens no second one but brings the
// open one to the front.
// Threads: user-interface thread only.
#pragma once

#include <string>

#include "editor/controls/CControlPl.h"
#include "framework/plugin/FileDialog.h"

class CFileDialog3Pl : public CControlPl {
public:
    CFileDialog3Pl(const VSTGUI::CRect& size, CControlListenerPl* listener, int tag, Synth* plugin);

    void mouse(VSTGUI::CDrawContext* context, VSTGUI::CPoint& where, long buttons = -1) override;
    // Reports the answer of a dialog that has closed since the last call.
    void pollChoice();
    // The factory sets title, filters, mode and remembered folder here.
    FileDialog_c& dialog() { return dialog_; }

protected:
    // Reports the dialog's answer when it has one.
    void deliver(VSTGUI::CDrawContext* context);

    FileDialog_c dialog_;
    Synth* plugin;
    std::string chosen_;
};
