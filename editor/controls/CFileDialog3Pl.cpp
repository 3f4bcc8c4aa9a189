#include "editor/controls/CFileDialog3Pl.h"

using namespace VSTGUI;

CFileDialog3Pl::CFileDialog3Pl(const CRect& rect, CControlListenerPl* listener, int tag, Synth* synth)
    : CControlPl(rect, listener, tag), dialog_(synth), plugin(synth) {}

void CFileDialog3Pl::mouse(CDrawContext* context, CPoint&, long) {
    chosen_ = dialog_.run();
    outText = chosen_.c_str();
    if (!chosen_.empty()) notify(context);
}
