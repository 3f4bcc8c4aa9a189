/*
 * Composes finished skin bitmaps into preview pictures, either a whole window page or a sheet of
 * separate panels at double size. previewPages lists the pages with the parameter values that
 * decide which sub-frames show, and writePreview renders one of them to a PNG. Both kinds of
 * picture go through Drawer::container, which paints a background, descends into the sub-frames
 * picked by the page rules and then puts the controls on top. The bitmaps in surfaces are only
 * read and stay the caller's.
 */
#include "tools/skingen/Preview.h"

#include <algorithm>

#include "tools/skingen/Painter.h"

namespace skin {

namespace {

namespace vl = vesprain_layout;

// Draws image frame of a bitmap (frames stacked vertically) into rect.
void drawFrame(cairo_t* cr, cairo_surface_t* bitmap, int frameHeight, int frame, const Rect& r) {
    // The bitmap is shifted up so that the wanted frame starts at the top of r, and the clip hides
    // the other frames. With frames 40 high, frame 2 in a rect at top 100 puts the bitmap's origin
    // at 20. Save and restore keep the clip from reaching later drawing.
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, bitmap, r.left, r.top - frame * frameHeight);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Holds references only, so it must not outlive the arguments of writePreview it is built from.
struct Drawer {
    const PreviewPage& page;
    const std::vector<SkinEntry>& table;
    const std::map<int, cairo_surface_t*>& surfaces;
    const std::vector<PlacedControl>& placed;

    cairo_surface_t* surface(int id) const {
        const auto it = surfaces.find(id);
        return it == surfaces.end() ? nullptr : it->second;
    }

    // Draws a control in a typical state, in the coordinates of its container. A control whose
    // bitmap has no table entry or no surface is left out without failing the page.
    void control(cairo_t* cr, const PlacedControl& c) const {
        const SkinEntry* e = findEntry(table, c.bitmap);
        cairo_surface_t* s = surface(c.bitmap);
        if (!e || !s) return;
        switch (c.kind) {
            case ControlKind::PlainKnob:
            case ControlKind::LabelledKnob:
            case ControlKind::SmallKnob:
            case ControlKind::RoomDial:
                // The middle frame shows the knob at the centre of its sweep: of 101 frames, frame
                // 50.
                drawFrame(cr, s, e->frameHeight(), e->frames / 2, c.rect);
                break;
            case ControlKind::RadioButtons: {
                // The first cell selected: the selected image's first cell over the normal image.
                drawFrame(cr, s, e->height / 2, 0, c.rect);
                // The bitmap holds two images of the full grid, one above the other. Both are
                // drawn from the same origin, so narrowing the rect to the first cell cuts that
                // cell out of the selected image; a grid 90 wide with 3 columns gives a cell 30
                // wide.
                const Rect cell{c.rect.left, c.rect.top, c.rect.left + c.rect.width() / e->columns,
                                c.rect.top + c.rect.height() / e->rows};
                drawFrame(cr, s, e->height / 2, 1, cell);
                break;
            }
            case ControlKind::StepBar:
                for (int i = 0; i < vl::kStepBarCells; ++i) {
                    const Rect cell{c.rect.left + i * e->width, c.rect.top, c.rect.left + (i + 1) * e->width, c.rect.bottom};
                    // Odd cells take the second image, so the bar shows both states side by side.
                    drawFrame(cr, s, e->height / 2, i % 2, cell);
                }
                break;
            case ControlKind::Slider: {
                // The handle is centred across its track and placed at the top end: a 12 pixel
                // handle in a 20 pixel rect starts 4 pixels in.
                const int x = c.rect.left + (c.rect.width() - e->width) / 2;
                drawFrame(cr, s, e->height, 0, {x, c.rect.top, x + e->width, c.rect.top + e->height});
                break;
            }
            case ControlKind::StepGrid:
                break;
            case ControlKind::Legend:
                drawFrame(cr, s, e->frameHeight(), c.image, c.rect);
                break;
            default:
                drawFrame(cr, s, e->frameHeight(), 0, c.rect);
                break;
        }
    }

    // The sub-frames a container shows: the pick of every page rule that
    // names it, and the layout's strip in the main container.
    std::vector<int> shownIn(int container) const {
        std::vector<int> shown;
        if (container == vl::kMainContainer) shown.push_back(page.large ? vl::kLayerStrip : vl::kCompactStrip);
        for (const vl::PageRuleDef& rule : vl::pageRules()) {
            if (rule.container != container) continue;
            const auto it = page.values.find(rule.mapIndex);
            // A page lists only the values it needs; a map index it doesn't mention counts as 0.
            shown.push_back(rule.pick(it == page.values.end() ? 0 : it->second));
        }
        return shown;
    }

