// Captions of the painted backgrounds: a short name for every control,
// placed beside it on the background of its container, and the panel
// titles; and the audit that rejects a caption that overlaps a control,
// another caption, a sub-frame shown over it, or leaves its background.
//
// Text is measured in the skin's pixel font (PixelFont, scale 1): a caption
// box is the text's width by the glyph height.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/skingen/SkinLayout.h"
#include "tools/skingen/SkinTable.h"

namespace skin {

struct Caption {
    int bitmap = 0;  // background it is painted on
    int tag = -1;    // the control it names (the first of a row or column it names together); -1 for a title
    std::string text;
    Rect rect{};     // bitmap pixels, the box of the text

    bool isTitle() const { return tag < 0; }
};

// The host table's name of a map index ("" when it has none).
using NameLookup = std::function<std::string(int mapIndex)>;

// The caption of a control: an editor name for the tags whose host names
// are internal, otherwise the parameter's name without the instance it
// belongs to ("Si Fil 1 Cutoff" -> "CUTOFF"), in capitals.
std::string captionText(int tag, const std::string& parameterName);

// The title painted on a background bitmap (empty for none).
std::string panelTitle(int bitmap);

// A part of a background titled in its top left corner; with a plate, a
// raised group plate painted behind its controls.
struct Section {
    Rect rect;
    const char* title;
    bool plate = true;
};
std::vector<Section> sectionsOf(int bitmap);

struct CaptionPlan {
    std::vector<Caption> captions;
    // Controls that no caption fitted beside ("bitmap B tag T TEXT").
    std::vector<std::string> unplaced;
};

// Places the titles and captions of every background that holds controls.
// Controls of one kind with the same caption in a row or a column share one
// caption.
CaptionPlan planCaptions(const std::vector<PlacedControl>& placed, const std::vector<SkinEntry>& table,
                         const NameLookup& nameOf);

// Every fault of the captions against the controls as placed: one message
// per fault naming the bitmap, the tag and both rectangles. Empty when the
// captions are clean.
std::vector<std::string> auditCaptions(const std::vector<PlacedControl>& placed, const std::vector<Caption>& captions,
                                       const std::vector<SkinEntry>& table);

// The rectangle a labelled knob's value label covers (empty for other kinds).
Rect valueLabelArea(const PlacedControl& control);

bool overlaps(const Rect& a, const Rect& b);

}  // namespace skin
