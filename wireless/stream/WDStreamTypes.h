#pragma once
// What a stream source shares with the send loop: one encoded frame as the
// stream buffer queues it.
#include <cstdint>

// Frame types.
namespace WDFrameType {
constexpr std::int32_t kOther = 0;
constexpr std::int32_t kI = 1;
constexpr std::int32_t kP = 2;
} // namespace WDFrameType

// Frame flags.
namespace WDFrameFlags {
constexpr std::int32_t kSequenceParameterSet = 0x1;
constexpr std::int32_t kPictureParameterSet = 0x2;
constexpr std::int32_t kMarked = 0x4;
constexpr std::int32_t kPrivateData = 0x8;
} // namespace WDFrameFlags

// One frame queued in a stream buffer; bytes point into the buffer's ring
// and stay valid until the frame is released.
struct WDFrameDescriptor {
    std::int32_t frameType = WDFrameType::kOther;
    std::int32_t flags = 0;
    std::int64_t timeStamp = 0;
    std::uint32_t size = 0;
    std::uint8_t* bytes = nullptr;
};
