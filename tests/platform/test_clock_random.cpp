#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Random.h"

namespace {

TEST(Clock, ManualClockReplacesTimeAndSleep) {
    os::ManualClock clock(1000);
    {
        os::ScopedClockSource installed(clock);
        EXPECT_EQ(os::monotonicMs(), 1000u);
        os::sleepMs(250);  // advances instead of blocking
        EXPECT_EQ(os::monotonicMs(), 1250u);
        clock.advance(0x100000000ull);  // past the 32-bit range
        EXPECT_EQ(os::monotonicMs(), 1250u + 0x100000000ull);
    }
    const std::uint64_t a = os::monotonicMs();
    os::sleepMs(2);
    const std::uint64_t b = os::monotonicMs();
    EXPECT_GE(b, a + 1);  // back on the system clock, which moves while sleeping
    EXPECT_GT(os::wallClockSeconds(), 1600000000u);
}

constexpr int kDraws = 1 << 20;

TEST(Random, CoversExactlyZeroTo32767Uniformly) {
    os::seedRandom(12345);
    std::vector<int> histogram(32768, 0);
    for (int i = 0; i < kDraws; ++i) {
        const int r = os::random15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        ++histogram[static_cast<std::size_t>(r)];
    }
    EXPECT_EQ(std::count(histogram.begin(), histogram.end(), 0), 0);  // every value, 0 and 32767 included

    // Eighths of the range and each single bit are balanced within 2 %.
    std::array<int, 8> eighths{};
    std::array<int, 15> bitsSet{};
    for (int v = 0; v < 32768; ++v) {
        eighths[static_cast<std::size_t>(v >> 12)] += histogram[static_cast<std::size_t>(v)];
        for (int bit = 0; bit < 15; ++bit)
            if (v & (1 << bit)) bitsSet[static_cast<std::size_t>(bit)] += histogram[static_cast<std::size_t>(v)];
    }
    for (int count : eighths) EXPECT_NEAR(count, kDraws / 8, kDraws / 8 / 50);
    for (int count : bitsSet) EXPECT_NEAR(count, kDraws / 2, kDraws / 2 / 50);
}

TEST(Random, SeedRepeatsTheSequence) {
    os::seedRandom(7);
    std::vector<int> first(64);
    for (int& r : first) r = os::random15();
    os::seedRandom(7);
    for (int r : first) EXPECT_EQ(os::random15(), r);
    os::seedRandom(8);
    std::vector<int> other(64);
    for (int& r : other) r = os::random15();
    EXPECT_NE(first, other);
}

// A skip of n lands where n draws land, past the counter's wrap too.
TEST(Random, SkipMovesOnAsThatManyDraws) {
    for (std::uint32_t n : {0u, 1u, 5u, 1000u, 70001u}) {
        SCOPED_TRACE(n);
        os::seedRandom(11);
        for (std::uint32_t i = 0; i < n; ++i) os::random15();
        std::vector<int> drawn(8);
        for (int& r : drawn) r = os::random15();
        os::seedRandom(11);
        os::skipRandom(n);
        for (int r : drawn) EXPECT_EQ(os::random15(), r);
    }
}

// Concurrent callers share one sequence without losing or repeating a draw:
// together they produce exactly the draws of one thread.
TEST(Random, ConcurrentDrawsPartitionTheSequence) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50000;
    os::seedRandom(99);
    std::vector<int> sequential(kThreads * kPerThread);
    for (int& r : sequential) r = os::random15();

    os::seedRandom(99);
    std::vector<std::vector<int>> perThread(kThreads, std::vector<int>(kPerThread));
    std::vector<std::thread> threads;
    for (auto& draws : perThread)
        threads.emplace_back([&draws] {
            for (int& r : draws) r = os::random15();
        });
    for (auto& t : threads) t.join();

    std::vector<int> concurrent;
    for (const auto& draws : perThread) concurrent.insert(concurrent.end(), draws.begin(), draws.end());
    std::sort(sequential.begin(), sequential.end());
    std::sort(concurrent.begin(), concurrent.end());
    EXPECT_EQ(concurrent, sequential);
}

}  // namespace
