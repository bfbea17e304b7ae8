// wdsink: a Wi-Fi Display sink played from a script against a source on
// loopback. Usage: wdsink <port> [script file]; without a script it plays
// M1 to M7 and tears down. Script lines (one step each, '#' comments):
//   play                      M1 to M7, answering at once
//   expect <METHOD> [TRIGGER] the next request from the source
//   reply <status>            answers the last request
//   call <METHOD> [status]    a request and its reply (200 when not given);
//                             requests of the source that come before the
//                             reply (keep-alives) are answered 200
//   standby-capable | edid <hex> | no-wfd
//                             capabilities of the sink, before "play"
//   video <wfd_video_formats value> | audio <wfd_audio_codecs value>
//                             the sink's formats, before "play" (for example
//                             several codecs separated by commas)
//   level <3.1|3.2|4|4.1|4.2|5|5.1|5.2> [<mode, e.g. 1280x720p60>]
//                             before "play": the sink's video formats are those
//                             of that H.264 level, every mode, or the CEA modes
//                             up to the one given
//   hdcp [repeater] [hdcp21] [rtt]
//                             a fake HDCP receiver, announced, before "play"
//   i2c <extension blocks>    an I2C port serving an EDID, announced, before "play"
//   slow <text>               raw text a byte at a time ("\r\n" written as \r\n)
//   close                     closes at once
//   forward <port>            before "play": the sink's RTP port is one of its
//                             own, whose datagrams from the source's port
//                             (the server_port of the SETUP reply) it checks
//                             and sends on to 127.0.0.1:<port> (e.g. a
//                             GStreamer udpsrc); others' it counts as foreign
//   stream <seconds>          answers the source's requests (keep-alives) 200
//                             for that long
// Every exchange is printed with its time, then, with "forward", what the
// RTP held; the exit code is 1 on anything unexpected (RTP that is not
// type 33, whole transport-stream packets, in sequence and continuous among
// it). Numbers (port, statuses, counts) and levels are checked before
// anything is sent: one that is not a whole number in its range, or no
// level, ends the program with 2; a script that cannot be read, with 1.
#include "platform/ProgramStart.h"
#include "tools/wdsink/WDSink.h"
#include "tools/wdsink/WDSinkPeers.h"
#include "tools/wdsink/WDSinkRtp.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Unescape(std::string text)
{
    for (size_t at; (at = text.find("\\r\\n")) != std::string::npos;)
        text.replace(at, 4, "\r\n");
    return text;
}

// The whole text as a decimal number in [min, max].
std::optional<int> NumberIn(const std::string& text, int min, int max)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// The numbers a step needs: its verb, which word (1 or 2), the range, and
// whether the word may be missing.
struct NumberRule {
    const char* verb;
    int word;
    int min, max;
    bool optional;
};
constexpr NumberRule kNumberRules[] = {
    {"reply", 1, 100, 999, false}, {"call", 2, 100, 999, true}, {"i2c", 1, 0, 255, false},
    {"forward", 1, 1, 65535, false}, {"stream", 1, 0, 86400, false},
};

// The first script line whose numbers are wrong, with the reason; nothing when all are good.
std::optional<std::string> CheckScript(const std::vector<std::string>& script)
{
    for (const std::string& line : script) {
        std::istringstream words(line);
        std::string verb, first, second;
        words >> verb >> first >> second;
        if (verb == "level" && !WDSinkCapabilities::VideoFormatsOfLevel(first, second))
            return "\"" + line + "\": no level 3.1, 3.2, 4, 4.1, 4.2, 5, 5.1 or 5.2, or no CEA mode such as 1280x720p60";
        for (const NumberRule& rule : kNumberRules) {
            const std::string& word = rule.word == 1 ? first : second;
            if (verb != rule.verb || (rule.optional && word.empty()) || NumberIn(word, rule.min, rule.max))
                continue;
            return "\"" + line + "\": \"" + word + "\" is not a number from " + std::to_string(rule.min) + " to " +
                   std::to_string(rule.max);
        }
    }
    return std::nullopt;
}

// The side channels a script started; they serve until the end.
struct Peers {
    std::unique_ptr<WDHdcpReceiver> hdcp;
    std::unique_ptr<WDI2CPort> i2c;
    std::unique_ptr<WDRtpForwarder> rtp;
};

bool StartHdcp(WDSink& sink, Peers& peers, std::istringstream& words)
{
    WDHdcpScript script;
    for (std::string option; words >> option;) {
        script.repeater = script.repeater || option == "repeater";
        script.hdcp21 = script.hdcp21 || option == "hdcp21";
        script.rtt = script.rtt || option == "rtt";
    }
    peers.hdcp = std::make_unique<WDHdcpReceiver>(script);
    if (!peers.hdcp->Start())
        return false;
    sink.capabilities.contentProtection = "HDCP2.1 port=" + std::to_string(peers.hdcp->Port());
    return true;
}

