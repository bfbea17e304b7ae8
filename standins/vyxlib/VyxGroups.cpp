/*
 * Works out which desktops an adapter shows and keeps the display groups that join several
 * displays into one. Groups come from the adapter's store file, or from the fixture's seeds when
 * no usable file exists, and Desktops combines those in force with the displays' own positions and
 * clones. Each change opens a StoreEdit, which locks the store and loads the machine afresh,
 * checks the request, alters the loaded groups and commits the adapter's whole list. Two kinds of
 * number run through the code: a display's position in adapter.displays, used by the helpers, and
 * its logical index, used in the records.
 */
#include "standins/vyxlib/VyxGroups.h"

#include "platform/Desktop.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Types.h"
#include "standins/vyxlib/VyxGroupStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>

namespace VyxSim {

namespace fs = std::filesystem;

namespace {

// Every mode record made here carries this depth and rate, whatever the display; the depth also
// goes out with the display-change message.
constexpr int kColourDepth = 32;
constexpr int kRefreshRate = 60;
constexpr int kTargetMaskValue = 1;

bool IsOrientation(int o)
{
    // Only these exact values pass; 360 or -90 is not brought into range.
    return o == 0 || o == 90 || o == 180 || o == 270;
}

VyxDisplayIDRecord IdOf(const Display& d)
{
    return VyxDisplayIDRecord{d.logicalIndex, d.physicalIndex, d.logicalAdapterIndex, d.physicalAdapterIndex};
}

// The display's size on the desktop: swapped when it is turned on its side.
std::pair<int, int> ShownSize(const Display& d)
{
    // A 1920 x 1080 display turned by 90 takes up 1080 x 1920.
    if (d.orientation == 90 || d.orientation == 270)
        return {d.modeHeight, d.modeWidth};
    return {d.modeWidth, d.modeHeight};
}

int PositionOf(const Adapter& adapter, const Display* d)
{
    // Pointer arithmetic gives the position, so d must point into this adapter's own displays and
    // not to a copy.
    return d ? static_cast<int>(d - adapter.displays.data()) : -1;
}

bool Connected(const Adapter& adapter, int position)
{
    // The bounds are tested first, so callers may pass -1 or an unchecked cloneOf.
    return position >= 0 && position < static_cast<int>(adapter.displays.size()) &&
           adapter.displays[static_cast<size_t>(position)].connected;
}

// The display at that position clones a connected display with a desktop
// of its own; its position then.
int CloneSource(const Adapter& adapter, int position)
{
    const int source = adapter.displays[static_cast<size_t>(position)].cloneOf;
    // Only one step is followed: a display that clones itself or another clone counts as no clone,
    // so chains and cycles cannot arise. The position passed in must be valid.
    if (source == position || !Connected(adapter, source) ||
        adapter.displays[static_cast<size_t>(source)].cloneOf != -1)
        return -1;
    return source;
}

// Each connected display's desktop position when it shows a desktop of its
// own: the fixture's, else to the right of the desktops before it (the
// adapter's first at its desktopLeft).
std::vector<std::pair<int, int>> OwnPositions(const Adapter& adapter)
{
    std::vector<std::pair<int, int>> positions(adapter.displays.size(), {0, 0});
    // Kept wider than int, so adding a width to a position near INT_MAX cannot overflow.
    long long right = adapter.desktopLeft;
    for (size_t i = 0; i < adapter.displays.size(); ++i) {
        const Display& d = adapter.displays[i];
        // Clones wait for the second loop, because their source may stand later in the list and
        // have no position yet.
        if (!d.connected || CloneSource(adapter, static_cast<int>(i)) >= 0)
            continue;
        // With desktopLeft 0 and no positions in the fixture, two displays 1920 wide land at x 0
        // and 1920.
        const int x = d.x.value_or(static_cast<int>(std::clamp<long long>(right, INT_MIN, INT_MAX)));
        positions[i] = {x, d.y.value_or(0)};
        // The maximum keeps a display that the fixture places further left from pulling the next
        // one over those already placed.
        right = std::max(right, static_cast<long long>(x) + ShownSize(d).first);
    }
    for (size_t i = 0; i < adapter.displays.size(); ++i)
        if (adapter.displays[i].connected) {
            const int source = CloneSource(adapter, static_cast<int>(i));
            if (source >= 0)
                positions[i] = positions[static_cast<size_t>(source)];
        }
    return positions;
}

VyxMode ModeRecord(int adapterIndex, const VyxDisplayIDRecord& id, int x, int y, int width, int height, int orientation)
{
    // Zeroed first, so the fields not set below are 0 in every record.
    VyxMode mode{};
    mode.iAdapterIndex = adapterIndex;
    mode.displayID = id;
    mode.iXPos = x;
    mode.iYPos = y;
    mode.iXRes = width;
    mode.iYRes = height;
    mode.iColourDepth = kColourDepth;
    mode.iRefreshRate = kRefreshRate;
    mode.iOrientation = orientation;
    return mode;
}

// The positions of the group's displays, all connected; empty when one is not.
std::vector<int> MemberPositions(const Adapter& adapter, const StoredGroup& group)
{
    std::vector<int> members;
    for (const VyxSLSTarget& t : group.targets) {
        const int p = PositionOf(adapter, FindGroupDisplay(adapter, t.displayTarget.displayID));
        // One missing display voids the whole group. A group without targets gives the same empty
        // result, so callers need only test for empty.
        if (p < 0)
            return {};
        members.push_back(p);
    }
    return members;
}

// The enabled groups in force, with their displays: every display connected
// and in no group before it.
std::vector<std::pair<const StoredGroup*, std::vector<int>>> ActiveGroups(const Adapter& adapter)
{
    // The pointers lead into adapter.groups and hold only while that list is not changed.
    std::vector<std::pair<const StoredGroup*, std::vector<int>>> active;
    std::set<int> claimed;
    for (const StoredGroup& g : adapter.groups) {
        if (!g.enabled)
            continue;
        std::vector<int> members = MemberPositions(adapter, g);
        // When two enabled groups share a display, the earlier in the list wins and the later is
        // left out whole.
        if (members.empty() || std::any_of(members.begin(), members.end(), [&](int p) { return claimed.count(p); }))
            continue;
        // Only a group in force claims its displays; one skipped above blocks nobody.
        claimed.insert(members.begin(), members.end());
        active.emplace_back(&g, std::move(members));
    }
    return active;
}

// The logical display indices of the adapter's enabled groups but one.
std::set<int> EnabledDisplays(const Adapter& adapter, int exceptIndex)
{
    // Unlike ActiveGroups this goes by the enabled flag alone, so a group with an unplugged
    // display still holds its other displays. Stored indices are not negative, so exceptIndex -1
    // leaves none out.
    std::set<int> displays;
    for (const StoredGroup& g : adapter.groups)
        if (g.enabled && g.index != exceptIndex)
            for (const VyxSLSTarget& t : g.targets)
                displays.insert(t.displayTarget.displayID.iDisplayLogicalIndex);
    return displays;
}

// Whether the group could be enabled now: its displays connected, none in
// another enabled group.
bool CanEnable(const Adapter& adapter, const StoredGroup& group)
{
    // This also refuses a group without targets, so after a true result callers may use the first
    // target or member.
    if (MemberPositions(adapter, group).empty())
        return false;
    // The group's own index is left out, or an enabled group would be in its own way.
    const std::set<int> busy = EnabledDisplays(adapter, group.index);
    return std::none_of(group.targets.begin(), group.targets.end(), [&](const VyxSLSTarget& t) {
        return busy.count(t.displayTarget.displayID.iDisplayLogicalIndex);
    });
}

std::pair<int, int> GroupOrigin(const Adapter& adapter, const std::vector<int>& members)
{
    const auto own = OwnPositions(adapter);
    // The left and top edges are sought separately and may come from different displays: members
    // at (0, 200) and (1920, 0) give (0, 0).
    int x = INT_MAX;
    int y = INT_MAX;
    for (int p : members) {
        x = std::min(x, own[static_cast<size_t>(p)].first);
        y = std::min(y, own[static_cast<size_t>(p)].second);
    }
    return members.empty() ? std::pair{0, 0} : std::pair{x, y};
}

StoredGroup MakeGroup(int adapterIndex, int index, bool enabled, const VyxSLSMap& map,
                      const std::vector<VyxSLSTarget>& targets)
{
    StoredGroup g;
    g.index = index;
    g.enabled = enabled;
    g.map = map;
    // The caller's records may carry another index or -1, so the map and each target are stamped
    // with the final one.
    g.map.iAdapterIndex = adapterIndex;
    g.map.iSLSMapIndex = index;
    g.targets = targets;
    for (VyxSLSTarget& t : g.targets) {
        t.iAdapterIndex = adapterIndex;
        t.iSLSMapIndex = index;
    }
    int width = 0;
    int height = 0;
    // This must run while the group has no modes yet, so that the size comes from the targets'
    // views. The result becomes the native mode, which GroupSize reads from then on.
    GroupSize(g, &width, &height);
    VyxSLSMode native{};
    native.iSLSMapIndex = index;
    native.iSLSModeIndex = 0;
    // The native mode sits at 0, 0; the place on the desktop is worked out by GroupOrigin when it
    // is needed.
    native.displayMode =
        ModeRecord(adapterIndex, targets.empty() ? VyxDisplayIDRecord{} : targets[0].displayTarget.displayID, 0, 0,
                   width, height, map.iOrientation);
    g.nativeModes.push_back(native);
    // Each display's offset repeats its view rectangle within the group, with no bezel correction
    // added.
    for (const VyxSLSTarget& t : g.targets) {
        VyxSLSOffset o{};
        o.iSLSMapIndex = index;
        o.displayID = t.displayTarget.displayID;
        o.iBezelModeIndex = 0;
        o.iBezelOffsetX = t.viewSize.iXPos;
        o.iBezelOffsetY = t.viewSize.iYPos;
        o.iDisplayWidth = t.viewSize.iXRes;
        o.iDisplayHeight = t.viewSize.iYRes;
        g.nativeOffsets.push_back(o);
    }
    return g;
}

std::vector<StoredGroup> SeededGroups(const Adapter& adapter)
{
    std::vector<StoredGroup> groups;
    std::set<int> indices;
    for (const GroupSeed& seed : adapter.groupSeeds) {
        VyxSLSMap map{};
        std::vector<VyxSLSTarget> targets;
        // A bad seed is reported and skipped, so one fixture mistake does not cost the adapter its
        // other groups.
        if (seed.index < 0 || indices.count(seed.index) ||
            !BuildGroupRecords(adapter, seed.rows, seed.columns, seed.displays, seed.orientation, seed.layout, &map,
                               &targets)) {
            Platform::ReportProblem("stored group " + std::to_string(seed.index) + " of adapter " +
                                    std::to_string(adapter.index) + " is malformed; left out");
            continue;
        }
        // Noted only once the records were built, so a malformed seed does not block a later one
        // with the same index.
        indices.insert(seed.index);
        groups.push_back(MakeGroup(adapter.index, seed.index, seed.enabled, map, targets));
    }
    return groups;
}

// A change of one adapter's store: the machine as it is now, under the
// store's lock; Commit rewrites the adapter's file.
class StoreEdit {
public:
    // An unknown index leaves adapter_ null; callers must test adapter() before they use Find or
    // Commit, which both go through it.
    explicit StoreEdit(int adapterIndex) : lock_(StoreLockFile()), machine_(LoadMachine())
    {
        for (Adapter& a : machine_.adapters)
            if (a.index == adapterIndex)
                adapter_ = &a;
    }
    Adapter* adapter() { return adapter_; }
    StoredGroup* Find(int index)
    {
        for (StoredGroup& g : adapter_->groups)
            if (g.index == index)
                return &g;
        return nullptr;
    }
    GroupChange Commit()
    {
        // Edits live only in the loaded machine until this call; returning without it drops them.
        // The adapter's whole list is written, not just the changed group.
        return WriteGroupStore(GroupStoreFile(adapter_->index), adapter_->groups) ? GroupChange::Done
                                                                                  : GroupChange::WriteFailed;
    }

private:
    // The lock file, its folder made first.
    static fs::path StoreLockFile()
    {
        // The lock file is opened before anything was necessarily stored, so the folder may not
        // exist yet.
        Platform::CreateFolders(DriverDir());
        return DriverDir() / ".groups.lock";
    }

