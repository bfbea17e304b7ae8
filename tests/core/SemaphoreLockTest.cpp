/*
 * Exercises a recursive lock and its scope guard, from one thread and from several. Tests with a
 * waiter take the lock first, and the waiter publishes its thread id just before asking for it.
 * The main thread then polls /proc until that id sleeps, so a release is known to meet a blocked
 * thread. Results read while the waiter still runs are atomics; plain variables are read only
 * after join.
 */
#include "core/base/SemaphoreLock.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The scheduler state of one of this process's threads ('R' running, 'S' sleeping, ...).
char ThreadState(std::uint32_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself contain ')', so the last one counts. In "4242 (test) S"
    // it is at index 10 and the state at 12. An unreadable or short file gives '?', which keeps
    // the caller polling.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Returns once the thread sleeps in the kernel, i.e. blocks on the lock's semaphore.
void WaitUntilBlocked(const std::atomic<std::uint32_t>& tid)
{
    // Zero means the thread has not stored its id yet.
    while (tid.load() == 0)
        std::this_thread::yield();
    // There is no time limit, so the caller must already hold the lock the thread asks for.
    while (ThreadState(tid.load()) != 'S')
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(SemaphoreLock, IsFreeAtStartAndHeldByItsOwnerOnly)
{
    SemaphoreLock lock;
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
    lock.Acquire();
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    // Starts as the wrong answer, so the check fails unless the thread really writes false.
    bool heldElsewhere = true;
    std::thread([&] { heldElsewhere = lock.IsHeldByCurrentThread(); }).join();
    EXPECT_FALSE(heldElsewhere);
    lock.Release();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

TEST(SemaphoreLock, WaiterRunsOnlyAfterTheThirdRelease)
{
    SemaphoreLock lock;
    lock.Acquire();
    lock.Acquire();
    lock.Acquire();

    std::atomic<int> releases{0};
    std::atomic<int> releasesSeenByWaiter{-1};
    std::atomic<std::uint32_t> waiterTid{0};
    std::thread waiter([&] {
        waiterTid = Platform::CurrentThreadId();
        SemaphoreLockGuard guard(lock);
        releasesSeenByWaiter = releases.load();
    });
    WaitUntilBlocked(waiterTid);

    for (int level = 1; level <= 3; ++level) {
        EXPECT_EQ(releasesSeenByWaiter.load(), -1) << "the waiter ran while the lock was held " << 4 - level << " times";
        // Counted before the release: the waiter may run at once, and must read 3 after the last
        // one, not 2.
        releases = level;
        lock.Release();
    }
    waiter.join();
    EXPECT_EQ(releasesSeenByWaiter.load(), 3);
    EXPECT_FALSE(lock.IsHeldByCurrentThread());
}

TEST(SemaphoreLock, BlockedThreadGetsTheLockWhenTheHolderLeavesItsLastLevel)
{
    SemaphoreLock lock;
    std::atomic<bool> firstHolds{false};
    std::atomic<bool> secondGotIt{false};
    std::atomic<std::uint32_t> secondTid{0};

    lock.Acquire();
    std::thread second([&] {
        secondTid = Platform::CurrentThreadId();
        SemaphoreLockGuard guard(lock);
        secondGotIt = true;
        EXPECT_FALSE(firstHolds.load());
    });
    firstHolds = true;
    WaitUntilBlocked(secondTid);
    {
        SemaphoreLockGuard nested(lock); // a nested level on the holder never blocks
        EXPECT_FALSE(secondGotIt.load());
    }
    // Leaving the nested guard drops the depth from 2 to 1, which must not wake the waiter.
    EXPECT_FALSE(secondGotIt.load());
    // Cleared before the release because the second thread checks it as soon as it gets in.
    firstHolds = false;
    lock.Release();
    second.join();
    EXPECT_TRUE(secondGotIt.load());
}

TEST(SemaphoreLock, ContendingThreadsNeverOverlap)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    SemaphoreLock lock;
    long counter = 0; // guarded by lock only
    // Also protected by the lock alone; any value but 1 after the increment means two threads are
    // inside.
    int inside = 0;
    std::atomic<bool> overlapped{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SemaphoreLockGuard guard(lock);
                if (++inside != 1)
                    overlapped = true;
                // Rounds 0, 7, 14 and so on take a second level, so contention also meets nested
                // releases.
                if (i % 7 == 0) {
                    SemaphoreLockGuard nested(lock);
                    ++counter;
                } else {
                    ++counter;
                }
                --inside;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    // 8 * 20000 = 160000; a lost update would leave less.
    EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(SemaphoreLock, ClosedLockMadeAgainIsFreeAndBlocksWaiters)
{
    SemaphoreLock lock;
    lock.Close();
    lock.Close(); // closing twice is harmless
    lock.Create();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());

    // The new semaphore carries a contended hand-over.
    std::atomic<bool> waiterGotIt{false};
    std::atomic<std::uint32_t> waiterTid{0};
    lock.Acquire();
    std::thread waiter([&] {
        waiterTid = Platform::CurrentThreadId();
        SemaphoreLockGuard guard(lock);
        waiterGotIt = true;
    });
    WaitUntilBlocked(waiterTid);
    EXPECT_FALSE(waiterGotIt.load());
    lock.Release();
    waiter.join();
    EXPECT_TRUE(waiterGotIt.load());
}

TEST(SemaphoreLockGuard, EmptyGuardDoesNothing)
{
    SemaphoreLockGuard guard(nullptr);
    guard.Release();
}

TEST(SemaphoreLockGuard, EarlyReleaseLetsOthersInAndIsNotRepeated)
{
    SemaphoreLock lock;
    SemaphoreLockGuard guard(lock);
    guard.Release();
    EXPECT_FALSE(lock.IsHeldByCurrentThread());

    bool acquired = false;
    // If the early release had left the lock held, this thread would block and the join would not
    // return.
    std::thread([&] {
        SemaphoreLockGuard other(lock);
        acquired = true;
    }).join();
    EXPECT_TRUE(acquired);
    guard.Release();
    // The destructor must not release a second time: the lock stays usable.
    lock.Acquire();
    EXPECT_TRUE(lock.IsHeldByCurrentThread());
    lock.Release();
}

} // namespace
