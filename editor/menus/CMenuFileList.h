// A menu of the names of one of the plug-in's file lists (programs or
// folders), refilled at every refresh of its tag. The current entry carries
// a tick; 26 entries per column of the open list. User-interface thread only.
#pragma once

#include <string>

#include "platform/view/COptionMenu.h"

class FileList_c;
class Synth;
class CControlListenerPl;

class CMenuFileList : public VSTGUI::COptionMenu {
public:
    static constexpr std::size_t kMaxEmptyText = 79;
    static constexpr long kEntriesPerColumn = 26;
    static constexpr const char* kUnknownName = "unknown";

    // layer -1: the plug-in's list of the edited layer (its folder list when
    // folders is set, else its program list) at every fill; otherwise list
    // is the one list shown.
    CMenuFileList(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag, VSTGUI::CBitmap* background,
                  FileList_c* list, int layer, Synth* plugin, const char* emptyText, bool folders = false);
    ~CMenuFileList() override;

    void draw(VSTGUI::CDrawContext* context) override;
    // Rebuilds the entries and shows entry index. An empty list shows the
    // empty text as its only entry; an index past the names lists them with
    // no current entry.
    virtual void fill(int index);

protected:
    // The list shown now.
    FileList_c* list() const;

    FileList_c* list_ = nullptr;
    bool folders_ = false;
    int layer_ = 0;
    Synth* plugin_ = nullptr;
    std::string emptyText_;
};
