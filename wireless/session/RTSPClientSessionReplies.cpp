/*
 * Moves the session on with each reply of the sink: M1's options, M3's capabilities, and the
 * answers to SET_PARAMETER, which are told apart by the session state alone. The M3 reply does the
 * most work: its parameters go into sink_, a missing EDID may be read over I2C, the result is
 * copied into the connection, and M4 follows after a wait for the core's resources. An answer to a
 * trigger only starts a deadline, as the sink's own request has still to come. Handlers return 0
 * to go on and 1 on failure.
 */
#include "wireless/session/RTSPClientSession.h"

#include "wireless/common/CWDProfileManager.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The sink's replies to the source's requests, what M3 tells of the sink,
// and the remote I2C channel it names.

namespace {

// The sink's RTSP options, in the order of the capability flags.
constexpr const char* kOptions[] = {"org.wfa.wfd1.0", "SET_PARAMETER", "GET_PARAMETER", "SETUP",
                                    "PLAY",           "PAUSE",         "TEARDOWN",      "DESCRIBE",
                                    "ANNOUNCE",       "REDIRECT",      "RECORD"};
// How each option found in the sink's Public header is logged.
constexpr const char* kOptionNames[] = {"WFA WFD 1.0", "SET PARAMETER", "GET PARAMETER", "SETUP",
                                        "PLAY",        "PAUSE",         "TEARDOWN",      "DESCRIBE",
                                        "ANNOUNCE",    "REDIRECT",      "RECORD"};

} // namespace

// --- the sink's replies -------------------------------------------------------

int RTSPClientSession::ReplyFailed(const RTSPResponse& reply, const char* handler)
{
    Log("RTSPClientSession::%s() refused with status %d\n", handler, reply.status);
    if (std::strcmp(handler, "handleREPLY_OPTIONS") != 0)
        Log("RTSPClientSession::%s() STATUS_FAILURE\n", handler);
    for (const auto& [name, value] : reply.headers)
        Log("Found fields: %s: %s\n", name.c_str(), value.c_str());
    // The reply handlers return this value as their own, so any status other than 200 counts as a
    // failure of the session.
    return 1;
}

// Records which RTSP methods the sink offers and starts the wait for the sink's own OPTIONS.
int RTSPClientSession::handleREPLY_OPTIONS(const RTSPResponse& reply)
{
    if (reply.status != 200)
        return ReplyFailed(reply, "handleREPLY_OPTIONS");
    Log("Sink -> Source - M1 RESPONSE (Query Sink Options) received.\n");
    // The sink's M2 has to arrive within kRequestTimeoutSeconds; handleCMD_OPTIONS removes the
    // deadline.
    framing_.InsertRequestTimeout(RTSP_REQUEST_OPTIONS, kRequestTimeoutSeconds);
    const auto publicHeader = reply.headers.find("PUBLIC");
    // A reply without a Public header is accepted with no capability recorded. A header that is
    // present must name org.wfa.wfd1.0, or the session fails.
    if (publicHeader != reply.headers.end()) {
        Log("Device reports the following RTSP options:\n");
        // The index is at once the capability number and the position in kOptions and
        // kOptionNames, so the two tables must keep the same order and hold at least
        // kCapabilityCount entries.
        for (int option = 0; option < WFDParameterSet::kCapabilityCount; ++option)
            if (publicHeader->second.find(kOptions[option]) != std::string::npos) {
                sink_.SetCapability(option);
                Log("%s\n", kOptionNames[option]);
            }
        // Capability 0 is the first entry of kOptions, org.wfa.wfd1.0.
        if (!sink_.HasCapability(0)) {
            Log("RTSPClientSession::handleREPLY_OPTIONS() the sink does not offer org.wfa.wfd1.0\n");
            return 1;
        }
    }
    return 0;
}

