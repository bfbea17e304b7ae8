// What a client writes to the server's socket, and what the server writes
// back to a proxy, through the frame decoder: frame after frame until the
// stream cannot be read on. A request that decodes encodes back to the very
// same bytes.
#include "wireless/server/MirovaWire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> stream(data, size);
    for (;;) {
        const MirovaWire::Scan scan = MirovaWire::ScanFrame(stream);
        if (scan.status != MirovaWire::ScanStatus::Complete)
            break;
        if (scan.size > stream.size() || scan.header.bodySize > MirovaWire::kMaxBody)
            __builtin_trap();
        const auto frame = stream.first(scan.size);
        const auto body = frame.subspan(MirovaWire::kHeaderSize);
        std::string problem;
        if (const auto request = MirovaWire::DecodeRequest(scan.header, body, problem)) {
            const auto encoded = MirovaWire::EncodeRequest(*request);
            if (!encoded || !std::equal(encoded->begin(), encoded->end(), frame.begin(), frame.end()))
                __builtin_trap();
        }
        if (const auto reply = MirovaWire::DecodeReply(scan.header, body, problem)) {
            const std::size_t expected = MirovaWire::OutRecordSize(reply->method);
            if (!reply->record.empty() && reply->record.size() != expected)
                __builtin_trap();
        }
        MirovaWire::DecodeEvent(scan.header, body, problem);
        stream = stream.subspan(scan.size);
    }
    return 0;
}
