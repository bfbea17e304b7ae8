// An RTSP stream from a sink, through the framing: lines, headers, bodies
// and the content parameters of each body.
#include "wireless/RTSPFraming.h"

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
    RTSPFraming::Hooks hooks;
    hooks.onCommand = [&](const RTSPRequest& request) {
        std::string body;
        if (!framing->ReadBody(request.headers, body))
            return 1;
        RTSPHeaderMap parameters;
        framing->ParseContentParameters(body, parameters);
        return 0;
    };
    RTSPFraming instance(stream, log, clock, hooks);
    framing = &instance;
    for (std::uint32_t cseq = 0; cseq < 4; ++cseq)
        instance.ExpectReply(cseq, [](int, const RTSPHeaderMap&) { return 0; }, 60);
    instance.Run();
    return 0;
}
