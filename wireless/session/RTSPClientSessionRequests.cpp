#include "wireless/session/RTSPClientSession.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// The source's requests: M1, M3, M4 with the choice of the formats, the M5
// triggers, the format change and the standby (M12), and the source's own
// standby and resume.

namespace {

// Audio format words (codec, rate, sample size and channel codes) and the
// H.264 level_idc of each bit of a Wi-Fi Display level mask.
constexpr std::uint32_t kLpcm48k = 0x1241;
constexpr std::uint32_t kLpcm44k = 0x1221;
constexpr std::uint32_t kAudioTypeAac = 2;
constexpr std::uint32_t kAudioTypeAc3 = 3;
constexpr std::uint32_t kLevelIdc[] = {31, 32, 40, 41, 42, 50, 51, 52};
constexpr std::uint32_t kProfileIdcBaseline = 66;
constexpr std::uint32_t kProfileIdcHigh = 100;

// The encoder's terms for the one video and one audio mode of a chosen set,
// with the desktop the picture shows.
WDNegotiatedFormat NegotiatedFormatOf(const WFDParameterSet& chosen, const WFDVideoPreference& desktop)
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
    // The desktop keeps its proportions in the mode (bars where the shapes
    // differ); the samples of a standard-definition mode are not square.
    const WFDSampleAspect sample = WFDParameterSet::SampleAspect(
        {format.width, format.height, format.frameRate, true}, desktop.width, desktop.height);
    format.sampleAspectWidth = sample.width;
    format.sampleAspectHeight = sample.height;
    format.viewWidth = desktop.width;
    format.viewHeight = desktop.height;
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

} // namespace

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

WFDVideoPreference RTSPClientSession::VideoPreference() const
{
    // The picture is the desktop's the remote display mirrors, whatever the
    // sink's level allows; without one known (no remote display, or its
    // owner tells none), the encoding target.
    const MirovaConnectionConfig_t& config = connection_->active;
    const CWDActiveConnection::Desktop& desktop = connection_->desktop;
    const bool mirrored = desktop.Known();
    const std::uint64_t numerator = mirrored ? desktop.fpsNumerator : config.uiTargetFPSNumerator;
    const std::uint64_t denominator = mirrored ? desktop.fpsDenominator : config.uiTargetFPSDenominator;
    WFDVideoPreference video;
    video.width = mirrored ? desktop.width : config.uiTargetWidth;
    video.height = mirrored ? desktop.height : config.uiTargetHeight;
    // A display's timing is seldom a whole rate (1024x768 at 60.004 Hz,
    // 1920x1080 at 50.02 Hz): rounded up, it would fall out of its cadence
    // family (61, 51 Hz), so the desktop's rate is the nearest whole hertz.
    // The configured target's is rounded up.
    const std::uint64_t rounding = mirrored ? denominator / 2 : denominator - 1;
    video.frameRate = denominator ? static_cast<std::uint32_t>((numerator + rounding) / denominator) : 60;
    video.progressive = config.uiInterlaced == 0;
    return video;
}

WFDParameterSet RTSPClientSession::ChooseFormats() const
{
    const MirovaConnectionConfig_t& config = connection_->active;
    const WFDVideoPreference video = VideoPreference();
    // The modes the display is never set to are no choice.
    WFDParameterSet sink = sink_;
    sink.RemoveVideoModes({core_.CeaModesNotDriven(), 0, 0});
    // Without a configured codec, what the sink and the encoder share: 48 kHz
    // LPCM, stereo AAC, 44.1 kHz LPCM; with nothing shared no audio.
    std::vector<WFDAudioPreference> audio;
    if (config.uiAudioCodec == 0)
        audio = {{1, 2, 48000, 16}, {2, 2, 48000, 16}, {1, 2, 44100, 16}};
    else
        audio = {{config.uiAudioCodec, config.uiAudioNumChannels, config.uiAudioSampleRate, config.uiAudioSampleSize}};
    WFDParameterSet chosen;
    for (const WFDAudioPreference& preference : audio) {
        chosen = WFDParameterSet::Intersect(sink, source_, video, preference);
        if (!chosen.AudioCodecs().empty())
            break;
    }
    return chosen;
}

void RTSPClientSession::AdoptNegotiatedFormat(const WFDParameterSet& chosen)
{
    const WDNegotiatedFormat format = NegotiatedFormatOf(chosen, VideoPreference());
    connection_->SetNegotiated(format);
    Log("RTSPClientSession::SetSinkCapabilities() negotiated %ux%u@%u profile_idc=%u level_idc=%u audio=0x%X, "
        "showing %ux%u with samples of %u:%u\n",
        format.width, format.height, format.frameRate, format.profileIdc, format.levelIdc, format.audioFormat,
        format.viewWidth, format.viewHeight, format.sampleAspectWidth, format.sampleAspectHeight);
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
    // The display's rate to the nearest hertz: DMT's 1280x1024 at 60.02 Hz
    // is the mode of 60 Hz it was set to.
    const auto driven = [&] {
        const MirovaConnectionConfig_t& config = connection_->active;
        const std::uint64_t d = config.uiTargetFPSDenominator;
        const auto rate = static_cast<std::uint32_t>(d ? (config.uiTargetFPSNumerator + d / 2) / d : 0);
        return WFDMode{config.uiTargetWidth, config.uiTargetHeight, rate, true};
    };
    const WFDMode told{format.width, format.height, format.frameRate, true};
    const WFDMode before = driven();
    if (before == told)
        return;
    // The display picked a mode of its own among the sink's: it is set to
    // the one M4 names.
    Log("RTSPClientSession::SetSinkCapabilities() the display drives %ux%u@%u, M4 names %ux%u@%u: the display is "
        "set to M4's mode\n",
        before.width, before.height, before.frameRate, told.width, told.height, told.frameRate);
    const WFDH264Codec& codec = chosen.H264Codecs().front();
    if (!core_.SetDisplayMode(connection_, codec.cea, codec.vesa, codec.hh))
        Log("RTSPClientSession::SetSinkCapabilities() the display could not be set to M4's mode\n");
    const WFDMode after = driven();
    if (after == told)
        return;
    // The sink expects the mode M4 named: the encoder takes it whatever the
    // display drives.
    Log("RTSPClientSession::SetSinkCapabilities() FAULT: the display drives %ux%u@%u, M4 sets %ux%u@%u\n",
        after.width, after.height, after.frameRate, told.width, told.height, told.frameRate);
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
    // The display is set to the new mode before the sink hears of it, as
    // for the first M4: the encoder starts again once the sink agrees.
    AdoptNegotiatedFormat(chosen);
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
    if (GetState() == STATE_PAUSED) {
        // The sink is told now, not at its PLAY, which starts the new format.
        formatChangeWhilePaused_ = true;
        if (SendAVFormatChange())
            return true;
        formatChangeWhilePaused_ = false;
        return false;
    }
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
    if (const State state = GetState(); state != STATE_STANDBY) {
        // The display's first picture wakes a session that never went to
        // standby (a normal start): nothing to resume.
        Log("RTSPClientSession::Resume() not in standby (state %d): nothing to resume\n", state);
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
