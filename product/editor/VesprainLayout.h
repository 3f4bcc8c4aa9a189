// The map of the product editor's window, as data: the numbered sub-frames
// the panels live in, the page rules that choose which of them a container
// shows, and the controls that the editor places itself outside the panels
// (main strip, glide controls, layer strip, compact strip, back page, the
// track/free-run rows, spread knobs and effect slot headers).
//
// Coordinates are pixels relative to the container that receives the
// control. Tags are map indexes of the host parameter table. Bitmaps are
// PNG resource ids of the skin. The builders walk these tables in order, so
// a later control is drawn over an earlier one.
//
// Threads: any; every table is constant.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace vesprain_layout {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool operator==(const Rect&) const = default;
};

// ---------------------------------------------------------------------------
// Sub-frames

// Sub-frame numbers with a fixed meaning.
inline constexpr int kLayerStrip = 1;
inline constexpr int kCompactStrip = 2;
inline constexpr int kMainContainer = 176;
inline constexpr int kSubFrameCount = 176;

// Main container and back container backgrounds.
inline constexpr int kLargeBitmap = 129;  // 911x662, main container, large layout
inline constexpr int kSmallBitmap = 128;  // 911x567, small layout size
inline constexpr int kBackBitmap = 255;   // 911x567, back page

// The skin bitmaps the editor loads when it is created (the two container
// backgrounds 129 and 255 come with the base editor), ascending.
inline constexpr int kPreloadedBitmapCount = 118;
std::span<const int> preloadedBitmaps();

struct SubFrameDef {
    int number = 0;            // 1..176
    const char* name = "";     // view name, empty where none
    int x = 0;                 // position in the container that shows it
    int y = 0;
    int bitmap = 0;            // background; the sub-frame takes its size
    int shownIn = 0;           // container sub-frame (176: main container; 0: none)
};

// Every sub-frame, indexed by number - 1.
const std::array<SubFrameDef, kSubFrameCount>& subFrames();
// The sub-frame with the given number, or null.
const SubFrameDef* findSubFrame(int number);

// Generator kinds, filter kinds and effect kinds with their sub-frames.
inline constexpr int kEffectKindCount = 12;
inline constexpr int kEffectSlotCount = 4;
inline constexpr int kEnvelopeCount = 8;
// Effect kinds in the order of the effect type list, background of their panels.
inline constexpr std::array<int, kEffectKindCount> kEffectKindBitmaps = {
    250, 249, 248, 246, 244, 243, 253, 242, 247, 245, 251, 252};
inline constexpr int effectPanelSubFrame(int kind, int slot) { return 128 + 4 * kind + slot; }
inline constexpr int filterPanelSubFrame(int kind, int filter) { return 38 + 2 * kind + filter; }

// ---------------------------------------------------------------------------
// Page rules: the integer value v of the map index picks list[v] (clamped to
// the list) for the container to show; the other entries are removed from it.

inline constexpr int kPageRuleCount = 54;
inline constexpr std::size_t kMaxPageList = 12;

struct PageRuleDef {
    int mapIndex = 0;
    int container = 0;  // sub-frame number
    int count = 0;
    std::array<int, kMaxPageList> list{};

    // The sub-frame shown for value v: negative values pick the first entry,
    // values past the end the last.
    constexpr int pick(int v) const {
        if (count <= 0) return 0;
        if (v < 0) v = 0;
        if (v >= count) v = count - 1;
        return list[static_cast<std::size_t>(v)];
    }
};

// In registration order.
const std::array<PageRuleDef, kPageRuleCount>& pageRules();

// ---------------------------------------------------------------------------
// Commands that the touch areas send to the plug-in's command handler.

inline constexpr int kCommandNextFile = 15;
inline constexpr int kCommandPreviousFile = 16;
inline constexpr int kCommandRandomise = 50;
inline constexpr int kCommandFlipBackPage = 51;
inline constexpr int kCommandLargeLayout = 63;
inline constexpr int kCommandSmallLayout = 64;

// ---------------------------------------------------------------------------
// Controls

