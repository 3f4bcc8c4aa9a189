// The product's host parameter table: its figures re-derived from the
// compiled rows, the map that open builds from them (bindings, dependencies,
// designated indexes) and the host and editor writes that go through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/parts/ParamDef.h"
#include "framework/parts/Parameter.h"
#include "platform/os/ThreadRole.h"
#include "product/HostParameterTable.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/TestHost.h"

namespace {

using G = VesprainGlo_c;
// A host index is a block number times 1280 plus a map index, so 2 * 1280 + 64 = 2624 names map
// index 64 in block 2. The table fills 1031 places of a block; 1031 to 1279 are the gap that
// answers "reserved".
constexpr int kStride = 1280;

// Takes a plain function pointer, so the lambdas passed in must capture nothing. The result is a
// set of map indexes, which lets callers compare exact membership as well as the count.
std::set<int> indexesWhere(bool (*test)(const HostParameterRow&)) {
    std::set<int> found;
    for (int i = 0; i < kHostParameterRowCount; ++i)
        if (test(kHostParameterRows[i])) found.insert(i);
    return found;
}

// Both ends belong to the result: run(980, 983) gives four indexes. A first above last gives an
// empty set.
std::set<int> run(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

// ---------------------------------------------------------------- the compiled table

TEST(HostParameterTable, FiguresOfTheTable) {
    // Checked while compiling, so adding or dropping a row stops the build here before any figure
    // below is compared.
    static_assert(std::size(kHostParameterRows) == 1031);

    // A set, so two named entries with the same text would lower its size and fail the count of
    // 716. The three counters cover the entries after the named ones: 133 + 18 + 164 = 315, and
    // 716 + 315 = 1031.
    std::set<std::string> named;
    int dash = 0, blank = 0, descriptive = 0;
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const std::string name = kHostParameterRows[i].name;
        if (i < kHostNamedEntries) {
            named.insert(name);
        } else if (name == "-") {
            ++dash;
        } else if (name == " ") {
            ++blank;
        } else {
            ++descriptive;
        }
    }
    EXPECT_EQ(named.size(), 716u);
    EXPECT_EQ(dash, 133);
    EXPECT_EQ(blank, 18);
    EXPECT_EQ(descriptive, 164);

    // Each row is counted once by kind and once by class, so both tallies must add up to the
    // table: 413 + 368 + 121 + 20 + 77 + 32 = 1031. A row moved to another owner needs two class
    // figures changed here, and two kind figures as well if the kind differs.
    std::map<HostOwnerKind, int> kinds;
    std::map<std::string, int> classes;
    for (const HostParameterRow& row : kHostParameterRows) {
        ++kinds[hostOwnerClass(row.owner).kind];
        ++classes[hostOwnerClass(row.owner).className];
    }
    EXPECT_EQ(kinds[HostOwnerKind::kVoicePart], 413);
    EXPECT_EQ(kinds[HostOwnerKind::kLayerPart], 368);
    EXPECT_EQ(kinds[HostOwnerKind::kLayerGlobal], 121);
    EXPECT_EQ(kinds[HostOwnerKind::kWaveRom], 20);
    EXPECT_EQ(kinds[HostOwnerKind::kFramework], 77);
    EXPECT_EQ(kinds[HostOwnerKind::kNone], 32);
    const std::map<std::string, int> byClass = {
        {"OscAnalog3_c", 32},
        {"OscDigital3_c", 20},
        {"OscNoiseWPB_c", 4},
        {"OscIn_c", 3},
        {"FilterMoog_c", 8},
        {"FilterSV3_c", 6},
        {"FilterXM_c", 8},
        {"FilterCM_c", 8},
        {"FilterSaturator_c", 4},
        {"Pan_c", 4},
        {"RampGlide_c", 4},
        {"EnvADSFR_c", 128},
        {"Env5s_c", 152},
        {"AdvLFO_c", 32},
        {"Delay2_c", 28},
        {"Chorus1_c", 28},
        {"Chorus2_c", 12},
        {"Phaser1_c", 32},
        {"Flanger1_c", 40},
        {"GloFil_c", 36},
        {"Reverb2_c", 36},
        {"DelayStereo_c", 40},
        {"Gator_c", 24},
        {"WahWah_c", 20},
        {"Compressor_c", 20},
        {"CrushX_c", 32},
        {"GloVolPan_c", 8},
        {"StepSeq_c", 10},
        {"ChordMem_c", 2},
        {"VesprainGlo_c", 121},
        {"WaveROM3C_c", 20},
        {"SynGloIns_c", 57},
        {"SynGlo_c", 12},
        {"SysGlo_c", 4},
        {"ECS2_c", 2},
        {"NoteFreqTable_c", 2},
        {"", 32},
    };
    // Comparing whole maps also catches a class that is not listed, which a check of single keys
    // would pass over. The empty class name stands for the ownerless rows, 32 as in the count by
    // kind.
    EXPECT_EQ(classes, byClass);

    // 929 rows with code -1 and 102 with codes 0 to 3 make 1031, which leaves no room for any
    // other layer code.
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return r.layerCode == -1; }).size(), 929u);
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return r.layerCode >= 0 && r.layerCode <= 3; }).size(),
              102u);
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return (r.flags & kHostEcho) != 0; }).size(), 68u);
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return (r.flags & kHostNotSettable) != 0; }),
              (std::set<int>{727, 744, 945, 948, 994}));
    // These 24 rows are three groups of eight matrix slots. They are the only ones whose target
    // depends on another entry's value, the page held by kMatrixPageSelector.
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return r.selector != 0; }), run(890, 913));
    for (int i = 890; i <= 913; ++i) EXPECT_EQ(kHostParameterRows[i].selector, host_index::kMatrixPageSelector);

    // Twelve single indexes plus runs of 8, 8 and 4 give the 32 ownerless rows counted above. Here
    // their places are fixed too, so swapping an ownerless row with an owned one fails even though
    // the totals stay the same.
    std::set<int> ownerless = {716, 728, 729, 938, 939, 941, 942, 943, 946, 947, 950, 951};
    for (const std::set<int>& r : {run(763, 770), run(928, 935), run(980, 983)}) ownerless.insert(r.begin(), r.end());
    EXPECT_EQ(indexesWhere([](const HostParameterRow& r) { return r.owner == HostOwner::kNone; }), ownerless);
}

