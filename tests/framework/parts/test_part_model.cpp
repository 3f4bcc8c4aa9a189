// The part model: group forwarding, note start caching, the per-note
// factors, tempo and the enabled/busy handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"

namespace {

// A part that records the group calls it receives.
class RecordingPart : public Part_c {
public:
    explicit RecordingPart(int rows = 4) : rows_(rows) {}

    std::int32_t getTypeId() const override { return typeIdOf("TST0"); }
    void defineParameters(ParaSet_c** slot, int rows) override {
        // A false result must end the definition here, because the lines below use set_ without a
        // null check.
        if (!beginDefinition(slot, rows, 2)) return;
        Parameter_c* p = set_->row(0);
        defineVersion(p[0]);
        p[1].defineNumber("Amount", "%", 0.0f, 0, 100, 0, 50, 0);
        endDefinition();
    }
    void define() { defineParameters(&slot, rows_); }

    void setSampleRate(float rate) override {
        ++rateCalls;
        Part_c::setSampleRate(rate);
    }
    void reset() override {
        ++resetCalls;
        Part_c::reset();
    }
    void restart() override {
        ++restartCalls;
        Part_c::restart();
    }
    void resetParameters() override {
        ++parameterResets;
        Part_c::resetParameters();
    }
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override {
        ++noteOns;
        Part_c::noteOn(row, note, retrigger, legato);
    }
    void noteOff(int row, Note_c note) override {
        ++noteOffs;
        Part_c::noteOff(row, note);
    }
    void fadeOut() override { ++fadeOuts; }
    // Each call overwrites the last reason, so a test clears it to 0 before the step it wants to
    // observe.
    void updateParameters(int reason, int, int) override { lastReason = reason; }

