/*
 * Asks the display library what each GPU's desktops and stored display groups look like, and
 * changes those groups on request. GetTopology turns every display map into a desktop and then
 * lets the first stored group with the same displays and size replace that desktop's layout. The
 * availability queries combine an adapter capability, a display count and a grid check, while the
 * writing methods pass their result through GroupWriteDone, which logs a refusal. Nothing read
 * from the library is kept between calls, so each method lists the groups or displays it needs
 * again. Group indices mean something only together with their adapter.
 */
#include "areas/display/runtime/WydexManager.h"

#include "areas/display/runtime/WydexCells.h"
#include "core/base/ComponentId.h"
#include "core/base/ErrorFlags.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/SystemServices.h"

#include <climits>
#include <cstdint>
#include <string>

namespace Runtime {

namespace {

constexpr int kGroupCapsBit = 0x20;
// The lower limit for the availability queries and for enabling a stored group. CreateSLS and
// CreateOnAdapter test against a literal 3 of their own, so a change here has to be made there
// too. RearrangeSLS already accepts two displays.
constexpr int kLeastGroupDisplays = 3;

// The topology and availability queries test this before they touch the system services, and give
// their empty answer (no desktops, false or -1) when it is set.
bool TopologyLibraryFailed()
{
    return ServiceLocator::GetErrorFlags()->IsSet(ErrorFlags::VyxBindingFailed);
}

// A failed capability call counts the same as an adapter without the bit, so callers get one plain
// no for both.
bool TopologyCanGroup(int adapter)
{
    VyxAdapterCaps record{};
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Caps, adapter, &record) == VYX_OK &&
           (record.iCapsValue & kGroupCapsBit);
}

// Some grid type of the adapter holds exactly the GPU's displays.
bool TopologyGridFits(int adapter, const std::vector<Core::DisplayRecord>& displays)
{
    std::vector<VyxDisplayTarget> targets(displays.size(), VyxDisplayTarget{});
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const VyxDisplayID& d = displays[i].displayId;
        // The adapter being asked about takes the place of the logical adapter stored in the
        // display's own record; the other three indices are copied.
        targets[i].displayID = {d.displayLogicalIndex, d.displayPhysicalIndex, adapter, d.physicalAdapterIndex};
    }
    VyxList<VyxSLSGridType> grids;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get, adapter,
                     static_cast<int>(targets.size()), targets.data(), grids.CountOut(), grids.ItemsOut(),
                     1) != VYX_OK)
        return false;
    const auto n = static_cast<std::int64_t>(displays.size());
    // The product is taken in 64 bits so large grid values cannot overflow, and the row test rules
    // out two negative numbers multiplying to a match. With six displays, 3 by 2 or 1 by 6 fits,
    // while 2 by 2 does not, as a partly filled or too small grid is no use here.
    for (int i = 0; i < grids.Size(); ++i)
        if (static_cast<std::int64_t>(grids[i].iNumRows) * grids[i].iNumColumns == n && grids[i].iNumRows > 0)
            return true;
    return false;
}

// The optional clone query answers that a display is cloned with another vendor's.
bool TopologyClonedWithOther(int adapter)
{
    int value = 0;
    // A query that fails counts as not cloned, so a library that cannot answer does not rule the
    // adapter out.
    return VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get, adapter, &value) == VYX_OK &&
           value == 1;
}

// A group's configuration with every list it returns.
struct TopologyGroup {
    // Stays an error until the query has run, and is the only sign of a failed one.
    int result = VYX_ERR;
    VyxSLSMap map{};
    VyxList<VyxSLSTarget> targets;
    VyxList<VyxSLSMode> nativeModes;
    VyxList<VyxSLSOffset> nativeOffsets;
    VyxList<VyxSLSBezelMode> bezelModes;
    VyxList<VyxSLSBezelMode> transientModes;
    VyxList<VyxSLSOffset> offsets;

