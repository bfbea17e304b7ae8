// The stream buffer: where frames go in the ring, when the producer waits,
// what can never fit, flush and enable, and one producer with one consumer
// on threads of their own.
#include "wireless/stream/CWDStreamBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace {

// A Waits has to be followed later in the script by Joined or JoinedRefused, since those two join
// the producer thread.
enum class Op {
    Queue,         // queued at once, at the offset
    Refused,       // refused at once
    Take,          // dequeued, from the offset, with its bytes intact
    TakeRefused,   // dequeue refused
    Release,       // the oldest frame taken goes back
    Flush,
    Enable,
    Waits,         // queued on a producer thread, which must wait
    Joined,        // that producer got its frame in, at the offset
    JoinedRefused, // that producer was refused
};

struct Step {
    Op op;
    std::uint32_t size = 0;
    // Counted from the start of the ring; read for Queue, Take and Joined and ignored for the
    // other steps.
    std::int64_t at = 0;
};

struct Case {
    const char* name;
    std::uint32_t capacity, limit;
    std::vector<Step> steps;
    // Frames taken but not released still count: the first case takes all its frames, releases
    // none and ends with 10 + 20 + 33 = 63.
    std::uint32_t bufferedAfter;
};

Step Queue(std::uint32_t size, std::int64_t at) { return {Op::Queue, size, at}; }
Step Refused(std::uint32_t size) { return {Op::Refused, size}; }
Step Take(std::int64_t at) { return {Op::Take, 0, at}; }
Step Waits(std::uint32_t size) { return {Op::Waits, size}; }
Step Joined(std::int64_t at) { return {Op::Joined, 0, at}; }
constexpr Step kTakeRefused{Op::TakeRefused};
constexpr Step kRelease{Op::Release};
constexpr Step kFlush{Op::Flush};
constexpr Step kEnable{Op::Enable};
constexpr Step kJoinedRefused{Op::JoinedRefused};

// Runs a case's steps; each frame's bytes hold the number of its step.
class Script {
public:
    explicit Script(const Case& c) : c_(c), buffer_(c.capacity, c.limit) {}

    // An ASSERT that fails in RunStep ends that step alone. The loop goes on, so a later Joined
    // still joins its thread.
    void Run()
    {
        for (size_t i = 0; i < c_.steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << c_.name << ", step " << i);
            RunStep(c_.steps[i], static_cast<std::uint8_t>(i + 1));
        }
        EXPECT_EQ(buffer_.GetBufferedBytes(), c_.bufferedAfter) << c_.name;
    }

