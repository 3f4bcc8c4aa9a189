/*
 * Defines the parameter row of a layer-wide program and converts settings kept by older programs.
 * Constant tables give the list parameters their stored texts, some with older spellings beside
 * them, and compile-time checks tie table sizes to cell counts. defineParameters passes pointers
 * to these tables, and to the texts packed in destinations_, into row 0 of the set, so that memory
 * must stay in place while the definitions are used. After a write, parameterChanged first has
 * moveFormerSettings carry retired settings to their present indexes and then runs the handling of
 * Part_c, which therefore meets converted values.
 */
#include "product/VesprainGlo.h"

#include <array>
#include <cstddef>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// Packed list texts: fixed-width cells, cell k belonging to value minimum + k.
// Every table is a stored format: list values are written as their cell text.
// Alternative texts are other spellings of the same cells, consulted only when
// a stored entry text is not found in the main text; they are zero-padded to
// the full cells x width so that a lookup never reads past them.

template <std::size_t N>
constexpr bool holdsCells(const char (&)[N], int cells, int width) {
    // N counts the terminating zero of the literal, hence the + 1: 13 voice cells of width 4 need
    // N = 53. A cell that is one blank short would shift the texts of the values after it, and
    // this turns that into a compile error.
    return N == static_cast<std::size_t>(cells) * static_cast<std::size_t>(width) + 1;
}

// ---- matrix sources, -1..25 ----
constexpr int kSourceWidth = 16;
constexpr int kSourceMin = -1;
constexpr int kSourceMax = 25;
// Both ends count: 25 - (-1) + 1 = 27 cells. Value v starts at character (v + 1) * 16, so value -1
// owns the first cell.
constexpr int kSourceCells = kSourceMax - kSourceMin + 1;
constexpr int kAftertouchSource = 3;
constexpr char kSourceTable[] =
    "      - - -     "
    "Note played Exp "
    "Note played Lin "
    "Velocity        "
    "Aftertouch      "
    "Pitch Wheel     "
    "Modulation Wheel"
    "BreathController"
    "Foot Controller "
    "ExpressionContr "
    "CC16 Controller "
    "CC17 Controller "
    "CC18 Controller "
    "CC19 Controller "
    "LFO 1           "
    "LFO 2           "
    "LFO 3           "
    "LFO 4           "
    "Osc 1 Envelope  "
    "Osc 2 Envelope  "
    "Osc 3 Envelope  "
    "Osc 4 Envelope  "
    "Mod-Envelope    "
    "Fil-1-Envelope  "
    "Fil-2-Envelope  "
    "Amp-Envelope    "
    "Arpeggiator     ";
static_assert(holdsCells(kSourceTable, kSourceCells, kSourceWidth));

// The sources as the musician reads them: controller 11's stored name is cut
// to its cell.
constexpr int kExpressionSource = 8;

using SourceText = std::array<char, sizeof kSourceTable>;

// The source texts with the cell of `value` spelled differently.
constexpr SourceText sourceTextWith(int value, const char (&cell)[kSourceWidth + 1]) {
    // The array has the size of the literal including its terminating zero, so the copy below ends
    // in a zero as well and data() can be used like the literal.
    SourceText text{};
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = kSourceTable[i];
    // The lowest value is -1, so it is subtracted before scaling: value 3 gives (3 + 1) * 16 = 64,
    // and characters 64 to 79 are replaced.
    const auto at = static_cast<std::size_t>(value - kSourceMin) * kSourceWidth;
    // Copies 16 of the 17 characters of the cell. Its terminating zero must stay out, or it would
    // overwrite the first character of the next cell and end the text early.
    for (std::size_t k = 0; k < static_cast<std::size_t>(kSourceWidth); ++k) text[at + k] = cell[k];
    return text;
}

