// The layer-global part: every parameter as listed, the list texts and their
// older spellings, shown values, the conversion of former settings, the
// stored row and re-binding after close.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/PartChunk.h"
#include "framework/parts/TypeId.h"
#include "product/VesprainGlo.h"

namespace {

using G = VesprainGlo_c;
using Bytes = std::vector<std::uint8_t>;

// Row count handed to defineParameters. The tests address rows 0 to 3 directly, so a smaller
// number would make at() dereference a row that does not exist.
constexpr int kLayers = 4;
// Definition flags are masked with these bits before they are compared, so a flag outside this set
// neither fails the table check nor is covered by it.
constexpr unsigned kCheckedFlags =
    kShowMinusInfinity | kShowInfinity | kShowNoteName | kFileNameOnly | kWithoutExtension;

// ---------------------------------------------------------------- fixture

class VesprainGlo : public ::testing::Test {
protected:
    // Runs before each test of the fixture. The fatal assertion matters because the tests
    // dereference slot: when it fails here, the test body is skipped.
    void SetUp() override {
        part.defineParameters(&slot, kLayers);
        ASSERT_NE(slot, nullptr);
    }

    // Written without change notification, as a loader or a reset stores values.
    Parameter_c& at(int row, int index) { return *part.getParameter(row, index); }

    // Takes the text as it would be shown, up to the first zero byte. Trailing blanks of list
    // cells survive, so expected strings must contain them.
    std::string display(int row, int index) const {
        char text[400];
        part.getDisplay(row, index, text, sizeof text);
        return text;
    }

    // Sizes the buffer from getChunkSize and expects writeChunk to fill exactly that many bytes,
    // so the two methods are checked against each other on each call. EXPECT is used because a
    // fatal assertion cannot stand in a function that returns a value.
    Bytes writeRow(int row) const {
        Bytes bytes(static_cast<std::size_t>(part.getChunkSize(row)));
        EXPECT_EQ(part.writeChunk(bytes.data(), static_cast<int>(bytes.size()), row), static_cast<int>(bytes.size()));
        return bytes;
    }

    // Reads through the set, not through the part, so no parameterChanged call goes with it. A
    // failed assertion leaves only this helper; the calling test goes on.
    void readRow(const Bytes& bytes, int row) {
        ASSERT_EQ(slot->readChunk(bytes.data(), static_cast<int>(bytes.size()), row), static_cast<int>(bytes.size()));
    }

    // Owns the set that slot points to, as ownsSet() confirms, so slot must not be used after the
    // part is gone.
    VesprainGlo_c part;
    // Starts null so that SetUp can tell that defineParameters has filled it in.
    ParaSet_c* slot = nullptr;
};

// The part chunk of a row laid out as stored programs hold it: header (type
// id, block size, order), then per parameter either its text / list entry
// text (length word rounded up to whole words, text, zero padding) or one
// word with the integer. `texts` and `ints` replace single entries, as an
// older program may have written them.
Bytes storedLayout(const VesprainGlo_c& part, int row, const std::map<int, std::string>& texts = {},
                   const std::map<int, int>& ints = {}) {
    // Zeroed header of three words: type id at byte 0, block size at byte 4, order at byte 8. The
    // size is only known at the end and is filled in there.
    Bytes bytes(12);
    ChunkWriter_c(bytes.data(), 4).writeWord(static_cast<std::uint32_t>(typeIdOf("SYG2")));
    // Appends a word with its lowest byte first, whatever the byte order of the machine: 20
    // becomes 20, 0, 0, 0.
    auto putWord = [&bytes](std::uint32_t w) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    };
    // The extra 1 guarantees at least one zero byte after the text. An empty text gives 4 padded
    // bytes, 2 characters give 4, 4 give 8, 14 give 16 and 16 give 20; the length word holds this
    // padded size, not the character count.
    auto putText = [&](std::string_view text) {
        const std::size_t padded = (text.size() + 1 + 3) / 4 * 4;
        putWord(static_cast<std::uint32_t>(padded));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), padded - text.size(), 0);
    };
    // Entries carry no index of their own, so their position in the chunk is what identifies them.
    // The loop has to run in index order without gaps.
    for (int i = 0; i < G::kParameterCount; ++i) {
        const Parameter_c* p = part.getParameter(row, i);
        // A replacement text is taken before the type is looked at. A replacement integer is only
        // looked up in the last branch, so one given for a list or text parameter has no effect.
        if (texts.count(i)) {
            putText(texts.at(i));
        } else if (p->type() == kParamText) {
            putText(p->textView());
        } else if (p->type() == kParamList) {
            // Lists are stored by the text of the entry and not by its number, which is why a
            // reader has to look the text up again.
            putText(p->listEntryText());
        } else {
            putWord(static_cast<std::uint32_t>(ints.count(i) ? ints.at(i) : p->intValue()));
        }
    }
    // Written last because the texts make the length variable. The data pointer is taken afresh
    // here, since appending may have moved the buffer.
    ChunkWriter_c(bytes.data() + 4, 4).writeWord(static_cast<std::uint32_t>(bytes.size()));
    return bytes;  // order word 0: the set's order is not set
}

// ---------------------------------------------------------------- definitions

struct Listed {
    // Must equal the position in the vector; the definition test stops at the first entry where it
    // does not.
    int index;
    // Only the pointer is kept, so a name has to be a literal or otherwise outlive the table. It
    // is compared character by character, trailing blanks included.
    const char* name;
    int type;
    int minimum;
    int maximum;
    int defaultValue;
    int width;  // decimals of numbers, notes and levels; cell width of lists and switches
    const char* unit;
    float curve;
    // Holds only bits of kCheckedFlags; any other bit here could never match the masked value.
    unsigned flags;
    // Number of characters shown, a minus sign not counted; 0 shows the text whole. With 4
    // decimals and a cut of 5, 10000 shows as 1.000 and -10000 as -1.000.
    int displayCut;
    const char* display;  // of the default
};

