// Desktops and display groups: the maps and targets that follow from the
// connected displays, the grids, common mode and layout check of a new
// group, and the groups each adapter keeps (VyxGroups.h). Reads answer from
// the context's machine, so a change shows after a refresh; each change
// works on the store as it is now and announces itself with WM_DISPLAYCHANGE.
#include "standins/vyxlib/VyxLibInternal.h"

#include "standins/vyxlib/VyxGroups.h"

#include <cstring>

using namespace VyxLib;

namespace {

// A list's size for a count the caller gives: 1 up to the adapter's displays;
// -1 for any other.
int GroupListSize(const VyxSim::Adapter& adapter, int count)
{
    // With three displays, counts 1 to 3 come back as they are, while 0, 4 and -2 give -1. An
    // adapter without displays accepts no count. Callers must test for a negative result before
    // they read the targets, because the count is the only bound on the caller's array.
    return count >= 1 && count <= static_cast<int>(adapter.displays.size()) ? count : -1;
}

// The calls that form groups need an adapter that can.
Call Grouping(Call call)
{
    // The adapter is looked at only when the call opened well, so an earlier error keeps its own
    // code.
    if (call.result == VYX_OK && !call.adapter->canGroup)
        call.result = VYX_ERR_NOT_SUPPORTED;
    return call;
}

// Turns the outcome of a change in the store into the library's result code. Unchanged counts as
// success, because the store already is as the caller wants it.
int ChangeResult(VyxSim::GroupChange change)
{
    switch (change) {
    case VyxSim::GroupChange::Done:
    case VyxSim::GroupChange::Unchanged:
        return VYX_OK;
    case VyxSim::GroupChange::NoAdapter:
        return VYX_ERR_INVALID_ADAPTER_INDEX;
    case VyxSim::GroupChange::NoGroup:
    case VyxSim::GroupChange::Invalid:
        return VYX_ERR_INVALID_PARAM;
    // These two are not the caller's mistake, so they leave the switch for the general VYX_ERR
    // instead of VYX_ERR_INVALID_PARAM.
    case VyxSim::GroupChange::Busy:
    case VyxSim::GroupChange::WriteFailed:
        break;
    }
    return VYX_ERR;
}

// Announces only a change that was made. An Unchanged outcome also returns VYX_OK, but no
// announcement goes out, so a caller cannot tell from the result whether one follows.
int Changed(VyxSim::GroupChange change, int adapterIndex, int index)
{
    if (change == VyxSim::GroupChange::Done)
        VyxSim::AnnounceGroupChange(adapterIndex, index);
    return ChangeResult(change);
}

// The connected displays the n targets name (their display record at
// offset of the target); false when one is not the adapter's.
template <class T>
bool TargetDisplays(const VyxSim::Adapter& adapter, const T* targets, int n,
                    const VyxDisplayIDRecord& (*idOf)(const T&), std::vector<const VyxSim::Display*>* displays)
{
    // The displays are added in the order of the targets. When a target has no match the loop
    // stops, and the list keeps those found before it, so callers must drop the list on false. The
    // count has to be checked beforehand: a negative n would run no step and return true.
    for (int i = 0; i < n; ++i) {
        const VyxSim::Display* d = VyxSim::FindGroupDisplay(adapter, idOf(targets[i]));
        if (!d)
            return false;
        displays->push_back(d);
    }
    return true;
}

// Gives TargetDisplays the record inside a plain target. The reference points into the caller's
// array, so nothing is copied and it lasts only as long as that array.
const VyxDisplayIDRecord& IdOfDisplayTarget(const VyxDisplayTarget& t)
{
    return t.displayID;
}

// The same for a grid target, where the record sits one level deeper, inside the nested display
// target.
const VyxDisplayIDRecord& IdOfSlsTarget(const VyxSLSTarget& t)
{
    return t.displayTarget.displayID;
}

// Looks for the group's own index, not its position in the list. The result points into the
// adapter's list, so it must not outlive the machine that holds the adapter.
const VyxSim::StoredGroup* FindGroup(const VyxSim::Adapter& adapter, int index)
{
    for (const VyxSim::StoredGroup& g : adapter.groups)
        if (g.index == index)
            return &g;
    return nullptr;
}

// A group record in the journal: "{ROWSxCOLUMNS o ORIENTATION l LAYOUT}", null for none.
RawArg MapArg(const VyxSLSMap* map)
{
    if (!map)
        return {"null"};
    // A group of 2 rows and 3 columns with orientation 0 and layout 1 reads "{2x3 o0 l1}".
    return {"{" + std::to_string(map->iNumRows) + "x" + std::to_string(map->iNumColumns) + " o" +
            std::to_string(map->iOrientation) + " l" + std::to_string(map->iLayout) + "}"};
}

// The targets in the journal: each one's display (logical index), cell and
// view orientation, "{2@0,0o90 ...}"; "ptr" when the count is not one the
// call takes, null for none.
RawArg TargetsArg(const VyxSim::Machine* machine, int adapterIndex, const VyxSLSTarget* targets, int count)
{
    if (!targets)
        return {"null"};
    // The machine is null for an unknown context, and the adapter may not be found either. Both
    // cases end in "ptr", since without the adapter there is no limit to check the count against.
    const VyxSim::Adapter* adapter = machine ? machine->FindAdapter(adapterIndex) : nullptr;
    // This text is made before the call's own checks have run, so the count is tested here too.
    // Otherwise a wrong count would make the loop below read past the caller's array.
    if (!adapter || GroupListSize(*adapter, count) < 0)
        return {"ptr"};
    std::string text = "{";
    for (int i = 0; i < count; ++i) {
        const VyxSLSTarget& t = targets[i];
        // Display 2 in cell 0,0 turned by 90 adds "2@0,0o90". Each target after the first gets a
        // space in front, so the list has none at its end.
        text += (i ? " " : "") + std::to_string(t.displayTarget.displayID.iDisplayLogicalIndex) + "@" +
                std::to_string(t.iSLSGridPositionX) + "," + std::to_string(t.iSLSGridPositionY) + "o" +
                std::to_string(t.viewSize.iOrientation);
    }
    return {text + "}"};
}

// The machine a context answers from, for the journal; null for an unknown context.
std::shared_ptr<const VyxSim::Machine> JournalMachine(VyxContext context)
{
    // Fetched separately because the journal arguments must be ready before EnterAdapter is
    // called. The shared pointer keeps the machine alive while TargetsArg reads from it.
    const Call call = CheckContext(context);
    return call.result == VYX_OK ? call.machine : nullptr;
}

// Hands a list to the caller in memory obtained through the context. The items are copied as raw
// bytes, so T must be a plain struct or number. The count is written last: when the allocation
// fails it keeps the 0 that the callers set beforehand.
template <class T>
int CopyList(const Context& context, const std::vector<T>& from, int* count, T** list)
{
    if (int r = AllocateList(context, from.size(), list))
        return r;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes. The count then becomes 0 and the call still succeeds.
    if (!from.empty())
        std::memcpy(*list, from.data(), from.size() * sizeof(T));
    *count = static_cast<int>(from.size());
    return VYX_OK;
}

} // namespace

