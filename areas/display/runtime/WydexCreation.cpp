// The creation of a group from the displays as they are arranged now: the
// grid and each display's cell from the desktops' positions, a grid the
// adapter supports, a common mode or each display's own size, the layout
// checked by the library in up to four variants, then created.
#include "areas/display/runtime/WydexManager.h"

#include "areas/display/runtime/WydexCells.h"

#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace Runtime {

namespace {

using WydexCells::CellPlan;

constexpr int kMixedSizes = 0x20;
constexpr int kKeepsRotation = 0x40;

bool LayoutValid(int adapter, const VyxSLSMap& map, std::vector<VyxSLSTarget>& targets)
{
    int supported = 0;
    int reason = -1;
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_Valid, adapter, &map,
                        static_cast<int>(targets.size()), targets.data(), &supported, &reason, 2) == VYX_OK &&
           reason == 0;
}

// Which desktops have their cells: those done, and those whose first display
// another desktop's cell holds already.
class DesktopPlacement {
public:
    explicit DesktopPlacement(const std::vector<DesktopTopology>& desktops)
        : desktops_(desktops), done_(desktops.size(), false)
    {
    }
    bool IsPlaced(std::size_t i) const
    {
        return done_[i] || (!desktops_[i].displays.empty() && HasDisplay(placed_, desktops_[i].displays.front().display));
    }
    bool AllPlaced() const
    {
        std::size_t c = 0;
        for (std::size_t i = 0; i < desktops_.size(); ++i)
            c += IsPlaced(i) ? 1 : 0;
        return c >= desktops_.size();
    }
    void Place(std::size_t i)
    {
        if (!desktops_[i].displays.empty())
            placed_.push_back(desktops_[i].displays.front().display);
        done_[i] = true;
    }

private:
    const std::vector<DesktopTopology>& desktops_;
    std::vector<VyxDisplayID> placed_;
    std::vector<bool> done_;
};

// The unplaced desktop highest on the screen; desktops.size() when none is
// above the anchor limit.
std::size_t RowAnchor(const std::vector<DesktopTopology>& desktops, const DesktopPlacement& placement)
{
    std::size_t anchor = desktops.size();
    int top = WydexCells::kNoAnchorY;
    for (std::size_t i = 0; i < desktops.size(); ++i)
        if (!placement.IsPlaced(i) && desktops[i].originY < top) {
            top = desktops[i].originY;
            anchor = i;
        }
    return anchor;
}

// The anchor and the unplaced desktops whose vertical centre lies inside the
// anchor's height, left to right; of several members at one x only the first
// found joins.
std::vector<std::size_t> RowMembers(const std::vector<DesktopTopology>& desktops, std::size_t anchor,
                                    const DesktopPlacement& placement)
{
    const DesktopTopology& a = desktops[anchor];
    const std::int64_t lower = a.originY;
    const std::int64_t upper = static_cast<std::int64_t>(a.originY) + a.height;
    std::vector<std::size_t> members{anchor};
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        if (i == anchor || placement.IsPlaced(i))
            continue;
        const std::int64_t centre = static_cast<std::int64_t>(desktops[i].originY) + desktops[i].height / 2;
        if (centre > lower && centre < upper)
            members.push_back(i);
    }
    std::stable_sort(members.begin(), members.end(),
                     [&](std::size_t l, std::size_t r) { return desktops[l].originX < desktops[r].originX; });
    std::vector<std::size_t> joined;
    for (std::size_t m : members)
        if (joined.empty() || desktops[joined.back()].originX != desktops[m].originX)
            joined.push_back(m);
    return joined;
}

// A desktop's cell: the display of its GPU (else its first) and its view.
void SetDesktopCell(VyxSLSTarget& t, int adapter, const DesktopTopology& member, int column, int row)
{
    t.iSLSMapIndex = -1;
    VyxDisplayID display;
    if (!WydexManager::FindDisplayOfGpu(&member, &display) && !member.displays.empty())
        display = member.displays.front().display;
    WydexCells::SetCellDisplay(t, display, adapter);
    t.iSLSGridPositionX = column;
    t.iSLSGridPositionY = row;
    t.viewSize.iAdapterIndex = adapter;
    t.viewSize.iXPos = member.originX;
    t.viewSize.iYPos = member.originY;
    t.viewSize.iXRes = member.width;
    t.viewSize.iYRes = member.height;
    t.viewSize.iOrientation = member.orientation;
    t.iSLSTargetMask = 1;
    t.iSLSTargetValue = 1;
}

