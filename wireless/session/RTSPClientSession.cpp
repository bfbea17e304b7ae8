#include "wireless/session/RTSPClientSession.h"

#include "wireless/common/CWDProfileManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The sink's RTSP options, in the order of the capability flags.
constexpr const char* kOptions[] = {"org.wfa.wfd1.0", "SET_PARAMETER", "GET_PARAMETER", "SETUP",
                                    "PLAY",           "PAUSE",         "TEARDOWN",      "DESCRIBE",
                                    "ANNOUNCE",       "REDIRECT",      "RECORD"};
// How each option found in the sink's Public header is logged.
constexpr const char* kOptionNames[] = {"WFA WFD 1.0", "SET PARAMETER", "GET PARAMETER", "SETUP",
                                        "PLAY",        "PAUSE",         "TEARDOWN",      "DESCRIBE",
                                        "ANNOUNCE",    "REDIRECT",      "RECORD"};

const char* ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 406:
        return "in-standby-mode";
    case 455:
        return "Method Not Valid In This State";
    case 500:
        return "Internal Server Error";
    default:
        return "Not Implemented";
    }
}

// Audio format words (codec, rate, sample size and channel codes) and the
// H.264 level_idc of each bit of a Wi-Fi Display level mask.
constexpr std::uint32_t kLpcm48k = 0x1241;
constexpr std::uint32_t kLpcm44k = 0x1221;
constexpr std::uint32_t kAudioTypeAac = 2;
constexpr std::uint32_t kAudioTypeAc3 = 3;
constexpr std::uint32_t kLevelIdc[] = {31, 32, 40, 41, 42};
constexpr std::uint32_t kProfileIdcBaseline = 66;
constexpr std::uint32_t kProfileIdcHigh = 100;

// The encoder's terms for the one video and one audio mode of a chosen set.
WDNegotiatedFormat NegotiatedFormatOf(const WFDParameterSet& chosen)
{
    WDNegotiatedFormat format;
    format.valid = true;
    const WFDH264Codec codec = chosen.H264Codecs().empty() ? WFDH264Codec{} : chosen.H264Codecs().front();
    const std::pair<const std::vector<WFDMode>*, std::uint32_t> tables[] = {
        {&WfdModes::Cea(), codec.cea}, {&WfdModes::Vesa(), codec.vesa}, {&WfdModes::Hh(), codec.hh}};
    for (const auto& [table, mask] : tables)
        for (size_t bit = 0; bit < table->size() && format.width == 0; ++bit)
            if (mask & 1u << bit) {
                format.width = (*table)[bit].width;
                format.height = (*table)[bit].height;
                format.frameRate = (*table)[bit].frameRate;
            }
    format.profileIdc = (codec.profile & 0x2) ? kProfileIdcHigh : kProfileIdcBaseline;
    format.levelIdc = kLevelIdc[0];
    for (size_t bit = 0; bit < std::size(kLevelIdc); ++bit)
        if (codec.level & 1u << bit)
            format.levelIdc = kLevelIdc[bit];
    // No audio told: the stream carries none.
    if (chosen.AudioCodecs().empty())
        return format;
    const WFDAudioCodec audio = chosen.AudioCodecs().front();
    format.audioFormat = kLpcm48k;
    if (audio.codec == 0 && audio.modes == 1)
        format.audioFormat = kLpcm44k;
    // AAC and AC3: 48 kHz, 16 bits, the channel code of the mode bit.
    for (std::uint32_t bit = 0; bit < 4 && audio.codec != 0; ++bit)
        if (audio.modes & 1u << bit)
            format.audioFormat =
                (kLpcm48k & ~0xF01Fu) | (bit + 1) << 12 | (audio.codec == 1 ? kAudioTypeAac : kAudioTypeAc3);
    return format;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// A session identifier that differs from run to run; never 0 (0 means none).
std::uint32_t NewSessionId()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard guard(lock);
    std::uint32_t id;
    do {
        id = static_cast<std::uint32_t>(generator());
    } while (id == 0);
    return id;
}

} // namespace

RTSPClientSession::RTSPClientSession(IWDSessionOwner& core, CWDActiveConnection* connection,
                                     std::unique_ptr<CWDSocket> socket, bool enforceTimeouts,
                                     std::uint32_t timeoutSeconds)
    : core_(core), connection_(connection), socket_(std::move(socket)), stream_(*socket_),
      framing_(stream_, *this, core.Clock(),
               {[this](const RTSPRequest& request) { return OnCommand(request); }, [this] { return SendKeepAlive(); },
                [this] { terminateSession(); }, [this] { return static_cast<int>(GetState()); }}),
      timeoutSeconds_(timeoutSeconds < 10 ? 60 : timeoutSeconds)
{
    char address[32] = {};
    if (socket_->GetLocalAddress(address, sizeof address))
        localAddress_ = address;
    if (socket_->GetPeerAddress(address, sizeof address))
        sinkAddress_ = address;
    InitSourceCapabilities();
    framing_.SetSessionTimeout(timeoutSeconds_);
    framing_.SetEnforceTimeouts(enforceTimeouts);
    Log("RTSPClientSession::RTSPClientSession()\n");
    WDReportLog::Write("%s\n", std::string(61, '*').c_str());
    WDReportLog::Write("*%s*\n", "                 Wireless Display Session                  ");
    WDReportLog::Write("%s\n", std::string(61, '*').c_str());
}

RTSPClientSession::~RTSPClientSession()
{
    Log("RTSPClientSession::~RTSPClientSession()\n");
    terminateSession();
    framing_.StopTimeOutThread();
}

void RTSPClientSession::InitSourceCapabilities()
{
    for (int option = 0; option <= 6; ++option)
        source_.SetCapability(option);
    for (const char* codec : {"LPCM 00000003 00", "AC3 0000000f 02", "AAC 00000007 02"})
        source_.SetParameter("WFD_AUDIO_CODECS", codec);
    source_.SetParameter("WFD_VIDEO_FORMATS", "40 01 03 1F FFFFFFFF FFFFFFFF FFFFFFFF 00 0000 0000 00 none none");
}