// Stores what the sink reports and, during the M3 exchange, prepares the connection and sends M4.
// It blocks while it connects to the I2C port and while the core gets its resources ready.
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
        // A refused parameter is logged and skipped; the others are still stored, so one bad value
        // does not fail the reply.
        if (!sink_.SetParameter(name, value))
            Log("   Refused Capability [%s]: %s\n", name.c_str(), sink_.LastRefusal().c_str());
        else
            Log("   Added Capability [%s] %.200s.\n", name.c_str(), value.c_str());
    }
    // Outside the M3 exchange the reply only updates sink_; the connection is not prepared a
    // second time.
    if (GetState() != STATE_QUERY_SINK_CAPABILITIES)
        return 0;
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() STATE_QUERY_SINK_CAPABILITIES\n");
    // A sink that names no RTP port would be streamed to nowhere.
    if (sink_.FirstRtpPort() == 0) {
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() the sink names no RTP port to stream to "
            "(wfd_client_rtp_ports).  Terminating session\n");
        // The reason is recorded before the return of 1 that fails the session.
        core_.SetDisconnectReason(MIROVA_DISCONNECT_CONNECT_FAILURE);
        return 1;
    }
    if (sink_.I2CPort() != 0) {
        Log("   Sink Capability [wfd_I2C] SUPPORTED.\n");
        // The channel is opened even when M3 already brought an EDID, because TestI2C uses it
        // later; the EDID is read only when it is missing. A failed connect does not fail the
        // session.
        if (initializeI2C() && sink_.EdidByteCount() == 0)
            ReadEdidOverI2C();
    } else {
        Log("   Sink Capability [wfd_I2C] NOT SUPPORTED.\n");
    }
    // Comes after the I2C read, so that an EDID found there is copied too, and before LINK_READY
    // is requested, so that the connection is filled in by then.
    StoreSinkCapabilities();
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() PostChangeState MIROVA_STATE_CONNECTING_LINK_READY\n");
    core_.PostChangeState(connection_, MIROVA_STATE_CONNECTING_LINK_READY);
    // Missing RESOURCES_READY is only logged, and M4 is still attempted; it is SetSinkCapabilities
    // that decides whether the session goes on.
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
    // Runs first, so that the EDID, modes and port below are taken from sink_ after the quirks
    // have been applied to it.
    ApplySinkProfile();
    Log("   Sink Capability [wfd_connector_type]: %s\n", sink_.ConnectorTypeName().c_str());
    StoreSinkEdid();
    StoreSinkModes();
    // snprintf cuts an address that is too long and always ends the text with a zero.
    std::snprintf(connection_->remote.pszIPAddress, sizeof connection_->remote.pszIPAddress, "%s",
                  sinkAddress_.c_str());
    // A first value only: handleCMD_SETUP overwrites it with the port chosen at SETUP.
    connection_->remote.uiVideoPort = sink_.FirstRtpPort();
}

void RTSPClientSession::ApplySinkProfile()
{
    const std::string manufacturer = sink_.GetSinkInfo("manufacturer");
    const std::string model = sink_.GetSinkInfo("model_name");
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Profile override check for: [%.64s] - [%.64s].\n",
        manufacturer.c_str(), model.c_str());
    Log("   Sink Capability [owd_sink_info]: Sink information: Manufacturer - %.64s, Model - %.64s\n",
        manufacturer.c_str(), model.c_str());
    // Without a manufacturer no profile is looked up, whereas the quirks below are tried even with
    // empty names.
    if (!manufacturer.empty() && core_.Profiles().LoadSinkProfile(manufacturer.c_str(), model.c_str()))
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Profile override successful.\n");
    if (sink_.ApplySinkQuirks(manufacturer, model))
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() Successfully applied workarounds for %.64s %.64s.\n",
            manufacturer.c_str(), model.c_str());
}

