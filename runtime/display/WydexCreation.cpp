// The creation of a group from the displays as they are arranged now: the
// grid and each display's cell from the desktops' positions, a grid the
// adapter supports, a common mode or each display's own size, the layout
// checked by the library in up to four variants, then created.
#include "runtime/display/WydexManager.h"

#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Runtime {

namespace {

// Grid flag: no common mode is asked for, and in a single row each view takes its display's
// preferred size.
constexpr int kMixedSizes = 0x20;
// Grid flag: in a single row or column the views keep their own orientation instead of taking the
// grid's view orientation.
constexpr int kKeepsRotation = 0x40;
// Start value for the searches for the smallest y. A desktop at or below this line on the y axis
// can never anchor a row.
constexpr int kNoAnchorY = 1024000;
constexpr int kNoColumn = 100;

bool Turned(int orientation)
{
    return orientation == 90 || orientation == 270;
}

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

// A cell's display: its logical display index and physical adapter, on the adapter.
void SetCellDisplay(VyxSLSTarget& t, const VyxDisplayID& d, int adapter)
{
    // The logical adapter becomes the group's, whatever the display's own one is. PreferredSize
    // later reads the logical display index and the physical adapter back from this record.
    t.displayTarget.displayID = {d.displayLogicalIndex, 0, adapter, d.physicalAdapterIndex};
}

// reason starts at -1, so a call that succeeds without writing it still counts as a refusal, as
// does a missing table entry.
bool LayoutValid(int adapter, const VyxSLSMap& map, std::vector<VyxSLSTarget>& targets)
{
    const auto valid = VyxApi::Table.Vyx2_Display_SLSMapConfig_Valid;
    int supported = 0;
    int reason = -1;
    return valid &&
           valid(VyxApi::GetContext(), adapter, &map, static_cast<int>(targets.size()), targets.data(), &supported,
                 &reason, 2) == VYX_OK &&
           reason == 0;
}

// The preferred size the display reports; 0 x 0 when it does not.
void PreferredSize(const VyxSLSTarget& t, int* width, int* height)
{
    *width = 0;
    *height = 0;
    // A missing entry or a failed call leaves 0 x 0. In a mixed row that becomes the view's size
    // and adds nothing to the running x of the displays after it.
    const auto ddc = VyxApi::Table.Vyx2_Display_DDCInfo2_Get;
    VyxDDCInfo2 info{};
    if (ddc && ddc(VyxApi::GetRefreshedContext(), t.displayTarget.displayID.iDisplayPhysicalAdapterIndex,
                   t.displayTarget.displayID.iDisplayLogicalIndex, &info) == VYX_OK) {
        *width = info.iPreferredWidth;
        *height = info.iPreferredHeight;
    }
}

} // namespace

// Picks the first display whose adapter sits at the bus, device and function of the desktop's GPU.
// A null or empty desktop and a search without a match return false and leave out untouched;
// without the adapter query the first display is taken unchecked.
bool WydexManager::FindDisplayOfGpu(const DesktopTopology* desktop, VyxDisplayID* out)
{
    if (!desktop || desktop->displays.empty())
        return false;
    const auto info = VyxApi::Table.Vyx2_Adapter_AdapterInfoX3_Get;
    if (!info) {
        *out = desktop->displays.front().display;
        return true;
    }
    for (const TopologyDisplay& d : desktop->displays) {
        // The query fills just the items, so after a success the count is set to 1 by hand; Size()
        // depends on it. A failed query moves on to the next display.
        VyxList<VyxAdapterInfo> record;
        if (info(VyxApi::GetContext(), d.display.physicalAdapterIndex, nullptr, record.ItemsOut()) != VYX_OK)
            continue;
        *record.CountOut() = 1;
        if (record.Size() < 1)
            continue;
        if (VyxApi::PackBDF(record[0].iBusNumber, record[0].iDeviceNumber, record[0].iFunctionNumber) ==
            desktop->gpuBdf) {
            *out = d.display;
            return true;
        }
    }
    return false;
}

