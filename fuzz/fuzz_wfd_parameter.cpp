// One Wi-Fi Display parameter from a sink: the first byte picks the
// parameter and the preference, the rest is its value; the set is then
// written and narrowed. The mode chosen is one of the sink's level, or
// 640x480p60.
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
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 ff 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
    source.SetParameter("WFD_AUDIO_CODECS", "LPCM 00000003 00, AAC 0000000f 00, AC3 00000007 00");
    sink.LevelAllowedMasks();
    static const WFDVideoPreference kPreferences[] = {
        {1920, 1080, 60, true}, {1920, 1200, 30, true}, {1280, 720, 30, true}, {1000, 700, 60, true}, {0, 0, 0, true}};
    const WFDParameterSet chosen =
        WFDParameterSet::Intersect(sink, source, kPreferences[(data[0] >> 4) % std::size(kPreferences)], {1, 2, 48000, 16});
    chosen.ParameterValue("WFD_VIDEO_FORMATS");
    chosen.ParameterValue("WFD_AUDIO_CODECS");
    if (chosen.H264Codecs().size() != 1)
        __builtin_trap();
    const WFDH264Codec& mode = chosen.H264Codecs().front();
    const WFDParameterSet::ModeMasks allowed = chosen.LevelAllowedMasks();
    // One mode, and one its level allows.
    const int bits = __builtin_popcount(mode.cea) + __builtin_popcount(mode.vesa) + __builtin_popcount(mode.hh);
    if (bits != 1 || !((mode.cea & allowed.cea) | (mode.vesa & allowed.vesa) | (mode.hh & allowed.hh)))
        __builtin_trap();
    return 0;
}
