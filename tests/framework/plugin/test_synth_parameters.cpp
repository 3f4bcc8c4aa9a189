// The host parameter map: index arithmetic, names, displays, the write path
// and its locking, links, pairs and layer selection.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/ThreadRole.h"
#include "support/TestSynth.h"

namespace {

class SynthParametersTest : public ::testing::Test {
protected:
    // The host's first idle ends its set-up: the plug-in tells it of changes from then on.
    void SetUp() override {
        synth.resume();
        synth.fxIdle();
    }
    void TearDown() override { synth.close(); }

    std::string name(int hostIndex) {
        char text[64] = {};
        synth.getParameterName(hostIndex, text);
        return text;
    }
    std::string label(int hostIndex) {
        char text[64] = {};
        synth.getParameterLabel(hostIndex, text);
        return text;
    }
    std::string display(int hostIndex) {
        char text[64] = {};
        synth.getParameterDisplay(hostIndex, text);
        return text;
    }
    int cutoff(int layer) { return synth.testVoice(0).module.getInt(layer, TestModule::kCutoff); }

    TestHost host;
    TestHostScope scope{host};
    TestSynth synth;
};

TEST_F(SynthParametersTest, HostIndexSelectsLayerBlockAndEntry) {
    struct Case {
        int hostIndex;
        int layer;
    } cases[] = {{0, 0}, {1280, 1}, {2 * 1280, 2}, {3 * 1280, 3}, {4 * 1280, 3}};  // block 4 acts on layer 3
    int value = 10;
    for (const Case& c : cases) {
        synth.setParameter(c.hostIndex + TestSynth::kCutoffEntry, value / 100.0f);
        EXPECT_EQ(cutoff(c.layer), value) << c.hostIndex;
        EXPECT_NEAR(synth.getParameter(c.hostIndex + TestSynth::kCutoffEntry), value / 100.0f, 1e-6) << c.hostIndex;
        value += 10;
    }
    EXPECT_EQ(synth.numHostParameters(), 6399);
}

TEST_F(SynthParametersTest, NamesLabelsAndDisplays) {
    EXPECT_EQ(name(TestSynth::kCutoffEntry), "Cutoff");
    EXPECT_EQ(name(1280 + TestSynth::kMuteEntry), "Mute");
    EXPECT_EQ(name(20), "");  // named range, undefined entry
    EXPECT_EQ(name(716), "hidden");
    EXPECT_EQ(name(1031), "reserved");
    EXPECT_EQ(name(-5), "");
    EXPECT_EQ(label(TestSynth::kCutoffEntry), "Cutoff");  // the parameter's name, not its unit
    EXPECT_EQ(label(20), "-");
    synth.setParameter(TestSynth::kCutoffEntry, 0.37f);
    EXPECT_EQ(display(TestSynth::kCutoffEntry), "37");
    synth.setParameter(1280 + TestSynth::kCutoffEntry, 0.62f);
    EXPECT_EQ(display(1280 + TestSynth::kCutoffEntry), "62");  // the value of its own layer, not the current one
    EXPECT_EQ(display(20), "-");
    EXPECT_EQ(synth.getParameter(-1), 0.0f);
    EXPECT_EQ(synth.getParameter(1100), 0.0f);
}

TEST_F(SynthParametersTest, UnopenedPluginAnswersFixedTexts) {
    SynthDimensions broken = Vesprain_c::productDimensions();
    broken.namedEntries = broken.mapSize + 1;  // cannot open
    Synth unusable(&TestHost::callback, broken);
    char text[32];
    unusable.getParameterName(0, text);
    EXPECT_STREQ(text, "uninitialized");
    unusable.getParameterLabel(0, text);
    EXPECT_STREQ(text, "---");
    unusable.getParameterDisplay(0, text);
    EXPECT_STREQ(text, "---");
    EXPECT_EQ(unusable.getParameter(0), 0.0f);
}

TEST_F(SynthParametersTest, WritesTheHostCannotMake) {
    const int before = cutoff(0);
    synth.setParameter(TestSynth::kNotSettableEntry, 0.9f);
    synth.setParameter(TestSynth::kProgramFileEntry, 0.9f);
    synth.setParameter(TestSynth::kHiddenEntry, 0.9f);  // hidden: at or above the named count
    synth.setParameter(-3, 0.9f);
    synth.setParameter(20, 0.9f);  // undefined entry
    EXPECT_EQ(cutoff(0), before);
}

TEST_F(SynthParametersTest, EditorWritesOfMuteSoloAndHiddenEntriesDoNotTellTheHost) {
    const int before = host.automateCalls;
    synth.setParameterAutomated(TestSynth::kMuteEntry, 1.0f);
    synth.setParameterAutomated(TestSynth::kHiddenEntry, 0.5f);
    EXPECT_EQ(host.automateCalls, before);
    EXPECT_EQ(synth.layerSetting(0, SynGloIns_c::kMute), 1);
    synth.setParameterAutomated(TestSynth::kCutoffEntry, 0.5f);
    EXPECT_EQ(host.automateCalls, before + 1);
    // A fixed-layer entry the editor writes switches to its layer.
    synth.setParameterAutomated(TestSynth::kModeEntry, 1.0f);
    EXPECT_EQ(synth.currentLayer(), 2);
    EXPECT_EQ(synth.testVoice(0).module.getInt(2, TestModule::kMode), 2);
}

// The host records the value the parameter holds, so that what it reads
// back right after (and plays back later) is what it recorded: a parameter
// of whole steps holds the nearest step.
TEST_F(SynthParametersTest, TheHostRecordsTheValueTheParameterHolds) {
    for (const float written : {0.373f, 0.9951f, 0.0049f, 0.5f}) {
        host.automated.clear();
        synth.setParameterAutomated(TestSynth::kCutoffEntry, written);
        ASSERT_EQ(host.automated.size(), 1u) << written;
        EXPECT_EQ(host.automated[0].first, TestSynth::kCutoffEntry);
        EXPECT_EQ(host.automated[0].second, synth.getParameter(TestSynth::kCutoffEntry)) << written;
        const float steps = host.automated[0].second * 100.0f;
        EXPECT_NEAR(steps, std::round(steps), 1e-3) << written << ": a whole step of the cutoff's 100";
    }
}

TEST_F(SynthParametersTest, SteppingStopsAtTheTop) {
    synth.setParameterAutomated(TestSynth::kCutoffEntry, 1.0f);
    synth.stepParameter(TestSynth::kCutoffEntry, 1);
    EXPECT_FLOAT_EQ(synth.getParameterValue(TestSynth::kCutoffEntry), 1.0f);
    synth.stepParameter(TestSynth::kCutoffEntry, -1);
    EXPECT_EQ(cutoff(0), 99);
}

TEST_F(SynthParametersTest, NestedWriteOnTheSameThreadDoesNotDeadlock) {
    // A change rule that writes another parameter from inside a write.
    struct RuleSynth : TestSynth {
        void onParameterChanged(int layer, Part_c* part, int index) override {
            TestSynth::onParameterChanged(layer, part, index);
            if (part == &testVoice(0).module && index == TestModule::kCutoff)
                writeParameter(kHiddenEntry, &testVoice(0).module, layer, TestModule::kLevel, 0.25f);
        }
    } rules;
    rules.resume();
    rules.setParameter(TestSynth::kCutoffEntry, 0.6f);
    EXPECT_NEAR(rules.testVoice(0).module.getNormalized(0, TestModule::kLevel), 0.25f, 0.01f);
    rules.close();
}

TEST_F(SynthParametersTest, AudioSideWriteRetriesWhenTheLayerIsLocked) {
    std::atomic<bool> locked{false}, release{false};
    std::thread ui([&] {
        synth.layer(0).parameterLock().lock();
        locked.store(true);
        while (!release.load()) std::this_thread::yield();
        synth.layer(0).parameterLock().unlock();
    });
    while (!locked.load()) std::this_thread::yield();
    vst::AEffect* effect = synth.getAeffect();
    effect->setParameter(effect, TestSynth::kCutoffEntry, 0.9f);  // a host's entry: must not wait
    EXPECT_NE(cutoff(0), 90);
    release.store(true);
    ui.join();
    // The next block runs the deferred write.
    std::vector<float> left(64), right(64);
    float* outs[2] = {left.data(), right.data()};
    synth.processReplacing(nullptr, outs, 64);
    EXPECT_EQ(cutoff(0), 90);
}

TEST_F(SynthParametersTest, LinksRefreshDependantsAndPairsCopyWrites) {
    struct Recorder : SynthEditorServices_i {
        void applyColorScheme(int) override {}
        void parameterChanged(int tag, bool) override { tags.push_back(tag); }
        void requestFullRefresh() override { ++fullRefreshes; }
        void onLayerSelected(int) override {}
        void showPlayedNote(bool, NoteC_c) override {}
        void clearPlayedNotes() override {}
        void toggleBackFrame() override {}
        void setLargeView(bool) override {}
        std::vector<int> tags;
        int fullRefreshes = 0;
    } editor;
    synth.setEditorServices(&editor);
    synth.addParameterLink(TestSynth::kCutoffEntry, TestSynth::kHiddenEntry);
    synth.setParameter(TestSynth::kCutoffEntry, 0.2f);
    ASSERT_GE(editor.tags.size(), 2u);
    EXPECT_EQ(editor.tags[editor.tags.size() - 2], TestSynth::kCutoffEntry);
    EXPECT_EQ(editor.tags.back(), TestSynth::kHiddenEntry);

    synth.addParameterPair(TestSynth::kCutoffEntry, 1280 + TestSynth::kCutoffEntry, false);
    synth.setParameter(TestSynth::kCutoffEntry, 0.4f);
    EXPECT_EQ(cutoff(1), 40);  // the pair's target is a host index
    synth.setEditorServices(nullptr);

    // Pairs belong to one open: a reopened plug-in (whose product adds its
    // pairs again) must not copy writes through the old ones.
    synth.close();
    synth.open();
    synth.setParameter(TestSynth::kCutoffEntry, 0.6f);
    EXPECT_EQ(cutoff(0), 60);
    EXPECT_EQ(cutoff(1), 40);
}

TEST_F(SynthParametersTest, SelectingALayerMarksItEdited) {
    synth.selectLayer(7);  // clamped to the last layer
    EXPECT_EQ(synth.currentLayer(), 3);
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kEditIns), 3);
    for (int l = 0; l < 4; ++l) EXPECT_EQ(synth.layerSetting(l, SynGloIns_c::kEdited), l == 3 ? 1 : 0);
}

TEST_F(SynthParametersTest, RandomizingWithoutRangeKeepsValues) {
    synth.synthGlobals().setInt(0, SynGlo_c::kGenerationRange, 0);
    synth.setParameter(TestSynth::kCutoffEntry, 0.3f);
    const int list[] = {TestSynth::kCutoffEntry, -1};
    for (int i = 0; i < 20; ++i) synth.randomizeLayer(0, list);
    EXPECT_EQ(cutoff(0), 30);
}

}  // namespace
