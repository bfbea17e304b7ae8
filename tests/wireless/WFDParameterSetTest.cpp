// Wi-Fi Display parameters: parsing, writing and the choice of modes.
#include "wireless/session/WFDParameterSet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the source offers: every mode of every table, three audio lists.
WFDParameterSet SourceSet()
{
    WFDParameterSet source;
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 1f 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
    source.SetParameter("WFD_AUDIO_CODECS", "LPCM 00000003 00");
    source.SetParameter("WFD_AUDIO_CODECS", "AAC 0000000f 00");
    source.SetParameter("WFD_AUDIO_CODECS", "AC3 00000007 00");
    return source;
}

WFDParameterSet SinkSet(const std::string& video, const std::string& audio)
{
    WFDParameterSet sink;
    sink.SetParameter("WFD_VIDEO_FORMATS", video);
    sink.SetParameter("WFD_AUDIO_CODECS", audio);
    return sink;
}

TEST(WFDParameterSet, ParsesEachParameter)
{
    struct Case {
        const char* name;
        const char* value;
        bool result;
    };
    const Case cases[] = {
        {"WFD_CLIENT_RTP_PORTS", "RTP/AVP/UDP;unicast 19000 0 mode=play", true},
        {"WFD_CLIENT_RTP_PORTS", "RTP/AVP/UDP;unicast 19000 0 mode=record", false},
        {"WFD_CLIENT_RTP_PORTS", "RTP/AVP/UDP;unicast 99999 0 mode=play", false},
        {"WFD_CLIENT_RTP_PORTS", "", false},
        {"WFD_CONTENT_PROTECTION", "HDCP2.1 port=1189", true},
        {"WFD_CONTENT_PROTECTION", "none", true},
        {"WFD_CONTENT_PROTECTION", "HDCP2.1", false},
        {"WFD_I2C", "404", true},
        {"WFD_I2C", "none", true},
        {"WFD_I2C", "x", false},
        {"WFD_CONNECTOR_TYPE", "0A", true},
        {"WFD_STANDBY_RESUME_CAPABILITY", "supported", true},
        {"WFD_STANDBY_RESUME_CAPABILITY", "maybe", false},
        {"WFD_AUDIO_CODECS", "none", false},
        {"WFD_AUDIO_CODECS", "LPCM 00000002", false},
        {"WFD_AUDIO_CODECS", "LPCM 1000000000 00", false},
        {"WFD_VIDEO_FORMATS", "none", false},
        {"WFD_VIDEO_FORMATS", "00 00 02 04 0001DEFF 053C7FFF 00000FFF 00 0000 0000 00 none", false},
        {"WFD_DISPLAY_EDID", "none", true},
        {"WFD_DISPLAY_EDID", "0001 00ff", false},
        {"WFD_DISPLAY_EDID", "0101 00", false},
        {"WFD_DISPLAY_EDID", "ffffffff 00", false},
        {"WFD_UNKNOWN", "anything", true},
    };
    for (const Case& c : cases) {
        WFDParameterSet set;
        EXPECT_EQ(set.SetParameter(c.name, c.value), c.result) << c.name << ": " << c.value;
    }

    WFDParameterSet set;
    set.SetParameter("WFD_CLIENT_RTP_PORTS", "RTP/AVP/UDP;unicast 19000 0 mode=record");
    EXPECT_EQ(set.FirstRtpPort(), 19000);
    set.SetParameter("WFD_CONTENT_PROTECTION", "HDCP2.1 port=1189");
    EXPECT_EQ(set.ContentProtectionVersion(), 2u);
    EXPECT_EQ(set.ContentProtectionPort(), 1189);
    set.SetParameter("WFD_CONTENT_PROTECTION", "HDCP2.2 port=1189");
    EXPECT_EQ(set.ContentProtectionVersion(), 0u);
    EXPECT_EQ(set.ConnectorTypeName(), "!ERROR!VALUE!");
    set.SetParameter("WFD_CONNECTOR_TYPE", "0A");
    EXPECT_EQ(set.ConnectorTypeName(), "Connector_DisplayPort");
    set.SetParameter("OWD_SINK_INFO", "manufacturer=Acme model_name=Screen1 model_name=Screen2");
    EXPECT_EQ(set.GetSinkInfo("manufacturer"), "Acme");
    EXPECT_EQ(set.GetSinkInfo("model_name"), "Screen2");
    EXPECT_EQ(set.GetSinkInfo("serial"), "");
}

