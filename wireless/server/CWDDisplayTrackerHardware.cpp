/*
 * Acquires a remote display from the graphics driver for a connection, reads back what it runs at,
 * and releases it. Acquisition searches the adapters for a remote connector, builds a request from
 * the sink's EDID and mode masks, and records the driver's handle in the connection before reading
 * the timing and the mirrored desktop. A non-zero attachedObj marks a held display: acquisition
 * refuses to start with one and release refuses to start without one. A mode is forced by
 * releasing and acquiring again with other masks. ReadTiming, ReadDesktop and ApplyTiming also
 * serve the handling of later display changes.
 */
#include "wireless/server/CWDDisplayTracker.h"

#include "platform/Registry.h"
#include "wireless/server/CMirova.h"
#include "wireless/server/CWDDisplayTrackerLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The remote display acquired with what the sink told of itself, the
// timing read back from it, and its release.

namespace {

// A larger count is taken as a bad answer; the limit bounds both the allocation and the byte size
// passed on as an int.
constexpr int kMaxAdapters = 1024;

// The driver's display lists are given back with std::free; the default deleter of unique_ptr
// would use delete on them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Negative readings become 0, so that a timing made from them counts as unusable. A plain cast
// would turn -1 into 4294967295.
std::uint32_t Positive(int value)
{
    return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// The ASCII checksum byte that makes a 128-byte block sum to 0.
void SealBlock(std::uint8_t* block)
{
    // Wraps modulo 256, which is all the checksum needs.
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<std::uint8_t>(sum + block[i]);
    // If the 127 bytes add up to 0x134, sum is 0x34 and the last byte 0xCC, giving 0x200 in total.
    // For a sum of 0 the cast turns 0x100 into 0.
    block[127] = static_cast<std::uint8_t>(0x100 - sum);
}

// Builds a base block and one extension of 128 bytes each. Both are sealed on their own, because
// an EDID checksum covers a single block.
std::array<std::uint8_t, 256> MakeDefaultEdid()
{
    // Zero-filled, so the part of the extension behind its listed bytes needs no further writes.
    std::array<std::uint8_t, 256> e{};
    const std::uint8_t base[] = {
        0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, // header
        0x3E, 0xD2,                                     // manufacturer "OVR"
        0x01, 0xA0,                                     // product code 0xA001
        0x01, 0x00, 0x00, 0x00,                         // serial number 1
        0x01, 2012 - 1990,                              // week 1 of 2012
        0x01, 0x03,                                     // version 1.3
        0x80, 144, 81, 0x78, 0xEA,                      // digital, 144 x 81 cm, gamma 2.2, features
        0x0D, 0xC9, 0xA0, 0x57, 0x47, 0x98, 0x27, 0x12, 0x48, 0x4C, // chromaticity
        0x20, 0x00, 0x00,                               // 640x480 at 60 Hz only
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, // no standard timings
        0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
        // 1920x1080p at 148.5 MHz
        0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58, 0x2C, 0x45, 0x00, 0xA0, 0x2A, 0x53, 0x00, 0x00, 0x1E,
        // monitor name
        0x00, 0x00, 0x00, 0xFC, 0x00, 'M', 'i', 'r', 'o', 'v', 'a', ' ', 'W', 'D', 0x0A, 0x20, 0x20, 0x20,
        // two dummy descriptors
        0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x01, // one extension
    };
    // Exactly 127 bytes leave index 127 free for the checksum; a descriptor added or dropped by
    // mistake stops the build.
    static_assert(sizeof base == 127);
    std::copy(std::begin(base), std::end(base), e.begin());
    SealBlock(e.data());
    const std::uint8_t extension[] = {
        0x02, 0x03, 0x00, 0x70,
        0x49, 0x10, 0x1F, 0x20, 0x04, 0x13, 0x3C, 0x03, 0x12, 0x01, // video: VICs 16 31 32 4 19 60 3 18 1
        0x23, 0x09, 0x06, 0x01,                                     // audio: LPCM, 2 channels, 44.1/48 kHz, 16 bits
        0xE2, 0x00, 0xAA,                                           // video capability
    };
    std::copy(std::begin(extension), std::end(extension), e.begin() + 128);
    // Must follow the copy, as the checksum is taken over the bytes already in place.
    SealBlock(e.data() + 128);
    return e;
}

} // namespace

// A missing value, a value of another type and a DWORD of 0 all mean no. It is read anew for each
// request, so a change takes effect at the next acquisition.
bool CWDDisplayTracker::ReadEnableUnverifiedTimings()
{
    const auto value =
        Platform::Registry::GetValue(Platform::Hive::LocalMachine, "Software\\Ovrin\\Mirova", "EnableUnverifiedTimings");
    return value && value->type == Platform::RegType::Dword && value->number != 0;
}

// --- acquisition and release --------------------------------------------------

const std::array<std::uint8_t, 256>& CWDDisplayTracker::DefaultEdid()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::array<std::uint8_t, 256> edid = MakeDefaultEdid();
    return edid;
}

