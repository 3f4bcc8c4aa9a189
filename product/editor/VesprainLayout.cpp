/*
 * Builds the window's fixed tables at compile time and hands them out as views or references to
 * constant storage, so a caller never owns or frees them. The sub-frame table gives each numbered
 * panel its place, background and container; the page rules refer to those numbers to say which
 * panels take turns in a container. The control tables fill the strips, the back page and the
 * small rows inside some sub-frames. Numbers, tags and list positions are tied together by
 * arithmetic across these tables, so a change in one usually needs its counterpart changed too.
 */
#include "product/editor/VesprainLayout.h"

#include "product/editor/ControlFactories.h"

namespace vesprain_layout {

namespace {

using namespace make;

// ---------------------------------------------------------------------------
// Sub-frames

constexpr int kGeneratorPairs = 2;
// With kFilters this spans sub-frames 38 to 45, the block that filterPanelSubFrame() numbers.
constexpr int kFilterKinds = 4;
constexpr int kFilters = 2;
constexpr int kLfoCount = 4;

// Row 1 and row 2 of a generator pair panel.
constexpr int kRow1OscY = 38;
// Everything in row 2 sits 120 pixels below its row 1 counterpart: 38 and 158, 7 and 127, 76 and
// 196. Filter 2 keeps the same distance, 46 and 166.
constexpr int kRow2OscY = 158;
constexpr int kRow1StripY = 7;
constexpr int kRow2StripY = 127;
constexpr int kRow1SpreadY = 76;
constexpr int kRow2SpreadY = 196;
constexpr int kOscX = 2;
constexpr int kStripX = 156;
constexpr int kSpreadX = 364;

// Fills the table by sub-frame number, in whatever order the groups are easiest to write. Together
// the calls set every number from 1 to 176 once; a number left out would stay a default entry with
// number 0.
constexpr std::array<SubFrameDef, kSubFrameCount> makeSubFrames() {
    std::array<SubFrameDef, kSubFrameCount> t{};
    // Number n lands at index n - 1, the same mapping findSubFrame() uses. A number outside 1 to
    // 176 would index past the array, which is an error in a constant expression and stops the
    // build.
    auto set = [&t](int number, const char* name, int x, int y, int bitmap, int shownIn) {
        t[static_cast<std::size_t>(number - 1)] = SubFrameDef{number, name, x, y, bitmap, shownIn};
    };
    set(1, "", 0, 505, 282, kMainContainer);
    set(2, "", 0, 505, 283, kMainContainer);
    set(3, "osc 01", 55, 7, 209, kMainContainer);
    set(4, "osc 23", 55, 7, 210, kMainContainer);

    // Per pair p (sub-frame 3 + p): row 1 is generator 2p+1, row 2 generator 2p+2.
    constexpr const char* analogNames[4] = {"osc analog 0", "osc analog 1", "osc analog 2", "osc analog 3"};
    constexpr const char* digitalNames[4] = {"osc digital 0", "osc digital 1", "osc digital 2", "osc digital 3"};
    constexpr const char* noiseNames[4] = {"osc noise 0", "osc noise 1", "osc noise 2", "osc noise 3"};
    // Strip and spread panels have a view name in row 1 alone, so the entries for generators 1 and
    // 3 are empty.
    constexpr const char* analogTfNames[4] = {"osc analog TF 0", "", "osc analog TF 2", ""};
    constexpr const char* digitalTfNames[4] = {"osc digital TF 0", "", "osc digital TF 2", ""};
    constexpr const char* emptyTfNames[4] = {"empty TF 0", "", "empty TF 2", ""};
    constexpr const char* spreadNames[4] = {"osc RF 0", "", "osc RF 2", ""};
    constexpr const char* emptySpreadNames[4] = {"empty RF 0", "", "empty RF 2", ""};
    // Places the seven panels of one generator. For g = 3 the row is 2 and the pair is 3 + 3 / 2 =
    // 4, so its analog panel is sub-frame 8 at (2, 158) with bitmap 140. Panels that replace one
    // another, such as 16, 24 and 12, share one position, and the page rules decide which is
    // shown.
    for (int g = 0; g < 4; ++g) {
        const bool row1 = (g % 2) == 0;
        const int pair = 3 + g / kGeneratorPairs;
        const int oscY = row1 ? kRow1OscY : kRow2OscY;
        const int stripY = row1 ? kRow1StripY : kRow2StripY;
        const int spreadY = row1 ? kRow1SpreadY : kRow2SpreadY;
        set(5 + g, analogNames[g], kOscX, oscY, row1 ? 135 : 140, pair);
        set(17 + g, digitalNames[g], kOscX, oscY, row1 ? 134 : 142, pair);
        set(25 + g, noiseNames[g], kOscX, oscY, row1 ? 133 : 141, pair);
        set(13 + g, analogTfNames[g], kStripX, stripY, row1 ? 297 : 296, pair);
        set(21 + g, digitalTfNames[g], kStripX, stripY, row1 ? 297 : 296, pair);
        set(9 + g, emptyTfNames[g], kStripX, stripY, row1 ? 295 : 294, pair);
        set(30 + g, spreadNames[g], kSpreadX, spreadY, row1 ? 270 : 271, pair);
        set(34 + g, emptySpreadNames[g], kSpreadX, spreadY, row1 ? 272 : 273, pair);
    }
    set(29, "osc input", kOscX, kRow1OscY, 264, 3);

    // Filter kind k of filter f; bitmaps by kind, filter 1 then filter 2.
    constexpr int filterBitmaps[kFilterKinds][kFilters] = {{138, 146}, {137, 145}, {139, 143}, {136, 144}};
    // Kind 2 of filter 1 (counting from 0) is sub-frame 38 + 4 + 1 = 43, at y 166 with bitmap 143.
    // The four kinds of a filter share one position.
    for (int k = 0; k < kFilterKinds; ++k)
        for (int f = 0; f < kFilters; ++f)
            set(filterPanelSubFrame(k, f), "", 505, f == 0 ? 46 : 166, filterBitmaps[k][f], kMainContainer);

    // Envelopes nest three deep: a page in the main container, a type panel in the page, time
    // panels in the type panel. For i = 2, page 48 holds 56 or 80; panel 80 then holds 88 or 104
    // on the left and 96 or 112 on the right. Alternatives have equal coordinates so that one can
    // replace the other in place.
    for (int i = 0; i < kEnvelopeCount; ++i) {
        set(46 + i, "", 56, 248, 211, kMainContainer);
        set(54 + i, "", 1, 23, 148, 46 + i);
        set(62 + i, "", 24, 5, 286, 54 + i);
        set(70 + i, "", 24, 5, 286, 54 + i);
        set(78 + i, "", 1, 23, 147, 46 + i);
        set(86 + i, "", 24, 5, 284, 78 + i);
        set(102 + i, "", 24, 5, 284, 78 + i);
        set(94 + i, "", 158, 5, 285, 78 + i);
        set(110 + i, "", 158, 5, 285, 78 + i);
    }
    // These four pages and the two set after them share one position, as they are the six entries
    // of the "Mod Sel" rule.
    for (int n = 0; n < kLfoCount; ++n) set(118 + n, "", 465, 251, 150, kMainContainer);
    set(122, "", 465, 251, 149, kMainContainer);
    set(123, "", 465, 251, 151, kMainContainer);
    // The last slot has its own background, 208; its header also has one control fewer, see
    // kEffectHeaders.
    for (int n = 0; n < kEffectSlotCount; ++n) {
        set(124 + n, "", 55, 393, n < 3 ? 220 : 208, kMainContainer);
        // Each slot gets its own sub-frame for every kind, placed below the header controls. Kind
        // 3 in slot 2 is 128 + 12 + 2 = 142, with bitmap 246, inside sub-frame 126.
        for (int k = 0; k < kEffectKindCount; ++k)
            set(effectPanelSubFrame(k, n), "", 1, 25, kEffectKindBitmaps[static_cast<std::size_t>(k)], 124 + n);
    }
    set(kMainContainer, "MainEditFrame", 0, 0, kLargeBitmap, 0);
    return t;
}

constexpr std::array<SubFrameDef, kSubFrameCount> kSubFrames = makeSubFrames();

// ---------------------------------------------------------------------------
// Page rules

template <typename... Ints>
constexpr PageRuleDef rule(int mapIndex, int container, Ints... entries) {
    // The count comes from the number of entries given. Unused list places stay 0, and pick() does
    // not reach them because it clamps to count.
    PageRuleDef r{mapIndex, container, static_cast<int>(sizeof...(entries)), {}};
    int values[] = {entries...};
    // More entries than kMaxPageList would write past the list and fail the compile-time
    // evaluation.
    for (std::size_t i = 0; i < sizeof...(entries); ++i) r.list[i] = values[i];
    return r;
}

// Adds rules in registration order and must produce exactly kPageRuleCount of them: 1 + 12 + 2 + 1
// + 8 + 24 + 2 + 4 = 54. One more would not compile; one fewer would leave an empty rule at the
// end.
constexpr std::array<PageRuleDef, kPageRuleCount> makePageRules() {
    std::array<PageRuleDef, kPageRuleCount> t{};
    std::size_t r = 0;
    t[r++] = rule(914, kMainContainer, 3, 4);  // "Gen Sel"
    // One type value drives three rules side by side: oscillator, strip and spread panel. Numbers
    // repeat where types share a panel, so that the lists stay aligned by value: value 2 shows 25,
    // 9 and 34, and value 3 shows 29, 9 and 34.
    t[r++] = rule(454, 3, 5, 17, 25, 29);      // "Gen 1 Type"
    t[r++] = rule(454, 3, 13, 21, 9, 9);
    t[r++] = rule(454, 3, 30, 30, 34, 34);
    // The input panel exists once, as sub-frame 29 for generator 1, so the other generators list
    // three types. A value of 3 here is clamped to the last entry, 26.
    t[r++] = rule(459, 3, 6, 18, 26);          // "Gen 2 Type"
    t[r++] = rule(459, 3, 14, 22, 10);
    t[r++] = rule(459, 3, 31, 31, 35);
    t[r++] = rule(464, 4, 7, 19, 27);          // "Gen 3 Type"
    t[r++] = rule(464, 4, 15, 23, 11);
    t[r++] = rule(464, 4, 32, 32, 36);
    t[r++] = rule(469, 4, 8, 20, 28);          // "Gen 4 Type"
    t[r++] = rule(469, 4, 16, 24, 12);
    t[r++] = rule(469, 4, 33, 33, 37);
    // The lists step by two because the numbers of the two filters alternate within each kind.
    t[r++] = rule(474, kMainContainer, 38, 40, 42, 44);  // "Filter 1 Type"
    t[r++] = rule(477, kMainContainer, 39, 41, 43, 45);  // "Filter 2 Type"
    t[r++] = rule(916, kMainContainer, 46, 47, 48, 49, 50, 51, 52, 53);  // "Env Sel"
    // "Envelope n Type": ADSFR first, then five-stage.
    for (int i = 0; i < kEnvelopeCount; ++i) t[r++] = rule(481 + i, 46 + i, 78 + i, 54 + i);
    // Envelope sync: free times first, then synchronised times.
    for (int i = 0; i < kEnvelopeCount; ++i) {
        // The ADSFR time panels come in two halves, so one sync value needs two rules on the same
        // container. For i = 1, index 607 switches 87 with 103 and 95 with 111 inside sub-frame
        // 79. The five-stage type has a sync index of its own.
        t[r++] = rule(606 + i, 78 + i, 86 + i, 102 + i);  // ADSFR attack/decay
        t[r++] = rule(606 + i, 78 + i, 94 + i, 110 + i);  // ADSFR fade/release
        t[r++] = rule(598 + i, 54 + i, 62 + i, 70 + i);   // five-stage
    }
    t[r++] = rule(917, kMainContainer, 118, 119, 120, 121, 122, 123);  // "Mod Sel"
    t[r++] = rule(918, kMainContainer, 124, 125, 126, 127);            // "Fx Sel"
    // "Effect n Type": kind k of slot n in 128 + 4k + n.
    for (int n = 0; n < kEffectSlotCount; ++n) {
        // Built by hand because the entries are computed. Slot 1 gives index 490, container 125
        // and the list 129, 133, up to 173; the twelve kinds fill kMaxPageList completely.
        PageRuleDef e{489 + n, 124 + n, kEffectKindCount, {}};
        for (int k = 0; k < kEffectKindCount; ++k) e.list[static_cast<std::size_t>(k)] = effectPanelSubFrame(k, n);
        t[r++] = e;
    }
    return t;
}

constexpr std::array<PageRuleDef, kPageRuleCount> kPageRules = makePageRules();

// Shared by the multi program and layer dialogs, which keep separate folder keys and so remember
// separate folders.
constexpr const char* kFxpDescription = "VSTi Standard FXP format";
constexpr const char* kFxpFilter = "*.FXP";

// ---------------------------------------------------------------------------
// Main strip, multi program buttons, glide controls

constexpr std::array<ControlDef, 4> kMultiFileButtons = {{
    touch(938, kCommandPreviousFile, -1, 1, 552, 474, 15, 16),
    touch(939, kCommandNextFile, -1, 1, 567, 474, 15, 16),
    fileDialog(936, sized(582, 474, 15, 16), "Import Multi Program", kFxpDescription, kFxpFilter, "ZarvelPresets", DialogMode::Open),
    fileDialog(937, sized(597, 474, 15, 16), "Export Multi Program", kFxpDescription, kFxpFilter, "ZarvelPresets", DialogMode::Save),
}};

// Radio groups 914, 916, 917 and 918 carry the indexes that page rules follow. Their 2, 8, 6 and 4
// buttons must match the lengths of those rules' lists, in the same order, or a button would
// select the wrong page.
constexpr std::array<ControlDef, 31> kMainStrip = {{
    binding(715),
    binding(716),
    touch(941, kCommandRandomise, -1, 0, 824, 406, 33, 16),
    menuSized(747, 726, 405),
    onOff(748, 713, 406, 205),
    menuSized(752, 776, 405),
    onOff(753, 763, 406, 205),
    radios(914, 21, 52, 1, 2, 225),
    radios(915, 21, 172, 1, 2, 226),
    radios(916, 27, 275, 1, 8, 240),
    radios(917, 873, 275, 1, 6, 191),
    radios(918, 21, 429, 1, 4, 238),
    onOff(739, 39, 429, 239),
    onOff(740, 39, 443, 239),
    onOff(741, 39, 457, 239),
    onOff(742, 39, 471, 239),
    onOff(735, 39, 52, 231),
    onOff(737, 39, 66, 231),
    onOff(736, 39, 172, 231),
    onOff(738, 39, 186, 231),
    fileList(725, 477, 439, FileList::BankFolders, "- - -"),
    fileList(726, 477, 456, FileList::BankPrograms, "- - -"),
    onOff(727, 507, 479, 261),
    kMultiFileButtons[0],
    kMultiFileButtons[1],
    kMultiFileButtons[2],
    kMultiFileButtons[3],
    plusMinus(510, 624, 408, 422, 653, 667, 681),
    plusMinus(511, 750, 476, 490, 779, 793, 807),
    onOff(614, 790, 431, 291),
    labelledKnob(497, {820, 453, 859, 492}, 130, 840, 441),
}};

constexpr std::array<ControlDef, 4> kGlide = {{
    plainKnob(506, {698, 437, 728, 474}, 131),
    menu(507, 637, 459, 204),
    plusMinus(508, 630, 476, 490, 659, 673, 687),
    onOff(509, 690, 473, 298),
}};

// ---------------------------------------------------------------------------
// Layer strip

constexpr int kLayers = 4;
constexpr std::size_t kLayerRowControls = 6;

// The tags of neighbouring layers differ by one: layer 2 sits at y 58 with tags 719, 723, 930,
// 934, 922 and 926. The touch areas send the same commands as the multi program buttons and pass
// the layer number where those pass -1.
constexpr std::array<ControlDef, kLayerRowControls> makeLayerRow(int n) {
    const int y = layerRowY(n);
    return {{
        fileList(717 + n, 91, y, FileList::LayerFolders, "Layer %d"),
        fileList(721 + n, 229, y, FileList::LayerPrograms, "Layer %d"),
        touch(928 + n, kCommandPreviousFile, n, 0, 366, y, 15, 15),
        touch(932 + n, kCommandNextFile, n, 0, 381, y, 15, 15),
        fileDialog(920 + n, sized(396, y, 15, 15), "Import Sound Program", kFxpDescription, kFxpFilter, "ZarvelLayers", DialogMode::Open),
        fileDialog(924 + n, sized(411, y, 15, 15), "Export Sound Program", kFxpDescription, kFxpFilter, "ZarvelLayers", DialogMode::Save),
    }};
}

// Kept as a table of its own because it is used twice: copied into the layer panel and handed out
// row by row by layerFileButtonControls().
constexpr std::array<std::array<ControlDef, kLayerRowControls>, kLayers> kLayerRows = {
    makeLayerRow(0), makeLayerRow(1), makeLayerRow(2), makeLayerRow(3)};

// Rows 3, 4, 6..16 hold four controls each; 5 holds the four layer rows.
constexpr std::size_t kLayerPanelSize = 2 + 4 * 2 + kLayers * kLayerRowControls + 4 * 11 + 2;

// The loops must fill the array exactly: 2 + 8 + 24 + 44 + 2 = 80 controls. When a column is
// added, kLayerPanelSize has to grow with it, or the write past the end stops the build; too large
// a size leaves bindings of tag 0.
constexpr std::array<ControlDef, kLayerPanelSize> makeLayerPanel() {
    std::array<ControlDef, kLayerPanelSize> t{};
    std::size_t i = 0;
    t[i++] = onOff(730, 754, 8, 241);
    t[i++] = radios(749, 39, 27, 1, 4, 201);
    for (int n = 0; n < kLayers; ++n) t[i++] = onOff(711 + n, 57, layerRowY(n), 212);
    // Pads start one pixel above their row and are 16 high on a 15-pixel pitch, so each overlaps
    // the next by one pixel: pad 0 covers y 27 to 43 and pad 1 starts at 42.
    for (int n = 0; n < kLayers; ++n)
        t[i++] = {.kind = ControlKind::TriggerPad, .tag = 952 + n, .bitmap = 215 + n, .rect = {73, 27 + 15 * n, 89, 43 + 15 * n}};
    for (int n = 0; n < kLayers; ++n)
        for (const ControlDef& c : kLayerRows[static_cast<std::size_t>(n)]) t[i++] = c;
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(498 + n, 451, layerRowY(n));
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(502 + n, 491, layerRowY(n));
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(1027 + n, 561, layerRowY(n));
    // The key and velocity columns are closer than a display is wide: each
    // display ends a pixel before the next one starts.
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(995 + 7 * n, 751, layerRowY(n), 780 - 1 - 751);
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(996 + 7 * n, 780, layerRowY(n), 811 - 1 - 780);
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(997 + 7 * n, 811, layerRowY(n), 840 - 1 - 811);
    // The last of the four columns has no display to its right and needs no explicit width.
    for (int n = 0; n < kLayers; ++n) t[i++] = valueDisplay(998 + 7 * n, 840, layerRowY(n));
    // Back to one tag per layer: 1023 to 1026 follow directly after the last block of seven.
    for (int n = 0; n < kLayers; ++n) t[i++] = onOff(1023 + n, 657, layerRowY(n), 212);
    for (int n = 0; n < kLayers; ++n) t[i++] = onOff(999 + 7 * n, 678, layerRowY(n), 212);
    for (int n = 0; n < kLayers; ++n) t[i++] = onOff(1000 + 7 * n, 699, layerRowY(n), 212);
    for (int n = 0; n < kLayers; ++n) t[i++] = onOff(1001 + 7 * n, 720, layerRowY(n), 212);
    t[i++] = touch(943, kCommandSmallLayout, -1, 0, 415, 121, 80, 35);
    t[i++] = flip(728, 685, 105, 160, 50);
    return t;
}

constexpr auto kLayerPanel = makeLayerPanel();

// Counterparts of the last two controls of the layer panel, at the same x and size: 943 there asks
// for the small layout, 942 here for the large one.
constexpr std::array<ControlDef, 2> kCompactStripControls = {{
    touch(942, kCommandLargeLayout, -1, 0, 415, 27, 80, 35),
    flip(729, 685, 10, 160, 50),
}};

// ---------------------------------------------------------------------------
// Back page

constexpr std::array<ControlDef, 13> kBackPanel = {{
    flip(950, 317, 230, 262, 64),
    flip(951, 317, 294, 262, 2),
    plusMinus(750, 754, 70, 84, 783, 797, 811),
    plusMinus(940, 754, 94, 108, 783, 797, 811),
    plusMinus(733, 754, 118, 132, 783, 797, 811),
    plusMinus(734, 754, 142, 156, 783, 797, 811),
    {.kind = ControlKind::SmallKnob, .tag = 746, .bitmap = 153, .rect = smallKnobRect(799, 177)},
    menu(944, 752, 199, 224),
    onOff(731, 780, 219, 161),
    {.kind = ControlKind::PathLabel, .tag = 948, .rect = kPathLabelRect, .usesColour = true},
    fileDialog(949, sized(780, 423, 30, 12), "Load Microtuning Definition", "TUN format", "*.TUN", "NoteFreqTables", DialogMode::Open),
    binding(994),
    // The version, read-only, below the flip areas (whose clicks it would take).
    {.kind = ControlKind::TextEdit, .tag = 945, .rect = sized(392, 300, 120, 12), .blackText = true},
}};

// ---------------------------------------------------------------------------
// Track/free-run rows, spread knobs, effect slot headers

constexpr int kGenerators = 4;

// Entries 0 to 3 serve sub-frames 13 to 16 and entries 4 to 7 serve 21 to 24, the order
// trackFreeRunControls() relies on. Both halves use the same positions and differ in tags.
constexpr std::array<std::array<ControlDef, 2>, 2 * kGenerators> makeTrackFreeRun() {
    std::array<std::array<ControlDef, 2>, 2 * kGenerators> t{};
    for (int g = 0; g < kGenerators; ++g) {
        t[static_cast<std::size_t>(g)] = {{onOff(24 + g, 67, 0, 291), onOff(771 + g, 107, 0, 291)}};
        t[static_cast<std::size_t>(kGenerators + g)] = {{onOff(60 + g, 67, 0, 291), onOff(775 + g, 107, 0, 291)}};
    }
    return t;
}
constexpr auto kTrackFreeRun = makeTrackFreeRun();

// One knob per generator, for sub-frames 30 to 33; the empty panels 34 to 37 that take their place
// have none.
constexpr std::array<ControlDef, kGenerators> makeSpreadKnobs() {
    std::array<ControlDef, kGenerators> t{};
    for (int g = 0; g < kGenerators; ++g) t[static_cast<std::size_t>(g)] = plainKnob(64 + g, {6, 0, 36, 32}, 132);
    return t;
}
constexpr auto kSpreadKnobs = makeSpreadKnobs();

// The first menu's tag, 489 + slot, is also the index of that slot's page rule, so choosing a kind
// switches the panel below. The last slot has no middle menu; its row is padded with a default
// entry that effectSlotHeaderControls() cuts off.
constexpr std::array<std::array<ControlDef, 3>, kEffectSlotCount> kEffectHeaders = {{
    {{menu(489, 12, 8, 290), menu(991, 120, 8, 288), onOff(493, 184, 6, 233)}},
    {{menu(490, 12, 8, 290), menu(992, 120, 8, 288), onOff(494, 184, 6, 233)}},
    {{menu(491, 12, 8, 290), menu(993, 120, 8, 288), onOff(495, 184, 6, 233)}},
    {{menu(492, 12, 8, 290), onOff(496, 122, 6, 233), {}}},
}};

// Inclusive ranges of preloaded bitmap ids.
constexpr int kPreloadRanges[][2] = {{128, 128}, {130, 155}, {160, 161}, {181, 191}, {194, 195}, {199, 227}, {231, 233},
                                     {238, 253}, {257, 264}, {267, 267}, {270, 273}, {282, 291}, {294, 298}};

// Writes out the ranges in order, so the ids come out ascending as long as the ranges are. Their
// lengths must add up to kPreloadedBitmapCount, now 118: a shortfall would leave ids of 0 at the
// end, an excess would not compile.
constexpr std::array<int, kPreloadedBitmapCount> makePreloaded() {
    std::array<int, kPreloadedBitmapCount> t{};
    std::size_t i = 0;
    for (const auto& range : kPreloadRanges)
        for (int id = range[0]; id <= range[1]; ++id) t[i++] = id;
    return t;
}
constexpr auto kPreloaded = makePreloaded();

}  // namespace

std::span<const int> preloadedBitmaps() { return kPreloaded; }

const std::array<SubFrameDef, kSubFrameCount>& subFrames() { return kSubFrames; }

// Number 0, which shownIn uses for "none" and kBackContainer for the back page, gives null like
// any other number out of range, so callers must check the result.
const SubFrameDef* findSubFrame(int number) {
    if (number < 1 || number > kSubFrameCount) return nullptr;
    return &kSubFrames[static_cast<std::size_t>(number - 1)];
}

const std::array<PageRuleDef, kPageRuleCount>& pageRules() { return kPageRules; }

ControlTable mainStripControls() { return kMainStrip; }
// The same four controls are already copied into kMainStrip, so adding both tables to one
// container would place them twice.
ControlTable multiFileButtonControls() { return kMultiFileButtons; }
ControlTable glideControls() { return kGlide; }
ControlTable layerPanelControls() { return kLayerPanel; }
// Returns the six file controls of one row, which layerPanelControls() contains as well; a layer
// outside 0 to 3 gives an empty table.
ControlTable layerFileButtonControls(int layer) {
    if (layer < 0 || layer >= kLayers) return {};
    return kLayerRows[static_cast<std::size_t>(layer)];
}
ControlTable compactStripControls() { return kCompactStripControls; }
ControlTable backPanelControls() { return kBackPanel; }

ControlTable trackFreeRunControls(int subFrame) {
    if (subFrame >= 13 && subFrame <= 16) return kTrackFreeRun[static_cast<std::size_t>(subFrame - 13)];
    // Sub-frame 22 maps to entry 4 + 22 - 21 = 5, generator 1, with tags 61 and 776. Other
    // sub-frames, such as the empty strips 9 to 12, fall through to an empty table.
    if (subFrame >= 21 && subFrame <= 24) return kTrackFreeRun[static_cast<std::size_t>(kGenerators + subFrame - 21)];
    return {};
}

ControlTable spreadKnobControls(int subFrame) {
    if (subFrame < 30 || subFrame > 33) return {};
    // A view of a single element: sub-frame 31 gives the knob with tag 65.
    return ControlTable(&kSpreadKnobs[static_cast<std::size_t>(subFrame - 30)], 1);
}

ControlTable effectSlotHeaderControls(int slot) {
    if (slot < 0 || slot >= kEffectSlotCount) return {};
    const auto& header = kEffectHeaders[static_cast<std::size_t>(slot)];
    // Two controls for the last slot and three for the others, so the padding entry is never
    // handed out.
    return ControlTable(header.data(), slot == kEffectSlotCount - 1 ? 2 : 3);
}

}  // namespace vesprain_layout
