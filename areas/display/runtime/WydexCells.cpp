#include "areas/display/runtime/WydexCells.h"

#include <algorithm>
#include <cstdint>

namespace Runtime::WydexCells {

namespace {

// A first column right of any real one: no target in the row.
constexpr int kNoColumn = 100;

// The first display of the list not placed yet.
const VyxDisplayID* FirstUnplaced(const std::vector<VyxDisplayID>& displays, const std::vector<VyxDisplayID>& placed)
{
    for (const VyxDisplayID& d : displays)
        if (!HasDisplay(placed, d))
            return &d;
    return nullptr;
}

// The first display of the desktops, in order, not placed yet, and its desktop's orientation.
bool FindUnplacedTopologyDisplay(const std::vector<DesktopTopology>& desktops, const std::vector<VyxDisplayID>& placed,
                                 VyxDisplayID* out, int* orientation)
{
    for (const DesktopTopology& desktop : desktops)
        for (const TopologyDisplay& d : desktop.displays)
            if (!HasDisplay(placed, d.display)) {
                *out = d.display;
                *orientation = desktop.orientation;
                return true;
            }
    return false;
}

// An empty cell of a new group at the place, on the adapter.
VyxSLSTarget NewCell(int adapter, int column, int row)
{
    VyxSLSTarget t{};
    t.iSLSMapIndex = -1;
    t.iSLSGridPositionX = column;
    t.iSLSGridPositionY = row;
    t.viewSize.iAdapterIndex = adapter;
    t.iSLSTargetMask = 1;
    t.iSLSTargetValue = 1;
    return t;
}

// The preferred size the display reports; 0 x 0 when it does not.
void PreferredSize(const VyxSLSTarget& t, int* width, int* height)
{
    *width = 0;
    *height = 0;
    VyxDDCInfo2 info{};
    VyxApi::GetRefreshedContext();
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_DDCInfo2_Get,
                     t.displayTarget.displayID.iDisplayPhysicalAdapterIndex,
                     t.displayTarget.displayID.iDisplayLogicalIndex, &info) == VYX_OK) {
        *width = info.iPreferredWidth;
        *height = info.iPreferredHeight;
    }
}

// The cells of a grid of at least 2 x 2, in row order: every cell index is
// checked against the n cells.
struct GridCells {
    explicit GridCells(const CellPlan& p)
        : plan(p), cells(static_cast<std::size_t>(p.n), VyxSLSTarget{}), taken(static_cast<std::size_t>(p.n), false)
    {
    }
    // The cell at the place; -1 outside the grid or past the n cells.
    int CellOf(std::int64_t row, std::int64_t column) const
    {
        if (row < 0 || column < 0 || column >= plan.grid.columns)
            return -1;
        const std::int64_t cell = row * plan.grid.columns + column;
        return cell < plan.n ? static_cast<int>(cell) : -1;
    }
    void Put(const VyxSLSTarget& t, int cell)
    {
        cells[cell] = t;
        cells[cell].viewSize.iOrientation = plan.grid.viewOrientation;
        taken[cell] = true;
        placed.push_back(DisplayIdOf(t.displayTarget.displayID));
    }

    const CellPlan& plan;
    std::vector<VyxSLSTarget> cells;
    std::vector<bool> taken;
    std::vector<VyxDisplayID> placed;
};

// The widest row's targets to their own columns; how many were placed.
int PlaceWidestRow(GridCells& g, const std::vector<VyxSLSTarget>& targets)
{
    int placed = 0;
    for (int i = 0; i < g.plan.built; ++i) {
        const VyxSLSTarget& t = targets[i];
        if (t.iSLSGridPositionY != g.plan.widestRow || t.iSLSGridPositionX >= g.plan.grid.columns)
            continue;
        const int cell = g.CellOf(g.plan.widestRow, t.iSLSGridPositionX);
        if (cell < 0 || g.taken[cell])
            continue;
        g.Put(t, cell);
        ++placed;
    }
    return placed;
}

// The other rows' targets, each under the widest row's cell its centre lies
// in; one that does not fit is left to the cells still empty.
void PlaceOtherRows(GridCells& g, const std::vector<VyxSLSTarget>& targets, int placedInWidest)
{
    const WydexManager::Grid& grid = g.plan.grid;
    for (int i = 0; i < g.plan.built; ++i) {
        VyxSLSTarget t = targets[i];
        if (t.iSLSGridPositionY == g.plan.widestRow || t.iSLSGridPositionX >= grid.columns ||
            t.iSLSGridPositionY < 0 || t.iSLSGridPositionY >= grid.rows)
            continue;
        const std::int64_t centre = static_cast<std::int64_t>(t.viewSize.iXPos) + t.viewSize.iXRes / 2;
        for (int k = 0; k < placedInWidest; ++k) {
            const int cell = g.CellOf(g.plan.widestRow, k);
            if (cell < 0)
                break;
            const VyxMode& v = g.cells[cell].viewSize;
            if (v.iXPos < centre && centre < static_cast<std::int64_t>(v.iXPos) + v.iXRes) {
                t.iSLSGridPositionX = g.cells[cell].iSLSGridPositionX;
                break;
            }
        }
        const int cell = g.CellOf(t.iSLSGridPositionY, t.iSLSGridPositionX);
        if (cell < 0 || g.taken[cell])
            continue;
        g.Put(t, cell);
    }
}