// The first supported grid nearest the wanted one: the same, wider, taller,
// both; else the widest. Null only for an empty list.
const VyxSLSGridType* NearestGrid(const std::vector<VyxSLSGridType>& grids, int wantedColumns, int wantedRows)
{
    const VyxSLSGridType* chosen = nullptr;
    auto pass = [&](auto matches) {
        for (const VyxSLSGridType& g : grids)
            if (!chosen && matches(g))
                chosen = &g;
    };
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns == wantedColumns && g.iNumRows == wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns > wantedColumns && g.iNumRows == wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns == wantedColumns && g.iNumRows > wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns > wantedColumns && g.iNumRows > wantedRows; });
    if (!chosen)
        for (const VyxSLSGridType& g : grids)
            if (!chosen || g.iNumColumns > chosen->iNumColumns)
                chosen = &g;
    return chosen;
}

// The orientation goes to each view when the adapter keeps rotation, else to
// the group, whose grid is then transposed for a turned one where the
// adapter has the transposed grid.
void OrientGrid(WydexManager::Grid& grid, const std::vector<VyxSLSGridType>& grids, int orientation, bool keepRotation,
                bool rotationCleared)
{
    if (keepRotation) {
        grid.groupOrientation = 0;
        grid.viewOrientation = orientation;
        return;
    }
    grid.groupOrientation = orientation;
    grid.viewOrientation = 0;
    if (grid.rows == grid.columns || !WydexCells::Turned(orientation) || rotationCleared)
        return;
    const VyxSLSGridType* transposed = nullptr;
    for (const VyxSLSGridType& g : grids)
        if (!transposed && g.iNumColumns == grid.rows && g.iNumRows == grid.columns)
            transposed = &g;
    if (transposed) {
        grid.columns = transposed->iNumColumns;
        grid.rows = transposed->iNumRows;
        grid.flags = transposed->iSLSGridFlags;
    } else {
        grid.groupOrientation = 0;
    }
}

// The orientation most displays show; of equal counts the smaller angle.
int VotedOrientation(const std::vector<DesktopTopology>& desktops)
{
    std::int64_t votes[4] = {0, 0, 0, 0};
    for (const DesktopTopology& d : desktops)
        if (d.orientation % 90 == 0 && d.orientation >= 0 && d.orientation <= 270)
            votes[d.orientation / 90] += static_cast<std::int64_t>(d.displays.size());
    for (int i = 0; i < 4; ++i)
        if (std::all_of(std::begin(votes), std::end(votes), [&](std::int64_t v) { return votes[i] >= v; }))
            return i * 90;
    return 270;
}

// The displays as the library's display targets on the adapter.
std::vector<VyxDisplayTarget> DisplayTargetsOn(int adapter, const std::vector<VyxDisplayID>& displays)
{
    std::vector<VyxDisplayTarget> targets(displays.size(), VyxDisplayTarget{});
    for (std::size_t i = 0; i < displays.size(); ++i) {
        targets[i].displayID = RecordOf(displays[i]);
        targets[i].displayID.iDisplayLogicalAdapterIndex = adapter;
    }
    return targets;
}

// The adapter's grid types for the displays that hold exactly all of them;
// none when the library cannot tell.
std::vector<VyxSLSGridType> FittingGrids(int adapter, const std::vector<VyxDisplayTarget>& displayTargets)
{
    const int n = static_cast<int>(displayTargets.size());
    std::vector<VyxSLSGridType> grids;
    VyxList<VyxSLSGridType> list;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get, adapter, n,
                     displayTargets.data(), list.CountOut(), list.ItemsOut(), 1) != VYX_OK)
        return grids;
    for (int i = 0; i < list.Size(); ++i)
        if (list[i].iNumRows > 0 && static_cast<std::int64_t>(list[i].iNumRows) * list[i].iNumColumns == n)
            grids.push_back(list[i]);
    return grids;
}