RTSPClientSession::State RTSPClientSession::GetState()
{
    return state_.load();
}

void RTSPClientSession::SetState(State state)
{
    std::lock_guard lock(framing_.SessionLock());
    const State was = state_.load();
    // The end is never left.
    if (was == STATE_TERMINATED)
        return;
    Log("RTSPClientSession State change:  %d -> %d\n", was, state);
    sinkInStandby_ = false;
    state_ = state;
    core_.NotifyStateWaiters();
}

bool RTSPClientSession::IsSessionActive()
{
    const State state = GetState();
    return state != STATE_INIT && state != STATE_TERMINATED;
}

bool RTSPClientSession::WaitUntilInactive(int ms)
{
    return core_.WaitForStateChange(ms, [&] { return !IsSessionActive(); });
}

void RTSPClientSession::terminateSession()
{
    Log("*** TERMINATING RTSP SESSION ***\n");
    SetState(STATE_TERMINATED);
    terminated_ = true;
    if (HDCP* relay = Relay())
        relay->TerminateSession();
    framing_.Stop();
    socket_->Shutdown();
    framing_.Wake();
    core_.NotifyStateWaiters();
}

HDCP* RTSPClientSession::Relay()
{
    std::lock_guard lock(hdcpLock_);
    return hdcp_.get();
}

void RTSPClientSession::StartEventLoop()
{
    if (GetState() != STATE_INIT) {
        Log("RTSPClientSession::StartEventLoop() UNINITIALIZED\n");
        terminateSession();
        return;
    }
    framing_.StartTimeOutThread();
    if (!QuerySinkOptions()) {
        Log("RTSPClientSession::StartEventLoop() querySinkOptions failed\n");
        terminateSession();
    } else {
        framing_.Run();
    }
    SetState(STATE_TERMINATED);
    terminated_ = true;
    core_.PostChangeState(connection_, MIROVA_STATE_DISCONNECTING);
    Log("RTSPClientSession::StartEventLoop() exit\n");
}

// --- sending ------------------------------------------------------------------

std::uint32_t RTSPClientSession::NextCSeq()
{
    std::lock_guard lock(framing_.SessionLock());
    return cseq_++;
}

bool RTSPClientSession::SendRequest(const std::string& text, std::uint32_t cseq, Handler handler,
                                    std::uint32_t timeoutSeconds)
{
    framing_.ExpectReply(cseq, [this, handler](const RTSPResponse& reply) { return (this->*handler)(reply); },
                         timeoutSeconds);
    if (framing_.SendMessage(text))
        return true;
    Log("socket send error.  Expected to send %zu bytes\n", text.size());
    return false;
}

std::string RTSPClientSession::ParametersRequest(const char* method, std::uint32_t cseq, const std::string& body,
                                                 bool session)
{
    const std::string sessionLine = session ? Format("Session: %8.8x\r\n", sessionId_) : std::string();
    return Format("%s %s RTSP/1.0\r\nCSeq: %u\r\n%sContent-Type: text/parameters\r\nContent-Length: %zu\r\n\r\n%s",
                  method, kRequestUri, cseq, sessionLine.c_str(), body.size(), body.c_str());
}

bool RTSPClientSession::SendTriggeredRequest(const char* body, Handler handler)
{
    const std::uint32_t cseq = NextCSeq();
    return SendRequest(ParametersRequest("SET_PARAMETER", cseq, body, true), cseq, handler, kReplyTimeoutSeconds);
}

bool RTSPClientSession::SendReply(std::uint32_t cseq, int status, bool setup, const std::string& headers)
{
    std::string text;
    if (sessionId_ == 0)
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\n", status, ReasonOf(status), cseq);
    else if (setup)
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\nSession: %8.8x;timeout=%u\r\n", status, ReasonOf(status), cseq,
                      sessionId_, timeoutSeconds_);
    else
        text = Format("RTSP/1.0 %d %s\r\nCSeq: %u\r\nSession: %8.8x\r\n", status, ReasonOf(status), cseq, sessionId_);
    return framing_.SendMessage(text + headers + "\r\n");
}

// The transport the sink asked for, with the source's port: the client
// ports of the SETUP's Transport header, else the sink's first RTP port;
// the server port is the RTP stream's own (none without a stream).
std::string RTSPClientSession::TransportReply(const RTSPRequest& setup) const
{
    std::string clientPorts = std::to_string(sink_.FirstRtpPort());
    if (const auto asked = setup.headers.find("TRANSPORT"); asked != setup.headers.end()) {
        static constexpr std::string_view kKey = "client_port=";
        if (const size_t at = asked->second.find(kKey); at != std::string::npos) {
            const size_t begin = at + kKey.size();
            const size_t end = asked->second.find_first_not_of("0123456789-", begin);
            if (end != begin)
                clientPorts = asked->second.substr(begin, end == std::string::npos ? end : end - begin);
        }
    }
    std::string text = "Transport: RTP/AVP/UDP;unicast;client_port=" + clientPorts;
    if (const std::uint16_t serverPort = connection_->serverRtpPort.load())
        text += ";server_port=" + std::to_string(serverPort);
    return text + "\r\n";
}

bool RTSPClientSession::QuerySinkOptions()
{
    if (GetState() != STATE_INIT) {
        Log("ERROR: querying sink options when not in startup state\n");
        return false;
    }
    SetState(STATE_QUERY_SINK_OPTIONS);
    const std::uint32_t cseq = NextCSeq();
    if (!SendRequest(Format("OPTIONS * RTSP/1.0\r\nCSeq: %u\r\nRequire: org.wfa.wfd1.0\r\n\r\n", cseq), cseq,
                     &RTSPClientSession::handleREPLY_OPTIONS, kReplyTimeoutSeconds))
        return false;
    Log("Source -> Sink - M1 (Query Sink Options) sent.\n");
    return true;
}