// Spells the expected definitions out independently of the part. Entries are appended in index
// order, and the helpers below fill in the fields that are the same for one kind of parameter.
std::vector<Listed> listedParameters() {
    std::vector<Listed> v;
    auto number = [&v](int i, const char* name, int lo, int hi, int def, int decimals, const char* unit, float curve,
                       const char* shown) {
        v.push_back({i, name, kParamNumber, lo, hi, def, decimals, unit, curve, 0, 0, shown});
    };
    // The shown default must have exactly the given width: a cell of 14 characters includes its
    // leading and trailing blanks.
    auto list = [&v](int i, const char* name, int lo, int hi, int def, int width, const char* shown) {
        v.push_back({i, name, kParamList, lo, hi, def, width, "", 0.0f, 0, 0, shown});
    };
    // The blank in "On " brings it to the same three characters as "Off", matching the width of 3.
    auto onOff = [&v](int i, const char* name, int def) {
        v.push_back({i, name, kParamSwitch, 0, 1, def, 3, "", 0.0f, 0, 0, def ? "On " : "Off"});
    };
    auto text = [&v](int i, const char* name) { v.push_back({i, name, kParamText, 0, 0, 0, 0, "", 0.0f, 0, 0, ""}); };
    // Levels count in steps of 0.2 dB, so the default -30 shows as -6.0. The minimum lies one step
    // below the last real level and stands for minus infinity: -151 follows -150 (-30 dB), and
    // -211 follows -210 (-42 dB).
    auto level = [&v](int i, const char* name, int lo, int hi) {
        v.push_back({i, name, kParamLevel, lo, hi, -30, 0, "dB", 0.0f, kShowMinusInfinity, 0, "-6.0"});
    };

    number(0, "Version", 200, 9900, 200, 2, "", 0.0f, "2.00");
    text(1, "PrgName");
    level(2, "Main Vol.", -151, 30);
    // Note 60 shows as C3, so the octave is the note divided by 12, less 2: 24 gives C0 and 108
    // gives C7.
    v.push_back({3, "Scal.Centr", kParamNote, 24, 108, 60, 0, "", 0.0f, kShowNoteName, 0, "C3"});
    // The 24 matrix slots are spread over three runs: slot s has its source at 4 + s, its amount
    // at 28 + s and its destination at 52 + s. The value -1 selects the dashed first cell, so cell
    // k belongs to value k - 1.
    for (int s = 0; s < 24; ++s) list(4 + s, "Mod.Source", -1, 25, -1, 16, "      - - -     ");
    for (int s = 0; s < 24; ++s)
        v.push_back({28 + s, "Mod.Amount", kParamNumber, -10000, 10000, 0, 4, "", 0.0f, 0, 5, "0.000"});
    // Values -1 to 46 make 48 cells, the number that destinationCells builds.
    for (int s = 0; s < 24; ++s) list(52 + s, "Mod.Dest.", -1, 46, -1, 16, "      - - -     ");
    onOff(76, "DMVol", 1);
    onOff(77, "DMVel", 1);
    onOff(78, "DMWh ", 1);
    // These two text parameters still occupy their indexes and are written to the chunk, 8 bytes
    // each while empty. Dropping them would shift each later entry.
    text(79, "Unused");
    text(80, "Unused");
    onOff(81, "LFO0 Perm", 0);
    onOff(82, "LFO1 Perm", 0);
    onOff(83, "LFO2 Perm", 0);
    onOff(84, "LFO3 Perm", 0);
    // Generator 0 has a fourth kind, value 3, which the other three lack. The four groups repeat
    // at a distance of 4: 85, 89, 93 and 97.
    list(85, "Gen 0 Type", 0, 3, 1, 14, " Digital      ");
    onOff(86, "Gen 0 On", 1);
    number(87, "Gen 0 Route", 0, 4, 0, 0, "", 0.0f, "0");
    level(88, "Gen0 Vol.", -211, 0);
    list(89, "Gen 1 Type", 0, 2, 1, 14, " Digital      ");
    onOff(90, "Gen 1 On", 0);
    number(91, "Gen 1 Route", 0, 3, 0, 0, "", 0.0f, "0");
    level(92, "Gen1 Vol.", -211, 0);
    list(93, "Gen 2 Type", 0, 2, 1, 14, " Digital      ");
    onOff(94, "Gen 2 On", 0);
    number(95, "Gen 2 Route", 0, 4, 0, 0, "", 0.0f, "0");
    level(96, "Gen2 Vol.", -211, 0);
    list(97, "Gen 3 Type", 0, 2, 1, 14, " Digital      ");
    onOff(98, "Gen 3 On", 0);
    number(99, "Gen 3 Route", 0, 3, 0, 0, "", 0.0f, "0");
    level(100, "Gen3 Vol.", -211, 0);
    list(101, "Var 0 Type", 0, 3, 1, 16, " Cream          ");
    onOff(102, "Var 0 On", 1);
    // The lowest route is 0 here but 1 for Var 1, whose default 1 is therefore also its minimum.
    number(103, "Var 0 Route", 0, 5, 1, 0, "", 0.0f, "1");
    list(104, "Var 1 Type", 0, 3, 1, 16, " Cream          ");
    onOff(105, "Var 1 On", 0);
    number(106, "Var 1 Route", 1, 5, 1, 0, "", 0.0f, "1");
    // Indexes 107 and 142 share this name, range and default; only the index tells them apart. 107
    // is the former setting and 142 the one its value is moved to.
    number(107, "Var01Bal", -100, 100, 0, 2, "", 0.0f, "0.00");
    number(108, "EnvDepth0", 0, 100, 100, 2, "", 0.0f, "1.00");
    onOff(109, "EnvInv0", 0);
    number(110, "EnvDepth1", 0, 100, 100, 2, "", 0.0f, "1.00");
    onOff(111, "EnvInv1", 0);
    list(112, "Gen Sel", 0, 1, 0, 2, "13");
    list(113, "Env Sel", 0, 7, 7, 2, "A ");
    list(114, "Mod Sel", 0, 5, 4, 1, "X");
    for (int e = 0; e < 8; ++e) {
        // Listed keeps bare pointers, so the names are literals; text assembled in a temporary
        // string would dangle once the loop moves on.
        static const char* const names[] = {"Env 0 Type", "Env 1 Type", "Env 2 Type", "Env 3 Type",
                                            "Env 4 Type", "Env 5 Type", "Env 6 Type", "Env 7 Type"};
        list(115 + e, names[e], 0, 1, 0, 14, " ADSFR        ");
    }
    list(123, "Eff 0 Type", 0, 11, 0, 14, " Delay        ");
    onOff(124, "Eff 0 On", 0);
    list(125, "Eff 1 Type", 0, 11, 1, 14, " Chorus       ");
    onOff(126, "Eff 1 On", 0);
    // With the unit % the two decimals are not shown as a fraction: 100 appears as 100 and not as
    // 1.00.
    number(127, "Exactness", 90, 100, 100, 2, "%", 0.0f, "100");
    list(128, "SV 0 Type", 0, 3, 0, 2, "LP");
    list(129, "SV 0 Mode", 0, 1, 0, 2, "12");
    list(130, "SV 1 Type", 0, 3, 0, 2, "LP");
    list(131, "SV 1 Mode", 0, 1, 0, 2, "12");
    // The maximum 13 is shown as oo because of the infinity flag, while the text stored for it is
    // its list cell " all".
    v.push_back({132, "Voices", kParamList, 1, 13, 13, 4, "", 0.0f, kShowInfinity, 0, "oo"});
    onOff(133, "Env-Legato", 0);
    number(134, "Var0Pan", -100, 100, 0, 2, "", 0.0f, "0.00");
    number(135, "Var1Pan", -100, 100, 0, 2, "", 0.0f, "0.00");
    number(136, "Vel->Vol", 0, 100, 100, 2, "%", 0.0f, "100");
    number(137, "Vel->F1Cut", 0, 100, 0, 2, "%", 0.0f, "0");
    number(138, "Vel->F2Cut", 0, 100, 0, 2, "%", 0.0f, "0");
    // The maximum and default 5001 lies one above the 5000 that the four spreads from 165 on can
    // reach. It marks that nothing is left to convert, whereas 0 is a real spread and does get
    // converted.
    number(139, "Spread", 0, 5001, 5001, 2, "cent", 4.0f, "50.01");
    onOff(140, "Sync 1 from 0", 0);
    onOff(141, "Sync 3 from 2", 0);
    number(142, "Var01Bal", -100, 100, 0, 2, "", 0.0f, "0.00");
    number(143, "Cutoff    F0", 40, 20000, 20000, 0, "Hz", 4.0f, "20000");
    number(144, "Resonance F0", 0, 100, 0, 0, "%", 0.0f, "0");
    number(145, "Keytrack  F0", 0, 100, 0, 2, "%", 0.0f, "0");
    number(146, "Cutoff    F1", 40, 20000, 20000, 0, "Hz", 4.0f, "20000");
    number(147, "Resonance F1", 0, 100, 0, 0, "%", 0.0f, "0");
    number(148, "Keytrack  F1", 0, 100, 0, 2, "%", 0.0f, "0");
    onOff(149, "LFO0 Perm Retrigger", 0);
    onOff(150, "LFO1 Perm Retrigger", 0);
    onOff(151, "LFO2 Perm Retrigger", 0);
    onOff(152, "LFO3 Perm Retrigger", 0);
    // Former setting with the same name as the list at 154. Values 0 and 1 are routes that move to
    // 154; 2, the default, means that nothing is to be moved.
    number(153, "Fx 0 Route", 0, 2, 2, 0, "", 0.0f, "2");
    list(154, "Fx 0 Route", 0, 1, 0, 4, "Fx 2");
    list(155, "Fx 1 Route", 0, 1, 0, 4, "Fx 3");
    list(156, "Fx 2 Route", 0, 1, 0, 4, "Fx 4");
    number(157, "Layers used", 0, 4, 1, 0, "", 0.0f, "1");
    number(158, "AnaSpe", 1, 10000, 204, 4, "Hz", 4.0f, "0.0204");
    number(159, "AnaDri", 0, 10000, 0, 3, "cent", 4.0f, "0.000");
    list(160, "Fx Sel", 0, 3, 0, 1, "1");
    list(161, "Eff 2 Type", 0, 11, 0, 14, " Delay        ");
    onOff(162, "Eff 2 On", 0);
    list(163, "Eff 3 Type", 0, 11, 1, 14, " Chorus       ");
    onOff(164, "Eff 3 On", 0);
    // One spread for each generator slot, at 165 to 168. They receive the value of the former
    // common spread at 139.
    for (int g = 0; g < 4; ++g) number(165 + g, "Spread", 0, 5000, 0, 2, "cent", 4.0f, "0.00");
    number(169, "MatrixSel", 0, 1, 0, 0, "", 0.0f, "0");
    return v;
}

