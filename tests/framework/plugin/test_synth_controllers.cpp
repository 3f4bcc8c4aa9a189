// The plug-in's side of controller assignment: NRPN stepping, applying and
// learning controllers, MIDI feedback, the table's module files, its copy in
// the settings store and in banks, and commands that block only on the
// user-interface side. The second half drives the product through its
// effect record, as a host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/ECS2.h"
#include "platform/os/Clock.h"
#include "platform/os/ThreadRole.h"
#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestSynth.h"

namespace {

using Midi = std::array<unsigned char, 3>;

EcsAssignment bound(int controller, int mapIndex, int layer, int channel = 0) {
    EcsAssignment record;
    record.ccIdx = controller;
    record.editIdx = mapIndex;
    record.insIdx = layer;
    record.midiCh = channel;
    record.mode = 1;
    return record;
}

bool isActive(ECS2_c& table, int slot) {
    int channel = 0, controller = 0, layer = 0, mapIndex = 0;
    return table.getAssignmentInfo(slot, channel, controller, layer, mapIndex);
}

std::vector<unsigned char> tableChunk(ECS2_c& table) {
    const ParaSet_c* set = table.parameterSet();
    std::vector<unsigned char> bytes(static_cast<std::size_t>(set->chunkSize(0)));
    set->writeChunk(bytes.data(), static_cast<int>(bytes.size()), 0);
    return bytes;
}

class SynthControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.resume();
        render(64);  // feedback asked for before the first block is dropped
    }
    void TearDown() override { synth.close(); }

    void render(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* outs[2] = {left.data(), right.data()};
        synth.processReplacing(nullptr, outs, frames);
    }
    void control(Midi message) {
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        synth.handleControlChange(message.data());
    }
    int cutoff(int row) { return synth.testVoice(0).module.getInt(row, TestModule::kCutoff); }
    ECS2_c& table() { return synth.controllerAssignment(); }

    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    TestSynth synth;
};