// Turns the desktops' rectangles into grid cells, one row per pass from the top down, and returns
// how many targets were filled. 0 means failure and may leave some targets written, which the
// caller clears. Three 1920 x 1080 desktops at x -1920, 0 and 1920 with y 0 become row 0, columns
// 0, 1 and 2, and the result is 3.
int WydexManager::BuildGridTargets(int adapter, const std::vector<DesktopTopology>& desktops, int n,
                                   std::vector<VyxSLSTarget>& targets)
{
    std::vector<VyxDisplayID> placed;
    std::vector<bool> done(desktops.size(), false);
    // A desktop is also placed when its first display already stands for another desktop, so two
    // desktops that share this display take one cell. One without displays is placed through done
    // alone.
    auto isPlaced = [&](std::size_t i) {
        return done[i] || (!desktops[i].displays.empty() && HasDisplay(placed, desktops[i].displays.front().display));
    };
    auto placedCount = [&] {
        std::size_t c = 0;
        for (std::size_t i = 0; i < desktops.size(); ++i)
            c += isPlaced(i) ? 1 : 0;
        return c;
    };
    int row = 0;
    int filled = 0;
    while (placedCount() < desktops.size()) {
        std::size_t anchor = desktops.size();
        int top = kNoAnchorY;
        // The topmost desktop still open anchors the row; at equal heights the earlier one in the
        // list wins.
        for (std::size_t i = 0; i < desktops.size(); ++i)
            if (!isPlaced(i) && desktops[i].originY < top) {
                top = desktops[i].originY;
                anchor = i;
            }
        if (anchor == desktops.size()) {
            Log::WriteF(2, ComponentId::DndRuntime, "WydexManager got bad desktop topology");
            return 0;
        }
        const DesktopTopology& a = desktops[anchor];
        // A desktop joins the row when its vertical centre lies strictly inside the anchor's
        // height. With an anchor at y 0 and 1080 high, a desktop of that height at y 200 has its
        // centre at 740 and joins; one at y 1080 has it at 1620 and waits for a later row. The
        // sums are 64-bit so that extreme origins cannot overflow.
        const std::int64_t lower = a.originY;
        const std::int64_t upper = static_cast<std::int64_t>(a.originY) + a.height;
        std::vector<std::size_t> members{anchor};
        for (std::size_t i = 0; i < desktops.size(); ++i) {
            if (i == anchor || isPlaced(i))
                continue;
            const std::int64_t centre = static_cast<std::int64_t>(desktops[i].originY) + desktops[i].height / 2;
            if (centre > lower && centre < upper)
                members.push_back(i);
        }
        // The sort must be stable: the anchor was put in first, so it stays ahead of members at
        // the same x and is the one that joins. Each pass therefore places at least its anchor,
        // which is what ends the outer loop.
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t l, std::size_t r) { return desktops[l].originX < desktops[r].originX; });
        // Of several members at one x only the first found joins.
        std::vector<std::size_t> joined;
        // A member passed over here is not marked done and can still take a cell in a later row.
        for (std::size_t m : members)
            if (joined.empty() || desktops[joined.back()].originX != desktops[m].originX)
                joined.push_back(m);
        int column = 0;
        for (std::size_t m : joined) {
            const DesktopTopology& member = desktops[m];
            if (!member.displays.empty())
                placed.push_back(member.displays.front().display);
            done[m] = true;
            // More cells than displays: the arrangement cannot be mapped, and the whole result is
            // given up.
            if (filled >= n)
                return 0;
            VyxSLSTarget& t = targets[static_cast<std::size_t>(filled++)];
            t.iSLSMapIndex = -1;
            VyxDisplayID display;
            if (!FindDisplayOfGpu(&member, &display) && !member.displays.empty())
                display = member.displays.front().display;
            SetCellDisplay(t, display, adapter);
            t.iSLSGridPositionX = column++;
            t.iSLSGridPositionY = row;
            t.viewSize.iAdapterIndex = adapter;
            // The view keeps desktop coordinates for now. CreateOnAdapter compares them to line up
            // columns and makes them relative to the group where it lays out a single row.
            t.viewSize.iXPos = member.originX;
            t.viewSize.iYPos = member.originY;
            t.viewSize.iXRes = member.width;
            t.viewSize.iYRes = member.height;
            t.viewSize.iOrientation = member.orientation;
            t.iSLSTargetMask = 1;
            t.iSLSTargetValue = 1;
        }
        ++row;
    }
    return filled;
}

