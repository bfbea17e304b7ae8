#pragma once
// The display tracker: binds the server to the graphics driver's remote
// display. It finds the remote-display connector, acquires it with the
// sink's EDID and capability masks, and reads back the timing the desktop
// drives on it, which becomes the connection's encoding target. A hidden
// window follows what happens to the display afterwards: mode changes, the
// monitor switched off and on, resume and session switches, which become
// commands for the sink, a reconfiguration, the disconnection of every
// connection or the server's shutdown.
//
// The tracker lives on the thread that runs the server's message loop, which
// dispatches its window's messages; it is made and deleted there. What would
// delete it from inside its own window procedure (the end of the session, a
// display that is gone for good) is deferred to the message loop.
#include "platform/SystemNotifications.h"
#include "platform/Types.h"
#include "interfaces/VyxLibRemoteDisplay.h"
#include "wireless/rtsp/CWDConnectionManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class CMirova;

// What the sink told of itself, as the acquisition hands it on.
struct WDSinkDisplayCaps {
    std::span<const std::uint8_t> edid;
    std::uint32_t ceaMask = 0, vesaMask = 0, hhMask = 0, stereo3dMask = 0, audioMask = 0;
};

// A timing read from the library, as the connection's configuration takes it.
struct WDDisplayTiming {
    std::uint32_t viewWidth = 0, viewHeight = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t fpsNumerator = 0;   // pixel clock in hertz
    std::uint32_t fpsDenominator = 0; // horizontal total x vertical total
    bool usable = false;              // every size and the clock are there
};

class CWDDisplayTracker : public CWDUtility, public IMirovaNotification, public IWDDisplayHardware {
public:
    static constexpr const char* kWindowClass = "WDTrackerWindow";
    static constexpr const char* kModeSetMessageName = "MIROVA_EVENTSETMODEEND";
    // The CEA entries of 1920x1080 p60 and i60, offered only when unverified timings are enabled.
    static constexpr std::uint32_t kUnverifiedCeaModes = 0x300;
    static constexpr int kTimingRetries = 20;
    static constexpr int kRetryMs = 50;
    // Asks the message loop for the server's shutdown (see the top): WM_APP + 0x107.
    static constexpr std::uint32_t kShutdownRequest = 0x8107;

    explicit CWDDisplayTracker(CMirova& core);
    ~CWDDisplayTracker() override;

    MirovaState_e OnStateChangeNotify(IWDConnectionOwner* core, CWDActiveConnection* connection,
                                      MirovaState_e requested) override;
    virtual bool OnDisplayChange(Platform::Hwnd window, int bitsPerPixel, int width, int height, bool modeSet);

    bool AcquireDisplayHardware(CWDActiveConnection* connection) override;
    bool ReleaseDisplayHardware(CWDActiveConnection* connection) override;
    // Releases the held display and acquires it again with these masks in
    // place of the sink's; the connection keeps the sink's masks.
    bool SetDisplayMode(CWDActiveConnection* connection, std::uint32_t cea, std::uint32_t vesa,
                        std::uint32_t hh) override;
    bool DisplayReady() const override { return displayReady_.load(); }
    // The unverified timings, unless the machine enables them.
    std::uint32_t CeaModesNotDriven() const override
    {
        return ReadEnableUnverifiedTimings() ? 0 : kUnverifiedCeaModes;
    }
    void ReleaseAllDisplayHardware();
    // Disconnects every connection.
    void Resume();
    void CheckConfig();

    Platform::Hwnd Window() const { return window_; }

    static bool ReadEnableUnverifiedTimings();
    // The EDID the acquisition uses without the sink's: an E-EDID 1.3 base
    // block for 1920x1080p60 and one CEA-861 extension.
    static const std::array<std::uint8_t, 256>& DefaultEdid();
    // The acquisition request: the EDID (the request holds 512 bytes of it)
    // and the masks, the CEA mask without kUnverifiedCeaModes unless unverified
    // timings are enabled.
    static VyxRemoteDisplayRequest MakeRequest(const WDSinkDisplayCaps& sink, bool unverifiedTimings);
    // The pixel clock is read unsigned.
    static WDDisplayTiming ReadTiming(const VyxTargetTiming& timing);

private:
    struct Library;
    struct Binding;
    // A connection's remote display, read under ConnectionLock.
    struct Identity {
        std::int32_t adapterIndex = 0;
        VyxDisplayIDRecord display{};
    };
    // A held display as the session-change handling records it.
    struct TrackedDisplay : Identity {
        std::int32_t handle = 0;
    };

