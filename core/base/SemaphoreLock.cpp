#include "core/base/SemaphoreLock.h"

#include "platform/Thread.h"

#include <cassert>
#include <cerrno>

SemaphoreLock::SemaphoreLock()
{
    Create();
}

SemaphoreLock::~SemaphoreLock()
{
    Close();
}

void SemaphoreLock::Create()
{
    assert(waiters_.load(std::memory_order_relaxed) == 0);
    Close();
    waiters_.store(0, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    recursion_ = 0;
    semaphoreMade_ = sem_init(&semaphore_, 0, 0) == 0;
}

void SemaphoreLock::Close()
{
    assert(waiters_.load(std::memory_order_relaxed) == 0);
    if (semaphoreMade_) {
        sem_destroy(&semaphore_);
        semaphoreMade_ = false;
    }
}

void SemaphoreLock::Acquire()
{
    const std::uint32_t self = Platform::CurrentThreadId();
    // acq_rel: a thread that finds the lock free synchronises with the
    // release of the previous holder through this counter.
    if (waiters_.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) {
        // Only this thread can have stored its own id, so a relaxed read
        // tells reliably whether it holds the lock already.
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++recursion_;
            return;
        }
        while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
        }
    }
    owner_.store(self, std::memory_order_relaxed);
    ++recursion_;
}

void SemaphoreLock::Release()
{
    assert(IsHeldByCurrentThread());
    const bool last = --recursion_ == 0;
    if (last)
        owner_.store(0, std::memory_order_relaxed);
    // Somebody else counted in: hand the lock to one waiter, but only when
    // the holder has left its last level.
    if (waiters_.fetch_sub(1, std::memory_order_acq_rel) != 1 && last)
        sem_post(&semaphore_);
}

bool SemaphoreLock::IsHeldByCurrentThread() const
{
    return owner_.load(std::memory_order_relaxed) == Platform::CurrentThreadId();
}

SemaphoreLockGuard::SemaphoreLockGuard(SemaphoreLock* lock) : lock_(lock)
{
    if (lock_)
        lock_->Acquire();
}

SemaphoreLockGuard::~SemaphoreLockGuard()
{
    Release();
}

void SemaphoreLockGuard::Release()
{
    if (lock_) {
        lock_->Release();
        lock_ = nullptr;
    }
}
