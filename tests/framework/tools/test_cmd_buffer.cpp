#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "framework/tools/CmdBuffer.h"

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
    // Replace: only the newest host program change survives.
    queue.push(command('I', 0, 5), CmdBuffer_c::kReplace);
    queue.push(command('J', 1, 2), CmdBuffer_c::kAppend);
    queue.push(command('I', 0, 9), CmdBuffer_c::kReplace);
    BufferedCommand out;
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

    EXPECT_FALSE(queue.push(command(0), CmdBuffer_c::kAppend));
    EXPECT_FALSE(queue.push(command('S'), 7));
}

TEST(CmdBufferTest, PurgeBlanksInPlace) {
    CmdBuffer_c queue(8);
    queue.push(command('Q', 0, 60), CmdBuffer_c::kAppend);
    queue.push(command('X', 0, 61), CmdBuffer_c::kAppend);
    queue.purgeQueuedNotes();
    BufferedCommand out;
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 0);  // skipped by the executors
    ASSERT_TRUE(queue.pop(out));
    EXPECT_EQ(out.type, 'X');
}

// The sanitizer build reports a leak if a discard path forgets a text.
TEST(CmdBufferTest, OwnedTextsAreFreedOnEveryDiscardPath) {
    {
        CmdBuffer_c full(2);  // holds one command
        EXPECT_TRUE(full.push(ownedText("first"), CmdBuffer_c::kAppend));
        EXPECT_FALSE(full.push(ownedText("dropped when full"), CmdBuffer_c::kAppend));
        full.purgeType('P');  // blanked in place, text freed
        BufferedCommand out;
        ASSERT_TRUE(full.pop(out));
        EXPECT_EQ(out.type, 0);
        EXPECT_EQ(out.pointer1, nullptr);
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

}  // namespace
