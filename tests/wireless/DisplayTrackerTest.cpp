// The display tracker against the stand-in display-control library: the
// acquisition request, the timing it reads back, mode changes, monitor
// power, session switches, and the shutdowns it asks for from inside its
// window procedure. The server runs on a message-loop thread of its own, as
// on its COM thread; the tools of the simulated machine drive the display.
#include "platform/Diagnostics.h"
#include "platform/MachineRoot.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"
#include "platform/WindowsPath.h"
#include "platform/DriverLibrary.h"
#include "standins/vyxlib/VyxEdidTiming.h"
#include "standins/vyxlib/VyxLibControl.h"
#include "standins/vyxlib/VyxMachine.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/wireless/PeerWindow.h"
#include "wireless/server/CMirova_WD1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Msg;

constexpr const char* kLibrary = "vyxlibxx_test";
constexpr const char* kConsoleDisplayState = "{6FE69556-704A-47A0-8F24-C28D936FDA47}";
constexpr const char* kAwayMode = "{98A7F580-01F7-48AA-9C0F-44352C29E5C0}";
constexpr int kRemoteAdapter = 0;
constexpr int kRemoteDisplay = 2; // the default machine's remote-display connector
constexpr int kWaitMs = 30000;
// Connection modes of the configuration.
constexpr std::uint32_t kTestMode = 0;
constexpr std::uint32_t kEncoderMode = 2;

// The commands the core was asked to send to its sinks, as its trace lines
// (echoed to the debug output) tell them.
class SentCommands {
public:
    SentCommands()
    {
        previous_ = Platform::SetDebugOutputHook([this](const std::string& text) {
            static const std::string kPrefix = "CMirova_WD1::SendCommand(hMirova=";
            const size_t at = text.find(kPrefix);
            const size_t comma = text.find(", ", at);
            const size_t end = text.find(')', comma);
            if (at == std::string::npos || comma == std::string::npos || end == std::string::npos)
                return;
            std::lock_guard lock(mutex_);
            commands_.push_back(text.substr(comma + 2, end - comma - 2));
        });
    }
    ~SentCommands() { Platform::SetDebugOutputHook(previous_); }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(commands_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> commands_;
    Platform::DebugOutputHook previous_;
};

// What a sink told of itself, and whether the test plays the connection
// manager's acquisition (test mode acquires nothing by itself).
struct SinkParty : IMirovaNotification {
    std::vector<std::uint8_t> edid;
    std::uint32_t ceaMask = 0x3FF, vesaMask = 0x11, hhMask = 0x22, audioMask = 0x33;
    CWDDisplayTracker* acquireWith = nullptr;
    MirovaState_e OnStateChangeNotify(IWDConnectionOwner*, CWDActiveConnection* connection,
                                      MirovaState_e requested) override
    {
        if (!connection || requested != MIROVA_STATE_CONNECTING_LINK_READY)
            return requested;
        std::copy(edid.begin(), edid.end(), connection->edid);
        connection->edidLength = static_cast<std::int32_t>(edid.size());
        connection->ceaMask = ceaMask;
        connection->vesaMask = vesaMask;
        connection->hhMask = hhMask;
        connection->audioMask = audioMask;
        if (acquireWith)
            acquireWith->AcquireDisplayHardware(connection);
        return requested;
    }
};

// The server with its message loop on a thread of its own; a client window
// on the test's thread receives the server's window messages.
class ServerLoop {
public:
    // libraries: where the display-control library is looked for.
    explicit ServerLoop(std::uint32_t mode, const std::filesystem::path& libraries = KxTest::BinDir())
    {
        Platform::SetDriverLibraryDirectory(libraries);
        thread_ = std::thread([this, mode] { Run(mode); });
        ready_.wait();
        client_ = Platform::CreateMessageWindow("WDTestClient", "", Platform::DefWindowProc, false);
        core_->RegisterMessageHandler(client_, false);
        core_->AddNotificationHandler(&party);
    }
    ~ServerLoop()
    {
        OnLoop([this] { core_->Shutdown(true); });
        thread_.join();
        Platform::DestroyWindow(client_);
        Platform::SetDriverLibraryDirectory({});
    }

    CMirova_WD1& Core() { return *core_; }
    Platform::Hwnd Client() const { return client_; }
    CWDDisplayTracker& Tracker() { return *tracker_; }