// Voice children by class, as the product voice holds them.
HostOwner voiceChildClass(int child) {
    using O = HostOwner;
    // Each entry is first child, last child and class, both ends included. Children 4 and 5 are in
    // no range and, like numbers above 49, fall through to kNone, so a voice row naming one of
    // them fails in RowsAreWellFormed.
    static const std::vector<std::tuple<int, int, O>> layout = {
        {0, 3, O::kAdvLfo},        {6, 7, O::kFilterSaturator}, {8, 9, O::kFilterMoog}, {10, 11, O::kFilterSv3},
        {12, 12, O::kRampGlide},   {13, 20, O::kEnvAdsfr},      {21, 28, O::kEnv5s},    {29, 32, O::kOscAnalog3},
        {33, 36, O::kOscDigital3}, {37, 40, O::kOscNoiseWpb},   {41, 41, O::kOscIn},    {42, 45, O::kPan},
        {46, 47, O::kFilterXm},    {48, 49, O::kFilterCm},
    };
    for (const auto& [first, last, owner] : layout)
        if (child >= first && child <= last) return owner;
    return O::kNone;
}

TEST(HostParameterTable, RowsAreWellFormed) {
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const HostParameterRow& row = kHostParameterRows[i];
        SCOPED_TRACE(testing::Message() << "map index " << i << " \"" << row.name << '"');
        // Fatal on purpose: strlen on a null name in the next lines would be undefined behaviour.
        ASSERT_NE(row.name, nullptr);
        EXPECT_GT(std::strlen(row.name), 0u);
        EXPECT_LE(std::strlen(row.name), 25u);
        const HostOwnerKind kind = hostOwnerClass(row.owner).kind;
        if (kind == HostOwnerKind::kNone) {
            EXPECT_EQ(row.parameter, -1);
            EXPECT_EQ(row.parameterName, nullptr);
            // An ownerless row ends here, because the checks below demand a parameter number and a
            // parameter name that it must not have.
            continue;
        }
        EXPECT_GE(row.parameter, 0);
        ASSERT_NE(row.parameterName, nullptr);
        switch (kind) {
            case HostOwnerKind::kVoicePart:
                EXPECT_EQ(voiceChildClass(row.slot), row.owner) << "slot " << int{row.slot};
                break;
            case HostOwnerKind::kLayerPart:
                // These two owners are not children of a layer: hostLayerChild answers -1 for the
                // step sequencer, as checked at the end. Their slot is therefore fixed at 0 and
                // not looked up.
                if (row.owner == HostOwner::kStepSeq || row.owner == HostOwner::kChordMem) {
                    EXPECT_EQ(row.slot, 0);
                } else {
                    EXPECT_GE(hostLayerChild(row.owner, row.slot), 0);
                }
                break;
            case HostOwnerKind::kWaveRom:
                EXPECT_TRUE(row.slot >= 0 && row.slot <= 3);
                break;
            // Reached by the layer-global and framework kinds, since ownerless rows have already
            // left the loop. Their owners have a single instance, so a slot other than 0 would
            // have no meaning.
            default:
                EXPECT_EQ(row.slot, 0);
        }
        // Parts with one row carry code 0; so do the entries fixed to layer 0.
        if (kind == HostOwnerKind::kFramework && row.owner != HostOwner::kSynGloIns) {
            EXPECT_EQ(row.layerCode, 0);
        }
    }
    EXPECT_EQ(hostLayerChild(HostOwner::kReverb2, 2), 26);
    EXPECT_EQ(hostLayerChild(HostOwner::kGloVolPan, 0), 48);
    EXPECT_EQ(hostLayerChild(HostOwner::kStepSeq, 0), -1);
}

