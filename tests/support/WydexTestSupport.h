#pragma once
// The multi-display services over the stand-in driver: a private machine
// from a fixture of tests/support/fixtures with the library bound and the
// event manager running, the desktops drawn as text, the driver's group
// store as kxdriver prints it, and the journal of the library's calls.
#include "core/base/ServiceLocator.h"
#include "runtime/display/DnDServices.h"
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
