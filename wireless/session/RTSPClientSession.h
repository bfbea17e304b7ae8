#pragma once
// One Wi-Fi Display RTSP session with an accepted sink, on the source side:
// the source's requests M1, M3, M4, the M5 triggers, the format change, M12
// and M16, the handlers of the sink's requests and of its replies, standby
// and resume. It reports each step to the server core by requesting
// connection states. The framing, deadlines and keep-alive pacing are
// RTSPFraming's.
#include "wireless/common/CWDSocket.h"
#include "wireless/hdcp/HDCP.h"
#include "wireless/hdcp/RemoteI2C.h"
#include "wireless/session/IWDSessionOwner.h"
#include "wireless/session/RTSPFraming.h"
#include "wireless/session/WFDParameterSet.h"
#include "wireless/stream/CWDActiveConnection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class RTSPClientSession : public CWDUtility {
public:
    enum State : std::int32_t {
        STATE_INIT = 0,
        STATE_QUERY_SINK_OPTIONS = 1,
        STATE_QUERY_SOURCE_OPTIONS = 2,
        STATE_QUERY_SINK_CAPABILITIES = 3,
        STATE_SET_SINK_CAPABILITIES = 4,
        STATE_TRIGGER_SETUP = 5,
        STATE_WAIT_SETUP = 6,
        STATE_SETUP = 7,
        STATE_TRIGGER_PLAY = 8,
        STATE_PLAYING = 9,
        STATE_CHANGE_AV_FORMAT = 10,
        STATE_TRIGGER_TEARDOWN = 11,
        STATE_TEARDOWN = 12,
        STATE_TRIGGER_PAUSE = 13,
        STATE_PAUSED = 14,
        STATE_STANDBY = 15,
        STATE_TERMINATED = 16,
    };

    static constexpr int kReplyTimeoutSeconds = 5;
    static constexpr int kRequestTimeoutSeconds = 6;
    static constexpr int kPlayAfterHdcpSeconds = 20;
    // The sink opens its HDCP port after answering SETUP's trigger.
    static constexpr int kHdcpStartDelayMs = 500;
    static constexpr int kI2CConnectWaitMs = 3000;
    static constexpr int kI2CReplyWaitMs = 3000;
    static constexpr int kCoreWaitMs = 10000;
    static constexpr int kStreamWaitMs = 5000;
    static constexpr int kFormatChangeWaitMs = 2000;
    static constexpr std::int64_t kIdrSpacingMs = 10000;
    static constexpr const char* kRequestUri = "rtsp://localhost/wfd1.0";

    RTSPClientSession(IWDSessionOwner& core, CWDActiveConnection* connection, std::unique_ptr<CWDSocket> socket,
                      bool enforceTimeouts, std::uint32_t timeoutSeconds);
    ~RTSPClientSession();

    // Sends M1 and runs the receive loop until the session ends; then asks
    // the core to disconnect.
    void StartEventLoop();
    bool IsSessionActive();
    // Ends the session: closes the socket (a blocked receive returns) and
    // ends every wait of the session's handlers.
    void terminateSession();
    // Until the session is no longer active, at most ms; true when it ended.
    bool WaitUntilInactive(int ms);

    bool TriggerPlay();
    bool TriggerPause();
    bool TriggerTeardown();
    bool ChangeTiming();
    bool Standby();
    bool Resume();
    // The diagnostic read and write on the sink's I2C bus.
    bool TestI2C();

    State GetState();
    // The HDCP relay started at SETUP, if any (it lives as long as the session).
    HDCP* Relay();

