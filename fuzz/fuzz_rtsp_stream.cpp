// An RTSP stream from a sink, through the framing: lines, headers (repeated
// lengths among them), bodies and the content parameters of each body. Once
// the loop has ended no message is left under way with its deadline.
#include "wireless/session/RTSPFraming.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CWDUtility log;
    static RTSPSteadyClock clock;
    log.SetLogEcho(CWDUtility::kMainSlot, false);
    RTSPMemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size), 61);
    RTSPFraming* framing = nullptr;
    const auto parse = [&](const std::string& body) {
        RTSPHeaderMap parameters;
        framing->ParseContentParameters(body, parameters);
        return 0;
    };
    RTSPFraming::Hooks hooks;
    hooks.onCommand = [&](const RTSPRequest& request) { return parse(request.body); };
    RTSPFraming instance(stream, log, clock, hooks);
    framing = &instance;
    for (std::uint32_t cseq = 0; cseq < 4; ++cseq)
        instance.ExpectReply(cseq, [&](const RTSPResponse& reply) { return parse(reply.body); }, 60);
    instance.Run();
    if (instance.MessageUnderWay())
        __builtin_trap();
    return 0;
}