    // Child positions are relative to their container, so the translations add up through the
    // recursion and each level restores its own. Controls are painted last, or the sub-frame
    // backgrounds could cover them. The recursion ends at containers that show no sub-frames, so
    // the page rules must not form a cycle.
    void container(cairo_t* cr, int number, int x, int y) const {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        const int bitmap = containerBackground(number);
        if (cairo_surface_t* s = surface(bitmap)) {
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
        }
        for (int child : shownIn(number)) {
            const vl::SubFrameDef* f = vl::findSubFrame(child);
            if (f) container(cr, child, f->x, f->y);
        }
        for (const PlacedControl& c : placed)
            if (c.container == number) control(cr, c);
        cairo_restore(cr);
    }
};

}  // namespace

// The braces give the name, the back page flag, the large layout flag, the values by map index and
// the panels. A page with panels becomes a sheet, and its layout flag then matters only if the
// main container is among them.
std::vector<PreviewPage> previewPages() {
    std::vector<PreviewPage> pages;
    pages.push_back({"main-large", false, true, {}, {}});
    pages.push_back({"main-small", false, false, {}, {}});
    pages.push_back({"back-page", true, false, {}, {}});
    const char* generatorKinds[] = {"analog", "digital", "noise", "input"};
    // Starts at 1 because value 0 is what unset indices fall back to, which main-large already
    // shows. The first name in the array only keeps the others aligned with their values.
    for (int k = 1; k < 4; ++k)
        pages.push_back({std::string("generators-") + generatorKinds[k], false, true, {{454, k}, {459, k}}, {}});
    pages.push_back({"generators-34", false, true, {{914, 1}, {464, 1}, {469, 2}}, {}});
    for (int k = 1; k < 4; ++k) pages.push_back({"filters-" + std::to_string(k), false, true, {{474, k}, {477, k}}, {}});
    pages.push_back({"envelope-5stage", false, true, {{481, 1}}, {}});
    pages.push_back({"envelope-sync", false, true, {{606, 1}}, {}});
    pages.push_back({"matrix", false, true, {{917, 4}}, {}});
    pages.push_back({"arpeggiator", false, true, {{917, 5}}, {}});
    for (int k = 1; k < vl::kEffectKindCount; ++k)
        pages.push_back({"effect-" + std::to_string(k), false, true, {{489, k}}, {}});
    pages.push_back({"effect-slot-4", false, true, {{918, 3}}, {}});
    PreviewPage effects{"panels-effects", false, true, {}, {}};
    for (int k = 0; k < vl::kEffectKindCount; ++k) effects.panels.push_back(vl::effectPanelSubFrame(k, 0));
    pages.push_back(effects);
    pages.push_back({"panels-generators", false, true, {}, {5, 6, 17, 18, 25, 26, 29, 13, 30, 34}});
    pages.push_back({"panels-filters", false, true, {}, {38, 40, 42, 44, 39, 41, 43, 45}});
    pages.push_back({"panels-modulation", false, true, {{606, 1}}, {78, 54, 118, 122, 123, 46}});
    return pages;
}

// Returns false when a needed table entry is missing or the PNG can't be written. The entry checks
// come before the output surface is created, so the early returns have nothing to release.
bool writePreview(const PreviewPage& page, const std::string& path, const std::vector<SkinEntry>& table,
                  const std::map<int, cairo_surface_t*>& surfaces, const std::vector<PlacedControl>& placed) {
    const Drawer drawer{page, table, surfaces, placed};
    cairo_surface_t* out = nullptr;
    cairo_t* cr = nullptr;
    if (!page.panels.empty()) {
        // Each cell is as large as the largest background on the sheet, with a gap around it.
        // Cells 100 wide give a picture 2 * (2 * 106 + 6) = 436 pixels wide.
        constexpr int kScale = 2, kSpace = 6, kColumns = 2;
        int cellWidth = 0, cellHeight = 0;
        for (int n : page.panels) {
            const SkinEntry* e = findEntry(table, containerBackground(n));
            if (!e) return false;
            cellWidth = std::max(cellWidth, e->width);
            cellHeight = std::max(cellHeight, e->height);
        }
        // Rounds up so that an odd last panel gets its own row: 7 panels need 4 rows.
        const int rows = (static_cast<int>(page.panels.size()) + kColumns - 1) / kColumns;
        out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScale * (kColumns * (cellWidth + kSpace) + kSpace),
                                         kScale * (rows * (cellHeight + kSpace) + kSpace));
        cr = cairo_create(out);
        cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
        cairo_paint(cr);
        // From here on positions are in skin pixels. The whole-number scale and the nearest filter
        // turn each skin pixel into a sharp 2 by 2 block.
        cairo_scale(cr, kScale, kScale);
        for (std::size_t i = 0; i < page.panels.size(); ++i) {
            const int column = static_cast<int>(i) % kColumns;
            const int row = static_cast<int>(i) / kColumns;
            drawer.container(cr, page.panels[i], kSpace + column * (cellWidth + kSpace), kSpace + row * (cellHeight + kSpace));
        }
    } else {
        // The picture takes its size from the page's background bitmap, so the container drawn at
        // the origin fills it.
        const SkinEntry* size = findEntry(table, page.backPage ? vl::kBackBitmap
                                                               : (page.large ? vl::kLargeBitmap : vl::kSmallBitmap));
        if (!size) return false;
        out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size->width, size->height);
        cr = cairo_create(out);
        drawer.container(cr, page.backPage ? kBackContainer : vl::kMainContainer, 0, 0);
    }
    // The context holds its own reference to the surface, so both must be released for the memory
    // to be freed.
    cairo_destroy(cr);
    const bool ok = writeSurfacePng(out, path);
    cairo_surface_destroy(out);
    return ok;
}

}  // namespace skin
