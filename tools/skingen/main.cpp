// zarvel-skingen: draws the editor's skin. Reads the skin table, writes
// every bitmap as a PNG of its table size into the output folder and,
// optionally, a contact sheet of every sprite; and the Windows resource
// script (skin.rc) that lists them. The output depends only on
// this program and cairo: text is drawn in an embedded pixel font.
//
//   zarvel-skingen <skin.txt> <output folder> [--sheet <contact-sheet.png>]
//   zarvel-skingen <skin.txt> <output folder> --preview <folder>
//                                          also draws window previews
//   zarvel-skingen <skin.txt> --names     prints the value names per id
//   zarvel-skingen <skin.txt> --captions  prints the planned captions per bitmap
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/common/ReplaceFile.h"
#include "tools/skingen/Captions.h"
#include "tools/skingen/Painter.h"
#include "tools/skingen/ParameterNames.h"
#include "tools/skingen/PixelFont.h"
#include "tools/skingen/Preview.h"
#include "tools/skingen/SkinLayout.h"
#include "tools/skingen/SkinTable.h"

namespace {

using skin::SkinEntry;

// Value names of an entry's states or cells, from its labels column.
std::vector<std::string> resolveNames(const SkinEntry& e, skin::ParameterNames& parameters, std::string& error) {
    if (e.labels == "-") return {};
    if (e.labels.rfind("tag:", 0) != 0) return skin::splitNames(e.labels);
    const auto equals = e.labels.find('=');
    const int tag = std::atoi(e.labels.substr(4, equals == std::string::npos ? std::string::npos : equals - 4).c_str());
    std::vector<std::string> names = parameters.valueNames(tag);
    if (names.empty()) {
        error = "id " + std::to_string(e.id) + ": map index " + std::to_string(tag) + " owns no parameter";
        return {};
    }
    if (equals != std::string::npos) {
        std::vector<std::string> shortNames = skin::splitNames(e.labels.substr(equals + 1));
        if (shortNames.size() != names.size()) {
            error = "id " + std::to_string(e.id) + ": " + std::to_string(shortNames.size()) + " abbreviations for " +
                    std::to_string(names.size()) + " values";
            return {};
        }
        names = shortNames;
    }
    return names;
}

// Images shown for an entry on the contact sheet: knob strips by a spread
// of frames, everything else by all its images.
std::vector<int> sheetFrames(const SkinEntry& e) {
    std::vector<int> frames;
    if (e.kind == "knob") {
        constexpr int kShown = 13;
        const int shown = std::min(kShown, e.frames);
        for (int i = 0; i < shown; ++i) frames.push_back(shown > 1 ? i * (e.frames - 1) / (shown - 1) : 0);
    } else {
        for (int i = 0; i < e.frames; ++i) frames.push_back(i);
    }
    return frames;
}

// The art of background id: its captions and the controls and sub-frames of
// the first container that shows it. The small window background is the
// top of the large one.
skin::BackgroundArt backgroundArt(int id, const std::vector<SkinEntry>& entries,
                                  const std::vector<skin::PlacedControl>& placed, const skin::CaptionPlan& plan) {
    if (id == vesprain_layout::kSmallBitmap) id = vesprain_layout::kLargeBitmap;
    skin::BackgroundArt art;
    art.background = id;
    for (const skin::Caption& c : plan.captions)
        if (c.bitmap == id) art.captions.push_back(c);
    int container = -1;
    for (int n = skin::kBackContainer; n <= vesprain_layout::kSubFrameCount && container < 0; ++n)
        if (skin::containerBackground(n) == id) container = n;
    if (container < 0) return art;
    for (const skin::PlacedControl& p : placed)
        if (p.container == container) art.controls.push_back(p);
    art.children = skin::childAreas(container, entries);
    return art;
}

bool isSprite(const SkinEntry& e) { return e.kind != "background" && e.kind != "spare"; }

// Lays the sprites out in shelves, each with a caption, on a panel-coloured
// sheet drawn at twice the size so that single pixels can be judged.
bool writeContactSheet(const std::vector<SkinEntry>& entries, const std::map<int, cairo_surface_t*>& surfaces,
                       const std::string& path) {
    constexpr int kSheetWidth = 1000;
    constexpr int kMargin = 8;
    constexpr int kGap = 3;
    constexpr int kCaption = skin::PixelFont::kGlyphHeight + 3;
    constexpr int kScale = 2;
    struct Placed {
        const SkinEntry* entry;
        int x, y;
    };
    std::vector<Placed> placed;
    int x = kMargin, y = kMargin + kCaption + 4, shelf = 0;
    auto itemWidth = [&](const SkinEntry& e) {
        const int images = static_cast<int>(sheetFrames(e).size());
        const std::string caption = std::to_string(e.id);
        return std::max(images * (e.width + kGap) - kGap, skin::PixelFont::textWidth(caption));
    };
    for (const SkinEntry& e : entries) {
        if (!isSprite(e)) continue;
        const int w = itemWidth(e);
        const int h = kCaption + e.frameHeight();
        if (x + w > kSheetWidth - kMargin && x > kMargin) {
            x = kMargin;
            y += shelf + 10;
            shelf = 0;
        }
        placed.push_back({&e, x, y});
        x += w + 14;
        shelf = std::max(shelf, h);
    }
    const int height = y + shelf + kMargin;

    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSheetWidth * kScale, height * kScale);
    cairo_t* cr = cairo_create(sheet);
    cairo_scale(cr, kScale, kScale);
    cairo_set_source_rgb(cr, 22 / 255.0, 23 / 255.0, 27 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.92);
    skin::drawPixelText(cr, "ZARVEL SKIN - SPRITES (KNOBS: 13 OF THEIR FRAMES, OTHERS: EVERY IMAGE)", kMargin, kMargin);
    for (const Placed& p : placed) {
        const SkinEntry& e = *p.entry;
        cairo_set_source_rgb(cr, 0.55, 0.57, 0.62);
        skin::drawPixelText(cr, std::to_string(e.id), p.x, p.y);
        int ix = p.x;
        for (int frame : sheetFrames(e)) {
            cairo_save(cr);
            cairo_rectangle(cr, ix, p.y + kCaption, e.width, e.frameHeight());
            cairo_clip(cr);
            cairo_set_source_surface(cr, surfaces.at(e.id), ix, p.y + kCaption - frame * e.frameHeight());
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
            ix += e.width + kGap;
        }
    }
    cairo_destroy(cr);
    const bool ok = skin::writeSurfacePng(sheet, path);
    cairo_surface_destroy(sheet);
    return ok;
}