// Takes the wanted columns and rows in grid and replaces them with a supported grid, its flags and
// the two orientations. It returns false just for an empty list, with the grid set to 0 x 0.
bool WydexManager::ChooseGrid(Grid& grid, const std::vector<VyxSLSGridType>& grids, int orientation, bool keepRotation)
{
    const int wantedColumns = grid.columns;
    const int wantedRows = grid.rows;
    const VyxSLSGridType* chosen = nullptr;
    // The passes run from the exact size to looser fits, and a hit in one blocks those after it.
    // If 2 x 2 is wanted and the list holds 6 x 1, 3 x 2 and 2 x 3, the second pass takes 3 x 2
    // because its row count matches.
    auto pass = [&](auto matches) {
        for (const VyxSLSGridType& g : grids)
            if (!chosen && matches(g))
                chosen = &g;
    };
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns == wantedColumns && g.iNumRows == wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns > wantedColumns && g.iNumRows == wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns == wantedColumns && g.iNumRows > wantedRows; });
    pass([&](const VyxSLSGridType& g) { return g.iNumColumns > wantedColumns && g.iNumRows > wantedRows; });
    // No grid is large enough in both directions, so the widest is taken, the first of equals.
    // Wanting 4 columns by 2 rows from 3 x 2 and 6 x 1 ends with 6 x 1.
    if (!chosen) {
        grid.columns = grid.rows = 0;
        if (grids.empty())
            return false;
        for (const VyxSLSGridType& g : grids)
            if (!chosen || g.iNumColumns > chosen->iNumColumns)
                chosen = &g;
    }
    grid.columns = chosen->iNumColumns;
    grid.rows = chosen->iNumRows;
    grid.flags = chosen->iSLSGridFlags;
    bool rotationCleared = false;
    // A column that has to become a row, or a row a column, loses the per-display rotation flag.
    // rotationCleared then also keeps the grid from being transposed below.
    if ((wantedColumns == 1 && grid.rows == 1) || (wantedRows == 1 && grid.columns == 1)) {
        if (grid.flags & kKeepsRotation) {
            grid.flags &= ~kKeepsRotation;
            rotationCleared = true;
        }
    }
    // The orientation goes either to the views or to the group, and the other is 0; setting both
    // would turn the picture twice.
    if (keepRotation) {
        grid.groupOrientation = 0;
        grid.viewOrientation = orientation;
        return true;
    }
    grid.groupOrientation = orientation;
    grid.viewOrientation = 0;
    // A group turned by 90 or 270 is described in its unturned frame, so its rows and columns
    // change places: 3 x 1 becomes 1 x 3 if the list has it. Without such a grid the group stays
    // unturned. A square grid needs no exchange.
    if (grid.rows != grid.columns && Turned(orientation) && !rotationCleared) {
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
    return true;
}

// Narrows displays and desktops to one GPU, or takes them all when gpuBdf is null, and returns the
// new group's index or -1. The desktops come by value because the list is trimmed here.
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
    // The first remaining desktop decides the adapter. adapterOut is written before the creation
    // is tried, so it is set even when that then fails.
    const int adapter = system->GetGPUAdapterIndex(desktops.front().gpuBdf);
    if (adapterOut)
        *adapterOut = adapter;
    std::vector<VyxDisplayID> displays;
    for (const Core::DisplayRecord& r : records)
        displays.push_back(r.displayId);
    return CreateOnAdapter(adapter, displays, desktops);
}