void RTSPClientSession::StoreSinkEdid()
{
    // The length is limited to kMaxEdid; the copy and edidLength both use the limited value.
    const size_t edid = std::min<size_t>(sink_.EdidByteCount(), CWDActiveConnection::kMaxEdid);
    // Cleared first, so that no bytes of an earlier, longer EDID remain behind a shorter one.
    std::memset(connection_->edid, 0, sizeof connection_->edid);
    sink_.CopyEdid(connection_->edid, edid);
    connection_->edidLength = static_cast<std::int32_t>(edid);
    if (!edid) {
        Log("RTSPClientSession::handleREPLY_GET_PARAMETER() no EDID\n");
        Log("   Sink Capability [wfd_display_edid] no EDID found.\n");
        return;
    }
    Log("RTSPClientSession::handleREPLY_GET_PARAMETER() EDID received: size=%zu\n", edid);
    Log("   Sink Capability [wfd_display_edid] read %zu bytes.\n", edid);
    // One line per 128-byte block: a log line holds at most 2047 characters.
    for (size_t block = 0; block < edid; block += 128) {
        // A 256-byte EDID gives two lines of 16 + 128 * 3 = 400 characters. The inner std::min
        // ends the last line early when the size is no multiple of 128.
        std::string raw = "      RAW EDID: ";
        for (size_t i = block; i < std::min(edid, block + 128); ++i)
            raw += Format("%02X ", connection_->edid[i]);
        Log("%s\n", raw.c_str());
    }
}

void RTSPClientSession::StoreSinkModes()
{
    // The display is acquired with the modes the sink's level allows: a
    // driver picks from them.
    const WFDParameterSet::ModeMasks allowed = sink_.LevelAllowedMasks();
    connection_->ceaMask = allowed.cea;
    connection_->vesaMask = allowed.vesa;
    connection_->hhMask = allowed.hh;
    // No stereo mode is passed to the connection, whatever the sink reports; the names logged
    // below are still the sink's.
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
}

// --- remote I2C ---------------------------------------------------------------

bool RTSPClientSession::initializeI2C()
{
    const std::uint16_t port = sink_.I2CPort();
    if (port == 0) {
        Log("I2C port is zero, cannot initialize I2C\n");
        return false;
    }
    // Held during the connect, for up to kI2CConnectWaitMs, so a TestI2C called meanwhile waits
    // for the outcome.
    std::lock_guard lock(i2cLock_);
    // Kept even when the connect fails, which lets TestI2C tell a sink without an I2C port from a
    // channel that is not open.
    i2cPort_ = port;
    if (!i2cSocket_.Create(CWDSocket::kTcp) ||
        !i2cSocket_.ConnectWithin(sinkAddress_.c_str(), port, kI2CConnectWaitMs)) {
        Log("I2C socket connect error/timeout port %d.  Error: %d\n", port, i2cSocket_.LastError());
        // The error is logged before Close, and closing a half-made socket makes the later IsOpen
        // checks turn away.
        i2cSocket_.Close();
        return false;
    }
    // Small writes then go out at once instead of being held back by TCP to be joined with later
    // ones.
    i2cSocket_.SetNoDelay();
    return true;
}

void RTSPClientSession::ReadEdidOverI2C()
{
    // initializeI2C has released the lock by now and std::mutex is not recursive, so it is taken
    // afresh and the socket checked again.
    std::lock_guard lock(i2cLock_);
    if (!i2cSocket_.IsOpen())
        return;
    const std::vector<std::uint8_t> edid = i2c_.ReadEdid();
    Log("RTSPClientSession::ReadEdidOverI2C() read %zu bytes\n", edid.size());
    // An empty read leaves sink_ without an EDID, and StoreSinkEdid then records a length of 0.
    if (!edid.empty())
        sink_.SetEdid(edid.data(), edid.size());
}