// This spelling and the one below differ from the main table in the cell of value 3 only, so a
// program stored with either aftertouch text still resolves to source 3.
constexpr SourceText kSourcePolyTable = sourceTextWith(kAftertouchSource, "Aftertouch(poly)");
constexpr SourceText kSourceMonoTable = sourceTextWith(kAftertouchSource, "Aftertouch(mono)");
// The closing nullptr marks the end of the list, since no count is passed along with it. The
// pointed-to arrays are namespace constants and live as long as the program runs.
constexpr const char* kSourceAlternatives[] = {kSourcePolyTable.data(), kSourceMonoTable.data(), nullptr};
// For display only. It must not replace kSourceTable in the definition, because the cell text of
// that table is what gets stored.
constexpr SourceText kSourceShownTable = sourceTextWith(kExpressionSource, "Expression Ctrl ");

// ---- matrix destinations, -1..46: category "$" name, and the older spelling ----
constexpr int kDestinationMin = -1;
constexpr int kDestinationMax = 46;
// Three pointers per value: main text, older spelling, and a nullptr that closes the row; one more
// nullptr closes the table. The row of value v starts at (v + 1) * 3, so value 16, the cutoff of
// filter 1, starts at entry 51. The row position alone gives the value, so rows must not be
// reordered.
constexpr const char* kDestinationColumns[] = {
    // clang-format off
    "      - - -     ", "      - - -     ", nullptr,
    "Osc 1$Amplitude ", "Amplitude Osc 1 ", nullptr,
    "Osc 1$Pitch     ", "Pitch Osc 1     ", nullptr,
    "Osc 1$Symmetry  ", "Pulsewidth Osc 1", nullptr,
    "Osc 1$Balance   ", "Balance Osc 1   ", nullptr,
    "Osc 2$Amplitude ", "Amplitude Osc 2 ", nullptr,
    "Osc 2$Pitch     ", "Pitch Osc 2     ", nullptr,
    "Osc 2$Symmetry  ", "Pulsewidth Osc 2", nullptr,
    "Osc 2$Balance   ", "Balance Osc 2   ", nullptr,
    "Osc 3$Amplitude ", "Amplitude Osc 3 ", nullptr,
    "Osc 3$Pitch     ", "Pitch Osc 3     ", nullptr,
    "Osc 3$Symmetry  ", "Pulsewidth Osc 3", nullptr,
    "Osc 3$Balance   ", "Balance Osc 3   ", nullptr,
    "Osc 4$Amplitude ", "Amplitude Osc 4 ", nullptr,
    "Osc 4$Pitch     ", "Pitch Osc 4     ", nullptr,
    "Osc 4$Symmetry  ", "Pulsewidth Osc 4", nullptr,
    "Osc 4$Balance   ", "Balance Osc 4   ", nullptr,
    "Fil 1$Cutoff    ", "Cutoff Filter 1 ", nullptr,
    "Fil 1$Resonance ", "Resonance Filt 1", nullptr,
    "Fil 1$Panning   ", "Filter 1 Panning", nullptr,
    "Fil 1$Saturation", "Filter 1 Saturat", nullptr,
    "Fil 2$Cutoff    ", "Cutoff Filter 2 ", nullptr,
    "Fil 2$Resonance ", "Resonance Filt 2", nullptr,
    "Fil 2$Panning   ", "Filter 2 Panning", nullptr,
    "Fil 2$Saturation", "Filter 2 Saturat", nullptr,
    "Matrix$Depth 1  ", "ModulationDepth1", nullptr,
    "Matrix$Depth 2  ", "ModulationDepth2", nullptr,
    "Matrix$Depth 3  ", "ModulationDepth3", nullptr,
    "Matrix$Depth 4  ", "ModulationDepth4", nullptr,
    "LFO$Speed 1     ", "LFO 1 Speed     ", nullptr,
    "LFO$Speed 2     ", "LFO 2 Speed     ", nullptr,
    "LFO$Speed 3     ", "LFO 3 Speed     ", nullptr,
    "LFO$Speed 4     ", "LFO 4 Speed     ", nullptr,
    "EnvMod$Attack   ", "EnvMod Attack   ", nullptr,
    "EnvMod$Decay    ", "EnvMod Decay    ", nullptr,
    "EnvMod$Release  ", "EnvMod Release  ", nullptr,
    "EnvF1 $Attack   ", "EnvF1  Attack   ", nullptr,
    "EnvF1 $Decay    ", "EnvF1  Decay    ", nullptr,
    "EnvF1 $Release  ", "EnvF1  Release  ", nullptr,
    "EnvF2 $Attack   ", "EnvF2  Attack   ", nullptr,
    "EnvF2 $Decay    ", "EnvF2  Decay    ", nullptr,
    "EnvF2 $Release  ", "EnvF2  Release  ", nullptr,
    "EnvAmp$Attack   ", "EnvAmp Attack   ", nullptr,
    "EnvAmp$Decay    ", "EnvAmp Decay    ", nullptr,
    "EnvAmp$Release  ", "EnvAmp Release  ", nullptr,
    "Main $Filter Bal", "Filter Balance  ", nullptr,
    "Main $Amplitude ", "Main Amplitude  ", nullptr,
    "Main $Pitch     ", "Main Pitch      ", nullptr,
    nullptr,
    // clang-format on
};
constexpr int kDestinationColumnStride = 3;
// 48 values times 3 pointers plus the final nullptr make 145 entries. This catches a lost or extra
// entry, but not two swapped rows or a text of the wrong width.
static_assert(sizeof kDestinationColumns / sizeof kDestinationColumns[0] ==
              static_cast<std::size_t>(kDestinationMax - kDestinationMin + 1) * kDestinationColumnStride + 1);

