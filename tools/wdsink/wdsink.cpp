// wdsink: a Wi-Fi Display sink played from a script against a source on
// loopback. Usage: wdsink <port> [script file]; without a script it plays
// M1 to M7 and tears down. Script lines (one step each, '#' comments):
//   play                      M1 to M7, answering at once
//   expect <METHOD> [TRIGGER] the next request from the source
//   reply <status>            answers the last request
//   call <METHOD> [status]    a request and its reply (200 when not given)
//   standby-capable | edid <hex> | no-wfd
//                             capabilities of the sink, before "play"
//   slow <text>               raw text a byte at a time ("\r\n" written as \r\n)
//   close                     closes at once
// Every exchange is printed with its time; the exit code is 1 on anything
// unexpected.
#include "tools/wdsink/WDSink.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string Unescape(std::string text)
{
    for (size_t at; (at = text.find("\\r\\n")) != std::string::npos;)
        text.replace(at, 4, "\r\n");
    return text;
}

bool Step(WDSink& sink, const std::string& line, std::optional<WDSinkMessage>& last)
{
    std::istringstream words(line);
    std::string verb, first, second;
    words >> verb >> first >> second;
    if (verb.empty() || verb.front() == '#')
        return true;
    if (verb == "play")
        return sink.PlayThrough();
    if (verb == "expect")
        return (last = sink.Expect(first, second)).has_value();
    if (verb == "reply")
        return last && sink.Reply(last->cseq, std::stoi(first));
    if (verb == "call") {
        const auto reply = sink.Call(first);
        return reply && reply->status == (second.empty() ? 200 : std::stoi(second));
    }
    if (verb == "standby-capable")
        return (sink.capabilities.standby = "supported"), true;
    if (verb == "edid")
        return (sink.capabilities.edid = "1 " + first), true;
    if (verb == "no-wfd")
        return (sink.publicOptions = "SET_PARAMETER, GET_PARAMETER"), true;
    if (verb == "slow")
        return sink.SendRaw(Unescape(line.substr(5)), true);
    if (verb == "close")
        return sink.Close(), true;
    std::cerr << "wdsink: unknown step \"" << verb << "\"\n";
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: wdsink <port> [script]\n";
        return 2;
    }
    WDSink sink;
    std::vector<std::string> script = {"play", "call TEARDOWN"};
    if (argc > 2) {
        std::ifstream file(argv[2]);
        if (!file) {
            std::cerr << "wdsink: cannot read " << argv[2] << "\n";
            return 2;
        }
        script.clear();
        for (std::string line; std::getline(file, line);)
            script.push_back(line);
    }
    bool ok = sink.Connect(static_cast<std::uint16_t>(std::atoi(argv[1])), 10000);
    std::optional<WDSinkMessage> last;
    for (size_t i = 0; ok && i < script.size(); ++i)
        ok = Step(sink, script[i], last);
    for (const std::string& line : sink.Log())
        std::cout << line << "\n";
    return ok && !sink.Failed() ? 0 : 1;
}