    // Runs f on the loop's thread and waits for it; nothing once the loop ended.
    void OnLoop(std::function<void()> f)
    {
        if (Ended())
            return;
        std::function<void()>* call = &f;
        Platform::SendData(control_, 0, &call, sizeof call);
    }
    // Until the loop ended by itself (the server shut down).
    bool WaitEnded()
    {
        std::unique_lock lock(endMutex_);
        return endChanged_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return ended_; });
    }

    bool Ended()
    {
        std::lock_guard lock(endMutex_);
        return ended_;
    }

    MirovaHandle Connect()
    {
        const MirovaDisplayDesc_t display{};
        MirovaRemoteDeviceDesc_t remote{};
        remote.eProtocol = MIROVA_PROTOCOL_RAWRTP;
        remote.eStreamFormat = MIROVA_STREAMFORMAT_TS_AV;
        MirovaHandle handle = -1;
        core_->Connect(&display, &remote, &handle);
        return handle;
    }
    // A streaming connection that holds the remote display.
    MirovaHandle ConnectHeld()
    {
        party.acquireWith = tracker_;
        const MirovaHandle handle = Connect();
        EXPECT_TRUE(WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
        EXPECT_NE(Connection(handle).attachedObj, 0);
        return handle;
    }
    MirovaState_e StateOf(MirovaHandle handle)
    {
        MirovaState_e state = MIROVA_STATE_UNKNOWN;
        core_->WithConnection(handle, [&](CWDActiveConnection& c) { state = c.GetCurrentState(); });
        return state;
    }
    bool WaitFor(MirovaHandle handle, MirovaState_e state)
    {
        return core_->WaitForStateChange(kWaitMs, [&] { return StateOf(handle) == state; });
    }
    // A copy of what the connection holds (config, identity).
    struct Snapshot {
        MirovaConnectionConfig_t pending{}, active{};
        std::intptr_t attachedObj = 0;
        std::int32_t adapterIndex = 0;
    };
    Snapshot Connection(MirovaHandle handle)
    {
        Snapshot s;
        core_->WithConnection(handle, [&](CWDActiveConnection& c) {
            s.pending = c.pending;
            s.active = c.active;
            s.attachedObj = c.attachedObj;
            s.adapterIndex = c.adapterIndex;
        });
        return s;
    }
    void ChangeState(MirovaHandle handle, MirovaState_e state)
    {
        std::lock_guard lock(core_->StateLock());
        if (CWDActiveConnection* connection = core_->FindConnection(handle))
            core_->ChangeState(connection, state);
    }
    // The next display-mode message to the client window.
    std::optional<Msg> NextDisplayMode()
    {
        Msg msg;
        while (Platform::WaitMessage(msg, kWaitMs))
            if (msg.message == MirovaMessages::kDisplayMode)
                return msg;
        return std::nullopt;
    }

    SinkParty party;
    SentCommands commands;

private:
    void Run(std::uint32_t mode)
    {
        control_ = Platform::CreateMessageWindow(
            "WDTestLoop", "",
            [](Platform::Hwnd, std::uint32_t message, Platform::WParam, Platform::LParam lParam) -> Platform::LResult {
                if (message == Platform::WM_COPYDATA) {
                    std::function<void()>* call = nullptr;
                    std::memcpy(&call, reinterpret_cast<const Platform::CopyData*>(lParam)->lpData, sizeof call);
                    (*call)();
                }
                return 0;
            },
            false);
        auto core = std::make_unique<CMirova_WD1>(Platform::WindowsPath(machine_.Root()) + "\\");
        MirovaConnectionConfig_t config{};
        core->GetConnectionConfig(-1, &config);
        config.eMode = mode;
        core->SetConnectionConfig(-1, &config);
        core_ = core.get();
        tracker_ = core->Tracker();
        ready_.count_down();
        Msg msg;
        while (Platform::GetMessage(msg) > 0)
            Platform::DispatchMessage(msg);
        core.reset();
        Platform::DestroyWindow(control_);
        std::lock_guard lock(endMutex_);
        ended_ = true;
        endChanged_.notify_all();
    }

    KxTest::TempMachine machine_;
    std::latch ready_{1};
    std::mutex endMutex_;
    std::condition_variable endChanged_;
    bool ended_ = false;
    Platform::Hwnd control_ = 0;
    Platform::Hwnd client_ = 0;
    CMirova_WD1* core_ = nullptr;
    CWDDisplayTracker* tracker_ = nullptr;
    std::thread thread_;
};