VYX_EXPORT int Vyx2_Adapter_Caps(VyxContext context, int adapterIndex, VyxAdapterCaps* caps)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(caps));
    if (call.result)
        return call.result;
    if (!caps)
        return VYX_ERR_NULL_POINTER;
    *caps = VyxAdapterCaps{};
    // Set after the whole block is cleared, so that fields not filled here read as zero.
    caps->iSize = static_cast<int>(sizeof(VyxAdapterCaps));
    caps->iCapsValue = call.adapter->canGroup ? VYX_ADAPTER_CAPS_GROUPS : 0;
    // The mask has the groups bit for every adapter, so a value of 0 means "cannot form groups"
    // and not "unknown".
    caps->iCapsMask = VYX_ADAPTER_CAPS_GROUPS;
    return VYX_OK;
}

// The mask holds the adapter's own bits plus both rotation bits. An adapter without rotation thus
// shows these two set in the mask but clear in the value, which tells the caller that rotation was
// considered and is not there.
VYX_EXPORT int Vyx2_Adapter_Desktop_Caps(VyxContext context, int adapterIndex, int* value, int* mask)
{
    const Call call =
        EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(value), static_cast<const void*>(mask));
    if (call.result)
        return call.result;
    if (!value || !mask)
        return VYX_ERR_NULL_POINTER;
    *value = call.adapter->desktopCaps;
    *mask = call.adapter->desktopCaps | VYX_DESKTOP_CAPS_ROTATION | VYX_DESKTOP_CAPS_ROTATION_ALT;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_OvrinAndNonOvrinDIsplayClone_Get(VyxContext context, int adapterIndex, int* value)
{
    // Enter is used instead of EnterAdapter because -1 is a valid index here, meaning all
    // adapters. The context and the adapter are therefore checked by hand below.
    if (int r = Enter(__func__, context, adapterIndex, static_cast<const void*>(value)))
        return r;
    const Call call = CheckContext(context);
    if (call.result)
        return call.result;
    if (!value)
        return VYX_ERR_NULL_POINTER;
    // For -1 one cloned adapter is enough to give 1, and a machine without adapters gives 0. For a
    // single index only that adapter counts, and an unknown one is an error.
    bool cloned = false;
    if (adapterIndex == -1) {
        for (const VyxSim::Adapter& a : call.machine->adapters)
            cloned = cloned || a.clonedWithOtherVendor;
    } else {
        const VyxSim::Adapter* adapter = call.machine->FindAdapter(adapterIndex);
        if (!adapter)
            return VYX_ERR_INVALID_ADAPTER_INDEX;
        cloned = adapter->clonedWithOtherVendor;
    }
    *value = cloned ? 1 : 0;
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get(VyxContext context, int adapterIndex, int numDisplays,
                                                              const VyxDisplayTarget* displays, int* count,
                                                              VyxSLSGridType** gridTypes, int option)
{
    // Grouping wraps the opened call, so an adapter that cannot form groups is refused before the
    // pointers are looked at.
    const Call call =
        Grouping(EnterAdapter(__func__, context, adapterIndex, numDisplays, static_cast<const void*>(displays),
                              static_cast<const void*>(count), static_cast<const void*>(gridTypes), option));
    if (call.result)
        return call.result;
    if (!displays || !count || !gridTypes)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    *gridTypes = nullptr;
    const int n = GroupListSize(*call.adapter, numDisplays);
    std::vector<const VyxSim::Display*> found;
    // The count is tested first, so TargetDisplays never runs with a bad one. Both outputs were
    // cleared above, so a refused call leaves the caller an empty list and not an old pointer.
    if (n < 0 || !TargetDisplays(*call.adapter, displays, n, &IdOfDisplayTarget, &found))
        return VYX_ERR_INVALID_PARAM;
    return CopyList(*call.context, VyxSim::GridTypes(*call.adapter, found), count, gridTypes);
}

// Returns two flat lists: one map for each desktop, and the targets of all desktops one after the
// other in the same order. Two desktops with 1 and 3 targets give 2 maps and 4 targets.
VYX_EXPORT int Vyx2_Display_DisplayMapConfig_Get(VyxContext context, int adapterIndex, int* mapCount,
                                                 VyxDisplayMap** maps, int* targetCount, VyxDisplayTarget** targets,
                                                 int option)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(mapCount),
                                   static_cast<const void*>(maps), static_cast<const void*>(targetCount),
                                   static_cast<const void*>(targets), option);
    if (call.result)
        return call.result;
    if (!mapCount || !maps || !targetCount || !targets)
        return VYX_ERR_NULL_POINTER;
    *mapCount = 0;
    *targetCount = 0;
    *maps = nullptr;
    *targets = nullptr;
    std::vector<VyxDisplayMap> mapList;
    std::vector<VyxDisplayTarget> targetList;
    for (const VyxSim::Desktop& desktop : VyxSim::Desktops(*call.adapter)) {
        mapList.push_back(desktop.map);
        targetList.insert(targetList.end(), desktop.targets.begin(), desktop.targets.end());
    }
    // When the second copy fails, the maps are already the caller's, with their count set, while
    // the target count is still 0.
    if (int r = CopyList(*call.context, mapList, mapCount, maps))
        return r;
    return CopyList(*call.context, targetList, targetCount, targets);
}