bool RTSPClientSession::QuerySinkCapabilities()
{
    if (GetState() != STATE_QUERY_SOURCE_OPTIONS)
        return false;
    SetState(STATE_QUERY_SINK_CAPABILITIES);
    std::string body = "owd_sink_info\r\nwfd_video_formats\r\nwfd_audio_codecs\r\nwfd_display_edid\r\n"
                       "wfd_client_rtp_ports\r\nwfd_connector_type\r\nwfd_standby_resume_capability\r\nwfd_I2C\r\n";
    if (core_.ConfigFlags() & MirovaFlags::kHDCPSupport)
        body += "wfd_content_protection\r\n";
    const std::uint32_t cseq = NextCSeq();
    if (!SendRequest(ParametersRequest("GET_PARAMETER", cseq, body, false), cseq,
                     &RTSPClientSession::handleREPLY_GET_PARAMETER, kReplyTimeoutSeconds))
        return false;
    Log("Source -> Sink - M3 (Query Sink Capabilities) sent.\n");
    return true;
}

WFDParameterSet RTSPClientSession::ChooseFormats() const
{
    const MirovaConnectionConfig_t& config = connection_->active;
    WFDVideoPreference video;
    video.width = config.uiTargetWidth;
    video.height = config.uiTargetHeight;
    video.frameRate = config.uiTargetFPSDenominator
                          ? (config.uiTargetFPSNumerator + config.uiTargetFPSDenominator - 1) / config.uiTargetFPSDenominator
                          : 60;
    video.progressive = config.uiInterlaced == 0;
    // Without a configured codec, what the sink and the encoder share: 48 kHz
    // LPCM, stereo AAC, 44.1 kHz LPCM; with nothing shared no audio.
    std::vector<WFDAudioPreference> audio;
    if (config.uiAudioCodec == 0)
        audio = {{1, 2, 48000, 16}, {2, 2, 48000, 16}, {1, 2, 44100, 16}};
    else
        audio = {{config.uiAudioCodec, config.uiAudioNumChannels, config.uiAudioSampleRate, config.uiAudioSampleSize}};
    WFDParameterSet chosen;
    for (const WFDAudioPreference& preference : audio) {
        chosen = WFDParameterSet::Intersect(sink_, source_, video, preference);
        if (!chosen.AudioCodecs().empty())
            break;
    }
    return chosen;
}

void RTSPClientSession::AdoptNegotiatedFormat(const WFDParameterSet& chosen)
{
    const WDNegotiatedFormat format = NegotiatedFormatOf(chosen);
    connection_->SetNegotiated(format);
    Log("RTSPClientSession::SetSinkCapabilities() negotiated %ux%u@%u profile_idc=%u level_idc=%u audio=0x%X\n",
        format.width, format.height, format.frameRate, format.profileIdc, format.levelIdc, format.audioFormat);
    if (core_.StreamsWithoutDisplay())
        return;
    // The connection's settings are the state machine's: read and changed
    // under its lock, given up when this session ends.
    const bool ran = core_.UnderStateLock(terminated_, [&] { FollowNegotiatedMode(chosen, format); });
    if (!ran)
        Log("RTSPClientSession::SetSinkCapabilities() the session ended before the display's mode was checked\n");
}

void RTSPClientSession::FollowNegotiatedMode(const WFDParameterSet& chosen, const WDNegotiatedFormat& format)
{
    const auto driven = [&] {
        const MirovaConnectionConfig_t& config = connection_->active;
        const std::uint32_t d = config.uiTargetFPSDenominator;
        const std::uint32_t rate = d ? (config.uiTargetFPSNumerator + d - 1) / d : 0;
        return WFDMode{config.uiTargetWidth, config.uiTargetHeight, rate, true};
    };
    const WFDMode told{format.width, format.height, format.frameRate, true};
    const WFDMode before = driven();
    if (before == told)
        return;
    // The sink expects the mode M4 named: the display is set to it, and the
    // encoder takes it whatever the display then drives.
    Log("RTSPClientSession::SetSinkCapabilities() FAULT: the display drives %ux%u@%u, M4 sets %ux%u@%u\n",
        before.width, before.height, before.frameRate, told.width, told.height, told.frameRate);
    const WFDH264Codec& codec = chosen.H264Codecs().front();
    if (!core_.SetDisplayMode(connection_, codec.cea, codec.vesa, codec.hh))
        Log("RTSPClientSession::SetSinkCapabilities() the display could not be set to M4's mode\n");
    if (driven() == told)
        return;
    for (MirovaConnectionConfig_t* config : {&connection_->pending, &connection_->active}) {
        config->uiTargetWidth = told.width;
        config->uiTargetHeight = told.height;
        config->uiTargetFPSNumerator = told.frameRate;
        config->uiTargetFPSDenominator = 1;
    }
    Log("RTSPClientSession::SetSinkCapabilities() the encoder takes M4's mode\n");
}

bool RTSPClientSession::SetSinkCapabilities()
{
    if (GetState() != STATE_QUERY_SINK_CAPABILITIES) {
        Log("ERROR: setting sink capabilities when not done M3\n");
        return false;
    }
    SetState(STATE_SET_SINK_CAPABILITIES);
    const WFDParameterSet chosen = ChooseFormats();
    AdoptNegotiatedFormat(chosen);
    const std::string body = Format(
        "wfd_video_formats: %s\r\nwfd_audio_codecs: %s\r\nwfd_presentation_URL: rtsp://%s/wfd1.0/streamid=0 "
        "none\r\nwfd_client_rtp_ports: RTP/AVP/UDP;unicast %u 0 mode=play\r\n",
        chosen.ParameterValue("WFD_VIDEO_FORMATS").c_str(), chosen.ParameterValue("WFD_AUDIO_CODECS").c_str(),
        localAddress_.c_str(), sink_.FirstRtpPort());
    const std::uint32_t cseq = NextCSeq();
    if (!SendRequest(ParametersRequest("SET_PARAMETER", cseq, body, false), cseq,
                     &RTSPClientSession::handleREPLY_SET_PARAMETER, kReplyTimeoutSeconds))
        return false;
    Log("Source -> Sink - M4 (Set Sink Parameters) sent.\n");
    Log("Selected Best Matching Capabilities:\n");
    Log("   Video (CEA): %s\n", chosen.CeaModeNames().c_str());
    Log("   Video (VESA): %s\n", chosen.VesaModeNames().c_str());
    Log("   Video (HH): %s\n", chosen.HhModeNames().c_str());
    Log("   Audio: %s\n", chosen.AudioModeNames().c_str());
    return true;
}

