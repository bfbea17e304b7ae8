#pragma once
// A Wi-Fi Display sink played from code or a script: it connects to a
// source's RTSP port, reads the source's requests and replies, answers them
// with chosen capability bodies, sends its own requests, and can misbehave
// (silence, a byte at a time, oversize, a wrong CSeq, an abrupt close).
// Every exchange is logged with its time since the start.
#include "wireless/common/CWDSocket.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct WDSinkMessage {
    bool reply = false;
    std::string method; // requests
    int status = 0;     // replies
    std::uint32_t cseq = 0;
    std::map<std::string, std::string> headers; // upper-cased names
    std::string body;

    std::string Header(const std::string& name) const;
    // The trigger word of a SET_PARAMETER ("SETUP", "PLAY", ...), or empty.
    std::string Trigger() const;
};

// What the sink answers to the source's capability query.
struct WDSinkCapabilities {
    std::string videoFormats = "00 00 02 10 0001FFFF 1FFFFFFF 00000FFF 00 0000 0000 00 none none";
    std::string audioCodecs = "LPCM 00000003 00, AAC 00000007 00";
    std::string edid = "none";
    std::string rtpPorts = "RTP/AVP/UDP;unicast 19000 0 mode=play";
    std::string contentProtection = "none";
    std::string i2c = "none";
    std::string standby = "none";
    std::string connectorType = "05";
    std::string sinkInfo = "manufacturer=Acme;model_name=Panel";

    std::string Body() const;
    // The wfd_video_formats of a sink of one H.264 level ("3.1", "3.2", "4",
    // "4.1", "4.2", "5", "5.1", "5.2", high profile) that offers every CEA, VESA and handheld
    // mode, or with upTo ("1280x720p60", a CEA mode) the CEA modes up to
    // that one alone; nothing for a level or mode there is none of.
    static std::optional<std::string> VideoFormatsOfLevel(const std::string& level, const std::string& upTo = {});
};

class WDRtpForwarder;

class WDSink {
public:
    WDSink();

    // Connects to the source at 127.0.0.1:port, retrying until timeoutMs;
    // from the local address given, if any (another loopback address).
    bool Connect(std::uint16_t port, int timeoutMs, const char* from = nullptr);
    // The next message within timeoutMs (nothing when the source closed,
    // the time ran out or the text is not RTSP).
    std::optional<WDSinkMessage> Read(int timeoutMs);
    // The next message, which must be a request of this method (and
    // trigger, when given); nothing otherwise (logged).
    std::optional<WDSinkMessage> Expect(const std::string& method, const std::string& trigger = {},
                                        int timeoutMs = 10000);
    bool Reply(std::uint32_t cseq, int status, const std::string& headers = {}, const std::string& body = {});
    // A request with the next CSeq; returns the CSeq.
    std::uint32_t Request(const std::string& method, const std::string& body = {}, const std::string& headers = {});
    // A request, then its reply within timeoutMs. Requests of the source
    // that come meanwhile (its keep-alives) are answered 200 and the wait
    // goes on; nothing when no reply came in time, the source closed or a
    // reply with another CSeq came.
    std::optional<WDSinkMessage> Call(const std::string& method, const std::string& body = {},
                                      int timeoutMs = 10000);
    // Raw text, all at once or byte by byte.
    bool SendRaw(const std::string& text, bool byteByByte = false);
    void Close();

    // M1 answered and M2 asked: the source's capability query (M3), not
    // answered yet; nothing when the source did otherwise.
    std::optional<WDSinkMessage> UpToCapabilityQuery(int timeoutMs = 10000);
    // M1 to M7 as a sink that answers at once: true once PLAY is answered 200.
    bool PlayThrough(int timeoutMs = 10000);
    // Answers every request of the source 200 (its keep-alives) for the
    // time given; false when the source closed meanwhile.
    bool AnswerFor(int milliseconds);

    WDSinkCapabilities capabilities;
    std::string publicOptions = "org.wfa.wfd1.0, SET_PARAMETER, GET_PARAMETER";
    // The client_port text of the SETUP's Transport (empty: the RTP port of
    // the capabilities).
    std::string setupPorts;
    // The whole Transport of the SETUP (empty: RTP over UDP to those ports).
    std::string setupTransport;
    // The session identifier the source gave at SETUP.
    std::string session;
    // What PlayThrough was told: the body of M4 and the Transport of the SETUP reply.
    std::string setParameters;
    std::string transport;
    // The source's RTP port: the server_port of the SETUP reply's Transport.
    std::optional<std::uint16_t> ServerRtpPort() const;
    // Announces the forwarder's port as the sink's RTP port, and names the
    // source to it once the SETUP reply is in, before PlayThrough sends PLAY.
    void ReceiveRtpWith(WDRtpForwarder& rtp);
    const std::vector<std::string>& Log() const { return log_; }
    // Something unexpected happened.
    bool Failed() const { return failed_; }

private:
    WDRtpForwarder* rtp_ = nullptr;
    void Note(const char* direction, const std::string& text);
    bool Fail(const std::string& why);
    bool ReadLine(std::string& line, int timeoutMs);
    bool ReadBytes(std::string& bytes, size_t count, int timeoutMs);
    std::optional<WDSinkMessage> AwaitReply(std::uint32_t cseq, const std::string& method, int timeoutMs);

    CWDSocket socket_;
    std::string buffer_;
    std::uint32_t cseq_ = 1;
    std::vector<std::string> log_;
    bool failed_ = false;
    std::chrono::steady_clock::time_point start_;
};