// NRPN 1024..1027 at 64 or more step the program and folder the host sees:
// in bank mode the bank's, else the current layer's.
TEST_F(SynthControllerTest, NrpnStepsTheCurrentProgramAndFolder) {
    synth.synthGlobals().parameterSet()->setValue(0, SynGlo_c::kProgram, 5);
    synth.layerGlobals().parameterSet()->setValue(0, SynGloIns_c::kProgram, 9);
    struct Case {
        bool bankMode;
        int lsb, value;
        char type;  // 0: nothing posted
        int argument;
    };
    const Case cases[] = {
        {true, 0, 100, cmd::kProgramChange, 4}, {true, 1, 64, cmd::kProgramChange, 6},
        {false, 0, 127, cmd::kProgramChange, 8}, {false, 3, 64, cmd::kBankChange, 1},
        {true, 2, 64, cmd::kBankChange, -1},     {true, 1, 63, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NRPN " << 1024 + c.lsb << " value " << c.value);
        synth.setBankLists(c.bankMode, c.bankMode);
        synth.idleQueue().clear();
        for (Midi m : {Midi{0xB0, 99, 8}, Midi{0xB0, 98, static_cast<unsigned char>(c.lsb)},
                       Midi{0xB0, 6, static_cast<unsigned char>(c.value)}})
            control(m);
        BufferedCommand command;
        if (c.type == 0) {
            EXPECT_FALSE(synth.idleQueue().pop(command));
            continue;
        }
        ASSERT_TRUE(synth.idleQueue().pop(command));
        EXPECT_EQ(command.type, c.type);
        EXPECT_EQ(command.a, 0);
        EXPECT_EQ(command.b, c.argument);
    }
    synth.setBankLists(false, false);
}

// Holds the assignment table's lock on a thread of its own, as the
// user-interface side does, until released.
class TableHolder {
public:
    explicit TableHolder(ECS2_c& table) {
        thread_ = std::thread([this, &table] {
            table.tableLock().lock();
            locked_.set_value();
            release_.get_future().wait();
            table.tableLock().unlock();
        });
        locked_.get_future().wait();
    }
    ~TableHolder() { release(); }
    void release() {
        if (!thread_.joinable()) return;
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> locked_, release_;
    std::thread thread_;
};

// The audio side never waits for the table: a message that finds it held by
// the other side is applied at the start of the next block.
TEST_F(SynthControllerTest, AControllerWaitsForTheNextBlockWhileTheTableIsBusy) {
    table().setAssignment(0, bound(7, TestSynth::kCutoffEntry, 0));
    TableHolder holder(table());
    control({0xB0, 7, 127});
    EXPECT_EQ(cutoff(0), 50);
    holder.release();
    render(64);
    EXPECT_EQ(cutoff(0), 100);
}

// A later message of the controller supersedes one still waiting, also when
// the later one finds the table free: the value sent last stays.
TEST_F(SynthControllerTest, ALaterMessageSupersedesAWaitingOne) {
    table().setAssignment(0, bound(7, TestSynth::kCutoffEntry, 0));
    TableHolder holder(table());
    control({0xB0, 7, 7});
    render(64);  // still busy: the message waits on
    holder.release();
    control({0xB0, 7, 127});
    render(64);
    render(64);
    EXPECT_EQ(cutoff(0), 100);
}

// Data increments and decrements step the value of the assignment's own
// layer by one integer step, or by 5 % when they follow each other fast.
TEST_F(SynthControllerTest, IncrementsStepTheAssignedLayersValue) {
    os::ManualClock clock(100000);
    const os::ScopedClockSource installed(clock);
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 10);
    table().setAssignment(0, bound(20, TestSynth::kCutoffEntry, 2));
    const struct {
        int afterMs, controller, cutoff;
    } steps[] = {{0, 96, 11}, {600, 97, 10}, {600, 97, 9}, {20, 97, 4}, {20, 96, 9}};
    for (const auto& step : steps) {
        clock.advance(static_cast<std::uint64_t>(step.afterMs));
        control({0xB0, static_cast<unsigned char>(step.controller), 20});
        EXPECT_EQ(cutoff(2), step.cutoff) << step.afterMs << " ms";
    }
    EXPECT_EQ(cutoff(0), 50);
}

TEST_F(SynthControllerTest, FeedbackFollowsTheCcModeAndTheWrittenLayer) {
    table().setAssignment(0, bound(7, TestSynth::kCutoffEntry, 0));
    table().setAssignment(1, bound(10, TestSynth::kCutoffEntry, 1, 3));
    table().setAssignment(2, bound(1024, TestSynth::kCutoffEntry, 0));  // an NRPN number is no controller
    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 100);

    synth.setParameterFromHost(TestSynth::kCcModeEntry, 0.0f);  // "receive only"
    synth.setParameterFromHost(TestSynth::kCutoffEntry, 0.5f);
    render(64);
    EXPECT_TRUE(host.sentMidi.empty());

    // Switching to "receive+send" sends every assigned controller once.
    synth.setParameterFromHost(TestSynth::kCcModeEntry, 1.0f);
    render(64);
    EXPECT_EQ(host.sentMidi, (std::vector<Midi>{{0xB0, 7, 64}, {0xB3, 10, 127}}));
    render(64);
    EXPECT_EQ(host.sentMidi.size(), 2u);

    // A host write in layer 1's block feeds back layer 1's assignment.
    host.sentMidi.clear();
    synth.setParameterFromHost(1280 + TestSynth::kCutoffEntry, 0.0f);
    render(64);
    EXPECT_EQ(host.sentMidi, (std::vector<Midi>{{0xB3, 10, 0}}));
}