bool RTSPClientSession::TriggerSetup()
{
    if (GetState() != STATE_SET_SINK_CAPABILITIES) {
        Log("ERROR: triggering setup when not done M4\n");
        return false;
    }
    SetState(STATE_TRIGGER_SETUP);
    const std::uint32_t cseq = NextCSeq();
    if (!SendRequest(ParametersRequest("SET_PARAMETER", cseq, "wfd_trigger_method: SETUP\r\n", false), cseq,
                     &RTSPClientSession::handleREPLY_SET_PARAMETER, kReplyTimeoutSeconds))
        return false;
    Log("Source -> Sink - M5 (Trigger SETUP) sent.\n");
    return true;
}

bool RTSPClientSession::TriggerPlay()
{
    const State state = GetState();
    Log("RTSPClientSession::TriggerPlay(state=%d)\n", state);
    if (state != STATE_PAUSED && state != STATE_SETUP && state != STATE_STANDBY) {
        Log("WARNING: trigger PLAY when not in PAUSED  / SETUP / STANDBY state.  Doing nothing\n");
        return false;
    }
    if (sessionId_ == 0) {
        Log("WARNING: trigger PLAY on incomplete session.  Doing nothing\n");
        return false;
    }
    SetState(STATE_TRIGGER_PLAY);
    return SendTriggeredRequest("wfd_trigger_method: PLAY\r\n", &RTSPClientSession::handleREPLY_SET_PARAMETER);
}

bool RTSPClientSession::TriggerPause()
{
    if (GetState() != STATE_PLAYING) {
        Log("WARNING: trigger PAUSE when not in PLAYING state.  Doing nothing\n");
        return true;
    }
    if (sessionId_ == 0) {
        Log("WARNING: trigger PAUSE on incomplete session.  Doing nothing\n");
        return true;
    }
    SetState(STATE_TRIGGER_PAUSE);
    return SendTriggeredRequest("wfd_trigger_method: PAUSE\r\n", &RTSPClientSession::handleREPLY_SET_PARAMETER);
}

bool RTSPClientSession::TriggerTeardown()
{
    if (sessionId_ == 0 || Terminated()) {
        Log("WARNING: trigger TEARDOWN on incomplete session.  Doing nothing\n");
        return true;
    }
    SetState(STATE_TRIGGER_TEARDOWN);
    return SendTriggeredRequest("wfd_trigger_method: TEARDOWN\r\n", &RTSPClientSession::handleREPLY_SET_PARAMETER);
}

bool RTSPClientSession::SendAVFormatChange()
{
    const WFDParameterSet chosen = ChooseFormats();
    connection_->SetNegotiated(NegotiatedFormatOf(chosen));
    const std::uint64_t timing = static_cast<std::uint64_t>(connection_->active.llAudioChangePTS) * 128 & 0xFFFFFFFFFFull;
    const std::string body = Format("wfd_video_formats: %s\r\nwfd_audio_codecs: %s\r\nwfd_av_format_change_timing: "
                                    "%010llX 0000000000\r\n",
                                    chosen.ParameterValue("WFD_VIDEO_FORMATS").c_str(),
                                    chosen.ParameterValue("WFD_AUDIO_CODECS").c_str(),
                                    static_cast<unsigned long long>(timing));
    const std::uint32_t cseq = NextCSeq();
    SetState(STATE_CHANGE_AV_FORMAT);
    if (!SendRequest(ParametersRequest("SET_PARAMETER", cseq, body, true), cseq,
                     &RTSPClientSession::handleREPLY_SET_PARAMETER, kReplyTimeoutSeconds))
        return false;
    Log("Source -> Sink - M4 (AV Format Change Timing Request) sent.\n");
    return true;
}

bool RTSPClientSession::ChangeTiming()
{
    if (GetState() != STATE_PLAYING) {
        Log("WARNING: ChangeTiming when not in PLAYING state.  Queuing.\n");
        formatChangeQueued_ = true;
        return false;
    }
    return SendAVFormatChange();
}

bool RTSPClientSession::SendStandby()
{
    // The reply may come before the send returns: the state and the CSeq first.
    const std::uint32_t cseq = NextCSeq();
    standbyCSeq_ = cseq;
    framing_.ClearKeepAlive();
    SetState(STATE_STANDBY);
    sinkInStandby_ = true;
    const bool sent = SendRequest(ParametersRequest("SET_PARAMETER", cseq, "wfd_standby\r\n", true), cseq,
                                  &RTSPClientSession::handleREPLY_SET_PARAMETER, kReplyTimeoutSeconds);
    if (sent)
        Log("Source -> Sink - M12 (RSTP Standby) sent.\n\n");
    return sent;
}

bool RTSPClientSession::SendKeepAlive()
{
    const State state = GetState();
    if (state < STATE_SETUP || state > STATE_STANDBY)
        return false;
    const std::uint32_t cseq = NextCSeq();
    return SendRequest(Format("GET_PARAMETER %s RTSP/1.0\r\nCSeq: %u\r\nSession: %8.8x\r\n\r\n", kRequestUri, cseq,
                              sessionId_),
                       cseq, &RTSPClientSession::handleREPLY_GET_PARAMETER, timeoutSeconds_);
}

bool RTSPClientSession::Standby()
{
    if (GetState() != STATE_PLAYING) {
        Log("RTSPClientSession::Standby - WARNING: Standby when not in PLAYING state.  Doing nothing\n");
        return false;
    }
    if (sink_.StandbyResumeCapable()) {
        const MirovaState_e state = connection_->GetCurrentState();
        if (state != MIROVA_STATE_CONNECTED_STREAMING) {
            Log("RTSPClientSession::Standby - WARNING:  m_pConnection->GetCurrentState() = 0x%x.  Doing nothing\n",
                state);
            return false;
        }
        return SendStandby();
    }
    Log("RTSPClientSession::Standby - WARNING: Sink does not support Standby.  Handling internally\n");
    if (!core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START)) {
        Log("RTSPClientSession::Standby() PostChangeState(MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START) failed\n");
        return false;
    }
    SetState(STATE_STANDBY);
    Log("RTSPClientSession::Standby() success\n");
    return true;
}

