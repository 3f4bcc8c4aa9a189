/*
 * Builds a container from a corner and a size, refuses null children, and answers ancestry
 * questions by climbing the parent links.
 */
#include "editor/controls/CModulFramePl.h"

using namespace VSTGUI;

CModulFramePl::CModulFramePl(CCoord x, CCoord y, CCoord width, CCoord height, CFrame* frame, CBitmap* background,
                             const char* frameName)
    : CViewContainer(CRect(x, y, x + width, y + height), frame, background), name(frameName) {}

bool CModulFramePl::addView(CView* view) { return view ? CViewContainer::addView(view) : false; }

bool CModulFramePl::isDescendantOf(CView* view) const {
    // The climb compares parents only, so a container is not its own descendant, and a null view
    // gives false.
    const CView* current = this;
    for (;;) {
        CView* parent = current->getParentView();
        if (!parent) return false;
        if (parent == view) return true;
        if (!parent->isContainer() || !static_cast<CViewContainer*>(parent)->isChild(const_cast<CView*>(current)))
            return false;
        current = parent;
    }
}
