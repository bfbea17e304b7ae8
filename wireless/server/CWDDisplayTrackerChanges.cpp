/*
 * Brings streaming connections in line after the display's mode has changed. For a connection that
 * holds a remote display, the driver is asked for the current timing, which is written to the
 * connection and then decides the next step: standby without a picture, nothing if desktop and
 * timing are as before, otherwise a reconfiguration or a wake-up. displayReady_ carries the choice
 * between those last two from one change to the next. Connection data is copied out through
 * WithConnection first, so that driver calls, sleeps and state waits run outside its callbacks.
 */
#include "wireless/server/CWDDisplayTracker.h"

#include "wireless/server/CMirova.h"
#include "wireless/server/CWDDisplayTrackerLibrary.h"

#include <cinttypes>
#include <cstring>
#include <mutex>

// What follows a change of the display's mode: the new timing becomes the
// connection's target, and a display without a picture puts the sink in
// standby until one comes.

namespace {

constexpr std::uint32_t kNoPictureWidth = 640, kNoPictureHeight = 480, kNoPictureFps = 60;
// A target height of exactly 1088, which is 1080 rounded up to a multiple of 16, is stored as
// 1080; the view height is not touched.
constexpr std::uint32_t kTallHeight = 1088, kHeight1080 = 1080;

// Rates are compared part by part, so 60/1 and 120/2 count as different and lead to a
// reconfiguration.
bool SameDesktop(const CWDActiveConnection::Desktop& a, const CWDActiveConnection::Desktop& b)
{
    return a.width == b.width && a.height == b.height && a.fpsNumerator == b.fpsNumerator &&
           a.fpsDenominator == b.fpsDenominator;
}

// Whether the display drives the timing the connection's stream was set up for.
bool SameTiming(const WDDisplayTiming& timing, const MirovaConnectionConfig_t& active)
{
    return timing.viewWidth == active.uiViewWidth && timing.viewHeight == active.uiViewHeight &&
           timing.width == active.uiTargetWidth && timing.height == active.uiTargetHeight &&
           timing.fpsNumerator == active.uiTargetFPSNumerator && timing.fpsDenominator == active.uiTargetFPSDenominator;
}

} // namespace

// --- display changes ----------------------------------------------------------

bool CWDDisplayTracker::OnDisplayChange(Platform::Hwnd, int bitsPerPixel, int width, int height, bool modeSet)
{
    Log("CWDDisplayTracker::OnDisplayChange(BPP=%d, X=%d, Y=%d) Enter:  this = 0x%" PRIxPTR "\n", bitsPerPixel, width,
        height, reinterpret_cast<std::uintptr_t>(this));
    // Held for the whole walk, sleeps and state waits included, so a second change starts only
    // when the first is done.
    std::lock_guard lock(displayChangeLock_);
    // The walk goes by handle: a connection may end while its state is awaited.
    for (MirovaHandle handle : HandlesInState({})) {
        // Stays false if the connection has ended since the handles were listed, so an ended
        // connection is skipped like one without a display.
        bool held = false;
        core_.WithConnection(handle, [&](CWDActiveConnection& c) { held = c.attachedObj != 0; });
        if (!held) {
            Log("CWDDisplayTracker::OnDisplayChange - no valid pActiveConnection->m_pAttachedObj\n");
            continue;
        }
        // False means the display was lost and a shutdown has been requested, so the remaining
        // connections are not visited.
        if (!UpdateResolution(handle, modeSet))
            break;
    }
    Log("CWDDisplayTracker::OnDisplayChange(BPP=%d, X=%d, Y=%d) Exit\n", bitsPerPixel, width, height);
    return true;
}

