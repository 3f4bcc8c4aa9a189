// The part registry: rows share one parameter set per module slot, rows bind
// when complete, iterations find the instances of one layer.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "support/TestSynth.h"

namespace {

class SynthRegistryTest : public ::testing::Test {
protected:
    TestHost host;
    TestHostScope scope{host};
};

TEST_F(SynthRegistryTest, OpenRegistersTheGlobalsAndTheModuleRowShareOneSet) {
    TestSynth synth;
    synth.open();
    ASSERT_TRUE(synth.isOpened());
    EXPECT_EQ(synth.registryRow(0).typeId, typeIdOf("SYG0"));
    EXPECT_EQ(synth.registryRow(1).typeId, typeIdOf("SYG1"));
    ASSERT_GE(synth.moduleRow, 2);
    const PartRow& row = synth.registryRow(synth.moduleRow);
    EXPECT_EQ(row.count, 32);
    ASSERT_NE(row.set, nullptr);
    EXPECT_EQ(row.set->rows(), 4);
    for (int v = 0; v < 32; ++v) EXPECT_EQ(synth.testVoice(v).module.parameterSet(), row.set) << v;
    EXPECT_TRUE(synth.testVoice(0).module.ownsSet());
    EXPECT_FALSE(synth.testVoice(31).module.ownsSet());
    EXPECT_EQ(synth.findPartRow(&synth.testVoice(17).module), synth.moduleRow);
    EXPECT_EQ(synth.partKind(row.set), kKindLayer);
    ParaSet_c stray(typeIdOf("NONE"), 1, 1);
    EXPECT_EQ(synth.partKind(&stray), 0);
}

TEST_F(SynthRegistryTest, RowMadeFirstBindsWhenTheLastColumnIsSet) {
    TestSynth synth;
    synth.open();
    std::vector<TestModule> parts(5);
    int row = -1;
    synth.registerPart(row, 0, &parts[0], 3, 5, kKindLayer);
    ASSERT_GE(row, 0);
    EXPECT_EQ(parts[0].parameterSet(), nullptr);              // not bound yet
    synth.registerPart(row, 4, &parts[4], 3, 5, kKindLayer);  // columns 1..3 still empty
    ASSERT_NE(parts[0].parameterSet(), nullptr);
    EXPECT_EQ(parts[4].parameterSet(), parts[0].parameterSet());
    EXPECT_EQ(parts[0].parameterSet()->order(), 3);
    // Iteration ends at the first gap: column 4 is not reached.
    parts[0].startNote(1, Note_c(60, 100), false);
    parts[4].startNote(1, Note_c(60, 100), false);
    std::vector<Part_c*> found;
    int position = 0;
    Part_c* part = nullptr;
    while (synth.nextPartOfRow(1, part, row, position)) found.push_back(part);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &parts[0]);
    EXPECT_FALSE(synth.setRowPart(row, 5, &parts[1]));
    EXPECT_FALSE(synth.setRowPart(row, 1, nullptr));
}

TEST_F(SynthRegistryTest, ChangesReachOnlyTheInstancesOfTheWrittenLayer) {
    TestSynth synth;
    synth.resume();
    for (int v = 0; v < 4; ++v) synth.testVoice(v).module.startNote(v % 2, Note_c(60, 100), false);
    for (int v = 0; v < 32; ++v) synth.testVoice(v).module.updates = 0;
    synth.testVoice(5).module.setInt(1, TestModule::kCutoff, 80);  // any instance writes the shared set
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(synth.testVoice(v).module.updates, v % 2 == 1 ? 1 : 0) << v;
        if (v % 2 == 1) {
            EXPECT_EQ(synth.testVoice(v).module.lastReason, Part_c::kParameterChanged);
        }
    }
    EXPECT_EQ(synth.testVoice(0).module.getInt(1, TestModule::kCutoff), 80);

    for (int v = 0; v < 32; ++v) synth.testVoice(v).module.updates = 0;
    synth.resetPart(0, kKindLayer);
    EXPECT_EQ(synth.testVoice(0).module.lastReason, Part_c::kPartReset);
    EXPECT_EQ(synth.testVoice(1).module.lastReason, Part_c::kParameterChanged);  // layer 1: not reset
    synth.close();
}