TEST(HostParameterTable, OnlyTheListedEntriesShareAParameter) {
    // The layer code is part of the key, so two rows for the same parameter fixed to different
    // layers do not count as shared. Ownerless rows stay out because they all carry parameter -1
    // and would group together without sharing anything.
    std::map<std::tuple<HostOwner, int, int, int>, std::vector<int>> byBinding;
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const HostParameterRow& r = kHostParameterRows[i];
        if (r.owner != HostOwner::kNone) byBinding[{r.owner, r.slot, r.parameter, r.layerCode}].push_back(i);
    }
    std::set<std::vector<int>> shared;
    for (const auto& [binding, indexes] : byBinding)
        if (indexes.size() > 1) shared.insert(indexes);
    const std::set<std::vector<int>> expected = {
        {455, 735}, {460, 736}, {465, 737}, {470, 738}, {493, 739}, {494, 740}, {495, 741}, {496, 742},
        {516, 956}, {517, 957}, {518, 958}, {519, 959}, {615, 617}, {616, 618}, {914, 915},
    };
    // Indexes were collected in rising order, so each expected group must be written low to high:
    // {735, 455} would never match. A new alias of a parameter has to be added to the list on
    // purpose.
    EXPECT_EQ(shared, expected);
}

// ---------------------------------------------------------------- the map built at open

// Records the editor redraws the plug-in asks for.
struct RecordingEditor : SynthEditorServices_i {
    void applyColorScheme(int scheme) override { schemes.push_back(scheme); }
    void parameterChanged(int tag, bool) override { tags.push_back(tag); }
    void requestFullRefresh() override {}
    void onLayerSelected(int) override {}
    void showPlayedNote(bool, NoteC_c) override {}
    void clearPlayedNotes() override {}
    void toggleBackFrame() override {}
    void setLargeView(bool) override {}

    std::vector<int> schemes;
    std::vector<int> tags;
};