    // Constructing the object runs the query and fills the map and all six lists. A constructor
    // cannot return the outcome, so callers go through HoldsExactly, which tests it, before they
    // read the map or a list.
    TopologyGroup(int adapter, int index, int option)
    {
        result = VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfigX2_Get, adapter, index, &map,
                              targets.CountOut(), targets.ItemsOut(), nativeModes.CountOut(), nativeModes.ItemsOut(),
                              nativeOffsets.CountOut(), nativeOffsets.ItemsOut(), bezelModes.CountOut(),
                              bezelModes.ItemsOut(), transientModes.CountOut(), transientModes.ItemsOut(),
                              offsets.CountOut(), offsets.ItemsOut(), option);
    }
    // The group holds exactly count displays, each one of ids.
    bool HoldsExactly(int count, const std::vector<VyxDisplayID>& ids) const
    {
        // Both the count the library reported and the number of entries actually held must equal
        // the wanted one, so a list that came back short is never taken for a smaller group.
        if (result != VYX_OK || targets.ReportedCount() != count || targets.Size() != count)
            return false;
        // Only one direction is looked up, from the group's targets to ids. The equal count covers
        // the other direction as long as the group lists no display twice.
        for (int i = 0; i < targets.Size(); ++i)
            if (!HasDisplay(ids, DisplayIdOf(targets[i].displayTarget.displayID)))
                return false;
        return true;
    }
};

// The adapter's stored groups; none when the library cannot list them.
std::vector<int> TopologyGroupIndices(int adapter)
{
    // A failed call gives the same empty list as an adapter without groups, so the callers' loops
    // simply do nothing.
    VyxList<int> list;
    std::vector<int> out;
    if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapIndexList_Get, adapter, list.CountOut(), list.ItemsOut(), 1) ==
        VYX_OK)
        for (int i = 0; i < list.Size(); ++i)
            out.push_back(list[i]);
    return out;
}

// The offsets of the group's mode of the size and that mode's index: a
// native mode first, else a bezel or a transient one; null when the group has
// no mode of the size.
const VyxList<VyxSLSOffset>* OffsetsOfMode(const TopologyGroup& group, int width, int height, int* modeIndex)
{
    // The returned list belongs to the group, so it must not be used after the group is gone. The
    // mode index is written only on a match and goes with that list: native modes pair with
    // nativeOffsets, the other two kinds with offsets.
    for (int i = 0; i < group.nativeModes.Size(); ++i)
        if (group.nativeModes[i].displayMode.iXRes == width && group.nativeModes[i].displayMode.iYRes == height) {
            *modeIndex = group.nativeModes[i].iSLSModeIndex;
            return &group.nativeOffsets;
        }
    // Bezel and transient modes share one offset list, so the mode index is what tells their
    // entries apart afterwards.
    for (const VyxList<VyxSLSBezelMode>* modes : {&group.bezelModes, &group.transientModes})
        for (int i = 0; i < modes->Size(); ++i)
            if ((*modes)[i].displayMode.iXRes == width && (*modes)[i].displayMode.iYRes == height) {
                *modeIndex = (*modes)[i].iSLSModeIndex;
                return &group.offsets;
            }
    return nullptr;
}

// The display's place in the group: its view's orientation and its cell.
void PlaceInGroup(const TopologyGroup& group, TopologyDisplay& d)
{
    // The first target with the same display decides. When none matches, the orientation and cell
    // keep the values the display came with.
    for (int t = 0; t < group.targets.Size(); ++t)
        if (VyxDisplayID::Equals(DisplayIdOf(group.targets[t].displayTarget.displayID), d.display)) {
            d.viewOrientation = group.targets[t].viewSize.iOrientation;
            d.gridColumn = group.targets[t].iSLSGridPositionX;
            d.gridRow = group.targets[t].iSLSGridPositionY;
            return;
        }
}