TEST_F(SynthControllerTest, TheTableGoesToAModuleFileAndComesBack) {
    testing_support::ScriptedFileChooser files;
    testing_support::TempFolder folder;
    const os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    const std::string path = folder.path("table.MOD");
    table().setAssignment(0, bound(7, 3, 0));
    table().setAssignment(1, bound(1025, 4, 2, 9));
    const std::vector<unsigned char> saved = tableChunk(table());

    files.queueChoice(path);
    table().setInt(0, ECS2_c::kMode, ECS2_c::kSave);
    const std::vector<unsigned char> file = testing_support::TempFolder::read(path);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::vector<unsigned char>(file.begin(), file.begin() + 4), (std::vector<unsigned char>{0x32, 0x53, 0x43, 0x45}));
    std::uint32_t length = 0;
    std::memcpy(&length, file.data() + 4, 4);
    EXPECT_EQ(length, file.size());
    EXPECT_EQ(file, saved);

    notifier.queueAnswer(true);
    table().setInt(0, ECS2_c::kMode, ECS2_c::kClearAll);
    EXPECT_FALSE(isActive(table(), 0));
    files.queueChoice(path);
    table().setInt(0, ECS2_c::kMode, ECS2_c::kLoad);
    EXPECT_EQ(tableChunk(table()), saved);
    EXPECT_FALSE(table().isTableOn());
    ASSERT_EQ(files.requests().size(), 2u);
    EXPECT_EQ(files.requests()[0].title, "ECS");
}

// ---------------------------------------------------------------- the product through its effect record

class PluginControllerTest : public ::testing::Test {
protected:
    static constexpr int kLayer1Level = 498;  // "Lay1 Level", fixed to layer 1 (row 0)
    static constexpr int kTableSwitch = 748;
    static constexpr int kTableMode = 747;
    static constexpr int kBlock = 512;

    void SetUp() override { start(plugin); }
    void TearDown() override {
        if (plugin.effect()) plugin.close();
    }
    void start(test_support::Driver& driver) {
        driver.open();
        driver.rate(44100.0f);
        driver.block(kBlock);
        driver.resume();
    }
    void idle(test_support::Driver& driver) { driver.call(vst::effIdle); }
    ECS2_c& table(test_support::Driver& driver) { return driver.plugin()->controllerAssignment(); }
    // Plays the events (frame, status, data 1, data 2) in one block.
    std::vector<float> play(test_support::Driver& driver, const std::vector<std::array<int, 4>>& events) {
        test_support::MidiEvents list;
        for (const auto& e : events)
            list.add(e[0], static_cast<unsigned char>(e[1]), static_cast<unsigned char>(e[2]),
                     static_cast<unsigned char>(e[3]));
        if (!events.empty()) driver.events(list.list());
        return driver.render(kBlock);
    }
    // A controller the layers themselves ignore.
    static constexpr int kFreeController = 21;

    // The editor writes the table's switches (hidden from the host): inside
    // the parameter write, as its controls do on the user-interface side.
    void editorWrites(test_support::Driver& driver, int mapIndex, float value) {
        const os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        driver.plugin()->setParameterAutomated(mapIndex, value);
    }
    // Table on, then a click on the first layer's level: the next controller learns it.
    void learnLevel(test_support::Driver& driver) {
        editorWrites(driver, kTableSwitch, 1.0f);
        idle(driver);
        driver.plugin()->learnController(kLayer1Level);
    }

    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    test_support::Driver plugin{test_support::createProduct()};
};

TEST_F(PluginControllerTest, ALearnedControllerMovesItsParameterAtItsFrameAndFeedsBack) {
    for (int mute : {712, 713, 714}) plugin.setParameter(mute, 1.0f);  // only the first layer sounds
    learnLevel(plugin);
    play(plugin, {{0, 0x90, 60, 110}});
    const std::vector<float> out = play(plugin, {{200, 0xB0, kFreeController, 0}});

    EcsAssignment learned;
    table(plugin).getAssignment(0, learned);
    EXPECT_EQ(learned.ccIdx, kFreeController);
    EXPECT_EQ(learned.target(), kLayer1Level);
    EXPECT_EQ(learned.insIdx, 0);
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
        float& peak = i < 200 ? before : after;
        peak = std::max(peak, std::fabs(out[static_cast<std::size_t>(i)]));
    }
    EXPECT_GT(before, 1e-3f);
    EXPECT_LT(after, 1e-6f) << "controller 0 gives the level's lowest step, silence, from its frame on";
    EXPECT_EQ(plugin.effect()->getParameter(plugin.effect(), kLayer1Level), 0.0f);

    // The host automates the level: the next block sends the controller back.
    host.sentMidi.clear();
    plugin.setParameter(kLayer1Level, 0.75f);
    play(plugin, {});
    const double x = plugin.effect()->getParameter(plugin.effect(), kLayer1Level);
    const int expected = x <= 0.5 ? static_cast<int>(128 * x + 0.25) : 64 + static_cast<int>(63 * (x - 0.5) * 2);
    EXPECT_EQ(host.sentMidi, (std::vector<Midi>{{0xB0, kFreeController, static_cast<unsigned char>(expected)}}));
}