class HostParameterMap : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor is attached before resume because the colour scheme reaches it during that
        // call. Afterwards only the tags are cleared, so tests see just the redraws they cause,
        // while the recorded schemes stay for the colour scheme test.
        synth.setEditorServices(&editor);
        synth.resume();
        ASSERT_TRUE(synth.isOpened());
        editor.tags.clear();
    }
    void TearDown() override {
        synth.close();
        synth.setEditorServices(nullptr);
    }

    // Returns null both for an ownerless row and for a row whose part the synth does not hold, so
    // callers must check the result before using it.
    Part_c* owner(int mapIndex) {
        const HostParameterRow& row = kHostParameterRows[mapIndex];
        return synth.hostParameterOwner(row.owner, row.slot);
    }
    int glo(int row, int index) { return synth.layerGlobalPart().getInt(row, index); }

    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    RecordingEditor editor;
    // Declared last so that it is destroyed first: the host scope, the thread role and the editor
    // it points to are all still alive when the synth goes.
    Vesprain_c synth{&TestHost::callback};
};

TEST_F(HostParameterMap, EveryEntryIsDefinedFromItsRow) {
    int bound = 0;
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        const HostParameterRow& row = kHostParameterRows[i];
        SCOPED_TRACE(testing::Message() << "map index " << i << " \"" << row.name << '"');
        const EPAS_c* entry = synth.mapEntry(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mapIndex, i);
        EXPECT_EQ(entry->name, row.name);
        EXPECT_EQ(entry->renameFlag, (row.flags & kHostEcho) != 0);
        EXPECT_EQ(entry->layer, row.layerCode);
        EXPECT_TRUE(entry->switchLayer);
        EXPECT_EQ(entry->selector, row.selector);
        EXPECT_EQ(entry->notSettable, (row.flags & kHostNotSettable) != 0);
        EXPECT_EQ(entry->group, -1);
        EXPECT_EQ(entry->changeCallback(), nullptr);

        const HostOwnerClass& ownerClass = hostOwnerClass(row.owner);
        Part_c* part = owner(i);
        EXPECT_EQ(entry->owner, part);
        // The parts the plug-in holds today bind; the others bind as they join it.
        const bool heldNow = ownerClass.kind == HostOwnerKind::kLayerGlobal || ownerClass.kind == HostOwnerKind::kFramework;
        if (heldNow) {
            EXPECT_NE(part, nullptr);
        }
        // Null covers ownerless rows and rows whose part is not held. The entry's localIndex must
        // then be -1, even where the row itself names a valid parameter.
        if (!part) {
            EXPECT_EQ(entry->localIndex, -1);
            continue;
        }
        ++bound;
        EXPECT_EQ(part->getTypeId(), ownerClass.typeId);
        EXPECT_EQ(entry->localIndex, row.parameter);
        const Parameter_c* parameter = part->getParameter(0, row.parameter);
        ASSERT_NE(parameter, nullptr);
        ASSERT_NE(parameter->definition(), nullptr);
        // Comparing names catches a row whose parameter number has slipped: after an insertion in
        // the part's parameter list the number may still be in range but lead to a neighbour.
        EXPECT_STREQ(parameter->definition()->name, row.parameterName);
    }
    EXPECT_GE(bound, 121 + 75);
}

