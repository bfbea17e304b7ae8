// kxdriver's display-group commands: "groups" shows each adapter's groups
// with their records, "group-create", "group-enable", "group-disable" and
// "group-delete" change them as the library's calls do.
#include "tools/KxDriver.h"

#include "platform/Desktop.h"
#include "platform/Types.h"
#include "standins/vyxlib/VyxGroups.h"
#include "standins/vyxlib/VyxMachine.h"

#include <iostream>
#include <string>
#include <vector>

namespace KxDriver {

namespace {

// Joins the Hex text of the records with commas, so three records show as one word with two commas
// and no blanks. The comma goes in front of a record once out holds text, which keeps a leading or
// trailing one away.
template <class T>
std::string HexList(const std::vector<T>& list)
{
    // The dash keeps a word behind the label in the output line of Groups when an adapter's group
    // has no records of that sort.
    if (list.empty())
        return "-";
    std::string out;
    for (const T& record : list)
        out += (out.empty() ? "" : ",") + VyxSim::Hex(record);
    return out;
}

} // namespace

// Prints one line per stored group, adapter by adapter, from a single load of the machine. An
// adapter without groups adds no line, so a machine with no groups at all gives empty output and
// still kOk.
int Groups(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        throw UsageError{"groups takes no arguments"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    for (const VyxSim::Adapter& a : machine.adapters)
        for (const VyxSim::StoredGroup& g : a.groups)
            std::cout << "adapter " << a.index << "  group " << g.index << "  grid " << g.map.iNumRows << "x"
                      << g.map.iNumColumns << "  orientation " << g.map.iOrientation << "  layout " << g.map.iLayout
                      << "  " << (g.enabled ? "enabled" : "disabled") << "  map " << VyxSim::Hex(g.map)
                      << "  targets " << HexList(g.targets) << "  native-modes " << HexList(g.nativeModes)
                      << "  native-offsets " << HexList(g.nativeOffsets) << "  bezel-modes " << HexList(g.bezelModes)
                      << "  transient-modes " << HexList(g.transientModes) << "  offsets " << HexList(g.offsets)
                      << "\n";
    return kOk;
}

namespace {

// Turns the library's result into a message and an exit code for create, enable, disable and
// delete alike. Done alone leaves the switch and goes on to the announcement; the other cases
// return from inside it.
int GroupChanged(VyxSim::GroupChange change, int adapter, int index)
{
    const std::string group = "group " + std::to_string(index) + " of adapter " + std::to_string(adapter);
    // There is no default case: a value added to GroupChange without a case here would run on to
    // the announcement as if the change had been done.
    switch (change) {
    case VyxSim::GroupChange::Done:
        break;
    // Asking for the state a group already has counts as success, but nothing changed, so nothing
    // is announced.
    case VyxSim::GroupChange::Unchanged:
        std::cout << group << " is already so\n";
        return kOk;
    case VyxSim::GroupChange::NoAdapter:
        return Fail("no adapter " + std::to_string(adapter));
    case VyxSim::GroupChange::NoGroup:
        return Fail("no " + group);
    case VyxSim::GroupChange::Invalid:
        return Fail("the layout of " + group + " is refused");
    case VyxSim::GroupChange::Busy:
        return Fail("a display of " + group + " is not connected or in another enabled group");
    case VyxSim::GroupChange::WriteFailed:
        return Fail("cannot write " + VyxSim::GroupStoreFile(adapter).string());
    }
    VyxSim::AnnounceGroupChange(adapter, index);
    return kOk;
}

} // namespace

// Checks the command line completely before it loads the machine, then builds the records and
// stores them. For example "group-create 0 1 2 5 6" asks adapter 0 for one row of two columns with
// displays 5 and 6.
int GroupCreate(const std::vector<std::string>& args)
{
    // Five words are the command, the adapter, both grid sizes and at least one display.
    if (args.size() < 5)
        throw UsageError{"group-create needs ADAPTER, ROWS, COLUMNS and the DISPLAYs row by row"};
    const int index = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int rows = ParseNumber(args[2], "rows", 0xFFFF);
    const int columns = ParseNumber(args[3], "columns", 0xFFFF);
    std::vector<int> displays;
    for (size_t i = 4; i < args.size(); ++i)
        displays.push_back(ParseNumber(args[i], "display", 0x7FFFFFFF));
    // The product is taken in long long because 0xFFFF x 0xFFFF is 4294836225, more than a 32-bit
    // int holds. As there is at least one display by now, a grid with 0 rows or columns fails here
    // too.
    if (static_cast<long long>(rows) * columns != static_cast<long long>(displays.size()))
        throw UsageError{"ROWS x COLUMNS must be the number of DISPLAYs"};
    const VyxSim::Machine machine = VyxSim::LoadMachine();
    const VyxSim::Adapter* adapter = machine.FindAdapter(index);
    if (!adapter)
        return Fail("no adapter " + std::to_string(index));
    if (!adapter->canGroup)
        return Refuse("adapter " + std::to_string(index) + " cannot group displays");
    VyxSLSMap map{};
    std::vector<VyxSLSTarget> targets;
    if (!VyxSim::BuildGroupRecords(*adapter, rows, columns, displays, 0, VYX_SLS_LAYOUT_FIT, &map, &targets))
        return Fail("displays must be different displays of adapter " + std::to_string(index));
    int created = -1;
    const VyxSim::GroupChange change = VyxSim::CreateGroup(index, map, targets, &created);
    // Invalid and Busy are answered here and not in GroupChanged, whose texts name a group by its
    // index. The map and targets are still at hand, so the reason for a refused layout can be told
    // as well.
    if (change == VyxSim::GroupChange::Invalid)
        return Fail("the group is refused: reason " + std::to_string(VyxSim::LayoutReason(*adapter, map, targets)));
    if (change == VyxSim::GroupChange::Busy)
        return Fail("a display is in an enabled group of adapter " + std::to_string(index));
    if (const int r = GroupChanged(change, index, created))
        return r;
    std::cout << "group " << created << "\n";
    return kOk;
}

// Serves three commands and tells them apart by args[0]. Any name other than "group-delete" and
// "group-enable" ends up as a disable, so the command table must send nothing else here.
int GroupCommand(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw UsageError{args[0] + " needs ADAPTER and INDEX"};
    const int adapter = ParseNumber(args[1], "adapter", 0x7FFFFFFF);
    const int index = ParseNumber(args[2], "index", 0x7FFFFFFF);
    if (args[0] == "group-delete")
        return GroupChanged(VyxSim::DeleteGroup(adapter, index), adapter, index);
    return GroupChanged(VyxSim::SetGroupState(adapter, index, args[0] == "group-enable"), adapter, index);
}

} // namespace KxDriver