// The rows and columns the built targets span, as the grid wanted; the widest
// row into plan.widestRow.
WydexManager::Grid WantedGrid(const std::vector<VyxSLSTarget>& targets, CellPlan& plan)
{
    WydexManager::Grid wanted;
    for (int i = 0; i < plan.built; ++i) {
        wanted.rows = std::max(wanted.rows, targets[i].iSLSGridPositionY + 1);
        if (targets[i].iSLSGridPositionX + 1 > wanted.columns) {
            wanted.columns = targets[i].iSLSGridPositionX + 1;
            plan.widestRow = targets[i].iSLSGridPositionY;
        }
    }
    return wanted;
}

// The adapter's desktop keeps each display's rotation.
bool AdapterKeepsRotation(int adapter)
{
    int value = 0;
    int mask = 0;
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Desktop_Caps, adapter, &value, &mask) == VYX_OK &&
           (value & (0x4 | 0x80));
}

// The mode all the displays share; false when the library has none.
bool CommonMode(int adapter, const std::vector<VyxDisplayTarget>& displayTargets, int* width, int* height)
{
    std::vector<VyxSLSTarget> probe(displayTargets.size(), VyxSLSTarget{});
    for (std::size_t i = 0; i < displayTargets.size(); ++i)
        probe[i].displayTarget = displayTargets[i];
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSBuilder_CommonMode_Get, adapter,
                        static_cast<int>(probe.size()), probe.data(), width, height) == VYX_OK;
}

// The group's map, checked as built, then with a common view orientation
// moved into the group, then with the two other layout values; false when
// the library takes none of them.
bool CheckLayout(const CellPlan& plan, VyxSLSMap& map, std::vector<VyxSLSTarget>& targets)
{
    map = VyxSLSMap{};
    map.iAdapterIndex = plan.adapter;
    map.iNumRows = plan.grid.rows;
    map.iNumColumns = plan.grid.columns;
    map.iOrientation = plan.grid.groupOrientation;
    map.iLayout = VYX_SLS_LAYOUT_FIT;
    bool valid = LayoutValid(plan.adapter, map, targets);
    if (!valid) {
        const int first = targets.front().viewSize.iOrientation;
        const bool common = first != 0 && std::all_of(targets.begin(), targets.end(), [&](const VyxSLSTarget& t) {
                                return t.viewSize.iOrientation == first;
                            });
        if (common) {
            map.iOrientation = first;
            for (VyxSLSTarget& t : targets)
                t.viewSize.iOrientation = 0;
            valid = LayoutValid(plan.adapter, map, targets);
        }
    }
    for (int layout : {VYX_SLS_LAYOUT_FILL, VYX_SLS_LAYOUT_EXPAND}) {
        if (valid)
            break;
        map.iLayout = layout;
        valid = LayoutValid(plan.adapter, map, targets);
    }
    return valid;
}

// Creates the group; its index, -1.
int CreateGroup(int adapter, const VyxSLSMap& map, std::vector<VyxSLSTarget>& targets)
{
    int index = -1;
    if (!WydexManager::GroupWriteDone(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_Create, adapter, &map,
                                                   static_cast<int>(targets.size()), targets.data(), 0, &index, 2),
                                      "a display group of " + std::to_string(targets.size()) + " displays on adapter " +
                                          std::to_string(adapter)) ||
        index < 0)
        return -1;
    return index;
}

} // namespace

bool WydexManager::FindDisplayOfGpu(const DesktopTopology* desktop, VyxDisplayID* out)
{
    if (!desktop)
        return false;
    for (const TopologyDisplay& d : desktop->displays) {
        int bdf = 0;
        if (VyxApi::AdapterBdf(d.display.physicalAdapterIndex, &bdf) && bdf == desktop->gpuBdf) {
            *out = d.display;
            return true;
        }
    }
    return false;
}

