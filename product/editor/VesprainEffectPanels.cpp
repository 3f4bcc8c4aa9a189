// Control tables of the twelve effect kind panels. The tables hold the tags
// of slot 0; the panel of slot s answers every tag plus s.
#include "product/editor/ControlFactories.h"
#include "product/editor/VesprainLayout.h"

namespace vesprain_layout {

namespace {

using namespace make;

// Capacity shared by the twelve panels. "Flanger" and "StDelay" fill all ten places, so an
// eleventh control there needs a larger value or the table no longer compiles.
constexpr std::size_t kMaxEffectControls = 10;

// A fixed-size record, so that panels of different lengths fit in one array. Entries from count on
// are default ControlDefs, which read as BindingOnly with tag 0, so a reader must stop at count.
struct EffectPanel {
    std::size_t count = 0;
    std::array<ControlDef, kMaxEffectControls> controls{};
};

// Takes count from the number of arguments, so a table row can gain or lose a control without a
// separate number to keep in step.
template <typename... Defs>
constexpr EffectPanel panel(Defs... defs) {
    return {sizeof...(defs), {defs...}};
}

// Labelled knobs in the effects' shared rows: large knobs (130) with their
// tops at 28, labels centred on y 16.
constexpr ControlDef large(int tag, int left, int labelX) {
    // The knob is 39 pixels square, and the callers pass a labelX of left + 20: large(294, 4, 24)
    // gives the rectangle {4, 28, 43, 67} with its label centred on (24, 16).
    return labelledKnob(tag, {left, 28, left + 39, 67}, 130, labelX, 16);
}

// Sixteen cells of 9 pixels make the bar 144 wide, from x 142 to 286. "Gator" stacks two of these
// 13-pixel bars at y 10 and 24, which leaves pixel row 23 free between them.
constexpr ControlDef stepBar(int tag, int y) {
    return {.kind = ControlKind::StepBar, .tag = tag, .bitmap = 262, .rect = {142, y, 142 + kStepBarCells * 9, y + 13},
            .columns = kStepBarCells, .rows = 1};
}

// A row's position is its effect kind, so the order must match kEffectKindBitmaps. Tags lie at
// least four apart because the other slots take the three numbers after each: 294 covers 294 to
// 297, and 298 is the next control.
constexpr std::array<EffectPanel, kEffectKindCount> kSlot0 = {{
    // 0 "Delay"
    panel(large(294, 4, 24), large(298, 43, 63), large(302, 164, 184), large(314, 203, 223), large(310, 242, 262),
          plainKnob(306, {323, 28, 362, 67}, 260), menu(318, 89, 9, 204)),
    // 1 "Chorus"
    panel(large(322, 43, 63), large(326, 82, 102), large(334, 123, 143), onOff(346, 172, 9, 291),
          labelledKnob(330, {210, 30, 240, 62}, 132, 223, 16), labelledKnob(338, {250, 30, 280, 62}, 132, 263, 16),
          onOff(342, 292, 9, 291)),
    // 2 "Chorus 2"
    panel(large(619, 43, 63), large(623, 82, 102), large(627, 121, 141)),
    // 3 "Phaser"
    panel(large(350, 2, 22), large(354, 43, 63), large(358, 82, 102), large(362, 121, 141),
          labelledKnob(366, {170, 30, 200, 62}, 132, 183, 16), onOff(370, 212, 9, 291), large(374, 245, 265),
          plainKnob(378, {330, 25, 360, 62}, 131)),
    // 4 "Flanger"
    panel(large(382, 5, 25), onOff(386, 52, 34, 291), large(390, 84, 104),
          labelledKnob(394, {130, 30, 160, 62}, 132, 143, 16), onOff(398, 172, 33, 291),
          plainKnob(402, {209, 25, 239, 62}, 131), plainKnob(414, {250, 30, 280, 62}, 132),
          labelledKnob(406, {290, 30, 320, 62}, 132, 303, 16), menu(410, 330, 9, 204),
          plainKnob(418, {367, 30, 397, 62}, 132)),
    // 5 "Filter"
    panel(large(422, 4, 24), labelledKnob(426, {50, 25, 80, 62}, 131, 63, 16), radios(430, 89, 22, 1, 4, 257),
          large(434, 127, 147), labelledKnob(438, {170, 25, 200, 62}, 131, 183, 16), menu(976, 238, 9, 204),
          labelledKnob(442, {285, 30, 315, 62}, 132, 298, 16), labelledKnob(446, {324, 30, 354, 62}, 132, 337, 16),
          plainKnob(450, {370, 31, 400, 68}, 131)),
    // 6 "Reverb"
    panel(large(512, 4, 24), labelledKnob(524, {50, 30, 80, 62}, 132, 63, 16), menu(528, 90, 9, 204),
          large(516, 205, 225), large(520, 244, 264), large(536, 283, 303),
          labelledKnob(540, {330, 30, 360, 62}, 132, 343, 16), onOff(532, 368, 33, 291),
          ControlDef{.kind = ControlKind::RoomDial, .tag = 956, .bitmap = 258, .rect = {135, 10, 197, 66}}),
    // 7 "StDelay"
    panel(large(546, 4, 24), labelledKnob(550, {48, 25, 78, 62}, 131, 61, 16), menu(574, 89, 9, 204),
          labelledKnob(554, {135, 31, 165, 63}, 132, 148, 17), labelledKnob(558, {175, 31, 205, 63}, 132, 188, 17),
          menu(578, 214, 9, 204), labelledKnob(562, {260, 31, 290, 63}, 132, 273, 17),
          labelledKnob(566, {329, 26, 359, 63}, 131, 342, 17), labelledKnob(570, {368, 26, 398, 63}, 131, 381, 17),
          radios(582, 293, 13, 1, 2, 287)),
    // 8 "Gator"
    panel(large(631, 44, 64), large(635, 83, 103), stepBar(960, 10), stepBar(964, 24), menu(972, 300, 9, 204),
          menu(968, 351, 9, 204)),
    // 9 "WahWah"
    panel(large(659, 45, 65), labelledKnob(663, {90, 25, 120, 62}, 131, 103, 16), large(667, 167, 187),
          labelledKnob(671, {210, 25, 240, 62}, 131, 223, 16), labelledKnob(675, {249, 25, 279, 62}, 131, 262, 16)),
    // 10 "Compressor": the ratio's label reads "<ratio>:1"
    panel(ControlDef{.kind = ControlKind::LabelledKnob, .tag = 639, .bitmap = 130, .rect = {44, 28, 83, 67}, .labelX = 64,
                     .labelY = 16, .usesColour = true, .labelFormat = "%s:1"},
          large(643, 83, 103), large(647, 122, 142), large(651, 161, 181), large(655, 200, 220)),
    // 11 "LoFi"
    panel(large(679, 44, 64), large(695, 83, 103), menu(691, 130, 9, 204), large(699, 166, 186), large(683, 204, 224),
          menu(687, 254, 9, 204), onOff(703, 332, 9, 291), onOff(707, 332, 41, 291)),
}};

// Expands slot 0 into all slots at compile time, so no tag has to be computed when a panel is
// built.
constexpr std::array<std::array<EffectPanel, kEffectSlotCount>, kEffectKindCount> makeAllSlots() {
    std::array<std::array<EffectPanel, kEffectSlotCount>, kEffectKindCount> t{};
    for (std::size_t k = 0; k < kEffectKindCount; ++k)
        for (std::size_t s = 0; s < kEffectSlotCount; ++s) {
            // Positions, bitmaps and label formats are copied unchanged; the tag is the one field
            // that differs between slots.
            t[k][s] = kSlot0[k];
            // Shifts the used entries and leaves the padding at tag 0. In slot 2 the "Compressor"
            // ratio knob becomes 639 + 2 = 641.
            for (std::size_t i = 0; i < t[k][s].count; ++i) t[k][s].controls[i].tag += static_cast<int>(s);
        }
    return t;
}

constexpr auto kPanels = makeAllSlots();

}  // namespace

// A kind or slot out of range gives an empty table, so a caller that walks the result finds no
// controls.
ControlTable effectKindControls(int kind, int slot) {
    if (kind < 0 || kind >= kEffectKindCount || slot < 0 || slot >= kEffectSlotCount) return {};
    // This must stay a reference: the returned view points into kPanels, and a local copy would be
    // gone once the function returns.
    const EffectPanel& p = kPanels[static_cast<std::size_t>(kind)][static_cast<std::size_t>(slot)];
    // The view ends at count, which keeps the padding entries from reaching the caller as bindings
    // of tag 0.
    return ControlTable(p.controls.data(), p.count);
}

}  // namespace vesprain_layout