bool StartI2C(WDSink& sink, Peers& peers, const std::string& blocks)
{
    peers.i2c = std::make_unique<WDI2CPort>(WDI2CScript{WDI2CPort::MakeEdid(*NumberIn(blocks, 0, 255))});
    if (!peers.i2c->Start())
        return false;
    sink.capabilities.i2c = std::to_string(peers.i2c->Port());
    sink.capabilities.edid = "none";
    return true;
}

bool StartForwarding(WDSink& sink, Peers& peers, const std::string& port)
{
    peers.rtp = std::make_unique<WDRtpForwarder>(static_cast<std::uint16_t>(*NumberIn(port, 1, 65535)));
    if (!peers.rtp->Started())
        return false;
    sink.ReceiveRtpWith(*peers.rtp);
    return true;
}

bool Step(WDSink& sink, Peers& peers, const std::string& line, std::optional<WDSinkMessage>& last)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "hdcp")
        return StartHdcp(sink, peers, words);
    std::string first, second;
    words >> first >> second;
    if (verb.empty() || verb.front() == '#')
        return true;
    if (verb == "play")
        return sink.PlayThrough();
    if (verb == "expect")
        return (last = sink.Expect(first, second)).has_value();
    if (verb == "reply")
        return last && sink.Reply(last->cseq, *NumberIn(first, 100, 999));
    if (verb == "call") {
        const auto reply = sink.Call(first);
        return reply && reply->status == (second.empty() ? 200 : *NumberIn(second, 100, 999));
    }
    if (verb == "video" || verb == "audio") {
        // The rest of the line after the verb and one blank.
        const std::string value = line.substr(std::min(line.size(), line.find(verb) + verb.size() + 1));
        (verb == "video" ? sink.capabilities.videoFormats : sink.capabilities.audioCodecs) = value;
        return true;
    }
    if (verb == "level")
        return (sink.capabilities.videoFormats = *WDSinkCapabilities::VideoFormatsOfLevel(first, second)), true;
    if (verb == "standby-capable")
        return (sink.capabilities.standby = "supported"), true;
    if (verb == "edid")
        return (sink.capabilities.edid = "1 " + first), true;
    if (verb == "no-wfd")
        return (sink.publicOptions = "SET_PARAMETER, GET_PARAMETER"), true;
    if (verb == "slow")
        return sink.SendRaw(Unescape(line.substr(5)), true);
    if (verb == "i2c")
        return StartI2C(sink, peers, first);
    if (verb == "close")
        return sink.Close(), true;
    if (verb == "forward")
        return StartForwarding(sink, peers, first);
    if (verb == "stream")
        return sink.AnswerFor(*NumberIn(first, 0, 86400) * 1000);
    std::cerr << "wdsink: unknown step \"" << verb << "\"\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: wdsink <port> [script]\n"
                              "A Wi-Fi Display sink against the source at 127.0.0.1:<port>; without a script it\n"
                              "plays M1 to M7 and tears down.\n";
    if (const auto help = Platform::StartProgram(argc, argv, usage))
        return *help;
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    WDSink sink;
    std::vector<std::string> script = {"play", "call TEARDOWN"};
    if (argc > 2) {
        std::ifstream file(argv[2]);
        if (!file) {
            std::cerr << "wdsink: cannot read " << argv[2] << "\n";
            return 1;
        }
        script.clear();
        for (std::string line; std::getline(file, line);)
            script.push_back(line);
    }
    const auto port = NumberIn(argv[1], 1, 65535);
    if (!port) {
        std::cerr << "wdsink: the port must be a number from 1 to 65535, not \"" << argv[1] << "\"\n";
        return 2;
    }
    if (const auto wrong = CheckScript(script)) {
        std::cerr << "wdsink: " << *wrong << "\n";
        return 2;
    }
    bool ok = sink.Connect(static_cast<std::uint16_t>(*port), 10000);
    std::optional<WDSinkMessage> last;
    Peers peers;
    for (size_t i = 0; ok && i < script.size(); ++i)
        ok = Step(sink, peers, script[i], last);
    for (const std::string& line : sink.Log())
        std::cout << line << "\n";
    if (peers.rtp) {
        const WDRtpFigures rtp = peers.rtp->Figures();
        std::cout << rtp.Describe() << "\n";
        ok = ok && rtp.Clean();
    }
    return ok && !sink.Failed() ? 0 : 1;
}