private:
    using Handler = int (RTSPClientSession::*)(const RTSPResponse& reply);

    // printf into a string of any length (the session's messages and logs).
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    void SetState(State state);
    bool Terminated() const { return terminated_.load(); }
    std::uint32_t NextCSeq();
    bool SendRequest(const std::string& text, std::uint32_t cseq, Handler handler, std::uint32_t timeoutSeconds);
    bool SendTriggeredRequest(const char* body, Handler handler);
    bool SendKeepAlive();
    bool SendReply(std::uint32_t cseq, int status, bool setup = false, const std::string& headers = {});
    // What a SETUP's Transport header asks for: the transports it offers
    // (RFC 2326, separated by commas) are looked through for the first of RTP
    // over UDP, the one transport the source has.
    struct AskedTransport {
        bool named = false; // a Transport header that offers a transport
        bool udp = false;   // one of them is RTP over UDP
        std::optional<std::string> clientPorts; // that one's client_port text
    };
    static AskedTransport AskedTransportOf(const RTSPRequest& setup);
    // The RTP port of a client_port text; nothing when it names none.
    static std::optional<std::uint16_t> FirstPortOf(const std::string& ports);
    std::string TransportReply(const std::string& clientPorts) const;
    std::string ParametersRequest(const char* method, std::uint32_t cseq, const std::string& body, bool session);
    // What the source makes, for the choice of the video mode.
    WFDVideoPreference VideoPreference() const;
    WFDParameterSet ChooseFormats() const;
    // Records what M4 tells the sink; a display that drives another mode is
    // set to M4's mode, and should it still differ (a fault) the encoder
    // takes M4's mode.
    void AdoptNegotiatedFormat(const WFDParameterSet& chosen);
    // Under the state lock: the display, else the encoder, takes M4's mode.
    void FollowNegotiatedMode(const WFDParameterSet& chosen, const WDNegotiatedFormat& format);

    bool QuerySinkOptions();
    bool QuerySinkCapabilities();
    bool SetSinkCapabilities();
    bool TriggerSetup();
    bool SendAVFormatChange();
    bool SendStandby();
    void InitSourceCapabilities();
    // Asks the core to run a streaming command and waits for its state.
    bool RunStreamingCommand(MirovaCommandCode code, MirovaState_e expected);

    // The request names no session, or this one.
    bool OfThisSession(const RTSPRequest& request) const;
    int OnCommand(const RTSPRequest& request);
    int handleCMD_OPTIONS(const RTSPRequest& request);
    int handleCMD_SETUP(const RTSPRequest& request);
    int handleCMD_PLAY(const RTSPRequest& request);
    int handleCMD_PAUSE(const RTSPRequest& request);
    int handleCMD_TEARDOWN(const RTSPRequest& request);
    int handleCMD_SET_PARAMETER(const RTSPRequest& request);
    // The parts of SET_PARAMETER: the sink's key-frame request (M13), its
    // standby (M12), and the answer to what the source does not take.
    int OnKeyFrameRequest(const RTSPRequest& request);
    int OnSinkStandby(const RTSPRequest& request);
    int RefuseParameters(const RTSPRequest& request);
    int handleCMD_UNKNOWN(const RTSPRequest& request);
    int handleREPLY_OPTIONS(const RTSPResponse& reply);
    int handleREPLY_GET_PARAMETER(const RTSPResponse& reply);
    int handleREPLY_SET_PARAMETER(const RTSPResponse& reply);
    // The sink's replies to the format change (M4) and to the standby (M12).
    int FinishFormatChange();
    int OnStandbyReply(const RTSPResponse& reply);
    int ReplyFailed(const RTSPResponse& reply, const char* handler);
    // What M3 told of the sink into the connection: its profile and
    // quirks, its EDID, the modes its level allows and its address.
    void StoreSinkCapabilities();
    void ApplySinkProfile();
    void StoreSinkEdid();
    void StoreSinkModes();
    bool initializeI2C();
    void ReadEdidOverI2C();
    void StartHdcp();

    IWDSessionOwner& core_;
    CWDActiveConnection* connection_;
    std::unique_ptr<CWDSocket> socket_;
    RTSPSocketStream stream_;
    RTSPFraming framing_;
    std::atomic<State> state_{STATE_INIT};
    std::atomic<bool> terminated_{false};
    std::uint32_t cseq_ = 0;
    std::uint32_t sessionId_ = 0;
    std::uint32_t timeoutSeconds_;
    WFDParameterSet sink_;
    WFDParameterSet source_;
    std::string localAddress_;
    std::string sinkAddress_;
    bool resumePending_ = false;
    std::atomic<bool> formatChangeQueued_{false};
    // A format change told to a paused sink: its answer leaves the session
    // paused, and the stream starts in the new format at the sink's PLAY.
    std::atomic<bool> formatChangeWhilePaused_{false};
    std::atomic<std::uint32_t> standbyCSeq_{0};
    // The standby is one the sink knows of (its own M12, or ours it
    // agreed to); false for the source's own standby for a sink without
    // standby, which the sink is not told of.
    std::atomic<bool> sinkInStandby_{false};
    // Until when the sink's key-frame requests are not passed on (none before the first).
    std::optional<std::int64_t> idrDeadlineMs_;

    std::mutex hdcpLock_;
    std::unique_ptr<HDCP> hdcp_;

    // The I2C channel: opened on the link thread, also used by TESTI2C.
    std::mutex i2cLock_;
    std::uint16_t i2cPort_ = 0;
    CWDSocket i2cSocket_;
    WDTimedSocketStream i2cStream_{i2cSocket_, kI2CReplyWaitMs};
    RemoteI2C i2c_{i2cStream_, *this};
};
