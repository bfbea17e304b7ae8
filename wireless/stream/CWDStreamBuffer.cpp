/*
 * Hands frames from one thread to another through a byte ring, with blocking waits on both sides.
 * QueueFrame copies the bytes in, DequeueFrame moves the descriptor from queue_ to taken_, and
 * ReleaseFrame advances the read position past the frame. One mutex guards the positions, both
 * queues and the stop flag. Flush sets that flag, and both waits then fail until Enable clears it.
 */
#include "wireless/stream/CWDStreamBuffer.h"

#include <algorithm>
#include <cstring>

CWDStreamBuffer::CWDStreamBuffer(std::uint32_t capacityBytes, std::uint32_t frameLimit)
    : ring_(static_cast<std::uint8_t*>(std::calloc(capacityBytes, 1))), frameLimit_(frameLimit)
{
    // If the allocation fails, capacity_ stays 0 and QueueFrame refuses every frame, as no size is
    // below 0.
    if (ring_)
        capacity_ = capacityBytes;
}

void CWDStreamBuffer::Enable()
{
    std::lock_guard lock(lock_);
    stopped_ = false;
}

void CWDStreamBuffer::Flush()
{
    {
        std::lock_guard lock(lock_);
        queue_.clear();
        taken_.clear();
        if (ring_)
            std::memset(ring_.get(), 0, capacity_);
        read_ = write_ = 0;
        bytesInUse_ = 0;
        stopped_ = true;
    }
    room_.notify_all();
    data_.notify_all();
}

bool CWDStreamBuffer::FindRoomLocked(std::uint32_t size, size_t& at)
{
    if (queue_.size() >= frameLimit_)
        return false;
    // Nothing held: the next frame starts the ring afresh, so that any frame
    // smaller than the ring fits.
    if (queue_.empty() && taken_.empty())
        read_ = write_ = 0;
    // The write position never catches up with the read position: equal
    // positions mean an empty ring.
    if (write_ >= read_) {
        // A frame is never split across the end. With capacity 100, read_ 40 and write_ 80, a
        // frame of 30 would reach 110, so it goes to 0 (30 < 40) and write_ becomes 30. A next
        // frame of 10 has to wait, because 10 is not below 40 - 30.
        if (write_ + size < capacity_) {
            at = write_;
            return true;
        }
        if (size < read_) {
            at = 0;
            return true;
        }
        return false;
    }
    if (size < read_ - write_) {
        at = write_;
        return true;
    }
    return false;
}

bool CWDStreamBuffer::QueueFrame(WDFrameDescriptor& frame)
{
    // An empty ring takes any frame smaller than itself; nothing else ever fits.
    if (frame.size >= capacity_ || frameLimit_ == 0 || (frame.size > 0 && !frame.bytes))
        return false;
    std::unique_lock lock(lock_);
    size_t at = 0;
    // The pass that ends the wait also sets the position, and the lock stays held through the
    // copy, so the place found cannot change in between.
    room_.wait(lock, [&] { return stopped_ || FindRoomLocked(frame.size, at); });
    if (stopped_)
        return false;
    if (frame.size > 0)
        std::memcpy(ring_.get() + at, frame.bytes, frame.size);
    frame.bytes = ring_.get() + at;
    write_ = at + frame.size;
    bytesInUse_ += frame.size;
    queue_.push_back(frame);
    data_.notify_all();
    return true;
}

bool CWDStreamBuffer::DequeueFrame(WDFrameDescriptor& frame)
{
    std::unique_lock lock(lock_);
    data_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    if (stopped_)
        return false;
    frame = queue_.front();
    queue_.pop_front();
    taken_.push_back(frame);
    return true;
}

bool CWDStreamBuffer::ReleaseFrame(const WDFrameDescriptor& frame)
{
    {
        std::lock_guard lock(lock_);
        // A flush has emptied taken_, so a frame taken before it finds no match here and leaves
        // the positions alone.
        if (taken_.empty() || taken_.front().bytes != frame.bytes || taken_.front().size != frame.size)
            return true;
        taken_.pop_front();
        read_ = static_cast<size_t>(frame.bytes - ring_.get()) + frame.size;
        bytesInUse_ -= frame.size;
    }
    room_.notify_all();
    return true;
}

std::uint32_t CWDStreamBuffer::GetBufferedBytes()
{
    std::lock_guard lock(lock_);
    return bytesInUse_;
}

std::uint32_t CWDStreamBuffer::GetQueuedFrames()
{
    std::lock_guard lock(lock_);
    return static_cast<std::uint32_t>(queue_.size());
}
