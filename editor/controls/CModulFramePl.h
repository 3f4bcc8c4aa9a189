// The named container of which the editor's main and back containers and
// its numbered sub-frames are made. The name is not copied: it must outlive
// the container (the editor passes literals). Threads: user-interface
// thread only.
#pragma once

#include "platform/view/CView.h"

class CModulFramePl : public VSTGUI::CViewContainer {
public:
    CModulFramePl(VSTGUI::CCoord x, VSTGUI::CCoord y, VSTGUI::CCoord width, VSTGUI::CCoord height,
                  VSTGUI::CFrame* frame, VSTGUI::CBitmap* background, const char* name);

    using VSTGUI::CViewContainer::addView;
    // Adds the view unless it is null.
    bool addView(VSTGUI::CView* view) override;
    // True when view is an ancestor through a chain of containers that each
    // still hold the one below.
    virtual bool isDescendantOf(VSTGUI::CView* view) const;
    const char* getName() const { return name; }

protected:
    const char* name;
};
