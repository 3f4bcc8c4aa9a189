#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/tools/CmdBuffer.h"
#include "framework/tools/MpscRing.h"

namespace {

BufferedCommand command(char type, int a = 0, int b = 0) {
    BufferedCommand c;
    c.type = type;
    c.a = static_cast<std::int16_t>(a);
    c.b = static_cast<std::int16_t>(b);
    return c;
}

BufferedCommand ownedText(const char* text) {
    BufferedCommand c = command('P');
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    c.pointer1 = copy;
    c.ownsText = true;
    return c;
}

TEST(CmdBufferTest, HoldsCapacityMinusOneCommands) {
    CmdBuffer_c queue(640);
    for (int i = 0; i < 639; ++i) ASSERT_TRUE(queue.push(command('S', i), CmdBuffer_c::kAppend)) << i;
    EXPECT_FALSE(queue.push(command('S', 639), CmdBuffer_c::kAppend));
    EXPECT_EQ(queue.size(), 639);
    // Order is kept across the wrap of the indexes.
    BufferedCommand out;
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(queue.pop(out));
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(queue.push(command('T', i), CmdBuffer_c::kAppend));
    for (int i = 300; i < 639; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out.a, i);
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out.type, 'T');
        EXPECT_EQ(out.a, i);
    }
    EXPECT_FALSE(queue.pop(out));
}

TEST(CmdBufferTest, PushModes) {
    CmdBuffer_c queue(16);
    BufferedCommand out;
    // Replace: an equal command waiting before another one goes, and the
    // newest waits at the end.
    queue.push(command('I', 0, 5), CmdBuffer_c::kReplace);
    queue.push(command('J', 1, 2), CmdBuffer_c::kAppend);
    queue.push(command('I', 0, 9), CmdBuffer_c::kReplace);
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 'J');
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 'I');
    EXPECT_EQ(out.b, 9);
    EXPECT_FALSE(queue.pop(out));

    // Unique: not added when equal to the oldest queued one either.
    queue.push(command('S', 2), CmdBuffer_c::kAppend);
    queue.push(command('Y', -1, -1), CmdBuffer_c::kAppend);
    EXPECT_TRUE(queue.push(command('S', 2), CmdBuffer_c::kUnique));
    EXPECT_EQ(queue.size(), 2);
    EXPECT_TRUE(queue.contains(command('S', 2)));
    queue.removeEqual(command('S', 2));
    EXPECT_FALSE(queue.contains(command('S', 2)));
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 'Y');

    EXPECT_FALSE(queue.push(command(0), CmdBuffer_c::kAppend));
    EXPECT_FALSE(queue.push(command('S'), 7));
}

// Repeats fold into the command already waiting: however many come before
// the consumer reads, the queue keeps room for the next different command.
TEST(CmdBufferTest, RepeatsNeverFillTheQueue) {
    for (const int mode : {CmdBuffer_c::kUnique, CmdBuffer_c::kReplace}) {
        CmdBuffer_c queue(640);
        queue.push(command('A'), CmdBuffer_c::kAppend);
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(queue.push(command('R', 1, 2), mode)) << "mode " << mode << ", " << i;
        EXPECT_TRUE(queue.push(command('Z'), CmdBuffer_c::kAppend)) << "mode " << mode;
        EXPECT_EQ(queue.refusals(), 0u);
        BufferedCommand out;
        std::string order;
        while (queue.pop(out)) order += out.type;
        EXPECT_EQ(order, "ARZ") << "mode " << mode;
    }
}

TEST(CmdBufferTest, AFullQueueCountsEveryRefusedPush) {
    CmdBuffer_c queue(4);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.push(command('S', i), CmdBuffer_c::kAppend));
    EXPECT_FALSE(queue.push(command('S', 3), CmdBuffer_c::kAppend));
    EXPECT_FALSE(queue.push(command('T'), CmdBuffer_c::kUnique));
    EXPECT_FALSE(queue.push(command('U'), CmdBuffer_c::kReplace));
    EXPECT_TRUE(queue.push(command('S', 0), CmdBuffer_c::kUnique));  // folds into the waiting one
    EXPECT_EQ(queue.refusals(), 3u);
}

TEST(CmdBufferTest, PurgedCommandsArePassedOver) {
    CmdBuffer_c queue(8);
    queue.push(command('Q', 0, 60), CmdBuffer_c::kAppend);
    queue.push(command('X', 0, 61), CmdBuffer_c::kAppend);
    queue.push(command('Q', 0, 62), CmdBuffer_c::kAppend);
    queue.purgeQueuedNotes();
    BufferedCommand out;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 'X');
    EXPECT_FALSE(queue.pop(out));
}

