// One Wi-Fi Display parameter from a sink: the first byte picks the
// parameter, the rest is its value; the set is then written and narrowed.
#include "wireless/session/WFDParameterSet.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const kNames[] = {"OWD_SINK_INFO",        "WFD_AUDIO_CODECS", "WFD_VIDEO_FORMATS",
                                         "WFD_CLIENT_RTP_PORTS", "WFD_I2C",          "WFD_CONNECTOR_TYPE",
                                         "WFD_DISPLAY_EDID",     "WFD_CONTENT_PROTECTION",
                                         "WFD_STANDBY_RESUME_CAPABILITY"};
    if (size == 0)
        return 0;
    WFDParameterSet sink;
    sink.SetParameter(kNames[data[0] % std::size(kNames)], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    sink.ParameterValue("WFD_VIDEO_FORMATS");
    sink.ParameterValue("WFD_AUDIO_CODECS");
    sink.CeaModeNames();
    sink.AudioModeNames();
    sink.ConnectorTypeName();
    WFDParameterSet source;
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 1f 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
    source.SetParameter("WFD_AUDIO_CODECS", "LPCM 00000003 00, AAC 0000000f 00, AC3 00000007 00");
    WFDParameterSet::Intersect(sink, source, {1920, 1080, 60, true}, {1, 2, 48000, 16}).ParameterValue("WFD_VIDEO_FORMATS");
    return 0;
}
