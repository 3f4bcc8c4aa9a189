// The command queues' executors and the framework's change reactions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "support/ScriptedNotifier.h"
#include "support/TestSynth.h"

namespace {

struct RecordingEditor : SynthEditorServices_i {
    void applyColorScheme(int scheme) override { schemes.push_back(scheme); }
    void parameterChanged(int tag, bool) override { tags.push_back(tag); }
    void requestFullRefresh() override { ++fullRefreshes; }
    void onLayerSelected(int layer) override { selected.push_back(layer); }
    void showPlayedNote(bool, NoteC_c note) override { notes.push_back(note); }
    void clearPlayedNotes() override {}
    void toggleBackFrame() override { ++backFrames; }
    void setLargeView(bool large) override { views.push_back(large); }
    std::vector<int> schemes, selected, tags;
    std::vector<NoteC_c> notes;
    std::vector<bool> views;
    int fullRefreshes = 0, backFrames = 0;
};

class SynthCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.resume();
        synth.setEditorServices(&editor);
    }
    void TearDown() override {
        synth.setEditorServices(nullptr);
        synth.close();
    }
    void renderOneBlock() {
        std::vector<float> left(64), right(64);
        float* outs[2] = {left.data(), right.data()};
        synth.processReplacing(nullptr, outs, 64);
    }
    // Drains the idle queue as the user-interface side does.
    void idle() {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.processIdleCommands();
    }

    TestHost host;
    TestHostScope scope{host};
    TestSynth synth;
    RecordingEditor editor;
};

TEST_F(SynthCommandsTest, GlobalTuneGivesTheTuningRatio) {
    struct Case {
        float hz;
        double ratio;
    } cases[] = {{440.0f, 1.0}, {415.3f, 4153.0 / 4400.0}, {466.2f, 4662.0 / 4400.0}};
    for (const Case& c : cases) {
        const float normalized = (c.hz * 10.0f - 4153.0f) / (4662.0f - 4153.0f);
        synth.setParameter(TestSynth::kGloTuneEntry, normalized);
        EXPECT_NEAR(synth.globalTuneRatio(), c.ratio, 1e-4) << c.hz;
        EXPECT_NEAR(synth.globalTuneOffset(), std::log2(c.ratio) / 4.0, 1e-5) << c.hz;
    }
    EXPECT_NEAR(synth.globalTuneRatio(), 1.05955, 1e-4);
}

TEST_F(SynthCommandsTest, CcModeRisingPostsFeedbackForAllControllersOnce) {
    renderOneBlock();  // feedback is dropped before the first block
    synth.audioQueue().clear();
    synth.setParameter(TestSynth::kCcModeEntry, 0.0f);
    synth.audioQueue().clear();
    synth.setParameter(TestSynth::kCcModeEntry, 1.0f);
    int allFeedback = 0;
    BufferedCommand command;
    while (synth.audioQueue().pop(command))
        if (command.type == 'Y' && command.a == -1 && command.b == -1) ++allFeedback;
    EXPECT_EQ(allFeedback, 1);
    synth.setParameter(TestSynth::kCcModeEntry, 0.0f);
    while (synth.audioQueue().pop(command)) EXPECT_FALSE(command.type == 'Y' && command.a == -1) << "falling edge";
}

TEST_F(SynthCommandsTest, KeyboardSettingPlaysEditorNotes) {
    struct Case {
        int value;
        bool posted;
        unsigned char status;
    } cases[] = {{60100, true, 0x90}, {60000, true, 0x80}, {250000, false, 0}};
    for (const Case& c : cases) {
        synth.audioQueue().clear();
        const float normalized = c.value / 1000000.0f;
        synth.setParameter(TestSynth::kKeyboardEntry, normalized);
        BufferedCommand command;
        const bool popped = synth.audioQueue().pop(command) && command.type == 'Q';
        EXPECT_EQ(popped, c.posted) << c.value;
        if (popped) {
            EXPECT_EQ(command.midi[0], c.status) << c.value;
            EXPECT_EQ(command.midi[1], 60) << c.value;
        }
    }
}

