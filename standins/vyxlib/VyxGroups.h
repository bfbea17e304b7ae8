#pragma once
// Display groups of the simulated machine: the desktops (display maps and
// their targets) that follow from the connected displays and the enabled
// groups, the grids an adapter offers, the check of a group's layout, and
// the groups each adapter keeps in "<root>/driver/groups-<adapter>.json",
// rewritten atomically at every change. The library and kxdriver share it.
#include "interfaces/VyxLib.h"
#include "standins/vyxlib/VyxMachine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace VyxSim {

// Why a layout cannot be created (0: it can).
enum GroupReason {
    kGroupValid = 0,
    kReasonCount = 1,        // rows or columns below 1, or rows x columns is not the number of targets
    kReasonDisplayTwice = 2, // a display is in two targets
    kReasonNoDisplay = 3,    // a display is not a connected display of the adapter
    kReasonCellTwice = 4,    // two targets in one cell
    kReasonCellOutside = 5,  // a cell outside the grid
    kReasonZeroView = 6,     // a target's view has no width or height
    kReasonOrientation = 7,  // an orientation other than 0, 90, 180, 270
    kReasonLayout = 8,       // a layout value the adapter does not take
};

// Every layout value an adapter can take.
constexpr int kLayoutBits = VYX_SLS_LAYOUT_FIT | VYX_SLS_LAYOUT_FILL | VYX_SLS_LAYOUT_EXPAND;

// One desktop: its map and the targets showing it (their map index set);
// group: the index of the enabled group that forms it, -1 for none.
struct Desktop {
    VyxDisplayMap map{};
    std::vector<VyxDisplayTarget> targets;
    int group = -1;
};

std::filesystem::path GroupStoreFile(int adapterIndex);

// The adapter's desktops in display order: a group's desktop where its first
// display is, clones on the desktop of the display they clone.
std::vector<Desktop> Desktops(const Adapter& adapter);

// The connected display of the adapter with that identity (the logical
// display index, on this adapter); null when there is none.
const Display* FindGroupDisplay(const Adapter& adapter, const VyxDisplayIDRecord& id);

// The grids the adapter offers for these displays.
std::vector<VyxSLSGridType> GridTypes(const Adapter& adapter, const std::vector<const Display*>& displays);

// The largest size every display shows.
void CommonMode(const std::vector<const Display*>& displays, int* width, int* height);

// Why the layout cannot be created on the adapter (kGroupValid: it can).
int LayoutReason(const Adapter& adapter, const VyxSLSMap& map, const std::vector<VyxSLSTarget>& targets);

// The layout values the adapter takes (VYX_SLS_LAYOUT_* bits).
int SupportedLayouts(const Adapter& adapter);

// The modes the adapter can set: each desktop's, and the size of every
// disabled group whose displays are connected and in no enabled group.
std::vector<VyxMode> PossibleModes(const Adapter& adapter);

// The group's own size (its first native mode, else bezel, else transient
// mode, else the box of its targets' views).
void GroupSize(const StoredGroup& group, int* width, int* height);

// The outcome of a change of the store.
enum class GroupChange {
    Done,
    Unchanged, // nothing to do (already in that state)
    NoAdapter,
    NoGroup,
    Invalid, // the layout or order is refused
    Busy,    // a display is missing or in another enabled group
    WriteFailed,
};

// Each works on the machine and store as they are now, under the store's
// lock, and rewrites the adapter's store file; size: the changed desktop's.
GroupChange CreateGroup(int adapterIndex, const VyxSLSMap& map, const std::vector<VyxSLSTarget>& targets, int* index,
                        int* width = nullptr, int* height = nullptr);
GroupChange SetGroupState(int adapterIndex, int index, bool enabled);
GroupChange DeleteGroup(int adapterIndex, int index);
// order: each target's display and its new cell (column, row).
GroupChange RearrangeGroup(int adapterIndex, int index, const std::vector<VyxSLSTarget>& order);
// Enables the disabled group that offers this mode (PossibleModes) on the
// mode's adapter; Unchanged when the mode is one in force.
GroupChange SetModeOfGroup(int adapterIndex, const VyxMode& mode);

// A group of the displays at these positions, row by row, each cell as big
// as the largest display of its column and row (kxdriver, seeds).
bool BuildGroupRecords(const Adapter& adapter, int rows, int columns, const std::vector<int>& positions,
                       int orientation, int layout, VyxSLSMap* map, std::vector<VyxSLSTarget>* targets);

// What a change announces, as a mode set does: WM_DISPLAYCHANGE to every
// top-level window.
void AnnounceDisplayChange(int width, int height);
// What a change of the group announces: its size as the store holds it now
// (0 x 0 when it is gone).
void AnnounceGroupChange(int adapterIndex, int index);

// A record's bytes in lowercase hex.
std::string Hex(const void* data, size_t size);

template <class T>
std::string Hex(const T& record)
{
    return Hex(&record, sizeof record);
}

} // namespace VyxSim