// Makes up to kTimingRetries + 1 calls with a sleep between them but none after the last. A lost
// display ends the loop at once, since the caller reacts to that result with a shutdown.
int CWDDisplayTracker::QueryTiming(const Identity& identity, VyxTargetTiming& raw)
{
    int result = VYX_ERR;
    for (int attempt = 0; attempt <= kTimingRetries; ++attempt) {
        std::memset(&raw, 0, sizeof raw);
        result = library_->targetTiming ? library_->targetTiming(identity.adapterIndex, identity.display, &raw)
                                        : VYX_ERR;
        if (result == VYX_OK)
            return result;
        Log("CWDDisplayTracker::updateResolution -  m_pfnVyx_DisplayTargetTiming_Get failed: %d\n", result);
        if (result == VYX_ERR_DISPLAY_LOST)
            break;
        if (attempt < kTimingRetries)
            CWDUtility::Sleep(kRetryMs);
    }
    // A failed call may have left values behind; zeros make ReadTiming report an unusable timing,
    // which the caller treats as no picture.
    std::memset(&raw, 0, sizeof raw);
    return result;
}

// Returns false only for a lost display; an ended connection or an ignored mode set returns true
// so that the walk goes on.
bool CWDDisplayTracker::UpdateResolution(MirovaHandle handle, bool modeSet)
{
    Identity identity;
    MirovaConnectionConfig_t active{};
    MirovaState_e state = MIROVA_STATE_UNKNOWN;
    CWDActiveConnection::Desktop mirrored;
    // The old timing and desktop are kept here because ReadDesktop and ApplyTiming overwrite them
    // below, and the comparison needs the values from before.
    const bool found = core_.WithConnection(handle, [&](CWDActiveConnection& c) {
        identity.adapterIndex = c.adapterIndex;
        std::memcpy(&identity.display, c.displayId, sizeof identity.display);
        active = c.active;
        state = c.GetCurrentState();
        mirrored = c.desktop;
    });
    if (!found) {
        Log("CWDDisplayTracker::updateResolution -  Bad input\n");
        return true;
    }
    VyxTargetTiming raw;
    const int result = QueryTiming(identity, raw);
    if (result == VYX_ERR_DISPLAY_LOST) {
        RequestShutdown();
        return false;
    }
    WDDisplayTiming timing = ReadTiming(raw);
    // Tested before anything is written. A failed query gives a 0 x 0 view, which differs from a
    // non-zero active view, so such a mode set is dropped instead of causing a standby.
    if (modeSet && IgnoresModeSet(timing, active, result))
        return true;
    // A new mode of the desktop changes the picture the sink is told of.
    ReadDesktop(handle);
    Log("CWDDisplayTracker::updateResolution -  pActiveConnection->GetCurrentState() = %d\n", state);
    Log("CWDDisplayTracker::updateResolution -  horizontalActive = %u  verticalActive = %u horizontalView = %u "
        "verticalView = %u refreshRateNumberator = %u  refreshRateDenominator = %u pixelClock = %u (kHz)\n",
        timing.width, timing.height, timing.viewWidth, timing.viewHeight, timing.fpsNumerator, timing.fpsDenominator,
        timing.fpsNumerator);
    // Remembered now, because the fallback timing that replaces an empty one is itself marked
    // unusable.
    const bool picture = timing.usable;
    if (!picture)
        timing = {kNoPictureWidth, kNoPictureHeight, kNoPictureWidth, kNoPictureHeight, kNoPictureFps, 1, false};
    else if (timing.height == kTallHeight)
        timing.height = kHeight1080;
    bool unchanged = false;
    core_.WithConnection(handle, [&](CWDActiveConnection& c) {
        unchanged = SameDesktop(c.desktop, mirrored) && SameTiming(timing, active);
        ApplyTiming(c, timing);
    });
    if (!picture)
        StandbyWithoutPicture(handle);
    else if (displayReady_ && unchanged)
        // Another display came or went: what the sink shows stays as it is.
        Log("CWDDisplayTracker::updateResolution -  the mirrored desktop and the display's mode are as they were: "
            "the stream goes on\n");
    else if (displayReady_)
        ReconfigureForPicture(handle);
    else
        WakeForPicture(handle);
    // Divided as double to keep the fraction: 148350000 / 2475000 gives 59939, where integer
    // division would give 59000. The denominator is not 0 here, being either part of a usable
    // timing or the fallback's 1.
    const auto millihertz =
        static_cast<std::uint32_t>(static_cast<double>(timing.fpsNumerator) / timing.fpsDenominator * 1000.0);
    // Width goes in the upper 16 bits and height in the lower: 1920 x 1080 becomes 0x07800438.
    // Also posted for the fallback timing and for an unchanged one.
    core_.PostToMessageHandlers(MirovaMessages::kDisplayMode, millihertz,
                                static_cast<std::int64_t>((timing.width & 0xFFFF) << 16 | (timing.height & 0xFFFF)));
    return true;
}

