// The audio patch bay: duplicate routes, unconditional delivery, delivery
// conditioned on a parameter value and a layer range, the first-match rule
// of note-start routing, capacity and module-slot bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/audio/AudioPatchBay.h"
#include "framework/audio/InBuffer2.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"

namespace {

constexpr int kLayers = 4;
constexpr int kSelector = 87;  // the selecting parameter of the owner

// A part with 88 parameters: the version and 87 small selectors.
class SelectorPart : public Part_c {
public:
    std::int32_t getTypeId() const override { return typeIdOf("TSEL"); }
    void defineParameters(ParaSet_c** slot, int rows) override {
        if (!beginDefinition(slot, rows, kSelector + 1)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[0]);
        for (int i = 1; i <= kSelector; ++i) p[i].defineNumber("Selector", "", 0.0f, 0, 10, 0, 0, 0);
        endDefinition();
    }
    // Plays in `layer` (what a note start does).
    void playIn(int layer) { startNote(layer, Note_c(60, 100), false); }
};

// Two module slots of three voice parts each, an owner part holding the
// selector, and a registry of PartRow::kMaxRows rows.
class PatchBayTest : public ::testing::Test {
protected:
    static constexpr int kSlotA = 5;
    static constexpr int kSlotB = 6;

    void SetUp() override {
        owner.defineParameters(&ownerSet, kLayers);
        for (SelectorPart& p : slotA) p.defineParameters(&slotASet, kLayers);
        for (SelectorPart& p : slotB) p.defineParameters(&slotBSet, kLayers);
        slotAParts = {&slotA[0], &slotA[1], &slotA[2], nullptr};
        slotBParts = {&slotB[0], nullptr, &slotB[2], nullptr};  // a missing instance is skipped
        registry[kSlotA].parts = slotAParts.data();
        registry[kSlotA].count = 3;
        registry[kSlotB].parts = slotBParts.data();
        registry[kSlotB].count = 3;
    }