enum class ControlKind {
    PlainKnob,         // rect, bitmap; listener the editor
    LabelledKnob,      // rect, bitmap, label centre; listener the tag's binding
    SmallKnob,         // 25x25 vertical-drag knob, 27 frames, rect given
    Menu,              // at (x, y), size of the bitmap, drawn
    MenuSized,         // explicit size, draws nothing, centred text
    OnOffButton,       // at (x, y), bitmap width x (bitmap height / values)
    RadioButtons,      // at (x, y), columns x rows, bitmap width x half height
    PlusMinusDisplay,  // whole rect, text / minus / plus rects
    BindingOnly,       // the tag's binding, no control
    TouchArea,         // rect; sends (command, layer, flag)
    FlipArea,          // rect; shows or hides the back page
    FileListMenu,      // at (x, y), size of the bitmap
    FileDialog,        // rect
    ValueDisplay,      // rect, colour
    TriggerPad,        // rect: bitmap width x half its height
    TextEdit,          // rect
    PathLabel,         // rect, left-aligned read-only text
    GroupedMenu,       // at (x, y), size of the bitmap; menuOptions
    Slider,            // rect is the view; sliderArgs are the factory's track and handle line
    WaveDisplay,       // at (x, y), size of the bitmap; waveIndex
    ModDepthDisplay,   // rect; bound through the tag's binding
    StepGrid,          // rect; columns x rows cells, gap, indicator bitmap
    RoomDial,          // rect; knob strip outside the standard face (frames, angles)
    StepBar,           // rect; columns cells of the bitmap's width, half its height
    Legend,            // rect: one image of the bitmap (images stacked), image; with a tag
                       // (tag >= 0) the image of the tag's integer value. Takes no input.
};

// Which of the plug-in's file lists a file-list menu shows.
enum class FileList { None, BankFolders, BankPrograms, LayerFolders, LayerPrograms };

enum class DialogMode { None, Open, Save };

// A size of 0 x 0 means "sized by the bitmap" (see ControlKind).
struct ControlDef {
    ControlKind kind = ControlKind::BindingOnly;
    int tag = 0;
    int bitmap = 0;
    Rect rect{};             // left/top is the position; right/bottom 0 when sized by the bitmap
    int labelX = 0;          // value label centre of a labelled knob
    int labelY = 0;
    int columns = 0;         // radio buttons
    int rows = 0;
    Rect text{};             // plus/minus display parts
    Rect minus{};
    Rect plus{};
    int command = 0;         // touch area
    int layer = 0;
    int flag = 0;
    FileList list = FileList::None;  // file-list menu
    const char* emptyText = "";      // file-list menu: "- - -" or "Layer %d"
    const char* title = "";          // file dialog
    const char* description = "";
    const char* filter = "";
    const char* folderKey = "";      // settings value remembering the folder
    DialogMode mode = DialogMode::None;
    bool usesColour = false;         // drawn in the editor's control colour
    bool blackText = false;          // text edit drawn in black
    // Grouped menu: (ignored, option 1 = entries without group prefix,
    // style flag, visible, option 2).
    std::array<int, 5> menuOptions{};
    // Slider: track left, top, width, height, handle line x, y, span, height.
    std::array<int, 8> sliderArgs{};
    int waveIndex = -1;              // wave display: entry of the plug-in's current waves
    int dragScale = 0;               // knob: pixels of drag per range; 0 = the knob's default
    bool inverse = false;            // knob draws and drags the mirrored value (1 - v)
    int gap = 0;                     // step grid: pixels between columns
    const char* labelFormat = "";    // labelled knob: format of its value label, empty = plain
    int image = 0;                   // legend without a tag: the image shown

    constexpr bool sizedByBitmap() const { return rect.right == 0 && rect.bottom == 0; }
};

// The controls of one builder, in the order they are added.
using ControlTable = std::span<const ControlDef>;

ControlTable mainStripControls();        // main container; includes the multi program buttons
ControlTable multiFileButtonControls();  // main container (part of the main strip)
ControlTable glideControls();            // main container
ControlTable layerPanelControls();       // sub-frame 1; includes the four layer rows
ControlTable layerFileButtonControls(int layer);  // one layer row, layer 0..3
ControlTable compactStripControls();     // sub-frame 2
ControlTable backPanelControls();        // back container
ControlTable trackFreeRunControls(int subFrame);  // sub-frames 13..16, 21..24
ControlTable spreadKnobControls(int subFrame);    // sub-frames 30..33
ControlTable effectSlotHeaderControls(int slot);  // sub-frame 124 + slot, slot 0..3

// Panels inside the sub-frames. g is the generator 0..3, f the filter 0..1;
// a panel for an instance answers the tags of instance 0 plus the instance.
ControlTable generatorPairControls(int pair);    // sub-frame 3 + pair, pair 0..1
ControlTable analogOscControls(int g);           // sub-frame 5 + g
ControlTable digitalOscControls(int g);          // sub-frame 17 + g
ControlTable noiseOscControls(int g);            // sub-frame 25 + g
ControlTable inputOscControls();                 // sub-frame 29
ControlTable filterSectionControls();            // main container
ControlTable filterKindControls(int kind, int f);  // sub-frame 38 + 2 kind + f
ControlTable envelopeTypeMenuControls(int n);   // sub-frame 46 + n, n 0..7
ControlTable env5sControls(int n);              // sub-frame 54 + n
ControlTable env5sTimeControls(int n);          // sub-frame 62 + n
ControlTable env5sSyncTimeControls(int n);      // sub-frame 70 + n
ControlTable adsfrControls(int n);              // sub-frame 78 + n
ControlTable adsfrTimeControls(int subFrame);   // sub-frames 86..101 (free), 102..117 (synchronised)
ControlTable lfoControls(int l);                // sub-frame 118 + l, l 0..3
ControlTable modMatrixControls();               // sub-frame 122
ControlTable arpeggiatorControls();             // sub-frame 123
ControlTable effectKindControls(int kind, int slot);  // sub-frame 128 + 4 kind + slot