TEST_F(HostParameterMap, DependenciesAndDesignatedIndexes) {
    // Links have a direction. 747 and 748 list each other, while 455 lists 735 and 735 lists
    // nothing. The order inside a list counts as well: 972 must give 960 before 964.
    std::map<int, std::vector<int>> expected = {
        {748, {747}}, {747, {748}},      {753, {752}}, {752, {753}}, {757, {754}},      {455, {735}},
        {460, {736}}, {465, {737}},      {470, {738}}, {949, {948}}, {972, {960, 964}}, {964, {960}},
        {960, {964}}, {973, {961, 965}}, {965, {961}}, {961, {965}}, {914, {915}},      {915, {914}},
    };
    for (int i = 0; i < kHostParameterRowCount; ++i) {
        std::vector<int> dependants;
        // The list of an entry ends at its first negative link or when all kLinksPerEntry places
        // are used, so a link stored after a gap would not be seen.
        for (int slot = 0; slot < Synth::kLinksPerEntry && synth.linkedParameter(i, slot) >= 0; ++slot)
            dependants.push_back(synth.linkedParameter(i, slot));
        // The subscript adds an empty list for an index not named above, so every other entry is
        // required to have no dependants.
        EXPECT_EQ(dependants, expected[i]) << "map index " << i;
    }

    // Writing 748 redraws 748, then 747.
    synth.refreshParameterControl(748, true);
    // Exactly two tags also shows that links are followed one step only: 747 lists 748 in turn,
    // and chasing that link would go round without end.
    EXPECT_EQ(editor.tags, (std::vector<int>{748, 747}));

    // A generator on switch written from the editor redraws its on-light.
    editor.tags.clear();
    synth.setParameterAutomated(455, 0.0f);
    EXPECT_EQ(glo(0, G::kGen0On), 0);
    // Must be fatal, since taking end() - 2 of a shorter vector is undefined. Only the last two
    // tags are compared, which leaves room for other redraws before them.
    ASSERT_GE(editor.tags.size(), 2u);
    EXPECT_EQ(std::vector<int>(editor.tags.end() - 2, editor.tags.end()), (std::vector<int>{455, 735}));

    // Sounding voices of layer 2 redraw 954 and nothing else of the counts.
    editor.tags.clear();
    synth.refreshLayerVoiceCount(2);
    EXPECT_EQ(editor.tags, (std::vector<int>{954}));
    editor.tags.clear();
    synth.refreshStepParameter();
    EXPECT_EQ(editor.tags, (std::vector<int>{754}));
    // Controller learning passes over the assignment table's own two switches.
    for (int m : {746, 747, 748, 749}) EXPECT_EQ(synth.isLearnPairEntry(m), m == 747 || m == 748) << m;

    // Compares addresses: both accessors must hand out the same object for each layer, not equal
    // copies.
    for (int k = 0; k < Vesprain_c::kLayers; ++k) EXPECT_EQ(synth.instrument(k), &synth.layer(k));
    EXPECT_EQ(synth.routeOwner(), &synth.layerGlobalPart());
}

TEST_F(HostParameterMap, TheEditorFollowsTheColourScheme) {
    // Resume passed the system setting "Font Color" to the editor.
    ASSERT_FALSE(editor.schemes.empty());
    // The fatal check before this loop matters, because with no recorded scheme the loop would run
    // zero times and pass.
    for (int scheme : editor.schemes) EXPECT_EQ(scheme, synth.systemSettings().getInt(0, SysGlo_c::kFontColor));
}

TEST_F(HostParameterMap, HostIndexesReachTheirRows) {
    // Writes of the maximum through the host; the row named must take it and
    // the other rows keep their defaults.
    const struct {
        // hostIndex is split into block and map index, and row is the layer expected to change.
        // For the fixed entry 3 * 1280 + 500 = 4340 the block says 3, yet row 2 must take the
        // value, as the row's own code outranks the block.
        int hostIndex;
        int mapIndex;
        int row;
    } cases[] = {
        {2 * kStride + 0, 0, 2},      // "Ana Osc1 Wave" of layer 2
        {0, 0, 0},                    // the same for layer 0
        {4 * kStride + 20, 20, 3},    // block 4 acts on layer 3 ...
        {3 * kStride + 20, 20, 3},    // ... as block 3 does
        {1 * kStride + 497, 497, 0},  // "Master Level" is fixed to layer 0
        {2 * kStride + 64, 64, 2},    // "Osc 1 Spread"
        {4 * kStride + 64, 64, 3},
        {3 * kStride + 500, 500, 2},  // "Lay3 Level" is fixed to layer 2
        {1 * kStride + 84, 84, 1},    // "Cr Fil 1 Type": the layer-global part, not the filter
    };
    std::vector<std::string> waiting;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host index " << c.hostIndex);
        const HostParameterRow& row = kHostParameterRows[c.mapIndex];
        Part_c* part = owner(c.mapIndex);
        if (!part) {
            waiting.push_back(hostOwnerClass(row.owner).className);
            continue;
        }
        // Every layer starts from defaults in each case. The third and fourth cases both write
        // layer 3 of the same parameter, so without the reset the fourth would pass even if its
        // write went nowhere.
        part->resetParameterRows(0, Vesprain_c::kLayers);
        synth.setParameter(c.hostIndex, 1.0f);
        for (int r = 0; r < Vesprain_c::kLayers; ++r) {
            const Parameter_c* p = part->getParameter(r, row.parameter);
            EXPECT_EQ(p->intValue(), r == c.row ? p->maximum() : p->defaultValue()) << "row " << r;
        }
        // Reading goes through the same host index, so this checks that getParameter picks the
        // same layer as setParameter did.
        EXPECT_FLOAT_EQ(synth.getParameter(c.hostIndex), 1.0f);
    }
    // Vectors whose owner the plug-in does not hold yet run once it does.
    if (!waiting.empty()) {
        std::string parts;
        for (const std::string& w : waiting) parts += " " + w;
        std::printf("host index vectors waiting for:%s\n", parts.c_str());
    }
}

