// A preview of the editor's window drawn from the skin alone: every
// container's background, the sub-frames its page rules show for chosen
// values, and each control's bitmap (knobs at mid travel, buttons and
// radio cells at their first value). Texts that the controls draw at run
// time are left out. For looking at the skin as a whole while drawing it.
#pragma once

#include <cairo.h>

#include <map>
#include <string>
#include <vector>

#include "tools/skingen/SkinLayout.h"
#include "tools/skingen/SkinTable.h"

namespace skin {

struct PreviewPage {
    std::string name;           // file name without ".png"
    bool backPage = false;      // the back page instead of the main container
    bool large = true;          // the layer strip (else the compact strip and 567 rows)
    std::map<int, int> values;  // page rule map index -> value (0 where not given)
    std::vector<int> panels;    // when given: these containers side by side (two columns), drawn twice the size
};

// The pages drawn by --preview: the main window in both layouts, the back
// page, and the window with each generator, filter, envelope, modulation
// and effect page.
std::vector<PreviewPage> previewPages();

// Draws one page into a PNG file; false when it cannot be written.
bool writePreview(const PreviewPage& page, const std::string& path, const std::vector<SkinEntry>& table,
                  const std::map<int, cairo_surface_t*>& surfaces, const std::vector<PlacedControl>& placed);

}  // namespace skin