bool RTSPClientSession::Resume()
{
    if (GetState() != STATE_STANDBY) {
        Log("WARNING: Resume when not in STATE_STANDBY state.  Doing nothing\n");
        return true;
    }
    if (sink_.StandbyResumeCapable())
        return TriggerPlay();
    if (!core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_STREAM_START)) {
        Log("RTSPClientSession::Resume() PostChangeState(MIROVA_STATE_CONNECTED_STREAM_START) failed\n");
        return false;
    }
    Log("RTSPClientSession::Resume() success\n");
    SetState(STATE_PLAYING);
    if (formatChangeQueued_.exchange(false))
        SendAVFormatChange();
    return true;
}

bool RTSPClientSession::RunStreamingCommand(MirovaCommandCode code, MirovaState_e expected)
{
    core_.QueueCommand(code, kStreamWaitMs, 2, 0, 0, connection_->Handle());
    return connection_->WaitForState(expected, kStreamWaitMs, [&] { return Terminated(); });
}

// --- the sink's requests ------------------------------------------------------

int RTSPClientSession::OnCommand(const RTSPRequest& request)
{
    const std::string& method = request.method;
    // A sink that was not told of the standby is answered as while streaming.
    if (GetState() == STATE_STANDBY && sinkInStandby_ && method != "PLAY" && method != "TEARDOWN")
        return SendReply(request.cseq, 406) ? 0 : 1;
    if (method == "OPTIONS") {
        Log("Sink -> Source - M2 (Query Source Options) received.\n");
        return handleCMD_OPTIONS(request);
    }
    if (method == "SET_PARAMETER") {
        Log("Sink -> Source - M10/M11/M12/M13/M14/M15 (SET PARAMETER) received.\n");
        return handleCMD_SET_PARAMETER(request);
    }
    if (method == "SETUP") {
        Log("Sink -> Source - M6 (SETUP) received.\n");
        return handleCMD_SETUP(request);
    }
    if (method == "PLAY") {
        Log("Sink -> Source - M7 (PLAY) received.\n");
        return handleCMD_PLAY(request);
    }
    if (method == "PAUSE") {
        Log("Sink -> Source - M9 (PAUSE) received.\n");
        return handleCMD_PAUSE(request);
    }
    if (method == "TEARDOWN") {
        Log("Sink -> Source - M8 (TEARDOWN) received.\n");
        return handleCMD_TEARDOWN(request);
    }
    Log(method == "GET_PARAMETER" ? "Sink -> Source - M16 (GET PARAMETER) received.\n"
                                  : "Sink -> Source - (UNDEFINED) received.\n");
    return handleCMD_UNKNOWN(request);
}

int RTSPClientSession::handleCMD_OPTIONS(const RTSPRequest& request)
{
    if (GetState() == STATE_QUERY_SINK_OPTIONS)
        SetState(STATE_QUERY_SOURCE_OPTIONS);
    framing_.RemoveRequestTimeout(RTSP_REQUEST_OPTIONS);
    if (!framing_.SendMessage(Format("RTSP/1.0 200 OK\r\nCSeq: %u\r\nPublic: org.wfa.wfd1.0, SETUP, TEARDOWN, PLAY, "
                                     "PAUSE, GET_PARAMETER, SET_PARAMETER\r\n\r\n",
                                     request.cseq)))
        return 1;
    Log("Supported Options:\n");
    for (const char* method : {"SETUP", "TEARDOWN", "PLAY", "PAUSE", "GET_PARAMETER", "SET_PARAMETER"})
        Log("%s\n", method);
    Log("Source -> Sink - M2 RESPONSE (Query Source Options) sent.\n");
    if (GetState() == STATE_QUERY_SOURCE_OPTIONS && !QuerySinkCapabilities())
        return 1;
    return 0;
}

int RTSPClientSession::handleCMD_SETUP(const RTSPRequest& request)
{
    framing_.RemoveRequestTimeout(RTSP_REQUEST_SETUP);
    if (GetState() != STATE_WAIT_SETUP) {
        Log("RTSPClientSession::handleCMD_SETUP() SETUP outside STATE_WAIT_SETUP.  Terminating session\n");
        return 1;
    }
    sessionId_ = NewSessionId();
    connection_->pending.uiRtspSessionID = sessionId_;
    connection_->active.uiRtspSessionID = sessionId_;
    if (sink_.ContentProtectionVersion() != 0 && sink_.ContentProtectionPort() != 0)
        StartHdcp();
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTING_TRANSPORT_INIT);
    if (!connection_->WaitForState(MIROVA_STATE_CONNECTED, kCoreWaitMs, [&] { return Terminated(); })) {
        Log("RTSPClientSession::handleCMD_SETUP() the connection did not reach CONNECTED.  Terminating session\n");
        SendReply(request.cseq, 500, true);
        return 1;
    }
    const int playSeconds = Relay() ? kPlayAfterHdcpSeconds : kRequestTimeoutSeconds;
    framing_.InsertRequestTimeout(RTSP_REQUEST_PLAY, static_cast<std::uint32_t>(playSeconds));
    Log("CMD_SETUP Complete.  Expecting CMD_PLAY in %d seconds...\n", playSeconds);
    SendReply(request.cseq, 200, true, TransportReply(request));
    Log("Source -> Sink - M6 RESPONSE (SETUP) sent.\n");
    SetState(STATE_SETUP);
    Log("RTSPClientSession::handleCMD_SETUP() done\n");
    return 0;
}

void RTSPClientSession::StartHdcp()
{
    if (!(core_.ConfigFlags() & MirovaFlags::kHDCPSupport)) {
        Log("RTSPClientSession::handleCMD_SETUP() HDCP skipped (support disabled)\n");
        return;
    }
    core_.WaitForStateChange(kHdcpStartDelayMs, [&] { return Terminated(); });
    if (Terminated())
        return;
    Log("RTSPClientSession::handleCMD_SETUP() initialize HDCP\n");
    auto relay = std::make_unique<HDCP>(sinkAddress_, sink_.ContentProtectionPort(), connection_->displayId,
                                        static_cast<std::uint32_t>(connection_->adapterIndex));
    std::lock_guard lock(hdcpLock_);
    hdcp_ = std::move(relay);
    // A terminate that came meanwhile did not see the relay.
    if (!Terminated())
        hdcp_->StartSession();
}