// Compares the set with the table field by field on the first and the last row, which shows that
// the definitions and defaults reach beyond row 0.
TEST_F(VesprainGlo, EveryParameterIsDefinedAsListed) {
    EXPECT_EQ(part.getTypeId(), typeIdOf("SYG2"));
    EXPECT_EQ(slot->typeId(), typeIdOf("SYG2"));
    EXPECT_EQ(slot->rows(), kLayers);
    EXPECT_TRUE(slot->isDefined());
    EXPECT_TRUE(part.ownsSet());
    const std::vector<Listed> listed = listedParameters();
    // Fatal, because the loop below uses table positions as parameter indexes and must not run
    // past the set.
    ASSERT_EQ(slot->count(), static_cast<int>(listed.size()));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Listed& c = listed[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " \"" << c.name << "\"");
        ASSERT_EQ(c.index, static_cast<int>(i)) << "expected table out of order";
        for (int row : {0, kLayers - 1}) {  // every row starts as row 0 was defined
            const Parameter_c* p = part.getParameter(row, c.index);
            // Fatal as well, since the checks that follow read through the definition pointer.
            ASSERT_NE(p->definition(), nullptr);
            EXPECT_STREQ(p->definition()->name, c.name);
            EXPECT_EQ(p->type(), c.type);
            EXPECT_EQ(p->minimum(), c.minimum);
            EXPECT_EQ(p->maximum(), c.maximum);
            EXPECT_EQ(p->defaultValue(), c.defaultValue);
            EXPECT_EQ(p->intValue(), c.defaultValue);
            EXPECT_EQ(p->width(), c.width);
            EXPECT_STREQ(p->definition()->unit, c.unit);
            EXPECT_FLOAT_EQ(p->curve(), c.curve);
            EXPECT_EQ(p->definition()->flags.word() & kCheckedFlags, c.flags);
            EXPECT_EQ(p->definition()->displayCut, c.displayCut);
            EXPECT_EQ(display(row, c.index), c.display);
        }
    }
    // Spot checks of the enum against the listed indexes.
    EXPECT_EQ(G::kModAmount0 + 23, 51);
    // The second volume to fail if the stride between generator groups were wrong: 88 + 3 * 4 =
    // 100.
    EXPECT_EQ(G::kGen3Vol, 100);
    EXPECT_EQ(G::kEnv0Type + 7, 122);
    EXPECT_EQ(G::kLfoPermRetrigger0 + 3, 152);
    EXPECT_EQ(G::kSpread0 + 3, 168);
    EXPECT_EQ(G::kGen0Type + 2 * G::kGenStride, G::kGen2Type);
}

