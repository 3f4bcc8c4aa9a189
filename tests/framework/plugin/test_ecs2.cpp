// The controller assignment table on its own: the value mapping both ways,
// controller decoding and matching, acceleration, learning, removal and the
// two commands that ask before they clear.
#include <gtest/gtest.h>

#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/plugin/ECS2.h"
#include "platform/os/Clock.h"
#include "platform/os/ThreadRole.h"
#include "support/ScriptedNotifier.h"

namespace {

class Ecs2Test : public ::testing::Test {
protected:
    void SetUp() override { table.defineGlobalParameters(&set); }

    static EcsAssignment bound(int controller, int mapIndex, int layer = 0, int channel = 0) {
        EcsAssignment record;
        record.ccIdx = controller;
        record.editIdx = mapIndex;
        record.insIdx = layer;
        record.midiCh = channel;
        record.mode = 1;
        return record;
    }
    EcsAssignment slot(int i) {
        EcsAssignment record;
        table.getAssignment(i, record);
        return record;
    }
    // (controller, map index) of the first n slots; free slots read (0, 0).
    std::vector<std::pair<int, int>> bindings(int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) {
            const EcsAssignment r = slot(i);
            out.emplace_back(r.isActive() ? r.ccIdx : 0, r.isActive() ? r.editIdx : 0);
        }
        return out;
    }
    std::vector<unsigned char> chunk() {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(set->chunkSize(0)));
        set->writeChunk(bytes.data(), static_cast<int>(bytes.size()), 0);
        return bytes;
    }
    void switchOn() { table.setSwitch(0, ECS2_c::kOnOff, true); }
    void command(int mode) { table.setInt(0, ECS2_c::kMode, mode); }

    ECS2_c table{"Test", nullptr};
    ParaSet_c* set = nullptr;
};

TEST_F(Ecs2Test, ParametersAndTheClearedTable) {
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count(), 1415);
    EXPECT_EQ(set->typeId(), typeIdOf("ECS2"));
    char name[32];
    table.getName(0, ECS2_c::kFirstSlot + 11 * 127 + 10, name, sizeof name);
    EXPECT_STREQ(name, "Group");
    set->setValue(0, ECS2_c::kMode, ECS2_c::kRestoreFactory);
    char text[32];
    set->parameter(0, ECS2_c::kMode)->getListText(text, sizeof text);
    EXPECT_STREQ(text, "Rest.Fact");
    const EcsAssignment r = slot(127);
    EXPECT_FALSE(r.isActive());
    EXPECT_EQ(r.maxCC, 127);  // stored as 0
    EXPECT_FLOAT_EQ(r.maxPar, 1.0f);
}

// Controller value to parameter value and back, through the stored slot.
TEST_F(Ecs2Test, ValueMappingBothWays) {
    struct Case {
        int minCC, maxCC;
        float minPar, maxPar;
        int controller;
        float parameter;  // what the controller gives
        float fed;        // a parameter value fed back ...
        int feedback;     // ... as this controller value
    };
    const Case cases[] = {
        {0, 127, 0.0f, 1.0f, 0, 0.0f, 0.0f, 0},
        {0, 127, 0.0f, 1.0f, 64, 0.5f, 0.5f, 64},
        {0, 127, 0.0f, 1.0f, 127, 1.0f, 1.0f, 127},
        // Twelve steps: the seventh is the middle.
        {10, 21, 0.2f, 0.8f, 10, 0.2f, 0.2f, 10},
        {10, 21, 0.2f, 0.8f, 16, 0.5f, 0.5f, 16},
        {10, 21, 0.2f, 0.8f, 21, 0.8f, 0.8f, 21},
        {10, 21, 0.2f, 0.8f, 3, 0.2f, 0.0f, 10},  // outside both ranges: clamped
        // A reversed controller range: MinCC still gives MinPar.
        {127, 0, 0.0f, 1.0f, 127, 0.0f, 0.0f, 127},
        {127, 0, 0.0f, 1.0f, 0, 1.0f, 1.0f, 0},
        // One step: always the middle; feedback sends that step.
        {40, 40, 0.2f, 0.6f, 0, 0.4f, 0.6f, 40},
        {40, 40, 0.2f, 0.6f, 127, 0.4f, 0.2f, 40},
        // Two steps reach both ends.
        {0, 1, 0.0f, 1.0f, 1, 1.0f, 1.0f, 1},
        // An odd count: 0..126 is 127 steps, linear.
        {0, 126, 0.0f, 1.0f, 63, 0.5f, 0.5f, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minCC << ".." << c.maxCC << " controller " << c.controller);
        EcsAssignment record = bound(7, 3);
        record.minCC = c.minCC;
        record.maxCC = c.maxCC;
        record.minPar = c.minPar;
        record.maxPar = c.maxPar;
        table.setAssignment(5, record);
        EXPECT_NEAR(table.ccToNormalized(5, c.controller), c.parameter, 1e-6);
        EXPECT_EQ(table.valueToCC(5, c.fed), c.feedback);
    }
}

