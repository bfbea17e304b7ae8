// One output of the encode library as the encoder source classifies it: the
// first byte says whether frame information comes with it (bit 0) and what
// that holds (picture type, flags); the rest is the output's data, a
// transport stream or anything else. Its first four bytes are also read as
// an audio format word, and the whole as a stream whose sequence parameter
// set the source checks.
#include "wireless/stream/CWDStreamSourceKodo.h"
#include "wireless/stream/H264Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    // A copy of its own size: a read beyond the output is seen.
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    DEMFrameInfo info{sizeof info, 0, static_cast<std::uint32_t>(choice >> 1 & 0x7),
                      static_cast<std::uint32_t>(choice >> 4)};
    const bool extended = choice & 1;
    DEMOutputDescriptor output{};
    output.data = bytes.empty() ? nullptr : bytes.data();
    output.dataSize = static_cast<std::uint32_t>(bytes.size());
    output.frameInfo = extended ? &info : nullptr;

    using namespace WDAnalysisFlags;
    const std::uint32_t flags = CWDStreamSourceKodo::ClassifyOutput(output, extended);
    const bool transportStream = !bytes.empty() && bytes[0] == 0x47;
    if (!extended && transportStream != ((flags & kTransportStream) != 0))
        __builtin_trap();
    if ((flags & kIFrame) && (flags & kPFrame))
        __builtin_trap();
    if ((flags & (kIFrame | kPFrame | kPrivateData)) && !(flags & kPicture))
        __builtin_trap();

    // At most 1024 macroblocks a side, two fields a frame.
    if (const auto format = FindH264Format(bytes.data(), bytes.size()))
        if (format->width == 0 || format->height == 0 || format->width > 16384 || format->height > 32768)
            __builtin_trap();

    if (bytes.size() >= sizeof(std::uint32_t)) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.data(), sizeof word);
        MirovaConnectionConfig_t config{};
        if (CWDStreamSourceKodo::DecodeAudioFormat(word, config) &&
            !(config.uiAudioCodec && config.uiAudioNumChannels && config.uiAudioSampleRate && config.uiAudioSampleSize))
            __builtin_trap();
    }
    return 0;
}