std::vector<std::uint8_t> Bytes(size_t count, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

int Kxdriver(const std::vector<std::string>& args)
{
    return KxTest::RunTool("kxdriver", args);
}

std::vector<std::string> Mode(int width, int height, int hTotal, int vTotal, int clock)
{
    return {"mode", std::to_string(kRemoteAdapter), std::to_string(kRemoteDisplay), std::to_string(width),
            std::to_string(height), std::to_string(hTotal), std::to_string(vTotal), std::to_string(clock)};
}

TEST(DisplayTracker, DefaultEdidIsAWholeEdidFor1080p60)
{
    const auto& edid = CWDDisplayTracker::DefaultEdid();
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), edid.begin()));
    for (size_t block : {0, 128})
        EXPECT_EQ(std::accumulate(edid.begin() + block, edid.begin() + block + 128, 0) % 256, 0) << block;
    EXPECT_EQ(edid[126], 1);  // one extension
    EXPECT_EQ(edid[128], 0x02); // CEA-861
    EXPECT_EQ(edid[54] | edid[55] << 8, 14850); // 148.5 MHz
    VyxTargetTiming raw{};
    raw.usPixelClock = 59400;
    raw.sHActive = 3840;
    raw.sVActive = 2160;
    raw.sHTotal = 4400;
    raw.sVTotal = 2250;
    const WDDisplayTiming timing = CWDDisplayTracker::ReadTiming(raw);
    EXPECT_EQ(timing.fpsNumerator, 594000000u) << "a clock above 327.67 MHz is no negative number";
    EXPECT_TRUE(timing.usable);
}

// Encoder mode acquires at resource initialisation; without a stream source
// the connection then ends and the connection manager releases the display.
TEST(DisplayTracker, RequestCarriesTheSinksEdidAndMasks)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sinkEdid;
        bool forceDefault;
        const char* unverifiedTimings; // the registry value, or none
        std::vector<std::uint8_t> expectedEdid;
        std::uint32_t expectedCea;
    };
    const auto& fallback = CWDDisplayTracker::DefaultEdid();
    const std::vector<std::uint8_t> defaultEdid(fallback.begin(), fallback.end());
    const auto long1024 = Bytes(1024, 7);
    const Case cases[] = {
        {"no sink EDID", {}, false, nullptr, defaultEdid, 0x0FF},
        {"sink EDID", Bytes(300, 1), false, nullptr, Bytes(300, 1), 0x0FF},
        {"forced default", Bytes(300, 1), true, nullptr, defaultEdid, 0x0FF},
        {"1024 bytes", long1024, false, nullptr, std::vector<std::uint8_t>(long1024.begin(), long1024.begin() + 512),
         0x0FF},
        {"unverified timings 0", {}, false, "0", defaultEdid, 0x0FF},
        {"unverified timings 1", {}, false, "1", defaultEdid, 0x3FF},
    };
    ServerLoop server(kEncoderMode);
    VyxLibControl control(kLibrary);
    ASSERT_TRUE(control.Valid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.party.edid = c.sinkEdid;
        MirovaConfig_t config{};
        server.Core().GetConfig(&config);
        config.uiFlags = c.forceDefault ? config.uiFlags | MirovaFlags::kForceDefaultEdid
                                        : config.uiFlags & ~MirovaFlags::kForceDefaultEdid;
        server.Core().SetConfig(&config);
        if (c.unverifiedTimings)
            Platform::Registry::SetValue(Platform::Hive::LocalMachine, "Software\\Ovrin\\Mirova",
                                         "EnableUnverifiedTimings",
                                         Platform::RegValue::Dword(static_cast<std::uint32_t>(std::stoul(c.unverifiedTimings))));
        control.ClearJournal();
        const MirovaHandle handle = server.Connect();
        ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_UNKNOWN));
        VyxRemoteDisplayRequest request{};
        ASSERT_TRUE(control.LastRemoteRequest(request));
        EXPECT_EQ(request.iSize, 1032);
        ASSERT_EQ(request.iEdidSize, static_cast<int>(c.expectedEdid.size()));
        EXPECT_TRUE(std::equal(c.expectedEdid.begin(), c.expectedEdid.end(), request.edid));
        EXPECT_TRUE(std::all_of(request.edid + c.expectedEdid.size(), std::end(request.edid),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(request.uiCEAModeBitMap, c.expectedCea);
        EXPECT_EQ(request.uiVESAModeBitMap, 0x11u);
        EXPECT_EQ(request.uiHHModeBitMap, 0x22u);
        EXPECT_EQ(request.uiStereo3DModeBitMap, 0u);
        EXPECT_EQ(request.uiAudioModeBitMap, 0x33u);
        EXPECT_EQ(control.CountCalls("Vyx_RemoteDisplay_Display_Acquire"), 1);
        EXPECT_EQ(control.CountCalls("Vyx_RemoteDisplay_Display_Release"), 1);
    }
}

