#pragma once
// What an H.264 stream says of itself in its sequence parameter set: the
// picture size (after cropping) and the profile_idc and level_idc. The
// encoder source compares it with what the sink was told.
#include <cstddef>
#include <cstdint>
#include <optional>

struct WDH264Format {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t profileIdc = 0;
    std::uint32_t levelIdc = 0;

    bool operator==(const WDH264Format&) const = default;
};

// The format of the first sequence parameter set in bytes that are H.264 in
// Annex B form, or a transport stream whose video PES (stream id 0xE0-0xEF)
// carries it; nullopt when there is none or it cannot be read.
std::optional<WDH264Format> FindH264Format(const std::uint8_t* bytes, size_t size);