// Each cell still empty gets a display not placed yet at the common size.
void FillEmptyGridCells(GridCells& g, const std::vector<VyxDisplayID>& displays)
{
    const CellPlan& plan = g.plan;
    const bool turned = Turned(plan.grid.viewOrientation);
    const int width = turned ? plan.commonHeight : plan.commonWidth;
    const int height = turned ? plan.commonWidth : plan.commonHeight;
    for (int r = 0; r < plan.grid.rows; ++r)
        for (int c = 0; c < plan.grid.columns; ++c) {
            const int cell = g.CellOf(r, c);
            if (cell < 0 || g.cells[cell].viewSize.iXRes != 0)
                continue;
            const VyxDisplayID* d = FirstUnplaced(displays, g.placed);
            if (!d)
                continue; // no display left: the zero view is refused by the check
            VyxSLSTarget& t = g.cells[cell];
            t = NewCell(plan.adapter, c, r);
            SetCellDisplay(t, *d, plan.adapter);
            t.viewSize.iOrientation = plan.grid.viewOrientation;
            t.viewSize.iXRes = width;
            t.viewSize.iYRes = height;
            t.viewSize.iXPos = ClampedToInt(static_cast<std::int64_t>(width) * c);
            t.viewSize.iYPos = ClampedToInt(static_cast<std::int64_t>(height) * r);
            g.placed.push_back(*d);
        }
}

// A grid of at least 2 x 2 that the built targets do not fill: each target
// to its cell, the cells left to the displays not placed yet.
std::vector<VyxSLSTarget> PlaceInGrid(const CellPlan& plan, const std::vector<VyxSLSTarget>& targets,
                                      const std::vector<VyxDisplayID>& displays)
{
    GridCells g(plan);
    const int placedInWidest = PlaceWidestRow(g, targets);
    PlaceOtherRows(g, targets, placedInWidest);
    FillEmptyGridCells(g, displays);
    return std::move(g.cells);
}

// A cell's view at the common size, or the display's preferred one in a grid
// of mixed sizes; its sides exchanged for a turned view.
void SizeRowCell(const CellPlan& plan, VyxSLSTarget& t)
{
    int w = plan.commonWidth;
    int h = plan.commonHeight;
    if (plan.mixed)
        PreferredSize(t, &w, &h);
    if (Turned(t.viewSize.iOrientation))
        std::swap(w, h);
    t.viewSize.iXRes = w;
    t.viewSize.iYRes = h;
}

// The widest row's targets as the first cells of one row, from its first
// column on, side by side; how many there are.
int PlaceRowTargets(const CellPlan& plan, const std::vector<VyxSLSTarget>& targets, std::vector<VyxSLSTarget>& cells,
                    std::vector<VyxDisplayID>& placed)
{
    int inRow = 0;
    int firstColumn = kNoColumn;
    int top = kNoAnchorY;
    for (int i = 0; i < plan.built; ++i)
        if (targets[i].iSLSGridPositionY == plan.widestRow) {
            ++inRow;
            firstColumn = std::min(firstColumn, targets[i].iSLSGridPositionX);
            top = std::min(top, targets[i].viewSize.iYPos);
        }
    for (int i = 0; i < plan.built; ++i) {
        const VyxSLSTarget& source = targets[i];
        if (source.iSLSGridPositionY != plan.widestRow)
            continue;
        const std::int64_t position = static_cast<std::int64_t>(source.iSLSGridPositionX) - firstColumn;
        if (position < 0 || position >= plan.n)
            continue;
        VyxSLSTarget& t = cells[static_cast<std::size_t>(position)];
        t = source;
        t.iSLSGridPositionY = 0;
        t.iSLSGridPositionX = static_cast<int>(position);
        if (!plan.perDisplayRotation)
            t.viewSize.iOrientation = plan.grid.viewOrientation;
        SizeRowCell(plan, t);
        t.viewSize.iYPos = plan.mixed || plan.perDisplayRotation
                               ? ClampedToInt(static_cast<std::int64_t>(t.viewSize.iYPos) - top)
                               : 0;
        placed.push_back(DisplayIdOf(t.displayTarget.displayID));
    }
    return inRow;
}

