// The effect slots' line-block pool: what the user-interface side keeps
// ready, what a take finds, and that a block given back dirty is clean when
// it is taken again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "product/EffectMemoryPool.h"
#include "product/Vesprain.h"

namespace {

constexpr int kDelay = 0;
constexpr int kFilter = 5;  // a kind without lines
constexpr std::size_t kFloats = 64;
constexpr float kFill = 1e-7f;

bool isClean(const float* block) {
    for (std::size_t i = 0; i < kFloats; ++i)
        if (block[i] != ((i & 1) ? -kFill : kFill)) return false;
    return true;
}

TEST(EffectMemoryPool, KeepsTheTargetReadyAndCountsATakeThatFindsNone) {
    EffectMemoryPool_c pool;
    pool.setLayout(kDelay, kFloats, kFill);
    pool.setLayout(kFilter, 0, 0.0f);
    pool.setTarget(kDelay, 2);
    pool.setTarget(kFilter, 3);
    pool.service();
    EXPECT_EQ(pool.blocks(kDelay), 2);
    EXPECT_EQ(pool.blocks(kFilter), 0);

    float* a = pool.take(kDelay);
    float* b = pool.take(kDelay);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(isClean(a));
    EXPECT_TRUE(isClean(b));
    EXPECT_EQ(pool.shortfalls(), 0u);
    // Both in slots: the target is met, a third take finds none.
    EXPECT_EQ(pool.take(kDelay), nullptr);
    EXPECT_EQ(pool.shortfalls(), 1u);
    EXPECT_TRUE(pool.wantsService());
    // A kind without lines never falls short.
    EXPECT_EQ(pool.take(kFilter), nullptr);
    EXPECT_EQ(pool.shortfalls(), 1u);
    pool.service();
    EXPECT_EQ(pool.blocks(kDelay), 2);
    EXPECT_EQ(pool.cleanBlocks(kDelay), 0);

    // A raised target is made by the next service, off the taking thread.
    pool.setTarget(kDelay, 3);
    pool.service();
    float* c = pool.take(kDelay);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(isClean(c));
    EXPECT_EQ(pool.blocks(kDelay), 3);
}

TEST(EffectMemoryPool, ABlockGivenBackDirtyIsCleanWhenTakenAgainAndTheSurplusIsFreed) {
    EffectMemoryPool_c pool;
    pool.setLayout(kDelay, kFloats, kFill);
    pool.setTarget(kDelay, 1);
    pool.service();
    float* a = pool.take(kDelay);
    ASSERT_NE(a, nullptr);
    for (std::size_t i = 0; i < kFloats; ++i) a[i] = 0.5f;
    pool.giveBack(kDelay, a);
    // Taken again before any service: cleared by the take.
    float* before = pool.take(kDelay, false);
    ASSERT_EQ(before, a);
    EXPECT_TRUE(isClean(before));
    for (std::size_t i = 0; i < kFloats; ++i) before[i] = 0.5f;
    pool.giveBack(kDelay, before);
    // Or cleared by the service.
    pool.service();
    float* again = pool.take(kDelay);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(isClean(again));
    pool.giveBack(kDelay, again);

    // No slot uses the kind any more: its memory goes.
    pool.setTarget(kDelay, 0);
    pool.service();
    EXPECT_EQ(pool.blocks(kDelay), 0);
    EXPECT_EQ(pool.take(kDelay, false), nullptr);

    // Made at once on the user-interface side, within the kind's limit.
    std::vector<float*> taken;
    for (int i = 0; i < EffectMemoryPool_c::kBlocks + 1; ++i) taken.push_back(pool.takeMade(kDelay));
    for (int i = 0; i < EffectMemoryPool_c::kBlocks; ++i) EXPECT_NE(taken[static_cast<std::size_t>(i)], nullptr);
    EXPECT_EQ(taken.back(), nullptr);
    EXPECT_EQ(pool.blocks(kDelay), EffectMemoryPool_c::kBlocks);
}

// A slot that gives its block back and takes one again on the audio thread
// (two quick program changes) always finds one, whenever the user-interface
// side's service runs: a block being cleared there is never out of reach.
TEST(EffectMemoryPool, ABlockGivenBackIsFoundWhileTheServiceClearsIt) {
    constexpr std::size_t kLarge = std::size_t(1) << 18;  // clearing takes a while
    EffectMemoryPool_c pool;
    pool.setLayout(kDelay, kLarge, kFill);
    pool.setTarget(kDelay, 1);
    pool.service();
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::thread userInterface([&] {
        while (!stop.load()) {
            started.fetch_add(1);
            pool.service();
        }
    });
    int missing = 0, dirty = 0;
    for (int round = 0; round < 200 && missing == 0; ++round) {
        float* block = pool.take(kDelay);
        if (!block) {
            ++missing;
            break;
        }
        if (block[0] != kFill || block[kLarge - 1] != -kFill) ++dirty;
        block[0] = block[kLarge - 1] = 0.5f;
        pool.giveBack(kDelay, block);
        // Taken again as soon as a service has begun.
        const int before = started.load();
        while (started.load() == before) std::this_thread::yield();
    }
    stop.store(true);
    userInterface.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(pool.shortfalls(), 0u);
    // What the race left over is trimmed back to the target.
    pool.service();
    EXPECT_EQ(pool.blocks(kDelay), 1);
}

}  // namespace

// The blocks kept for the next program: two layers' slots that trade their
// kinds need a clean block of each kind beside the two in the slots, though
// neither program uses more of a kind than the other; a slot that keeps its
// kind needs nothing more, and a program that leaves a layer alone asks
// nothing for it.
TEST(EffectMemoryPool, TheNextProgramFindsCleanBlocksForEverySlotThatChangesKind) {
    constexpr int kReverb = 6;
    Vesprain_c::SlotKinds current;
    current.fill(-1);
    current[0] = kDelay;
    current[1] = kReverb;
    current[4] = kReverb;
    Vesprain_c::SlotKinds next[3];
    for (auto& program : next) program.fill(-1);
    next[0][0] = kReverb;  // the two slots trade their kinds
    next[0][1] = kDelay;
    next[1][0] = kDelay;  // the same kinds where they are
    next[1][1] = kReverb;
    next[1][4] = kReverb;
    next[2][8] = kDelay;  // a third layer takes a delay
    next[2][9] = kDelay;
    int counts[VesprainInst_c::kKinds];
    effectLinesNeeded(current, next, 3, counts);
    EXPECT_EQ(counts[kDelay], 1 + 2);
    EXPECT_EQ(counts[kReverb], 2 + 1);
    EXPECT_EQ(counts[kFilter], 0);

    effectLinesNeeded(current, next + 1, 1, counts);
    EXPECT_EQ(counts[kDelay], 1);
    EXPECT_EQ(counts[kReverb], 2);
}
