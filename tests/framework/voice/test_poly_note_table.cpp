// The voice table: which voice a note gets, which note loses its voice (by
// the frames of audio time its notes started and ended at), and the counts
// kept in the table and in the layer objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "framework/layer/Instrument.h"
#include "framework/voice/PolyNoteTable.h"

namespace {

using Table = PolyNoteTable_c;

// A layer that records what the table tells it.
class RecordingLayer : public Instrument_c {
public:
    void onVoiceStolen(int voice, int key) override { stolen.emplace_back(voice, key); }
    std::vector<std::pair<int, int>> stolen;  // (voice, key of the note it played)
};

// Audio time as the plug-in counts it, moved on by the test.
class FrameClock : public AudioClock_i {
public:
    explicit FrameClock(std::int64_t start) : frame_(start) {}
    std::int64_t audioFrame() const override { return frame_; }
    void advance(std::int64_t frames) { frame_ += frames; }
    void set(std::int64_t frame) { frame_ = frame; }

private:
    std::int64_t frame_;
};

// Starts 25 frames below 2^32 so that tests cross the point where a 32-bit
// count would wrap.
constexpr std::int64_t kStartFrame = (std::int64_t{1} << 32) - 25;
// A sample rate of 1,000 Hz: a frame is a millisecond.
constexpr double kRate = 1000.0;

class PolyNoteTableTest : public ::testing::Test {
protected:
    // Advances the clock by gap frames, then allocates a note of layer l.
    int play(Table& table, int l, int limit, int key, int channel = 0, std::int64_t gap = 10) {
        table.setClock(&clock);
        table.setSampleRate(kRate);
        clock.advance(gap);
        bool retrigger = false;
        const int v = table.allocate(l, &layers[l], limit, NoteC_c(key, 100, channel), retrigger, false);
        lastRetrigger = retrigger;
        return v;
    }
    // Layers as they are before any table has counted into them.
    void freshLayers() {
        for (RecordingLayer& l : layers) {
            l.setVoiceCount(0);
            l.setHeldCount(0);
            l.stolen.clear();
        }
    }
    int release(Table& table, int l, int key, int channel = 0, std::int64_t gap = 10) {
        table.setClock(&clock);
        clock.advance(gap);
        return table.noteOff(l, NoteC_c(key, 40, channel));
    }