// The reverb's room dial: 24 frames, 330 degrees from 0.
inline constexpr int kRoomDialFrames = 24;
inline constexpr int kRoomDialAngleRange = 330;
inline constexpr int kRoomDialStartAngle = 0;
// A step bar's cell count.
inline constexpr int kStepBarCells = 16;

// The drop arrow the skin paints at the right end of a menu of width x
// height: its size (rows; twice that less one columns at the top) and the
// column it starts at. A menu's text ends one column before it.
inline constexpr int menuArrowSize(int height) { return height >= 12 ? 3 : 2; }
inline constexpr int menuArrowLeft(int width, int height) { return width - 3 - 2 * menuArrowSize(height); }
inline constexpr int menuTextInsetRight(int width, int height) { return width - menuArrowLeft(width, height); }

// The legends: bitmaps of texts the shared panel backgrounds cannot carry.
inline constexpr int kMatrixRowNumbersBitmap = 202;  // row numbers of both matrix pages
inline constexpr int kLfoTitlesBitmap = 206;         // "LFO 1".."LFO 4"
inline constexpr int kEnvelopeTitlesBitmap = 267;    // the eight envelopes' names
inline constexpr Rect kMatrixRowNumbersRect{0, 28, 9, 132};
inline constexpr Rect kLfoTitleRect{5, 4, 24, 9};
inline constexpr Rect kEnvelopeTitleRect{5, 4, 36, 16};

// Matrix rows shown at a time, and the y of row r.
inline constexpr int kMatrixRows = 8;
inline constexpr int matrixRowY(int r) { return 28 + 13 * r; }

// Drag scale of the noise panel's knob (the knob default is 120).
inline constexpr int kNoiseKnobDragScale = 40;

// The layer-strip row of layer n (0..3).
inline constexpr int layerRowY(int layer) { return 28 + 15 * layer; }

// Knob placed by its centre: width x height around (x, y), halves truncated,
// an odd extra pixel on the right and at the bottom.
inline constexpr Rect knobRectAround(int x, int y, int width, int height) {
    const int left = x - width / 2;
    const int top = y - height / 2;
    return {left, top, left + width, top + height};
}

// Centre of the 36-pixel value label of a knob placed by its centre.
inline constexpr int kValueLabelWidth = 36;
inline constexpr int kValueLabelHeight = 8;
inline constexpr int labelCentreX(int x, int width, int labelDx) { return x + (width - kValueLabelWidth) / 2 + labelDx; }
inline constexpr Rect valueLabelRect(int cx, int cy) {
    return {cx - kValueLabelWidth / 2, cy - kValueLabelHeight / 2, cx + kValueLabelWidth / 2, cy + kValueLabelHeight / 2};
}

// Small knob: 25 x 25 around (x, y).
inline constexpr int kSmallKnobSize = 25;
inline constexpr int kSmallKnobFrames = 27;
inline constexpr Rect smallKnobRect(int x, int y) { return {x - 12, y - 12, x + 13, y + 13}; }

// The path label's fixed place.
inline constexpr Rect kPathLabelRect{629, 423, 777, 435};

// ---------------------------------------------------------------------------
// What the editor placed

// The container number of the back page (it has no sub-frame number).
inline constexpr int kBackContainer = 0;

// One table row as the editor placed it when it built its window: the
// container (sub-frame number, kMainContainer, or kBackContainer), the row's
// kind, tag and bitmap, the control's rectangle in container pixels as made
// (sized by its bitmap where the row gives only a position; empty for a
// binding without a control), the centre of its value label (labelled
// knobs; 0, 0 otherwise) and a legend's image. Rows whose factory made
// nothing are not listed.
struct PlacedControl {
    int container = 0;
    ControlKind kind = ControlKind::BindingOnly;
    int tag = 0;
    int bitmap = 0;
    Rect rect{};
    int labelX = 0;
    int labelY = 0;
    int image = 0;  // a legend's image when it follows no tag

    constexpr bool operator==(const PlacedControl&) const = default;
};

}  // namespace vesprain_layout