// A host index of a layer block shows the text of the value it answers
// (getParameter): its own layer's, whichever layer is current.
TEST_F(HostParameterMap, EachBlockShowsTheTextOfItsOwnLayersValue) {
    constexpr int kSpread = 64;  // "Osc 1 Spread"
    // Named counting from one: block 2 is the third layer, row 2, and the index is 2 * 1280 + 64 =
    // 2624. The bare kSpread serves both as the host index of block 0 and as the map index given
    // to parameterDisplay.
    const int layer3 = 2 * kStride + kSpread;
    const auto display = [&](int index) {
        char text[vst::kVstMaxParamStrLen + 1] = {};
        synth.getParameterDisplay(index, text);
        return std::string(text);
    };
    synth.setParameter(kSpread, 0.9f);
    synth.setParameter(layer3, 0.124f);
    // Each layer's own text, as the editor shows it with that layer current.
    const auto editorDisplay = [&](int layer) {
        // Leaves this layer selected as a side effect, which is why the loop below selects the
        // current layer itself each time.
        synth.selectLayer(layer);
        char text[vst::kVstMaxParamStrLen + 1] = {};
        synth.parameterDisplay(kSpread, text, sizeof text);
        return std::string(text);
    };
    const std::string own = editorDisplay(2);
    // The two values were written far apart to give different texts. If the texts were equal, the
    // loop below would pass even when the wrong layer is shown.
    ASSERT_NE(own, editorDisplay(0));
    for (int current = 0; current < Vesprain_c::kLayers; ++current) {
        synth.selectLayer(current);
        EXPECT_EQ(display(layer3), own) << "layer " << current + 1 << " current";
    }
}

TEST_F(HostParameterMap, HiddenReservedAndIgnoredEntries) {
    auto name = [this](int hostIndex) {
        char text[vst::kVstMaxLabelLen] = {};
        synth.getParameterName(hostIndex, text);
        return std::string(text);
    };
    EXPECT_EQ(name(715), "-");
    EXPECT_EQ(name(716), "hidden");
    EXPECT_EQ(name(1031), "reserved");
    EXPECT_EQ(name(1279), "reserved");
    EXPECT_EQ(name(kStride + 757), "hidden");
    EXPECT_EQ(name(3 * kStride + 178), "5s-Env O 1 Release Level");  // 25 characters, whole
    // Places past the last row read as 0, and the two writes that follow must simply be accepted;
    // the second, 1280 + 1279 = 2559, is the last index of block 1.
    EXPECT_EQ(synth.getParameter(1031), 0.0f);
    synth.setParameter(1031, 1.0f);
    synth.setParameter(kStride + 1279, 1.0f);

    // The program-file event index: host writes never reach "Saved or Loaded Presets".
    synth.setParameter(715, 1.0f);
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kSavedOrLoadedPresets), 0);
    // The host cannot write hidden entries; the editor can.
    synth.setParameter(732, 1.0f);
    EXPECT_EQ(glo(0, G::kMatrixSel), 0);
    // Not settable: shown, never written.
    synth.layerGlobalPart().setInt(0, G::kLayersUsed, 3);
    synth.setParameterAutomated(727, 0.0f);
    EXPECT_EQ(glo(0, G::kLayersUsed), 3);
    // An owner-less entry with a fixed code changes no value but selects its layer.
    synth.setParameterAutomated(930, 1.0f);
    EXPECT_EQ(synth.currentLayer(), 2);

    // The arpeggiator's steps are data: the host is shown nothing, the
    // editor reads them; a path cut inside a letter is still shown.
    const auto display = [this](int hostIndex) {
        char text[64] = {};
        synth.getParameterDisplay(hostIndex, text);
        return std::string(text);
    };
    char steps[64] = {};
    synth.parameterDisplay(754, steps, sizeof steps);
    // 63 characters plus the terminator fill the 64-byte buffer exactly, so the text was cut to
    // fit and still ended properly.
    EXPECT_EQ(std::strlen(steps), 63u) << "the steps' bytes, as the editor reads them";
    EXPECT_EQ(display(754), "");
    // Seven bytes of directory and 54 letters make 61, so the first two-byte letter takes bytes 62
    // and 63, right at the end of a 64-byte buffer.
    const std::string path = "/music/" + std::string(54, 'x') + "\xC3\xA9t\xC3\xA9.fxp";
    synth.synthGlobals().setFromText(0, SynGlo_c::kMultiLoad, path.c_str());
    EXPECT_EQ(display(936), path.substr(0, display(936).size()));
    // The prefix comparison alone would accept an empty text. Asking for 61 bytes means the whole
    // plain part must be shown, wherever the cut falls in the letter after it.
    EXPECT_GE(display(936).size(), 61u);
}