    // Must stay declared before machine_: members are initialised in this order, so the machine is
    // loaded with the lock held and no other change is overwritten.
    Platform::FileLock lock_;
    Machine machine_;
    // Points into machine_.adapters, so that list must not grow or shrink during an edit.
    Adapter* adapter_ = nullptr;
};

} // namespace

fs::path GroupStoreFile(int adapterIndex)
{
    return DriverDir() / ("groups-" + std::to_string(adapterIndex) + ".json");
}

void PlaceAdapterDesktops(Machine& machine)
{
    // The right edge reached so far, carried from adapter to adapter: after one with displays 1920
    // and 1280 wide side by side, the next starts at 3200.
    long long right = 0;
    for (Adapter& adapter : machine.adapters) {
        // Set before OwnPositions is called, which reads it. An absent adapter gets a value as
        // well but does not move the edge.
        adapter.desktopLeft = std::clamp<long long>(right, 0, INT_MAX);
        if (adapter.present != 1)
            continue;
        const auto own = OwnPositions(adapter);
        for (size_t i = 0; i < adapter.displays.size(); ++i)
            if (adapter.displays[i].connected)
                right = std::max(right, static_cast<long long>(own[i].first) + ShownSize(adapter.displays[i]).first);
    }
}

void LoadStoredGroups(Machine& machine)
{
    for (Adapter& adapter : machine.adapters) {
        const fs::path file = GroupStoreFile(adapter.index);
        if (auto text = Platform::ReadFile(file)) {
            // A file with an empty list is valid too, so the seeds do not return after the last
            // group was deleted.
            if (auto groups = ParseGroupStore(*text)) {
                adapter.groups = std::move(*groups);
                continue;
            }
            Platform::ReportProblem("malformed " + file.string() + "; the adapter's first groups are used");
        }
        // Reached with no file or a malformed one. Nothing is written here; the file appears with
        // the first committed change.
        adapter.groups = SeededGroups(adapter);
    }
}

const Display* FindGroupDisplay(const Adapter& adapter, const VyxDisplayIDRecord& id)
{
    // Matches the logical adapter and display indices only; the physical ones in the record are
    // not looked at. A disconnected display counts as not found.
    if (adapter.present != 1 || id.iDisplayLogicalAdapterIndex != adapter.index)
        return nullptr;
    for (const Display& d : adapter.displays)
        if (d.connected && d.logicalIndex == id.iDisplayLogicalIndex)
            return &d;
    return nullptr;
}

std::vector<Desktop> Desktops(const Adapter& adapter)
{
    std::vector<Desktop> desktops;
    if (adapter.present != 1)
        return desktops;
    const auto own = OwnPositions(adapter);
    const auto active = ActiveGroups(adapter);
    // For each display, the place of its group in active, or -1. Groups that are enabled but not
    // in force do not appear, so their displays show desktops of their own.
    std::vector<int> groupOf(adapter.displays.size(), -1);
    for (size_t g = 0; g < active.size(); ++g)
        for (int p : active[g].second)
            groupOf[static_cast<size_t>(p)] = static_cast<int>(g);
    // Filled only for displays with a desktop of their own; it stays -1 for group members, which
    // the clone pass below relies on.
    std::vector<int> desktopOf(adapter.displays.size(), -1);
    std::vector<bool> groupShown(active.size(), false);
    for (size_t i = 0; i < adapter.displays.size(); ++i) {
        const Display& d = adapter.displays[i];
        if (!d.connected)
            continue;
        if (groupOf[i] >= 0) {
            const size_t g = static_cast<size_t>(groupOf[i]);
            // The first member met in display order brings in the group's desktop; the other
            // members add nothing.
            if (groupShown[g])
                continue;
            groupShown[g] = true;
            const StoredGroup& group = *active[g].first;
            Desktop desktop;
            desktop.group = group.index;
            int width = 0;
            int height = 0;
            GroupSize(group, &width, &height);
            const auto [x, y] = GroupOrigin(adapter, active[g].second);
            // The record names the member met first in display order, while the targets below
            // follow the group's own order.
            desktop.map.displayMode = ModeRecord(adapter.index, IdOf(d), x, y, width, height, group.map.iOrientation);
            for (int p : active[g].second)
                desktop.targets.push_back(VyxDisplayTarget{IdOf(adapter.displays[static_cast<size_t>(p)]), 0, 0, 0});
            desktops.push_back(std::move(desktop));
            continue;
        }
        // Left for the next loop, since the source's desktop may not exist yet.
        if (CloneSource(adapter, static_cast<int>(i)) >= 0)
            continue;
        Desktop desktop;
        // Here the size is the mode's own, not swapped for a turned display; the orientation in
        // the record tells the rest.
        desktop.map.displayMode =
            ModeRecord(adapter.index, IdOf(d), own[i].first, own[i].second, d.modeWidth, d.modeHeight, d.orientation);
        desktop.targets.push_back(VyxDisplayTarget{IdOf(d), 0, 0, 0});
        desktopOf[i] = static_cast<int>(desktops.size());
        desktops.push_back(std::move(desktop));
    }
    // Clones join the desktop they clone; one whose source is in a group
    // keeps a desktop of its own.
    for (size_t i = 0; i < adapter.displays.size(); ++i) {
        const Display& d = adapter.displays[i];
        // A clone that is itself in a group in force is already shown by that group and is
        // skipped.
        const int source = d.connected && groupOf[i] < 0 ? CloneSource(adapter, static_cast<int>(i)) : -1;
        if (source < 0)
            continue;
        const int shared = desktopOf[static_cast<size_t>(source)];
        if (shared >= 0) {
            desktops[static_cast<size_t>(shared)].targets.push_back(VyxDisplayTarget{IdOf(d), 0, 0, 0});
            continue;
        }
        // The source is in a group, so there is no desktop to join. The position is the one
        // OwnPositions copied from the source.
        Desktop desktop;
        desktop.map.displayMode =
            ModeRecord(adapter.index, IdOf(d), own[i].first, own[i].second, d.modeWidth, d.modeHeight, d.orientation);
        desktop.targets.push_back(VyxDisplayTarget{IdOf(d), 0, 0, 0});
        desktops.push_back(std::move(desktop));
    }
    // Numbered only now, because the clone pass may still add targets and append desktops.
    for (size_t m = 0; m < desktops.size(); ++m) {
        Desktop& desktop = desktops[m];
        desktop.map.iDisplayMapIndex = static_cast<int>(m);
        desktop.map.iNumDisplayTarget = static_cast<int>(desktop.targets.size());
        for (VyxDisplayTarget& t : desktop.targets)
            t.iDisplayMapIndex = static_cast<int>(m);
    }
    // Each desktop's first target in the list made by joining all target lists in order: desktops
    // with 2, 1 and 3 targets start at 0, 2 and 3.
    int first = 0;
    for (Desktop& desktop : desktops) {
        desktop.map.iFirstDisplayTargetArrayIndex = first;
        first += desktop.map.iNumDisplayTarget;
    }
    return desktops;
}

std::vector<VyxSLSGridType> GridTypes(const Adapter& adapter, const std::vector<const Display*>& displays)
{
    std::vector<VyxSLSGridType> grids;
    const int n = static_cast<int>(displays.size());
    if (n == 0)
        return grids;
    // These flags hold for the whole set of displays and go into each grid offered, next to the
    // grid's own.
    int flags = 0;
    for (const Display* d : displays)
        if (d->modeWidth != displays[0]->modeWidth || d->modeHeight != displays[0]->modeHeight)
            flags |= VYX_SLS_GRID_MIXED_SIZES;
    if (adapter.desktopCaps & (VYX_DESKTOP_CAPS_ROTATION | VYX_DESKTOP_CAPS_ROTATION_ALT))
        flags |= VYX_SLS_GRID_KEEPS_ROTATION;
    auto add = [&](int rows, int columns, int extra) {
        VyxSLSGridType grid{};
        grid.iAdapterIndex = adapter.index;
        grid.iGridIndex = static_cast<int>(grids.size());
        grid.iNumRows = rows;
        grid.iNumColumns = columns;
        grid.iSLSGridFlags = flags | extra;
        grids.push_back(grid);
    };
    // A list in the fixture for this number of displays replaces the computed grids entirely, even
    // when it is empty.
    const auto listed = adapter.gridTypes.find(n);
    if (listed != adapter.gridTypes.end()) {
        for (const OfferedGridType& offered : listed->second)
            add(offered.rows, offered.columns, offered.flags);
        return grids;
    }
    // Without a list, each way to fill a full rectangle is offered, fewest rows first: 4 displays
    // give 1 x 4, 2 x 2 and 4 x 1, and 3 give 1 x 3 and 3 x 1.
    for (int rows = 1; rows <= n; ++rows)
        if (n % rows == 0)
            add(rows, n / rows, 0);
    return grids;
}

void CommonMode(const std::vector<const Display*>& displays, int* width, int* height)
{
    // Width and height are reduced separately, so the result may be a size that no display
    // prefers: 1920 x 1200 and 2560 x 1080 give 1920 x 1080. No displays give 0 x 0.
    int w = displays.empty() ? 0 : INT_MAX;
    int h = displays.empty() ? 0 : INT_MAX;
    for (const Display* d : displays) {
        w = std::min(w, d->preferredWidth);
        h = std::min(h, d->preferredHeight);
    }
    *width = w;
    *height = h;
}

int SupportedLayouts(const Adapter& adapter)
{
    int bits = kLayoutBits;
    // Each entry is taken as a bit mask, so one entry may remove several layouts.
    for (int refused : adapter.refusedLayouts)
        bits &= ~refused;
    return bits;
}

int LayoutReason(const Adapter& adapter, const VyxSLSMap& map, const std::vector<VyxSLSTarget>& targets)
{
    // The checks stop at the first failure, so their order decides which reason is reported when
    // several apply. The wide type keeps the product of rows and columns from overflowing.
    const long long rows = map.iNumRows;
    const long long columns = map.iNumColumns;
    if (rows < 1 || columns < 1 || rows * columns != static_cast<long long>(targets.size()))
        return kReasonCount;
    std::set<int> displays;
    std::set<std::pair<int, int>> cells;
    for (const VyxSLSTarget& t : targets) {
        const Display* d = FindGroupDisplay(adapter, t.displayTarget.displayID);
        if (!d)
            return kReasonNoDisplay;
        if (!displays.insert(d->logicalIndex).second)
            return kReasonDisplayTwice;
        const int column = t.iSLSGridPositionX;
        const int row = t.iSLSGridPositionY;
        if (column < 0 || column >= columns || row < 0 || row >= rows)
            return kReasonCellOutside;
        // As the count matches the grid and each cell lies inside it, refusing repeats means that
        // every cell is filled exactly once.
        if (!cells.insert({column, row}).second)
            return kReasonCellTwice;
        if (t.viewSize.iXRes <= 0 || t.viewSize.iYRes <= 0)
            return kReasonZeroView;
        if (!IsOrientation(t.viewSize.iOrientation))
            return kReasonOrientation;
    }
    if (!IsOrientation(map.iOrientation))
        return kReasonOrientation;
    const int layout = map.iLayout;
    // The map must name exactly one of the three layouts; a value that merely contains a supported
    // bit is not enough.
    if ((layout != VYX_SLS_LAYOUT_FIT && layout != VYX_SLS_LAYOUT_FILL && layout != VYX_SLS_LAYOUT_EXPAND) ||
        !(SupportedLayouts(adapter) & layout))
        return kReasonLayout;
    return kGroupValid;
}

void GroupSize(const StoredGroup& group, int* width, int* height)
{
    // The first mode of the first non-empty list decides: native, then bezel, then transient.
    const VyxMode* mode = !group.nativeModes.empty()      ? &group.nativeModes[0].displayMode
                          : !group.bezelModes.empty()     ? &group.bezelModes[0].displayMode
                          : !group.transientModes.empty() ? &group.transientModes[0].displayMode
                                                          : nullptr;
    if (mode) {
        *width = mode->iXRes;
        *height = mode->iYRes;
        return;
    }
    // Without modes the size is the far edge of the views, measured from 0: views 1920 x 1080 at x
    // 0 and x 1920 give 3840 x 1080. Sums are wide and capped at INT_MAX.
    long long w = 0;
    long long h = 0;
    for (const VyxSLSTarget& t : group.targets) {
        w = std::max(w, static_cast<long long>(t.viewSize.iXPos) + t.viewSize.iXRes);
        h = std::max(h, static_cast<long long>(t.viewSize.iYPos) + t.viewSize.iYRes);
    }
    *width = static_cast<int>(std::min<long long>(w, INT_MAX));
    *height = static_cast<int>(std::min<long long>(h, INT_MAX));
}

std::vector<VyxMode> PossibleModes(const Adapter& adapter)
{
    std::vector<VyxMode> modes;
    for (const Desktop& desktop : Desktops(adapter))
        modes.push_back(desktop.map.displayMode);
    // Besides the desktops shown now, each disabled group that could be enabled adds a mode.
    // SetModeOfGroup recognises it again by its size and first display, so both must build these
    // the same way.
    for (const StoredGroup& g : adapter.groups) {
        if (g.enabled || !CanEnable(adapter, g))
            continue;
        const std::vector<int> members = MemberPositions(adapter, g);
        int width = 0;
        int height = 0;
        GroupSize(g, &width, &height);
        const auto [x, y] = GroupOrigin(adapter, members);
        // CanEnable has made sure that members is not empty.
        modes.push_back(ModeRecord(adapter.index, IdOf(adapter.displays[static_cast<size_t>(members[0])]), x, y, width,
                                   height, g.map.iOrientation));
    }
    return modes;
}

bool BuildGroupRecords(const Adapter& adapter, int rows, int columns, const std::vector<int>& positions,
                       int orientation, int layout, VyxSLSMap* map, std::vector<VyxSLSTarget>* targets)
{
    // Both checks come before the outputs are touched, so a refusal leaves map and targets as they
    // were.
    if (rows < 1 || columns < 1 || static_cast<long long>(rows) * columns != static_cast<long long>(positions.size()))
        return false;
    std::set<int> seen;
    // These are places in adapter.displays, not logical indices, and a display may be used once
    // only. Whether it is connected is not asked here.
    for (int p : positions)
        if (p < 0 || p >= static_cast<int>(adapter.displays.size()) || !seen.insert(p).second)
            return false;
    // A column is as wide as its widest display and a row as high as its highest, so a first pass
    // over all displays is needed before any can be placed.
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    std::vector<int> heights(static_cast<size_t>(rows), 0);
    for (size_t k = 0; k < positions.size(); ++k) {
        const auto [w, h] = ShownSize(adapter.displays[static_cast<size_t>(positions[k])]);
        // Displays fill the grid row by row: with 3 columns, k = 4 is column 1 of row 1.
        int& cw = widths[k % static_cast<size_t>(columns)];
        int& rh = heights[k / static_cast<size_t>(columns)];
        cw = std::max(cw, w);
        rh = std::max(rh, h);
    }
    *map = VyxSLSMap{};
    map->iAdapterIndex = adapter.index;
    // No index yet; MakeGroup puts the final one into the map and the targets.
    map->iSLSMapIndex = -1;
    map->iNumRows = rows;
    map->iNumColumns = columns;
    map->iOrientation = orientation;
    map->iLayout = layout;
    targets->clear();
    for (size_t k = 0; k < positions.size(); ++k) {
        const Display& d = adapter.displays[static_cast<size_t>(positions[k])];
        const int column = static_cast<int>(k % static_cast<size_t>(columns));
        const int row = static_cast<int>(k / static_cast<size_t>(columns));
        VyxDisplayIDRecord id = IdOf(d);
        // FindGroupDisplay compares this field with adapter.index, so it is set to that whatever
        // the display's own record says.
        id.iDisplayLogicalAdapterIndex = adapter.index;
        int x = 0;
        int y = 0;
        // The view starts after the columns to its left and the rows above: column widths 1920 and
        // 1080 put the third column at x 3000.
        for (int c = 0; c < column; ++c)
            x += widths[static_cast<size_t>(c)];
        for (int r = 0; r < row; ++r)
            y += heights[static_cast<size_t>(r)];
        const auto [w, h] = ShownSize(d);
        VyxSLSTarget t{};
        t.iAdapterIndex = adapter.index;
        t.iSLSMapIndex = -1;
        t.displayTarget.displayID = id;
        t.iSLSGridPositionX = column;
        t.iSLSGridPositionY = row;
        // The view keeps the display's own size, not the cell's, so a smaller display sits at the
        // cell's top left corner.
        t.viewSize = ModeRecord(adapter.index, id, x, y, w, h, d.orientation);
        t.iSLSTargetMask = kTargetMaskValue;
        t.iSLSTargetValue = kTargetMaskValue;
        targets->push_back(t);
    }
    return true;
}

GroupChange CreateGroup(int adapterIndex, const VyxSLSMap& map, const std::vector<VyxSLSTarget>& targets, int* index,
                        int* width, int* height)
{
    StoreEdit edit(adapterIndex);
    Adapter* adapter = edit.adapter();
    if (!adapter)
        return GroupChange::NoAdapter;
    // The request is checked against the freshly loaded machine, so a display unplugged since the
    // caller looked is noticed.
    if (LayoutReason(*adapter, map, targets) != kGroupValid)
        return GroupChange::Invalid;
    // No index is left out, as the new group has none yet.
    const std::set<int> busy = EnabledDisplays(*adapter, -1);
    for (const VyxSLSTarget& t : targets)
        if (busy.count(t.displayTarget.displayID.iDisplayLogicalIndex))
            return GroupChange::Busy;
    // The lowest free index is taken, so that of a deleted group is used again: with 0 and 2
    // stored, the new group becomes 1.
    int next = 0;
    while (edit.Find(next))
        ++next;
    adapter->groups.push_back(MakeGroup(adapterIndex, next, true, map, targets));
    const GroupChange result = edit.Commit();
    // The outputs are set only after a successful write. index must not be null, while width and
    // height may be.
    if (result == GroupChange::Done) {
        *index = next;
        int w = 0;
        int h = 0;
        GroupSize(adapter->groups.back(), &w, &h);
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
    return result;
}

GroupChange SetGroupState(int adapterIndex, int index, bool enabled)
{
    StoreEdit edit(adapterIndex);
    if (!edit.adapter())
        return GroupChange::NoAdapter;
    StoredGroup* group = edit.Find(index);
    if (!group)
        return GroupChange::NoGroup;
    // Nothing is written in this case, and the caller can tell that there is no change to
    // announce.
    if (group->enabled == enabled)
        return GroupChange::Unchanged;
    // Only enabling can be refused; a group can be disabled even when its displays are gone.
    if (enabled && !CanEnable(*edit.adapter(), *group))
        return GroupChange::Busy;
    group->enabled = enabled;
    return edit.Commit();
}

GroupChange DeleteGroup(int adapterIndex, int index)
{
    StoreEdit edit(adapterIndex);
    if (!edit.adapter())
        return GroupChange::NoAdapter;
    auto& groups = edit.adapter()->groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const StoredGroup& g) { return g.index == index; });
    if (it == groups.end())
        return GroupChange::NoGroup;
    // An enabled group may be deleted as well; its displays then fall back to their own desktops.
    groups.erase(it);
    return edit.Commit();
}

