#pragma once
// The records a stream source shares with the send loop and with the
// quality controller: one encoded frame as the stream buffer queues it, and
// the encoder's current encoding parameters.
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

// The encoding parameters of a stream.
struct WDStreamQuality {
    std::uint8_t valid = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRate = 0; // 1/1000 frames per second
    std::uint8_t apply = 0;      // apply even when nothing changed
    std::uint32_t targetBitrate = 0; // bit/s
    std::uint32_t peakBitrate = 0;   // bit/s
    std::uint32_t keyFramePeriod = 0; // frames
    std::uint32_t gopLength = 0;      // frames
    std::int32_t skipPeriod = -1;     // -1: none
    std::uint32_t markedFrames = 0;
    std::uint32_t intraRefreshMacroblocks = 0;
};

// What the quality controller needs of a stream source: its current
// parameters, and a way to apply new ones.
class IWDStreamQualityTarget {
public:
    virtual ~IWDStreamQualityTarget() = default;
    // False when the source has no current parameters (not open).
    virtual bool GetStreamQuality(WDStreamQuality& out) = 0;
    virtual bool SourceAdjustQuality(const WDStreamQuality& quality) = 0;
};