private:
    void RunStep(const Step& step, std::uint8_t mark)
    {
        switch (step.op) {
        case Op::Queue: {
            WDFrameDescriptor frame = Frame(step.size, mark);
            ASSERT_TRUE(buffer_.QueueFrame(frame));
            // QueueFrame has pointed frame.bytes at the frame's place in the ring, so the offset
            // can be read from the descriptor.
            ExpectAt(frame, step.at);
            queued_.push_back(mark);
            break;
        }
        case Op::Refused: {
            WDFrameDescriptor frame = Frame(step.size, mark);
            EXPECT_FALSE(buffer_.QueueFrame(frame));
            break;
        }
        case Op::Take: {
            WDFrameDescriptor frame;
            ASSERT_TRUE(buffer_.DequeueFrame(frame));
            ExpectAt(frame, step.at);
            ASSERT_FALSE(queued_.empty());
            // The front of queued_ is the mark of the oldest frame still in the buffer, so this
            // checks the order of the frames as well as their bytes.
            for (std::uint32_t b = 0; b < frame.size; ++b)
                ASSERT_EQ(frame.bytes[b], queued_.front()) << "byte " << b;
            queued_.pop_front();
            // The descriptor is kept because a later Release hands it back, possibly after other
            // steps have run.
            taken_.push_back(frame);
            break;
        }
        case Op::TakeRefused: {
            WDFrameDescriptor frame;
            EXPECT_FALSE(buffer_.DequeueFrame(frame));
            break;
        }
        case Op::Release:
            ASSERT_FALSE(taken_.empty());
            EXPECT_TRUE(buffer_.ReleaseFrame(taken_.front()));
            taken_.pop_front();
            break;
        case Op::Flush:
            buffer_.Flush();
            // The flush drops the frames not yet taken, so their marks go too. taken_ stays, which
            // lets a script release a frame from before the flush.
            queued_.clear();
            break;
        case Op::Enable:
            buffer_.Enable();
            break;
        case Op::Waits:
            // The thread works on waiting_ itself, so the steps leave it alone until the join. One
            // Waits per script: producerDone_ is not set back to false.
            waiting_ = Frame(step.size, mark);
            producer_ = std::thread([this] {
                queuedByProducer_ = buffer_.QueueFrame(waiting_);
                producerDone_ = true;
            });
            // Nothing has changed yet that could let it in.
            EXPECT_FALSE(producerDone_.load());
            // The mark joins queued_ at Joined, not here, because the frame is not in the ring
            // yet.
            waitingMark_ = mark;
            break;
        case Op::Joined:
            producer_.join();
            ASSERT_TRUE(queuedByProducer_);
            ExpectAt(waiting_, step.at);
            queued_.push_back(waitingMark_);
            break;
        case Op::JoinedRefused:
            // The result does not depend on timing: a producer that reaches QueueFrame after the
            // flush is refused too, as the buffer has not been enabled again.
            producer_.join();
            EXPECT_FALSE(queuedByProducer_);
            break;
        }
    }

    WDFrameDescriptor Frame(std::uint32_t size, std::uint8_t mark)
    {
        // The source bytes live as long as the script, because a waiting producer may read them
        // after the step that made them has returned.
        bytes_.emplace_back(size, mark);
        WDFrameDescriptor frame;
        frame.size = size;
        frame.bytes = bytes_.back().data();
        return frame;
    }

    // Offsets count from the first frame queued, which starts the ring.
    void ExpectAt(const WDFrameDescriptor& frame, std::int64_t at)
    {
        // The first frame queued defines offset 0, so a script has to expect its first frame
        // there.
        if (!ringStart_)
            ringStart_ = frame.bytes;
        EXPECT_EQ(frame.bytes - ringStart_, at);
    }

    const Case& c_;
    CWDStreamBuffer buffer_;
    std::deque<std::vector<std::uint8_t>> bytes_;
    std::deque<std::uint8_t> queued_;
    std::deque<WDFrameDescriptor> taken_;
    const std::uint8_t* ringStart_ = nullptr;
    std::thread producer_;
    WDFrameDescriptor waiting_;
    std::uint8_t waitingMark_ = 0;
    // Plain because it is read after the join; producerDone_ is atomic because it is read while
    // the thread may be running.
    bool queuedByProducer_ = false;
    std::atomic<bool> producerDone_{false};
};