// Lets a mode set through only if the view size equals the active one and the monitor is not in
// standby; a new rate at the same view size therefore passes. The result is just logged.
bool CWDDisplayTracker::IgnoresModeSet(const WDDisplayTiming& timing, const MirovaConnectionConfig_t& active,
                                       int result)
{
    if (timing.viewWidth != active.uiViewWidth || timing.viewHeight != active.uiViewHeight) {
        Log("CWDDisplayTracker::updateResolution - Ignoring updateResolution from Ulvek %d\n", result);
        return true;
    }
    if (monitorStandby_) {
        Log("CWDDisplayTracker::updateResolution - Ignoring updateResolution from Ulvek as monitor is in standby\n");
        return true;
    }
    return false;
}

void CWDDisplayTracker::StandbyWithoutPicture(MirovaHandle handle)
{
    if (core_.WaitForConnectionState(handle, {MIROVA_STATE_CONNECTED_STREAMING}, stateWaitMs_) !=
        MIROVA_STATE_CONNECTED_STREAMING) {
        Log("CWDDisplayTracker::updateResolution - Trying to put display to standby, but Mirova never went into "
            "streaming.\n");
        return;
    }
    // Cleared only once streaming was reached. The next usable timing then goes to WakeForPicture,
    // which can send the RESUME that ends this standby.
    displayReady_ = false;
    Log("CWDDisplayTracker::updateResolution -  changing state via RTSP StandBy++\n");
    core_.SendCommand(handle, "STANDBY");
    Log("CWDDisplayTracker::updateResolution -  changing state via RTSP StandBy--\n");
}

void CWDDisplayTracker::ReconfigureForPicture(MirovaHandle handle)
{
    // A sink that paused is told as well; its PLAY starts the new format.
    const MirovaState_e reached = core_.WaitForConnectionState(
        handle, {MIROVA_STATE_CONNECTED_STREAMING, MIROVA_STATE_CONNECTED_STREAM_PAUSED}, stateWaitMs_);
    if (reached != MIROVA_STATE_CONNECTED_STREAMING && reached != MIROVA_STATE_CONNECTED_STREAM_PAUSED) {
        Log("CWDDisplayTracker::updateResolution - Trying to initiate first deferred mode set, but Mirova never "
            "went into streaming.\n");
        return;
    }
    // The reconfiguration holds the stream and tells the sink the new format
    // (M4) at once; the stream starts again when the sink agrees. A standby
    // first would hold the M4 back until the stream had been started again
    // (and, with a sink that takes standby, until its PLAY).
    std::lock_guard stateLock(core_.StateLock());
    // Looked up again under the state lock, since the connection may have ended during the wait;
    // then nothing is changed.
    if (CWDActiveConnection* connection = core_.FindConnection(handle))
        core_.ChangeState(connection, MIROVA_STATE_CONNECTED_RECONFIG_START);
}

// A disabled source needs a RESUME, while a connection that is merely CONNECTED just gets the
// flag. In other states displayReady_ stays false, so the next change with a picture tries the
// wake-up again.
void CWDDisplayTracker::WakeForPicture(MirovaHandle handle)
{
    switch (core_.WaitForConnectionState(handle, {MIROVA_STATE_CONNECTED_SOURCE_DISABLED, MIROVA_STATE_CONNECTED},
                                         stateWaitMs_)) {
    case MIROVA_STATE_CONNECTED_SOURCE_DISABLED:
        displayReady_ = true;
        Log("CWDDisplayTracker::updateResolution -  changing state via RTSP Resume++\n");
        core_.SendCommand(handle, "RESUME");
        Log("CWDDisplayTracker::updateResolution -  changing state via RTSP Resume--\n");
        break;
    case MIROVA_STATE_CONNECTED:
        displayReady_ = true;
        break;
    default:
        Log("CWDDisplayTracker::updateResolution - Trying to wake up monitor, but Mirova never went into "
            "disabled.\n");
    }
}