// The editor writes on the user-interface side, inside the write's layer
// lock: the layer is selected before the write returns. A write from the
// audio thread or a host's automation thread selects it at the next idle.
TEST_F(SynthCommandsTest, EditInsFromTheEditorSelectsAtOnceElsewhereAtTheNextIdle) {
    {
        os::ThreadRoleScope userInterface(os::ThreadRole::UserInterface);
        synth.setParameterAutomated(TestSynth::kEditInsEntry, 3.0f / 64.0f);
        EXPECT_EQ(synth.currentLayer(), 3);
        ASSERT_FALSE(editor.selected.empty());
        EXPECT_EQ(editor.selected.back(), 3);
        EXPECT_EQ(synth.layerSetting(3, SynGloIns_c::kEdited), 1);
    }
    struct Case {
        os::ThreadRole role;
        int layer;
    };
    for (const Case& c : {Case{os::ThreadRole::Audio, 1}, Case{os::ThreadRole::Other, 2}}) {
        {
            os::ThreadRoleScope elsewhere(c.role);
            synth.setParameter(TestSynth::kEditInsEntry, static_cast<float>(c.layer) / 64.0f);
        }
        EXPECT_NE(synth.currentLayer(), c.layer);
        idle();
        EXPECT_EQ(synth.currentLayer(), c.layer);
    }
}

TEST_F(SynthCommandsTest, FontColorReachesTheEditorFromTheIdleSide) {
    synth.setFollowsColorScheme(true);
    synth.setParameter(TestSynth::kFontColorEntry, 1.0f);  // a write holds the layer's lock: posted
    idle();
    ASSERT_FALSE(editor.schemes.empty());
    EXPECT_EQ(editor.schemes.back(), 2);
}

TEST_F(SynthCommandsTest, IdleExecutorsAndUnknownCodes) {
    testing_support::ScriptedNotifier notifier;
    ASSERT_TRUE(synth.postErrorBox("Load Error", "format mismatch"));
    synth.postIdleCommand('O', 3, 0);
    synth.postIdleCommand(51, 0, 0);
    synth.postIdleCommand(63, 0, 0);
    synth.postIdleCommand(99, 0, 0);  // nobody knows it: handleCommand answers false
    idle();
    ASSERT_EQ(notifier.errors().size(), 1u);
    EXPECT_EQ(notifier.errors()[0].title, "Load Error");
    EXPECT_EQ(notifier.errors()[0].text, "format mismatch");
    EXPECT_EQ(synth.currentLayer(), 3);
    EXPECT_EQ(editor.backFrames, 1);
    ASSERT_EQ(editor.views.size(), 1u);
    EXPECT_TRUE(editor.views[0]);
    EXPECT_FALSE(synth.handleCommand(99, 0, 0, nullptr));
}

// Command 28 sets one part parameter from a normalized value that stays
// with its sender, and redraws the controls bound to it.
TEST_F(SynthCommandsTest, IdleCommandSetsAPartParameterFromItsValue) {
    static const float value = 0.25f;
    TestModule* module = &synth.testVoice(0).module;
    synth.postIdleCommand(28, 0, TestModule::kCutoff, module, const_cast<float*>(&value));
    EXPECT_EQ(module->getInt(0, TestModule::kCutoff), 50);
    editor.tags.clear();
    idle();
    EXPECT_EQ(module->getInt(0, TestModule::kCutoff), 25);
    EXPECT_EQ(synth.testVoice(7).module.getInt(0, TestModule::kCutoff), 25);  // one set for every voice
    // Every entry bound to that parameter of the current layer.
    EXPECT_EQ(editor.tags, (std::vector<int>{TestSynth::kCutoffEntry, TestSynth::kNotSettableEntry,
                                             TestSynth::kProgramFileEntry}));
    synth.postIdleCommand(28, 0, TestModule::kCutoff, nullptr, const_cast<float*>(&value));
    synth.postIdleCommand(28, 0, TestModule::kCutoff, module, nullptr);
    idle();  // nothing to set: ignored
}

