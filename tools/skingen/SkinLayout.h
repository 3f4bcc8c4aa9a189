// The controls of the editor as it places them, in the coordinates of the
// container that receives each one: what the skin generator paints the
// backgrounds around (captions, display boxes, faces) and what the caption
// audit checks against.
//
// placedControls() walks the editor's layout tables the way the editor's
// builders do, from the skin table alone (the generator runs before there is
// a skin to open the editor with); a test holds it equal to the record the
// editor keeps of what it placed (VesprainEditor_c::placedControls).
#pragma once

#include <vector>

#include "product/editor/VesprainLayout.h"
#include "tools/skingen/SkinTable.h"

namespace skin {

using vesprain_layout::ControlKind;
using vesprain_layout::Rect;

using vesprain_layout::kBackContainer;  // the back page: no sub-frame number of its own
using vesprain_layout::PlacedControl;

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