// The desktop as the group shows it: its grid, and a display per offset of
// the mode, at most as many as the group has.
void TakeGroupLayout(DesktopTopology& desktop, const TopologyGroup& group, int index,
                     const VyxList<VyxSLSOffset>& offsets, int modeIndex)
{
    desktop.rows = group.map.iNumRows;
    desktop.columns = group.map.iNumColumns;
    // This index marks the desktop as grouped: DisableSLS acts on it later and passes over
    // desktops where it is -1.
    desktop.slsMapIndex = index;
    desktop.layoutValue = group.map.iLayout;
    // The displays gathered from the map each span the whole desktop. They are dropped and rebuilt
    // from the offsets, so that each one carries only its own part of the group.
    desktop.displays.clear();
    // The list can mix the offsets of several modes. For a group of three displays with entries
    // for modes 0 and 1, mode index 1 skips the entries of mode 0 and takes those of mode 1,
    // stopping once three displays are in.
    for (int i = 0; i < offsets.Size() && static_cast<int>(desktop.displays.size()) < group.targets.Size(); ++i) {
        const VyxSLSOffset& o = offsets[i];
        if (o.iBezelModeIndex != modeIndex)
            continue;
        TopologyDisplay d;
        d.display = DisplayIdOf(o.displayID);
        PlaceInGroup(group, d);
        d.width = o.iDisplayWidth;
        d.height = o.iDisplayHeight;
        d.offsetX = o.iBezelOffsetX;
        d.offsetY = o.iBezelOffsetY;
        desktop.displays.push_back(d);
    }
}

// The first group of the adapter that claims the desktop of the map.
void ClaimDesktop(int adapter, const VyxDisplayMap& map, DesktopTopology& desktop)
{
    const std::vector<int> indices = TopologyGroupIndices(adapter);
    std::vector<VyxDisplayID> ids;
    // The identities are copied out first because TakeGroupLayout empties the desktop's display
    // list.
    for (const TopologyDisplay& d : desktop.displays)
        ids.push_back(d.display);
    for (int index : indices) {
        // Each stored group costs a full query here, made one at a time so that the search can
        // stop at the first match.
        TopologyGroup group(adapter, index, 2);
        if (!group.HoldsExactly(map.iNumDisplayTarget, ids))
            continue;
        int modeIndex = 0;
        // Holding the right displays is not enough, since several stored groups may share them;
        // the group must also have a mode of the desktop's size. The size compared is the map's
        // own, not the width and height DesktopOfMap may have swapped. A group without such a mode
        // is passed over and the search goes on.
        if (const VyxList<VyxSLSOffset>* offsets =
                OffsetsOfMode(group, map.displayMode.iXRes, map.displayMode.iYRes, &modeIndex)) {
            TakeGroupLayout(desktop, group, index, *offsets, modeIndex);
            return;
        }
    }
}

// The desktop of a display map: its mode, and the map's displays, each over
// the whole desktop; a group that claims it gives its own layout.
DesktopTopology DesktopOfMap(int bdf, int adapter, const VyxDisplayMap& map, const VyxList<VyxDisplayTarget>& targets)
{
    DesktopTopology desktop;
    desktop.gpuBdf = bdf;
    desktop.orientation = map.displayMode.iOrientation;
    // The map gives the mode's size before rotation, and the desktop stores it as seen on the
    // screen. A 1920x1080 mode at 90 degrees becomes 1080 wide and 1920 high, while at 180 degrees
    // it stays as it is.
    const bool turned = WydexCells::Turned(desktop.orientation);
    desktop.width = turned ? map.displayMode.iYRes : map.displayMode.iXRes;
    desktop.height = turned ? map.displayMode.iXRes : map.displayMode.iYRes;
    desktop.originX = map.displayMode.iXPos;
    desktop.originY = map.displayMode.iYPos;
    // The targets cover all maps of the adapter, so those of other maps are skipped by index, and
    // the map's own count bounds how many are taken.
    for (int t = 0; t < targets.Size(); ++t) {
        if (static_cast<int>(desktop.displays.size()) >= map.iNumDisplayTarget)
            break;
        if (targets[t].iDisplayMapIndex != map.iDisplayMapIndex)
            continue;
        TopologyDisplay d;
        d.display = DisplayIdOf(targets[t].displayID);
        d.width = desktop.width;
        d.height = desktop.height;
        desktop.displays.push_back(d);
    }
    // The count is the adapter's, not this map's. With a single target there is nothing to group,
    // and the queries for stored groups are saved.
    if (targets.Size() > 1)
        ClaimDesktop(adapter, map, desktop);
    return desktop;
}

