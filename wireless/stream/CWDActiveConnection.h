#pragma once
// A connection to a remote display sink as the parts know it: its record,
// the interface of a party of the state machine, the configuration flags
// the parties read and the codes of the core's command queue. The record
// belongs to the core that lists it (through IWDConnectionOwner); it owns
// the connection's statistics, quality controller and stream source, and is
// the owner the statistics and the controller know.
#include "wireless/common/CWDUtility.h"
#include "wireless/common/MirovaTypes.h"
#include "wireless/quality/CWDConnectionStatistics.h"
#include "wireless/quality/IWDQualityOwner.h"
#include "wireless/stream/IWDConnectionOwner.h"
#include "wireless/stream/TSContinuity.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

class CWDActiveConnection;
class CWDQOS2;
class CWDStreamSourceBase;

// Configuration flags (MirovaConfig_t.uiFlags) the core and its parties read.
namespace MirovaFlags {
constexpr std::uint32_t kLogEnable = 0x1;
constexpr std::uint32_t kSendLog = 0x2;
constexpr std::uint32_t kDumpSendData = 0x4;
constexpr std::uint32_t kEnforceTimeout = 0x10;
constexpr std::uint32_t kConnectionInfo = 0x40;
constexpr std::uint32_t kNullNetwork = 0x100;
constexpr std::uint32_t kLooseLink = 0x400;
constexpr std::uint32_t kHDCPSupport = 0x800;
constexpr std::uint32_t kLooseResources = 0x1000;
constexpr std::uint32_t kForceDefaultEdid = 0x2000;
} // namespace MirovaFlags

enum MirovaCommandCode : std::int32_t {
    CMD_DELAY = 1,
    CMD_REPORT_STATUS = 2,
    CMD_STATECHANGE = 3,
    CMD_PAUSE_STREAMING = 4,
    CMD_START_STREAMING = 5,
};

// What M4 told the sink to expect, in the encoder's terms: the picture
// size and whole frame rate, the H.264 profile_idc and level_idc, and the
// audio format word (codec, rate, sample size and channel codes); with the
// shape of the picture's samples and the size of the desktop it shows
// (0: the picture's own), which keeps its proportions within it.
struct WDNegotiatedFormat {
    bool valid = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRate = 0;
    std::uint32_t profileIdc = 0;
    std::uint32_t levelIdc = 0;
    std::uint32_t audioFormat = 0;
    std::uint32_t sampleAspectWidth = 1;
    std::uint32_t sampleAspectHeight = 1;
    std::uint32_t viewWidth = 0;
    std::uint32_t viewHeight = 0;

    bool operator==(const WDNegotiatedFormat&) const = default;
};

// A party of the state machine.
class IMirovaNotification {
public:
    virtual ~IMirovaNotification() = default;
    // The state this party wants next; the requested state means no opinion.
    // core: the owner of the connection, whose state machine asks.
    virtual MirovaState_e OnStateChangeNotify(IWDConnectionOwner* core, CWDActiveConnection*, MirovaState_e requested)
    {
        return requested;
    }
    virtual void OnConnectionStatusNotify(CWDActiveConnection*, const MirovaConnectionStatusInfo_t*) {}
};

// One connection. Its state is read without a lock; waits on it end at a
// state change or when the waiter's stop condition holds.
class CWDActiveConnection : public CWDUtility, private IWDStatisticsOwner, private IWDQualityOwner {
public:
    static constexpr std::int64_t kUnset = -2147483647;
    static constexpr size_t kMaxEdid = 1024;
    // The statistics object counts into the current one under its lock.
    using Counters = WDConnectionCounters;

    // With its statistics object and quality controller.
    explicit CWDActiveConnection(IWDConnectionOwner& owner);
    ~CWDActiveConnection();

    MirovaHandle Handle() const { return handle_; }
    // Given by the owner as it lists the connection.
    void SetHandle(MirovaHandle handle) { handle_ = handle; }
    MirovaState_e GetCurrentState() const { return state_.load(); }
    void SetState(MirovaState_e state);
    bool IsTransportStream() const;
    // True when the state is reached within ms (and stop, when given, stays false).
    bool WaitForState(MirovaState_e state, int ms, const std::function<bool()>& stop = {});
    // The state reached of the list, or MIROVA_STATE_UNKNOWN.
    MirovaState_e WaitForStates(std::initializer_list<MirovaState_e> states, int ms,
                                const std::function<bool()>& stop = {});
    IWDConnectionOwner& Owner() { return owner_; }
    // Set by the session as it sends M4, read by the stream source.
    WDNegotiatedFormat Negotiated() const;
    void SetNegotiated(const WDNegotiatedFormat& format);
    CWDConnectionStatistics& Statistics() { return *statistics_; }
    CWDQOS2& Qos() { return *qos_; }

    MirovaDisplayDesc_t display{};
    MirovaRemoteDeviceDesc_t remote{};
    MirovaConnectionConfig_t pending{};
    MirovaConnectionConfig_t active{};
    MirovaConnectionStatusInfo_t status{20, 1, MIROVA_STATUS_SUCCESS, MIROVA_STATE_UNKNOWN, 0};
    std::int32_t edidLength = 0;
    std::uint8_t edid[kMaxEdid]{};
    std::uint32_t ceaMask = 0, vesaMask = 0, hhMask = 0, stereo3dMask = 0, audioMask = 0;
    // The encoder's transport stream as sent: one stream for the sink
    // across encoder sessions and dropped frames.
    TSContinuity continuity;
    // The local port of the RTP stream, 0 while none is open; the session
    // tells it to the sink in its SETUP reply.
    std::atomic<std::uint16_t> serverRtpPort{0};
    // The desktop the remote display mirrors, as the display tracker reads
    // it with the display: its size and its refresh (pixel clock over
    // total); not known while its width is 0. What the source makes has
    // its shape.
    struct Desktop {
        std::uint32_t width = 0, height = 0;
        std::uint32_t fpsNumerator = 0, fpsDenominator = 0;
        bool Known() const { return width && height && fpsNumerator && fpsDenominator; }
    };
    Desktop desktop;
    std::int32_t adapterIndex = 0;
    std::uint8_t displayId[16]{};
    std::intptr_t attachedObj = 0;
    std::int64_t createdMs = kUnset, connectedMs = kUnset, lastChangeMs = kUnset;
    Counters current{}, atLastReport{};
    // Frames waiting in the stream source, smoothed over the statistics
    // reports (the report's Lat figure).
    std::int32_t latency = 0;
    // 1 enabled, 2 disabled; the send loop reads them as the state machine sets them.
    std::atomic<int> audioStreamState{2}, videoStreamState{1};
    // The connection's stream source, destroyed with the connection.
    std::unique_ptr<CWDStreamSourceBase> streamSource;

private:
    // The statistics' and the quality controller's owner: the clock, the
    // profiles and the end of a poor link go to the connection's owner.
    IRTSPClock& Clock() override;
    CWDProfileManager& Profiles() override;
    void SetDisconnectReason(MirovaDisconnectReason_e reason) override;
    bool PostChangeState(MirovaState_e state) override;

    IWDConnectionOwner& owner_;
    MirovaHandle handle_ = -1;
    mutable std::mutex negotiatedLock_;
    WDNegotiatedFormat negotiated_;
    std::atomic<MirovaState_e> state_{MIROVA_STATE_UNKNOWN};
    std::unique_ptr<CWDConnectionStatistics> statistics_;
    std::unique_ptr<CWDQOS2> qos_;
};