// Turns the sink's capabilities into the driver's structure. The EDID bytes are copied, so the
// request does not depend on the sink's storage afterwards.
VyxRemoteDisplayRequest CWDDisplayTracker::MakeRequest(const WDSinkDisplayCaps& sink, bool unverifiedTimings)
{
    VyxRemoteDisplayRequest request;
    // Clears the fields not set below and the part of the EDID area behind a short EDID.
    std::memset(&request, 0, sizeof request);
    request.iSize = sizeof request;
    // The request's area holds the base block and three extensions; the rest
    // of a longer EDID stays behind.
    const size_t count = std::min<size_t>(sink.edid.size(), VYX_REMOTE_EDID_AREA);
    std::copy_n(sink.edid.begin(), count, request.edid);
    request.iEdidSize = static_cast<std::int32_t>(count);
    // Modes in kUnverifiedCeaModes are withheld from the driver unless allowed; the other masks
    // pass unchanged.
    request.uiCEAModeBitMap = unverifiedTimings ? sink.ceaMask : sink.ceaMask & ~kUnverifiedCeaModes;
    request.uiVESAModeBitMap = sink.vesaMask;
    request.uiHHModeBitMap = sink.hhMask;
    request.uiStereo3DModeBitMap = sink.stereo3dMask;
    request.uiAudioModeBitMap = sink.audioMask;
    return request;
}

// Keeps the refresh rate as a fraction, pixel clock over total pixels per frame, to avoid
// rounding. A clock of 14850 with totals of 2200 x 1125 gives 148500000 / 2475000, which is 60 Hz.
WDDisplayTiming CWDDisplayTracker::ReadTiming(const VyxTargetTiming& raw)
{
    WDDisplayTiming timing;
    timing.viewWidth = Positive(raw.iHView);
    timing.viewHeight = Positive(raw.iVView);
    timing.width = Positive(raw.sHActive);
    timing.height = Positive(raw.sVActive);
    timing.fpsNumerator = static_cast<std::uint32_t>(raw.usPixelClock) * 10000;
    timing.fpsDenominator = Positive(raw.sHTotal) * Positive(raw.sVTotal);
    // Requires a non-zero numerator and denominator, so users of a usable timing can divide by it.
    // The view size is not part of the test and may still be 0.
    timing.usable = timing.width && timing.height && timing.fpsNumerator && timing.fpsDenominator;
    return timing;
}

