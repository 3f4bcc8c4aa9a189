/*
 * Starts a file dialog on a press and hands over its answer, at once or from a later pollChoice,
 * by way of deliver.
 */
#include "editor/controls/CFileDialog3Pl.h"

using namespace VSTGUI;

CFileDialog3Pl::CFileDialog3Pl(const CRect& rect, CControlListenerPl* listener, int tag, Synth* synth)
    : CControlPl(rect, listener, tag), dialog_(synth), plugin(synth) {}

void CFileDialog3Pl::mouse(CDrawContext* context, CPoint&, long) {
    if (dialog_.isOpen()) {
        // The chooser may be behind another window: it comes to the front.
        dialog_.raise();
        return;
    }
    if (dialog_.begin()) deliver(context);
}

void CFileDialog3Pl::pollChoice() {
    if (dialog_.isOpen()) deliver(nullptr);
}

void CFileDialog3Pl::deliver(CDrawContext* context) {
    if (!dialog_.poll()) return;
    chosen_ = dialog_.chosenPath();
    // outText only borrows the characters, so chosen_ must be assigned first and kept unchanged
    // while they are read.
    outText = chosen_.c_str();
    if (!chosen_.empty()) notify(context);
}