// The timing the acquisition reads is the connection's target as read (1088
// too); a timing without picture leaves the configuration alone. Unforced,
// the display drives the sink's largest mode, 1920x1080 at 30 Hz (the
// default EDID's 1080p60 is taken out of the sink's modes), in the stand-in's
// totals of 2100 x 1100.
TEST(DisplayTracker, AcquisitionTakesTheTimingTheDisplayDrives)
{
    struct Case {
        const char* name;
        std::optional<VyxSim::Timing> forced; // none: the EDID's timing
        std::uint32_t width, height, numerator, denominator;
        bool ready;
    };
    const Case cases[] = {
        {"the sink's largest mode", std::nullopt, 1920, 1080, 69300000, 2100 * 1100, true},
        {"3840x2160 at 594 MHz", VyxSim::Timing{3840, 2160, 4400, 2250, 59400, 3840, 2160}, 3840, 2160, 594000000,
         4400 * 2250, true},
        {"1088 lines", VyxSim::Timing{1920, 1088, 2200, 1125, 14850, 1920, 1088}, 1920, 1088, 148500000, 2200 * 1125,
         true},
        {"no picture", VyxSim::Timing{}, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLoop server(kTestMode);
        // Forced without a mode-change announcement: only the acquisition reads it.
        std::string error;
        ASSERT_TRUE(VyxSim::SetDisplayTiming(kRemoteAdapter, kRemoteDisplay, c.forced, &error)) << error;
        const MirovaHandle handle = server.ConnectHeld();
        const auto connection = server.Connection(handle);
        for (const MirovaConnectionConfig_t& config : {connection.pending, connection.active}) {
            EXPECT_EQ(config.uiTargetWidth, c.width);
            EXPECT_EQ(config.uiTargetHeight, c.height);
            EXPECT_EQ(config.uiTargetFPSNumerator, c.numerator);
            EXPECT_EQ(config.uiTargetFPSDenominator, c.denominator);
        }
        EXPECT_EQ(server.Tracker().DisplayReady(), c.ready);
    }
}

// With the remote display the acquisition reads the desktop it mirrors: the
// first display of its adapter that shows a desktop, its size and refresh
// (the stand-in's desktops refresh at 60 Hz, totals in whole hundreds).
TEST(DisplayTracker, TheAcquisitionReadsTheDesktopTheDisplayMirrors)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, VyxSim::Timing>> forced; // display, timing
        std::vector<int> unplugged;
        CWDActiveConnection::Desktop desktop;
    };
    const Case cases[] = {
        {"the first display's", {}, {}, {1920, 1080, 138600000, 2100 * 1100}},
        {"a desktop at 1280x1024 and 50 Hz", {{0, {1280, 1024, 1700, 1100, 9350, 1280, 1024}}}, {},
         {1280, 1024, 93500000, 1700 * 1100}},
        {"the first unplugged: the second's", {{1, {1600, 900, 2000, 1000, 12000, 1600, 900}}}, {0},
         {1600, 900, 120000000, 2000 * 1000}},
        {"no desktop shown: none known", {}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLoop server(kTestMode);
        std::string error;
        for (const auto& [display, timing] : c.forced)
            ASSERT_TRUE(VyxSim::SetDisplayTiming(kRemoteAdapter, display, timing, &error)) << error;
        for (const int display : c.unplugged)
            ASSERT_TRUE(VyxSim::SetDisplayConnected(kRemoteAdapter, display, false, &error)) << error;
        const MirovaHandle handle = server.ConnectHeld();
        CWDActiveConnection::Desktop desktop;
        server.Core().WithConnection(handle, [&](CWDActiveConnection& connection) { desktop = connection.desktop; });
        EXPECT_EQ(desktop.width, c.desktop.width);
        EXPECT_EQ(desktop.height, c.desktop.height);
        EXPECT_EQ(desktop.fpsNumerator, c.desktop.fpsNumerator);
        EXPECT_EQ(desktop.fpsDenominator, c.desktop.fpsDenominator);
    }
}

