#pragma once
// The cells of a new group: the targets built from the desktops placed in
// the grid the adapter supports, by the grid's shape, and the cells left
// given to the displays not placed yet.
#include "areas/display/runtime/WydexManager.h"

#include <vector>

namespace Runtime::WydexCells {

// A desktop's top edge below any real one: no row anchor.
inline constexpr int kNoAnchorY = 1024000;

inline bool Turned(int orientation)
{
    return orientation == 90 || orientation == 270;
}

// A cell's display: its logical display index and physical adapter, on the adapter.
inline void SetCellDisplay(VyxSLSTarget& t, const VyxDisplayID& d, int adapter)
{
    t.displayTarget.displayID = {d.displayLogicalIndex, 0, adapter, d.physicalAdapterIndex};
}

// What the cells of a new group are built from.
struct CellPlan {
    int adapter = 0;
    int n = 0;           // the displays, and so the cells
    int orientation = 0; // the one most displays show
    WydexManager::Grid grid;
    int built = 0;      // targets built from the desktops
    int widestRow = -1; // the built row with the most columns
    int commonWidth = 0;
    int commonHeight = 0;
    bool mixed = false;              // the grid takes displays of different sizes
    bool perDisplayRotation = false; // each view keeps its own orientation
};

// The targets in the grid's cells, by the grid's shape; targets holds the n
// targets built from the desktops, plan.built of them filled.
void PlaceCells(const CellPlan& plan, const std::vector<VyxDisplayID>& displays,
                const std::vector<DesktopTopology>& desktops, std::vector<VyxSLSTarget>& targets);

} // namespace Runtime::WydexCells
