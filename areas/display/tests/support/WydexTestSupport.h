#pragma once
// The multi-display services over the stand-in driver: a private machine
// from a fixture of tests/support/fixtures with the library bound and the
// event manager running, the desktops drawn as text, the driver's group
// store as kxdriver prints it, and the journal of the library's calls.
#include "areas/display/runtime/DnDServices.h"
#include "core/base/ServiceLocator.h"
#include "tests/support/GpuRuntimeTestSupport.h"
#include "tests/support/TempMachine.h"
#include "tests/support/VyxTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace WydexTest {

// "x,y WxH @orientation RxC sls I layout L [display ...]", each display as
// "dN#number WxH+x+y rRcC @view".
inline std::string Draw(const Runtime::DesktopTopology& d)
{
    std::ostringstream out;
    out << d.originX << "," << d.originY << " " << d.width << "x" << d.height << " @" << d.orientation << " "
        << d.rows << "x" << d.columns << " sls " << d.slsMapIndex << " layout " << d.layoutValue << " [";
    for (const Runtime::TopologyDisplay& t : d.displays)
        out << " d" << t.display.displayLogicalIndex << "#" << t.displayNumber << " " << t.width << "x" << t.height
            << "+" << t.offsetX << "+" << t.offsetY << " r" << t.gridRow << "c" << t.gridColumn << " @"
            << t.viewOrientation;
    out << " ]";
    return out.str();
}

inline std::vector<std::string> Draw(const std::vector<Runtime::DesktopTopology>& desktops)
{
    std::vector<std::string> out;
    for (const Runtime::DesktopTopology& d : desktops)
        out.push_back(Draw(d));
    return out;
}

inline std::string Kxdriver(const std::vector<std::string>& args)
{
    std::string out;
    EXPECT_EQ(KxTest::RunTool("kxdriver", args, &out), 0) << out;
    return out;
}

// The "kxdriver groups" lines by "adapter A  group I".
inline std::map<std::string, std::string> GroupLines()
{
    std::map<std::string, std::string> lines;
    std::istringstream in(Kxdriver({"groups"}));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("adapter ", 0) == 0)
            lines[line.substr(0, line.find("  grid "))] = line;
    return lines;
}

// Three stored groups of two of three displays, which quick setup cannot
// enable again; with `mine` also a stored group of all three (index 3). A
// JSON array for an adapter's "storedGroups".
inline std::string StoredGroups(bool mine)
{
    std::string groups = R"([
        { "index": 0, "rows": 1, "columns": 2, "layout": 512, "enabled": false, "displays": [1, 0] },
        { "index": 1, "rows": 1, "columns": 2, "layout": 256, "enabled": false, "displays": [1, 2] },
        { "index": 2, "rows": 2, "columns": 1, "layout": 1024, "enabled": false, "displays": [2, 0] })";
    if (mine)
        groups += R"(,
        { "index": 3, "rows": 1, "columns": 3, "layout": 256, "enabled": false, "displays": [0, 1, 2] })";
    return groups + " ]";
}

// One GPU with three displays and the stored groups above.
inline std::string StoreMachine(bool mine)
{
    return R"({
  "primaryAdapter": 0,
  "adapters": [
    { "bus": 3, "vendorId": 1701, "name": "Ovrin Korvane RX 7900", "present": 1,
      "driverPath": "{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
      "canGroup": true, "coreClock": 250000, "memoryClock": 125000,
      "displays": [ { "name": "A1" }, { "name": "A2" }, { "name": "A3" } ],
      "storedGroups": )" +
           StoredGroups(mine) + R"( }
  ]
})";
}

// The machine of a fixture (and the kxdriver commands run on it before the
// library is bound), with the multi-display services of the service locator.
class Machine : public GpuRuntimeTest::RuntimeMachine<Runtime::DnDServices> {
public:
    explicit Machine(const std::string& fixture, const std::vector<std::vector<std::string>>& setup = {})
        : RuntimeMachine(
              [&] {
                  VyxTest::UseFixture(fixture);
                  for (const auto& command : setup)
                      Kxdriver(command);
              },
              &ServiceLocator::GetDnDServices)
    {
    }
    Runtime::DnDServices* services() { return runtime; }
};

} // namespace WydexTest