    FrameClock clock{kStartFrame};
    RecordingLayer layers[3];
    bool lastRetrigger = false;
};

// Polyphony 4, keys 60 62 64 65 on channel 0, then key 67: the oldest
// released note of the layer loses its voice, or the oldest held one when
// none is released.
TEST_F(PolyNoteTableTest, FifthKeyAtPolyphonyFourTakesTheOldestReleasedElseOldestHeld) {
    struct Case {
        const char* name;
        std::vector<int> releasedKeys;  // released in this order
        int victimKey;
    };
    const Case cases[] = {
        {"all held", {}, 60},
        {"one released", {64}, 64},
        {"two released, the first release is the oldest", {65, 62}, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(32);
        freshLayers();
        const int keys[] = {60, 62, 64, 65};
        int voiceOf[128] = {};
        for (int k : keys) voiceOf[k] = play(table, 0, 4, k);
        for (int k : c.releasedKeys) release(table, 0, k);

        const int v = play(table, 0, 4, 67);
        EXPECT_EQ(v, voiceOf[c.victimKey]);
        EXPECT_TRUE(lastRetrigger);
        ASSERT_EQ(layers[0].stolen.size(), 1u);
        EXPECT_EQ(layers[0].stolen[0], std::make_pair(v, c.victimKey));
        EXPECT_EQ(table.getEntry(v).key, 67);
        EXPECT_EQ(table.getEntry(v).state, Table::kHeld);
        EXPECT_EQ(layers[0].voiceCount(), 4);
        EXPECT_EQ(table.inUseCount(), 4u);
    }
}

// The voices the next notes are likeliest to take: the free ones in the
// order a note takes them, then the released ones, oldest release first;
// held and killed voices never. The first of them is the voice the next
// note takes.
TEST_F(PolyNoteTableTest, LikelyNextVoicesAreTheFreeInTakingOrderThenTheReleasedOldestFirst) {
    struct Case {
        const char* name;
        int playedKeys;                 // keys 60, 61, ... take voices 0, 1, ...
        std::vector<int> releasedKeys;  // released in this order
        std::vector<int> killedVoices;
        int max;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"empty table", 0, {}, {}, 8, {0, 1, 2, 3, 4, 5}},
        {"free after held", 3, {}, {}, 8, {3, 4, 5}},
        {"released by release, not by index", 6, {64, 61, 63}, {}, 8, {4, 1, 3}},
        {"free first, killed left out", 4, {62, 60}, {1}, 8, {4, 5, 2, 0}},
        {"cut at max", 6, {65, 60, 62, 61}, {}, 3, {5, 0, 2}},
        {"full pool: the released only", 6, {63}, {}, 8, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(6);
        freshLayers();
        for (int k = 0; k < c.playedKeys; ++k) play(table, 0, 8, 60 + k);
        for (int k : c.releasedKeys) release(table, 0, k);
        for (int v : c.killedVoices) table.killEntry(v);
        int next[8] = {};
        const int n = table.likelyNextVoices(next, c.max);
        EXPECT_EQ(std::vector<int>(next, next + n), c.expected);
        // The next note (a key not sounding) takes the first of them.
        if (n > 0 && table.inUseCount() < 6u) {
            EXPECT_EQ(play(table, 0, 8, 100), next[0]);
        }
    }
}

TEST_F(PolyNoteTableTest, RepeatedKeyTakesItsOwnReleasingVoiceBeforeOlderReleasedOnes) {
    Table table(32);
    const int v60 = play(table, 0, 4, 60);
    play(table, 0, 4, 62);
    const int v64 = play(table, 0, 4, 64);
    play(table, 0, 4, 65);
    release(table, 0, 60);  // released earliest
    release(table, 0, 64);

    EXPECT_EQ(play(table, 0, 4, 64), v64);
    EXPECT_TRUE(lastRetrigger);
    EXPECT_EQ(table.getEntry(v60).state, Table::kReleased);
}

// A full pool whose every voice belongs to layer 1: layer 0 takes the oldest
// released voice of any layer before any held one; at its own limit it then
// gives up its own voice rather than another held one of layer 1.
TEST_F(PolyNoteTableTest, FullPoolOfAnotherLayerGivesUpReleasedVoicesFirst) {
    Table table(4);
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = play(table, 1, 32, 60 + i);
    release(table, 1, 63);
    release(table, 1, 61);

    EXPECT_EQ(play(table, 0, 2, 70, 0), v[3]);
    EXPECT_TRUE(lastRetrigger);
    EXPECT_EQ(play(table, 0, 2, 71, 1), v[1]);
    // Layer 0 is at its limit of 2: its own oldest held note goes.
    EXPECT_EQ(play(table, 0, 2, 72, 0), v[3]);
    EXPECT_EQ(layers[0].stolen, (std::vector<std::pair<int, int>>{{v[3], 63}, {v[1], 61}, {v[3], 70}}));
    EXPECT_EQ(layers[1].voiceCount(), 2);
    EXPECT_EQ(layers[1].heldCount(), 2);
    EXPECT_EQ(layers[0].voiceCount(), 2);

    // Nothing released and nothing of layer 0 on channel 2: the oldest held
    // note of any layer.
    EXPECT_EQ(play(table, 0, 3, 73, 2), v[0]);
}

TEST_F(PolyNoteTableTest, LoweringPolyphonyFromEightToTwoFreesTheSixOldestReleasedFirst) {
    Table table(32);
    int v[8];
    for (int i = 0; i < 8; ++i) v[i] = play(table, 0, 8, 60 + i);
    release(table, 0, 67);  // the newest note, released first
    release(table, 0, 61);

    const int n = play(table, 0, 2, 80);
    // Freed: 67 and 61 (released), then the held 60, 62, 63, 64; then 65,
    // the oldest of the two left, gives its voice to the new note.
    EXPECT_EQ(n, v[5]);
    EXPECT_TRUE(lastRetrigger);
    for (int i : {0, 1, 2, 3, 4, 7}) EXPECT_EQ(table.getEntry(v[i]).state, Table::kFree) << "key " << 60 + i;
    EXPECT_EQ(table.getEntry(v[6]).state, Table::kHeld);
    EXPECT_EQ(layers[0].stolen, (std::vector<std::pair<int, int>>{{v[4], 64}, {v[5], 65}}));
    EXPECT_EQ(layers[0].voiceCount(), 2);
    EXPECT_EQ(layers[0].heldCount(), 2);
    EXPECT_EQ(table.inUseCount(), 2u);
    EXPECT_EQ(table.heldCount(), 2u);
}

// Stealing never reaches into another layer while the pool has room: a layer
// at its limit gives up its own voice on another channel, or takes a free
// voice when all of its voices are fading out.
TEST_F(PolyNoteTableTest, LayerAtItsLimitNeverTakesAnotherLayersVoiceWhileVoicesAreFree) {
    Table table(8);
    const int other = play(table, 1, 8, 50);
    const int own = play(table, 0, 1, 60, 0);

    EXPECT_EQ(play(table, 0, 1, 62, 1), own);  // its voice on channel 0 goes
    EXPECT_TRUE(lastRetrigger);

    table.killEntry(own);
    const int fresh = play(table, 0, 1, 64, 1);
    EXPECT_NE(fresh, other);
    EXPECT_NE(fresh, own);
    EXPECT_FALSE(lastRetrigger);
    EXPECT_EQ(table.getEntry(other).state, Table::kHeld);
    EXPECT_EQ(layers[0].voiceCount(), 2);  // the fading voice still counts
    EXPECT_EQ(layers[0].heldCount(), 1);
}

// Notes that start (or end) at one frame of audio time are as old as the
// order they started in: the first started goes first, wherever the pool
// put it. Here the newer note of equal frame sits at the lower index.
TEST_F(PolyNoteTableTest, NotesOfOneFrameGoInTheOrderTheyStarted) {
    Table table(8);
    const int first = play(table, 0, 8, 48, 0, 0);
    const int second = play(table, 0, 8, 61, 0, 0);
    table.freeEntry(first);
    const int third = play(table, 0, 8, 63, 0, 0);
    ASSERT_LT(third, second);
    EXPECT_EQ(table.findVoiceToSteal(0, 70, 0), second);
    release(table, 0, 63, 0, 0);
    release(table, 0, 61, 0, 0);
    EXPECT_EQ(table.findVoiceToSteal(0, 70, 0), second);
    // At the layer's limit of two the new note takes the voice of the
    // first started.
    clock.advance(5);
    const int fourth = play(table, 0, 2, 70, 0, 0);
    EXPECT_EQ(fourth, second);
}

TEST_F(PolyNoteTableTest, OldestFirstHoldsAcrossThe32BitFrameBoundary) {
    Table table(2);
    const int before = play(table, 0, 32, 60, 0, 5);  // 2^32 - 20
    const int after = play(table, 0, 32, 62, 0, 40);  // 2^32 + 20: small if read as 32 bits
    ASSERT_GT(clock.audioFrame(), std::int64_t{1} << 32);
    EXPECT_EQ(play(table, 0, 32, 64), before);

    release(table, 0, 62);  // after 2^32
    release(table, 0, 64);
    EXPECT_EQ(play(table, 0, 32, 66), after);
    clock.set(std::int64_t{1} << 40);  // years of audio later
    EXPECT_EQ(play(table, 0, 32, 67), before);
}

TEST_F(PolyNoteTableTest, NoteOffForAKeyHeldTwiceReleasesOnlyTheFirst) {
    Table table(8);
    const int first = play(table, 0, 8, 60, 3);
    const int second = play(table, 0, 8, 60, 3);
    const int otherLayer = play(table, 1, 8, 60, 3);

    EXPECT_EQ(release(table, 0, 60, 5), -1);  // another channel
    EXPECT_EQ(release(table, 0, 60, 3), first);
    EXPECT_EQ(table.getEntry(first).state, Table::kReleased);
    EXPECT_EQ(table.getEntry(first).velocity, 40);  // the release velocity
    EXPECT_EQ(table.getEntry(second).state, Table::kHeld);
    EXPECT_EQ(release(table, 0, 60, Table::kAnyChannel), second);
    EXPECT_EQ(release(table, 0, 60, 3), -1);
    EXPECT_EQ(table.getEntry(otherLayer).state, Table::kHeld);
    EXPECT_EQ(layers[0].voiceCount(), 2);
    EXPECT_EQ(layers[0].heldCount(), 0);
    EXPECT_EQ(table.heldCount(), 1u);
}

TEST_F(PolyNoteTableTest, ResetFreesEveryEntryAndZeroesEveryLayer) {
    Table table(8);
    play(table, 0, 8, 60, 2);
    play(table, 1, 8, 61, 2);
    const int killed = play(table, 2, 8, 62, 2);
    release(table, 1, 61, 2);
    table.killEntry(killed);

    table.reset();
    EXPECT_EQ(table.inUseCount(), 0u);
    EXPECT_EQ(table.heldCount(), 0u);
    for (const RecordingLayer& l : layers) {
        EXPECT_EQ(l.voiceCount(), 0);
        EXPECT_EQ(l.heldCount(), 0);
    }
    for (int i = 0; i < table.count(); ++i) {
        const Table::Entry& e = table.getEntry(i);
        EXPECT_EQ(e.state, Table::kFree);
        EXPECT_EQ(e.layer, -1);
        EXPECT_EQ(e.layerObject, nullptr);
        EXPECT_EQ(e.key, -1);
        EXPECT_EQ(e.startTime, -1);
    }
    EXPECT_EQ(table.getEntry(0).channel, 2);  // the channel stays
    int key = 0;
    EXPECT_EQ(table.findFirstOfLayer(0, key), Table::kNoneInUse);
}

TEST_F(PolyNoteTableTest, IterationVisitsTheLayersEntriesThatAreNotFree) {
    Table table(8);
    int key = 0;
    EXPECT_EQ(table.findFirstOfLayer(0, key), Table::kNoneInUse);

    const int a = play(table, 0, 8, 60);
    play(table, 1, 8, 61);
    const int b = play(table, 0, 8, 62);
    const int c = play(table, 0, 8, 63);
    release(table, 0, 62);
    table.killEntry(c);

    table.lock();
    EXPECT_EQ(table.findFirstOfLayer(0, key), a);
    EXPECT_EQ(key, 60);
    table.freeEntry(a);  // a voice that ends during the walk
    EXPECT_EQ(table.findNextOfLayer(0, key), b);
    EXPECT_EQ(key, 62);
    EXPECT_EQ(table.findNextOfLayer(0, key), c);
    EXPECT_EQ(table.findNextOfLayer(0, key), Table::kEnd);
    EXPECT_EQ(key, -1);
    EXPECT_EQ(table.findNextOfLayer(0, key), Table::kAfterEnd);
    EXPECT_EQ(table.findFirstOfLayer(2, key), Table::kEnd);
    table.unlock();
}

TEST_F(PolyNoteTableTest, LegatoStartAfterAnotherNoteOfTheLayerHeldOver30Ms) {
    struct Case {
        const char* name;
        std::int64_t gap;  // frames of 1 ms
        int secondLayer;
        int secondChannel;
        bool releaseFirst;
        bool legato;
    };
    const Case cases[] = {
        {"31 ms", 31, 0, 0, false, true},           {"30 ms", 30, 0, 0, false, false},
        {"other channel", 100, 0, 1, false, false}, {"other layer", 100, 1, 0, false, false},
        {"first released", 100, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(8);
        freshLayers();
        const int first = play(table, 0, 8, 60, 0);
        EXPECT_FALSE(table.getEntry(first).legatoStart);
        if (c.releaseFirst) release(table, 0, 60, 0, 0);
        const int second = play(table, c.secondLayer, 8, 64, c.secondChannel, c.gap);
        EXPECT_EQ(table.getEntry(second).legatoStart, c.legato);
    }
}

TEST_F(PolyNoteTableTest, OnlyHeldNoteFlagTellsWhetherTheChannelHoldsAnotherNote) {
    Table table(8);
    play(table, 0, 8, 60, 4);
    EXPECT_TRUE(layers[0].isOnlyHeldNote(4));
    play(table, 1, 8, 62, 4);  // any layer's held note counts
    EXPECT_FALSE(layers[1].isOnlyHeldNote(4));
    play(table, 0, 8, 64, 5);
    EXPECT_TRUE(layers[0].isOnlyHeldNote(5));
}

TEST_F(PolyNoteTableTest, MissingTableLayerObjectOrOutOfRangeIndexChangeNothingElse) {
    Table empty(0);
    EXPECT_FALSE(empty.isValid());
    bool retrigger = false;
    EXPECT_EQ(empty.allocate(0, &layers[0], 4, NoteC_c(60, 100, 0), retrigger, false), -1);
    EXPECT_EQ(empty.noteOff(0, NoteC_c(60, 0, 0)), -1);
    EXPECT_EQ(empty.findVoiceToSteal(0, 60, 0), -1);
    EXPECT_EQ(empty.freeOldestOfLayer(0, 3), -1);
    int key = 5;
    EXPECT_EQ(empty.findFirstOfLayer(0, key), Table::kAfterEnd);
    EXPECT_EQ(empty.freeEntry(3).state, Table::kFree);
    EXPECT_EQ(empty.killEntry(3).state, Table::kFree);
    EXPECT_EQ(empty.getNote(0).key, -1);
    EXPECT_EQ(layers[0].voiceCount(), 0);

    Table table(4);
    EXPECT_EQ(table.allocate(0, nullptr, 4, NoteC_c(60, 100, 0), retrigger, false), -1);
    table.startNote(0, nullptr, 1, NoteC_c(61, 100, 0));
    table.setState(2, Table::kHeld, nullptr);
    EXPECT_EQ(table.inUseCount(), 0u);
    EXPECT_EQ(table.getEntry(1).key, -1);

    const int v = play(table, 0, 4, 60);
    ASSERT_EQ(v, 0);
    EXPECT_EQ(&table.getEntry(-7), &table.getEntry(0));
    EXPECT_EQ(&table.getEntry(99), &table.getEntry(3));
    table.releaseEntry(-1, 10);  // clamped to entry 0
    EXPECT_EQ(table.getEntry(0).state, Table::kReleased);
    table.killEntry(99);  // entry 3 is free: it stays free
    EXPECT_EQ(table.getEntry(3).state, Table::kFree);
    EXPECT_EQ(table.freeEntry(-3).key, 60);  // entry 0, key kept for the caller
    EXPECT_EQ(table.inUseCount(), 0u);
    EXPECT_EQ(layers[0].voiceCount(), 0);
}

// Property: after any sequence of operations over several layers, the table's
// in-use and held counts and every layer's counts equal a recount of the
// entries; a note is dropped only when every voice is fading out; and right
// after a note starts its layer has no more sounding (not killed) voices than
// its limit.
TEST_F(PolyNoteTableTest, CountsMatchARecountAfterARandomSequence) {
    constexpr int kVoices = 6;
    Table table(kVoices);
    table.setClock(&clock);
    std::mt19937 random(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    auto recount = [&](int step) {
        unsigned inUse = 0;
        unsigned held = 0;
        int voices[3] = {};
        int heldOf[3] = {};
        for (int i = 0; i < kVoices; ++i) {
            const Table::Entry& e = table.getEntry(i);
            if (e.state == Table::kFree) continue;
            ++inUse;
            held += e.state == Table::kHeld;
            ASSERT_GE(e.layer, 0) << "step " << step;
            ASSERT_EQ(e.layerObject, &layers[e.layer]) << "step " << step;
            ++voices[e.layer];
            heldOf[e.layer] += e.state == Table::kHeld;
        }
        ASSERT_EQ(table.inUseCount(), inUse) << "step " << step;
        ASSERT_EQ(table.heldCount(), held) << "step " << step;
        for (int l = 0; l < 3; ++l) {
            ASSERT_EQ(layers[l].voiceCount(), voices[l]) << "step " << step << " layer " << l;
            ASSERT_EQ(layers[l].heldCount(), heldOf[l]) << "step " << step << " layer " << l;
        }
    };
    auto sounding = [&](int l) {
        int n = 0;
        for (int i = 0; i < kVoices; ++i) {
            const Table::Entry& e = table.getEntry(i);
            n += e.layer == l && (e.state == Table::kHeld || e.state == Table::kReleased);
        }
        return n;
    };
    auto allKilled = [&] {
        for (int i = 0; i < kVoices; ++i)
            if (table.getEntry(i).state != Table::kKilled) return false;
        return true;
    };

    int drops = 0;
    for (int step = 0; step < 20000; ++step) {
        clock.advance(pick(0, 3));  // equal frames happen
        const int l = pick(0, 2);
        const int op = pick(0, 99);
        if (op < 40) {
            const int limit = pick(0, 6);
            const bool pickedAllKilled = allKilled();
            bool retrigger = false;
            const NoteC_c note(pick(58, 66), pick(1, 127), pick(0, 2));
            const int v = table.allocate(l, &layers[l], limit, note, retrigger, pick(0, 1) == 1);
            ASSERT_EQ(v < 0, pickedAllKilled) << "step " << step;
            if (v >= 0) {
                ASSERT_EQ(table.getEntry(v).state, Table::kHeld);
                ASSERT_EQ(table.getEntry(v).key, note.key);
                ASSERT_LE(sounding(l), std::max(limit, 1)) << "step " << step;
            } else {
                ++drops;
            }
        } else if (op < 55) {
            table.noteOff(l, NoteC_c(pick(58, 66), 64, pick(0, 3) == 3 ? Table::kAnyChannel : pick(0, 2)));
        } else if (op < 65) {
            table.releaseEntry(pick(-2, kVoices + 1), 30);
        } else if (op < 85) {
            table.killEntry(pick(-2, kVoices + 1));
        } else if (op < 99) {
            table.freeEntry(pick(-2, kVoices + 1));
        } else {
            table.reset();
        }
        recount(step);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(drops, 0);  // the sequence did reach a pool of fading voices
}

}  // namespace
