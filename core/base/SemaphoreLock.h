#pragma once
// The host's one mutual-exclusion primitive: recursive for its owner thread,
// no time-out, not fair, released on the thread that acquired it. It counts
// its waiters itself and touches the kernel semaphore only under contention,
// so an uncontended acquire and release cost one atomic operation each.
#include <atomic>
#include <cstdint>
#include <semaphore.h>

class SemaphoreLock {
public:
    // Ready to use: free, with its semaphore made.
    SemaphoreLock();
    ~SemaphoreLock();
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

    // Close releases the semaphore before the lock's end (the destructor
    // does it otherwise); Create makes a closed lock usable again, free and
    // without owner. Neither may run while the lock is held or waited for.
    void Create();
    void Close();

    void Acquire();
    // Only by the owner; as often as it acquired.
    void Release();

    bool IsHeldByCurrentThread() const;

private:
    // Holder plus threads waiting for the lock, each nested acquisition of the
    // holder counted too.
    std::atomic<std::int32_t> waiters_{0};
    // Thread id of the holder, 0 when free.
    std::atomic<std::uint32_t> owner_{0};
    // Nested acquisitions of the holder; touched by the holder only.
    std::int32_t recursion_ = 0;
    // Initial count 0; one post wakes one waiter.
    sem_t semaphore_;
    bool semaphoreMade_ = false;
};

// Holds a lock for a scope. A null lock makes an empty guard that does nothing.
class SemaphoreLockGuard {
public:
    explicit SemaphoreLockGuard(SemaphoreLock* lock);
    explicit SemaphoreLockGuard(SemaphoreLock& lock) : SemaphoreLockGuard(&lock) {}
    ~SemaphoreLockGuard();
    SemaphoreLockGuard(const SemaphoreLockGuard&) = delete;
    SemaphoreLockGuard& operator=(const SemaphoreLockGuard&) = delete;

    // Releases early; the destructor then does nothing.
    void Release();

private:
    SemaphoreLock* lock_;
};
