// Control tables of the envelope, LFO, matrix and arpeggiator panels.
#include "product/editor/ControlFactories.h"
#include "product/editor/VesprainLayout.h"

namespace vesprain_layout {

namespace {

using namespace make;

// The tag blocks in makeLfo lie 4 apart, such as 258, 262 and 266, so a fifth LFO would answer the
// first one's next control: 258 + 4 = 262.
constexpr int kLfoCount = 4;
// makeMatrix's radios carry the same tag as the literal 732. The two must agree, because the row
// numbers follow that control.
constexpr int kMatrixPageTag = 732;  // "MatrixSel"
constexpr int kEnv5sStages = 5;
// The levels (114 + n) and the free times (106 + n) interleave: the times start at 106, 122, 138
// and so on, with the level tags in the gaps between.
constexpr int kEnv5sTagStep = 16;      // free levels and times of one envelope
constexpr int kEnv5sSyncTagStep = 8;   // synchronised times

// A negative int turns into a huge size_t here, so the public functions check their range before
// they index.
constexpr std::size_t index(int i) { return static_cast<std::size_t>(i); }

// Knob 30 x 37 of a five-stage envelope, label 24 above, 1 to the right.
constexpr ControlDef env5sKnob(int tag, int x, int y) { return knobAt(tag, x, y, 131, -24, 30, 37, 1); }

// The type menu, and the envelope's name in the panel's corner.
constexpr std::array<ControlDef, 2> makeTypeMenu(int n) {
    return {{menu(481 + n, 50, 7, 227), legend(kEnvelopeTitlesBitmap, kEnvelopeTitleRect, n)}};
}

// The stage time knobs are left out because they exist in two tag sets, free and synchronised,
// which makeEnv5sTimes builds.
constexpr std::array<ControlDef, 9> makeEnv5s(int n) {
    return {{
        env5sKnob(114 + n, 48, 93),
        env5sKnob(130 + n, 93, 93),
        env5sKnob(146 + n, 138, 93),
        env5sKnob(162 + n, 183, 93),
        env5sKnob(178 + n, 228, 93),
        labelledKnob(186 + n, {326, 26, 356, 63}, 263, 339, 17),
        labelledKnob(194 + n, {365, 26, 395, 63}, 263, 378, 17),
        onOff(598 + n, 261, 7, 291),
        onOff(590 + n, 261, 40, 291),
    }};
}

// One layout serves both tag sets. Free times of envelope 2 start at 108 with step 16 and get tags
// 108, 124, 140, 156, 172. Its synchronised times start at 845 with step 8 and get 845, 853, 861,
// 869, 877. The knobs stand at x = 24, 69, 114, 159, 204 in both cases.
constexpr std::array<ControlDef, kEnv5sStages> makeEnv5sTimes(int firstTag, int step) {
    std::array<ControlDef, kEnv5sStages> t{};
    for (int i = 0; i < kEnv5sStages; ++i) t[index(i)] = env5sKnob(firstTag + step * i, 24 + 45 * i, 36);
    return t;
}

constexpr std::array<ControlDef, 8> makeAdsfr(int n) {
    ControlDef attackCurve = smallKnob(779 + n, 48, 97, 153);
    // Set on a copy before the list is built, as the smallKnob call does not cover it. The three
    // other small knobs keep the default direction.
    attackCurve.inverse = true;
    return {{
        labelledKnob(218 + n, {117, 29, 156, 68}, 130, 137, 17),
        labelledKnob(242 + n, {326, 26, 356, 63}, 263, 339, 17),
        labelledKnob(250 + n, {365, 26, 395, 63}, 263, 378, 17),
        attackCurve,
        smallKnob(787 + n, 92, 97, 154),
        smallKnob(795 + n, 180, 97, 154),
        smallKnob(803 + n, 224, 97, 154),
        onOff(606 + n, 261, 7, 291),
    }};
}

// Two 39 x 39 knobs of an ADSFR time panel, label 31 above.
constexpr std::array<ControlDef, 2> makeAdsfrPair(int tagA, int bitmapA, int tagB, int bitmapB) {
    // The first tag gets the left place and the second the right, so the argument order fixes
    // which knob appears where.
    return {{knobAt(tagA, 24, 43, bitmapA, -31, 39, 39, 0), knobAt(tagB, 68, 43, bitmapB, -31, 39, 39, 0)}};
}

// The entries follow the panel's layout, not the tag order: 274 + l comes before 270 + l. The last
// on/off button takes its tags from a separate block at 883.
constexpr std::array<ControlDef, 11> makeLfo(int l) {
    return {{
        legend(kLfoTitlesBitmap, kLfoTitleRect, l),
        labelledKnob(258 + l, {22, 50, 61, 89}, 130, 42, 38),
        labelledKnob(262 + l, {66, 50, 105, 89}, 130, 86, 38),
        labelledKnob(266 + l, {110, 50, 149, 89}, 130, 130, 38),
        labelledKnob(274 + l, {186, 50, 225, 89}, 130, 206, 38),
        labelledKnob(278 + l, {230, 50, 269, 89}, 130, 250, 38),
        labelledKnob(282 + l, {274, 50, 313, 89}, 130, 294, 38),
        radios(270 + l, 5, 118, 6, 1, 194),
        menu(286 + l, 190, 112, 204),
        onOff(290 + l, 266, 105, 291),
        onOff(883 + l, 294, 105, 291),
    }};
}

// Builds a table by calling the maker with 0 to N - 1. T and N must be named by the caller, while
// F is deduced. T needs a default constructor because the array is filled after it is created.
// Inside the function the parameter hides the namespace of the same name.
template <typename T, std::size_t N, typename F>
constexpr std::array<T, N> each(F make) {
    std::array<T, N> t{};
    for (std::size_t i = 0; i < N; ++i) t[i] = make(static_cast<int>(i));
    return t;
}

// These tables are computed at compile time, so they need no start-up code and are ready whatever
// the order of static initialisation.
constexpr auto kTypeMenus = each<std::array<ControlDef, 2>, kEnvelopeCount>(makeTypeMenu);
constexpr auto kEnv5s = each<std::array<ControlDef, 9>, kEnvelopeCount>(makeEnv5s);
constexpr auto kEnv5sTimes =
    each<std::array<ControlDef, kEnv5sStages>, kEnvelopeCount>([](int n) { return makeEnv5sTimes(106 + n, kEnv5sTagStep); });
constexpr auto kEnv5sSyncTimes = each<std::array<ControlDef, kEnv5sStages>, kEnvelopeCount>(
    [](int n) { return makeEnv5sTimes(843 + n, kEnv5sSyncTagStep); });
constexpr auto kAdsfr = each<std::array<ControlDef, 8>, kEnvelopeCount>(makeAdsfr);
// Sub-frames 86 + n, 94 + n, 102 + n, 110 + n, in that order of blocks.
constexpr auto kAdsfrTimes = each<std::array<ControlDef, 2>, 4 * kEnvelopeCount>([](int i) {
    // Splits the flat position into envelope and block. Sub-frame 97 is position 11, and with 8
    // envelopes that is n = 3 in block 1, so its knobs get tags 229 and 237.
    const int n = i % kEnvelopeCount;
    switch (i / kEnvelopeCount) {
        case 0: return makeAdsfrPair(202 + n, 130, 210 + n, 130);  // attack, decay
        case 1: return makeAdsfrPair(226 + n, 260, 234 + n, 130);  // fade, release
        case 2: return makeAdsfrPair(811 + n, 130, 819 + n, 130);  // synchronised attack, decay
        // Block 3 is the only one left for this branch, since the position stays below 4 *
        // kEnvelopeCount. Using default lets every path return a value.
        default: return makeAdsfrPair(827 + n, 260, 835 + n, 130);  // synchronised fade, release
    }
});
constexpr auto kLfos = each<std::array<ControlDef, 11>, kLfoCount>(makeLfo);

// Three bindings, the page radios, three controls per row and the row numbers; 8 rows would give
// 29. Keep this equal to the entries makeMatrix writes: too small fails to compile, too large
// leaves blank controls at the end.
constexpr std::size_t kMatrixControls = 3 + 1 + 3 * kMatrixRows + 1;

constexpr std::array<ControlDef, kMatrixControls> makeMatrix() {
    std::array<ControlDef, kMatrixControls> t{};
    std::size_t i = 0;
    t[i++] = binding(888);  // "DMVel"
    t[i++] = binding(889);  // "DMWh "
    t[i++] = binding(887);  // "DMVol"
    t[i++] = radios(732, 370, 24, 1, 2, 190);
    // The three row blocks begin at 890, 898 and 906, so there is room for eight rows before one
    // block's tags run into the next.
    for (int r = 0; r < kMatrixRows; ++r) {
        const int y = matrixRowY(r);
        t[i++] = menu(898 + r, 10, y, 219);
        t[i++] = {.kind = ControlKind::ModDepthDisplay, .tag = 890 + r, .rect = sized(164, y, 40, 12), .usesColour = true};
        t[i++] = groupedMenu(906 + r, 221, y, 219, 0);
    }
    // The rows' numbers on the page shown.
    t[i++] = legendOfTag(kMatrixPageTag, kMatrixRowNumbersBitmap, kMatrixRowNumbersRect);
    return t;
}
constexpr auto kMatrix = makeMatrix();

constexpr std::array<ControlDef, 10> kArpeggiator = {{
    menuSized(751, 3, 3, 95, 16),
    {.kind = ControlKind::StepGrid, .tag = 754, .bitmap = 200, .rect = {10, 28, 318, 132}, .columns = 4, .rows = 8,
     .usesColour = true, .gap = 17},
    menu(755, 188, 8, 160),
    menu(756, 287, 9, 207),
    onOff(762, 350, 4, 155),
    // Gate and swing, then length and velocity with a caption row between
    // them, the octaves below.
    plainKnob(758, {331, 20, 361, 57}, 131),
    plainKnob(760, {368, 20, 398, 57}, 131),
    radios(759, 329, 122, 4, 1, 195),
    plainKnob(761, {368, 66, 398, 103}, 131),
    plainKnob(757, {331, 66, 361, 103}, 131),
}};

// Both ends are tested because n is signed; -1 would otherwise pass the upper test and index far
// outside the table.
bool isEnvelope(int n) { return n >= 0 && n < kEnvelopeCount; }

}  // namespace

// An envelope number out of range yields an empty table. Both branches name ControlTable because
// the conditional operator needs a common type.
ControlTable envelopeTypeMenuControls(int n) { return isEnvelope(n) ? ControlTable(kTypeMenus[index(n)]) : ControlTable(); }
ControlTable env5sControls(int n) { return isEnvelope(n) ? ControlTable(kEnv5s[index(n)]) : ControlTable(); }
ControlTable env5sTimeControls(int n) { return isEnvelope(n) ? ControlTable(kEnv5sTimes[index(n)]) : ControlTable(); }
ControlTable env5sSyncTimeControls(int n) {
    return isEnvelope(n) ? ControlTable(kEnv5sSyncTimes[index(n)]) : ControlTable();
}
ControlTable adsfrControls(int n) { return isEnvelope(n) ? ControlTable(kAdsfr[index(n)]) : ControlTable(); }
// Takes the sub-frame's number, not the envelope's, because that number also selects the knob
// pair. Numbers below 86 or past the fourth block give an empty table.
ControlTable adsfrTimeControls(int subFrame) {
    const int i = subFrame - 86;
    if (i < 0 || i >= 4 * kEnvelopeCount) return {};
    return kAdsfrTimes[index(i)];
}
// Takes no page: the rows' tags do not depend on it.
ControlTable modMatrixControls() { return kMatrix; }
ControlTable arpeggiatorControls() { return kArpeggiator; }

ControlTable lfoControls(int l) {
    if (l < 0 || l >= kLfoCount) return {};
    return kLfos[index(l)];
}

}  // namespace vesprain_layout