// Looks for the display the connection names by bus, device, function and index, and falls back to
// the first remote connector found. Without either, the caller's adapterIndex and display keep
// their initial values.
bool CWDDisplayTracker::FindRemoteDisplay(CWDActiveConnection& connection, std::int32_t& adapterIndex,
                                          VyxDisplayIDRecord& display)
{
    std::vector<VyxAdapterInfo> adapters;
    if (!ReadAdapters(adapters))
        return false;
    MirovaDisplayDesc_t wanted{};
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) { wanted = c.display; });
    // Shared by the scans of all adapters, so a fallback found on one adapter keeps later adapters
    // from offering another.
    bool taken = false;
    for (size_t i = 0; i < adapters.size(); ++i)
        ScanDisplays(i, adapters[i], wanted, taken, adapterIndex, display);
    // The index comes from the driver's display record and is used as a position in the list,
    // hence the range check. The adapter's location then replaces the one in the connection, which
    // the next search compares against.
    if (taken && adapterIndex >= 0 && adapterIndex < static_cast<std::int32_t>(adapters.size())) {
        const VyxAdapterInfo& owner = adapters[static_cast<size_t>(adapterIndex)];
        core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
            c.display.iDisplayBus = owner.iBusNumber;
            c.display.iDisplayDevice = owner.iDeviceNumber;
            c.display.iDisplayFunction = owner.iFunctionNumber;
        });
    }
    return taken;
}

// Asks for the count first, then has the list filled in one call that takes the buffer size in
// bytes. Returns false on a failed call or a count outside 1 to kMaxAdapters.
bool CWDDisplayTracker::ReadAdapters(std::vector<VyxAdapterInfo>& adapters)
{
    const Library& lib = *library_;
    int count = 0;
    if (const int result = lib.numberOfAdapters(&count)) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_NumberOfAdapters_Get failed with %d\n", result);
        return false;
    }
    if (count <= 0 || count > kMaxAdapters) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_NumberOfAdapters_Get returned %d adapters\n",
            count);
        return false;
    }
    adapters.resize(static_cast<size_t>(count));
    if (const int result = lib.adapterInfo(adapters.data(), count * static_cast<int>(sizeof(VyxAdapterInfo)))) {
        Log("CWDDisplayTracker::getRemoteDisplayAdapter() Vyx_Adapter_AdapterInfo_Get failed with %d\n", result);
        return false;
    }
    return true;
}

// An exact match replaces whatever was taken before, while another remote connector is accepted
// only if nothing was taken yet. With a fallback on adapter 0 and an exact match on adapter 1, the
// second wins, and later inexact ones are passed over. The scan does not stop at an exact match,
// so the last of several would be kept.
void CWDDisplayTracker::ScanDisplays(size_t i, const VyxAdapterInfo& adapter, const MirovaDisplayDesc_t& wanted,
                                     bool& taken, std::int32_t& adapterIndex, VyxDisplayIDRecord& display)
{
    int displays = 0;
    VyxDisplayInfo* list = nullptr;
    const int result = library_->displayInfo(adapter.iAdapterIndex, &displays, &list, 0);
    // Takes ownership before the result is checked, so a list handed out along with an error is
    // freed as well.
    const std::unique_ptr<VyxDisplayInfo, FreeDeleter> owned(list);
    if (result != VYX_OK || !list) {
        Log("Vyx DisplayInfo_Get[%zu] iAdapterIndex=%d failed: displayID=n/a B=%d D=%d F=%d\n", i,
            adapter.iAdapterIndex, adapter.iBusNumber, adapter.iDeviceNumber, adapter.iFunctionNumber);
        return;
    }
    for (int j = 0; j < displays; ++j) {
        const VyxDisplayInfo& info = list[j];
        const VyxDisplayIDRecord& id = info.displayID;
        Log("Vyx DisplayInfo_Get[%d] iAdapterIndex=%d displayID(log_adaptindex=%d,log_index=%d,phy_adaptindex=%d,"
            "phy_index=%d), B=%d D=%d F=%d  iDisplayType=%d, iDisplayOutputType=%d, iDisplayConnector=%d\n",
            j, adapter.iAdapterIndex, id.iDisplayLogicalAdapterIndex, id.iDisplayLogicalIndex,
            id.iDisplayPhysicalAdapterIndex, id.iDisplayPhysicalIndex, adapter.iBusNumber, adapter.iDeviceNumber,
            adapter.iFunctionNumber, info.iDisplayType, info.iDisplayOutputType, info.iDisplayConnector);
        const bool exact = adapter.iBusNumber == wanted.iDisplayBus && adapter.iDeviceNumber == wanted.iDisplayDevice &&
                           adapter.iFunctionNumber == wanted.iDisplayFunction &&
                           id.iDisplayLogicalIndex == wanted.iDisplayIndex;
        const bool remote = info.iDisplayConnector == VYX_CONNECTOR_REMOTE_DISPLAY;
        // The location alone is not enough: an ordinary connector there is passed over and the
        // search goes on for a remote one.
        if (exact && !remote) {
            Log("Found match for B/D/F + display index combination, but this is not a remote display connector.  "
                "Ignoring\n");
            continue;
        }
        if (exact)
            Log("Found match for B/D/F + display index combination.  Remote display Connector!\n");
        else if (remote && !taken)
            Log("Found valid B/D/F + display index combination for remote display connector\n");
        else
            continue;
        display = id;
        // The physical adapter index from the display's record is what acquire, release and the
        // timing calls get later, not the index of the adapter being scanned.
        adapterIndex = id.iDisplayPhysicalAdapterIndex;
        taken = true;
    }
}