VYX_EXPORT int Vyx2_Display_SLSMapIndexList_Get(VyxContext context, int adapterIndex, int* count, int** indices,
                                                int option)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(count),
                                   static_cast<const void*>(indices), option);
    if (call.result)
        return call.result;
    if (!count || !indices)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    *indices = nullptr;
    // These are the groups' own indices in stored order, the values that
    // Vyx2_Display_SLSMapConfigX2_Get looks up. They need not run from 0 without gaps, so a
    // position in this list is no substitute for one.
    std::vector<int> list;
    for (const VyxSim::StoredGroup& g : call.adapter->groups)
        list.push_back(g.index);
    return CopyList(*call.context, list, count, indices);
}

// Returns one stored group as its map and six separate lists. All twelve list pointers are
// required, even when the caller wants only some of the lists, and all are cleared before the
// group is looked up.
VYX_EXPORT int Vyx2_Display_SLSMapConfigX2_Get(VyxContext context, int adapterIndex, int slsMapIndex, VyxSLSMap* map,
                                               int* targetCount, VyxSLSTarget** targets, int* nativeModeCount,
                                               VyxSLSMode** nativeModes, int* nativeOffsetCount,
                                               VyxSLSOffset** nativeOffsets, int* bezelModeCount,
                                               VyxSLSBezelMode** bezelModes, int* transientModeCount,
                                               VyxSLSBezelMode** transientModes, int* offsetCount,
                                               VyxSLSOffset** offsets, int option)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, slsMapIndex, static_cast<const void*>(map),
                                   static_cast<const void*>(targets), static_cast<const void*>(nativeModes),
                                   static_cast<const void*>(nativeOffsets), static_cast<const void*>(bezelModes),
                                   static_cast<const void*>(transientModes), static_cast<const void*>(offsets), option);
    if (call.result)
        return call.result;
    if (!map || !targetCount || !targets || !nativeModeCount || !nativeModes || !nativeOffsetCount || !nativeOffsets ||
        !bezelModeCount || !bezelModes || !transientModeCount || !transientModes || !offsetCount || !offsets)
        return VYX_ERR_NULL_POINTER;
    *targetCount = *nativeModeCount = *nativeOffsetCount = *bezelModeCount = *transientModeCount = *offsetCount = 0;
    *targets = nullptr;
    *nativeModes = nullptr;
    *nativeOffsets = nullptr;
    *bezelModes = nullptr;
    *transientModes = nullptr;
    *offsets = nullptr;
    // The group comes from the context's machine, not from the store. One created since the last
    // refresh is not found here and gives VYX_ERR_INVALID_PARAM.
    const VyxSim::StoredGroup* group = FindGroup(*call.adapter, slsMapIndex);
    if (!group)
        return VYX_ERR_INVALID_PARAM;
    *map = group->map;
    // A list already handed out stays the caller's when a later one fails.
    if (int r = CopyList(*call.context, group->targets, targetCount, targets))
        return r;
    // Each copy runs only after the one before it succeeded, so on an error the lists from the
    // failed one onwards still have count 0.
    if (int r = CopyList(*call.context, group->nativeModes, nativeModeCount, nativeModes))
        return r;
    if (int r = CopyList(*call.context, group->nativeOffsets, nativeOffsetCount, nativeOffsets))
        return r;
    if (int r = CopyList(*call.context, group->bezelModes, bezelModeCount, bezelModes))
        return r;
    if (int r = CopyList(*call.context, group->transientModes, transientModeCount, transientModes))
        return r;
    return CopyList(*call.context, group->offsets, offsetCount, offsets);
}