// ---- generator kinds, width 14: slot 0 takes all four, slots 1..3 the first three ----
constexpr int kKindWidth = 14;
constexpr int kGeneratorCells = 4;
constexpr char kGeneratorTable[] =
    " Analog       "
    " Digital      "
    " Noise        "
    " Audio Input  ";
static_assert(holdsCells(kGeneratorTable, kGeneratorCells, kKindWidth));
// The array size is written out, unlike for the main table: a literal that is too long does not
// compile, and a shorter one is filled with zeros. In these older spellings the first three names
// sit at the right of their 14 characters, so their blanks differ from the main text as well.
constexpr char kGeneratorOld1[kGeneratorCells * kKindWidth + 1] =
    "       Analog       Digital2      Mr.Noise Audio Input  ";
constexpr char kGeneratorOld2[kGeneratorCells * kKindWidth + 1] =
    "       ANALOG       DIGITAL       NOISE    Audio Input  ";
constexpr char kGeneratorOld3[kGeneratorCells * kKindWidth + 1] =
    "       Analog       Digital       Noise    Audio Input  ";
constexpr const char* kGeneratorAlternatives[] = {kGeneratorOld1, kGeneratorOld2, kGeneratorOld3, nullptr};

// ---- filter kinds, width 16 ----
constexpr int kFilterWidth = 16;
constexpr int kFilterCells = 4;
constexpr char kFilterTable[] =
    " Silk           "
    " Cream          "
    " Scream         "
    " Comb           ";
static_assert(holdsCells(kFilterTable, kFilterCells, kFilterWidth));
// Cells 0 and 1 hold other words than the main table, yet their position still ties them to values
// 0 and 1. Cells 2 and 3 equal the main text.
constexpr char kFilterOld1[kFilterCells * kFilterWidth + 1] =
    "      Bravik          Kestru     Scream          Comb           ";
constexpr char kFilterOld2[kFilterCells * kFilterWidth + 1] =
    "        Silk            Cream    Scream          Comb           ";
constexpr const char* kFilterAlternatives[] = {kFilterOld1, kFilterOld2, nullptr};

// ---- envelope kinds, width 14 ----
constexpr int kEnvelopeCells = 2;
constexpr char kEnvelopeTable[] =
    " ADSFR        "
    " 5 Stage      ";
static_assert(holdsCells(kEnvelopeTable, kEnvelopeCells, kKindWidth));
constexpr char kEnvelopeOld[kEnvelopeCells * kKindWidth + 1] = "       ADSFR         5 Stage";
constexpr const char* kEnvelopeAlternatives[] = {kEnvelopeOld, nullptr};