// The Windows resource script: every bitmap as a "PNG" resource of its id,
// the type under which the editor's bitmap loader looks them up.
bool writeResourceScript(const std::vector<SkinEntry>& entries, const std::string& path) {
    std::string text =
        "// Generated by zarvel-skingen from skin.txt: do not edit.\n"
        "// The editor's skin bitmaps as PNG resources of the plug-in DLL, by id.\n";
    for (const SkinEntry& e : entries) text += std::to_string(e.id) + " PNG \"" + e.file + "\"\n";
    return tools::replaceFile(path, text);
}

int usage() {
    std::fprintf(stderr,
                 "usage: zarvel-skingen <skin.txt> <output folder> [--sheet <contact-sheet.png>] [--preview <folder>]\n"
                 "       zarvel-skingen <skin.txt> --names\n"
                 "       zarvel-skingen <skin.txt> --captions\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string tablePath = argv[1];
    const std::string second = argv[2];
    const bool namesOnly = second == "--names";
    const bool captionsOnly = second == "--captions";
    std::string sheetPath;
    std::string previewFolder;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sheet" && i + 1 < argc) {
            sheetPath = argv[++i];
        } else if (arg == "--preview" && i + 1 < argc) {
            previewFolder = argv[++i];
        } else {
            return usage();
        }
    }

    std::string error;
    const std::vector<SkinEntry> entries = skin::readSkinTable(tablePath, error);
    if (!error.empty()) {
        std::fprintf(stderr, "zarvel-skingen: %s\n", error.c_str());
        return 1;
    }
    skin::ParameterNames parameters;
    if (!parameters.ready()) {
        std::fprintf(stderr, "zarvel-skingen: cannot open the plug-in to read parameter names\n");
        return 1;
    }

    // The captions, and their audit before anything is written.
    const std::vector<skin::PlacedControl> placed = skin::placedControls(entries);
    const skin::CaptionPlan plan =
        skin::planCaptions(placed, entries, [&parameters](int mapIndex) { return parameters.entryName(mapIndex); });
    if (captionsOnly) {
        for (const skin::Caption& c : plan.captions)
            std::printf("%d %d %s (%d, %d, %d, %d)\n", c.bitmap, c.tag, c.text.c_str(), c.rect.left, c.rect.top,
                        c.rect.right, c.rect.bottom);
        for (const std::string& u : plan.unplaced) std::printf("unplaced %s\n", u.c_str());
        return plan.unplaced.empty() ? 0 : 1;
    }
    if (!namesOnly) {
        const std::vector<std::string> faults = skin::auditCaptions(placed, plan.captions, entries);
        for (const std::string& f : faults) std::fprintf(stderr, "zarvel-skingen: caption audit: %s\n", f.c_str());
        if (!faults.empty()) return 1;
        for (const std::string& u : plan.unplaced) std::fprintf(stderr, "zarvel-skingen: no room for a caption: %s\n", u.c_str());
    }

    if (!namesOnly) {
        std::error_code made;
        std::filesystem::create_directories(second, made);
    }
    std::map<int, cairo_surface_t*> surfaces;
    int status = 0;
    for (const SkinEntry& e : entries) {
        if (e.width <= 0 || e.height <= 0 || e.frames <= 0 || e.height % e.frames != 0) {
            std::fprintf(stderr, "zarvel-skingen: id %d: %dx%d does not hold %d frames\n", e.id, e.width, e.height,
                         e.frames);
            status = 1;
            continue;
        }
        const std::vector<std::string> names = resolveNames(e, parameters, error);
        if (!error.empty()) {
            std::fprintf(stderr, "zarvel-skingen: %s\n", error.c_str());
            return 1;
        }
        if (namesOnly) {
            if (names.empty()) continue;
            std::printf("%d %s:", e.id, e.labels.c_str());
            for (const std::string& n : names) std::printf(" [%s]", n.c_str());
            std::printf("\n");
            continue;
        }
        surfaces[e.id] = e.kind == "background" ? skin::paintBackground(e, backgroundArt(e.id, entries, placed, plan))
                                                : skin::paintEntry(e, names);
        const std::string out = (std::filesystem::path(second) / e.file).string();
        if (!skin::writeSurfacePng(surfaces[e.id], out)) {
            std::fprintf(stderr, "zarvel-skingen: cannot write %s\n", out.c_str());
            status = 1;
            break;
        }
    }
    const std::string scriptPath = (std::filesystem::path(second) / "skin.rc").string();
    if (!namesOnly && status == 0 && !writeResourceScript(entries, scriptPath)) {
        std::fprintf(stderr, "zarvel-skingen: cannot write %s\n", scriptPath.c_str());
        status = 1;
    }
    if (!namesOnly && status == 0 && !sheetPath.empty() && !writeContactSheet(entries, surfaces, sheetPath)) {
        std::fprintf(stderr, "zarvel-skingen: cannot write %s\n", sheetPath.c_str());
        status = 1;
    }
    if (!namesOnly && status == 0 && !previewFolder.empty()) {
        std::error_code made;
        std::filesystem::create_directories(previewFolder, made);
        for (const skin::PreviewPage& page : skin::previewPages()) {
            const std::string out = (std::filesystem::path(previewFolder) / (page.name + ".png")).string();
            if (!skin::writePreview(page, out, entries, surfaces, placed)) {
                std::fprintf(stderr, "zarvel-skingen: cannot write %s\n", out.c_str());
                status = 1;
                break;
            }
        }
    }
    for (auto& [id, surface] : surfaces) cairo_surface_destroy(surface);
    return status;
}