// Gathers the sink's EDID and masks from the connection and logs what is asked for. The masks are
// read from the connection at this moment, which SetDisplayMode relies on to put in its own.
VyxRemoteDisplayRequest CWDDisplayTracker::RequestFor(CWDActiveConnection& connection)
{
    std::vector<std::uint8_t> edid;
    WDSinkDisplayCaps sink;
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
        // A negative length becomes 0 and one above kMaxEdid is cut to it, so the copy stays
        // within the connection's buffer.
        const auto length = static_cast<size_t>(std::clamp<std::int32_t>(c.edidLength, 0, CWDActiveConnection::kMaxEdid));
        edid.assign(c.edid, c.edid + length);
        sink.ceaMask = c.ceaMask;
        sink.vesaMask = c.vesaMask;
        sink.hhMask = c.hhMask;
        sink.stereo3dMask = c.stereo3dMask;
        sink.audioMask = c.audioMask;
    });
    // The default is in place first and is replaced only if the receiver sent an EDID and the
    // configuration does not force the default.
    sink.edid = DefaultEdid();
    if (!edid.empty()) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Got EDID from receiver\nEDID[%zu] = \n", edid.size());
        for (size_t row = 0; row < edid.size(); row += 16) {
            std::string line;
            // One entry such as "0xFF " takes five characters and the terminator, so eight bytes
            // are enough.
            char byte[8];
            for (size_t i = row; i < std::min(row + 16, edid.size()); ++i) {
                std::snprintf(byte, sizeof byte, "0x%02X ", edid[i]);
                line += byte;
            }
            Log("%s\n", line.c_str());
        }
        if (core_.ConfigFlags() & MirovaFlags::kForceDefaultEdid)
            Log("CWDDisplayTracker::AcquireDisplayHardware() FORCE_DEFAULT_EDID set\n");
        else
            sink.edid = edid;
    } else {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Did not receive EDID from receiver box.  Using default "
            "EDID\n");
    }
    const bool unverified = ReadEnableUnverifiedTimings();
    const VyxRemoteDisplayRequest request = MakeRequest(sink, unverified);
    if (!unverified) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() 1080p60 removed from CEA Mode Bitmap - Original Bitmap: 0x%x  ",
            sink.ceaMask);
        Log("New Bitmap: 0x%x\n", request.uiCEAModeBitMap);
    }
    Log("CWDDisplayTracker::AcquireDisplayHardware() recCap.uiCEAModeBitMap = 0x%x recCap.uiVESAModeBitMap = 0x%x "
        "recCap.uiHHModeBitMap = 0x%x recCap.uiStereo3DModeBitMap = 0x%x recCap.uiAudioModeBitMap = 0x%x\n",
        request.uiCEAModeBitMap, request.uiVESAModeBitMap, request.uiHHModeBitMap, request.uiStereo3DModeBitMap,
        request.uiAudioModeBitMap);
    return request;
}