// ---- effect kinds, width 14. The older texts are 165 characters: from
// " Gator" on their cells no longer fall on the 14-character grid. ----
constexpr int kEffectCells = VesprainGlo_c::kEffectKinds;
// Cell k is effect kind k, so " Delay" is 0 and " LoFi" is 11, the upper limit given to the four
// effect type lists.
constexpr char kEffectTable[] =
    " Delay        "
    " Chorus       "
    " Chorus 2     "
    " Phaser       "
    " Flanger      "
    " Filter       "
    " Reverb       "
    " StDelay      "
    " Gator        "
    " WahWah       "
    " Compressor   "
    " LoFi         ";
static_assert(holdsCells(kEffectTable, kEffectCells, kKindWidth));
// The X cells at values 2 and 4 are filler that keeps the cells after them at the offset of their
// own value. The literal has 165 characters and the grid needs 12 * 14 = 168, so the declared size
// supplies the missing three as zeros.
constexpr char kEffectOldA[kEffectCells * kKindWidth + 1] =
    "      Delay         Chorus  XXXXXXXXXXXXXX      Phaser  XXXXXXXXXXXXXX      Filter         Reverb        "
    "StDelay Gator        WahWah       Compressor   LoFi         ";
// Differs from the text above in its blanks and in spelling out value 2; only value 4 is filler
// here.
constexpr char kEffectOldB[kEffectCells * kKindWidth + 1] =
    "       Delay         Chorus       Chorus 2       Phaser XXXXXXXXXXXXXX       Filter         Reverb       "
    "StDelay Gator        WahWah       Compressor   LoFi         ";
// Effect slots 0 and 1 only; slots 2 and 3 came later and have no older spellings.
constexpr const char* kEffectAlternatives[] = {kEffectOldA, kEffectOldB, nullptr};

// ---- voice counts, width 4, values 1..13 ----
constexpr int kVoicesWidth = 4;
// The values start at 1, not 0, so value v owns cell v - 1: 13 - 1 + 1 = 13 cells.
constexpr int kVoicesCells = VesprainGlo_c::kVoicesAll - VesprainGlo_c::kVoicesMono + 1;
constexpr char kVoicesTable[] = "mono  2   3   4   5   6   7   8   9  10  11  12  all";
static_assert(holdsCells(kVoicesTable, kVoicesCells, kVoicesWidth));
// The older text writes value 1 as a digit where the main text says "mono", and has "all " where
// the main text has " all". The 16 x characters fill the four cells of values 9 to 12, which keeps
// "all " at value 13.
constexpr char kVoicesOld[kVoicesCells * kVoicesWidth + 1] = " 1   2   3   4   5   6   7   8  xxxxxxxxxxxxxxxxall ";
constexpr const char* kVoicesAlternatives[] = {kVoicesOld, nullptr};

// ---- editor page selectors, filter responses and slopes, effect routes ----
constexpr char kGenSelTable[] = "1324";              // width 2: slots 0 and 1, slots 2 and 3
constexpr char kEnvSelTable[] = "O1O2O3O4P V1V2A ";  // width 2: the eight envelopes
constexpr char kModSelTable[] = "1234XA";            // width 1
constexpr char kFxSelTable[] = "1234";               // width 1
constexpr char kSvTypeTable[] = "LPHPBPBR";          // width 2
constexpr char kSvModeTable[] = "1224";              // width 2: 12 or 24 dB per octave
constexpr char kFx0RouteTable[] = "Fx 2Out ";        // width 4: next slot (counted from 1), pre-output bus
constexpr char kFx1RouteTable[] = "Fx 3Out ";
constexpr char kFx2RouteTable[] = "Fx 4Out ";
// One check covers the nine short tables; the two numbers are cells and width, and they must agree
// with the range and width passed in defineParameters.
static_assert(holdsCells(kGenSelTable, 2, 2) && holdsCells(kEnvSelTable, 8, 2) && holdsCells(kModSelTable, 6, 1) &&
              holdsCells(kFxSelTable, 4, 1) && holdsCells(kSvTypeTable, 4, 2) && holdsCells(kSvModeTable, 2, 2) &&
              holdsCells(kFx0RouteTable, 2, 4) && holdsCells(kFx1RouteTable, 2, 4) && holdsCells(kFx2RouteTable, 2, 4));