    ParaSet_c* ownerSet = nullptr;
    ParaSet_c* slotASet = nullptr;
    ParaSet_c* slotBSet = nullptr;
    SelectorPart owner;
    SelectorPart slotA[3];
    SelectorPart slotB[3];
    std::vector<Part_c*> slotAParts, slotBParts;
    std::vector<PartRow> registry = std::vector<PartRow>(PartRow::kMaxRows);
    InBuffer2_c bus1, bus2, bus3;  // only their addresses travel
    AudioPatchBay_c bay{700, 700, registry.data()};
};

TEST_F(PatchBayTest, DuplicatesAreRefused) {
    // The first route: slot A, layers 0..1, bus 1 / bus 2, selector = 2.
    ASSERT_EQ(bay.addRouteSorted("base", kSlotA, 0, 1, &bus1, &bus2, &owner, kSelector, 2), 0);
    struct Case {
        const char* what;
        const char* name;
        int first, last;
        InBuffer2_c* busA;
        InBuffer2_c* busB;
        int required;
        bool added;
    } cases[] = {
        {"identical", "base", 0, 1, &bus1, &bus2, 2, false},
        {"only bus B differs", "base", 0, 1, &bus1, &bus3, 2, false},
        {"only the name differs", "other", 0, 1, &bus1, &bus2, 2, false},
        {"overlapping layers", "base", 1, 3, &bus1, &bus2, 2, false},
        {"bus A differs", "base", 0, 1, &bus3, &bus2, 2, true},
        {"required value differs", "base", 0, 1, &bus1, &bus2, 3, true},
        {"disjoint layers", "base", 2, 3, &bus1, &bus2, 2, true},
    };
    int expected = 1;
    for (const Case& c : cases) {
        const int index =
            bay.addRouteSorted(c.name, kSlotA, c.first, c.last, c.busA, c.busB, &owner, kSelector, c.required);
        EXPECT_EQ(index != AudioPatchBay_c::kNotAdded, c.added) << c.what;
        if (c.added) ++expected;
        EXPECT_EQ(bay.count(AudioPatchBay_c::kConditional), expected) << c.what;
    }

    // Simple routes: the same one twice keeps one.
    EXPECT_EQ(bay.addSimpleRoute("simple", kSlotB, &bus1, &bus2, nullptr, -1, 0), 0);
    EXPECT_EQ(bay.addSimpleRoute("simple", kSlotB, &bus1, &bus2, nullptr, -1, 0), AudioPatchBay_c::kNotAdded);
    EXPECT_EQ(bay.count(AudioPatchBay_c::kUnconditional), 1);
}

TEST_F(PatchBayTest, UnconditionalRouteReachesEveryPartAtOnce) {
    ASSERT_NE(bay.addSimpleRoute("fixed", kSlotB, &bus1, &bus2, nullptr, -1, 0), AudioPatchBay_c::kNotAdded);
    for (int i : {0, 2}) {
        EXPECT_EQ(slotB[i].outputA(), &bus1);
        EXPECT_EQ(slotB[i].outputB(), &bus2);
        EXPECT_TRUE(slotB[i].outputsAssigned());
    }
    EXPECT_EQ(slotB[1].outputA(), nullptr);  // not registered
    for (const SelectorPart& p : slotA) EXPECT_EQ(p.outputA(), nullptr);
}

TEST_F(PatchBayTest, DispatchFollowsTheSelectorInTheLayersRow) {
    ASSERT_NE(bay.addSimpleRoute("by selector", kSlotA, &bus1, &bus2, &owner, kSelector, 2),
              AudioPatchBay_c::kNotAdded);
    EXPECT_EQ(bay.count(AudioPatchBay_c::kConditional), 1);
    slotA[0].playIn(1);
    slotA[1].playIn(1);
    slotA[2].playIn(0);

    owner.setInt(1, kSelector, 3);
    bay.dispatch(1);
    for (const SelectorPart& p : slotA) EXPECT_EQ(p.outputA(), nullptr);

    owner.setInt(1, kSelector, 2);
    bay.dispatch(1);
    EXPECT_EQ(slotA[0].outputA(), &bus1);
    EXPECT_EQ(slotA[1].outputB(), &bus2);
    EXPECT_EQ(slotA[2].outputA(), nullptr);  // plays in layer 0
    EXPECT_FALSE(slotA[0].outputsAssigned());

    // The selector of another row does not count.
    slotA[2].playIn(2);
    bay.dispatch(2);
    EXPECT_EQ(slotA[2].outputA(), nullptr);
}

TEST_F(PatchBayTest, DispatchRespectsTheLayerRange) {
    ASSERT_NE(bay.addRouteSorted("layers 0..1", kSlotA, 0, 1, &bus3, nullptr, nullptr, -1, 0),
              AudioPatchBay_c::kNotAdded);
    slotA[0].playIn(3);
    slotA[1].playIn(1);
    bay.dispatch(3);
    EXPECT_EQ(slotA[0].outputA(), nullptr);
    bay.dispatch(1);
    EXPECT_EQ(slotA[1].outputA(), &bus3);
    EXPECT_EQ(slotA[1].outputB(), nullptr);
}

// The same whether a part knows its module slot (read through that slot's
// routes, with its column or without), does not, or names a slot or a
// column that does not hold it (every route is read).
TEST_F(PatchBayTest, DispatchToPartTakesTheFirstMatchingRouteOnly) {
    owner.setInt(2, kSelector, 4);
    ASSERT_NE(bay.addSimpleRoute("no match", kSlotA, &bus3, &bus3, &owner, kSelector, 5), AudioPatchBay_c::kNotAdded);
    ASSERT_NE(bay.addSimpleRoute("slot B", kSlotB, &bus3, &bus1, &owner, kSelector, 4), AudioPatchBay_c::kNotAdded);
    ASSERT_NE(bay.addSimpleRoute("first", kSlotA, &bus1, &bus2, &owner, kSelector, 4), AudioPatchBay_c::kNotAdded);
    ASSERT_NE(bay.addRouteSorted("second", kSlotA, 2, 2, &bus2, &bus1, nullptr, -1, 0), AudioPatchBay_c::kNotAdded);
    struct Known {
        int slot;
        bool column;      // each part told its column
        int columnShift;  // told a column that many places off
    };
    for (const Known known : {Known{kSlotA, false, 0}, Known{kSlotA, true, 0}, Known{kSlotA, true, 1},
                              Known{-1, false, 0}, Known{kSlotB, true, 0}}) {
        SCOPED_TRACE(std::to_string(known.slot) + (known.column ? " with a column" : "") + " shifted " +
                     std::to_string(known.columnShift));
        for (int i = 0; i < 3; ++i) {
            SelectorPart& p = slotA[i];
            p.setModuleSlot(known.slot, known.column ? (i + known.columnShift) % 3 : -1);
            p.setOutputs(nullptr, nullptr);
            p.playIn(2);
        }
        bay.dispatchToPart(&slotA[1], 2);
        EXPECT_EQ(slotA[1].outputA(), &bus1);
        EXPECT_EQ(slotA[1].outputB(), &bus2);
        EXPECT_EQ(slotA[0].outputA(), nullptr);  // only the asking part changes
        EXPECT_EQ(slotA[2].outputA(), nullptr);
    }

    // A part that no slot holds gets nothing.
    slotB[1].playIn(2);
    bay.dispatchToPart(&slotB[1], 2);
    EXPECT_EQ(slotB[1].outputA(), nullptr);
    bay.dispatchToPart(nullptr, 2);
}

TEST_F(PatchBayTest, ConditionalListHolds700Routes) {
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(bay.addSimpleRoute("route", kSlotA, &bus1, nullptr, &owner, kSelector, i), i);
    EXPECT_EQ(bay.addSimpleRoute("route 701", kSlotA, &bus1, nullptr, &owner, kSelector, 700),
              AudioPatchBay_c::kNotAdded);
    EXPECT_EQ(bay.count(AudioPatchBay_c::kConditional), 700);
}

TEST_F(PatchBayTest, BadSlotsAndIndexesAreIgnored) {
    for (int slot : {-1, PartRow::kMaxRows, 70000})
        EXPECT_EQ(bay.addSimpleRoute("bad slot", slot, &bus1, &bus2, nullptr, -1, 0), AudioPatchBay_c::kNotAdded)
            << slot;
    EXPECT_EQ(bay.addRouteSorted("huge layer", kSlotA, 0, 40000, &bus1, nullptr, nullptr, -1, 0),
              AudioPatchBay_c::kNotAdded);

    // A selector index beyond the owner's parameters, or a row it lacks,
    // never matches (the set would read some other parameter or a 0).
    ASSERT_NE(bay.addSimpleRoute("past the end", kSlotA, &bus1, nullptr, &owner, kSelector + 1, 0),
              AudioPatchBay_c::kNotAdded);
    ASSERT_NE(bay.addSimpleRoute("no owner", kSlotA, &bus2, nullptr, nullptr, 3, 0), AudioPatchBay_c::kNotAdded);
    slotA[0].playIn(1);
    bay.dispatch(1);
    bay.dispatch(kLayers + 2);
    bay.dispatch(-1);
    EXPECT_EQ(slotA[0].outputA(), nullptr);
    bay.deliver(AudioPatchBay_c::kConditional, 1, 99);
    bay.deliver(AudioPatchBay_c::kConditional, 1, -1);

    // Without a module table nothing is added.
    AudioPatchBay_c empty(700, 700, nullptr);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.addSimpleRoute("none", kSlotA, &bus1, &bus2, nullptr, -1, 0), AudioPatchBay_c::kNotAdded);
    EXPECT_EQ(slotA[1].outputA(), nullptr);
}

}  // namespace
