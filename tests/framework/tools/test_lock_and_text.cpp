/*
 * Checks the recursive lock with its null-tolerant free functions, the fixed-size text holder and
 * the guarded division. The lock tests share a helper that tries the lock from a second thread,
 * since the owner's own attempt would succeed anyway. The text and division tests need no shared
 * state and work on return values and contents alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "framework/tools/Lock.h"
#include "framework/tools/NormString.h"
#include "framework/tools/SafeDivide.h"

namespace {

bool tryLockFromOtherThread(Lock_c& lock) {
    bool taken = false;
    // The thread that took the lock also has to release it. The join comes before the return, so
    // "taken" is settled when it is read.
    std::thread([&] {
        taken = lock.tryLock();
        if (taken) lock.unlock();
    }).join();
    return taken;
}

TEST(Lock, IsRecursiveAndExcludesOtherThreads) {
    Lock_c lock;
    EXPECT_TRUE(lock.lock());
    EXPECT_TRUE(lock.tryLock());  // the owner may lock again
    acquireLock(&lock);
    EXPECT_FALSE(tryLockFromOtherThread(lock));
    // Three acquisitions are open at this point; this release and the next leave one, which still
    // has to keep other threads out.
    releaseLock(&lock);
    lock.unlock();
    EXPECT_FALSE(tryLockFromOtherThread(lock));  // still held once
    lock.unlock();
    EXPECT_TRUE(tryLockFromOtherThread(lock));

    acquireLock(nullptr);
    releaseLock(nullptr);
}

TEST(Lock, ProcessWideLockExistsAndIsShared) {
    Lock_c* lock = processWideLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock, processWideLock());
    Lock_c* fromOtherThread = nullptr;
    std::thread([&] { fromOtherThread = processWideLock(); }).join();
    EXPECT_EQ(fromOtherThread, lock);
    acquireLock(lock);
    EXPECT_FALSE(tryLockFromOtherThread(*lock));
    releaseLock(lock);
}

TEST(NormString, HoldsTextUpToCapacityWithoutCutting) {
    NormString_c text;
    EXPECT_STREQ(text.c_str(), "");
    const std::string longest(NormString_c::kCapacity - 1, 'a');
    EXPECT_TRUE(text.set(longest.c_str()));
    EXPECT_EQ(text.c_str(), longest);
    // Source and destination are the same buffer here, so set() must not clear it before reading.
    EXPECT_TRUE(text.set(text.c_str()));  // from itself
    EXPECT_EQ(text.c_str(), longest);

    const std::string tooLong(NormString_c::kCapacity, 'b');
    EXPECT_FALSE(text.set(tooLong.c_str()));
    // A refused text leaves the holder empty, neither cut nor with its former content.
    EXPECT_STREQ(text.c_str(), "");

    EXPECT_TRUE(text.set("/tmp/x.fxp"));
    EXPECT_TRUE(text.set(nullptr));
    EXPECT_STREQ(text.data(), "");
}

TEST(SafeDivide, ZeroOrNaNDivisorGivesTheLargeConstant) {
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    // The constant is positive whatever the signs of the operands.
    EXPECT_EQ(safeDivide(1.0f, 0.0f), 1e9f);
    EXPECT_EQ(safeDivide(1.0f, -0.0f), 1e9f);
    EXPECT_EQ(safeDivide(-5.0f, nanF), 1e9f);
    EXPECT_EQ(safeDivide(6.0f, -3.0f), -2.0f);
    EXPECT_TRUE(std::isnan(safeDivide(nanF, 2.0f)));  // only the divisor is guarded

    EXPECT_EQ(safeDivideDouble(3.0, 0.0), 999999999.9);
    EXPECT_EQ(safeDivideDouble(3.0, -0.0), 999999999.9);
    EXPECT_EQ(safeDivideDouble(3.0, nanD), 999999999.9);
    EXPECT_EQ(safeDivideDouble(1.0, 4.0), 0.25);
}

}  // namespace
