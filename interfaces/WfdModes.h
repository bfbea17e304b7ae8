#pragma once
// The video modes that the Wi-Fi Display capability masks name: bit n of a
// CEA, VESA or handheld mask stands for entry n of that table. Sinks send the
// masks, the server chooses from them, and the remote display is acquired
// with them (VyxRemoteDisplayRequest).
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

struct WFDMode {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t frameRate; // whole Hz
    bool progressive;

    bool operator==(const WFDMode&) const = default;
};

namespace WfdModes {

inline const std::vector<WFDMode>& Cea()
{
    static const std::vector<WFDMode> modes = {
        {640, 480, 60, true},    {720, 480, 60, true},    {720, 480, 60, false},   {720, 576, 50, true},
        {720, 576, 50, false},   {1280, 720, 30, true},   {1280, 720, 60, true},   {1920, 1080, 30, true},
        {1920, 1080, 60, true},  {1920, 1080, 60, false}, {1280, 720, 25, true},   {1280, 720, 50, true},
        {1920, 1080, 25, true},  {1920, 1080, 50, true},  {1920, 1080, 50, false}, {1280, 720, 24, true},
        {1920, 1080, 24, true},
    };
    return modes;
}

// Each size at 30 Hz (even bit) and at 60 Hz (odd bit).
inline std::vector<WFDMode> PairsAt30And60(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> sizes)
{
    std::vector<WFDMode> modes;
    for (const auto& [width, height] : sizes) {
        modes.push_back({width, height, 30, true});
        modes.push_back({width, height, 60, true});
    }
    return modes;
}

inline const std::vector<WFDMode>& Vesa()
{
    static const std::vector<WFDMode> modes =
        PairsAt30And60({{800, 600},   {1024, 768},  {1152, 864},  {1280, 768},  {1280, 800},
                        {1360, 768},  {1366, 768},  {1280, 1024}, {1400, 1050}, {1440, 900},
                        {1600, 900},  {1600, 1200}, {1680, 1024}, {1680, 1050}, {1920, 1200}});
    return modes;
}

inline const std::vector<WFDMode>& Hh()
{
    static const std::vector<WFDMode> modes =
        PairsAt30And60({{800, 480}, {854, 480}, {864, 480}, {640, 360}, {960, 540}, {848, 480}});
    return modes;
}

} // namespace WfdModes