// Returns true once the driver has granted the display, even if its timing cannot be read yet.
// False does not prove that nothing is held, because a connection that already has a display gets
// it too.
bool CWDDisplayTracker::AcquireDisplayHardware(CWDActiveConnection* connection)
{
    Log("CWDDisplayTracker::AcquireDisplayHardware() enter\n");
    const Library& lib = *library_;
    // Checked here once, so the search and the first timing read below call these pointers without
    // testing them again.
    if (!lib.numberOfAdapters || !lib.adapterInfo || !lib.displayInfo || !lib.acquire || !lib.targetTiming) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() missing function pointers\n");
        return false;
    }
    if (!connection)
        return false;
    std::intptr_t held = 0;
    MirovaDisplayDesc_t desc{};
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        held = c.attachedObj;
        desc = c.display;
    });
    if (held != 0) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() pConnection->m_pAttachedObj is not NULL.  Not re-acquiring "
            "hardware...\n");
        return false;
    }
    // The -1 values mark "not found" and survive a failed search; the test below relies on them
    // instead of the search's return value.
    std::int32_t adapterIndex = -1;
    VyxDisplayIDRecord display{-1, -1, -1, -1};
    FindRemoteDisplay(*connection, adapterIndex, display);
    if (adapterIndex < 0 || display.iDisplayLogicalIndex < 0) {
        Log("CWDDisplayTracker::AcquireDisplayHardware() Device not found: Bus=%d Device=%d\n", desc.iDisplayBus,
            desc.iDisplayDevice);
        return false;
    }
    const VyxRemoteDisplayRequest request = RequestFor(*connection);
    Log("CWDDisplayTracker::AcquireDisplayHardware() iAdapterIndex=%d log_index=%d EDID size=%d EDID=%02X %02X %02X "
        "%02X\n",
        adapterIndex, display.iDisplayLogicalIndex, request.iEdidSize, request.edid[0], request.edid[1],
        request.edid[2], request.edid[3]);
    int handle = 0;
    const int result = lib.acquire(adapterIndex, display, &request, &handle);
    if (result != VYX_OK) {
        // Nothing is held: a later acquisition may try again, and no release follows.
        Log("CWDDisplayTracker::AcquireDisplayHardware() failed: result=%d vyxhandle=%d\n", result, handle);
        Log("CWDDisplayTracker::AcquireDisplayHardware() done: result=%d\n", 0);
        return false;
    }
    Log("CWDDisplayTracker::AcquireDisplayHardware() success: result=%d vyxhandle=%d\n", result, handle);
    // Must come before the two reads, since both take the adapter index and display id from the
    // connection.
    RecordAcquired(*connection, handle, adapterIndex, display);
    ReadAcquiredTiming(*connection);
    // Stores the desktop as it is now, the state that the next display change is compared with to
    // tell whether the stream can go on.
    ReadDesktop(connection->Handle());
    Log("CWDDisplayTracker::AcquireDisplayHardware() done: result=%d\n", 1);
    return true;
}

void CWDDisplayTracker::RecordAcquired(CWDActiveConnection& connection, int handle, std::int32_t adapterIndex,
                                       const VyxDisplayIDRecord& display)
{
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
        c.attachedObj = static_cast<std::intptr_t>(handle);
        c.adapterIndex = adapterIndex;
        std::memcpy(c.displayId, &display, sizeof display);
    });
}