int RTSPClientSession::handleCMD_PLAY(const RTSPRequest& request)
{
    const State state = GetState();
    Log("RTSPClientSession::handleCMD_PLAY(state=%d)\n", state);
    framing_.RemoveRequestTimeout(RTSP_REQUEST_PLAY);
    if (state != STATE_PAUSED && state != STATE_SETUP && state != STATE_TRIGGER_PLAY && state != STATE_STANDBY)
        return SendReply(request.cseq, 455) ? 0 : 1;
    bool streaming;
    bool standbyAfter = false;
    if (resumePending_) {
        Log("RTSPClientSession::handleCMD_PLAY() Resume stream\n");
        resumePending_ = false;
        streaming = RunStreamingCommand(CMD_START_STREAMING, MIROVA_STATE_CONNECTED_STREAMING);
    } else if (core_.StreamsWithoutDisplay() || core_.DisplayReady()) {
        Log("RTSPClientSession::handleCMD_PLAY() Change to STREAM_START\n");
        core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_STREAM_START);
        streaming = connection_->WaitForState(MIROVA_STATE_CONNECTED_STREAMING, kStreamWaitMs,
                                              [&] { return Terminated(); });
    } else {
        // The remote display waits for its first mode set: played, then put in standby.
        streaming = true;
        standbyAfter = true;
    }
    if (!streaming) {
        Log("RTSPClientSession::handleCMD_PLAY() the connection did not reach STREAMING\n");
        return SendReply(request.cseq, 500) ? 0 : 1;
    }
    Log("RTSPClientSession::handleCMD_PLAY() Respond OK\n");
    SetState(STATE_PLAYING);
    if (!SendReply(request.cseq, 200))
        Log("RTSPClientSession::handleCMD_PLAY() Error responding OK\n");
    if (standbyAfter && sink_.StandbyResumeCapable()) {
        SendStandby();
        return 0;
    }
    if (standbyAfter) {
        // A sink without standby cannot be told to wait: the session stays,
        // the source waits internally and streams on the resume that the
        // first picture brings.
        Log("RTSPClientSession::handleCMD_PLAY() no picture yet and the sink has no standby: waiting for it\n");
        core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START);
        SetState(STATE_STANDBY);
    }
    if (!framing_.KeepAliveRunning())
        framing_.SendKeepAlive();
    if (formatChangeQueued_.exchange(false))
        SendAVFormatChange();
    return 0;
}

int RTSPClientSession::handleCMD_PAUSE(const RTSPRequest& request)
{
    framing_.RemoveRequestTimeout(RTSP_REQUEST_PAUSE);
    const State state = GetState();
    if (state != STATE_PLAYING && state != STATE_TRIGGER_PAUSE)
        return SendReply(request.cseq, 455) ? 0 : 1;
    if (!RunStreamingCommand(CMD_PAUSE_STREAMING, MIROVA_STATE_CONNECTED_STREAM_PAUSED))
        return SendReply(request.cseq, 500) ? 0 : 1;
    SetState(STATE_PAUSED);
    resumePending_ = true;
    return SendReply(request.cseq, 200) ? 0 : 1;
}

int RTSPClientSession::handleCMD_TEARDOWN(const RTSPRequest& request)
{
    const State state = GetState();
    Log("handleCMD_TEARDOWN(state=%d)\r\n", state);
    if (state == STATE_TRIGGER_TEARDOWN)
        framing_.RemoveRequestTimeout(RTSP_REQUEST_TEARDOWN);
    else
        core_.SetDisconnectReason(MIROVA_DISCONNECT_SINK_REQUEST);
    Log("Source -> Sink - M8 RESPONSE (TEARDOWN) sent.\n");
    SendReply(request.cseq, 200);
    SetState(STATE_TEARDOWN);
    framing_.Stop();
    return 0;
}

int RTSPClientSession::handleCMD_SET_PARAMETER(const RTSPRequest& request)
{
    Log("handleCMD_SET_PARAMETER(state=%d)\r\n", GetState());
    Log("RTSPClientSession::handleCMD_SET_PARAMETER () contentLen=%zu\n", request.body.size());
    RTSPHeaderMap parameters;
    framing_.ParseContentParameters(request.body, parameters);
    if (parameters.contains("WFD_IDR_REQUEST")) {
        Log("Sink -> Source - M13 (IDR REQUEST) received.\n");
        if (GetState() == STATE_STANDBY) {
            // The source's own standby: no picture goes out, and the stream
            // begins again with a key frame at the resume.
            Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST in the source's standby\n");
            return SendReply(request.cseq, 200) ? 0 : 1;
        }
        const std::int64_t now = core_.Clock().NowMs();
        // At most one key frame per kIdrSpacingMs; a request inside it is answered all the same.
        if (idrDeadlineMs_ && now <= *idrDeadlineMs_) {
            Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST ignored\n");
            return SendReply(request.cseq, 200) ? 0 : 1;
        }
        if (core_.RequestKeyFrame(connection_)) {
            Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST success\n");
            idrDeadlineMs_ = now + kIdrSpacingMs;
            Log("Sink -> Source - M13 RESPONSE (IDR REQUEST) sent (OK).\n");
            return SendReply(request.cseq, 200) ? 0 : 1;
        }
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_IDR_REQUEST failed\n");
    } else if (parameters.contains("WFD_STANDBY")) {
        Log("Sink -> Source - M12 (STANDBY) received.\n");
        if (GetState() != STATE_PLAYING) {
            Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY - Invalid RTSP state\n");
            Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (Method Not Valid In This State).\n");
            return SendReply(request.cseq, 455) ? 0 : 1;
        }
        if (!core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START)) {
            Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY - Cannot post Mirova state\n");
            Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (Internal Server Error).\n");
            return SendReply(request.cseq, 500) ? 0 : 1;
        }
        SetState(STATE_STANDBY);
        sinkInStandby_ = true;
        Log("RTSPClientSession::handleCMD_SET_PARAMETER() WFD_STANDBY success\n");
        Log("Sink -> Source - M12 RESPONSE (STANDBY) sent (OK).\n");
        return SendReply(request.cseq, 200) ? 0 : 1;
    } else {
        for (const auto& [name, value] : parameters)
            Log("   Found field: [%s] %s\n", name.c_str(), value.c_str());
    }
    Log("Source -> Sink - M10/M11/M14/M15 RESPONSE (SET PARAMETER) sent (Not Implemented).\n");
    return SendReply(request.cseq, 501) ? 0 : 1;
}

