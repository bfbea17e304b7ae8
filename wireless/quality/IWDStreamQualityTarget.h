#pragma once
// What the quality controller needs of a stream source: its encoding
// parameters and a way to apply new ones, its backlog, and a way to have it
// drop frames.
#include <cstdint>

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

class IWDStreamQualityTarget {
public:
    virtual ~IWDStreamQualityTarget() = default;
    // False when the source has no current parameters (not open).
    virtual bool GetStreamQuality(WDStreamQuality& out) = 0;
    virtual bool SourceAdjustQuality(const WDStreamQuality& quality) = 0;
};

class IWDStreamBacklog {
public:
    virtual ~IWDStreamBacklog() = default;
    virtual std::uint32_t GetQueuedFrames() = 0;
    // 0: drop frames up to the next key frame.
    virtual bool RequestFormatChange(std::int32_t value) = 0;
};