// Passed for the numbers measured in Hz or cent; the other numbers pass 0.0f.
constexpr float kExpCurve = 4.0f;

}  // namespace

// C++ destroys the member destinations_ before the base class part. From then on the matrix
// destination definitions point at texts that are gone, so nothing may look them up during the
// rest of the destruction.
VesprainGlo_c::~VesprainGlo_c() = default;

// Fills in row 0 between beginDefinition and endDefinition; the other rows receive their
// definitions as copies, so every definition belongs between these two calls. The rows are
// addressed by the enum, not by the order of the statements, but names, ranges and texts belong to
// the stored format.
void VesprainGlo_c::defineParameters(ParaSet_c** setSlot, int rows) {
    // Also leaves here when the set is defined already, so destinations_ and the texts that set
    // points to remain untouched.
    if (!beginDefinition(setSlot, rows, kParameterCount)) return;
    Parameter_c* p = set_->row(0);

    defineVersion(p[kVersion]);
    p[kPrgName].defineText("PrgName", false, false, nullptr);
    p[kMainVol].defineDecibel("Main Vol.", -30, 6, -30, true);
    p[kScalCentr].defineNote("Scal.Centr", 24, 108, 0, 60);

    // Built once: a set defined earlier may still point at these texts.
    if (destinations_.getPackedText() == nullptr) destinations_.build(kDestinationColumns);
    // The matrix is stored by kind, not by slot: 24 sources, then 24 amounts, then 24
    // destinations. Slot 5 is therefore spread over indexes 9, 33 and 57.
    for (int s = 0; s < kModSlots; ++s) {
        p[kModSource0 + s].defineList("Mod.Source", "", kSourceMin, kSourceMax, kSourceWidth, kModNone, kSourceTable,
                                      kSourceAlternatives);
        // Changes the reading of value 8 only on display; storing and loading keep using the texts
        // given to defineList.
        p[kModSource0 + s].setShownTable(kSourceShownTable.data());
        // Width and both texts come from destinations_, so the build above has to come first.
        p[kModDest0 + s].defineList("Mod.Dest.", "", kDestinationMin, kDestinationMax, destinations_.getWidth(),
                                    kModNone, destinations_.getPackedText(), destinations_.getColumnTexts());
        p[kModAmount0 + s].defineNumber("Mod.Amount", "", 0.0f, -10000, 10000, 4, 0, 5);
    }

    p[kDmVol].defineSwitch("DMVol", 1);
    p[kDmVel].defineSwitch("DMVel", 1);
    p[kDmWh].defineSwitch("DMWh ", 1);
    // Indexes 79 and 80 carry nothing but must stay defined: parameters are stored in index order,
    // and dropping them would move all later ones.
    p[kUnused79].defineText("Unused", false, false, nullptr);
    p[kUnused80].defineText("Unused", false, false, nullptr);
    static constexpr const char* kLfoPermNames[kLfos] = {"LFO0 Perm", "LFO1 Perm", "LFO2 Perm", "LFO3 Perm"};
    for (int l = 0; l < kLfos; ++l) p[kLfoPerm0 + l].defineSwitch(kLfoPermNames[l], 0);

    // Slot 0 allows values up to 3 and so reaches " Audio Input"; the slots below share the
    // four-cell table but stop at 2, which keeps that cell out of their range. The default 1 is "
    // Digital".
    p[kGen0Type].defineList("Gen 0 Type", "", 0, 3, kKindWidth, 1, kGeneratorTable, kGeneratorAlternatives);
    p[kGen0On].defineSwitch("Gen 0 On", 1);
    // The upper route limit is 4 for slots 0 and 2 but 3 for slots 1 and 3. Folding the four
    // blocks into one loop would have to preserve this, the wider type range of slot 0 and its
    // switch being on by default.
    p[kGen0Route].defineNumber("Gen 0 Route", "", 0.0f, 0, 4, 0, 0);
    p[kGen0Vol].defineDecibel("Gen0 Vol.", -42, 0, -30, true);
    p[kGen1Type].defineList("Gen 1 Type", "", 0, 2, kKindWidth, 1, kGeneratorTable, kGeneratorAlternatives);
    p[kGen1On].defineSwitch("Gen 1 On", 0);
    p[kGen1Route].defineNumber("Gen 1 Route", "", 0.0f, 0, 3, 0, 0);
    p[kGen1Vol].defineDecibel("Gen1 Vol.", -42, 0, -30, true);
    p[kGen2Type].defineList("Gen 2 Type", "", 0, 2, kKindWidth, 1, kGeneratorTable, kGeneratorAlternatives);
    p[kGen2On].defineSwitch("Gen 2 On", 0);
    p[kGen2Route].defineNumber("Gen 2 Route", "", 0.0f, 0, 4, 0, 0);
    p[kGen2Vol].defineDecibel("Gen2 Vol.", -42, 0, -30, true);
    p[kGen3Type].defineList("Gen 3 Type", "", 0, 2, kKindWidth, 1, kGeneratorTable, kGeneratorAlternatives);
    p[kGen3On].defineSwitch("Gen 3 On", 0);
    p[kGen3Route].defineNumber("Gen 3 Route", "", 0.0f, 0, 3, 0, 0);
    p[kGen3Vol].defineDecibel("Gen3 Vol.", -42, 0, -30, true);

    p[kVar0Type].defineList("Var 0 Type", "", 0, 3, kFilterWidth, 1, kFilterTable, kFilterAlternatives);
    p[kVar0On].defineSwitch("Var 0 On", 1);
    p[kVar0Route].defineNumber("Var 0 Route", "", 0.0f, 0, 5, 0, 1);
    p[kVar1Type].defineList("Var 1 Type", "", 0, 3, kFilterWidth, 1, kFilterTable, kFilterAlternatives);
    p[kVar1On].defineSwitch("Var 1 On", 0);
    // The route of filter slot 1 starts at 1, while that of slot 0 starts at 0.
    p[kVar1Route].defineNumber("Var 1 Route", "", 0.0f, 1, 5, 0, 1);
    // Shares its name with kVar01Bal, so only the index tells the two apart. The default means
    // "nothing to convert", which keeps a fresh row from overwriting the current balance.
    p[kFormerVar01Bal].defineNumber("Var01Bal", "", 0.0f, -100, 100, 2, kFormerVar01BalNone);
    p[kEnvDepth0].defineNumber("EnvDepth0", "", 0.0f, 0, 100, 2, 100);
    p[kEnvInv0].defineSwitch("EnvInv0", 0);
    p[kEnvDepth1].defineNumber("EnvDepth1", "", 0.0f, 0, 100, 2, 100);
    p[kEnvInv1].defineSwitch("EnvInv1", 0);

    p[kGenSel].defineList("Gen Sel", "", 0, 1, 2, 0, kGenSelTable);
    // Default 7 selects the last cell, "A ".
    p[kEnvSel].defineList("Env Sel", "", 0, 7, 2, 7, kEnvSelTable);
    p[kModSel].defineList("Mod Sel", "", 0, 5, 1, 4, kModSelTable);

    static constexpr const char* kEnvTypeNames[kEnvelopes] = {"Env 0 Type", "Env 1 Type", "Env 2 Type", "Env 3 Type",
                                                              "Env 4 Type", "Env 5 Type", "Env 6 Type", "Env 7 Type"};
    for (int e = 0; e < kEnvelopes; ++e)
        p[kEnv0Type + e].defineList(kEnvTypeNames[e], "", 0, 1, kKindWidth, 0, kEnvelopeTable, kEnvelopeAlternatives);

    p[kEff0Type].defineList("Eff 0 Type", "", 0, 11, kKindWidth, 0, kEffectTable, kEffectAlternatives);
    p[kEff0On].defineSwitch("Eff 0 On", 0);
    p[kEff1Type].defineList("Eff 1 Type", "", 0, 11, kKindWidth, 1, kEffectTable, kEffectAlternatives);
    p[kEff1On].defineSwitch("Eff 1 On", 0);
    p[kExactness].defineNumber("Exactness", "%", 0.0f, 90, 100, 2, 100);

    p[kSv0Type].defineList("SV 0 Type", "", 0, 3, 2, 0, kSvTypeTable);
    p[kSv0Mode].defineList("SV 0 Mode", "", 0, 1, 2, 0, kSvModeTable);
    p[kSv1Type].defineList("SV 1 Type", "", 0, 3, 2, 0, kSvTypeTable);
    p[kSv1Mode].defineList("SV 1 Mode", "", 0, 1, 2, 0, kSvModeTable);

    // The default is the top value 13, " all", and the lowest value is 1, so 0 is not a voice
    // count here.
    p[kVoices].defineList("Voices", "", kVoicesMono, kVoicesAll, kVoicesWidth, kVoicesAll, kVoicesTable,
                          kVoicesAlternatives);
    p[kVoices].setShowMaxInfinite(true);  // "oo" shown; " all" stored
    p[kEnvLegato].defineSwitch("Env-Legato", 0);
    p[kVar0Pan].defineNumber("Var0Pan", "", 0.0f, -100, 100, 2, 0);
    p[kVar1Pan].defineNumber("Var1Pan", "", 0.0f, -100, 100, 2, 0);
    p[kVelToVol].defineNumber("Vel->Vol", "%", 0.0f, 0, 100, 2, 100);
    p[kVelToF1Cut].defineNumber("Vel->F1Cut", "%", 0.0f, 0, 100, 2, 0);
    p[kVelToF2Cut].defineNumber("Vel->F2Cut", "%", 0.0f, 0, 100, 2, 0);
    // The upper limit is one above the largest real spread of 5000, because the marker 5001 has to
    // fit into the range and is also the default.
    p[kFormerSpread].defineNumber("Spread", "cent", kExpCurve, 0, 5001, 2, kFormerSpreadNone);
    p[kSync1From0].defineSwitch("Sync 1 from 0", 0);
    p[kSync3From2].defineSwitch("Sync 3 from 2", 0);
    p[kVar01Bal].defineNumber("Var01Bal", "", 0.0f, -100, 100, 2, 0);

    p[kCutoffF0].defineNumber("Cutoff    F0", "Hz", kExpCurve, 40, 20000, 0, 20000);
    p[kResonanceF0].defineNumber("Resonance F0", "%", 0.0f, 0, 100, 0, 0);
    p[kKeytrackF0].defineNumber("Keytrack  F0", "%", 0.0f, 0, 100, 2, 0);
    p[kCutoffF1].defineNumber("Cutoff    F1", "Hz", kExpCurve, 40, 20000, 0, 20000);
    p[kResonanceF1].defineNumber("Resonance F1", "%", 0.0f, 0, 100, 0, 0);
    p[kKeytrackF1].defineNumber("Keytrack  F1", "%", 0.0f, 0, 100, 2, 0);

    static constexpr const char* kRetriggerNames[kLfos] = {"LFO0 Perm Retrigger", "LFO1 Perm Retrigger",
                                                           "LFO2 Perm Retrigger", "LFO3 Perm Retrigger"};
    for (int l = 0; l < kLfos; ++l) p[kLfoPermRetrigger0 + l].defineSwitch(kRetriggerNames[l], 0);

    // Only 0 and 1 are routes; 2 is the "nothing to convert" marker, included in the range and
    // used as the default.
    p[kFormerFx0Route].defineNumber("Fx 0 Route", "", 0.0f, 0, 2, 0, kFormerFx0RouteNone);
    p[kFx0Route].defineList("Fx 0 Route", "", 0, 1, 4, 0, kFx0RouteTable);
    p[kFx1Route].defineList("Fx 1 Route", "", 0, 1, 4, 0, kFx1RouteTable);
    p[kFx2Route].defineList("Fx 2 Route", "", 0, 1, 4, 0, kFx2RouteTable);
    p[kLayersUsed].defineNumber("Layers used", "", 0.0f, 0, 4, 0, 1);
    // Four decimals: the default 204 reads as 0.0204 Hz.
    p[kAnaSpe].defineNumber("AnaSpe", "Hz", kExpCurve, 1, 10000, 4, 204);
    p[kAnaDri].defineNumber("AnaDri", "cent", kExpCurve, 0, 10000, 3, 0);
    p[kFxSel].defineList("Fx Sel", "", 0, 3, 1, 0, kFxSelTable);
    // No alternative texts are passed for slots 2 and 3, so a stored kind has to match the main
    // table.
    p[kEff2Type].defineList("Eff 2 Type", "", 0, 11, kKindWidth, 0, kEffectTable);
    p[kEff2On].defineSwitch("Eff 2 On", 0);
    p[kEff3Type].defineList("Eff 3 Type", "", 0, 11, kKindWidth, 1, kEffectTable);
    p[kEff3On].defineSwitch("Eff 3 On", 0);
    // Stops at 5000, without the marker value of the former common spread.
    for (int g = 0; g < kGenSlots; ++g) p[kSpread0 + g].defineNumber("Spread", "cent", kExpCurve, 0, 5000, 2, 0);
    p[kMatrixSel].defineNumber("MatrixSel", "", 0.0f, 0, 1, 0, 0);

    endDefinition();
}

