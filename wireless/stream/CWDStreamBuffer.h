#pragma once
// The stream buffer between a stream source's process thread (the one
// producer) and the send loop (the one consumer): a byte ring holding the
// frames' bytes and a queue of their descriptors. The producer waits for
// room (ring space and the frame limit), the consumer for a frame; a flush
// drops everything and releases both until the buffer is enabled again.
//
// The consumer releases the frames it took in the order it took them; each
// frame's bytes stay in the ring until then.
#include "wireless/stream/WDStreamTypes.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

class CWDStreamBuffer {
public:
    CWDStreamBuffer(std::uint32_t capacityBytes, std::uint32_t frameLimit);
    CWDStreamBuffer(const CWDStreamBuffer&) = delete;
    CWDStreamBuffer& operator=(const CWDStreamBuffer&) = delete;

    // Lets frames in again after a flush.
    void Enable();
    // Drops every frame, empties the ring and stops the buffer: waiting
    // producers and consumers return false.
    void Flush();

    // Copies the frame's bytes into the ring and queues it; frame.bytes then
    // points at the copy. Waits for room; false at once for a frame that can
    // never fit (the whole ring or more), and false when the buffer is or
    // becomes stopped.
    bool QueueFrame(WDFrameDescriptor& frame);
    // The oldest frame; waits for one, false when the buffer is or becomes stopped.
    bool DequeueFrame(WDFrameDescriptor& frame);
    // Gives a dequeued frame's bytes back to the ring. A frame dropped by a
    // flush meanwhile is passed over.
    bool ReleaseFrame(const WDFrameDescriptor& frame);

    // Bytes of the frames queued or not yet released.
    std::uint32_t GetBufferedBytes();
    std::uint32_t GetQueuedFrames();
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(capacity_); }
    std::uint32_t FrameLimit() const { return frameLimit_; }

private:
    // Where the frame goes (the write position, or the start of the ring
    // when it wraps there); false while there is no room.
    bool FindRoomLocked(std::uint32_t size, size_t& at);

    struct FreeRing {
        void operator()(std::uint8_t* ring) const { std::free(ring); }
    };
    // Zeroed as allocated: a fresh ring's pages are only touched once frames
    // are written there, so a large ring costs nothing at construction.
    std::unique_ptr<std::uint8_t[], FreeRing> ring_;
    size_t capacity_ = 0;
    const std::uint32_t frameLimit_;
    size_t read_ = 0;
    size_t write_ = 0;
    std::uint32_t bytesInUse_ = 0;
    std::deque<WDFrameDescriptor> queue_;
    // Dequeued frames not released yet, oldest first.
    std::deque<WDFrameDescriptor> taken_;
    bool stopped_ = false;
    std::mutex lock_;
    std::condition_variable room_;
    std::condition_variable data_;
};
