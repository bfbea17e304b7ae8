#pragma once
// What the quick-setup page's benchmarks share: the machine of one GPU that
// can group six displays, and the rounds of arrange mode that rearrange the
// group Quick Setup made of them.
#include "areas/display/pages/WydexUI.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KxBench {

// One GPU that can group, with six displays of 1920 x 1080 in two rows of three.
inline std::string SixDisplayMachine()
{
    std::string json = "{ \"adapters\": [ { \"bus\": 1, \"vendorId\": 1701, \"name\": \"Ovrin Korvane RX 7600\", "
                       "\"present\": 1, \"canGroup\": true, \"coreClock\": 200000, \"memoryClock\": 100000, "
                       "\"driverPath\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000\", \"displays\": [";
    for (int d = 0; d < 6; ++d)
        json += std::string(d ? ", " : "") + "{ \"name\": \"Display " + std::to_string(d) +
                "\", \"mode\": { \"x\": " + std::to_string(d % 3 * 1920) + ", \"y\": " + std::to_string(d / 3 * 1080) +
                ", \"width\": 1920, \"height\": 1080 } }";
    return json + "] } ] }";
}

// Rounds of arrange mode on the 3 x 2 group: every display to the mirrored
// cell, then back, so that each round changes the group.
class RearrangeRounds {
public:
    // Starts arrange mode and places every display of the round but the last.
    void Begin(UI_Wydex::WydexUI& page) const
    {
        page.startArrange();
        const auto& clicks = Clicks();
        for (std::size_t i = 0; i + 1 < clicks.size(); ++i)
            page.wydexCellClicked(clicks[i].first, clicks[i].second);
    }
    // Places the last display, which rearranges the group and ends arrange
    // mode; the next round goes the other way.
    void End(UI_Wydex::WydexUI& page)
    {
        const std::pair<int, int> last = Clicks().back();
        mirror_ = !mirror_;
        page.wydexCellClicked(last.first, last.second);
    }

private:
    const std::vector<std::pair<int, int>>& Clicks() const
    {
        static const std::vector<std::pair<int, int>> mirrored{{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}};
        static const std::vector<std::pair<int, int>> inOrder{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
        return mirror_ ? mirrored : inOrder;
    }

    bool mirror_ = true;
};

} // namespace KxBench