GroupChange RearrangeGroup(int adapterIndex, int index, const std::vector<VyxSLSTarget>& order)
{
    StoreEdit edit(adapterIndex);
    if (!edit.adapter())
        return GroupChange::NoAdapter;
    StoredGroup* group = edit.Find(index);
    if (!group)
        return GroupChange::NoGroup;
    const long long rows = group->map.iNumRows;
    const long long columns = group->map.iNumColumns;
    // Together with the checks below for repeated displays and cells, this makes the order a full
    // permutation of the group's displays.
    if (order.size() != group->targets.size())
        return GroupChange::Invalid;
    // The group's target of each display, and the target in each cell.
    auto targetOf = [&](int logicalIndex) -> int {
        for (size_t k = 0; k < group->targets.size(); ++k)
            if (group->targets[k].displayTarget.displayID.iDisplayLogicalIndex == logicalIndex)
                return static_cast<int>(k);
        return -1;
    };
    auto targetAt = [&](int column, int row) -> int {
        for (size_t k = 0; k < group->targets.size(); ++k)
            if (group->targets[k].iSLSGridPositionX == column && group->targets[k].iSLSGridPositionY == row)
                return static_cast<int>(k);
        return -1;
    };
    std::set<int> displays;
    std::set<int> cells;
    // newDisplayAt[k]: the target whose display moves into target k's cell.
    std::vector<int> newDisplayAt(group->targets.size(), -1);
    // Only the logical display index and the grid cell of each entry are read; its view is
    // ignored.
    for (const VyxSLSTarget& e : order) {
        const int from = targetOf(e.displayTarget.displayID.iDisplayLogicalIndex);
        const int column = e.iSLSGridPositionX;
        const int row = e.iSLSGridPositionY;
        if (from < 0 || !displays.insert(from).second || column < 0 || column >= columns || row < 0 || row >= rows)
            return GroupChange::Invalid;
        const int cell = targetAt(column, row);
        if (cell < 0 || !cells.insert(cell).second)
            return GroupChange::Invalid;
        // Swapping a pair gives {1, 0}: cell 0 gets the display of target 1, and cell 1 that of
        // target 0.
        newDisplayAt[static_cast<size_t>(cell)] = from;
    }
    // A copy is needed because the loop overwrites displays that later cells still have to read.
    // No entry of newDisplayAt is -1 any more, since every cell was assigned once.
    const std::vector<VyxSLSTarget> before = group->targets;
    for (size_t k = 0; k < before.size(); ++k) {
        const VyxDisplayIDRecord id = before[static_cast<size_t>(newDisplayAt[k])].displayTarget.displayID;
        // Only the identities move; size, place and orientation of each view stay with the cell.
        group->targets[k].displayTarget.displayID = id;
        group->targets[k].viewSize.displayID = id;
    }
    // Each offset stays with its cell and names the display now in it.
    auto moveOffsets = [&](std::vector<VyxSLSOffset>& offsets) {
        for (VyxSLSOffset& o : offsets)
            for (size_t k = 0; k < before.size(); ++k)
                if (before[k].displayTarget.displayID.iDisplayLogicalIndex == o.displayID.iDisplayLogicalIndex) {
                    o.displayID = group->targets[k].displayTarget.displayID;
                    // Without this stop a swap would undo itself: an offset just renamed from the
                    // first display to the second would match the second entry and be renamed
                    // back.
                    break;
                }
    };
    moveOffsets(group->nativeOffsets);
    moveOffsets(group->offsets);
    return edit.Commit();
}