// Each display's number: 1-based among the maker's displays.
void NumberDisplays(std::vector<DesktopTopology>& desktops, const std::vector<Core::DisplayRecord>& all)
{
    for (DesktopTopology& desktop : desktops)
        for (TopologyDisplay& d : desktop.displays)
            for (std::size_t i = 0; i < all.size(); ++i)
                if (VyxDisplayID::Equals(all[i].displayId, d.display)) {
                    // The number is the position in the full list, so the third entry gets 3. A
                    // display that is not in the list keeps the number it had.
                    d.displayNumber = static_cast<int>(i) + 1;
                    break;
                }
}

// The first display whose logical adapter is known; null when none is.
const VyxDisplayID* DisplayWithAdapter(const std::vector<VyxDisplayID>& ids)
{
    for (const VyxDisplayID& id : ids)
        if (id.logicalAdapterIndex != -1)
            return &id;
    return nullptr;
}

// The group's widest mode: native, else bezel, else transient; null when it has none.
const VyxMode* WidestGroupMode(const TopologyGroup& group)
{
    // The result points into the group's lists and is valid only while the group lives. Of equal
    // widths the first found stays, because only a strictly wider mode replaces it.
    const VyxMode* mode = nullptr;
    auto widest = [&mode](const VyxMode& m) {
        if (!mode || m.iXRes > mode->iXRes)
            mode = &m;
    };
    // The first kind of mode that is present decides alone: a native mode 5760 wide is taken even
    // if a bezel mode is 6000 wide.
    if (group.nativeModes.Size() > 0)
        for (int i = 0; i < group.nativeModes.Size(); ++i)
            widest(group.nativeModes[i].displayMode);
    else if (group.bezelModes.Size() > 0)
        for (int i = 0; i < group.bezelModes.Size(); ++i)
            widest(group.bezelModes[i].displayMode);
    else
        for (int i = 0; i < group.transientModes.Size(); ++i)
            widest(group.transientModes[i].displayMode);
    return mode;
}

std::string GroupName(int adapter, int index)
{
    return std::to_string(index) + " of adapter " + std::to_string(adapter);
}

// Enables a stored group: by setting its widest mode when the display offers
// it, else by its state; its index, or kEnableRefused.
int EnableGroup(int adapter, int index, const TopologyGroup& group, const VyxDisplayID& display)
{
    // A group without modes, a failed mode list and a display that does not offer the size all
    // fall through to switching the group on by its state.
    if (const VyxMode* mode = WidestGroupMode(group)) {
        VyxList<VyxMode> possible;
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_Display_PossibleMode_Get, display.logicalAdapterIndex,
                         possible.CountOut(), possible.ItemsOut()) == VYX_OK)
            for (int i = 0; i < possible.Size(); ++i)
                if (possible[i].iXRes == mode->iXRes && possible[i].iYRes == mode->iYRes) {
                    // The display's own entry is set, not the group's mode. Only width and height
                    // were compared, so the remaining fields come from what the display offers.
                    const VyxMode set = possible[i];
                    // Once a matching mode is found its outcome is final: a refusal returns
                    // kEnableRefused and the state call below is not tried.
                    return WydexManager::GroupWriteDone(
                               VyxApi::Call(&VyxEntryPoints::Vyx2_Display_Modes_Set, -1, -1, 1, &set),
                               "the mode " + std::to_string(set.iXRes) + "x" + std::to_string(set.iYRes) +
                                   " of display group " + GroupName(adapter, index))
                               ? index
                               : WydexManager::kEnableRefused;
                }
    }
    return WydexManager::GroupWriteDone(
               VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_SetState, adapter, index, 1),
               "to enable display group " + GroupName(adapter, index))
               ? index
               : WydexManager::kEnableRefused;
}

} // namespace

