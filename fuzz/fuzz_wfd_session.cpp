// The sink's side of a Wi-Fi Display session with a server core in test
// mode on loopback: the session's handlers parse every request and reply.
// The input is the sink's messages, separated by lines "%%". Each leading
// '<' of a message first reads one message of the source; "$C" then stands
// for the CSeq of the message read last and "$S" for the session the source
// named last.
#include "tests/wireless/ServerFixture.h"
#include "tools/wdsink/WDSink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSeparator = "\n%%\n";
constexpr int kReadMs = 100;
constexpr int kDrainMs = 20;
constexpr int kMaxDrained = 16;

std::vector<std::string_view> Messages(std::string_view input)
{
    std::vector<std::string_view> messages;
    for (size_t at; (at = input.find(kSeparator)) != std::string_view::npos; input.remove_prefix(at + kSeparator.size()))
        messages.push_back(input.substr(0, at));
    messages.push_back(input);
    return messages;
}

void ReplaceAll(std::string& text, std::string_view name, const std::string& value)
{
    for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
        text.replace(at, name.size(), value);
}

struct Peer {
    std::string cseq = "0";
    std::string session;

    void Remember(const WDSinkMessage& message)
    {
        cseq = std::to_string(message.cseq);
        const std::string named = message.Header("Session");
        if (!named.empty())
            session = named.substr(0, named.find(';'));
    }
    std::string Fill(std::string_view message) const
    {
        std::string text(message);
        ReplaceAll(text, "$C", cseq);
        ReplaceAll(text, "$S", session);
        return text;
    }
};

void Play(WDSink& sink, std::string_view input)
{
    Peer peer;
    for (std::string_view message : Messages(input)) {
        for (; message.starts_with('<'); message.remove_prefix(1))
            if (const auto read = sink.Read(kReadMs))
                peer.Remember(*read);
        if (!sink.SendRaw(peer.Fill(message)))
            return;
    }
    for (int drained = 0; drained < kMaxDrained && sink.Read(kDrainMs); ++drained) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static WDTest::Server server;
    const std::uint16_t port = WDTest::FreePort();
    const MirovaHandle handle = server.Connect(MIROVA_PROTOCOL_WFD10, port);
    {
        WDSink sink;
        if (sink.Connect(port, 5000))
            Play(sink, std::string_view(reinterpret_cast<const char*>(data), size));
    }
    server.core->Disconnect(handle);
    server.WaitGone(handle);
    return 0;
}
