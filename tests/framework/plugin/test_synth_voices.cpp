// Voice allocation through the plug-in object: zones and their cross-fade
// gains, mute and solo, the layer modes, and the published voice counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "support/TestSynth.h"

namespace {

class SynthVoicesTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    void zone(int layer, int keyLow, int keyHigh, int velocityLow = 1, int velocityHigh = 127) {
        ParaSet_c* set = synth.layerGlobals().parameterSet();
        set->setValue(layer, SynGloIns_c::kNoteLo, keyLow);
        set->setValue(layer, SynGloIns_c::kNoteHi, keyHigh);
        set->setValue(layer, SynGloIns_c::kVeloLo, velocityLow);
        set->setValue(layer, SynGloIns_c::kVeloHi, velocityHigh);
    }
    void mute(int layer, int on) { synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kMute, on); }
    float gain(int layer, int key, int velocity = 100) { return synth.layerZoneGain(layer, NoteC_c(key, velocity, 0)); }

    TestHost host;
    TestHostScope scope{host};
    TestSynth synth;
};

TEST_F(SynthVoicesTest, OverlappingKeyZonesCrossFade) {
    for (int l = 0; l < 4; ++l) mute(l, l < 2 ? 0 : 1);
    zone(0, 0, 64);
    zone(1, 48, 127);
    EXPECT_FLOAT_EQ(gain(0, 56), 0.5f);
    EXPECT_FLOAT_EQ(gain(1, 56), 0.5f);
    EXPECT_FLOAT_EQ(gain(0, 48), 17.0f / 18.0f);
    EXPECT_FLOAT_EQ(gain(1, 48), 1.0f / 18.0f);
    EXPECT_FLOAT_EQ(gain(0, 47), 1.0f);
    EXPECT_FLOAT_EQ(gain(1, 47), 0.0f);  // outside its own zone
    mute(1, 1);
    EXPECT_FLOAT_EQ(gain(0, 56), 1.0f);  // a muted neighbour takes no part
}

// The velocity edges fade as the key edges do, and each layer's gain counts
// only the other layers' restricted zones of the same kind.
TEST_F(SynthVoicesTest, OverlappingVelocityZonesCrossFade) {
    for (int l = 0; l < 4; ++l) mute(l, l < 3 ? 0 : 1);
    zone(0, 0, 127, 1, 80);
    zone(1, 0, 127, 60, 127);
    zone(2, 0, 127);
    EXPECT_FLOAT_EQ(gain(0, 60, 70), 0.5f);
    EXPECT_FLOAT_EQ(gain(1, 60, 70), 0.5f);
    EXPECT_FLOAT_EQ(gain(0, 60, 60), 21.0f / 22.0f);
    EXPECT_FLOAT_EQ(gain(1, 60, 60), 1.0f / 22.0f);
    EXPECT_FLOAT_EQ(gain(0, 60, 59), 1.0f);
    EXPECT_FLOAT_EQ(gain(1, 60, 59), 0.0f);
    EXPECT_FLOAT_EQ(gain(2, 60, 70), 1.0f);  // a full zone fades nowhere
    zone(2, 40, 80);  // a restricted key zone leaves the velocity fades as they were
    EXPECT_FLOAT_EQ(gain(0, 30, 70), 0.5f);
}

TEST_F(SynthVoicesTest, FullZonesNeverTakePartInAFade) {
    for (int l = 0; l < 4; ++l) mute(l, l < 2 ? 0 : 1);
    zone(0, 0, 64);
    zone(1, 0, 127);
    EXPECT_FLOAT_EQ(gain(0, 60), 1.0f);
}