// Lists of several entries as sinks send them: codecs separated by a comma
// right after a "none" field or a number, audio codecs likewise.
TEST(WFDParameterSet, ReadsListsOfSeveralEntries)
{
    struct Case {
        const char* name;
        const char* value;
        size_t entries;
        std::uint32_t mask; // CEA mask, or the audio mask
    };
    const Case cases[] = {
        {"WFD_VIDEO_FORMATS",
         "00 00 02 04 0001DEFF 053C7FFF 00000FFF 00 0000 0000 00 none none, 01 10 0001FFFF 00000000 00000000 00 0000 "
         "0000 00 none none",
         2, 0x1FFFF},
        {"WFD_VIDEO_FORMATS",
         "40 00 01 01 00000001 00000000 00000000 00 0000 0000 11 0780 0438,02 02 00000040 00000000 00000000 00 0000 "
         "0000 00 none none , 04 08 00000100 00000000 00000000 00 0000 0000 00 none none",
         3, 0x141},
        {"WFD_VIDEO_FORMATS", "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, ", 1, 1},
        {"WFD_VIDEO_FORMATS", "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none 02", 1, 1},
        {"WFD_VIDEO_FORMATS", "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none,none", 0, 0},
        {"WFD_AUDIO_CODECS", "LPCM 00000003 00, AAC 00000001 00, AC3 00000001 00", 3, 0x47},
        {"WFD_AUDIO_CODECS", "AAC 0000000F 02,LPCM 00000002 00", 2, 0x3E},
        {"WFD_AUDIO_CODECS", "LPCM 00000002 00 AAC 00000001 00", 1, 0x2},
    };
    for (const Case& c : cases) {
        WFDParameterSet set;
        const bool video = std::string(c.name) == "WFD_VIDEO_FORMATS";
        EXPECT_EQ(set.SetParameter(c.name, c.value), c.entries > 0) << c.value;
        EXPECT_EQ(video ? set.H264Codecs().size() : set.AudioCodecs().size(), c.entries) << c.value;
        EXPECT_EQ(video ? set.CeaMask() : set.AudioMask(), c.mask) << c.value;
    }
    WFDParameterSet set;
    set.SetParameter("WFD_VIDEO_FORMATS", cases[1].value);
    ASSERT_EQ(set.H264Codecs().size(), 3u);
    EXPECT_EQ(set.H264Codecs()[0].maxHorizontal, 0x780u);
    EXPECT_EQ(set.H264Codecs()[0].maxVertical, 0x438u);
    EXPECT_EQ(set.H264Codecs()[2].profile, 4);
    EXPECT_EQ(set.H264Codecs()[2].level, 8);
}

TEST(WFDParameterSet, EdidBlocksAreBounded)
{
    const auto edid = [](std::uint32_t blocks, size_t bytes, bool spaced = false) {
        char count[16];
        std::snprintf(count, sizeof count, "%04x", blocks);
        std::string value = count;
        for (size_t i = 0; i < bytes; ++i)
            value += (spaced || i == 0 ? " " : "") + std::string("a5");
        return value;
    };
    struct Case {
        std::string value;
        bool result;
        std::uint32_t bytes;
    };
    const Case cases[] = {
        {edid(1, 128), true, 128},
        {edid(2, 256, true), true, 256},
        {edid(256, 256 * 128), true, 32768},
        {edid(257, 257 * 128), false, 0},
        {edid(1, 100), false, 128},
        {edid(0, 0), true, 0},
        {"0001 a5a", false, 128},
    };
    for (const Case& c : cases) {
        WFDParameterSet set;
        EXPECT_EQ(set.SetParameter("WFD_DISPLAY_EDID", c.value), c.result) << c.value.substr(0, 20);
        EXPECT_EQ(set.EdidByteCount(), c.bytes) << c.value.substr(0, 20);
    }
    WFDParameterSet refused;
    refused.SetParameter("WFD_DISPLAY_EDID", "ffffffff a5");
    EXPECT_NE(refused.LastRefusal().find("blocks"), std::string::npos);
    std::uint8_t copy[4] = {1, 2, 3, 4};
    refused.CopyEdid(copy, sizeof copy);
    EXPECT_EQ(copy[0] | copy[3], 0);
}

