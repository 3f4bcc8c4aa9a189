// The voices' comb rings: what the user-interface side makes for a wanted
// slot, what a take finds, and how rings come back and go once the slot is
// no longer wanted.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "product/VoiceRingPool.h"

namespace {

constexpr std::size_t kFloats = 64;
constexpr int kVoices = VoiceRingPool_c::kVoices;

TEST(VoiceRingPool, AWantedSlotOffersEveryVoiceARingOfItsOwn) {
    VoiceRingPool_c pool;
    pool.setLayout(kFloats);
    pool.setWanted(1, true);
    // Nothing before the user-interface side made it.
    EXPECT_EQ(pool.take(0, 1), nullptr);
    EXPECT_EQ(pool.shortfalls(), 1u);
    EXPECT_TRUE(pool.wantsService());
    pool.service();
    EXPECT_FALSE(pool.wantsService());
    EXPECT_EQ(pool.rings(), kVoices);
    std::set<float*> rings;
    for (int v = 0; v < kVoices; ++v) {
        float* ring = pool.take(v, 1);
        ASSERT_NE(ring, nullptr) << v;
        for (std::size_t i = 0; i < kFloats; ++i) ASSERT_EQ(ring[i], 0.0f) << v;
        rings.insert(ring);
    }
    EXPECT_EQ(rings.size(), static_cast<std::size_t>(kVoices));
    // Each voice's ring is its own: a second take finds none.
    EXPECT_EQ(pool.take(3, 1), nullptr);
    EXPECT_EQ(pool.shortfalls(), 2u);
    // The slot nobody wants has none, and its voices are asked for theirs.
    EXPECT_EQ(pool.take(3, 0, false), nullptr);
    EXPECT_FALSE(pool.releasing(1));
    EXPECT_TRUE(pool.releasing(0));
}

TEST(VoiceRingPool, RingsGoWhenTheSlotIsNoLongerWantedAndComeBackWhenItIsAgain) {
    VoiceRingPool_c pool;
    pool.setLayout(kFloats);
    pool.setWanted(0, true);
    pool.service();
    float* held = pool.take(5, 0);
    float* kept = pool.take(6, 0);
    ASSERT_TRUE(held && kept);

    // No longer wanted: every ring still offered goes, the two in voices stay.
    pool.setWanted(0, false);
    EXPECT_TRUE(pool.releasing(0));
    pool.service();
    EXPECT_EQ(pool.rings(), 2);
    pool.giveBack(5, 0, held);
    pool.service();
    EXPECT_EQ(pool.rings(), 1);

    // Wanted again before voice 6 gave its ring back: it keeps it, and the
    // others are made again; a ring given back meanwhile is offered again.
    pool.setWanted(0, true);
    pool.service();
    EXPECT_EQ(pool.rings(), kVoices);
    EXPECT_EQ(pool.take(6, 0), nullptr);
    pool.giveBack(6, 0, kept);
    pool.service();
    EXPECT_EQ(pool.take(6, 0), kept);

    // A new layout frees everything.
    pool.setLayout(2 * kFloats);
    EXPECT_EQ(pool.rings(), 0);
    EXPECT_EQ(pool.ringFloats(), 2 * kFloats);
}

// An audio thread whose voices take their rings, write into them and give
// them back when asked, while the user-interface side wants and unwants the
// slots and services: no ring is ever in two voices, every write lands in
// a ring that is still made, and once nobody wants the rings they all go.
TEST(VoiceRingPoolThreads, VoicesAndTheServiceNeverShareARing) {
    VoiceRingPool_c pool;
    pool.setLayout(kFloats);
    std::atomic<bool> done{false};
    std::atomic<int> doubled{0};
    std::vector<float*> held(static_cast<std::size_t>(VoiceRingPool_c::kSlots * kVoices), nullptr);
    std::thread audio([&] {
        for (int round = 0; !done.load() || round < 2000; ++round) {
            std::set<float*> seen;
            for (int s = 0; s < VoiceRingPool_c::kSlots; ++s)
                for (int v = 0; v < kVoices; ++v) {
                    float*& ring = held[static_cast<std::size_t>(s * kVoices + v)];
                    if (pool.releasing(s)) {
                        pool.giveBack(v, s, ring);
                        ring = nullptr;
                    } else if (!ring) {
                        ring = pool.take(v, s, false);
                    }
                    if (!ring) continue;
                    for (std::size_t i = 0; i < kFloats; ++i) ring[i] = static_cast<float>(round);
                    if (!seen.insert(ring).second) doubled.fetch_add(1);
                }
        }
    });
    for (int round = 0; round < 400; ++round) {
        pool.setWanted(round % 2, (round / 2) % 3 != 0);
        pool.service();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(doubled.load(), 0);
    pool.setWanted(0, false);
    pool.setWanted(1, false);
    pool.service();
    for (int s = 0; s < VoiceRingPool_c::kSlots; ++s)
        for (int v = 0; v < kVoices; ++v) pool.giveBack(v, s, held[static_cast<std::size_t>(s * kVoices + v)]);
    pool.service();
    EXPECT_EQ(pool.rings(), 0);
}

}  // namespace