// A new mode of the desktop, announced as Windows does, is read again with
// the remote display's timing: a format change names the desktop's new shape.
TEST(DisplayTracker, ADesktopModeChangeIsReadAgain)
{
    ServerLoop server(kTestMode);
    const MirovaHandle handle = server.ConnectHeld();
    ASSERT_EQ(Kxdriver({"mode", "0", "0", "1280", "720", "1650", "750", "7425"}), 0);
    ASSERT_TRUE(server.NextDisplayMode());
    CWDActiveConnection::Desktop desktop;
    server.Core().WithConnection(handle, [&](CWDActiveConnection& connection) { desktop = connection.desktop; });
    EXPECT_EQ(desktop.width, 1280u);
    EXPECT_EQ(desktop.height, 720u);
    EXPECT_EQ(desktop.fpsNumerator, 74250000u);
    EXPECT_EQ(desktop.fpsDenominator, 1650u * 750);
}

// What the stand-in display drives for an acquisition: the EDID's first
// timing when the sink's modes hold it or none are given, else the largest
// progressive mode offered (the highest rate of one size), with an exact
// whole rate.
TEST(DisplayTracker, TheStandInDisplayDrivesAModeTheSinkOffers)
{
    const auto& edid = CWDDisplayTracker::DefaultEdid(); // 1920x1080 at 60 Hz first
    struct Case {
        const char* name;
        VyxSim::ModeMasks masks;
        int width, height, rate;
    };
    const Case cases[] = {
        {"no modes: the EDID's", {}, 1920, 1080, 60},
        {"the EDID's among the modes", {0x1FF, 0, 0}, 1920, 1080, 60},
        {"only 640x480", {0x1, 0, 0}, 640, 480, 60},
        {"720p at 30 and 60 Hz", {0x60, 0, 0}, 1280, 720, 60},
        {"VESA above CEA", {0x21, 0x400000, 0}, 1600, 1200, 30},
        {"handheld only", {0, 0, 0x40}, 640, 360, 30},
        {"interlaced only: the EDID's", {0x200, 0, 0}, 1920, 1080, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VyxSim::Timing> t = VyxSim::DrivenTiming(edid.data(), edid.size(), c.masks);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->hActive, c.width);
        EXPECT_EQ(t->vActive, c.height);
        EXPECT_GT(t->hTotal, t->hActive);
        EXPECT_GT(t->vTotal, t->vActive);
        EXPECT_EQ(static_cast<long long>(t->pixelClock) * 10000,
                  static_cast<long long>(c.rate) * t->hTotal * t->vTotal);
    }
    EXPECT_FALSE(VyxSim::DrivenTiming(nullptr, 0, {}));
    EXPECT_TRUE(VyxSim::DrivenTiming(nullptr, 0, {0x1, 0, 0}));
}

TEST(DisplayTracker, AFailedAcquisitionHoldsNothingAndAHeldDisplayIsNotTakenTwice)
{
    ServerLoop server(kTestMode);
    ASSERT_EQ(Kxdriver({"fail", "Vyx_RemoteDisplay_Display_Acquire", "-1"}), 0);
    const MirovaHandle handle = server.Connect();
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
    const auto acquire = [&] {
        bool acquired = false;
        std::lock_guard lock(server.Core().StateLock());
        if (CWDActiveConnection* connection = server.Core().FindConnection(handle))
            acquired = server.Tracker().AcquireDisplayHardware(connection);
        return acquired;
    };
    EXPECT_FALSE(acquire());
    EXPECT_EQ(server.Connection(handle).attachedObj, 0);
    ASSERT_EQ(Kxdriver({"fail", "Vyx_RemoteDisplay_Display_Acquire", "0"}), 0);
    EXPECT_TRUE(acquire()) << "the failure blocked no retry";
    const std::intptr_t held = server.Connection(handle).attachedObj;
    EXPECT_NE(held, 0);
    EXPECT_FALSE(acquire());
    EXPECT_EQ(server.Connection(handle).attachedObj, held);
}