GroupChange SetModeOfGroup(int adapterIndex, const VyxMode& mode)
{
    // With adapterIndex -1 the mode record itself names the adapter.
    StoreEdit edit(adapterIndex == -1 ? mode.iAdapterIndex : adapterIndex);
    Adapter* adapter = edit.adapter();
    if (!adapter)
        return GroupChange::NoAdapter;
    // Disabled groups are tried before the present desktops, so a mode that fits both enables the
    // group. The first group that fits wins.
    for (StoredGroup& g : adapter->groups) {
        if (g.enabled || !CanEnable(*adapter, g))
            continue;
        int width = 0;
        int height = 0;
        GroupSize(g, &width, &height);
        // CanEnable has refused groups without targets, so the first target exists here.
        if (width != mode.iXRes || height != mode.iYRes ||
            g.targets[0].displayTarget.displayID.iDisplayLogicalIndex != mode.displayID.iDisplayLogicalIndex)
            continue;
        g.enabled = true;
        return edit.Commit();
    }
    // No group fits: a mode already shown counts as unchanged, and one that nothing offers is
    // refused.
    for (const Desktop& desktop : Desktops(*adapter)) {
        const VyxMode& now = desktop.map.displayMode;
        if (now.iXRes == mode.iXRes && now.iYRes == mode.iYRes &&
            now.displayID.iDisplayLogicalIndex == mode.displayID.iDisplayLogicalIndex)
            return GroupChange::Unchanged;
    }
    return GroupChange::Invalid;
}

void AnnounceDisplayChange(int width, int height)
{
    // The height goes in the upper 16 bits and the width in the lower: 3840 x 1080 becomes
    // 0x04380F00. Each is cut to 16 bits.
    Platform::BroadcastMessageThroughDesktop(Platform::WM_DISPLAYCHANGE, kColourDepth,
                                             (height & 0xFFFF) << 16 | (width & 0xFFFF));
}

void AnnounceGroupChange(int adapterIndex, int index)
{
    int width = 0;
    int height = 0;
    // Loaded afresh, so a change must be committed before it is announced. An unknown adapter or a
    // group that was deleted is announced as 0 x 0.
    const Machine machine = LoadMachine();
    if (const Adapter* adapter = machine.FindAdapter(adapterIndex))
        for (const StoredGroup& g : adapter->groups)
            if (g.index == index)
                GroupSize(g, &width, &height);
    AnnounceDisplayChange(width, height);
}

} // namespace VyxSim