bool RTSPClientSession::TestI2C()
{
    // Keeps the test from mixing its traffic with an EDID read on the same socket.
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

// The reply does not say which request it answers, so the state at its arrival decides.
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
        // The sink has accepted the formats of M4, so the source now asks it to send SETUP.
        return TriggerSetup() ? 0 : 1;
    case STATE_TRIGGER_SETUP:
        Log("Sink -> Source - M5 RESPONSE (Trigger SETUP) received.\n");
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_TRIGGER_SETUP\n");
        SetState(STATE_WAIT_SETUP);
        // The answer to the trigger is not yet the SETUP: the sink has kRequestTimeoutSeconds to
        // send it, and handleCMD_SETUP removes the deadline.
        framing_.InsertRequestTimeout(RTSP_REQUEST_SETUP, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_PLAY:
        // If the sink's PLAY was handled before this answer, the state is already STATE_PLAYING,
        // and the default case sets no deadline that nothing would remove.
        framing_.InsertRequestTimeout(RTSP_REQUEST_PLAY, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_PAUSE:
        framing_.InsertRequestTimeout(RTSP_REQUEST_PAUSE, kRequestTimeoutSeconds);
        return 0;
    case STATE_TRIGGER_TEARDOWN:
        framing_.InsertRequestTimeout(RTSP_REQUEST_TEARDOWN, kRequestTimeoutSeconds);
        return 0;
    case STATE_CHANGE_AV_FORMAT:
        return FinishFormatChange();
    case STATE_STANDBY:
        return OnStandbyReply(reply);
    default:
        return 0;
    }
}

int RTSPClientSession::FinishFormatChange()
{
    Log("Sink -> Source - M4 REPONSE (AV Format Change Timing Request) received.\n");
    Log("RTSPClientSession::handleREPLY_SET_PARAMETER() STATE_CHANGE_AV_FORMAT\n");
    // Reads and clears the flag in one step, so it applies to this format change alone. No
    // connection state is requested here, since a paused sink gets no stream before its PLAY.
    if (formatChangeWhilePaused_.exchange(false)) {
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() the sink is paused: the new format starts at its PLAY\n");
        SetState(STATE_PAUSED);
        return 0;
    }
    SetState(STATE_PLAYING);
    // The core may still be reconfiguring when the sink answers, so one of three states is awaited
    // for up to kFormatChangeWaitMs.
    const MirovaState_e reached = connection_->WaitForStates(
        {MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV, MIROVA_STATE_CONNECTED_RECONFIG_WAIT_FOR_RESUME,
         MIROVA_STATE_CONNECTED},
        kFormatChangeWaitMs, [&] { return Terminated(); });
    // Only a connection waiting for its audio is asked to unmute. Each other result, a timeout
    // included, leads to STREAM_START.
    core_.PostChangeState(connection_, reached == MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_WAIT_RECV
                                           ? MIROVA_STATE_CONNECTED_RECONFIG_AUDIO_UNMUTE
                                           : MIROVA_STATE_CONNECTED_STREAM_START);
    return 0;
}

int RTSPClientSession::OnStandbyReply(const RTSPResponse& reply)
{
    Log("Sink -> Source - M12 RESPONSE (RTSP Standby) received.\n");
    const MirovaState_e current = connection_->GetCurrentState();
    // CONNECTED is accepted too: when PLAY came before the first picture, the stream was not
    // started and the connection is still in that state. The CSeq test keeps the answer to another
    // request from being taken for the one to the standby.
    if ((current == MIROVA_STATE_CONNECTED_STREAMING || current == MIROVA_STATE_CONNECTED) &&
        reply.cseq == standbyCSeq_.load())
        core_.PostChangeState(connection_, MIROVA_STATE_CONNECTED_SOURCE_DISABLED_START);
    else
        Log("RTSPClientSession::handleREPLY_SET_PARAMETER() -  Inconsistent State detected:  RTSP is in "
            "STATE_STANDBY  and  Mirova is in 0x%x\n",
            current);
    // A mismatch is only logged; the session stays up and no connection state is requested.
    return 0;
}