VYX_EXPORT int Vyx2_Display_PossibleMode_Get(VyxContext context, int adapterIndex, int* count, VyxMode** modes)
{
    const Call call =
        EnterAdapter(__func__, context, adapterIndex, static_cast<const void*>(count), static_cast<const void*>(modes));
    if (call.result)
        return call.result;
    if (!count || !modes)
        return VYX_ERR_NULL_POINTER;
    *count = 0;
    *modes = nullptr;
    // The list is worked out for this call from the adapter, then copied into memory the caller
    // receives.
    return CopyList(*call.context, VyxSim::PossibleModes(*call.adapter), count, modes);
}

VYX_EXPORT int Vyx2_Display_Modes_Set(VyxContext context, int adapterIndex, int displayIndex, int count,
                                      const VyxMode* modes)
{
    // Enter, not EnterAdapter, because -1 is allowed as the index and stands for the adapter named
    // in the mode itself.
    if (int r = Enter(__func__, context, adapterIndex, displayIndex, count, static_cast<const void*>(modes)))
        return r;
    const Call call = FailableWrite(__func__, CheckContext(context));
    if (call.result)
        return call.result;
    // Must come before the mode is read below, where both the adapter and the size are taken from
    // modes[0].
    if (!modes)
        return VYX_ERR_NULL_POINTER;
    // One mode at a time: the host sets one.
    if (count != 1)
        return VYX_ERR_INVALID_PARAM;
    // With index -1 and a mode whose iAdapterIndex is 2, the change goes to adapter 2. With any
    // other index, that index wins and the mode's own field is not consulted here.
    const int adapter = adapterIndex == -1 ? modes[0].iAdapterIndex : adapterIndex;
    // No adapter was looked up in this call, so an unknown one shows up only here, as NoAdapter,
    // which ChangeResult turns into VYX_ERR_INVALID_ADAPTER_INDEX.
    const VyxSim::GroupChange change = VyxSim::SetModeOfGroup(adapter, modes[0]);
    // Sent only after the store has changed, with the new size, so a listener that reads the store
    // on this message finds the new state.
    if (change == VyxSim::GroupChange::Done)
        VyxSim::AnnounceDisplayChange(modes[0].iXRes, modes[0].iYRes);
    return ChangeResult(change);
}

