// Wi-Fi Display parameters: parsing, writing and the choice of modes.
#include "wireless/session/WFDParameterSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What the source offers: every mode of every table, three audio lists.
WFDParameterSet SourceSet()
{
    WFDParameterSet source;
    source.SetParameter("WFD_VIDEO_FORMATS", "00 00 03 ff 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none");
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
        {"level 3.1 asked for 1920x1200p30: 1280x720 shows a bigger picture than 640x480",
         "00 00 01 01 00000021 10000000 00000000 00 0000 0000 00 none none", kAudio, {1920, 1200, 30, true},
         {1, 2, 48000, 16}, "00 00 01 01 00000020 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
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
        {"no table holds it: the bigger picture", "00 00 01 01 00000006 00000001 00000000 00 0000 0000 00 none none",
         kAudio, {1000, 700, 60, true}, {2, 6, 48000, 16},
         "00 00 01 01 00000000 00000001 00000000 00 0000 0000 00 none none", "none"},
        {"no size known: the lowest CEA mode", "00 00 01 01 00000006 00000001 00000000 00 0000 0000 00 none none",
         kAudio, {0, 0, 60, true}, {1, 2, 48000, 16},
         "00 00 01 01 00000002 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"the second codec has the mode",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000041 00000000 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1280, 720, 60, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // Of several codecs the one with the best mode of the preference's
        // shape; with none of its shape, the largest of the nearest shape.
        {"no codec has the mode: the one of its shape",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000041 00000000 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"no codec has its shape: 800x600 rather than 640x480",
         "00 00 01 01 00000001 00000000 00000000 00 0000 0000 00 none none, 02 10 00000001 00000002 00000000 00 0000 "
         "0000 00 none none",
         kAudio, {1920, 1080, 60, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000000 00000002 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"only interlaced modes: 640x480", "00 00 01 01 00000004 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 60, true}, {1, 2, 48000, 16},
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
        // A desktop of 120 Hz keeps the 60 Hz family, one of 100 Hz the 50 Hz
        // one; a desktop of no family (75, 90, 144 Hz) is sent at the highest
        // rate, not at a lower one that shows every third of its pictures,
        // nor at 24 Hz; one at 48 Hz (film) at 24 Hz.
        {"1080p30 for a 120 Hz desktop", "00 00 01 10 00013080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 120, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p25 for a 100 Hz desktop", "00 00 01 10 00011080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 100, true}, {1, 2, 48000, 16},
         "00 00 01 10 00001000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p50 for a 144 Hz desktop", "00 00 01 10 00013080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 144, true}, {1, 2, 48000, 16},
         "00 00 01 10 00002000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p50 for a 75 Hz desktop", "00 00 01 10 00013080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 75, true}, {1, 2, 48000, 16},
         "00 00 01 10 00002000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p50 for a 90 Hz desktop", "00 00 01 10 00013080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 90, true}, {1, 2, 48000, 16},
         "00 00 01 10 00002000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p60 for a 75 Hz desktop", "00 00 01 10 00013180 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 75, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000100 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"1080p24 for a 48 Hz desktop", "00 00 01 10 00013080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 48, true}, {1, 2, 48000, 16},
         "00 00 01 10 00010000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // A TV of CEA modes shows a desktop of any shape in HD, bars at the
        // sides or above and below: more lines than 720x480 or 720x576.
        {"3:2 on a TV", "40 00 02 10 0001FFFF 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {2256, 1504, 60, true}, {1, 2, 48000, 16},
         "40 00 02 10 00000100 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"4:3 on a TV of level 3.1", "40 00 02 01 0001FFFF 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1024, 768, 60, true}, {1, 2, 48000, 16},
         "40 00 02 01 00000020 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"portrait on a TV of level 3.2", "40 00 02 02 0001FFFF 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1080, 1920, 60, true}, {1, 2, 48000, 16},
         "40 00 02 02 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"5:4 at 50 Hz on a TV of level 4", "40 00 02 04 0001FFFF 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1280, 1024, 50, true}, {1, 2, 48000, 16},
         "40 00 02 04 00001000 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // Without a mode of the desktop's rate, the one showing more of its pictures.
        {"1366x768 at 50 Hz, VESA modes alone: 60 Hz", "00 00 02 10 00000000 3FFFFFFF 00000000 00 0000 0000 00 none none",
         kAudio, {1366, 768, 50, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000000 00002000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // Of as big pictures at one rate and shape, the sink's native mode,
        // else the smaller mode.
        {"the native 1080p60", "40 00 01 10 00000140 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1280, 720, 60, true}, {1, 2, 48000, 16},
         "40 00 01 10 00000100 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"no native mode: 720p60", "00 00 01 10 00000140 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1280, 720, 60, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000040 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        // M4 names the profile the stream is: a bit of no profile is not
        // named, and does not hide Constrained High.
        {"High beside a bit of no profile", "00 00 82 10 00000080 00000000 00000000 00 0000 0000 00 none none", kAudio,
         {1920, 1080, 30, true}, {1, 2, 48000, 16},
         "00 00 02 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"Baseline beside a bit of no profile", "00 00 05 10 00000080 00000000 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1080, 30, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
        {"no profile named: Constrained Baseline", "00 00 04 10 00000080 00000000 00000000 00 0000 0000 00 none none",
         kAudio, {1920, 1080, 30, true}, {1, 2, 48000, 16},
         "00 00 01 10 00000080 00000000 00000000 00 0000 0000 00 none none", "LPCM 00000002 00"},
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
// the biggest picture the level allows, of as big ones the highest rate (at
// level 3.2 1366x768 at 30 Hz, VESA, is 14 % bigger than 1280x720 at 60 Hz;
// from level 5 on 1920x1200 at 60 Hz shows the picture of 1920x1080 at
// 30 Hz, bars above and below).
TEST(WFDParameterSet, EachLevelGetsTheBiggestPictureOfA1080pDesktop)
{
    const struct {
        const char* level;
        std::uint32_t everyMode, everyModeVesa, upTo720p60, unverified;
    } cases[] = {
        // CEA bits: 5 720p30, 6 720p60, 7 1080p30, 8 1080p60; VESA bits 12
        // 1366x768p30, 29 1920x1200p60.
        {"01", 0x20, 0, 0x20, 0x20},         // 3.1
        {"02", 0, 0x1000, 0x40, 0},          // 3.2
        {"04", 0x80, 0, 0x40, 0x80},         // 4
        {"08", 0x80, 0, 0x40, 0x80},         // 4.1
        {"10", 0x80, 0, 0x40, 0x100},        // 4.2
        {"20", 0, 0x20000000, 0x40, 0x100},  // 5
        {"40", 0, 0x20000000, 0x40, 0x100},  // 5.1
        {"80", 0, 0x20000000, 0x40, 0x100},  // 5.2
        {"3f", 0, 0x20000000, 0x40, 0x100},  // 3.1 to 5
        {"ff", 0, 0x20000000, 0x40, 0x100},  // 3.1 to 5.2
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
            EXPECT_EQ(codec.hh, 0u);
            return std::make_pair(codec.cea, codec.vesa);
        };
        const auto cea = [](std::uint32_t mask) { return std::make_pair(mask, 0u); };
        EXPECT_EQ(choose("0001ffff", "3fffffff", "00000fff", false), std::make_pair(c.everyMode, c.everyModeVesa));
        EXPECT_EQ(choose("0000007f", "00000000", "00000000", false), cea(c.upTo720p60));
        EXPECT_EQ(choose("0001ffff", "3fffffff", "00000fff", true),
                  c.unverified ? cea(c.unverified) : std::make_pair(c.everyMode, c.everyModeVesa));
    }
}

// The README's table: what a TV (the CEA modes, level 4.2), a sink of the
// VESA modes alone (level 4.2), a handheld sink (its modes, level 3.1) and
// sinks of every mode (levels 4.2 and 5.2) get for the common desktops, the
// 1080 60 Hz modes taken out as the server does.
TEST(WFDParameterSet, TheReadmeTableOfSinksAndDesktopsHolds)
{
    struct Shown {
        std::uint32_t width, height, rate;
        bool operator==(const Shown&) const = default;
    };
    constexpr size_t kSinks = 5;
    const char* const sinks[kSinks] = {
        "00 00 02 10 0001ffff 00000000 00000000 00 0000 0000 00 none none", // TV
        "00 00 02 10 00000000 3fffffff 00000000 00 0000 0000 00 none none", // VESA
        "00 00 02 01 00000000 00000000 00000fff 00 0000 0000 00 none none", // handheld
        "00 00 02 10 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none", // every mode, 4.2
        "00 00 02 80 0001ffff 3fffffff 00000fff 00 0000 0000 00 none none", // every mode, 5.2
    };
    const struct {
        Shown desktop;
        Shown got[kSinks];
    } rows[] = {
        {{1920, 1080, 60}, {{1920, 1080, 30}, {1680, 1024, 60}, {960, 540, 30}, {1920, 1080, 30}, {1920, 1200, 60}}},
        {{1366, 768, 60}, {{1920, 1080, 30}, {1366, 768, 60}, {960, 540, 30}, {1366, 768, 60}, {1366, 768, 60}}},
        {{2560, 1440, 60}, {{1920, 1080, 30}, {1680, 1024, 60}, {960, 540, 30}, {1920, 1080, 30}, {1920, 1200, 60}}},
        {{1280, 800, 60}, {{1920, 1080, 30}, {1280, 800, 60}, {960, 540, 30}, {1280, 800, 60}, {1280, 800, 60}}},
        {{1440, 900, 60}, {{1920, 1080, 30}, {1440, 900, 60}, {960, 540, 30}, {1440, 900, 60}, {1440, 900, 60}}},
        {{1920, 1200, 60}, {{1920, 1080, 30}, {1680, 1050, 60}, {960, 540, 30}, {1680, 1050, 60}, {1920, 1200, 60}}},
        {{1280, 1024, 60}, {{1920, 1080, 30}, {1280, 1024, 60}, {960, 540, 30}, {1280, 1024, 60}, {1280, 1024, 60}}},
        {{1024, 768, 60}, {{1920, 1080, 30}, {1024, 768, 60}, {960, 540, 30}, {1024, 768, 60}, {1024, 768, 60}}},
        {{2256, 1504, 60}, {{1920, 1080, 30}, {1680, 1050, 60}, {960, 540, 30}, {1680, 1050, 60}, {1920, 1200, 60}}},
        {{2560, 1080, 60}, {{1920, 1080, 30}, {1680, 1024, 60}, {960, 540, 30}, {1920, 1080, 30}, {1920, 1200, 60}}},
        {{1080, 1920, 60}, {{1920, 1080, 30}, {1600, 1200, 60}, {960, 540, 30}, {1600, 1200, 60}, {1600, 1200, 60}}},
        {{1920, 1080, 50}, {{1920, 1080, 50}, {1680, 1024, 60}, {960, 540, 30}, {1920, 1080, 50}, {1920, 1080, 50}}},
        {{1366, 768, 50}, {{1920, 1080, 50}, {1366, 768, 60}, {960, 540, 30}, {1920, 1080, 50}, {1920, 1080, 50}}},
    };
    for (const auto& row : rows) {
        for (size_t i = 0; i < kSinks; ++i) {
            WFDParameterSet sink = SinkSet(sinks[i], "LPCM 00000002 00");
            sink.RemoveVideoModes({0x300, 0, 0});
            const WFDH264Codec codec =
                WFDParameterSet::Intersect(sink, SourceSet(), {row.desktop.width, row.desktop.height, row.desktop.rate, true},
                                           {1, 2, 48000, 16})
                    .H264Codecs()
                    .front();
            const std::pair<const std::vector<WFDMode>*, std::uint32_t> tables[] = {
                {&WFDParameterSet::CeaModes(), codec.cea},
                {&WFDParameterSet::VesaModes(), codec.vesa},
                {&WFDParameterSet::HhModes(), codec.hh}};
            Shown got{};
            for (const auto& [table, mask] : tables)
                for (size_t bit = 0; bit < table->size(); ++bit)
                    if (mask >> bit & 1)
                        got = {(*table)[bit].width, (*table)[bit].height, (*table)[bit].frameRate};
            EXPECT_EQ(got, row.got[i]) << row.desktop.width << "x" << row.desktop.height << "@" << row.desktop.rate
                                       << " on " << sinks[i] << ": " << got.width << "x" << got.height << "@"
                                       << got.rate;
        }
    }
}

// The choice as a property, for many desktops (16:9, 16:10, 5:4, 4:3, 3:2,
// 21:9, portrait and sizes of no table; at 60, 50, 30 and 144 Hz), every
// H.264 level 3.1 to 5.2 and sinks whose modes are narrowed in several ways,
// with and without the 1080 60 Hz modes the display is not set to:
// - one allowed progressive mode (640x480 at 60 Hz only when the sink allows
//   no progressive mode at all), M4 naming the sink's level;
// - no allowed mode shows a bigger picture of the desktop than the chosen
//   one by more than a few per cent (the picture scaled into the mode in
//   its proportions, 720x480 and 720x576 shown 4:3 or 16:9, counted up to
//   the desktop's own size);
// - of the modes showing nearly as big a picture, none keeps the desktop's
//   cadence (or is of the 60 Hz family) where the chosen one does not, and
//   none of the same kind shows more of the desktop's pictures a second;
// - a sink that allows more modes never gets a smaller picture (beyond those
//   few per cent), nor loses the cadence for a picture no bigger.
// What a level allows is H.264's table of level limits.
namespace choice {

struct Mode {
    WFDMode mode;
    int table; // 0 CEA, 1 VESA, 2 HH
    int bit;
};

std::vector<Mode> AllModes()
{
    std::vector<Mode> modes;
    const std::vector<WFDMode>* tables[] = {&WFDParameterSet::CeaModes(), &WFDParameterSet::VesaModes(),
                                            &WFDParameterSet::HhModes()};
    for (int t = 0; t < 3; ++t)
        for (size_t bit = 0; bit < tables[t]->size(); ++bit)
            modes.push_back({(*tables[t])[bit], t, static_cast<int>(bit)});
    return modes;
}

// H.264 Table A-1: the largest frame and the most macroblocks a second of
// levels 3.1, 3.2, 4, 4.1, 4.2, 5, 5.1, 5.2.
bool LevelAllows(int level, const WFDMode& m)
{
    constexpr std::uint64_t kFrame[] = {3600, 5120, 8192, 8192, 8704, 22080, 36864, 36864};
    constexpr std::uint64_t kRate[] = {108000, 216000, 245760, 245760, 522240, 589824, 983040, 2073600};
    const std::uint64_t blocks = ((m.width + 15) / 16) * ((m.height + 15) / 16);
    const std::uint64_t frames = m.progressive ? m.frameRate : m.frameRate / 2;
    return blocks <= kFrame[level] && blocks * frames <= kRate[level];
}

struct Desktop {
    std::uint32_t width, height;
};

// The samples of a mode that the desktop's picture fills, up to the
// desktop's own size: 720x480 and 720x576 are shown 4:3 or 16:9, whichever
// holds the bigger picture.
double Picture(const WFDMode& m, const Desktop& d)
{
    const double desktop = static_cast<double>(d.width) / d.height;
    const auto filled = [&](double shown) { return std::min(shown, desktop) / std::max(shown, desktop); };
    double fraction = filled(static_cast<double>(m.width) / m.height);
    if (m.width == 720 && (m.height == 480 || m.height == 576))
        fraction = std::max(filled(4.0 / 3), filled(16.0 / 9));
    return std::min(static_cast<double>(m.width) * m.height * fraction, static_cast<double>(d.width) * d.height);
}

// Pictures within this fraction of each other count as as big.
constexpr double kFewPerCent = 0.06;

// 2: the rate keeps the desktop's cadence (each desktop picture shown as
// long), 1: of the 60 Hz family, 0: another. A desktop whose rate is no
// multiple nor part of 60 or 50 Hz (75, 90, 144 Hz) has no cadence to keep:
// every rate 0, the higher one better.
int Cadence(std::uint32_t rate, std::uint32_t desktopRate)
{
    if (desktopRate % 60 != 0 && 60 % desktopRate != 0 && desktopRate % 50 != 0 && 50 % desktopRate != 0)
        return 0;
    if (rate != 24 && (rate <= desktopRate ? desktopRate % rate : rate % desktopRate) == 0)
        return 2;
    return 60 % rate == 0 ? 1 : 0;
}

struct Sink {
    std::string name;
    std::uint32_t cea, vesa, hh;
};

// The allowed modes of a sink of one level: offered, within the level, and
// not among the modes taken out.
std::vector<Mode> Allowed(const Sink& sink, int level, bool unverified)
{
    std::vector<Mode> allowed;
    for (const Mode& m : AllModes()) {
        const std::uint32_t mask = m.table == 0 ? sink.cea : m.table == 1 ? sink.vesa : sink.hh;
        const bool notDriven = !unverified && m.table == 0 && (m.bit == 8 || m.bit == 9);
        if ((mask >> m.bit & 1) && LevelAllows(level, m.mode) && !notDriven)
            allowed.push_back(m);
    }
    return allowed;
}

struct Outcome {
    std::uint32_t masks[3]; // of the allowed modes, by table
    double biggest;         // the biggest picture of an allowed progressive mode
    Mode chosen;

    bool Includes(const Outcome& other) const
    {
        for (int t = 0; t < 3; ++t)
            if (other.masks[t] & ~masks[t])
                return false;
        return true;
    }
};

std::string Name(const WFDMode& m)
{
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.frameRate);
}

} // namespace choice

TEST(WFDParameterSet, TheChosenModeShowsTheBiggestPictureOfEveryDesktop)
{
    using namespace choice;
    const Desktop desktops[] = {
        {1920, 1080}, {1366, 768}, {2560, 1440}, {3840, 2160}, // 16:9
        {1280, 800},  {1920, 1200}, {2560, 1600},              // 16:10
        {1280, 1024},                                          // 5:4
        {1024, 768},  {1600, 1200},                            // 4:3
        {2256, 1504}, {3000, 2000},                            // 3:2
        {2560, 1080}, {3440, 1440},                            // 21:9
        {1080, 1920}, {768, 1366},  {1200, 1920},              // portrait
        {1000, 700},  {320, 240},   {1366, 1000},              // of no table
    };
    const std::vector<Sink> sinks = {
        {"every mode", 0x1FFFF, 0x3FFFFFFF, 0xFFF},
        {"CEA only", 0x1FFFF, 0, 0},
        {"CEA up to 720p60", 0x7F, 0, 0},
        {"CEA of 50 Hz", 0x7819, 0, 0},
        {"VESA only", 0, 0x3FFFFFFF, 0},
        {"VESA at 30 Hz", 0, 0x15555555, 0},
        {"handheld only", 0, 0, 0xFFF},
        {"CEA and handheld", 0x1FFFF, 0, 0xFFF},
        {"only 720p60", 0x40, 0, 0},
        {"only 1080p30", 0x80, 0, 0},
        {"only 720x576p50", 0x8, 0, 0},
        {"only 1366x768p60", 0, 0x2000, 0},
        {"only 960x540p60", 0, 0, 0x200},
        {"only 1280x1024p60", 0, 0x8000, 0},
        {"only 1080i60", 0x200, 0, 0},
    };
    // Desktops of the 60 and 50 Hz families and of none.
    constexpr std::uint32_t kRates[] = {60, 50, 30, 120, 144, 75, 90};
    const WFDParameterSet source = SourceSet();
    size_t checked = 0;
    for (const Desktop& d : desktops) {
        for (const std::uint32_t rate : kRates) {
            std::vector<Outcome> outcomes;
            for (int level = 0; level < 8; ++level) {
                for (const Sink& sink : sinks) {
                    for (const bool unverified : {false, true}) {
                        SCOPED_TRACE(std::to_string(d.width) + "x" + std::to_string(d.height) + "@" +
                                     std::to_string(rate) + " level bit " + std::to_string(level) + " " + sink.name +
                                     (unverified ? " with unverified timings" : ""));
                        char formats[96];
                        std::snprintf(formats, sizeof formats, "00 00 02 %02x %08x %08x %08x 00 0000 0000 00 none none",
                                      1u << level, sink.cea, sink.vesa, sink.hh);
                        WFDParameterSet offered = SinkSet(formats, "LPCM 00000002 00");
                        if (!unverified)
                            offered.RemoveVideoModes({0x300, 0, 0});
                        const WFDParameterSet chosen = WFDParameterSet::Intersect(
                            offered, source, {d.width, d.height, rate, true}, {1, 2, 48000, 16});
                        ASSERT_EQ(chosen.H264Codecs().size(), 1u);
                        const WFDH264Codec& codec = chosen.H264Codecs().front();
                        EXPECT_EQ(codec.level, 1u << level) << "M4 names the sink's level";
                        const std::uint32_t masks[] = {codec.cea, codec.vesa, codec.hh};
                        std::vector<Mode> picked;
                        for (const Mode& m : AllModes())
                            if (masks[m.table] >> m.bit & 1)
                                picked.push_back(m);
                        ASSERT_EQ(picked.size(), 1u) << "one mode";
                        const Mode c = picked.front();
                        const std::vector<Mode> allowed = Allowed(sink, level, unverified);
                        const WFDParameterSet::ModeMasks levelMasks = offered.LevelAllowedMasks();
                        Outcome outcome{{}, 0, c};
                        for (const Mode& m : allowed) {
                            outcome.masks[m.table] |= 1u << m.bit;
                            if (m.mode.progressive)
                                outcome.biggest = std::max(outcome.biggest, Picture(m.mode, d));
                        }
                        EXPECT_EQ(levelMasks.cea, outcome.masks[0]);
                        EXPECT_EQ(levelMasks.vesa, outcome.masks[1]);
                        EXPECT_EQ(levelMasks.hh, outcome.masks[2]);
                        ++checked;
                        if (outcome.biggest == 0) {
                            EXPECT_EQ(c.mode, (WFDMode{640, 480, 60, true})) << "nothing allowed: 640x480";
                            continue;
                        }
                        outcomes.push_back(outcome);
                        EXPECT_TRUE(c.mode.progressive);
                        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                                                [&](const Mode& m) { return m.table == c.table && m.bit == c.bit; }))
                            << Name(c.mode) << ": not allowed";
                        const double picture = Picture(c.mode, d);
                        EXPECT_GE(picture, outcome.biggest * (1 - kFewPerCent))
                            << Name(c.mode) << " shows " << picture << " samples, another mode " << outcome.biggest;
                        const int cadence = Cadence(c.mode.frameRate, rate);
                        EXPECT_TRUE(c.mode.frameRate != 24) << "24 Hz is for films alone";
                        for (const Mode& m : allowed) {
                            if (!m.mode.progressive || Picture(m.mode, d) < outcome.biggest * (1 - kFewPerCent))
                                continue;
                            const int other = Cadence(m.mode.frameRate, rate);
                            EXPECT_LE(other, cadence) << Name(c.mode) << " over " << Name(m.mode)
                                                      << ", as big and nearer the desktop's cadence";
                            EXPECT_FALSE(other == cadence &&
                                         std::min(m.mode.frameRate, rate) > std::min(c.mode.frameRate, rate))
                                << Name(c.mode) << " over " << Name(m.mode) << ", as big at a higher rate";
                        }
                    }
                }
            }
            // A sink that allows more never gets less than with some of them.
            for (const Outcome& more : outcomes) {
                for (const Outcome& fewer : outcomes) {
                    if (!more.Includes(fewer))
                        continue;
                    const WFDMode& m = more.chosen.mode;
                    const WFDMode& f = fewer.chosen.mode;
                    const auto what = [&] {
                        return std::to_string(d.width) + "x" + std::to_string(d.height) + "@" + std::to_string(rate) +
                               ": " + Name(m) + " for more modes than " + Name(f);
                    };
                    EXPECT_GE(Picture(m, d), Picture(f, d) * (1 - kFewPerCent)) << what() << ": a smaller picture";
                    if (Picture(f, d) >= more.biggest * (1 - kFewPerCent))
                        EXPECT_GE(Cadence(m.frameRate, rate), Cadence(f.frameRate, rate))
                            << what() << ": the cadence lost for a picture no bigger";
                }
            }
        }
    }
    EXPECT_EQ(checked, std::size(desktops) * std::size(kRates) * 8 * sinks.size() * 2);
}

// The samples of 720x480 and 720x576 show the desktop's picture 4:3 or 16:9,
// whichever is nearer its shape; every other mode's are square.
TEST(WFDParameterSet, StandardDefinitionSamplesTakeTheNearerOf4To3And16To9)
{
    const struct {
        WFDMode mode;
        std::uint32_t width, height;
        WFDSampleAspect sample;
    } cases[] = {
        {{720, 576, 50, true}, 1280, 1024, {16, 15}}, {{720, 576, 50, true}, 1920, 1080, {64, 45}},
        {{720, 480, 60, true}, 1024, 768, {8, 9}},    {{720, 480, 60, true}, 2560, 1080, {32, 27}},
        {{720, 480, 60, true}, 1080, 1920, {8, 9}},   {{1280, 720, 60, true}, 1280, 1024, {1, 1}},
        {{640, 480, 60, true}, 1920, 1080, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WFDParameterSet::SampleAspect(c.mode, c.width, c.height), c.sample)
            << c.mode.width << "x" << c.mode.height << " for " << c.width << "x" << c.height;
        const double shown = static_cast<double>(c.mode.width) * c.sample.width / (c.mode.height * c.sample.height);
        EXPECT_NEAR(WFDParameterSet::ShapeDistance(c.mode, c.width, c.height),
                    std::abs(std::log(shown * c.height / c.width)), 1e-9);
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