TEST_F(Ecs2Test, MatchesByNumberChannelAndGroup) {
    table.setAssignment(0, bound(7, 10));
    table.setAssignment(1, bound(7, 11, 2, 3));  // channel 3
    EcsAssignment grouped = bound(7, 12);
    grouped.group = 2;
    table.setAssignment(2, grouped);
    table.setAssignment(3, bound(1024, 13));

    auto matches = [&](int channel, int controller, int value) {
        std::vector<int> targets;
        int position = -1, layer = 0, mapIndex = 0, kind = 0;
        float acceleration = 0.0f;
        while (table.findNextMatch(channel, controller, value, position, layer, mapIndex, kind, acceleration))
            targets.push_back(mapIndex * 10 + kind);
        return targets;
    };
    EXPECT_EQ(matches(0, 7, 100), (std::vector<int>{101}));
    EXPECT_EQ(matches(3, 7, 100), (std::vector<int>{111}));
    table.setInt(0, ECS2_c::kActiveGroup, 2);
    EXPECT_EQ(matches(0, 7, 100), (std::vector<int>{101, 121}));

    // An NRPN select names 1024; the data increment that follows addresses it.
    EXPECT_EQ(matches(0, 99, 8), std::vector<int>{});
    EXPECT_EQ(matches(0, 98, 0), std::vector<int>{});
    EXPECT_EQ(matches(0, 96, 1), (std::vector<int>{132}));
    EXPECT_EQ(matches(0, 97, 1), (std::vector<int>{133}));
    // Clearing ends NRPN mode: an increment then addresses its value.
    table.clearAll();
    table.setAssignment(0, bound(5, 14));
    EXPECT_EQ(matches(0, 96, 5), (std::vector<int>{142}));
}

TEST_F(Ecs2Test, AccelerationFollowsTheTimeBetweenSteps) {
    os::ManualClock clock(10000);
    os::ScopedClockSource installed(clock);
    float factor = -1.0f;
    table.accelerate(0, 40, ECS2_c::kIncrement, factor);
    EXPECT_EQ(factor, 0.0f);  // the first step
    struct Step {
        int afterMs, layer, mapIndex, kind;
        float factor;
    };
    const Step steps[] = {
        {20, 0, 40, ECS2_c::kIncrement, 1.0f},
        {600, 0, 40, ECS2_c::kDecrement, 0.0f},
        {25, 0, 40, ECS2_c::kDecrement, 1.0f},
        // (25/100 - 0.05) * 1.0526316 = 0.2105..., squared.
        {100, 0, 40, ECS2_c::kIncrement, 0.0443213f},
        {20, 1, 40, ECS2_c::kIncrement, 0.0f},  // another layer
        {20, 1, 41, ECS2_c::kIncrement, 0.0f},  // another target
        {20, 1, 41, ECS2_c::kAbsolute, 0.0f},   // not a step
    };
    for (const Step& s : steps) {
        clock.advance(static_cast<std::uint64_t>(s.afterMs));
        table.accelerate(s.layer, s.mapIndex, s.kind, factor);
        EXPECT_NEAR(factor, s.factor, 1e-5) << s.afterMs << " ms";
    }
}