TEST(WFDParameterSet, ListsAreCappedAndLabelled)
{
    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += (i ? ", " : "") + std::string("LPCM 00000002 00");
    WFDParameterSet set;
    EXPECT_TRUE(set.SetParameter("WFD_AUDIO_CODECS", many));
    EXPECT_EQ(set.AudioCodecs().size(), WFDParameterSet::kMaxListEntries);
    EXPECT_FALSE(set.LastRefusal().empty());

    const WFDParameterSet sink = SinkSet("00 00 01 01 00000085 00000080 00000801 00 0000 0000 00 none none",
                                         "LPCM 00000003 00, AAC 00000001 00");
    EXPECT_EQ(sink.CeaModeNames(), "640x480@60Hz, 720x480@60Hz-i, 1920x1080@30Hz, ");
    EXPECT_EQ(sink.VesaModeNames(), "1280x768@60Hz, ");
    EXPECT_EQ(sink.HhModeNames(), "800x480@30Hz, 848x480@60Hz, ");
    EXPECT_EQ(sink.AudioModeNames(), "LPCM 2CH 44.1/16, LPCM 2CH 48/16, AAC 2CH 48/16, ");
    EXPECT_EQ(sink.AudioMask(), 0x7u);
    EXPECT_EQ(WFDParameterSet::VesaModes()[29].width, 1920u);
    EXPECT_EQ(WFDParameterSet::HhModes()[11].width, 848u);
}

TEST(WFDParameterSet, WritingThenParsingGivesTheSameSet)
{
    const char* const videos[] = {
        "00 00 02 04 0001deff 053c7fff 00000fff 00 0000 0000 00 none none",
        "08 01 01 10 00000001 00000000 00000000 05 0010 0002 11 0780 0438,  02 02 00000080 00000000 00000000 00 0000 "
        "0000 00 none none",
    };
    for (const char* video : videos) {
        const WFDParameterSet once = SinkSet(video, "LPCM 00000002 00, AAC 0000000f 02, AC3 00000007 01");
        EXPECT_EQ(once.ParameterValue("WFD_VIDEO_FORMATS"), video);
        const WFDParameterSet twice =
            SinkSet(once.ParameterValue("WFD_VIDEO_FORMATS"), once.ParameterValue("WFD_AUDIO_CODECS"));
        EXPECT_EQ(twice.ParameterValue("WFD_VIDEO_FORMATS"), once.ParameterValue("WFD_VIDEO_FORMATS"));
        EXPECT_EQ(twice.ParameterValue("WFD_AUDIO_CODECS"), "LPCM 00000002 00, AAC 0000000f 02, AC3 00000007 01");
    }
    EXPECT_EQ(WFDParameterSet().ParameterValue("WFD_I2C"), "none");
}

