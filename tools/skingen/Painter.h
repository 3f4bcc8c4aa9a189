// Draws the skin's bitmaps with cairo: knob strips, button states, radio
// grids, menu faces, pads, step cells and indicator, the slider handle, the
// wave display face, and the painted backgrounds of the window and panels.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "tools/skingen/Captions.h"
#include "tools/skingen/PixelFont.h"
#include "tools/skingen/SkinLayout.h"
#include "tools/skingen/SkinTable.h"

namespace skin {

// Paints the whole bitmap of one entry (every frame) into a new ARGB surface
// of the entry's size. names are the value names of its states or cells
// (may be empty). The caller destroys the surface.
cairo_surface_t* paintEntry(const SkinEntry& entry, const std::vector<std::string>& names);

// What a background shows besides its body: the captions and titles
// planned for it, the controls of a container that shows it (their display
// boxes, keys and faces are painted under them) and the sub-frames shown
// inside it (painted as recesses).
struct BackgroundArt {
    int background = 0;  // the bitmap whose art this is (129 for the small window too)
    std::vector<Caption> captions;
    std::vector<PlacedControl> controls;
    std::vector<Rect> children;
};

// Paints a background bitmap (kind "background") with its art; the caller
// destroys the surface.
cairo_surface_t* paintBackground(const SkinEntry& entry, const BackgroundArt& art);

// The pointer angle of knob frame n of count frames, in degrees clockwise
// from 12 o'clock, as the knob's circular mouse movement maps it: standard
// knobs sweep -135..+135, the room dial (style "room") -150..+180.
double knobAngle(const std::string& style, int n, int count);

// Draws text in the pixel font with its top-left corner at (x, y), scale
// pixels per font pixel, in the source colour already set on cr.
void drawPixelText(cairo_t* cr, const std::string& text, int x, int y, int scale = 1);


// Writes the surface as a PNG file beside path and renames it over path:
// an older file stays whole until the new one is complete.
bool writeSurfacePng(cairo_surface_t* surface, const std::string& path);

}  // namespace skin