std::vector<DesktopTopology> WydexManager::GetTopology() const
{
    std::vector<DesktopTopology> result;
    result.reserve(24);
    if (TopologyLibraryFailed())
        return result;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    for (int bdf : system->GetPresentOvrinGPUsBDFs()) {
        const int adapter = system->GetGPUAdapterIndex(bdf);
        VyxList<VyxDisplayMap> maps;
        VyxList<VyxDisplayTarget> targets;
        VyxApi::GetRefreshedContext();
        const int ret = VyxApi::Call(&VyxEntryPoints::Vyx2_Display_DisplayMapConfig_Get, adapter, maps.CountOut(),
                                     maps.ItemsOut(), targets.CountOut(), targets.ItemsOut(), 1);
        // Results 0 and 1 are both accepted. Any other drops only this GPU's desktops, and the
        // remaining GPUs are still read.
        if (ret != 0 && ret != 1)
            continue;
        for (int m = 0; m < maps.Size(); ++m)
            result.push_back(DesktopOfMap(bdf, adapter, maps[m], targets));
    }
    // Numbering waits until the desktops of all GPUs are collected, because the numbers run
    // through one list of displays and do not restart for each GPU.
    NumberDisplays(result, system->GetAllOvrinDisplays());
    return result;
}

// One GPU with the capability is enough; whether displays are connected to it plays no part.
bool WydexManager::IsSupported() const
{
    if (TopologyLibraryFailed())
        return false;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    for (int bdf : system->GetOvrinGPUsBDFs())
        if (TopologyCanGroup(system->GetGPUAdapterIndex(bdf)))
            return true;
    return false;
}

// The displays must be on one capable GPU, as counts are not added up: two GPUs with two displays
// each give false.
bool WydexManager::IsEnoughDisplays() const
{
    if (TopologyLibraryFailed())
        return false;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    for (int bdf : system->GetPresentOvrinGPUsBDFs())
        if (TopologyCanGroup(system->GetGPUAdapterIndex(bdf)) &&
            system->GetGPUDisplays(bdf).size() >= static_cast<std::size_t>(kLeastGroupDisplays))
            return true;
    return false;
}

// Unlike IsEnoughDisplays, this looks at one given GPU and also needs a grid for exactly the
// displays connected to it. The grid query comes last, after the simpler reasons to say no.
bool WydexManager::IsQuickSetupAvailableOnGpu(int bdf) const
{
    if (TopologyLibraryFailed())
        return false;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    const int adapter = system->GetGPUAdapterIndex(bdf);
    if (!TopologyCanGroup(adapter))
        return false;
    const std::vector<Core::DisplayRecord> displays = system->GetGPUDisplays(bdf);
    if (displays.size() < static_cast<std::size_t>(kLeastGroupDisplays))
        return false;
    if (TopologyClonedWithOther(-1))
        return false;
    return TopologyGridFits(adapter, displays);
}