// ---------------------------------------------------------------- list texts

struct ListTexts {
    // Parameters that are expected to share the same cells and the same older spellings.
    std::vector<int> indexes;
    std::vector<std::string> cells;         // value minimum + k has cell k
    std::vector<std::string> alternatives;  // exact texts, in lookup order
};

std::vector<int> indexRun(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

// The 27 cells for values -1 to 25, each exactly 16 characters. The packed table has no
// separators, so a cell one character short would shift all that follow it.
std::vector<std::string> sourceCells() {
    return {"      - - -     ", "Note played Exp ", "Note played Lin ", "Velocity        ", "Aftertouch      ",
            "Pitch Wheel     ", "Modulation Wheel", "BreathController", "Foot Controller ", "ExpressionContr ",
            "CC16 Controller ", "CC17 Controller ", "CC18 Controller ", "CC19 Controller ", "LFO 1           ",
            "LFO 2           ", "LFO 3           ", "LFO 4           ", "Osc 1 Envelope  ", "Osc 2 Envelope  ",
            "Osc 3 Envelope  ", "Osc 4 Envelope  ", "Mod-Envelope    ", "Fil-1-Envelope  ", "Fil-2-Envelope  ",
            "Amp-Envelope    ", "Arpeggiator     "};
}

// Cells are joined without a separator, as the packed tables hold them; cell k then starts at k
// times the cell width.
std::string joined(const std::vector<std::string>& cells) {
    std::string s;
    for (const std::string& c : cells) s += c;
    return s;
}

// The older tables differ from the current one in this single cell. The spelling has to be 16
// characters long, as "Aftertouch(poly)" is, or the later cells lose their boundaries.
std::string sourceTextWithAftertouch(const char* spelling) {
    std::vector<std::string> cells = sourceCells();
    cells[3 + 1] = spelling;  // value 3, minimum -1
    return joined(cells);
}

// Main cells (first) and older spellings (second) of the destinations.
std::pair<std::vector<std::string>, std::vector<std::string>> destinationCells() {
    // Both vectors grow in step, because an older spelling gets its value from its position.
    // "Pulsewidth Osc 1" stands at position 3 beside "Osc 1$Symmetry  ", and with the minimum -1
    // both mean value 2.
    std::vector<std::string> main = {"      - - -     "};
    std::vector<std::string> old = {"      - - -     "};
    for (char n = '1'; n <= '4'; ++n) {
        const std::string osc = std::string("Osc ") + n;
        main.insert(main.end(), {osc + "$Amplitude ", osc + "$Pitch     ", osc + "$Symmetry  ", osc + "$Balance   "});
        old.insert(old.end(),
                   {"Amplitude " + osc + " ", "Pitch " + osc + "     ", "Pulsewidth " + osc, "Balance " + osc + "   "});
    }
    // Older words are shortened where needed to keep 16 characters, as in "Filter 2 Saturat". That
    // one follows 1 + 16 + 7 cells, so it is value 23.
    for (char n = '1'; n <= '2'; ++n) {
        const std::string fil = std::string("Fil ") + n;
        main.insert(main.end(), {fil + "$Cutoff    ", fil + "$Resonance ", fil + "$Panning   ", fil + "$Saturation"});
        old.insert(old.end(), {std::string("Cutoff Filter ") + n + " ", std::string("Resonance Filt ") + n,
                               std::string("Filter ") + n + " Panning", std::string("Filter ") + n + " Saturat"});
    }
    for (char n = '1'; n <= '4'; ++n) {
        main.push_back(std::string("Matrix$Depth ") + n + "  ");
        old.push_back(std::string("ModulationDepth") + n);
    }
    for (char n = '1'; n <= '4'; ++n) {
        main.push_back(std::string("LFO$Speed ") + n + "     ");
        old.push_back(std::string("LFO ") + n + " Speed     ");
    }
    // "EnvF1 " and "EnvF2 " carry a blank so that each prefix has six characters and the finished
    // cells come to 16.
    for (const char* env : {"EnvMod", "EnvF1 ", "EnvF2 ", "EnvAmp"}) {
        const std::string e = env;
        main.insert(main.end(), {e + "$Attack   ", e + "$Decay    ", e + "$Release  "});
        old.insert(old.end(), {e + " Attack   ", e + " Decay    ", e + " Release  "});
    }
    // The last three cells, values 44 to 46, bring the total to 1 + 16 + 8 + 4 + 4 + 12 + 3 = 48.
    main.insert(main.end(), {"Main $Filter Bal", "Main $Amplitude ", "Main $Pitch     "});
    old.insert(old.end(), {"Filter Balance  ", "Main Amplitude  ", "Main Pitch      "});
    return {main, old};
}

// Twelve cells of 14 characters for values 0 to 11, shared by the four effect lists. Only effects
// 0 and 1 also have the older texts below.
const std::vector<std::string> kEffectCells = {" Delay        ", " Chorus       ", " Chorus 2     ", " Phaser       ",
                                               " Flanger      ", " Filter       ", " Reverb       ", " StDelay      ",
                                               " Gator        ", " WahWah       ", " Compressor   ", " LoFi         "};
// Cells of X keep the places of values without a name in that text, so that Phaser stays at
// position 3 in both. Toward the end the names are packed 13 characters apart, so "Compressor   "
// does not begin on a multiple of 14 and is not found. Evening out the blanks would change which
// stored texts resolve.
const std::vector<std::string> kEffectOlder = {
    "      Delay         Chorus  XXXXXXXXXXXXXX      Phaser  XXXXXXXXXXXXXX      Filter         Reverb        StDelay "
    "Gator        WahWah       Compressor   LoFi         ",
    "       Delay         Chorus       Chorus 2       Phaser XXXXXXXXXXXXXX       Filter         Reverb       StDelay "
    "Gator        WahWah       Compressor   LoFi         "};
// Each text has four cells, although generators 1 to 3 offer only three. The same tables serve all
// four generators, so the position found can exceed a generator's maximum.
const std::vector<std::string> kGeneratorOlder = {"       Analog       Digital2      Mr.Noise Audio Input  ",
                                                  "       ANALOG       DIGITAL       NOISE    Audio Input  ",
                                                  "       Analog       Digital       Noise    Audio Input  "};

// Checks the packed table, the way from value to text and back for each cell, and then the older
// tables with their order.
TEST_F(VesprainGlo, ListsHoldTheListedCellsAndOlderSpellings) {
    const auto [destinations, destinationsOld] = destinationCells();
    const std::vector<std::string> generators = {" Analog       ", " Digital      ", " Noise        "};
    // For the voices the older text is cut into cells of 4: eight numbers, sixteen x for values 9
    // to 12, then "all " for 13.
    const std::vector<ListTexts> lists = {
        {indexRun(G::kModSource0, 24),
         sourceCells(),
         {sourceTextWithAftertouch("Aftertouch(poly)"), sourceTextWithAftertouch("Aftertouch(mono)")}},
        {indexRun(G::kModDest0, 24), destinations, {joined(destinationsOld)}},
        {{G::kGen0Type}, {" Analog       ", " Digital      ", " Noise        ", " Audio Input  "}, kGeneratorOlder},
        {{G::kGen1Type, G::kGen2Type, G::kGen3Type}, generators, kGeneratorOlder},
        {{G::kVar0Type, G::kVar1Type},
         {" Silk           ", " Cream          ", " Scream         ", " Comb           "},
         {"      Bravik          Kestru     Scream          Comb           ",
          "        Silk            Cream    Scream          Comb           "}},
        {indexRun(G::kEnv0Type, 8), {" ADSFR        ", " 5 Stage      "}, {"       ADSFR         5 Stage"}},
        {{G::kEff0Type, G::kEff1Type}, kEffectCells, kEffectOlder},
        {{G::kEff2Type, G::kEff3Type}, kEffectCells, {}},
        {{G::kVoices},
         {"mono", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  8 ", "  9 ", " 10 ", " 11 ", " 12 ", " all"},
         {" 1   2   3   4   5   6   7   8  xxxxxxxxxxxxxxxxall "}},
        {{G::kGenSel}, {"13", "24"}, {}},
        {{G::kEnvSel}, {"O1", "O2", "O3", "O4", "P ", "V1", "V2", "A "}, {}},
        {{G::kModSel}, {"1", "2", "3", "4", "X", "A"}, {}},
        {{G::kFxSel}, {"1", "2", "3", "4"}, {}},
        {{G::kSv0Type, G::kSv1Type}, {"LP", "HP", "BP", "BR"}, {}},
        {{G::kSv0Mode, G::kSv1Mode}, {"12", "24"}, {}},
        {{G::kFx0Route}, {"Fx 2", "Out "}, {}},
        {{G::kFx1Route}, {"Fx 3", "Out "}, {}},
        {{G::kFx2Route}, {"Fx 4", "Out "}, {}},
    };
    for (const ListTexts& l : lists) {
        for (int index : l.indexes) {
            SCOPED_TRACE(testing::Message() << "index " << index);
            Parameter_c& p = at(1, index);
            ASSERT_EQ(p.type(), kParamList);
            // Fatal, since the loop below sets a value for each cell and relies on the range
            // having just as many.
            ASSERT_EQ(p.maximum() - p.minimum() + 1, static_cast<int>(l.cells.size()));
            const std::string packed = joined(l.cells);
            // Compares a view of known length, so the check covers exactly the expected cells and
            // says nothing about what follows them in the table.
            EXPECT_EQ(std::string_view(p.textTable(), packed.size()), packed);
            for (std::size_t k = 0; k < l.cells.size(); ++k) {
                p.setValue(p.minimum() + static_cast<int>(k));
                EXPECT_EQ(p.listEntryText(), l.cells[k]);  // the text a program stores
                // The lookup must give back the value just set, which also requires that no
                // earlier cell holds the same text.
                EXPECT_EQ(p.findListEntry(l.cells[k].c_str()), p.intValue());
            }
            p.reset();
            std::vector<std::string> alternatives;
            // The table pointer may be null when a list has no older spellings; otherwise a null
            // entry ends the array. Both ends have to be tested.
            for (const char* const* alt = p.definition()->alternativeTables; alt && *alt; ++alt)
                alternatives.emplace_back(*alt);
            EXPECT_EQ(alternatives, l.alternatives);
        }
    }
    // Controller 11's source is stored as its cell holds it and shown whole.
    Parameter_c& source = at(1, G::kModSource0);
    // Value 8 with minimum -1 is cell 9, which is why its shown text is looked for at 9 * 16
    // below.
    source.setValue(8);
    EXPECT_EQ(source.listEntryText(), "ExpressionContr ");
    char shown[64] = {};
    source.format(shown, sizeof shown);
    EXPECT_EQ(std::string(shown).substr(0, 15), "Expression Ctrl");
    // The shown table is separate from the stored one but has the same 16-character cells.
    // Changing only the shown text leaves the texts in stored programs as they are.
    EXPECT_EQ(std::string(source.shownTable() + 9 * 16, 16), "Expression Ctrl ");
    source.reset();
}

// ---------------------------------------------------------------- shown values

TEST_F(VesprainGlo, ShowsValuesInTheirUnits) {
    // Levels below come out as value times 0.2: -150 is -30, shown without decimals, while -1 is
    // -0.2. The matrix amount 1234 is 0.1234 and is cut to 0.123.
    const struct {
        int index;
        int value;
        const char* shown;
    } cases[] = {
        {G::kMainVol, -151, "-oo"},
        {G::kMainVol, -150, "-30"},
        {G::kMainVol, 30, "6.0"},
        {G::kGen2Vol, -211, "-oo"},
        {G::kGen2Vol, -210, "-42"},
        {G::kGen2Vol, -1, "-0.2"},
        {G::kModAmount0 + 7, 10000, "1.000"},  // 1.0000 cut to five characters
        {G::kModAmount0 + 7, -10000, "-1.000"},
        {G::kModAmount0 + 7, 1234, "0.123"},
        {G::kModAmount0 + 7, -2500, "-0.250"},
        {G::kScalCentr, 24, "C0"},
        {G::kScalCentr, 61, "C#3"},
        {G::kScalCentr, 108, "C7"},
        {G::kModSource0 + 2, 3, "Aftertouch      "},
        {G::kModDest0 + 9, 2, "Osc 1$Symmetry  "},
        {G::kModDest0 + 9, 46, "Main $Pitch     "},
        {G::kEff3Type, 10, " Compressor   "},
        {G::kVoices, 1, "mono"},
        {G::kVoices, 8, "  8 "},
        {G::kVoices, 13, "oo"},
        {G::kDmWh, 0, "Off"},
        {G::kDmWh, 1, "On "},
        {G::kExactness, 95, "95"},
        {G::kVar0Pan, -100, "-1.00"},
        {G::kSpread0 + 1, 1234, "12.34"},
        {G::kAnaSpe, 10000, "1.0000"},
        {G::kAnaDri, 1500, "1.500"},
        {G::kCutoffF1, 440, "440"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        at(2, c.index).setValue(c.value);
        EXPECT_EQ(display(2, c.index), c.shown);
    }

    // Gain doubles every 30 steps, so it is 2 to the power of value / 30: -30 gives 0.5, 0 gives 1
    // and 30 gives 2. The usual decibel formula would give 0.5012 for -6 dB and miss the tolerance
    // of 0.00001. The minimum gives exactly 0, not a very small gain.
    const struct {
        int index;
        int value;
        float gain;
    } gains[] = {
        {G::kMainVol, -151, 0.0f}, {G::kMainVol, -30, 0.5f}, {G::kMainVol, 30, 2.0f},
        {G::kGen0Vol, -211, 0.0f}, {G::kGen0Vol, -30, 0.5f}, {G::kGen0Vol, 0, 1.0f},
    };
    for (const auto& g : gains) {
        at(3, g.index).setValue(g.value);
        EXPECT_NEAR(part.getGain(3, g.index), g.gain, 1e-5f) << "index " << g.index << " value " << g.value;
    }
}

// ---------------------------------------------------------------- stored entry texts

TEST_F(VesprainGlo, StoredEntryTextsResolveByName) {
    // A stored text may match a current cell or one of the older tables; its position there gives
    // the value. "      Kestru    " is the second 16-character cell of its older text and gives 1.
    // The last field shows that saving again writes the current spelling.
    const struct {
        int index;
        const char* stored;
        int value;
        const char* storedAgain;
    } cases[] = {
        {G::kModSource0, "Aftertouch(mono)", 3, "Aftertouch      "},
        {G::kModSource0 + 23, "Aftertouch(poly)", 3, "Aftertouch      "},
        {G::kModSource0 + 4, "Arpeggiator     ", 25, "Arpeggiator     "},
        {G::kModDest0 + 1, "Pulsewidth Osc 1", 2, "Osc 1$Symmetry  "},
        {G::kModDest0 + 15, "Filter 2 Saturat", 23, "Fil 2$Saturation"},
        {G::kModDest0 + 20, "ModulationDepth3", 26, "Matrix$Depth 3  "},
        {G::kGen0Type, "      Digital2", 1, " Digital      "},
        {G::kGen0Type, " Audio Input  ", 3, " Audio Input  "},
        {G::kGen2Type, "      NOISE   ", 2, " Noise        "},
        {G::kGen1Type, " Audio Input  ", 2, " Noise        "},  // beyond the three cells: the last
        {G::kVar1Type, "      Kestru    ", 1, " Cream          "},
        {G::kVar0Type, "        Silk    ", 0, " Silk           "},
        {G::kEnv0Type + 5, "       5 Stage", 1, " 5 Stage      "},
        {G::kEff0Type, "      Phaser  ", 3, " Phaser       "},  // older text A
        {G::kEff1Type, "      Chorus 2", 2, " Chorus 2     "},  // older text B
        {G::kEff2Type, "      Phaser  ", 0, " Delay        "},  // no older texts: default
        {G::kEff0Type, "Compressor   ", 0, " Delay        "},   // on no cell boundary: default
        {G::kEff1Type, "Compressor   ", 1, " Chorus       "},
        {G::kVoices, " 8  ", 8, "  8 "},
        {G::kVoices, " all", 13, " all"},
        {G::kFx1Route, "Out ", 1, "Out "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " \"" << c.stored << '"');
        // Row 2 holds something else beforehand: reading resets to the default first.
        at(2, c.index).setValue(at(2, c.index).minimum() + 1);
        // The chunk is built from row 0, which stays at its defaults, with a single entry
        // replaced. Effect 2 finds no match for its text and ends at its default 0, not at the 1
        // set just before.
        readRow(storedLayout(part, 0, {{c.index, c.stored}}), 2);
        const Parameter_c& p = at(2, c.index);
        EXPECT_EQ(p.intValue(), c.value);
        EXPECT_EQ(p.listEntryText(), c.storedAgain);
    }
    // The last chunk read replaced only an effect route, so the voices are back at their default
    // 13: stored as " all" but shown as oo.
    EXPECT_EQ(display(2, G::kVoices), "oo");
}

// ---------------------------------------------------------------- former settings

TEST_F(VesprainGlo, FormerSettingsMoveIntoTheirPlaces) {
    using Values = std::map<int, int>;
    // A former setting that differs from its default is moved and then set to that default, so a
    // second call finds nothing to do. Balance changes sign on the way: 40 at 107 becomes -40 at
    // 142 and replaces the 10 held there. Route 1 goes to 154 and leaves 2 behind; spread 1200 is
    // copied to 165 to 168 and leaves 5001.
    const struct {
        const char* label;
        // Set on top of the defaults; an index not named here keeps its default.
        Values before;
        int changed;  // index reported to parameterChanged
        // May name indexes absent from the starting values, to show that they were filled in or
        // left alone.
        Values after;
    } cases[] = {
        {"balance", {{107, 40}, {142, 10}}, -1, {{107, 0}, {142, -40}}},
        {"balance, written alone", {{107, -100}}, 107, {{107, 0}, {142, 100}}},
        {"balance at its default", {{107, 0}, {142, 25}}, -1, {{107, 0}, {142, 25}}},
        {"route 1", {{153, 1}, {154, 0}}, -1, {{153, 2}, {154, 1}}},
        {"route 0", {{153, 0}, {154, 1}}, 153, {{153, 2}, {154, 0}}},
        {"route at its default", {{153, 2}, {154, 1}}, -1, {{153, 2}, {154, 1}}},
        {"spread", {{139, 1200}}, -1, {{139, 5001}, {165, 1200}, {166, 1200}, {167, 1200}, {168, 1200}}},
        {"spread, written alone", {{139, 0}, {165, 700}}, 139, {{139, 5001}, {165, 0}, {166, 0}, {168, 0}}},
        {"spread at its default", {{139, 5001}, {166, 300}}, -1, {{139, 5001}, {165, 0}, {166, 300}}},
        {"another index converts nothing",
         {{107, 40}, {153, 1}, {139, 1200}},
         142,
         {{107, 40}, {142, 0}, {153, 1}, {154, 0}, {139, 1200}, {165, 0}}},
        {"only the one written",
         {{107, 40}, {153, 1}, {139, 1200}},
         153,
         {{107, 40}, {142, 0}, {153, 2}, {154, 1}, {139, 1200}, {165, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one part, so each has to start from defaults or it would see what the
        // previous conversion left behind.
        part.resetParameterRows(0, kLayers);
        // Set directly on the parameter, which reports no change. Otherwise the conversion would
        // already have happened before the call that is being tested.
        for (const auto& [index, value] : c.before) at(1, index).setValue(value);
        part.parameterChanged(1, c.changed);
        for (const auto& [index, value] : c.after) EXPECT_EQ(part.getInt(1, index), value) << "index " << index;
        // Other rows are not touched.
        EXPECT_EQ(part.getInt(0, G::kVar01Bal), 0);
        // Row 1 is the only one written, so its neighbours must still hold the default 0 in the
        // places a conversion fills.
        EXPECT_EQ(part.getInt(2, G::kFx0Route), 0);
        EXPECT_EQ(part.getInt(3, G::kSpread0), 0);
    }
}

TEST_F(VesprainGlo, LoadedProgramConvertsAsTheLayerIsInitialised) {
    // The chunk comes from the defaults of row 0 with four integers replaced, as a program with
    // former settings would hold them.
    readRow(storedLayout(part, 0, {}, {{107, 40}, {142, 5}, {153, 1}, {139, 1200}}), 3);
    EXPECT_EQ(part.getInt(3, G::kFormerVar01Bal), 40);  // reading alone reports no change
    // The -1 stands for no single parameter and runs each conversion on the row. A loader has to
    // make this call after reading, or the former values stay where they are.
    part.parameterChanged(3, -1);
    EXPECT_EQ(part.getInt(3, G::kFormerVar01Bal), 0);
    EXPECT_EQ(part.getInt(3, G::kVar01Bal), -40);
    EXPECT_EQ(part.getInt(3, G::kFormerFx0Route), 2);
    // The former route 1 arrives as entry 1 of the list, whose cell is "Out ".
    EXPECT_EQ(display(3, G::kFx0Route), "Out ");
    EXPECT_EQ(part.getInt(3, G::kFormerSpread), 5001);
    for (int g = 0; g < G::kGenSlots; ++g) EXPECT_EQ(part.getInt(3, G::kSpread0 + g), 1200);

    // The part's own setter reports the change and so converts at once.
    part.setInt(0, G::kFormerFx0Route, 1);
    EXPECT_EQ(part.getInt(0, G::kFx0Route), 1);
    EXPECT_EQ(part.getInt(0, G::kFormerFx0Route), 2);

    // Rows that do not exist convert nothing and do not fail.
    part.parameterChanged(kLayers, -1);
    part.parameterChanged(-1, G::kFormerSpread);
}

// ---------------------------------------------------------------- stored row

// Every value other than the default: the next integer, or the one below at the maximum.
void changeEveryValue(VesprainGlo_c& part, int row) {
    // Works on a row that still holds its defaults; only then does each number differ from its
    // default. The former settings are changed too and stay changed, since no change is reported.
    for (int i = 0; i < G::kParameterCount; ++i) {
        Parameter_c* p = part.getParameter(row, i);
        if (p->type() == kParamText) {
            p->setText(("name " + std::to_string(i)).c_str());
        } else {
            // Voices go from 13 to 12 and the former spread from 5001 to 5000, because a step up
            // would leave the range. A value below its maximum goes up by one.
            p->setValue(p->intValue() < p->maximum() ? p->intValue() + 1 : p->intValue() - 1);
        }
    }
}

// For a row of defaults the sum below is 2024 bytes. The size depends on the content, since longer
// texts or list entries take more words.
TEST_F(VesprainGlo, RowChunkHoldsEveryEntryAndRestoresEveryValue) {
    // Defaults: 89 one-word values, 3 empty texts of 8 bytes and 78 list
    // entries: 48 matrix cells of 16 characters (4 + 20 each), 16 cells of
    // 14 characters (4 + 16: kinds of generators, envelopes, effects), 2 of
    // 16 (filter kinds), voices " all" and three routes of 4 (4 + 8), and
    // eight selector, response and slope cells of 1 or 2 (4 + 4).
    EXPECT_EQ(part.getChunkSize(0), 12 + 89 * 4 + 3 * 8 + 48 * 24 + 16 * 20 + 2 * 24 + 4 * 12 + 8 * 8);

    changeEveryValue(part, 1);
    const Bytes written = writeRow(1);
    // Byte for byte against the layout built by hand, so a change of order, padding or entry
    // spelling shows up even if reading and writing still agree with each other.
    EXPECT_EQ(written, storedLayout(part, 1));
    ChunkReader_c header(written.data(), static_cast<int>(written.size()));
    std::int32_t typeId = 0;
    std::int32_t size = 0;
    // The reader moves on with each call, so the type id has to be read before the size.
    ASSERT_TRUE(header.readInt(typeId) && header.readInt(size));
    EXPECT_EQ(typeId, typeIdOf("SYG2"));
    EXPECT_EQ(size, static_cast<int>(written.size()));

    // A chunk does not depend on the row it was taken from: what row 1 wrote goes into row 3.
    readRow(written, 3);
    for (int i = 0; i < G::kParameterCount; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        const Parameter_c& changed = at(1, i);
        const Parameter_c& restored = at(3, i);
        if (changed.type() != kParamText) {
            // Makes sure the comparison below means something: a value left at its default would
            // also match a row that was never restored. Texts are left out because their change
            // lies in the text and not in the integer.
            EXPECT_NE(changed.intValue(), changed.defaultValue());
        }
        EXPECT_EQ(restored.intValue(), changed.intValue());
        EXPECT_EQ(restored.textView(), changed.textView());
    }
}

TEST_F(VesprainGlo, FreshRowReadsBackIdentically) {
    const Bytes fresh = writeRow(0);
    // Without this the row would already equal the fresh one, and a reader that did nothing would
    // pass.
    changeEveryValue(part, 2);
    readRow(fresh, 2);  // over a row that held something else
    // Equal bytes show that the row writes the same chunk again; the loop after it compares the
    // values themselves and names the index that differs.
    EXPECT_EQ(writeRow(2), fresh);
    for (int i = 0; i < G::kParameterCount; ++i) {
        EXPECT_EQ(at(2, i).intValue(), at(0, i).intValue()) << "index " << i;
        EXPECT_EQ(at(2, i).textView(), at(0, i).textView()) << "index " << i;
    }
}

// ---------------------------------------------------------------- binding

TEST_F(VesprainGlo, CloseAndOpenKeepTheSetAndItsValues) {
    // Kept to compare addresses: binding again has to give back the very same set and not an equal
    // copy.
    ParaSet_c* const set = slot;
    // The destination list points into this text, so it must keep its address for as long as the
    // definitions are in use.
    const char* const destinations = part.destinationTexts().getPackedText();
    ASSERT_NE(destinations, nullptr);
    // These two values differ from the defaults, so a set that had been created anew or reset
    // would be noticed.
    part.setInt(2, G::kEff1Type, 7);
    part.setFromText(2, G::kPrgName, "Glass Pad");

    part.defineParameters(&slot, kLayers);  // bound again while the registry still holds the set
    EXPECT_EQ(slot, set);
    EXPECT_EQ(part.getInt(2, G::kEff1Type), 7);

    // A null slot would normally ask for a new set. As the part already owns one, it puts that one
    // into the slot and keeps the values.
    ParaSet_c* emptied = nullptr;  // the registry row after close
    part.defineParameters(&emptied, kLayers);
    EXPECT_EQ(emptied, set);
    EXPECT_EQ(part.parameterSet(), set);
    EXPECT_TRUE(part.ownsSet());
    EXPECT_EQ(part.getInt(2, G::kEff1Type), 7);
    // Row 1 still holds the default 1, so the 7 belongs to row 2 alone.
    EXPECT_EQ(part.getInt(1, G::kEff1Type), 1);
    std::string name;
    part.getTextString(2, G::kPrgName, name);
    EXPECT_EQ(name, "Glass Pad");
    // The definitions still point at the same destination texts.
    EXPECT_EQ(part.destinationTexts().getPackedText(), destinations);
    // Compares pointers and not contents: the definition must refer to the part's own text, not to
    // a copy or to one that has been replaced.
    EXPECT_EQ(part.getParameter(2, G::kModDest0)->textTable(), destinations);
}

// Does not use the fixture, whose SetUp would already have created a set.
TEST(VesprainGloBinding, NoSetWhenItCannotBeCreated) {
    VesprainGlo_c part;
    part.parameterChanged(0, -1);  // before any set: nothing to convert
    ParaSet_c* slot = nullptr;
    part.defineParameters(&slot, 0);  // no rows: the set is not valid
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(part.parameterSet(), nullptr);
    // Without a set there is no parameter to return, so a caller that may run before the binding
    // has to check for null.
    EXPECT_EQ(part.getParameter(0, G::kMainVol), nullptr);
    // Repeated because a failed binding must leave the part as harmless to call as before the
    // attempt.
    part.parameterChanged(0, -1);
}

}  // namespace