    void LoadLibrary();
    void HookWindowsMessages();
    static Platform::LResult WndProc(const std::shared_ptr<Binding>& binding, Platform::Hwnd window,
                                     std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
    Platform::LResult HandleMessage(Platform::Hwnd window, std::uint32_t message, Platform::WParam wParam,
                                    Platform::LParam lParam);
    void OnPowerBroadcast(Platform::WParam wParam, Platform::LParam lParam);
    void OnMonitorPower(std::uint8_t state);
    void OnSessionChange(Platform::WParam wParam);
    void RequestShutdown();

    bool FindRemoteDisplay(CWDActiveConnection& connection, std::int32_t& adapterIndex, VyxDisplayIDRecord& display);
    // The library's adapters; false (logged) when it cannot tell them.
    bool ReadAdapters(std::vector<VyxAdapterInfo>& adapters);
    // The displays of adapter i: an exact match of the wanted one on a
    // remote-display connector is taken, else the first remote-display one.
    void ScanDisplays(size_t i, const VyxAdapterInfo& adapter, const MirovaDisplayDesc_t& wanted, bool& taken,
                      std::int32_t& adapterIndex, VyxDisplayIDRecord& display);
    void RecordAcquired(CWDActiveConnection& connection, int handle, std::int32_t adapterIndex,
                        const VyxDisplayIDRecord& display);
    VyxRemoteDisplayRequest RequestFor(CWDActiveConnection& connection);
    void ReadAcquiredTiming(CWDActiveConnection& connection);
    // The desktop the connection's remote display mirrors: the first display
    // of its adapter that shows a desktop and is no remote display (the
    // adapter's main desktop); its timing's view is the desktop's size, its
    // clock and totals the desktop's refresh. Unknown when the library
    // tells none.
    void ReadDesktop(MirovaHandle handle);
    // False once the server is to shut down.
    bool UpdateResolution(MirovaHandle handle, bool modeSet);
    // A mode set of another view, or while the monitor is off, is not followed.
    bool IgnoresModeSet(const WDDisplayTiming& timing, const MirovaConnectionConfig_t& active, int result);
    // The display lost its picture: the streaming sink goes to standby.
    void StandbyWithoutPicture(MirovaHandle handle);
    // A new mode while the display has a picture: the stream is reconfigured.
    void ReconfigureForPicture(MirovaHandle handle);
    // The first picture: the sink waiting in standby resumes.
    void WakeForPicture(MirovaHandle handle);
    int QueryTiming(const Identity& identity, VyxTargetTiming& timing);
    void ApplyTiming(CWDActiveConnection& connection, const WDDisplayTiming& timing);
    // The handles of the connections in one of the states (every one when
    // none is given), in list order.
    std::vector<MirovaHandle> HandlesInState(std::initializer_list<MirovaState_e> states);
    void RecordDisplays();

    CMirova& core_;
    std::unique_ptr<Library> library_;
    std::shared_ptr<Binding> binding_;
    Platform::Hwnd window_ = 0;
    Platform::NotificationHandle displayStateNotification_ = 0;
    Platform::NotificationHandle awayModeNotification_ = 0;
    std::uint32_t modeSetMessage_ = 0;
    bool windows8_ = false;
    std::atomic<int> stateWaitMs_{10000}; // read on the message loop, set at each connection's start
    std::atomic<bool> displayReady_{false};
    std::atomic<bool> monitorStandby_{false};
    std::vector<TrackedDisplay> tracked_;
    std::mutex displayChangeLock_;
    std::mutex powerLock_;
};