// Works in two passes: it first gathers the GPUs that could take a quick setup, then picks among
// them by display count and, where counts are equal, by core clock. With 3 displays at 2000, 4 at
// 1500 and 4 at 1800, the last one is chosen. It returns -1 when no GPU is chosen.
int WydexManager::FindQuickSetupGpu() const
{
    if (TopologyLibraryFailed())
        return -1;
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    struct Candidate {
        int bdf;
        std::size_t displays;
        int clock;
    };
    std::vector<Candidate> candidates;
    for (int bdf : system->GetOvrinGPUsBDFs()) {
        const int adapter = system->GetGPUAdapterIndex(bdf);
        if (!TopologyCanGroup(adapter))
            continue;
        const std::vector<Core::DisplayRecord> displays = system->GetGPUDisplays(bdf);
        if (displays.size() < static_cast<std::size_t>(kLeastGroupDisplays) || TopologyClonedWithOther(adapter) ||
            !TopologyGridFits(adapter, displays))
            continue;
        int core = 0;
        int memory = 0;
        // Only a negative result counts as failure, and the clock is then recorded as 0. The
        // memory clock is read because the call delivers both, but it is not used.
        if (VyxApi::Call(&VyxEntryPoints::Vyx2_Adapter_ObservedClockInfo_Get, adapter, &core, &memory) < 0)
            core = 0;
        candidates.push_back({bdf, displays.size(), core});
    }
    // The highest count must be known before clocks are compared, or a fast GPU with fewer
    // displays could win.
    std::size_t most = 0;
    for (const Candidate& c : candidates)
        most = std::max(most, c.displays);
    int chosen = -1;
    int fastest = 0;
    // The comparison is strict, so of equal clocks the GPU listed first stays, and a clock of 0
    // never beats the starting value.
    for (const Candidate& c : candidates)
        if (c.displays == most && c.clock > fastest) {
            fastest = c.clock;
            chosen = c.bdf;
        }
    return chosen;
}

// Looks for a stored group made of exactly the displays in question and switches it on. A negative
// result has two meanings for the caller: -1 when nothing suitable was found, and kEnableRefused
// when a group was found but the library turned it down.
int WydexManager::EnableExistingSLS(const int* gpuBdf, int* adapterOut) const
{
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    const std::vector<Core::DisplayRecord> displays =
        gpuBdf ? system->GetGPUDisplays(*gpuBdf) : system->GetAllDisplays();
    if (displays.size() < static_cast<std::size_t>(kLeastGroupDisplays))
        return -1;
    // The first display decides which adapter's groups are searched. Without a GPU given, the list
    // covers the displays of all GPUs, and a group still has to hold every one of them.
    const int adapter = system->GetGPUAdapterIndex(displays.front().gpuBdf);
    // Written before the search, so the caller knows the adapter even when no group is found; with
    // too few displays it is left untouched.
    if (adapterOut)
        *adapterOut = adapter;
    VyxApi::GetRefreshedContext();
    const std::vector<int> indices = TopologyGroupIndices(adapter);
    std::vector<VyxDisplayID> ids;
    for (const Core::DisplayRecord& d : displays)
        ids.push_back(d.displayId);
    // EnableGroup asks this display for its possible modes through its logical adapter, so one
    // with a known adapter is needed before any group is tried.
    const VyxDisplayID* chosen = DisplayWithAdapter(ids);
    if (!chosen)
        return -1;
    for (int index : indices) {
        TopologyGroup group(adapter, index, 32);
        // All the displays must be in the group: with four connected, a stored group of three of
        // them is not enabled. The first match is final, even when enabling it is refused.
        if (group.HoldsExactly(static_cast<int>(ids.size()), ids))
            return EnableGroup(adapter, index, group, *chosen);
    }
    return -1;
}

// A refusal does not stop the loop; the remaining groups are still disabled and the result becomes
// false. With no grouped desktop in the list nothing is called and the result is true.
bool WydexManager::DisableSLS(const std::vector<DesktopTopology>& desktops) const
{
    Core::SystemServices* system = nullptr;
    bool ok = true;
    for (const DesktopTopology& desktop : desktops) {
        if (desktop.slsMapIndex == -1)
            continue;
        // Fetched at the first grouped desktop, so a list without groups never needs the services.
        if (!system)
            system = ServiceLocator::GetSystemServices();
        const int adapter = system->GetGPUAdapterIndex(desktop.gpuBdf);
        if (!GroupWriteDone(
                VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_SetState, adapter, desktop.slsMapIndex, 0),
                "to disable display group " + GroupName(adapter, desktop.slsMapIndex)))
            ok = false;
    }
    return ok;
}

