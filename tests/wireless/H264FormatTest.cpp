// The format an H.264 stream says of itself, read from streams libx264
// made through ffmpeg: as elementary streams and in transport streams, with
// and without cropping, in each profile the sinks name.
#include "platform/FileUtil.h"
#include "tests/support/TempMachine.h"
#include "wireless/stream/H264Format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(H264Format, TheSequenceParameterSetTellsSizeProfileAndLevel)
{
    KxTest::TempMachine machine;
    struct Case {
        const char* name;
        const char* size;
        const char* profile;
        const char* level;
        WDH264Format expected;
    };
    const Case cases[] = {
        {"constrained baseline, whole macroblocks", "640x480", "baseline", "4.2", {640, 480, 66, 42}},
        {"main, cropped to 600 lines", "800x600", "main", "3.1", {800, 600, 77, 31}},
        {"high, cropped to 1080 lines", "1920x1080", "high", "4", {1920, 1080, 100, 40}},
        {"high, cropped to 360 lines", "640x360", "high", "3.2", {640, 360, 100, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string format : {"h264", "mpegts"}) {
            SCOPED_TRACE(format);
            const std::string file = (machine.Root() / ("clip." + format)).string();
            const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=") +
                                        c.size + ":rate=30 -frames:v 2 -pix_fmt yuv420p -c:v libx264 -profile:v " +
                                        c.profile + " -level " + c.level + " -f " + format + " " + file;
            ASSERT_EQ(std::system(command.c_str()), 0);
            const std::string bytes = Platform::ReadFile(file).value_or("");
            const auto found =
                FindH264Format(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, c.expected);
        }
    }
}

TEST(H264Format, BytesWithoutAReadableSequenceParameterSetTellNothing)
{
    const std::string cases[] = {
        "",
        std::string("\x00\x00\x01\x09\xF0", 5),                  // an access unit delimiter only
        std::string("\x00\x00\x01\x67\x42", 5),                  // a set cut short
        std::string(188, '\x47'),                                 // a transport stream without video
        std::string("\x00\x00\x01\x67\x42\x00\x1F\x00\x00\x00\x00\x00\x00", 13), // an endless code
    };
    for (const std::string& c : cases)
        EXPECT_FALSE(FindH264Format(reinterpret_cast<const std::uint8_t*>(c.data()), c.size())) << c.size();
    EXPECT_FALSE(FindH264Format(nullptr, 10));
}

} // namespace