TEST_F(HostParameterMap, MatrixPageSelectsTheSlots) {
    // A page shifts the slot by eight: map index 891 is amount 1 on page 0 and amount 1 + 8 = 9 on
    // page 1, and 913 goes from destination 7 to destination 15.
    const struct {
        int page;
        int mapIndex;
        int parameter;
    } cases[] = {
        {0, 891, G::kModAmount0 + 1}, {1, 891, G::kModAmount0 + 9}, {1, 898, G::kModSource0 + 8},
        {0, 913, G::kModDest0 + 7},   {1, 913, G::kModDest0 + 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " map index " << c.mapIndex);
        synth.layerGlobalPart().resetParameterRows(0, Vesprain_c::kLayers);
        // Written after the reset, which would otherwise put the page back to its default. The
        // page number doubles as the control value, 0.0 or 1.0, and the fatal check confirms the
        // page before a slot is written through it.
        synth.setParameterAutomated(host_index::kMatrixPage, static_cast<float>(c.page));
        ASSERT_EQ(glo(0, G::kMatrixSel), c.page);
        synth.setParameterAutomated(c.mapIndex, 1.0f);
        // Walks the whole stretch from the first source to the last destination, so a write that
        // lands on the other page or in a neighbouring group shows up as well as one that is lost.
        for (int i = G::kModSource0; i < G::kModDest0 + G::kModSlots; ++i) {
            const Parameter_c* p = synth.layerGlobalPart().getParameter(0, i);
            EXPECT_EQ(p->intValue(), i == c.parameter ? p->maximum() : p->defaultValue()) << "parameter " << i;
        }
    }
}

TEST_F(HostParameterMap, EditorWritesToFixedEntriesSelectTheirLayer) {
    // The steps of this test build on each other: starting at layer 0 makes the jump to 3 visible,
    // staying at 3 shows that the tuning entry selects nothing, and the return to 0 can then only
    // come from the last write.
    ASSERT_EQ(synth.currentLayer(), 0);
    synth.setParameterAutomated(1016, 1.0f);  // "ceI3NL": layer 3's lower key bound
    EXPECT_EQ(synth.currentLayer(), 3);
    EXPECT_EQ(synth.layerGlobals().getInt(3, SynGloIns_c::kNoteLo), 127);
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kNoteLo), 0);
    // Entries of the single-row synth globals keep the current layer.
    synth.setParameterAutomated(750, 0.5f);  // "Glo Tune"
    EXPECT_EQ(synth.currentLayer(), 3);
    // "Master Level" is fixed to layer 0 and selects it.
    synth.setParameterAutomated(497, 0.5f);
    EXPECT_EQ(synth.currentLayer(), 0);
}

}  // namespace