bool WydexManager::DeleteSLS() const
{
    Core::SystemServices* system = ServiceLocator::GetSystemServices();
    bool ok = true;
    for (int bdf : system->GetPresentOvrinGPUsBDFs()) {
        const int adapter = system->GetGPUAdapterIndex(bdf);
        // A GPU without an adapter index is passed over and does not make the result false.
        if (adapter == -1)
            continue;
        // The indices were copied into a list of their own before the first deletion, so deleting
        // does not disturb the loop. One failure leaves the other groups to be tried.
        for (int index : TopologyGroupIndices(adapter))
            if (!DeleteOneSLS(adapter, index))
                ok = false;
    }
    return ok;
}

// A negative index returns false before the library is called, so nothing is logged for it.
bool WydexManager::DeleteOneSLS(int adapter, int slsMapIndex) const
{
    return adapter >= 0 && slsMapIndex >= 0 &&
           GroupWriteDone(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_Delete, adapter, slsMapIndex),
                          "to delete display group " + GroupName(adapter, slsMapIndex));
}

// Does for one group what DisableSLS does for a list, with the adapter already known; negative
// indices are turned away as in DeleteOneSLS.
bool WydexManager::DisableOneSLS(int adapter, int slsMapIndex) const
{
    return adapter >= 0 && slsMapIndex >= 0 &&
           GroupWriteDone(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_SetState, adapter, slsMapIndex, 0),
                          "to disable display group " + GroupName(adapter, slsMapIndex));
}

// Gives the displays of an existing group new cells and the group an orientation. Each entry's
// gridColumn and gridRow name its new cell, so the caller sets them; the order of the entries is
// only the order in which they are passed on.
bool WydexManager::RearrangeSLS(int adapter, int orientation, int slsMapIndex,
                                const std::vector<TopologyDisplay>& order) const
{
    // The upper bound keeps the size of the target array in bytes within an int, and with it the
    // narrowing of the count in the call below.
    if (order.size() < 2 || order.size() > static_cast<std::size_t>(INT_MAX / sizeof(VyxSLSTarget)))
        return false;
    VyxSLSMap map{};
    // Only the orientation is filled in and the rest of the map stays zero; the group itself is
    // named by slsMapIndex in the call.
    map.iOrientation = orientation;
    std::vector<VyxSLSTarget> targets(order.size(), VyxSLSTarget{});
    for (std::size_t i = 0; i < order.size(); ++i) {
        const VyxDisplayID& d = order[i].display;
        // Here the logical adapter comes from the display itself, not from the adapter argument as
        // in TopologyGridFits.
        targets[i].displayTarget.displayID = {d.displayLogicalIndex, d.displayPhysicalIndex, d.logicalAdapterIndex,
                                              d.physicalAdapterIndex};
        targets[i].iSLSGridPositionX = order[i].gridColumn;
        targets[i].iSLSGridPositionY = order[i].gridRow;
    }
    return GroupWriteDone(VyxApi::Call(&VyxEntryPoints::Vyx2_Display_SLSMapConfig_Rearrange, adapter, slsMapIndex,
                                       static_cast<int>(targets.size()), targets.data(), &map, 2),
                          "to rearrange display group " + GroupName(adapter, slsMapIndex));
}

// The common end of the group writes, used by the creation code as well. Only VYX_OK counts as
// done; any other result is logged with the text in what, such as "to enable display group 2 of
// adapter 0", and turned into false.
bool WydexManager::GroupWriteDone(int result, const std::string& what)
{
    if (result == VYX_OK)
        return true;
    Log::DriverRefused(ComponentId::DndRuntime, result, QString::fromStdString(what),
                       QStringLiteral("its display groups as they were"));
    return false;
}

} // namespace Runtime