TEST(StreamBuffer, FramesGoWhereTheRingHasRoomAndWaitOrAreRefusedOtherwise)
{
    // For example, the waiting wrap: after two frames of 40, 20 bytes are left at the end, too few
    // for 39. Taking the first frame frees nothing; releasing it opens bytes 0 to 39, so the frame
    // lands at 0 and 40 + 39 = 79 bytes stay buffered.
    const Case cases[] = {
        {"frames follow one another up to just short of the end", 64, 14,
         {Queue(10, 0), Queue(20, 10), Queue(33, 30), Take(0), Take(10), Take(30)}, 63},
        {"a frame that does not fit at the end goes to the start, before the read position", 100, 14,
         {Queue(40, 0), Queue(40, 40), Take(0), kRelease, Queue(30, 0), Take(40), Take(0)}, 70},
        {"a wrap waits for the bytes before the read position to be released", 100, 14,
         {Queue(40, 0), Queue(40, 40), Take(0), Waits(39), kRelease, Joined(0), Take(40), Take(0)}, 79},
        {"at the frame limit a frame waits until one is released", 100, 2,
         {Queue(10, 0), Queue(10, 10), Waits(10), Take(0), kRelease, Joined(20), Take(10), Take(20)}, 20},
        {"an empty ring whose positions sit mid-ring starts again at the start", 100, 14,
         {Queue(60, 0), Take(0), kRelease, Queue(70, 0), Take(0)}, 70},
        {"a frame of the whole ring or more can never fit and is refused at once", 100, 14,
         {Refused(100), Refused(101), Queue(99, 0)}, 99},
        {"without a frame limit nothing ever fits", 100, 0, {Refused(1)}, 0},
        {"after a flush frames are refused both ways until Enable", 100, 14,
         {Queue(10, 0), Queue(10, 10), kFlush, Refused(10), kTakeRefused, kEnable, Queue(10, 0), Take(0)}, 10},
        {"a waiting producer is refused at a flush", 100, 1, {Queue(10, 0), Waits(10), kFlush, kJoinedRefused}, 0},
        {"releasing a frame a flush dropped changes nothing", 100, 14,
         {Queue(10, 0), Take(0), kFlush, kEnable, Queue(20, 0), kRelease, Take(0)}, 20},
    };
    for (const Case& c : cases)
        Script(c).Run();
}

TEST(StreamBuffer, OneProducerAndOneConsumerOnThreadsSeeEveryFrameInOrder)
{
    constexpr int kFrames = 3000;
    // Sizes run from 1 to 400: frame 0 has 1 byte, frame 1 has 38, frame 11 has 407 % 400 + 1 = 8.
    // Three large frames can exceed the 1000 bytes, so room as well as the frame limit can hold
    // the producer back.
    const auto sizeOf = [](int i) { return static_cast<std::uint32_t>(i * 37 % 400 + 1); };
    // Neighbouring frames differ by 7 at the same position, so bytes left over from the frame
    // before would show.
    const auto byteOf = [](int i, std::uint32_t b) { return static_cast<std::uint8_t>(i * 7 + b); };
    CWDStreamBuffer buffer(1000, 3);
    std::thread producer([&] {
        std::vector<std::uint8_t> bytes(400);
        for (int i = 0; i < kFrames; ++i) {
            WDFrameDescriptor frame;
            frame.size = sizeOf(i);
            for (std::uint32_t b = 0; b < frame.size; ++b)
                bytes[b] = byteOf(i, b);
            // Set anew for each frame, and the same vector is refilled next time round, so
            // QueueFrame must be done with these bytes when it returns.
            frame.bytes = bytes.data();
            frame.timeStamp = i;
            if (!buffer.QueueFrame(frame)) {
                ADD_FAILURE() << "frame " << i << " refused";
                return;
            }
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        WDFrameDescriptor frame;
        ASSERT_TRUE(buffer.DequeueFrame(frame));
        ASSERT_EQ(frame.timeStamp, i);
        ASSERT_EQ(frame.size, sizeOf(i));
        for (std::uint32_t b = 0; b < frame.size; ++b)
            ASSERT_EQ(frame.bytes[b], byteOf(i, b)) << "frame " << i << " byte " << b;
        EXPECT_LE(buffer.GetQueuedFrames(), 3u);
        EXPECT_TRUE(buffer.ReleaseFrame(frame));
    }
    producer.join();
    // Exact only after the join and with each frame released: nothing is being added any more.
    EXPECT_EQ(buffer.GetBufferedBytes(), 0u);
    EXPECT_EQ(buffer.GetQueuedFrames(), 0u);

    // A consumer waiting on the empty buffer is let go by a flush.
    std::thread consumer([&] {
        WDFrameDescriptor frame;
        EXPECT_FALSE(buffer.DequeueFrame(frame));
    });
    // Whether the consumer is already waiting or has yet to call DequeueFrame, it gets false,
    // since a flushed buffer refuses until Enable.
    buffer.Flush();
    consumer.join();
}

} // namespace
