// Per-thread words without thread-local storage: each thread sees its own
// value, and a thread that sets its words back to 0 gives its slot back, so
// that threads coming and going never run the table out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"

namespace {

TEST(ThreadWordTest, EachThreadSeesItsOwnRole) {
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const auto role = t % 2 == 0 ? os::ThreadRole::Audio : os::ThreadRole::UserInterface;
            const os::ThreadRoleScope scope(role);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 1000; ++i)
                if (os::currentThreadRole() != role) mismatches.fetch_add(1);
        });
    while (ready.load() < kThreads) std::this_thread::yield();
    EXPECT_EQ(os::currentThreadRole(), os::ThreadRole::Other);
    go.store(true);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ThreadWordTest, ThreadsThatComeAndGoNeverRunTheTableOut) {
    // Many more threads than slots, each marking itself for a call and
    // returning to no role, as a host's short-lived threads do.
    int kept = 0;
    for (int t = 0; t < 4 * os::ThreadWord::kSlots; ++t) {
        std::thread([&kept] {
            const os::ThreadRoleScope scope(os::ThreadRole::Audio);
            if (os::isAudioThread()) ++kept;
        }).join();
    }
    EXPECT_EQ(kept, 4 * os::ThreadWord::kSlots);
    // Nested scopes restore the role before them.
    {
        const os::ThreadRoleScope outer(os::ThreadRole::UserInterface);
        {
            const os::ThreadRoleScope inner(os::ThreadRole::Audio);
            EXPECT_TRUE(os::isAudioThread());
        }
        EXPECT_TRUE(os::isUserInterfaceThread());
    }
    EXPECT_EQ(os::currentThreadRole(), os::ThreadRole::Other);
}

}  // namespace