// Each step changes the mode with kxdriver, which announces it as Windows
// does; the tracker answers with the sink's commands and tells the client
// windows the new mode.
TEST(DisplayTracker, ModeChangesWhileStreaming)
{
    struct Step {
        const char* name;
        std::vector<std::string> mode;
        MirovaState_e before; // the state the connection is put in first (33: as it is)
        std::vector<std::string> commands;
        std::uint32_t millihertz, width, height;
        bool ready;
    };
    const Step steps[] = {
        // A new mode reconfigures the stream without a standby before it.
        {"a new mode", Mode(1280, 720, 1650, 750, 7425), MIROVA_STATE_CONNECTED_STREAMING, {}, 60000, 1280, 720, true},
        {"1088 lines", Mode(1920, 1088, 2200, 1125, 14850), MIROVA_STATE_CONNECTED_STREAMING, {}, 60000, 1920, 1080,
         true},
        {"no picture", Mode(0, 0, 0, 0, 0), MIROVA_STATE_CONNECTED_STREAMING, {"STANDBY"}, 60000, 640, 480, false},
        {"the picture comes back", Mode(3840, 2160, 4400, 2250, 59400), MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START,
         {"RESUME"}, 60000, 3840, 2160, true},
    };
    ServerLoop server(kTestMode);
    const MirovaHandle handle = server.ConnectHeld();
    std::atomic<int> reconfigurations{0};
    server.Core().SetStateChangeCallback([&](MirovaHandle, MirovaState_e state) {
        if (state == MIROVA_STATE_CONNECTED_RECONFIG_START)
            ++reconfigurations;
    });
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.before != MIROVA_STATE_CONNECTED_STREAMING) {
            server.ChangeState(handle, s.before);
            ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED));
        }
        const int reconfigured = reconfigurations.load();
        ASSERT_EQ(Kxdriver(s.mode), 0);
        const auto message = server.NextDisplayMode();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->wParam, s.millihertz);
        EXPECT_EQ(message->lParam, static_cast<Platform::LParam>(s.width << 16 | s.height));
        EXPECT_EQ(server.commands.Take(), s.commands);
        const auto connection = server.Connection(handle);
        EXPECT_EQ(connection.active.uiTargetHeight, s.height);
        EXPECT_EQ(connection.pending.uiTargetWidth, s.width);
        EXPECT_EQ(server.Tracker().DisplayReady(), s.ready);
        // A mode change of a picture that stays reconfigures the stream.
        const bool reconfigures = s.ready && s.before == MIROVA_STATE_CONNECTED_STREAMING;
        EXPECT_EQ(reconfigurations.load() - reconfigured, reconfigures ? 1 : 0);
        if (reconfigures) {
            ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_CONNECTED_STREAMING));
        }
    }
    server.Core().SetStateChangeCallback({});
}

TEST(DisplayTracker, TheDisplayModeReachesAWindowOfAnotherProcess)
{
    ServerLoop server(kTestMode);
    WDTest::PeerWindow peer(Platform::MachineRoot() / "peer-messages.txt", "KxMirovaPeer");
    ASSERT_NE(peer.Hwnd(), 0u);
    // The peer takes the first slot: its message is posted before the test's window gets its own.
    server.Core().RegisterMessageHandler(server.Client(), true);
    ASSERT_EQ(server.Core().RegisterMessageHandlerByProperty("KxMirovaPeer", false), MIROVA_STATUS_SUCCESS);
    server.Core().RegisterMessageHandler(server.Client(), false);
    server.ConnectHeld();
    ASSERT_EQ(Kxdriver(Mode(1280, 720, 1650, 750, 7425)), 0);
    ASSERT_TRUE(server.NextDisplayMode());
    const std::vector<Msg> received = peer.Close();
    const auto mode = std::find_if(received.rbegin(), received.rend(),
                                   [](const Msg& m) { return m.message == MirovaMessages::kDisplayMode; });
    ASSERT_NE(mode, received.rend());
    EXPECT_EQ(mode->wParam, 60000u);
    EXPECT_EQ(mode->lParam, Platform::LParam{1280 << 16 | 720});
}

