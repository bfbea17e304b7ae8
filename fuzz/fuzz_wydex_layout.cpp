// The layout of a new display group from the desktops' arrangement: random
// desktops (0-30, any position, size, orientation and displays), display
// lists, grid types and flags, and library calls that fail or answer
// nonsense. The library's side checks that every call gets exactly the n
// targets and reads all of them; AddressSanitizer catches a write outside
// them, LeakSanitizer a list left behind.
#include "areas/display/runtime/WydexManager.h"
#include "core/base/VyxApi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decodes the input into desktops, displays and scripted library answers, then runs
// WydexManager::CreateOnAdapter once against fake entry points. Bytes hands the input out in
// sequence, so adding or moving a read in the entry function changes what the later bytes of an
// existing input mean. The answers go into g_answers, which has to be filled before the call
// because the fakes take their replies from it. Fakes that receive targets abort on a wrong count,
// and the entry function compares the returned index with the scripted creation.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte()
    {
        // Past the end each read gives 0, so short input still decodes to a complete case; empty
        // input means no desktops and no displays.
        return pos_ < size_ ? data_[pos_++] : 0;
    }
    // Big-endian: 01 02 03 04 gives 0x01020304. The value is built unsigned so that shifting into
    // the top bit is well defined.
    int Int()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return static_cast<int>(v);
    }
    // Mostly small values, now and then any.
    int Small(int range)
    {
        const std::uint8_t kind = Byte();
        // 224 of the 256 kinds take the small branch. The other branch may return a negative or
        // huge number, so callers cannot rely on range as a bound.
        return kind < 224 ? Byte() % range : Int();
    }
    // A small value shifted down by offset, or any value.
    int Signed(int range, int offset)
    {
        const std::uint8_t kind = Byte();
        return kind < 224 ? Byte() % range - offset : Int();
    }
    int Orientation()
    {
        static const int kOrientations[] = {0, 90, 180, 270, 45, -90};
        const std::uint8_t k = Byte();
        // 240 is a multiple of 6, so the six listed values are equally likely, 45 and -90
        // included.
        return k < 240 ? kOrientations[k % 6] : Int();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// What the library answers in this case.
struct Answers {
    int expectedTargets = 0;
    int gridResult = 0;
    std::vector<VyxSLSGridType> grids;
    int gridCountShift = 0; // reported count minus the real one
    bool nullGrids = false;
    int capsResult = 0;
    int capsValue = 0;
    int commonResult = 0;
    int commonWidth = 0, commonHeight = 0;
    int ddcResult = 0;
    int ddcWidth = 0, ddcHeight = 0;
    std::vector<int> reasons; // per check
    std::size_t checks = 0;
    int createResult = 0;
    int createIndex = 0;
};

// The entry points are plain functions without a parameter for test state, hence a global.
Answers g_answers;

void ReadAll(const VyxSLSTarget* targets, int count)
{
    // Every target is read: a shorter array is a fault.
    volatile unsigned sum = 0;
    // The volatile sum obliges the compiler to keep these reads, and unsigned arithmetic lets
    // extreme values wrap.
    for (int i = 0; i < count; ++i)
        sum = sum + static_cast<unsigned>(targets[i].iSLSGridPositionX) + static_cast<unsigned>(targets[i].viewSize.iXRes);
    (void)sum;
}

int FakeGrids(VyxContext, int, int numDisplays, const VyxDisplayTarget* displays, int* count, VyxSLSGridType** list,
              int)
{
    volatile unsigned sum = 0;
    for (int i = 0; i < numDisplays; ++i)
        sum = sum + static_cast<unsigned>(displays[i].displayID.iDisplayLogicalIndex);
    const std::size_t n = g_answers.grids.size();
    *list = nullptr;
    // A null list still comes with the shifted count. With 3 grids and a shift of -32 the caller
    // sees a count of -29.
    if (!g_answers.nullGrids && n > 0) {
        *list = static_cast<VyxSLSGridType*>(VyxApi::MemoryAlloc(static_cast<int>(n * sizeof(VyxSLSGridType))));
        std::memcpy(*list, g_answers.grids.data(), n * sizeof(VyxSLSGridType));
    }
    *count = static_cast<int>(static_cast<std::uint32_t>(n) + static_cast<std::uint32_t>(g_answers.gridCountShift));
    // The list is already handed over when a failure is answered, so a failing call can also leave
    // memory to free.
    return g_answers.gridResult;
}

int FakeCaps(VyxContext, int, int* value, int* mask)
{
    *value = g_answers.capsValue;
    *mask = -1;
    return g_answers.capsResult;
}

int FakeCommon(VyxContext, int, int numDisplays, const VyxSLSTarget* targets, int* width, int* height)
{
    if (numDisplays != g_answers.expectedTargets)
        std::abort();
    ReadAll(targets, numDisplays);
    *width = g_answers.commonWidth;
    *height = g_answers.commonHeight;
    return g_answers.commonResult;
}

int FakeDdc(VyxContext, int, int, VyxDDCInfo2* info)
{
    info->iPreferredWidth = g_answers.ddcWidth;
    info->iPreferredHeight = g_answers.ddcHeight;
    return g_answers.ddcResult;
}

// Refuses only through *reason; the status is success each time. The supported layouts, 0x700, are
// the fit, fill and expand bits together (256 + 512 + 1024).
int FakeValid(VyxContext, int, const VyxSLSMap* map, int numTargets, const VyxSLSTarget* targets, int* supported,
              int* reason, int)
{
    if (!map || numTargets != g_answers.expectedTargets)
        std::abort();
    ReadAll(targets, numTargets);
    *supported = 0x700;
    // Successive checks take successive reasons; once the list is used up the answer is 0, a
    // layout that can be created.
    const std::size_t k = g_answers.checks++;
    *reason = k < g_answers.reasons.size() ? g_answers.reasons[k] : 0;
    return 0;
}

// Writes the index even when the status is a failure, so a caller that ignores the status returns
// an index the final check rejects.
int FakeCreate(VyxContext, int, const VyxSLSMap* map, int numTargets, const VyxSLSTarget* targets, int, int* index,
               int)
{
    if (!map || numTargets != g_answers.expectedTargets)
        std::abort();
    ReadAll(targets, numTargets);
    *index = g_answers.createIndex;
    return g_answers.createResult;
}

// Gives one zeroed record with only the bus set and leaves the count unwritten. Adapter 3 fails
// although its list was allocated.
int FakeAdapterInfo(VyxContext, int adapterIndex, int*, VyxAdapterInfo** list)
{
    *list = static_cast<VyxAdapterInfo*>(VyxApi::MemoryAlloc(sizeof(VyxAdapterInfo)));
    std::memset(*list, 0, sizeof(VyxAdapterInfo));
    (*list)->iBusNumber = adapterIndex & 7;
    return adapterIndex == 3 ? -1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    g_answers = Answers{};

    std::vector<Runtime::DesktopTopology> desktops(in.Byte() % 31);
    for (Runtime::DesktopTopology& d : desktops) {
        d.gpuBdf = (in.Byte() % 4) << 8;
        d.orientation = in.Orientation();
        // Small may return any int, so the product is taken unsigned, where it wraps; a signed
        // overflow would be undefined.
        d.originX = static_cast<int>(static_cast<std::uint32_t>(in.Small(8)) * 1920u);
        d.originY = static_cast<int>(static_cast<std::uint32_t>(in.Small(4)) * 1080u);
        if (in.Byte() < 32) {
            d.originX = in.Int();
            d.originY = in.Int();
        }
        d.width = in.Small(3000);
        d.height = in.Small(3000);
        d.displays.resize(in.Byte() % 5);
        for (Runtime::TopologyDisplay& t : d.displays) {
            // Desktops and the display list below draw indexes from the same small range, so that
            // some of them match.
            t.display.displayLogicalIndex = in.Small(40);
            t.display.displayPhysicalIndex = t.display.displayLogicalIndex;
            t.display.logicalAdapterIndex = in.Byte() % 4;
            t.display.physicalAdapterIndex = in.Byte() % 4;
        }
    }
    std::vector<VyxDisplayID> displays(in.Byte() % 31);
    for (VyxDisplayID& id : displays) {
        id.displayLogicalIndex = in.Small(40);
        id.displayPhysicalIndex = id.displayLogicalIndex;
        id.logicalAdapterIndex = in.Byte() % 4;
        id.physicalAdapterIndex = in.Byte() % 4;
    }
    const int n = static_cast<int>(displays.size());
    g_answers.expectedTargets = n;

    // Grid types: mostly the factorisations of n, then anything.
    const int gridCount = in.Byte() % 13;
    for (int i = 0; i < gridCount; ++i) {
        VyxSLSGridType g{};
        const int rows = in.Byte() % 9 + (in.Byte() < 16 ? -4 : 0);
        g.iNumRows = rows;
        // Testing rows > 0 first keeps the remainder from dividing by zero. With n = 6 and rows =
        // 2, a byte below 200 gives 3 columns, otherwise the count is arbitrary.
        g.iNumColumns = rows > 0 && n % rows == 0 && in.Byte() < 200 ? n / rows : in.Small(32);
        // 0x60 keeps just the mixed-sizes (0x20) and keeps-rotation (0x40) flags.
        g.iSLSGridFlags = in.Byte() & 0x60;
        g_answers.grids.push_back(g);
    }
    // One bit per fault, so failures combine freely; bit 32 instead decides whether the adapter
    // query is present.
    const std::uint8_t faults = in.Byte();
    g_answers.gridResult = faults & 1 ? -1 : 0;
    g_answers.nullGrids = in.Byte() < 8;
    g_answers.gridCountShift = in.Byte() < 16 ? in.Signed(64, 32) : 0;
    g_answers.capsResult = faults & 2 ? -1 : 0;
    g_answers.capsValue = in.Byte();
    g_answers.commonResult = faults & 4 ? -1 : 0;
    g_answers.commonWidth = in.Small(4000);
    g_answers.commonHeight = in.Small(4000);
    g_answers.ddcResult = faults & 8 ? -1 : 0;
    g_answers.ddcWidth = in.Small(4000);
    g_answers.ddcHeight = in.Small(4000);
    for (int i = 0; i < 4; ++i)
        g_answers.reasons.push_back(in.Byte() < 128 ? 0 : in.Byte());
    // The range -4 to 3 includes positive codes and 0, so bit 16 does not guarantee a failure.
    g_answers.createResult = faults & 16 ? in.Signed(8, 4) : 0;
    g_answers.createIndex = in.Signed(8, 2);

    VyxApi::Table.Vyx2_Adapter_Desktop_SupportedSLSGridTypes_Get = &FakeGrids;
    VyxApi::Table.Vyx2_Adapter_Desktop_Caps = &FakeCaps;
    VyxApi::Table.Vyx2_Display_SLSBuilder_CommonMode_Get = &FakeCommon;
    VyxApi::Table.Vyx2_Display_DDCInfo2_Get = &FakeDdc;
    VyxApi::Table.Vyx2_Display_SLSMapConfig_Valid = &FakeValid;
    VyxApi::Table.Vyx2_Display_SLSMapConfig_Create = &FakeCreate;
    // This entry point is optional in the interface, so its absence is a case as well.
    VyxApi::Table.Vyx2_Adapter_AdapterInfoX3_Get = faults & 32 ? &FakeAdapterInfo : nullptr;

    // Returning -1 is accepted in every case. If creation succeeds but writes -2, for example, -1
    // passes and -2 aborts.
    const int index = Runtime::WydexManager::CreateOnAdapter(in.Byte() % 4, displays, desktops);
    // An index only from a creation that succeeded and wrote one.
    if (index != -1 && (g_answers.createResult != 0 || index != g_answers.createIndex || index < 0))
        std::abort();
    return 0;
}