// Command 62 removes the controller assignments of the designated entry in
// the current layer; without one it does nothing.
TEST_F(SynthCommandsTest, ControllerClearCommandRemovesTheDesignatedEntrysAssignments) {
    struct ClearingSynth : TestSynth {
        void removeControllerAssignments(int layer, int mapIndex) override { removed.push_back({layer, mapIndex}); }
        std::vector<std::pair<int, int>> removed;
    } clearing;
    clearing.resume();
    EXPECT_TRUE(clearing.handleCommand(62, 0, 0, nullptr));
    EXPECT_TRUE(clearing.removed.empty());
    clearing.setControllerClearIndex(TestSynth::kCutoffEntry);
    clearing.selectLayer(2);
    clearing.postIdleCommand(62, -1, 0);
    {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        clearing.processIdleCommands();
    }
    EXPECT_EQ(clearing.removed, (std::vector<std::pair<int, int>>{{2, TestSynth::kCutoffEntry}}));
    clearing.close();
}

TEST_F(SynthCommandsTest, AudioCommandsReachTheLayers) {
    renderOneBlock();
    synth.postEditorNote(1, NoteC_c(64, 90, 0), false);  // 'X': no zone test
    synth.postAudioCommand('~', 0, 5);                   // unknown on the audio side: forwarded to idle
    renderOneBlock();
    bool played = false;
    for (int v = 0; v < 32; ++v)
        for (const NoteC_c& note : synth.testVoice(v).played) played = played || note.key == 64;
    EXPECT_TRUE(played);
    BufferedCommand forwarded;
    ASSERT_TRUE(synth.idleQueue().pop(forwarded));
    EXPECT_EQ(forwarded.type, '~');
    EXPECT_EQ(forwarded.b, 5);
}

// The editor's keys when the audio queue is full: the refused note-on never
// sounds, the refused note-off still ends its note (all notes off on its
// channel at the next block), and both refusals are counted.
TEST_F(SynthCommandsTest, AFullAudioQueueRefusesEditorNotesByTheirPolicy) {
    renderOneBlock();
    ASSERT_TRUE(synth.postEditorNote(0, NoteC_c(60, 100, 2), false));
    renderOneBlock();
    auto sounding = [&](int key) {
        for (int v = 0; v < 32; ++v) {
            const PolyNoteTable_c::Entry& entry = synth.noteTable().getEntry(v);
            if (entry.state == PolyNoteTable_c::kHeld && entry.layer == 0 && entry.key == key) return true;
        }
        return false;
    };
    ASSERT_TRUE(sounding(60));
    const std::uint64_t refusedBefore = synth.refusals().audioCommands;
    int filled = 0;
    while (synth.postAudioCommand(cmd::kReleaseVoices, 3, 0)) ++filled;
    EXPECT_EQ(filled, Synth::kQueueCapacity - 1);
    EXPECT_FALSE(synth.postEditorNote(0, NoteC_c(64, 100, 2), false));
    EXPECT_FALSE(synth.postEditorNote(0, NoteC_c(60, 0, 2), false));
    EXPECT_EQ(synth.refusals().audioCommands, refusedBefore + 3);  // the push that found it full, and the two notes
    renderOneBlock();
    EXPECT_FALSE(sounding(60));
    EXPECT_FALSE(sounding(64));
    for (int v = 0; v < 32; ++v)
        for (const NoteC_c& note : synth.testVoice(v).played) EXPECT_NE(note.key, 64);
}

TEST_F(SynthCommandsTest, StopAllNotesSkipsQueuedEditorNotesButNotPads) {
    renderOneBlock();
    synth.postEditorNote(0, NoteC_c(60, 100, 0), true);   // 'Q'
    synth.postEditorNote(0, NoteC_c(62, 100, 0), false);  // 'X'
    synth.stopAllNotes();
    renderOneBlock();
    std::vector<int> keys;
    for (int v = 0; v < 32; ++v)
        for (const NoteC_c& note : synth.testVoice(v).played) keys.push_back(note.key);
    EXPECT_EQ(keys, std::vector<int>{62});
}

TEST_F(SynthCommandsTest, NoteFadeTransposesAndReleasesTheLayer) {
    synth.setParameter(1280 + TestSynth::kNoteFadeEntry, 36.0f / 48.0f);  // -24..24: +12
    EXPECT_EQ(synth.layer(1).transposition(), 12);
    BufferedCommand command;
    bool released = false;
    while (synth.audioQueue().pop(command)) released = released || (command.type == 'S' && command.a == 1);
    EXPECT_TRUE(released);
}

}  // namespace