// Waits for the new display to answer, with at most kTimingRetries calls and a sleep after each
// failure. The outcome is left in displayReady_, which later decides between waking and
// reconfiguring the sink.
void CWDDisplayTracker::ReadAcquiredTiming(CWDActiveConnection& connection)
{
    Identity identity;
    core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
    });
    for (int attempt = 0; attempt < kTimingRetries; ++attempt) {
        VyxTargetTiming raw;
        std::memset(&raw, 0, sizeof raw);
        const int result = library_->targetTiming(identity.adapterIndex, identity.display, &raw);
        if (result != VYX_OK) {
            Log("CWDDisplayTracker::AcquireDisplayHardware() error %d, keep looping...!\n", result);
            CWDUtility::Sleep(kRetryMs);
            continue;
        }
        Log("CWDDisplayTracker::AcquireDisplayHardware() found Wireless Display!\n");
        const WDDisplayTiming timing = ReadTiming(raw);
        // The first successful answer settles it, usable or not. An unusable timing is not retried
        // and leaves the connection's configuration as it was.
        displayReady_ = timing.usable;
        if (timing.usable)
            core_.WithConnection(connection.Handle(), [&](CWDActiveConnection& c) { ApplyTiming(c, timing); });
        return;
    }
    displayReady_ = false;
}

// Finds what the user sees on the same adapter: the first display that is not a remote connector
// and is both connected and mapped. Its size and rate are stored in the connection; if there is
// none, a default Desktop replaces the old one.
void CWDDisplayTracker::ReadDesktop(MirovaHandle handle)
{
    std::int32_t adapterIndex = -1;
    if (!core_.WithConnection(handle, [&](CWDActiveConnection& c) { adapterIndex = c.adapterIndex; }))
        return;
    CWDActiveConnection::Desktop desktop;
    int displays = 0;
    VyxDisplayInfo* list = nullptr;
    // This is also reached from display changes, where the pointers have not been checked just
    // before, so a missing one counts as an error.
    const int listed = library_->displayInfo ? library_->displayInfo(adapterIndex, &displays, &list, 0) : VYX_ERR;
    const std::unique_ptr<VyxDisplayInfo, FreeDeleter> owned(list);
    constexpr int kShowsDesktop = VYX_DISPLAY_CONNECTED | VYX_DISPLAY_MAPPED;
    for (int j = 0; listed == VYX_OK && list && j < displays; ++j) {
        const VyxDisplayInfo& info = list[j];
        // A flag counts only if it is set in both the mask and the value. A display with the
        // connected flag in both but the mapped flag in the value alone is skipped.
        if (info.iDisplayConnector == VYX_CONNECTOR_REMOTE_DISPLAY ||
            (info.iDisplayInfoMask & info.iDisplayInfoValue & kShowsDesktop) != kShowsDesktop)
            continue;
        VyxTargetTiming raw;
        std::memset(&raw, 0, sizeof raw);
        const bool read = library_->targetTiming && library_->targetTiming(adapterIndex, info.displayID, &raw) == VYX_OK;
        const WDDisplayTiming timing = read
                                           ? ReadTiming(raw)
                                           : WDDisplayTiming{};
        if (timing.usable) {
            // The view size is preferred, with the active size standing in for a view of 0, which
            // a usable timing may have.
            desktop.width = timing.viewWidth ? timing.viewWidth : timing.width;
            desktop.height = timing.viewHeight ? timing.viewHeight : timing.height;
            desktop.fpsNumerator = timing.fpsNumerator;
            desktop.fpsDenominator = timing.fpsDenominator;
        }
        // Ends the search even if the timing could not be read, so a second desktop display is not
        // used in place of the first.
        break;
    }
    core_.WithConnection(handle, [&](CWDActiveConnection& c) { c.desktop = desktop; });
    Log("CWDDisplayTracker::ReadDesktop() the mirrored desktop: %ux%u at %u/%u Hz\n", desktop.width, desktop.height,
        desktop.fpsNumerator, desktop.fpsDenominator);
}

// Writes the timing to both the pending and the active configuration so that the two agree.
// Whoever needs the old values must copy them beforehand, as UpdateResolution does; callers run
// this inside a WithConnection callback.
void CWDDisplayTracker::ApplyTiming(CWDActiveConnection& connection, const WDDisplayTiming& timing)
{
    for (MirovaConnectionConfig_t* config : {&connection.pending, &connection.active}) {
        config->uiViewWidth = timing.viewWidth;
        config->uiViewHeight = timing.viewHeight;
        config->uiTargetWidth = timing.width;
        config->uiTargetHeight = timing.height;
        config->uiTargetFPSNumerator = timing.fpsNumerator;
        config->uiTargetFPSDenominator = timing.fpsDenominator;
    }
}

