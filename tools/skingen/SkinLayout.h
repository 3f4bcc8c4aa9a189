// The controls of the editor as it places them, in the coordinates of the
// container that receives each one: what the skin generator paints the
// backgrounds around (captions, display boxes, faces) and what the caption
// audit checks against.
//
// placedControls() walks the editor's layout tables the way the editor's
// builders do. When the editor keeps its own record of placed controls
// (vesprain_layout::PlacedControl, filled by buildGui), placedControls()
// becomes a copy of that record: the fields below carry the same names.
#pragma once

#include <vector>

#include "product/editor/VesprainLayout.h"
#include "tools/skingen/SkinTable.h"

namespace skin {

using vesprain_layout::ControlKind;
using vesprain_layout::Rect;

// The back container (the back page) has no sub-frame number of its own.
inline constexpr int kBackContainer = 0;

struct PlacedControl {
    int container = 0;  // sub-frame number (176 the main container), kBackContainer for the back page
    ControlKind kind = ControlKind::BindingOnly;
    int tag = 0;
    int bitmap = 0;
    Rect rect{};     // container pixels; sized by the bitmap where the row is; empty for a binding only
    int labelX = 0;  // value label centre of a labelled knob, container pixels
    int labelY = 0;
};

// Every control of every builder, in building order. Rows sized by their
// bitmap take the size from the skin table (an on/off button one image of
// its bitmap, radio buttons half the bitmap); a bitmap missing from the
// table leaves the rectangle empty.
std::vector<PlacedControl> placedControls(const std::vector<SkinEntry>& table);

// The background bitmap of a container: its sub-frame's bitmap, 129 for the
// main container, 255 for the back page; 0 for an unknown number.
int containerBackground(int container);

// The sub-frames shown inside a container, as the rectangles they cover in
// its pixels (every page of a page area, each the size of its bitmap).
std::vector<Rect> childAreas(int container, const std::vector<SkinEntry>& table);

// The entry of an id, or null.
const SkinEntry* findEntry(const std::vector<SkinEntry>& table, int id);

}  // namespace skin