TEST_F(SynthVoicesTest, MutedLayerStartsNothingButReleasesWhatItPlayed) {
    const int voice = synth.noteOn(0, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
    ASSERT_GE(voice, 0);
    synth.processIdleCommands();  // the published count reaches "NotesOn"
    EXPECT_EQ(synth.layerSetting(0, SynGloIns_c::kNotesOn), 1);
    mute(0, 1);
    EXPECT_EQ(synth.noteOn(0, NoteC_c(62, 100, 0), NoteC_c(62, 100, 0)), -1);
    synth.noteOff(0, NoteC_c(60, 0, 0));
    EXPECT_EQ(synth.testVoice(voice).noteOffs, 1);
    EXPECT_EQ(synth.noteTable().getEntry(voice).state, PolyNoteTable_c::kReleased);
}

// A starting voice glides from the layer's last key on its channel: its own
// key for the first note there, else the key of the note before.
TEST_F(SynthVoicesTest, AStartingVoiceSeesThePreviousKeyOfItsChannel) {
    std::vector<int> seen;
    for (const NoteC_c& note : {NoteC_c(60, 100, 2), NoteC_c(67, 100, 2), NoteC_c(50, 100, 3), NoteC_c(72, 100, 2)}) {
        const int voice = synth.noteOn(0, note, note);
        ASSERT_GE(voice, 0);
        ASSERT_FALSE(synth.testVoice(voice).lastKeysSeen.empty());
        seen.push_back(synth.testVoice(voice).lastKeysSeen.back());
    }
    EXPECT_EQ(seen, (std::vector<int>{60, 60, 50, 67}));
    EXPECT_EQ(synth.layer(0).lastNote(2), 72);
}

// "NotesOn" reaches up to the voice count (32): with its defined range
// 0..8 a layer playing more than eight voices would publish eight.
TEST_F(SynthVoicesTest, VoiceCountsAboveEightArePublished) {
    for (int k = 0; k < 12; ++k) ASSERT_GE(synth.noteOn(0, NoteC_c(40 + k, 100, 0), NoteC_c(40 + k, 100, 0)), 0);
    synth.processIdleCommands();
    EXPECT_EQ(synth.layerSetting(0, SynGloIns_c::kNotesOn), 12);
}

// The layers try their parameter locks at every block: an idle turn whose
// voice counts have not moved leaves them alone, so that it never waits for
// a render in progress (nor makes the render's unlock wake it).
TEST_F(SynthVoicesTest, AnIdleTurnWithUnchangedVoiceCountsTakesNoLayerLock) {
    ASSERT_GE(synth.noteOn(0, NoteC_c(60, 100, 0), NoteC_c(60, 100, 0)), 0);
    synth.processIdleCommands();
    ASSERT_EQ(synth.layerSetting(0, SynGloIns_c::kNotesOn), 1);
    std::promise<void> locked;
    std::promise<void> idleDone;
    std::future<void> idleDoneSeen = idleDone.get_future();
    std::atomic<bool> releasedBeforeIdle{false};
    // Stands for the render: holds layer 0's lock until the idle turn has
    // returned, or gives up after a long wait (the turn waited for the lock).
    std::thread render([&] {
        synth.layer(0).parameterLock().lock();
        locked.set_value();
        if (idleDoneSeen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) releasedBeforeIdle = true;
        synth.layer(0).parameterLock().unlock();
    });
    locked.get_future().wait();
    {
        // The host's user-interface thread, which waits for a lock it needs.
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        synth.processIdleCommands();
    }
    idleDone.set_value();
    render.join();
    EXPECT_FALSE(releasedBeforeIdle.load());
    // A count that moved still reaches the parameter.
    synth.noteOff(0, NoteC_c(60, 0, 0));
    ASSERT_GE(synth.noteOn(0, NoteC_c(62, 100, 0), NoteC_c(62, 100, 0)), 0);
    ASSERT_GE(synth.noteOn(0, NoteC_c(64, 100, 0), NoteC_c(64, 100, 0)), 0);
    synth.processIdleCommands();
    EXPECT_GE(synth.layerSetting(0, SynGloIns_c::kNotesOn), 2);
}

TEST_F(SynthVoicesTest, SoloMutesTheOthersAndRestoresTheirMutes) {
    auto setSolo = [&](int layer, int on) {
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kSolo, on);
        synth.applySoloMute(layer, true, 0, 3, false);
    };
    auto mutes = [&] {
        std::vector<int> m;
        for (int l = 0; l < 4; ++l) m.push_back(synth.layerSetting(l, SynGloIns_c::kMute));
        return m;
    };
    // Render once so the plug-in is ready (solo bookkeeping runs only then).
    std::vector<float> left(16), right(16);
    float* outs[2] = {left.data(), right.data()};
    synth.processReplacing(nullptr, outs, 16);
    ASSERT_TRUE(synth.isReady());
    const std::vector<int> before = {0, 1, 1, 0};
    for (int l = 0; l < 4; ++l) mute(l, before[static_cast<std::size_t>(l)]);
    setSolo(2, 1);
    EXPECT_EQ(mutes(), (std::vector<int>{1, 1, 0, 1}));
    setSolo(0, 1);
    EXPECT_EQ(mutes(), (std::vector<int>{0, 1, 0, 1}));
    setSolo(0, 0);
    setSolo(2, 0);
    EXPECT_EQ(mutes(), before);
    // Muting a soloed layer switches its solo off; unmuting one while another is soloed solos it.
    setSolo(1, 1);
    mute(1, 1);
    synth.applySoloMute(1, false, 0, 3, false);
    EXPECT_EQ(synth.layerSetting(1, SynGloIns_c::kSolo), 0);
    setSolo(3, 1);
    mute(0, 0);
    synth.applySoloMute(0, false, 0, 3, false);
    EXPECT_EQ(synth.layerSetting(0, SynGloIns_c::kSolo), 1);
}