TEST(WFDParameterSet, ChoosesOneVideoAndOneAudioMode)
{
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
        WFDVideoPreference videoPreference;
        WFDAudioPreference audioPreference;
        const char* chosenVideo;
        const char* chosenAudio;
    };
    const char* kAudio = "LPCM 00000003 00, AAC 00000003 02";
    const Case cases[] = {
        {"sink lacks the mode", "00 00 01 01 00000080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"sink has the mode", "00 00 01 10 00000180 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 60, true}, {1, 2, 44100, 16},
         "00 00 01 10 00000100 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000001 00"},
        // The sink's level bounds the modes; without the preferred mode, one
        // of the preference's shape, the largest within the preference, at
        // the highest rate not above it.
        {"level 3.1: 1280x720p30, not 1920x1200p30",
         "00 00 01 01 00000021 10000000 00000000 00 0000 0000 00 none none", kAudio, {1920, 1080, 30, true},
         {1, 2, 48000, 16}, "00 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"level 3.1 asked for 1920x1200p30", "00 00 01 01 00000021 10000000 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1200, 30, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"level 3.1 has the preferred mode", "00 00 01 01 000000a1 10000000 00000000 00 0000 0000 00 none none",
         kAudio, {1280, 720, 30, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"a 1920x1080 source keeps its shape", "00 00 01 10 00000041 20000208 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1920x1200 is over level 4.2: 1680x1050", "00 00 01 10 00000100 28000200 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1200, 60, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000000 08000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"a small source: the smallest larger mode of its shape",
         "00 00 01 10 00000002 00000003 00000000 00 0000 0000 00 none none", kAudio, {320, 240, 30, true},
         {1, 2, 48000, 16}, "00 00 01 10 00000000 00000001 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"the same shape, a lower rate", "00 00 01 10 00000081 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"a VESA mode", "00 00 03 1f 00000001 00000200 00000000 00 0000 0000 00 none none", kAudio,
         {1280, 800, 60, true}, {2, 4, 48000, 16},
         "00 00 02 10 00000000 00000200 00000000 00 0000 0000 00 none none", "AAC 00000002 02"},
        {"no table holds it", "00 00 01 01 00000006 00000001 00000000 00 0000 0000 00 none none", kAudio,
         {1000, 700, 60, true}, {2, 6, 48000, 16},
         "00 00 01 01 00000002 00000000 00000000 00 0000 0000 00 none none", "none"},
        {"the second codec has the mode",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000041 00000000 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1280, 720, 60, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // Of several codecs the one with the best mode of the preference's
        // shape; with none of its shape, the first codec's 640x480.
        {"no codec has the mode: the one of its shape",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000041 00000000 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"no codec has its shape",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000001 00000002 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"the larger mode of the second codec beats the first's smaller one",
         "00 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none, 02 04 00000080 00000000 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 02 04 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // Of one size the rate that keeps the preference's cadence: 30 Hz of
        // a 60 Hz picture rather than 50, 25 Hz of a 50 Hz one rather than 30.
        {"1080p30 rather than 1080p50 for 60 Hz", "00 00 01 10 00002080 00000000 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p25 rather than 1080p30 for 50 Hz", "00 00 01 10 00001080 00000000 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1080, 50, true}, {1, 2, 48000, 16},
         "00 00 01 10 00001000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"no sink entry", "none", "none", {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none", "none"},
    };
    for (const Case& c : cases) {
        const WFDParameterSet sink = SinkSet(c.video, c.audio);
        const WFDParameterSet chosen =
            WFDParameterSet::Intersect(sink, SourceSet(), c.videoPreference, c.audioPreference);
        EXPECT_EQ(chosen.ParameterValue("WFD_VIDEO_FORMATS"), c.chosenVideo) << c.name;
        EXPECT_EQ(chosen.ParameterValue("WFD_AUDIO_CODECS"), c.chosenAudio) << c.name;
    }
}

// What a sink of each H.264 level gets for a 1920x1080 desktop at 60 Hz,
// offering every mode but the 1080 60 Hz ones (which the display is not set
// to unless unverified timings are enabled), or the CEA modes up to 720p60:
// always the desktop's 16:9 shape, the largest mode the level allows, at a
// rate that keeps the desktop's cadence.
TEST(WFDParameterSet, EachLevelGetsTheDesktopsShape)
{
    const struct {
        const char* level;
        std::uint32_t everyMode, upTo720p60, unverified;
    } cases[] = {
        // CEA bits: 5 720p30, 6 720p60, 7 1080p30, 8 1080p60.
        {"01", 0x20, 0x20, 0x20},  // 3.1
        {"02", 0x40, 0x40, 0x40},  // 3.2
        {"04", 0x80, 0x40, 0x80},  // 4
        {"08", 0x80, 0x40, 0x80},  // 4.1
        {"10", 0x80, 0x40, 0x100}, // 4.2
    };
    const WFDParameterSet::ModeMasks notDriven{0x300, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const auto choose = [&](const char* cea, const char* vesa, const char* hh, bool unverified) {
            WFDParameterSet sink = SinkSet(std::string("00 00 02 ") + c.level + " " + cea + " " + vesa + " " + hh +
                                               " 00 0000 0000 00 none none",
                                           "LPCM 00000002 00");
            if (!unverified)
                sink.RemoveVideoModes(notDriven);
            const WFDParameterSet chosen =
                WFDParameterSet::Intersect(sink, SourceSet(), {1920, 1080, 60, true}, {1, 2, 48000, 16});
            const WFDH264Codec& codec = chosen.H264Codecs().front();
            EXPECT_EQ(codec.vesa, 0u);
            EXPECT_EQ(codec.hh, 0u);
            return codec.cea;
        };
        EXPECT_EQ(choose("0001ffff", "3fffffff", "00000fff", false), c.everyMode);
        EXPECT_EQ(choose("0000007f", "00000000", "00000000", false), c.upTo720p60);
        EXPECT_EQ(choose("0001ffff", "3fffffff", "00000fff", true), c.unverified);
    }
}

TEST(WFDParameterSet, TheQuirkReplacesTheAudioOfOneSink)
{
    WFDParameterSet sink = SinkSet("none", "AAC 0000000f 00");
    EXPECT_FALSE(sink.ApplySinkQuirks("Actiontec", "SBWD100"));
    EXPECT_TRUE(sink.ApplySinkQuirks("Actiontec", "SBWD100A"));
    EXPECT_EQ(sink.ParameterValue("WFD_AUDIO_CODECS"), "LPCM 00000002 02, AAC 00000000 00, AC3 00000000 00");
}

} // namespace