// Hands the display back using the identity recorded at acquisition. If the driver refuses, the
// connection keeps its handle, so the release can be tried again and no second acquisition starts
// meanwhile.
bool CWDDisplayTracker::ReleaseDisplayHardware(CWDActiveConnection* connection)
{
    Log("CWDDisplayTracker::ReleaseDisplayHardware\n");
    if (!connection || !library_->release)
        return false;
    Identity identity;
    std::intptr_t held = 0;
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
        held = c.attachedObj;
    });
    if (held == 0) {
        Log("CWDDisplayTracker::ReleaseDisplayHardware() no attached VyxRemoteDisplay handle\n");
        return false;
    }
    const int result = library_->release(identity.adapterIndex, identity.display, static_cast<std::int32_t>(held));
    if (result != VYX_OK) {
        Log("CWDDisplayTracker::ReleaseDisplayHardware() Vyx_RemoteDisplay_Display_Release error: 0x%X\n",
            static_cast<unsigned>(result));
        return false;
    }
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        VyxDisplayIDRecord released = identity.display;
        // Only the logical indexes are reset; the physical ones stay in the record. The cleared
        // attachedObj is what allows a new acquisition.
        released.iDisplayLogicalIndex = -1;
        released.iDisplayLogicalAdapterIndex = -1;
        std::memcpy(c.displayId, &released, sizeof released);
        c.adapterIndex = -1;
        c.attachedObj = 0;
    });
    Log("CWDDisplayTracker::ReleaseDisplayHardware() Vyx_RemoteDisplay_Display_Release success\n");
    return true;
}

// Forces a mode by offering the driver only the given masks. It needs a held display, because a
// failed release ends it. If the new acquisition fails, the connection is left without a display.
bool CWDDisplayTracker::SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                                       std::uint32_t hh)
{
    Log("CWDDisplayTracker::SetDisplayMode() CEA=0x%x VESA=0x%x HH=0x%x\n", cea, vesa, hh);
    if (!connection || !ReleaseDisplayHardware(connection))
        return false;
    std::uint32_t sink[3] = {};
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        // Puts the wanted masks where RequestFor reads them and keeps the sink's own. The CEA mask
        // still passes the filter for unverified timings in MakeRequest.
        sink[0] = std::exchange(c.ceaMask, cea);
        sink[1] = std::exchange(c.vesaMask, vesa);
        sink[2] = std::exchange(c.hhMask, hh);
    });
    const bool acquired = AcquireDisplayHardware(connection);
    // Restored whether or not the acquisition succeeded, so that a later one again starts from
    // everything the sink offered.
    core_.WithConnection(connection->Handle(), [&](CWDActiveConnection& c) {
        c.ceaMask = sink[0];
        c.vesaMask = sink[1];
        c.hhMask = sink[2];
    });
    Log("CWDDisplayTracker::SetDisplayMode() done: result=%d\n", acquired ? 1 : 0);
    return acquired;
}

// Works from the handles in tracked_ and does not go through the connections.
void CWDDisplayTracker::ReleaseAllDisplayHardware()
{
    Log("CWDDisplayTracker::ReleaseAllDisplayHardware\n");
    if (!library_->release)
        return;
    // The first entry with handle 0 ends the list, so entries must be packed from the front: with
    // handles 7, 9, 0 the first two are released.
    for (size_t i = 0; i < tracked_.size() && tracked_[i].handle != 0; ++i) {
        const TrackedDisplay& entry = tracked_[i];
        // A failure is only logged, so that one refused display does not keep the others from
        // being released.
        if (library_->release(entry.adapterIndex, entry.display, entry.handle) != VYX_OK)
            Log("CWDDisplayTracker::ReleaseAllDisplayHardware failed for Display %zu\n", i);
    }
}