// Returns the created map's index, or -1 at the first step that fails. The order matters: the grid
// is chosen from the built arrangement, its flags decide whether a common mode is needed, and its
// shape decides how the targets are laid out before the library checks them.
int WydexManager::CreateOnAdapter(int adapter, const std::vector<VyxDisplayID>& displays,
                                  const std::vector<DesktopTopology>& desktops)
{
    const std::size_t count = displays.size();
    // The upper bound keeps both the count and the byte size of the target array within an int.
    if (count < 3 || desktops.empty() || count > static_cast<std::size_t>(INT_MAX / sizeof(VyxSLSTarget)))
        return -1;
    const int n = static_cast<int>(count);

    // The orientation most displays show.
    std::int64_t votes[4] = {0, 0, 0, 0};
    // A desktop votes once per display it shows; an orientation outside the four quarter turns has
    // no vote.
    for (const DesktopTopology& d : desktops)
        if (d.orientation % 90 == 0 && d.orientation >= 0 && d.orientation <= 270)
            votes[d.orientation / 90] += static_cast<std::int64_t>(d.displays.size());
    int orientation = 270;
    // The lowest angle wins a tie. Votes of 1, 2, 0, 0 give 90, while 1, 1, 0, 0 give 0, as does a
    // list without votes.
    for (int i = 0; i < 4; ++i)
        if (std::all_of(std::begin(votes), std::end(votes), [&](std::int64_t v) { return votes[i] >= v; })) {
            orientation = i * 90;
            break;
        }

    std::vector<VyxDisplayTarget> displayTargets(count, VyxDisplayTarget{});
    for (std::size_t i = 0; i < count; ++i) {
        displayTargets[i].displayID = RecordOf(displays[i]);
        displayTargets[i].displayID.iDisplayLogicalAdapterIndex = adapter;
    }

    std::vector<VyxSLSGridType> grids;
    {
        const auto get = VyxApi::Table.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get;
        VyxList<VyxSLSGridType> list;
        if (!get || get(VyxApi::GetContext(), adapter, n, displayTargets.data(), list.CountOut(), list.ItemsOut(),
                        1) != VYX_OK)
            return -1;
        // Just grids with exactly n cells are kept: for 6 displays 3 x 2 and 6 x 1 stay and 2 x 2
        // goes. Since n is positive, rows and columns are both at least 1 from here on.
        for (int i = 0; i < list.Size(); ++i)
            if (list[i].iNumRows > 0 && static_cast<std::int64_t>(list[i].iNumRows) * list[i].iNumColumns == n)
                grids.push_back(list[i]);
    }
    if (grids.empty())
        return -1;

    std::vector<VyxSLSTarget> targets(count, VyxSLSTarget{});
    const int built = BuildGridTargets(adapter, desktops, n, targets);
    if (built == 0)
        std::fill(targets.begin(), targets.end(), VyxSLSTarget{}); // nothing built: no half-filled targets
    // Size of the arrangement, and the topmost of its longest rows. Rows of 2 and 3 displays give
    // 3 columns and widestRow 1. With nothing built the size stays 0 x 0, and ChooseGrid's last
    // pass then accepts the first grid of the list.
    int rows = 0;
    int columns = 0;
    int widestRow = -1;
    for (int i = 0; i < built; ++i) {
        rows = std::max(rows, targets[i].iSLSGridPositionY + 1);
        if (targets[i].iSLSGridPositionX + 1 > columns) {
            columns = targets[i].iSLSGridPositionX + 1;
            widestRow = targets[i].iSLSGridPositionY;
        }
    }

    // A missing or failing query leaves this false, and the orientation then goes to the group
    // rather than to the views.
    bool keepRotation = false;
    if (const auto caps = VyxApi::Table.Vyx2_Adapter_Desktop_Caps) {
        int value = 0;
        int mask = 0;
        keepRotation = caps(VyxApi::GetContext(), adapter, &value, &mask) == VYX_OK && (value & (0x4 | 0x80));
    }

    Grid grid;
    grid.columns = columns;
    grid.rows = rows;
    // The result needs no test, as grids is not empty here. The grid may now differ from the
    // arrangement in size and shape, which the branches below have to absorb.
    ChooseGrid(grid, grids, orientation, keepRotation);
    const bool mixed = grid.flags & kMixedSizes;
    const bool perDisplayRotation = grid.flags & kKeepsRotation;

    int commonWidth = 0;
    int commonHeight = 0;
    if (!mixed) {
        std::vector<VyxSLSTarget> probe(count, VyxSLSTarget{});
        for (std::size_t i = 0; i < count; ++i)
            probe[i].displayTarget = displayTargets[i];
        const auto common = VyxApi::Table.Vyx2_Display_SLSBuilder_CommonMode_Get;
        if (!common || common(VyxApi::GetContext(), adapter, n, probe.data(), &commonWidth, &commonHeight) != VYX_OK)
            return -1;
    }

    std::vector<VyxDisplayID> placed;
    // Each of the n targets is already filled, so they keep their desktop positions and sizes and
    // just take the view orientation.
    if (grid.columns >= 2 && grid.rows >= 2 && built == n) {
        for (VyxSLSTarget& t : targets)
            t.viewSize.iOrientation = grid.viewOrientation;
    } else if (grid.columns >= 2 && grid.rows >= 2) {
        // Each target to its cell; every cell index is checked against the n
        // cells, a target that does not fit is placed by the last pass.
        std::vector<VyxSLSTarget> cells(count, VyxSLSTarget{});
        std::vector<bool> taken(count, false);
        // Cells are numbered row by row: in a grid of 3 columns, row 1 column 2 is cell 5. The
        // column needs its own check, because column 3 of row 0 would otherwise land on cell 3,
        // the start of row 1.
        auto cellOf = [&](std::int64_t row, std::int64_t column) -> int {
            if (row < 0 || column < 0 || column >= grid.columns)
                return -1;
            const std::int64_t cell = row * grid.columns + column;
            return cell < n ? static_cast<int>(cell) : -1;
        };
        // Callers test taken first. Listing the display in placed keeps the last pass from giving
        // it a second cell.
        auto put = [&](const VyxSLSTarget& t, int cell) {
            cells[cell] = t;
            cells[cell].viewSize.iOrientation = grid.viewOrientation;
            taken[cell] = true;
            placed.push_back(DisplayIdOf(t.displayTarget.displayID));
        };
        // The widest row goes in first because the other rows are lined up against its views.
        int placedInWidest = 0;
        for (int i = 0; i < built; ++i) {
            const VyxSLSTarget& t = targets[i];
            if (t.iSLSGridPositionY != widestRow || t.iSLSGridPositionX >= grid.columns)
                continue;
            const int cell = cellOf(widestRow, t.iSLSGridPositionX);
            if (cell < 0 || taken[cell])
                continue;
            put(t, cell);
            ++placedInWidest;
        }
        for (int i = 0; i < built; ++i) {
            VyxSLSTarget t = targets[i];
            if (t.iSLSGridPositionY == widestRow || t.iSLSGridPositionX >= grid.columns ||
                t.iSLSGridPositionY < 0 || t.iSLSGridPositionY >= grid.rows)
                continue;
            // A display moves to the column of the widest-row view that contains its horizontal
            // centre. Under views 1920 wide at x 0, 1920 and 3840, a lone display at x 1920 has
            // its centre at 2880 and goes from column 0 to column 1. Without a match it keeps its
            // column.
            const std::int64_t centre = static_cast<std::int64_t>(t.viewSize.iXPos) + t.viewSize.iXRes / 2;
            for (int k = 0; k < placedInWidest; ++k) {
                const int cell = cellOf(widestRow, k);
                if (cell < 0)
                    break;
                const VyxMode& v = cells[cell].viewSize;
                if (v.iXPos < centre && centre < static_cast<std::int64_t>(v.iXPos) + v.iXRes) {
                    t.iSLSGridPositionX = cells[cell].iSLSGridPositionX;
                    break;
                }
            }
            const int cell = cellOf(t.iSLSGridPositionY, t.iSLSGridPositionX);
            if (cell < 0 || taken[cell])
                continue;
            put(t, cell);
        }
        // Cells still empty get the common mode, with its sides exchanged for turned views. A
        // common 1920 x 1080 at 90 degrees gives views 1080 wide and 1920 high, so row 1 column 2
        // starts at x 2160, y 1920.
        const bool turned = Turned(grid.viewOrientation);
        const int width = turned ? commonHeight : commonWidth;
        const int height = turned ? commonWidth : commonHeight;
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c) {
                const int cell = cellOf(r, c);
                if (cell < 0 || cells[cell].viewSize.iXRes != 0)
                    continue;
                const VyxDisplayID* d = FirstUnplaced(displays, placed);
                if (!d)
                    continue; // no display left: the zero view is refused by the check
                VyxSLSTarget& t = cells[cell];
                t = VyxSLSTarget{};
                t.iSLSMapIndex = -1;
                SetCellDisplay(t, *d, adapter);
                t.iSLSGridPositionX = c;
                t.iSLSGridPositionY = r;
                t.viewSize.iAdapterIndex = adapter;
                t.viewSize.iOrientation = grid.viewOrientation;
                t.viewSize.iXRes = width;
                t.viewSize.iYRes = height;
                t.viewSize.iXPos = ClampedToInt(static_cast<std::int64_t>(width) * c);
                t.viewSize.iYPos = ClampedToInt(static_cast<std::int64_t>(height) * r);
                t.iSLSTargetMask = 1;
                t.iSLSTargetValue = 1;
                placed.push_back(*d);
            }
        targets.swap(cells);
    } else if (grid.rows == 1) {
        // A single row keeps the arrangement's widest row at the left and appends the remaining
        // displays to its right. Five displays arranged as 3 and 2 fill positions 0 to 2 from the
        // wide row, then 3 and 4.
        std::vector<VyxSLSTarget> cells(count, VyxSLSTarget{});
        int inRow = 0;
        int firstColumn = kNoColumn;
        int top = kNoAnchorY;
        for (int i = 0; i < built; ++i)
            if (targets[i].iSLSGridPositionY == widestRow) {
                ++inRow;
                firstColumn = std::min(firstColumn, targets[i].iSLSGridPositionX);
                top = std::min(top, targets[i].viewSize.iYPos);
            }
        // Needs the target's display and orientation set beforehand: the preferred size is read
        // through the first, and the second decides whether 1920 x 1080 becomes 1080 x 1920.
        auto size = [&](VyxSLSTarget& t) {
            int w = commonWidth;
            int h = commonHeight;
            if (mixed)
                PreferredSize(t, &w, &h);
            if (Turned(t.viewSize.iOrientation))
                std::swap(w, h);
            t.viewSize.iXRes = w;
            t.viewSize.iYRes = h;
        };
        for (int i = 0; i < built; ++i) {
            const VyxSLSTarget& source = targets[i];
            if (source.iSLSGridPositionY != widestRow)
                continue;
            const std::int64_t position = static_cast<std::int64_t>(source.iSLSGridPositionX) - firstColumn;
            if (position < 0 || position >= n)
                continue;
            VyxSLSTarget& t = cells[static_cast<std::size_t>(position)];
            t = source;
            t.iSLSGridPositionY = 0;
            t.iSLSGridPositionX = static_cast<int>(position);
            if (!perDisplayRotation)
                t.viewSize.iOrientation = grid.viewOrientation;
            size(t);
            // Mixed or individually turned views keep their height offsets, measured from the
            // topmost: tops at -100 and 0 become 0 and 100. Otherwise all views are level at 0.
            t.viewSize.iYPos =
                mixed || perDisplayRotation ? ClampedToInt(static_cast<std::int64_t>(t.viewSize.iYPos) - top) : 0;
            placed.push_back(DisplayIdOf(t.displayTarget.displayID));
        }
        // The x positions are laid out anew without gaps: widths 1920, 1080 and 1920 start at 0,
        // 1920 and 3000. x carries on into the appended displays.
        std::int64_t x = 0;
        for (int j = 0; j < inRow && j < n; ++j) {
            cells[j].viewSize.iXPos = ClampedToInt(x);
            x += cells[j].viewSize.iXRes;
        }
        // The desktops are asked first because they know a display's own orientation. Once they
        // have none left, the plain list takes over with the majority orientation.
        bool askDesktops = true;
        for (int j = inRow; j < n; ++j) {
            VyxSLSTarget& t = cells[j];
            t = VyxSLSTarget{};
            t.iSLSMapIndex = -1;
            t.iAdapterIndex = adapter;
            t.viewSize.iAdapterIndex = adapter;
            t.iSLSGridPositionY = 0;
            t.iSLSGridPositionX = j;
            t.viewSize.iXPos = ClampedToInt(x);
            // An appended view lines up with the top of its left neighbour.
            t.viewSize.iYPos = j > 0 ? cells[j - 1].viewSize.iYPos : 0;
            t.iSLSTargetMask = 1;
            t.iSLSTargetValue = 1;
            VyxDisplayID display;
            int displayOrientation = orientation;
            bool found = false;
            if (askDesktops) {
                found = FindUnplacedTopologyDisplay(desktops, placed, &display, &displayOrientation);
                askDesktops = found;
            }
            if (!found) {
                displayOrientation = orientation;
                if (const VyxDisplayID* d = FirstUnplaced(displays, placed)) {
                    display = *d;
                    found = true;
                }
            }
            if (!found)
                continue; // no display left: the zero view is refused by the check
            SetCellDisplay(t, display, adapter);
            t.viewSize.iOrientation = perDisplayRotation ? displayOrientation : grid.viewOrientation;
            size(t);
            x += t.viewSize.iXRes;
            placed.push_back(display);
        }
        targets.swap(cells);
    } else if (built > 0) {
        // One column. A grid transposed for a turned group takes the row's
        // targets down its column, each view in the group's unturned frame:
        // its sides exchanged, stacked from the top.
        bool transposed = false;
        // A target that lies outside the grid but fits with row and column exchanged shows that
        // the grid was transposed. In a grid of 1 column and 3 rows, the target at column 1, row 0
        // does so.
        for (int i = 0; i < built; ++i) {
            const VyxSLSTarget& t = targets[i];
            if ((t.iSLSGridPositionX >= grid.columns || t.iSLSGridPositionY >= grid.rows) &&
                t.iSLSGridPositionY < grid.columns && t.iSLSGridPositionX < grid.rows)
                transposed = true;
        }
        // Next free y in the column. Three views of 1080 x 1920 become 1920 x 1080 and start at 0,
        // 1080 and 2160.
        long long y = 0;
        for (int i = 0; i < built; ++i) {
            VyxSLSTarget& t = targets[i];
            if (transposed && t.iSLSGridPositionY < grid.columns && t.iSLSGridPositionX < grid.rows) {
                std::swap(t.iSLSGridPositionX, t.iSLSGridPositionY);
                if (!perDisplayRotation) {
                    std::swap(t.viewSize.iXRes, t.viewSize.iYRes);
                    t.viewSize.iXPos = 0;
                    t.viewSize.iYPos = static_cast<int>(std::min<long long>(y, INT_MAX));
                    y += t.viewSize.iYRes;
                }
            }
            if (!perDisplayRotation)
                t.viewSize.iOrientation = grid.viewOrientation;
        }
    }

    // The layout checked as built, then with a common view orientation moved
    // into the group, then with the two other layout values.
    VyxSLSMap map{};
    map.iAdapterIndex = adapter;
    map.iNumRows = grid.rows;
    map.iNumColumns = grid.columns;
    map.iOrientation = grid.groupOrientation;
    map.iLayout = VYX_SLS_LAYOUT_FIT;
    bool valid = LayoutValid(adapter, map, targets);
    if (!valid) {
        // Only a single non-zero orientation shared by all views can move to the group. The move
        // is not undone after a refusal, so the other layouts are tried with it in place.
        const int first = targets.front().viewSize.iOrientation;
        const bool common = first != 0 && std::all_of(targets.begin(), targets.end(), [&](const VyxSLSTarget& t) {
                                return t.viewSize.iOrientation == first;
                            });
        if (common) {
            map.iOrientation = first;
            for (VyxSLSTarget& t : targets)
                t.viewSize.iOrientation = 0;
            valid = LayoutValid(adapter, map, targets);
        }
    }
    // Stops at the first accepted layout, leaving map and targets exactly as they were checked for
    // the creation below.
    for (int layout : {VYX_SLS_LAYOUT_FILL, VYX_SLS_LAYOUT_EXPAND}) {
        if (valid)
            break;
        map.iLayout = layout;
        valid = LayoutValid(adapter, map, targets);
    }
    if (!valid)
        return -1;
    const auto create = VyxApi::Table.Vyx2_Display_SLSMapConfig_Create;
    // Stays negative if the library reports success without giving an index, which then counts as
    // a failure.
    int index = -1;
    if (!create || create(VyxApi::GetContext(), adapter, &map, n, targets.data(), 0, &index, 2) != VYX_OK || index < 0)
        return -1;
    return index;
}

} // namespace Runtime