TEST(DisplayTracker, MonitorPowerReachesOnlyStreamingOrDisabledConnections)
{
    struct Case {
        const char* name;
        MirovaState_e state;
        const char* setting;
        int data;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"off while streaming", MIROVA_STATE_CONNECTED_STREAMING, kConsoleDisplayState, 0, {"STANDBY"}},
        {"off while paused", MIROVA_STATE_CONNECTED_STREAM_PAUSED, kConsoleDisplayState, 0, {}},
        {"dimmed", MIROVA_STATE_CONNECTED_STREAMING, kConsoleDisplayState, 2, {}},
        {"away mode", MIROVA_STATE_CONNECTED_STREAMING, kAwayMode, 0, {}},
        {"on while disabled", MIROVA_STATE_CONNECTED_SOURCE_DISABLED, kConsoleDisplayState, 1, {"RESUME"}},
        {"on while streaming", MIROVA_STATE_CONNECTED_STREAMING, kConsoleDisplayState, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLoop server(kTestMode);
        const MirovaHandle handle = server.ConnectHeld();
        if (c.state == MIROVA_STATE_CONNECTED_STREAM_PAUSED)
            server.ChangeState(handle, c.state);
        if (c.state == MIROVA_STATE_CONNECTED_SOURCE_DISABLED)
            server.ChangeState(handle, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START);
        ASSERT_TRUE(server.WaitFor(handle, c.state));
        server.commands.Take();
        std::string output;
        ASSERT_EQ(KxTest::RunTool("kxdesktop", {"power-setting", c.setting, std::to_string(c.data)}, &output), 0);
        EXPECT_EQ(output, "handled by 1 window\n");
        EXPECT_EQ(server.commands.Take(), c.commands);
    }
}

TEST(DisplayTracker, SessionSwitchesDisconnectAndReleaseTheRecordedDisplays)
{
    ServerLoop server(kTestMode);
    VyxLibControl control(kLibrary);
    const MirovaHandle handle = server.ConnectHeld();
    control.ClearJournal();
    const auto session = [](Platform::WParam reason) {
        return KxTest::RunTool("kxdesktop", {"broadcast", "0x2B1", std::to_string(reason)});
    };
    // A connect before any disconnect has nothing recorded to release.
    ASSERT_EQ(session(Platform::WTS_CONSOLE_CONNECT), 0);
    ASSERT_EQ(session(Platform::WTS_REMOTE_DISCONNECT), 0);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_UNKNOWN));
    EXPECT_EQ(control.CountCalls("Vyx_RemoteDisplay_Display_Release"), 1) << "the connection's own release";
    // The recorded display is released once more.
    ASSERT_EQ(session(Platform::WTS_CONSOLE_CONNECT), 0);
    EXPECT_TRUE(KxTest::WaitUntil([&] { return control.CountCalls("Vyx_RemoteDisplay_Display_Release") == 2; }));
}

// The end of the session and a display gone for good shut the server down;
// the shutdown deletes the tracker, so it runs from the message loop and
// not inside the tracker's window procedure.
TEST(DisplayTracker, EndOfSessionAndALostDisplayShutTheServerDownFromTheMessageLoop)
{
    struct Case {
        const char* name;
        std::function<void(ServerLoop&)> trigger;
    };
    const Case cases[] = {
        {"WM_ENDSESSION",
         [](ServerLoop& server) {
             Platform::PostMessage(server.Tracker().Window(), Platform::WM_ENDSESSION, 0, 0);
         }},
        {"timing query answers -5", [](ServerLoop&) { ASSERT_EQ(Kxdriver({"timing-lost"}), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLoop server(kTestMode);
        VyxLibControl control(kLibrary);
        server.ConnectHeld();
        control.ClearJournal();
        c.trigger(server);
        ASSERT_TRUE(server.WaitEnded());
        EXPECT_EQ(control.CountCalls("Vyx_RemoteDisplay_Display_Release"), 1);
        EXPECT_EQ(control.CountCalls("Vyx_Main_Control_Destroy"), 1);
    }
}

TEST(DisplayTracker, OlderAcquireAndReleaseNamesServeAsWell)
{
    // The library's older build under the name looked for first.
    KxTest::TempMachine scratch;
    const auto folder = scratch.Root() / "libraries";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KxTest::BinDir() / "vyxlibxx_legacy.so", folder / "vyxlibxx_test.so");
    ServerLoop server(kTestMode, folder);
    VyxLibControl control(kLibrary);
    const MirovaHandle handle = server.ConnectHeld();
    EXPECT_EQ(control.CountCalls("Vyx_Wireless_Display_Acquire"), 1);
    EXPECT_EQ(server.Core().Disconnect(handle), MIROVA_STATUS_PENDING);
    ASSERT_TRUE(server.WaitFor(handle, MIROVA_STATE_UNKNOWN));
    EXPECT_EQ(control.CountCalls("Vyx_Wireless_Display_Release"), 1);
}

} // namespace