// The registry finds the instances that play a layer without visiting each
// one (it keeps a copy of each one's current row): whatever the rows hold,
// a column replaced after its row was bound, a registry emptied and filled
// again while a former part still plays, a reset reaches exactly the
// instances, row by row, whose current row is the layer, and a change
// exactly those of its row.
TEST_F(SynthRegistryTest, ResetsAndChangesReachExactlyTheInstancesPlayingTheLayer) {
    TestSynth synth;
    synth.resume();
    std::vector<TestModule> extra(4), fresh(3);
    std::vector<TestModule*> modules;
    for (int v = 0; v < 32; ++v) modules.push_back(&synth.testVoice(v).module);
    for (TestModule& m : extra) modules.push_back(&m);
    for (TestModule& m : fresh) modules.push_back(&m);
    // Every instance of every layer row whose current row is the layer,
    // once for each row it sits in (rows end at their first gap).
    const auto expectedResets = [&](int layer) {
        std::map<const Part_c*, int> expected;
        for (int r = 0; r < synth.registryRowCount(); ++r) {
            const PartRow& row = synth.registryRow(r);
            if (row.kind != kKindLayer) continue;
            for (int i = 0; i < row.count && row.part(i); ++i)
                if (row.part(i)->currentRow() == layer) ++expected[row.part(i)];
        }
        return expected;
    };
    const auto checkResets = [&](const char* stage) {
        for (int layer = 0; layer < 4; ++layer) {
            for (TestModule* m : modules) m->updates = 0;
            std::map<const Part_c*, int> expected = expectedResets(layer);
            synth.resetPart(layer, kKindLayer);
            for (std::size_t k = 0; k < modules.size(); ++k) {
                EXPECT_EQ(modules[k]->updates, expected[modules[k]]) << stage << ", layer " << layer << ", module " << k;
                if (expected[modules[k]] > 0) {
                    EXPECT_EQ(modules[k]->lastReason, Part_c::kPartReset) << stage << ", module " << k;
                }
            }
        }
    };
    int first = -1;
    for (int c = 0; c < 3; ++c) synth.registerPart(first, c, &extra[static_cast<std::size_t>(c)], 5, 3, kKindLayer);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(synth.setRowPart(first, 2, &extra[3]));  // replaces extra[2], which plays on
    for (int v = 0; v < 12; ++v) synth.testVoice(v).module.startNote(v % 4, Note_c(60, 100), false);
    for (int k = 0; k < 4; ++k) extra[static_cast<std::size_t>(k)].startNote(k == 3 ? 1 : 2, Note_c(62, 90), false);
    checkResets("first notes");
    for (int v = 4; v < 20; ++v) synth.testVoice(v).module.startNote((v + 1) % 4, Note_c(64, 100), false);
    extra[3].startNote(2, Note_c(64, 100), false);
    checkResets("later notes");

    // A change reaches the instances of its row that play its layer.
    for (int layer = 0; layer < 4; ++layer) {
        for (TestModule* m : modules) m->updates = 0;
        synth.testVoice(31).module.setInt(layer, TestModule::kCutoff, 60 + layer);
        for (int v = 0; v < 32; ++v)
            EXPECT_EQ(synth.testVoice(v).module.updates, synth.testVoice(v).module.currentRow() == layer ? 1 : 0)
                << "change of layer " << layer << ", voice " << v;
    }

    // Emptied and filled again: a new row where the first one was, while
    // the parts of the former rows still play.
    synth.close();
    synth.open();
    synth.resume();
    int again = -1;
    for (int c = 0; c < 3; ++c) synth.registerPart(again, c, &fresh[static_cast<std::size_t>(c)], 5, 3, kKindLayer);
    ASSERT_GE(again, 0);
    for (int c = 0; c < 3; ++c) fresh[static_cast<std::size_t>(c)].startNote(1, Note_c(60, 100), false);
    for (int k = 0; k < 4; ++k) extra[static_cast<std::size_t>(k)].startNote(3, Note_c(67, 100), false);
    for (int v = 0; v < 32; v += 3) synth.testVoice(v).module.startNote(v % 3, Note_c(67, 100), false);
    checkResets("registry filled again");
    synth.close();
}

TEST_F(SynthRegistryTest, RowLimitHolds) {
    TestSynth synth;
    synth.open();
    std::vector<TestModule> parts(PartRow::kMaxRows);
    int made = 0;
    for (int i = 0; i < PartRow::kMaxRows + 1; ++i) {
        int row = -1;
        synth.registerPart(row, 0, &parts[static_cast<std::size_t>(i % PartRow::kMaxRows)], 0, 1, kKindGlobal);
        if (row >= 0) ++made;
    }
    EXPECT_EQ(synth.registryRowCount(), PartRow::kMaxRows);
    EXPECT_EQ(made, PartRow::kMaxRows - 3);  // rows 0, 1 and the module row were there
    // A row that cannot be made leaves no stale or unset row number behind:
    // later columns and connections then reach no row at all.
    int row = synth.moduleRow;
    synth.registerPart(row, 0, &parts[0], 0, 2, kKindGlobal);
    EXPECT_EQ(row, -1);
    synth.close();
}

TEST_F(SynthRegistryTest, InputBusesAreListedOnceAndReachTheRow) {
    TestSynth synth;
    synth.open();
    InBuffer2_c bus;
    bus.init("in", kChunkFrames, 2, unityBuffer(), false, true);
    synth.connectRowClient(synth.moduleRow, &bus, false);
    synth.connectRowClient(synth.moduleRow, &bus, true);
    EXPECT_EQ(synth.inputBusCount(), 1);
    EXPECT_EQ(synth.testVoice(9).module.getInput(), &bus);
    EXPECT_EQ(synth.testVoice(9).module.selectInput(false), &bus);
    synth.close();
}

TEST_F(SynthRegistryTest, ParameterValuesSurviveCloseAndOpen) {
    TestSynth synth;
    synth.open();
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 77);
    synth.close();
    synth.open();
    EXPECT_EQ(synth.testVoice(3).module.getInt(2, TestModule::kCutoff), 77);
    synth.close();
}

}  // namespace