int RTSPClientSession::handleCMD_UNKNOWN(const RTSPRequest& request)
{
    Log("RTSPClientSession::handleCMD_UNKNOWN () contentLen=%zu\n", request.body.size());
    if (!request.body.empty())
        Log("RTSPClientSession::handleCMD_UNKNOWN () content=\"%.1900s\"\n", request.body.c_str());
    return SendReply(request.cseq, 501) ? 0 : 1;
}

// --- the sink's replies -------------------------------------------------------

int RTSPClientSession::ReplyFailed(const RTSPResponse& reply, const char* handler)
{
    Log("RTSPClientSession::%s() refused with status %d\n", handler, reply.status);
    if (std::strcmp(handler, "handleREPLY_OPTIONS") != 0)
        Log("RTSPClientSession::%s() STATUS_FAILURE\n", handler);
    for (const auto& [name, value] : reply.headers)
        Log("Found fields: %s: %s\n", name.c_str(), value.c_str());
    return 1;
}

int RTSPClientSession::handleREPLY_OPTIONS(const RTSPResponse& reply)
{
    if (reply.status != 200)
        return ReplyFailed(reply, "handleREPLY_OPTIONS");
    Log("Sink -> Source - M1 RESPONSE (Query Sink Options) received.\n");
    framing_.InsertRequestTimeout(RTSP_REQUEST_OPTIONS, kRequestTimeoutSeconds);
    const auto publicHeader = reply.headers.find("PUBLIC");
    if (publicHeader != reply.headers.end()) {
        Log("Device reports the following RTSP options:\n");
        for (int option = 0; option < WFDParameterSet::kCapabilityCount; ++option)
            if (publicHeader->second.find(kOptions[option]) != std::string::npos) {
                sink_.SetCapability(option);
                Log("%s\n", kOptionNames[option]);
            }
        if (!sink_.HasCapability(0)) {
            Log("RTSPClientSession::handleREPLY_OPTIONS() the sink does not offer org.wfa.wfd1.0\n");
            return 1;
        }
    }
    return 0;
}

int RTSPClientSession::handleREPLY_GET_PARAMETER(const RTSPResponse& reply)
{
    if (reply.status != 200)
        return ReplyFailed(reply, "handleREPLY_GET_PARAMETER");
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() enter\n");
    Log("Sink -> Source - M3 RESPONSE (Query Sink Capabilities) received.\n");
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() contentLen=%zu\n", reply.body.size());
    RTSPHeaderMap parameters;
    framing_.ParseContentParameters(reply.body, parameters);
    for (const auto& [name, value] : parameters) {
        if (!sink_.SetParameter(name, value))
            Log("   Refused Capability [%s]: %s\n", name.c_str(), sink_.LastRefusal().c_str());
        else
            Log("   Added Capability [%s] %.200s.\n", name.c_str(), value.c_str());
    }
    if (GetState() != STATE_QUERY_SINK_CAPABILITIES)
        return 0;
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() STATE_QUERY_SINK_CAPABILITIES\n");
    if (sink_.I2CPort() != 0) {
        Log("   Sink Capability [wfd_I2C] SUPPORTED.\n");
        if (initializeI2C() && sink_.EdidByteCount() == 0)
            ReadEdidOverI2C();
    } else {
        Log("   Sink Capability [wfd_I2C] NOT SUPPORTED.\n");
    }
    StoreSinkCapabilities();
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() PostChangeState MIROVA_STATE_CONNECTING_LINK_READY\n");
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTING_LINK_READY);
    if (!connection_->WaitForState(MIROVA_STATE_CONNECTING_RESOURCES_READY, kCoreWaitMs, [&] { return Terminated(); }))
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() the connection did not reach RESOURCES_READY\n");
    if (!SetSinkCapabilities()) {
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() setSinkCapabilities failed\n");
        return 1;
    }
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() done\n");
    return 0;
}