// The row's cells after its targets: the desktops' displays not placed yet,
// in order, then the call's; each after the one before.
void AppendRowDisplays(const CellPlan& plan, const std::vector<DesktopTopology>& desktops,
                       const std::vector<VyxDisplayID>& displays, int inRow, std::vector<VyxSLSTarget>& cells,
                       std::vector<VyxDisplayID>& placed)
{
    std::int64_t x = 0;
    for (int j = 0; j < inRow && j < plan.n; ++j) {
        cells[j].viewSize.iXPos = ClampedToInt(x);
        x += cells[j].viewSize.iXRes;
    }
    bool askDesktops = true;
    for (int j = inRow; j < plan.n; ++j) {
        VyxSLSTarget& t = cells[j];
        t = NewCell(plan.adapter, j, 0);
        t.iAdapterIndex = plan.adapter;
        t.viewSize.iXPos = ClampedToInt(x);
        t.viewSize.iYPos = j > 0 ? cells[j - 1].viewSize.iYPos : 0;
        VyxDisplayID display;
        int displayOrientation = plan.orientation;
        bool found = false;
        if (askDesktops) {
            found = FindUnplacedTopologyDisplay(desktops, placed, &display, &displayOrientation);
            askDesktops = found;
        }
        if (!found) {
            displayOrientation = plan.orientation;
            if (const VyxDisplayID* d = FirstUnplaced(displays, placed)) {
                display = *d;
                found = true;
            }
        }
        if (!found)
            continue; // no display left: the zero view is refused by the check
        SetCellDisplay(t, display, plan.adapter);
        t.viewSize.iOrientation = plan.perDisplayRotation ? displayOrientation : plan.grid.viewOrientation;
        SizeRowCell(plan, t);
        x += t.viewSize.iXRes;
        placed.push_back(display);
    }
}

// One row: the widest row's targets, then the displays not placed yet.
std::vector<VyxSLSTarget> PlaceInRow(const CellPlan& plan, const std::vector<VyxSLSTarget>& targets,
                                     const std::vector<VyxDisplayID>& displays,
                                     const std::vector<DesktopTopology>& desktops)
{
    std::vector<VyxSLSTarget> cells(static_cast<std::size_t>(plan.n), VyxSLSTarget{});
    std::vector<VyxDisplayID> placed;
    const int inRow = PlaceRowTargets(plan, targets, cells, placed);
    AppendRowDisplays(plan, desktops, displays, inRow, cells, placed);
    return cells;
}

// One column. A grid transposed for a turned group takes the row's targets
// down its column, each view in the group's unturned frame: its sides
// exchanged, stacked from the top.
void PlaceInColumn(const CellPlan& plan, std::vector<VyxSLSTarget>& targets)
{
    const WydexManager::Grid& grid = plan.grid;
    bool transposed = false;
    for (int i = 0; i < plan.built; ++i) {
        const VyxSLSTarget& t = targets[i];
        if ((t.iSLSGridPositionX >= grid.columns || t.iSLSGridPositionY >= grid.rows) &&
            t.iSLSGridPositionY < grid.columns && t.iSLSGridPositionX < grid.rows)
            transposed = true;
    }
    long long y = 0;
    for (int i = 0; i < plan.built; ++i) {
        VyxSLSTarget& t = targets[i];
        if (transposed && t.iSLSGridPositionY < grid.columns && t.iSLSGridPositionX < grid.rows) {
            std::swap(t.iSLSGridPositionX, t.iSLSGridPositionY);
            if (!plan.perDisplayRotation) {
                std::swap(t.viewSize.iXRes, t.viewSize.iYRes);
                t.viewSize.iXPos = 0;
                t.viewSize.iYPos = ClampedToInt(y);
                y += t.viewSize.iYRes;
            }
        }
        if (!plan.perDisplayRotation)
            t.viewSize.iOrientation = grid.viewOrientation;
    }
}

} // namespace

void PlaceCells(const CellPlan& plan, const std::vector<VyxDisplayID>& displays,
                const std::vector<DesktopTopology>& desktops, std::vector<VyxSLSTarget>& targets)
{
    const WydexManager::Grid& grid = plan.grid;
    if (grid.columns >= 2 && grid.rows >= 2 && plan.built == plan.n) {
        for (VyxSLSTarget& t : targets)
            t.viewSize.iOrientation = grid.viewOrientation;
    } else if (grid.columns >= 2 && grid.rows >= 2) {
        targets = PlaceInGrid(plan, targets, displays);
    } else if (grid.rows == 1) {
        targets = PlaceInRow(plan, targets, displays, desktops);
    } else if (plan.built > 0) {
        PlaceInColumn(plan, targets);
    }
}

} // namespace Runtime::WydexCells