// With layer-mode routing a new note chokes: its own layer ("me", before the
// new voice starts), the previous or next layer ("prv", "nxt", wrapping), or
// the other layers of its group " 1 " to " 5 "; groups " 6 " to " 9 " and
// " - " choke nothing.
TEST_F(SynthVoicesTest, ChokeModesKillTheChosenLayersVoices) {
    struct Case {
        const char* name;
        std::vector<int> chokes;   // "Choke" of layers 0..3
        std::vector<bool> killed;  // the sounding voice of layers 0..3
    };
    const Case cases[] = {
        {"none", {0, 0, 0, 0}, {false, false, false, false}},
        {"me", {1, 0, 0, 0}, {true, false, false, false}},
        {"prv wraps to the last layer", {2, 0, 0, 0}, {false, false, false, true}},
        {"nxt", {3, 0, 0, 0}, {false, true, false, false}},
        {"group 1", {4, 5, 4, 0}, {false, false, true, false}},
        {"group 5", {8, 8, 8, 8}, {false, true, true, true}},
        {"group 6", {9, 9, 9, 9}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth.stopAllNotes();
        std::vector<int> sounding;
        for (int l = 0; l < 4; ++l) {
            synth.layerGlobals().parameterSet()->setValue(l, SynGloIns_c::kChoke, c.chokes[static_cast<std::size_t>(l)]);
            sounding.push_back(synth.noteOn(l, NoteC_c(40 + l, 100, 0), NoteC_c(40 + l, 100, 0)));
            ASSERT_GE(sounding.back(), 0);
        }
        synth.routeNoteByLayerMode(0, NoteC_c(62, 100, 0), NoteC_c(62, 100, 0));
        for (int l = 0; l < 4; ++l) {
            const int voice = sounding[static_cast<std::size_t>(l)];
            const bool killed = synth.noteTable().getEntry(voice).state == PolyNoteTable_c::kKilled;
            EXPECT_EQ(killed, c.killed[static_cast<std::size_t>(l)]) << "layer " << l;
        }
    }
}

TEST_F(SynthVoicesTest, StopAllNotesLeavesEveryVoiceFree) {
    for (int k = 0; k < 5; ++k) synth.noteOn(0, NoteC_c(60 + k, 100, 0), NoteC_c(60 + k, 100, 0));
    synth.stopAllNotes();
    for (int v = 0; v < 32; ++v) EXPECT_EQ(synth.noteTable().getEntry(v).state, PolyNoteTable_c::kFree);
    EXPECT_EQ(synth.layer(0).voiceCount(), 0);
}

}  // namespace