int WydexManager::BuildGridTargets(int adapter, const std::vector<DesktopTopology>& desktops, int n,
                                   std::vector<VyxSLSTarget>& targets)
{
    DesktopPlacement placement(desktops);
    int row = 0;
    int filled = 0;
    while (!placement.AllPlaced()) {
        const std::size_t anchor = RowAnchor(desktops, placement);
        if (anchor == desktops.size()) {
            Log::WriteF(2, ComponentId::DndRuntime, "WydexManager got bad desktop topology");
            return 0;
        }
        int column = 0;
        for (std::size_t m : RowMembers(desktops, anchor, placement)) {
            placement.Place(m);
            if (filled >= n)
                return 0;
            SetDesktopCell(targets[static_cast<std::size_t>(filled++)], adapter, desktops[m], column++, row);
        }
        ++row;
    }
    return filled;
}

bool WydexManager::ChooseGrid(Grid& grid, const std::vector<VyxSLSGridType>& grids, int orientation, bool keepRotation)
{
    const int wantedColumns = grid.columns;
    const int wantedRows = grid.rows;
    const VyxSLSGridType* chosen = NearestGrid(grids, wantedColumns, wantedRows);
    if (!chosen) {
        grid.columns = grid.rows = 0;
        return false;
    }
    grid.columns = chosen->iNumColumns;
    grid.rows = chosen->iNumRows;
    grid.flags = chosen->iSLSGridFlags;
    // A line of displays given a grid across it: the views keep no rotation of their own.
    bool rotationCleared = false;
    if (((wantedColumns == 1 && grid.rows == 1) || (wantedRows == 1 && grid.columns == 1)) &&
        (grid.flags & kKeepsRotation)) {
        grid.flags &= ~kKeepsRotation;
        rotationCleared = true;
    }
    OrientGrid(grid, grids, orientation, keepRotation, rotationCleared);
    return true;
}

int WydexManager::CreateSLS(const int* gpuBdf, std::vector<DesktopTopology> desktops, int* adapterOut) const
{
    if (ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::VyxBindingFailed) || desktops.empty())
        return -1;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    const std::vector<Core::DisplayRecord> records = gpuBdf ? system->GetGPUDisplays(*gpuBdf) : system->GetAllDisplays();
    if (records.size() < 3)
        return -1;
    if (gpuBdf) {
        std::erase_if(desktops, [&](const DesktopTopology& d) { return d.gpuBdf != *gpuBdf; });
        if (desktops.empty())
            return -1;
    }
    const int adapter = system->GetGPUAdapterIndex(desktops.front().gpuBdf);
    if (adapterOut)
        *adapterOut = adapter;
    std::vector<VyxDisplayID> displays;
    for (const Core::DisplayRecord& r : records)
        displays.push_back(r.displayId);
    return CreateOnAdapter(adapter, displays, desktops);
}

int WydexManager::CreateOnAdapter(int adapter, const std::vector<VyxDisplayID>& displays,
                                  const std::vector<DesktopTopology>& desktops)
{
    const std::size_t count = displays.size();
    if (count < 3 || desktops.empty() || count > static_cast<std::size_t>(INT_MAX / sizeof(VyxSLSTarget)))
        return -1;
    CellPlan plan;
    plan.adapter = adapter;
    plan.n = static_cast<int>(count);
    plan.orientation = VotedOrientation(desktops);

    const std::vector<VyxDisplayTarget> displayTargets = DisplayTargetsOn(adapter, displays);
    const std::vector<VyxSLSGridType> grids = FittingGrids(adapter, displayTargets);
    if (grids.empty())
        return -1;
    std::vector<VyxSLSTarget> targets(count, VyxSLSTarget{});
    plan.built = BuildGridTargets(adapter, desktops, plan.n, targets);
    if (plan.built == 0)
        std::fill(targets.begin(), targets.end(), VyxSLSTarget{}); // nothing built: no half-filled targets
    plan.grid = WantedGrid(targets, plan);
    ChooseGrid(plan.grid, grids, plan.orientation, AdapterKeepsRotation(adapter));
    plan.mixed = plan.grid.flags & kMixedSizes;
    plan.perDisplayRotation = plan.grid.flags & kKeepsRotation;
    if (!plan.mixed && !CommonMode(adapter, displayTargets, &plan.commonWidth, &plan.commonHeight))
        return -1;

    WydexCells::PlaceCells(plan, displays, desktops, targets);
    VyxSLSMap map{};
    if (!CheckLayout(plan, map, targets))
        return -1;
    return CreateGroup(adapter, map, targets);
}

} // namespace Runtime