TEST_F(PluginControllerTest, TheTableSurvivesInTheSettingsStoreAndInABankBlock) {
    learnLevel(plugin);
    play(plugin, {{0, 0xB0, kFreeController, 64}});
    editorWrites(plugin, kTableSwitch, 0.0f);  // learning ends
    idle(plugin);                              // the table is written to the store
    const std::vector<unsigned char> learned = tableChunk(table(plugin));
    plugin.close();

    test_support::Driver next{test_support::createProduct()};
    start(next);
    EXPECT_EQ(tableChunk(table(next)), learned);

    // A bank of this plug-in plus an "ECS1" block holding the table.
    void* data = nullptr;
    const int size = next.getChunk(&data, false);
    ASSERT_GT(size, 0);
    std::vector<unsigned char> bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    std::vector<unsigned char> block = learned;
    const std::int32_t tag = typeIdOf("ECS1");
    std::memcpy(block.data(), &tag, 4);
    std::vector<unsigned char> withTable = bank;
    withTable.insert(withTable.end(), block.begin(), block.end());
    next.close();

    testing_support::SettingsSandbox fresh;
    test_support::Driver other{test_support::createProduct()};
    start(other);
    const std::vector<unsigned char> empty = tableChunk(table(other));
    EXPECT_NE(empty, learned);

    // Damaged blocks are refused whole: the table and the bank stay.
    std::vector<unsigned char> overlong = withTable;
    const std::int32_t tooLong = static_cast<std::int32_t>(block.size() + 4);
    std::memcpy(overlong.data() + bank.size() + 4, &tooLong, 4);
    std::vector<unsigned char> brokenEntry = withTable;
    const std::int32_t negative = -4;
    std::memcpy(brokenEntry.data() + bank.size() + 20, &negative, 4);  // the text length of "Mode"
    for (std::vector<unsigned char>* refused : {&overlong, &brokenEntry}) {
        EXPECT_EQ(other.setChunk(refused->data(), static_cast<vst::VstInt32>(refused->size()), false), -1);
        EXPECT_EQ(tableChunk(table(other)), empty);
    }

    EXPECT_EQ(other.setChunk(withTable.data(), static_cast<vst::VstInt32>(withTable.size()), false),
              static_cast<vst::VstInt32>(withTable.size()));
    EXPECT_EQ(tableChunk(table(other)), learned);
    // It is this machine's table now: a resume reads it back from the store.
    other.suspend();
    other.resume();
    EXPECT_EQ(tableChunk(table(other)), learned);
    other.close();
}

// A command arrives inside a parameter write, under the layer's lock: its
// question waits for the idle drain.
TEST_F(PluginControllerTest, TableCommandsAskAtTheIdleDrain) {
    table(plugin).setAssignment(0, bound(kFreeController, kLayer1Level, 0));
    editorWrites(plugin, kTableMode, 0.5f);  // "Clear All"
    EXPECT_TRUE(notifier.questions().empty());
    idle(plugin);
    ASSERT_EQ(notifier.questions().size(), 1u);
    EXPECT_EQ(notifier.questions()[0].title, "Clear ECS");
    EXPECT_TRUE(isActive(table(plugin), 0)) << "answered No";
    EXPECT_EQ(plugin.effect()->getParameter(plugin.effect(), kTableMode), 0.0f);
}

}  // namespace