TEST_F(Ecs2Test, LearningBindsTheNextControllerToTheTarget) {
    table.setLearnTarget(0, 5);
    table.learnFromCC(0, 7, 10);
    EXPECT_FALSE(slot(0).isActive()) << "the table is off";

    switchOn();
    table.setLearnTarget(1, 5);
    table.learnFromCC(2, 7, 10);
    EcsAssignment r = slot(0);
    EXPECT_EQ(r.ccIdx, 7);
    EXPECT_EQ(r.midiCh, 2);
    EXPECT_EQ(r.insIdx, 1);
    EXPECT_EQ(r.editIdx, 5);
    EXPECT_EQ(r.mode, 1);
    EXPECT_FALSE(table.hasLearnTarget());

    // The same control again: the one slot is rebound.
    table.setLearnTarget(1, 5);
    table.learnFromCC(2, 8, 10);
    EXPECT_EQ(bindings(2), (std::vector<std::pair<int, int>>{{8, 5}, {0, 0}}));

    // An NRPN select leaves the target waiting for its data controller.
    table.setLearnTarget(0, 6);
    table.learnFromCC(0, 99, 8);
    table.learnFromCC(0, 98, 1);
    EXPECT_TRUE(table.hasLearnTarget());
    table.learnFromCC(0, 96, 1);
    EXPECT_EQ(slot(1).ccIdx, 1025);

    // A full table learns nothing more.
    for (int i = 2; i < ECS2_c::kSlots; ++i) table.setAssignment(i, bound(20, 100 + i));
    table.setLearnTarget(0, 99);
    table.learnFromCC(0, 9, 10);
    for (int i = 0; i < ECS2_c::kSlots; ++i) EXPECT_NE(slot(i).editIdx, 99);
    EXPECT_TRUE(table.isRegistrySavePending());
}

// "Clear", then a click on a control: all its slots go, later ones move up.
TEST_F(Ecs2Test, ClearModeRemovesEverySlotOfTheClickedControl) {
    const int layout[][2] = {{1, 5}, {2, 6}, {3, 5}, {4, 5}, {5, 7}, {6, 5}};
    for (int i = 0; i < 6; ++i) table.setAssignment(i, bound(layout[i][0], layout[i][1]));
    table.setAssignment(6, bound(7, 5, 1));  // the same map index in another layer stays
    command(ECS2_c::kClear);
    EXPECT_TRUE(table.isTableOn());
    EXPECT_TRUE(table.isClearMode());
    table.setLearnTarget(0, 5);
    EXPECT_EQ(bindings(5), (std::vector<std::pair<int, int>>{{2, 6}, {5, 7}, {7, 5}, {0, 0}, {0, 0}}));
    EXPECT_EQ(slot(2).insIdx, 1);
    // Any other change ends clear mode: a click learns again.
    command(ECS2_c::kLearn);
    EXPECT_FALSE(table.isClearMode());
    table.setLearnTarget(0, 6);
    EXPECT_TRUE(table.hasLearnTarget());
}

TEST_F(Ecs2Test, ClearAllAndFactoryResetAskFirst) {
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    auto fill = [&] {
        for (int i = 0; i < 3; ++i) table.setAssignment(i, bound(10 + i, 20 + i));
    };
    fill();
    const std::vector<unsigned char> filled = chunk();

    for (int mode : {ECS2_c::kClearAll, ECS2_c::kRestoreFactory}) {
        notifier.queueAnswer(false);
        command(mode);
        EXPECT_EQ(table.getInt(0, ECS2_c::kMode), ECS2_c::kOff);
        EXPECT_EQ(chunk(), filled) << "No keeps every assignment";
    }
    notifier.queueAnswer(true);
    command(ECS2_c::kClearAll);
    const std::vector<unsigned char> cleared = chunk();
    EXPECT_FALSE(slot(0).isActive());
    fill();
    notifier.queueAnswer(true);
    command(ECS2_c::kRestoreFactory);
    EXPECT_EQ(chunk(), cleared);

    const auto questions = notifier.questions();
    ASSERT_EQ(questions.size(), 4u);
    EXPECT_EQ(questions[0].title, "Clear ECS");
    EXPECT_EQ(questions[0].text, "Do you want to clear all Controller Assigments of this instrument?");
    EXPECT_EQ(questions[1].title, "Restore Factory ECS");
    EXPECT_EQ(questions[1].text, "Do you want to restore the ECS factory settings?");
}

}  // namespace