VYX_EXPORT int Vyx2_Display_SLSBuilder_CommonMode_Get(VyxContext context, int adapterIndex, int numDisplays,
                                                      const VyxSLSTarget* targets, int* width, int* height)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, numDisplays, static_cast<const void*>(targets),
                                   static_cast<const void*>(width), static_cast<const void*>(height));
    if (call.result)
        return call.result;
    if (!targets || !width || !height)
        return VYX_ERR_NULL_POINTER;
    const int n = GroupListSize(*call.adapter, numDisplays);
    std::vector<const VyxSim::Display*> found;
    // A bad count or a target that is not on this adapter is refused before width and height are
    // written, so they keep the caller's values.
    if (n < 0 || !TargetDisplays(*call.adapter, targets, n, &IdOfSlsTarget, &found))
        return VYX_ERR_INVALID_PARAM;
    VyxSim::CommonMode(found, width, height);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_DDCInfo2_Get(VyxContext context, int adapterIndex, int displayIndex, VyxDDCInfo2* info)
{
    const Call call = EnterAdapter(__func__, context, adapterIndex, displayIndex, static_cast<const void*>(info));
    if (call.result)
        return call.result;
    if (!info)
        return VYX_ERR_NULL_POINTER;
    // The index is packed into a display record so that the lookup is the same one the group
    // targets go through. The second field is -1 and the adapter's index fills both adapter
    // places.
    const VyxSim::Display* display =
        VyxSim::FindGroupDisplay(*call.adapter, VyxDisplayIDRecord{displayIndex, -1, adapterIndex, adapterIndex});
    if (!display)
        return VYX_ERR_INVALID_PARAM;
    *info = VyxDDCInfo2{};
    // Only the size and the preferred resolution are filled; the rest stays zero from the clearing
    // above.
    info->iSize = static_cast<int>(sizeof(VyxDDCInfo2));
    info->iPreferredWidth = display->preferredWidth;
    info->iPreferredHeight = display->preferredHeight;
    return VYX_OK;
}