// Each block takes one former setting: read it, write it to its new place, reset it to its marker,
// note the new index. Because of the reset, a second call finds nothing, changes nothing and
// answers 0. A former value that is present replaces whatever the new place held. The array moved
// is not checked for size; index -1 can fill all six entries, 1 + 1 + 4.
int VesprainGlo_c::moveFormerSettings(int row, int index, int* moved) {
    Parameter_c* p = parameterRow(row);
    // For a row that does not exist, moved is left unwritten, so callers must go by the count.
    if (!p) return 0;
    int count = 0;
    // The balance used to be stored with the opposite sign.
    if (index == -1 || index == kFormerVar01Bal) {
        const int former = p[kFormerVar01Bal].intValue();
        if (former != kFormerVar01BalNone) {
            // The range is symmetric, -100 to 100, so the negated value always fits: a former 30
            // becomes -30.
            p[kVar01Bal].setValue(-former);
            p[kFormerVar01Bal].setValue(kFormerVar01BalNone);
            moved[count++] = kVar01Bal;
        }
    }
    // Numeric route 0 / 1 is the list's "Fx 2" / "Out ".
    if (index == -1 || index == kFormerFx0Route) {
        const int former = p[kFormerFx0Route].intValue();
        if (former != kFormerFx0RouteNone) {
            // Copied unchanged, as 0 and 1 mean the same in both places. The check above keeps the
            // marker 2 out of a list that ends at 1.
            p[kFx0Route].setValue(former);
            p[kFormerFx0Route].setValue(kFormerFx0RouteNone);
            moved[count++] = kFx0Route;
        }
    }
    // One spread for all generator slots becomes the spread of each.
    if (index == -1 || index == kFormerSpread) {
        const int former = p[kFormerSpread].intValue();
        if (former != kFormerSpreadNone) {
            // A former spread of 1200 puts 12.00 cent into each of indexes 165 to 168 and adds
            // four entries to moved.
            for (int g = 0; g < kGenSlots; ++g) {
                p[kSpread0 + g].setValue(former);
                moved[count++] = kSpread0 + g;
            }
            // Reset once, after the loop. Without it, the next call for this setting would
            // overwrite spreads that were since set per slot.
            p[kFormerSpread].setValue(kFormerSpreadNone);
        }
    }
    return count;
}

// Converts before reporting, so the handling in Part_c never runs on a former value that is still
// waiting to be moved. Writing 1200 to kFormerSpread reports index 139 first and then 165 to 168;
// writing its marker 5001 moves nothing and reports 139 alone. With index -1 a single call stands
// for the whole row, so the moved indexes are not reported again.
void VesprainGlo_c::parameterChanged(int row, int index) {
    // Not initialised: only the first count entries hold indexes after the call below.
    int moved[kMostMovedSettings];
    const int count = moveFormerSettings(row, index, moved);
    Part_c::parameterChanged(row, index);
    // A single former setting written: its new places changed too.
    if (index != -1)
        for (int i = 0; i < count; ++i) Part_c::parameterChanged(row, moved[i]);
}
