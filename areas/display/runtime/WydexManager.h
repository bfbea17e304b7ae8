#pragma once
// The layer between the multi-display services and the display-control
// library: the desktops' topology read from the display maps and the stored
// groups, the tests that decide whether a group can be offered, and the
// changes of groups (re-enable, create, disable, delete, rearrange). It keeps
// no state; its only caller holds the multi-display services' lock. Every
// list the library returns is held by an owner that frees it; counts the
// library reports are trusted only as far as the list's allocation reaches.
#include "areas/display/runtime/WydexTopology.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

namespace Runtime {

// A display's id as the library's display records give it.
inline VyxDisplayID DisplayIdOf(const VyxDisplayIDRecord& r)
{
    VyxDisplayID id;
    id.displayLogicalIndex = r.iDisplayLogicalIndex;
    id.displayPhysicalIndex = r.iDisplayPhysicalIndex;
    id.logicalAdapterIndex = r.iDisplayLogicalAdapterIndex;
    id.physicalAdapterIndex = r.iDisplayPhysicalAdapterIndex;
    return id;
}

// The library's record of a display's id.
inline VyxDisplayIDRecord RecordOf(const VyxDisplayID& d)
{
    return {d.displayLogicalIndex, d.displayPhysicalIndex, d.logicalAdapterIndex, d.physicalAdapterIndex};
}

inline bool HasDisplay(const std::vector<VyxDisplayID>& ids, const VyxDisplayID& id)
{
    return std::any_of(ids.begin(), ids.end(), [&](const VyxDisplayID& known) { return VyxDisplayID::Equals(known, id); });
}

// A position or size computed wide, brought back into an int.
inline int ClampedToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

// A list the library returned through the memory callback, freed by its end.
template <class T>
class VyxList {
public:
    VyxList() = default;
    ~VyxList() { Release(); }
    VyxList(const VyxList&) = delete;
    VyxList& operator=(const VyxList&) = delete;

    int* CountOut() { return &count_; }
    T** ItemsOut()
    {
        Release();
        return &items_;
    }
    // The records that are really there: the reported count bounded by the
    // allocation, 0 for a null list or a negative count.
    int Size() const
    {
        if (!items_ || count_ <= 0)
            return 0;
        const std::size_t room = VyxApi::AllocatedSize(items_) / sizeof(T);
        return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(count_), room));
    }
    int ReportedCount() const { return count_; }
    const T& operator[](int i) const { return items_[i]; }
    void Release()
    {
        VyxApi::FreeBuffer(&items_);
        count_ = 0;
    }

private:
    int count_ = 0;
    T* items_ = nullptr;
};

// What the re-enable or the creation of a group did.
struct WydexEnableResult {
    int slsMapIndex = -1;
    int adapterIndex = -1;
    bool created = false; // a new group, not one the library still knew
};

class WydexManager {
public:
    // One desktop per display map of every present maker GPU.
    std::vector<DesktopTopology> GetTopology() const;
    bool IsSupported() const;
    bool IsEnoughDisplays() const;
    bool IsQuickSetupAvailableOnGpu(int bdf) const;
    // The BDF of the GPU the quick setup uses; -1 when none.
    int FindQuickSetupGpu() const;
    // Re-enables a group the library still knows for exactly the current
    // displays (of the GPU when given); its index, -1 when there is none,
    // kEnableRefused when the driver refused to enable it.
    static constexpr int kEnableRefused = -2;
    int EnableExistingSLS(const int* gpuBdf, int* adapterOut = nullptr) const;
    // Creates a group from the current arrangement; its index, -1.
    int CreateSLS(const int* gpuBdf, std::vector<DesktopTopology> desktops, int* adapterOut = nullptr) const;
    bool DisableSLS(const std::vector<DesktopTopology>& desktops) const;
    // Deletes every stored group of every present maker GPU.
    bool DeleteSLS() const;
    // Deletes one stored group.
    bool DeleteOneSLS(int adapter, int slsMapIndex) const;
    // Disables one group, which stays stored.
    bool DisableOneSLS(int adapter, int slsMapIndex) const;
    bool RearrangeSLS(int adapter, int orientation, int slsMapIndex, const std::vector<TopologyDisplay>& order) const;

    // The creation's steps, apart from the host's services so that they can
    // be driven on their own (the layout's fuzzing harness).
    struct Grid {
        int columns = 0;
        int rows = 0;
        int flags = 0;
        int groupOrientation = 0;
        int viewOrientation = 0;
    };
    // Creates a group of the displays on the adapter from the desktops.
    static int CreateOnAdapter(int adapter, const std::vector<VyxDisplayID>& displays,
                               const std::vector<DesktopTopology>& desktops);
    // Orders the desktops into grid rows by position, one target each; the
    // number of targets filled, 0 on failure.
    static int BuildGridTargets(int adapter, const std::vector<DesktopTopology>& desktops, int n,
                                std::vector<VyxSLSTarget>& targets);
    // grid.columns and grid.rows in: the wanted grid; false only for an empty list.
    static bool ChooseGrid(Grid& grid, const std::vector<VyxSLSGridType>& grids, int orientation, bool keepRotation);
    static bool FindDisplayOfGpu(const DesktopTopology* desktop, VyxDisplayID* out);

    // A write of the groups that the driver answered with result: a refusal
    // is logged with what was asked ("disable display group 3 of adapter
    // 0") and that the driver keeps its groups. True when it was done.
    static bool GroupWriteDone(int result, const std::string& what);
};

} // namespace Runtime