void RTSPClientSession::StoreSinkCapabilities()
{
    const std::string manufacturer = sink_.GetSinkInfo("manufacturer");
    const std::string model = sink_.GetSinkInfo("model_name");
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Profile override check for: [%.64s] - [%.64s].\n",
        manufacturer.c_str(), model.c_str());
    Log("   Sink Capability [owd_sink_info]: Sink information: Manufacturer - %.64s, Model - %.64s\n",
        manufacturer.c_str(), model.c_str());
    if (!manufacturer.empty() && core_.Profiles().LoadSinkProfile(manufacturer.c_str(), model.c_str()))
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Profile override successful.\n");
    if (sink_.ApplySinkQuirks(manufacturer, model))
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Successfully applied workarounds for %.64s %.64s.\n",
            manufacturer.c_str(), model.c_str());
    Log("   Sink Capability [wfd_connector_type]: %s\n", sink_.ConnectorTypeName().c_str());
    const size_t edid = std::min<size_t>(sink_.EdidByteCount(), CWDActiveConnection::kMaxEdid);
    std::memset(connection_->edid, 0, sizeof connection_->edid);
    sink_.CopyEdid(connection_->edid, edid);
    connection_->edidLength = static_cast<std::int32_t>(edid);
    if (edid) {
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() EDID received: size=%zu\n", edid);
        Log("   Sink Capability [wfd_display_edid] read %zu bytes.\n", edid);
        // One line per 128-byte block: a log line holds at most 2047 characters.
        for (size_t block = 0; block < edid; block += 128) {
            std::string raw = "      RAW EDID: ";
            for (size_t i = block; i < std::min(edid, block + 128); ++i)
                raw += Format("%02X ", connection_->edid[i]);
            Log("%s\n", raw.c_str());
        }
    } else {
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() no EDID\n");
        Log("   Sink Capability [wfd_display_edid] no EDID found.\n");
    }
    // The display is acquired with the modes the sink's level allows: a
    // driver picks from them.
    const WFDParameterSet::ModeMasks allowed = sink_.LevelAllowedMasks();
    connection_->ceaMask = allowed.cea;
    connection_->vesaMask = allowed.vesa;
    connection_->hhMask = allowed.hh;
    connection_->stereo3dMask = 0;
    connection_->audioMask = sink_.AudioMask();
    Log("   Sink Capability [wfd_video_formats] available formats: CEA Modes - %X   VESA Modes - %X   HH Modes - %X   "
        "Stereo 3D Modes - %X\n",
        connection_->ceaMask, connection_->vesaMask, connection_->hhMask, connection_->stereo3dMask);
    Log("      Decoded CEA: %s\n", sink_.CeaModeNames().c_str());
    Log("      Decoded VESA: %s\n", sink_.VesaModeNames().c_str());
    Log("      Decoded HandHeld: %s\n", sink_.HhModeNames().c_str());
    Log("      Decoded Stereo 3D: %s\n", sink_.Stereo3DModeNames().c_str());
    Log("   Sink Capability [wfd_audio_codecs] available codecs: %X\n", connection_->audioMask);
    Log("      Decoded Audio: %s\n", sink_.AudioModeNames().c_str());
    std::snprintf(connection_->remote.pszIPAddress, sizeof connection_->remote.pszIPAddress, "%s",
                  sinkAddress_.c_str());
    connection_->remote.uiVideoPort = sink_.FirstRtpPort();
}

// --- remote I2C ---------------------------------------------------------------

bool RTSPClientSession::initializeI2C()
{
    const std::uint16_t port = sink_.I2CPort();
    if (port == 0) {
        Log("I2C port is zero, cannot initialize I2C\n");
        return false;
    }
    std::lock_guard lock(i2cLock_);
    i2cPort_ = port;
    if (!i2cSocket_.Create(CWDSocket::kTcp) ||
        !i2cSocket_.ConnectWithin(sinkAddress_.c_str(), port, kI2CConnectWaitMs)) {
        Log("I2C socket connect error/timeout port %d.  Error: %d\n", port, i2cSocket_.LastError());
        i2cSocket_.Close();
        return false;
    }
    i2cSocket_.SetNoDelay();
    return true;
}

void RTSPClientSession::ReadEdidOverI2C()
{
    std::lock_guard lock(i2cLock_);
    if (!i2cSocket_.IsOpen())
        return;
    const std::vector<std::uint8_t> edid = i2c_.ReadEdid();
    Log("RTSPClientSession::ReadEdidOverI2C() read %zu bytes\n", edid.size());
    if (!edid.empty())
        sink_.SetEdid(edid.data(), edid.size());
}

bool RTSPClientSession::TestI2C()
{
    std::lock_guard lock(i2cLock_);
    if (i2cPort_ == 0) {
        Log("TestI2C port is zero, cannot execute read test\n");
        return false;
    }
    if (!i2cSocket_.IsOpen()) {
        Log("TestI2C failed to read EDID.  Error: %d\n", i2cSocket_.LastError());
        return false;
    }
    return i2c_.Test();
}

int RTSPClientSession::handleREPLY_SET_PARAMETER(const RTSPResponse& reply)
{
    const State state = GetState();
    if (reply.status != 200)
        return ReplyFailed(reply, "handleREPLY_SET_PARAMETER");
    Log("RTSPClientSession::handleREPLY_SET_PARAMETER (state=%d)\n", state);
    Log("RTSPClientSession::handleREPLY_SET_PARAMETER () contentLen=%zu\n", reply.body.size());
    switch (state) {
    case STATE_SET_SINK_CAPABILITIES:
        Log("Sink -> Source - M4 RESPONSE (Set Sink Parameters) received.\n");
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_SET_SINK_CAPABILITIES\n");
        return TriggerSetup() ? 0 : 1;
    case STATE_TRIGGER_SETUP:
        Log("Sink -> Source - M5 RESPONSE (Trigger SETUP) received.\n");
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_TRIGGER_SETUP\n");
        SetState(STATE_WAIT_SETUP);
        framing_.InsertRequestTimeout(RTSP_REQUEST_SETUP, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_PLAY:
        framing_.InsertRequestTimeout(RTSP_REQUEST_PLAY, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_PAUSE:
        framing_.InsertRequestTimeout(RTSP_REQUEST_PAUSE, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_TEARDOWN:
        framing_.InsertRequestTimeout(RTSP_REQUEST_TEARDOWN, kRequestTimeoutSeconds);
        return 0;
    case STATE_CHANGE_AV_FORMAT: {
        Log("Sink -> Source - M4 REPONSE (AV Format Change Timing Request) received.\n");
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_CHANGE_AV_FORMAT\n");
        SetState(STATE_PLAYING);
        const MirovaState_e reached = connection_->WaitForStates(
            {MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV, MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME,
             MIROVA_STATE_CONNECTED},
            kFormatChangeWaitMs, [&] { return Terminated(); });
        core_.PostChangeState(connection_, reached == MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV
                                               ? MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE
                                               : MIROVA_STATE_CONNECTED_STREAM_START);
        return 0;
    }
    case STATE_STANDBY: {
        Log("Sink -> Source - M12 RESPONSE (RTSP Standby) received.\n");
        const MirovaState_e current = connection_->GetCurrentState();
        if ((current == MIROVA_STATE_CONNECTED_STREAMING || current == MIROVA_STATE_CONNECTED) &&
            reply.cseq == standbyCSeq_.load())
            core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START);
        else
            Log("RTSPClientSession::handleREPLY_SET_PARAMETER() -  Inconsistent State detected:  RTSP is in "
                "STATE_STANDBY  and  Mirova is in 0x%x\n",
                current);
        return 0;
    }
    default:
        return 0;
    }
}
