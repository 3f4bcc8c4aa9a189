// Control tables of the generator and filter panels.
#include "product/editor/ControlFactories.h"
#include "product/editor/VesprainLayout.h"

namespace vesprain_layout {

namespace {

using namespace make;

// Besides bounding the lookups, this sizes tables whose entries are written out by hand. Raising
// it without adding entries leaves blank ones at the end. The oscillator tags also lie in blocks
// of 4, so a fifth generator would run into the next block.
constexpr int kGenerators = 4;
constexpr int kFilters = 2;
constexpr int kFilterKinds = 4;
constexpr int kPairTagStep = 10;  // generators 3 and 4 answer the tags of 1 and 2 plus 10

// ---------------------------------------------------------------------------
// Generators

constexpr std::array<ControlDef, 10> makePair(int pair) {
    // Pair 0 uses tags 454 to 463 and pair 1 uses 464 to 473, so the ten controls fill the step
    // exactly and another tag would overlap. Apart from the tags, the pairs differ in the bitmap
    // of the second radio group.
    const int t = pair * kPairTagStep;
    return {{
        menu(454 + t, 51, 8, 227),
        onOff(455 + t, 122, 6, 232),
        radios(456 + t, 369, 8, 1, 5, 181),
        plainKnob(458 + t, {323, 16, 362, 55}, 259),
        plainKnob(457 + t, {323, 66, 362, 105}, 152),
        menu(459 + t, 51, 128, 227),
        onOff(460 + t, 122, 126, 232),
        radios(461 + t, 369, 128, 1, 4, pair == 0 ? 182 : 183),
        plainKnob(463 + t, {323, 136, 362, 175}, 259),
        plainKnob(462 + t, {323, 186, 362, 225}, 152),
    }};
}
constexpr std::array<std::array<ControlDef, 10>, 2> kPairs = {makePair(0), makePair(1)};

// Analog panel: six controls, a seventh (sync) on the second generator of a pair.
constexpr std::array<ControlDef, 7> makeAnalog(int g) {
    // g counts from 0, so the second generator of a pair is 1 or 3.
    const bool second = (g % 2) == 1;
    // The optional control must stay last: for generators 0 and 2 the slot holds a blank
    // definition, which analogOscControls cuts off by passing a count of 6. The sync tags are 617
    // for generator 1 and 618 for generator 3.
    return {{
        plainKnob(0 + g, {72, 22, 111, 61}, 130),
        plainKnob(4 + g, {149, 22, 188, 61}, 130),
        plainKnob(8 + g, {20, 31, 50, 68}, 131),
        panelPlusMinus(20 + g, 10),
        panelPlusMinus(16 + g, 34),
        panelPlusMinus(12 + g, 58),
        second ? onOff(g == 1 ? 617 : 618, 23, 4, 291) : ControlDef{},
    }};
}
constexpr std::array<std::array<ControlDef, 7>, kGenerators> kAnalog = {makeAnalog(0), makeAnalog(1), makeAnalog(2),
                                                                       makeAnalog(3)};

// Wave-mix slider: track (72, 64) 76 x 10, handle line from (77, 68), 66 x 2;
// with the 8 x 6 handle the view is (74, 66, 146, 72).
constexpr ControlDef waveMixSlider(int tag) {
    // sliderArgs holds the track's x, y, width and height, followed by the same four numbers for
    // the handle line.
    return {.kind = ControlKind::Slider, .tag = tag, .bitmap = 199, .rect = {74, 66, 146, 72},
            .sliderArgs = {72, 64, 76, 10, 77, 68, 66, 2}};
}

constexpr std::array<ControlDef, 10> makeDigital(int g) {
    // As in makeAnalog, the entry found on odd generators alone comes last, so that
    // digitalOscControls can drop it by count. Here it is a binding, with tag 615 or 616 and no
    // position.
    const bool second = (g % 2) == 1;
    return {{
        groupedMenu(28 + g, 8, 11, 221, 1),
        groupedMenu(32 + g, 149, 11, 222, 1),
        menu(36 + g, 8, 39, 223),
        menu(40 + g, 149, 39, 224),
        waveMixSlider(44 + g),
        panelPlusMinus(56 + g, 10),
        panelPlusMinus(52 + g, 34),
        panelPlusMinus(48 + g, 58),
        {.kind = ControlKind::WaveDisplay, .tag = 767 + g, .bitmap = 289, .rect = at(74, 10), .waveIndex = g},
        second ? binding(g == 1 ? 615 : 616) : ControlDef{},
    }};
}
constexpr std::array<std::array<ControlDef, 10>, kGenerators> kDigital = {makeDigital(0), makeDigital(1),
                                                                         makeDigital(2), makeDigital(3)};

// Written out field by field to set dragScale, which the plainKnob calls here do not pass. The
// tags run from 984 to 987, right below 988 in the filter section.
constexpr ControlDef noiseKnob(int g) {
    return {.kind = ControlKind::PlainKnob, .tag = 984 + g, .bitmap = 130, .rect = {73, 22, 112, 61},
            .dragScale = kNoiseKnobDragScale};
}
constexpr std::array<ControlDef, kGenerators> kNoise = {noiseKnob(0), noiseKnob(1), noiseKnob(2), noiseKnob(3)};

// The binding gives the panel tag 744 without a place for it, unlike the knob and the button.
constexpr std::array<ControlDef, 3> kInput = {{
    plainKnob(745, {73, 18, 112, 57}, 130),
    onOff(743, 23, 3, 291),
    binding(744),
}};

// ---------------------------------------------------------------------------
// Filters

constexpr std::array<ControlDef, 20> kFilterSection = {{
    plainKnob(586, {473, 83, 503, 115}, 132),
    plainKnob(587, {473, 203, 503, 235}, 132),
    radios(588, 472, 50, 2, 2, 184),
    radios(589, 472, 170, 2, 2, 184),
    menu(474, 525, 15, 227),
    onOff(475, 596, 13, 232),
    radios(476, 835, 20, 1, 6, 188),
    menu(477, 525, 135, 227),
    onOff(478, 596, 133, 232),
    radios(479, 835, 174, 1, 5, 189),
    radios(68, 676, 31, 2, 1, 203),
    radios(69, 676, 151, 2, 1, 213),
    labelledKnob(70, {704, 73, 734, 105}, 132, 717, 59),
    labelledKnob(71, {704, 193, 734, 225}, 132, 717, 179),
    labelledKnob(989, {743, 68, 773, 105}, 131, 756, 59),
    labelledKnob(990, {743, 188, 773, 225}, 131, 756, 179),
    plainKnob(480, {793, 107, 832, 146}, 259),
    plainKnob(544, {798, 32, 828, 69}, 263),
    plainKnob(545, {798, 178, 828, 215}, 263),
    plainKnob(988, {849, 107, 879, 144}, 131),
}};

// The knobs every kind shares: cutoff, resonance, track.
constexpr ControlDef cutoffKnob(int tag) { return labelledKnob(tag, {73, 25, 112, 64}, 130, 93, 13); }
// Resonance and track keep the same place in every filter kind; makeKind varies the tag and adds
// what is special to the kind.
constexpr ControlDef resonanceKnob(int tag) { return labelledKnob(tag, {123, 22, 153, 59}, 131, 136, 13); }
constexpr ControlDef trackKnob(int tag) { return labelledKnob(tag, {161, 22, 191, 59}, 131, 174, 13); }

// Set by the largest kind, "Cr Fil". A kind with more controls does not compile until this is
// raised.
constexpr std::size_t kMaxKindControls = 5;
// A fixed-size array lets kinds of different length share one table. Only the first count entries
// are real and the rest are blank, so readers must go by count and not by the array's size.
struct KindPanel {
    std::size_t count;
    std::array<ControlDef, kMaxKindControls> controls;
};

// The leading number is written by hand and must equal the controls listed after it: too low hides
// the last ones, too high hands out blanks. Each tag is a base plus f, so the bases lie at least 2
// apart. Kind 1 of filter 1 gets 81, 83, 89, 87 and 85.
constexpr KindPanel makeKind(int kind, int f) {
    switch (kind) {
        case 0:  // "Si Fil"
            return {4, {cutoffKnob(72 + f), resonanceKnob(74 + f), trackKnob(78 + f), radios(76 + f, 3, 47, 2, 2, 185)}};
        case 1:  // "Cr Fil"
            return {5, {cutoffKnob(80 + f), resonanceKnob(82 + f), trackKnob(88 + f), radios(86 + f, 3, 15, 2, 1, 186),
                        radios(84 + f, 3, 47, 2, 2, 187)}};
        case 2:  // "Sc Fil"
            return {4, {labelledKnob(94 + f, {18, 22, 48, 59}, 131, 31, 13), cutoffKnob(90 + f), resonanceKnob(92 + f),
                        trackKnob(96 + f)}};
        // Stands for kind 3. Other values cannot arrive, as kKinds passes 0 to 3 and
        // filterKindControls looks up finished panels.
        default:  // "Cm Fil"
            return {4, {cutoffKnob(98 + f), resonanceKnob(100 + f), trackKnob(102 + f),
                        labelledKnob(104 + f, {35, 22, 65, 59}, 131, 48, 13)}};
    }
}

// Kind first, then filter. The row order must match the cases of makeKind, because the lookup uses
// the kind as the row number.
constexpr std::array<std::array<KindPanel, kFilters>, kFilterKinds> kKinds = {{
    {makeKind(0, 0), makeKind(0, 1)},
    {makeKind(1, 0), makeKind(1, 1)},
    {makeKind(2, 0), makeKind(2, 1)},
    {makeKind(3, 0), makeKind(3, 1)},
}};

// Needed here as well, since a function in another source file's unnamed namespace cannot be seen
// from this one.
constexpr std::size_t index(int i) { return static_cast<std::size_t>(i); }

}  // namespace

// Takes the pair, not the generator: 0 covers the first two generators and 1 the last two. Other
// values give an empty table.
ControlTable generatorPairControls(int pair) {
    if (pair < 0 || pair > 1) return {};
    return kPairs[index(pair)];
}

ControlTable analogOscControls(int g) {
    if (g < 0 || g >= kGenerators) return {};
    // Odd generators have the sync button as a seventh control; for even ones the count stops
    // before the blank slot.
    return ControlTable(kAnalog[index(g)].data(), (g % 2) == 1 ? 7 : 6);
}

ControlTable digitalOscControls(int g) {
    if (g < 0 || g >= kGenerators) return {};
    // The same cut as in analogOscControls: nine controls, and the binding as a tenth on odd
    // generators.
    return ControlTable(kDigital[index(g)].data(), (g % 2) == 1 ? 10 : 9);
}

ControlTable noiseOscControls(int g) {
    if (g < 0 || g >= kGenerators) return {};
    // Each noise panel has a single knob, so the table is one element of kNoise, given by its
    // address and a count of 1.
    return ControlTable(&kNoise[index(g)], 1);
}

ControlTable inputOscControls() { return kInput; }

ControlTable filterSectionControls() { return kFilterSection; }

ControlTable filterKindControls(int kind, int f) {
    // Both numbers index kKinds, so either one out of range gives an empty table.
    if (kind < 0 || kind >= kFilterKinds || f < 0 || f >= kFilters) return {};
    // A reference, so that the pointer passed on leads into the constant table and not into a
    // local copy that ends with this call.
    const KindPanel& panel = kKinds[index(kind)][index(f)];
    return ControlTable(panel.controls.data(), panel.count);
}

}  // namespace vesprain_layout