// Checks a planned group without changing the store. A layout that does not work is not an error
// of the call: it returns VYX_OK and tells the outcome through reason, so callers must look at
// both.
VYX_EXPORT int Vyx2_Display_SLSMapConfig_Valid(VyxContext context, int adapterIndex, const VyxSLSMap* map,
                                               int numTargets, const VyxSLSTarget* targets, int* supportedLayout,
                                               int* reason, int option)
{
    // Taken before the call is opened, because the targets' journal text needs the adapter's
    // display count.
    const auto known = JournalMachine(context);
    const Call call =
        Grouping(EnterAdapter(__func__, context, adapterIndex, MapArg(map), numTargets,
                              TargetsArg(known.get(), adapterIndex, targets, numTargets),
                              static_cast<const void*>(supportedLayout), static_cast<const void*>(reason), option));
    if (call.result)
        return call.result;
    if (!map || !targets || !supportedLayout || !reason)
        return VYX_ERR_NULL_POINTER;
    const int n = GroupListSize(*call.adapter, numTargets);
    if (n < 0)
        return VYX_ERR_INVALID_PARAM;
    *supportedLayout = VyxSim::SupportedLayouts(*call.adapter);
    // Asked for only once the arguments have passed. A reason other than 0 replaces the computed
    // one, and the real layout check is then not run.
    const int forced = TakeForcedValidationReason();
    *reason =
        forced ? forced : VyxSim::LayoutReason(*call.adapter, *map, std::vector<VyxSLSTarget>(targets, targets + n));
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_SLSMapConfig_Create(VyxContext context, int adapterIndex, const VyxSLSMap* map,
                                                int numTargets, const VyxSLSTarget* targets, int bezelModePercent,
                                                int* slsMapIndex, int option)
{
    const auto known = JournalMachine(context);
    // The order of the wrappers matters: the call is opened, then tested for grouping, and the
    // outcome of both goes into FailableWrite, whose result decides whether the store is touched.
    const Call call = FailableWrite(
        __func__, Grouping(EnterAdapter(__func__, context, adapterIndex, MapArg(map), numTargets,
                                        TargetsArg(known.get(), adapterIndex, targets, numTargets), bezelModePercent,
                                        static_cast<const void*>(slsMapIndex), option)));
    if (call.result)
        return call.result;
    if (!map || !targets || !slsMapIndex)
        return VYX_ERR_NULL_POINTER;
    *slsMapIndex = -1;
    const int n = GroupListSize(*call.adapter, numTargets);
    if (n < 0)
        return VYX_ERR_INVALID_PARAM;
    // The new index goes into a local first. The caller's value was set to -1 above and is
    // replaced only when the group has been made.
    int index = -1;
    int width = 0;
    int height = 0;
    // The targets are copied out of the caller's array, n of them, after n was checked. The
    // adapter is passed by index, because the group is made in the store and not in the context's
    // machine.
    const VyxSim::GroupChange change = VyxSim::CreateGroup(
        adapterIndex, *map, std::vector<VyxSLSTarget>(targets, targets + n), &index, &width, &height);
    if (change != VyxSim::GroupChange::Done)
        return ChangeResult(change);
    *slsMapIndex = index;
    // A new group changes the desktop's size, so the announcement carries the width and height
    // that CreateGroup gave back. Changed is not used here because it announces by group index.
    VyxSim::AnnounceDisplayChange(width, height);
    return VYX_OK;
}

VYX_EXPORT int Vyx2_Display_SLSMapConfig_SetState(VyxContext context, int adapterIndex, int slsMapIndex, int state)
{
    // Grouping is not applied to this call, so canGroup is not tested here; a missing group is
    // reported by the store's own outcome.
    const Call call = FailableWrite(__func__, EnterAdapter(__func__, context, adapterIndex, slsMapIndex, state));
    if (call.result)
        return call.result;
    // Anything but 0 and 1 is refused here, so the comparison below cannot quietly take a 2 for
    // "off".
    if (state != 0 && state != 1)
        return VYX_ERR_INVALID_PARAM;
    // The group is looked up in the store, so one that was created after the context's last
    // refresh can be switched as well.
    return Changed(VyxSim::SetGroupState(adapterIndex, slsMapIndex, state == 1), adapterIndex, slsMapIndex);
}

VYX_EXPORT int Vyx2_Display_SLSMapConfig_Delete(VyxContext context, int adapterIndex, int slsMapIndex)
{
    const Call call = FailableWrite(__func__, EnterAdapter(__func__, context, adapterIndex, slsMapIndex));
    if (call.result)
        return call.result;
    // The announcement follows the removal, so the index it carries names a group that is already
    // gone from the store.
    return Changed(VyxSim::DeleteGroup(adapterIndex, slsMapIndex), adapterIndex, slsMapIndex);
}

VYX_EXPORT int Vyx2_Display_SLSMapConfig_Rearrange(VyxContext context, int adapterIndex, int slsMapIndex,
                                                   int numTargets, const VyxSLSTarget* targets, const VyxSLSMap* map,
                                                   int option)
{
    const auto known = JournalMachine(context);
    // The targets stand before the map in this call, the reverse of the create and check calls,
    // and the journal keeps that order.
    const Call call = FailableWrite(__func__, EnterAdapter(__func__, context, adapterIndex, slsMapIndex, numTargets,
                                                           TargetsArg(known.get(), adapterIndex, targets, numTargets),
                                                           MapArg(map), option));
    if (call.result)
        return call.result;
    if (!targets || !map)
        return VYX_ERR_NULL_POINTER;
    // The limit is the number of displays the adapter has in the context's machine, so a display
    // connected since the last refresh does not raise it.
    const int n = GroupListSize(*call.adapter, numTargets);
    if (n < 0)
        return VYX_ERR_INVALID_PARAM;
    // The copy holds the targets in the caller's order. An arrangement that the store reports as
    // Unchanged returns VYX_OK without an announcement.
    return Changed(VyxSim::RearrangeGroup(adapterIndex, slsMapIndex, std::vector<VyxSLSTarget>(targets, targets + n)),
                   adapterIndex, slsMapIndex);
}
