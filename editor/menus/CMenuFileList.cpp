/*
 * Turns a list of names into menu entries and marks one of them. Every fill asks list() for the
 * source again, so with layer -1 the menu follows the plug-in's current layer, while another layer
 * value keeps the list given at construction. Without a plug-in there is no source, and fill
 * leaves the menu as it was.
 */
#include "editor/menus/CMenuFileList.h"

#include "editor/controls/CControlPl.h"
#include "framework/plugin/Synth.h"
#include "framework/tools/FileList.h"

CMenuFileList::CMenuFileList(const VSTGUI::CRect& size, CControlListenerPl* listener, long tag,
                             VSTGUI::CBitmap* background, FileList_c* list, int layer, Synth* plugin,
                             const char* emptyText, bool folders)
    : COptionMenu(size, listener, tag, background, nullptr, VSTGUI::kCheckStyle) {
    if (!background) setTransparency(true);
    // When this test fails plugin_ stays null, which list() and fill take as nothing to show.
    if ((list || layer == -1) && plugin) {
        list_ = list;
        layer_ = layer;
        plugin_ = plugin;
        folders_ = folders;
        emptyText_ = emptyText ? std::string(emptyText).substr(0, kMaxEmptyText) : std::string();
        setNbItemsPerColumn(kEntriesPerColumn);
    }
}

CMenuFileList::~CMenuFileList() = default;

FileList_c* CMenuFileList::list() const {
    if (!plugin_) return nullptr;
    if (layer_ != -1) return list_;
    const int layer = plugin_->currentLayer();
    return folders_ ? plugin_->layerFolderList(layer) : plugin_->layerPresetList(layer);
}

void CMenuFileList::draw(VSTGUI::CDrawContext* context) { COptionMenu::draw(context); }

void CMenuFileList::fill(int index) {
    FileList_c* names = list();
    if (!names) return;
    removeAllEntry();
    const int count = names->count();
    if (count <= 0) {
        addEntry(emptyText_.c_str());
    } else {
        for (int i = 0; i < count; ++i) {
            const char* name = names->name(i);
            // A null name still gets an entry, so entry positions keep matching list indices.
            addEntry(name ? name : kUnknownName, i);
        }
        // An index past the names leaves no entry current (and none ticked).
        if (index < 0 || index >= count) {
            clearCurrent();
            checkEntryAlone(-1);
            return;
        }
    }
    setCurrent(index);
    checkEntryAlone(index);
}