    // Each part has its own slot; one on which define() was never called has no set, which some
    // tests rely on.
    ParaSet_c* slot = nullptr;
    int rows_;
    int rateCalls = 0, resetCalls = 0, restartCalls = 0, parameterResets = 0;
    int noteOns = 0, noteOffs = 0, fadeOuts = 0;
    int lastReason = 0;
};

TEST(PartGroupTest, ForwardsGroupCallsAndSkipsDisabledChildrenForNotes) {
    PartGroup_c group;
    RecordingPart enabled, disabled;
    group.setChild(0, &enabled);
    group.setChild(2, &disabled);  // index 1 stays empty
    // Disabling comes before the group calls: the set-up calls still have to reach this part,
    // while note starts, releases and fades have to pass it by.
    disabled.disableProcessing();

    group.setSampleRate(48000.0f);
    group.reset();
    group.restart();
    group.resetParameters();
    group.noteOn(1, Note_c(60, 100), false, false);
    group.noteOff(1, Note_c(60, 0));
    group.fadeOut();

    for (RecordingPart* p : {&enabled, &disabled}) {
        EXPECT_EQ(p->rateCalls, 1);
        EXPECT_EQ(p->resetCalls, 1);
        EXPECT_EQ(p->restartCalls, 1);
        EXPECT_EQ(p->parameterResets, 1);
    }
    EXPECT_EQ(enabled.noteOns, 1);
    EXPECT_EQ(enabled.noteOffs, 1);
    EXPECT_EQ(enabled.fadeOuts, 1);
    EXPECT_EQ(disabled.noteOns, 0);
    EXPECT_EQ(disabled.noteOffs, 0);
    EXPECT_EQ(disabled.fadeOuts, 0);
    EXPECT_FLOAT_EQ(group.sampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ(group.inverseSampleRate(), 1.0f / 48000.0f);
}

TEST(PartGroupTest, SetChildClampsIndex) {
    PartGroup_c group;
    RecordingPart p;
    // Index 70 is clamped to 63, the highest one, and the count becomes the highest used index
    // plus one, 64.
    group.setChild(70, &p);
    EXPECT_EQ(group.child(63), &p);
    EXPECT_EQ(group.childCount(), 64);
    group.setChild(-5, &p);
    // The -5 was stored at 0, and reads clamp in the same way: -1 reads index 0 and 99 reads index
    // 63.
    EXPECT_EQ(group.child(-1), &p);
    EXPECT_EQ(group.child(99), &p);
}

// The list grows as children are set: the earlier ones stay, the indexes
// between and beyond stay empty.
TEST(PartGroupTest, ChildListGrowsKeepingEarlierChildren) {
    PartGroup_c group;
    RecordingPart first, second, third;
    group.setChild(0, &first);
    group.setChild(5, &second);
    group.setChild(2, &third);
    EXPECT_EQ(group.childCount(), 6);
    EXPECT_EQ(group.child(0), &first);
    EXPECT_EQ(group.child(1), nullptr);
    EXPECT_EQ(group.child(2), &third);
    EXPECT_EQ(group.child(4), nullptr);
    EXPECT_EQ(group.child(5), &second);
    // Index 6 lies within 0..63, so it is not clamped to the last child; past the grown list the
    // answer is null.
    EXPECT_EQ(group.child(6), nullptr);
    group.setSampleRate(22050.0f);
    for (RecordingPart* p : {&first, &second, &third}) EXPECT_EQ(p->rateCalls, 1);
}

// A note start for a row the set does not have plays the nearest row: the
// part would otherwise read parameters outside its set.
TEST(PartTest, NoteStartClampsRowToTheSetAndCachesFactors) {
    RecordingPart part(4);
    part.define();
    struct Case {
        int row;
        int expected;
    } cases[] = {{2, 2}, {500, 3}, {-3, 0}};
    // Rows of this set run 0..3, so 500 becomes 3 and -3 becomes 0; the cached pointer has to
    // match that clamped row, not the requested one.
    for (const Case& c : cases) {
        part.startNote(c.row, Note_c(72, 127), false);
        EXPECT_EQ(part.currentRow(), c.expected) << c.row;
        ASSERT_NE(part.currentParameters(), nullptr) << c.row;
        EXPECT_EQ(part.currentParameters(), part.parameterSet()->row(c.expected));
    }
    // Velocity 127 gives 2^(127/31.75 - 2) = 2^2 = 4, and key 72 lies 12 above 60, so the offset
    // is 12/96 = 0.125.
    EXPECT_NEAR(part.velocityFactor(), 4.0f, 0.05f);
    EXPECT_NEAR(part.keyOffset(), 12.0f / 96.0f, 1e-6f);
    EXPECT_TRUE(part.isNoteHeld());
    part.noteOff(0, Note_c(72, 0));
    EXPECT_FALSE(part.isNoteHeld());

    RecordingPart global(1);  // a single-row set never caches a missing row
    global.define();
    global.startNote(3, Note_c(60, 64), false);
    EXPECT_EQ(global.currentRow(), 0);
    EXPECT_NE(global.currentParameters(), nullptr);

    RecordingPart unbound;  // no set: nothing is cached
    unbound.startNote(1, Note_c(60, 64), false);
    EXPECT_EQ(unbound.currentParameters(), nullptr);
    EXPECT_EQ(unbound.currentRow(), -1);
}

TEST(PartTest, VelocityFactorFollowsTwoToTheVelocity) {
    // 2^(v/31.75 - 2): 0.25 at 0, 1 near 63.5, about 4 at 127.
    for (int v : {0, 16, 32, 63, 64, 96, 127}) {
        const double expected = std::pow(2.0, v / 31.75 - 2.0);
        EXPECT_NEAR(Part_c::velocityFactorOf(v), expected, expected * 0.02) << v;
    }
    EXPECT_NEAR(Part_c::velocityFactorOf(0), 0.25f, 0.001f);
}

TEST(PartTest, KeyTrackingVelocityAndCentreKey) {
    RecordingPart part;
    part.define();
    part.startNote(0, Note_c(72, 127), false);
    // Key 72 is an octave above the centre key 60: full tracking doubles 100 to 200, and amount 0
    // leaves it alone.
    EXPECT_NEAR(part.applyKeyTracking(100.0f, 1.0f), 200.0f, 0.01f);
    EXPECT_NEAR(part.applyKeyTracking(100.0f, 0.0f), 100.0f, 1e-4f);
    const float v = part.velocityFactor();
    // The amount works like an exponent on the velocity factor: with v near 4, amounts -1, 0 and 1
    // give about 0.25, 1 and 4.
    EXPECT_NEAR(part.applyVelocity(1.0f, -1.0f), 1.0f / v, 1e-5f);
    EXPECT_NEAR(part.applyVelocity(1.0f, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(part.applyVelocity(1.0f, 1.0f), v, 1e-5f);
    part.setCenterKey(10);
    EXPECT_EQ(part.centerKey(), 24);
    part.setCenterKey(100);
    EXPECT_EQ(part.centerKey(), 96);
}

TEST(PartTest, TempoIgnoresTinyAndTooSlowChanges) {
    RecordingPart part;
    part.define();
    part.setSampleRate(44100.0f);  // makes the part ready
    part.lastReason = 0;
    // Both are dropped: 3.9 is too slow, and 120.005 is only 0.005 away from the current 120. A
    // dropped tempo must not trigger a refresh either.
    part.setTempo(3.9f);
    part.setTempo(120.005f);
    EXPECT_FLOAT_EQ(part.tempo(), 120.0f);
    EXPECT_EQ(part.lastReason, 0);
    part.setTempo(121.0f);
    EXPECT_FLOAT_EQ(part.tempo(), 121.0f);
    EXPECT_EQ(part.lastReason, Part_c::kRefresh);
    // At 120 BPM a sixteenth (index 13) lasts 0.125 s and an eighth (10) is 4 Hz.
    part.setTempo(120.0f);
    EXPECT_NEAR(part.noteValueToSeconds(13), 0.125f, 1e-6f);
    EXPECT_NEAR(part.noteValueToHz(10), 4.0f, 1e-5f);
    // At 44100 Hz, 22050 samples are 0.5 s, one quarter note at 120 BPM.
    EXPECT_NEAR(part.noteValueToSamples(7), 22050.0f, 0.01f);
}

TEST(PartTest, NoteFrequencyWithoutTuningIs440) {
    RecordingPart part;
    // Notes 0 and 100.5 are far apart, so equal answers show that the note is ignored.
    EXPECT_FLOAT_EQ(part.noteFrequency(0.0f), 440.0f);
    EXPECT_FLOAT_EQ(part.noteFrequency(100.5f), 440.0f);
}

TEST(PartTest, SetSampleRateDerivesRateFactors) {
    RecordingPart part;
    part.setSampleRate(88200.0f);
    EXPECT_FLOAT_EQ(part.twoOverRate(), 2.0f / 88200.0f);
    EXPECT_FLOAT_EQ(part.rateFactor(), 0.5f);
    part.setSampleRate(22050.0f);
    // 44100/88200 gives the 0.5 above, while 44100/22050 would be 2 and is held at 1.
    EXPECT_FLOAT_EQ(part.rateFactor(), 1.0f);
    EXPECT_TRUE(part.isReady());
}

TEST(PartTest, DisableProcessingWaitsForARunningRender) {
    RecordingPart part;
    std::atomic<bool> rendering{false};
    std::atomic<bool> disabled{false};
    std::thread audio([&] {
        // Busy must be set before rendering is signalled, or disableProcessing could find the part
        // idle and return at once.
        part.beginBusy();
        rendering.store(true);
        // Stay busy until the other side has started waiting.
        while (part.isEnabled()) std::this_thread::yield();
        // The pause gives a disableProcessing that did not wait time to return and set disabled,
        // which the next check would then catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(disabled.load());  // still waiting while busy
        part.endBusy();
    });
    while (!rendering.load()) std::this_thread::yield();
    // This has to clear the enabled flag before it waits for busy to end: the audio thread leaves
    // its loop only when that flag drops, so the reverse order would hang both threads.
    part.disableProcessing();
    disabled.store(true);
    EXPECT_FALSE(part.isBusy());
    EXPECT_FALSE(part.isEnabled());
    audio.join();
    part.enableProcessing();
    EXPECT_TRUE(part.isEnabled());
}

TEST(PartTest, LinkedPairsCopySaveAndRestore) {
    RecordingPart part;
    part.define();
    Parameter_c* row = part.parameterRow(1);
    ASSERT_NE(row, nullptr);
    const int links[] = {0, -1};
    part.setLinkedParameters(links);
    // 300 lies above parameter 1's limit of 100, so the copy shows that the target's own range is
    // applied.
    row[0].setValue(300);
    part.copyLinkedPairs(1, true);  // parameter 1 := parameter 0 (clamped to 0..100)
    EXPECT_EQ(row[1].intValue(), 100);
    part.saveLinkedValues(1, true);
    // Overwrites the copied value after the save, so that 100 can come back only from the saved
    // values.
    row[1].setValue(7);
    part.restoreLinkedValues(1, true);
    EXPECT_EQ(row[1].intValue(), 100);
}

TEST(PartTest, AccessorsAnswerNeutrallyWithoutASet) {
    RecordingPart part;
    // Starts non-empty so that the empty string checked below proves getDisplay wrote to it.
    char text[32] = "x";
    EXPECT_EQ(part.getParameter(0, 0), nullptr);
    EXPECT_EQ(part.getInt(0, 1), 0);
    EXPECT_EQ(part.getChunkSize(0), 0);
    part.getDisplay(0, 1, text, sizeof(text));
    EXPECT_STREQ(text, "");
    part.setInt(0, 1, 5);  // nothing to store, nothing breaks
}

}  // namespace