// The sanitizer build reports a leak if a discard path forgets a text.
TEST(CmdBufferTest, OwnedTextsAreFreedOnEveryDiscardPath) {
    {
        CmdBuffer_c full(3);  // holds two commands
        EXPECT_TRUE(full.push(ownedText("first"), CmdBuffer_c::kAppend));
        EXPECT_TRUE(full.push(ownedText("also"), CmdBuffer_c::kAppend));
        EXPECT_FALSE(full.push(ownedText("dropped when full"), CmdBuffer_c::kAppend));
        full.purgeType('P');  // blanked in place, texts freed
        BufferedCommand out;
        EXPECT_FALSE(full.pop(out));
        EXPECT_TRUE(full.push(ownedText("second"), CmdBuffer_c::kAppend));
        full.removeEqual(command('Q'));
        full.clear();
    }
    {
        CmdBuffer_c queue(8);
        queue.push(ownedText("queued"), CmdBuffer_c::kAppend);
        BufferedCommand out;
        ASSERT_TRUE(queue.pop(out));
        EXPECT_STREQ(static_cast<char*>(out.pointer1), "queued");
        out.releaseText();
        queue.push(ownedText("destroyed with the queue"), CmdBuffer_c::kAppend);
        BufferedCommand bad = ownedText("refused mode");
        EXPECT_FALSE(queue.push(bad, 9));
    }
}

TEST(CmdBufferTest, ConcurrentProducersLoseNothingThatFits) {
    CmdBuffer_c queue(640);
    constexpr int kPerThread = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t)
        producers.emplace_back([&queue, t] {
            for (int i = 0; i < kPerThread; ++i) queue.push(command('S', t, i), CmdBuffer_c::kAppend);
        });
    int popped = 0;
    std::vector<int> lastSeen(3, -1);
    while (popped < 3 * kPerThread) {
        BufferedCommand out;
        if (!queue.pop(out)) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_GT(out.b, lastSeen[static_cast<std::size_t>(out.a)]);  // per-producer order kept
        lastSeen[static_cast<std::size_t>(out.a)] = out.b;
        ++popped;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(popped, 3 * kPerThread);
}

// ---------------------------------------------------------------- the ring

TEST(MpscRingTest, FullEmptyAndOrderAcrossManyWraps) {
    MpscRing<int> ring(5);
    int out = -1;
    EXPECT_FALSE(ring.pop(out));
    int next = 0, expected = 0;
    for (int round = 0; round < 7; ++round) {
        // Fill up (the ring is empty at a different cell every round) ...
        while (ring.push(next)) ++next;
        EXPECT_EQ(ring.size(), 5u);
        // ... and take back a varying part of it, in order.
        for (int i = 0; i < 2 + round % 3; ++i) {
            ASSERT_TRUE(ring.pop(out));
            EXPECT_EQ(out, expected++);
        }
    }
    while (ring.pop(out)) EXPECT_EQ(out, expected++);
    EXPECT_EQ(expected, next);
    EXPECT_EQ(ring.size(), 0u);
}

// A record found waiting is changed in place where it waits; once popped,
// visitAt finds nothing there, also when the cell holds a later round.
TEST(MpscRingTest, VisitAtFindsOnlyTheRecordStillWaiting) {
    MpscRing<int> ring(2);
    std::size_t first = 0, second = 0;
    ASSERT_TRUE(ring.push(10, &first));
    ASSERT_TRUE(ring.push(20, &second));
    EXPECT_TRUE(ring.visitAt(second, [](int& v) {
        v = 21;
        return true;
    }));
    int out = 0;
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, 10);
    ASSERT_TRUE(ring.push(30));  // the first cell's next round
    EXPECT_FALSE(ring.visitAt(first, [](int&) { return true; }));
    ASSERT_TRUE(ring.pop(out));
    EXPECT_EQ(out, 21);
}

// Producers push, other threads rewrite waiting records in place, one
// consumer pops, all at once: every record arrives once, in its producer's
// order, whole (its two halves agree), and rewritten or as pushed. The
// thread-sanitizer build sees every cell handed over in order.
TEST(MpscRingTest, ManyProducersAndVisitorsWithOneConsumer) {
    struct Record {
        int producer = -1;
        int serial = -1;
        int check = 0;  // producer * 100000 + serial, negated by a visitor
    };
    MpscRing<Record> ring(64);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&ring, p] {
            for (int i = 0; i < kPerProducer;)
                if (ring.push(Record{p, i, p * 100000 + i}))
                    ++i;
                else
                    std::this_thread::yield();
        });
    for (int v = 0; v < 2; ++v)
        threads.emplace_back([&] {
            while (producing.load())
                ring.visitWaiting([](Record& r, std::size_t) {
                    if (r.check > 0) r.check = -r.check;
                    return false;
                });
        });
    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool whole = true, ordered = true;
    while (received < kProducers * kPerProducer) {
        Record r;
        if (!ring.pop(r)) {
            std::this_thread::yield();
            continue;
        }
        ++received;
        whole = whole && r.producer >= 0 && r.producer < kProducers &&
                (r.check == r.producer * 100000 + r.serial || r.check == -(r.producer * 100000 + r.serial));
        if (!whole) break;
        ordered = ordered && r.serial == next[static_cast<std::size_t>(r.producer)]++;
    }
    producing.store(false);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received, kProducers * kPerProducer);
    EXPECT_EQ(ring.size(), 0u);
}

}  // namespace
