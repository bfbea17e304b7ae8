// The server's logs, its configuration file reader and its configuration.
#include "platform/Registry.h"
#include "platform/WindowsPath.h"
#include "tests/support/TempMachine.h"
#include "wireless/common/CWDProfileManager.h"
#include "wireless/common/WDText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns and zero bytes as they are on disk. A file that cannot be
// opened gives an empty string instead of an error, and the refusal count further down relies on
// that before the first log exists.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the little-endian UTF-16 bytes of a text without a byte-order mark, so "A" becomes 41 00.
// Putting a zero after each byte is right for ASCII only; callers add the mark themselves where
// they expect one.
std::string Utf16(const std::string& ascii)
{
    std::string bytes;
    // The braces build a string of exactly two characters, so the zero byte is kept; a C string
    // would end at it.
    for (char c : ascii)
        bytes += std::string{c, '\0'};
    return bytes;
}

TEST(WDText, ComparisonsWithACountOfZeroStopAtTheShorterText)
{
    // A count of 0 compares up to the end of the shorter text, so an empty text equals anything.
    // With -1 the lengths count too: "abc" comes after "ab". The result is -1, 0 or 1.
    EXPECT_EQ(WDText::Compare8("SKIP", "SKIPMODE", 0), 0);
    EXPECT_EQ(WDText::Compare8("", "anything", 0), 0);
    EXPECT_EQ(WDText::Compare8("abc", "abd", 0), -1);
    EXPECT_EQ(WDText::Compare8("abc", "ab", -1), 1);
    EXPECT_EQ(WDText::CompareWNoCase(u"setting", u"SETTING", 0), 0);
    // A line end after the value does not count even when the whole texts are compared, so a
    // setting read with its line break still matches.
    EXPECT_EQ(WDText::CompareWNoCase(u"yes\r\n", u"YES", -1), 0);
    EXPECT_EQ(WDText::CompareWNoCase(u"ab", u"abc", -1), -1);
    EXPECT_EQ(WDText::CompareW(u"ab", u"aB", 0), 1);
    // Four units hold three characters and the terminator: "abcdef" is cut to "abc", and the
    // returned 3 leaves the terminator out.
    char16_t out[4];
    EXPECT_EQ(WDText::CopyW(out, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(out), u"abc");
    // The two-byte UTF-8 letters must survive the way to UTF-16 and back unchanged.
    EXPECT_EQ(WDText::Narrow(WDText::Widen("C:\\wd\\\xC3\xA9t\xC3\xA9")), "C:\\wd\\\xC3\xA9t\xC3\xA9");
}

TEST(CWDUtility, LineEndsTimeStampsAndParentPaths)
{
    // Any mix of line-end characters at the end becomes one CR LF, and a text without a line end
    // gets none. The last text, 260 letters and a line feed, is too long to be changed and keeps
    // its bare line feed.
    const std::pair<std::string, std::string> lineEnds[] = {
        {"\r", "\r\n"}, {"\n", "\r\n"}, {"a\n\r", "a\r\n"}, {"a\n", "a\r\n"},
        {"a\r", "a\r\n"}, {"a\r\n", "a\r\n"}, {"a", "a"}, {std::string(260, 'x') + "\n", std::string(260, 'x') + "\n"},
    };
    // The pair is taken by copy because NormaliseLineEnd edits its argument in place and the table
    // is const.
    for (auto [text, expected] : lineEnds) {
        CWDUtility::NormaliseLineEnd(text);
        EXPECT_EQ(text, expected);
    }
    // Milliseconds become seconds with three decimals, right-aligned in nine columns so that log
    // lines stay in step.
    EXPECT_EQ(CWDUtility::TimeStamp(12500), u"[   12.500] ");
    // The last argument says how many backslashes to go back, and the result keeps the one it
    // stops at. The path has three of them, so a fourth step finds nothing and gives nullopt. A
    // second argument of 5 leaves the file name and "b" out, so that one step already gives
    // "C:\a\".
    EXPECT_EQ(CWDUtility::GetParentPath("C:\\a\\b\\c.exe", 0, 1), "C:\\a\\b\\");
    EXPECT_EQ(CWDUtility::GetParentPath("C:\\a\\b\\c.exe", 0, 2), "C:\\a\\");
    EXPECT_EQ(CWDUtility::GetParentPath("C:\\a\\b\\c.exe", 0, 4), std::nullopt);
    EXPECT_EQ(CWDUtility::GetParentPath("C:\\a\\b\\c.exe", 5, 1), "C:\\a\\");
    // Forty backslashes in all: the 39th from the end is the second from the start, which leaves
    // "C:\d\".
    std::string deep = "C:";
    for (int i = 0; i < 40; ++i)
        deep += "\\d";
    EXPECT_EQ(CWDUtility::GetParentPath(deep, 0, 39), "C:\\d\\");
}

TEST(CWDUtility, SlotsWriteOneByteOrderMarkPerBindingAndDropOverLongLines)
{
    KxTest::TempMachine machine;
    fs::create_directories(machine.Root() / "wd");
    {
        // The inner block ends the utility's life, and with it the open log, before the file is
        // read back.
        CWDUtility utility;
        ASSERT_TRUE(utility.OpenMainLog("C:\\wd\\%s_test.log", "20240102_030405"));
        // Without time stamps the bytes of the file are known beforehand and can be compared
        // whole.
        utility.SetLogTimeStamp(CWDUtility::kMainSlot, false);
        utility.Log("first\n");
        utility.CloseLog(CWDUtility::kMainSlot);
        ASSERT_TRUE(utility.OpenLog(CWDUtility::kMainSlot, false)); // no second mark
        // 2047 characters is the longest line that gets through. One of 2048 is dropped whole, not
        // cut, so no "y" may appear in the file.
        utility.Log("%s", std::string(2047, 'x').c_str());
        utility.Log("%s", std::string(2048, 'y').c_str());
        ASSERT_TRUE(utility.OpenMainLog("C:\\wd\\%s_test.log", "20240102_030405")); // a new binding: a new mark
        utility.Log("last");
    }
    const std::string bom = "\xFF\xFE";
    // The second mark stands in the middle of the file: binding the same path again appends to it
    // but starts with a new mark, whereas closing and reopening the slot did not. "last" has no
    // line end because none was given.
    const std::string expected = bom + Utf16("first\r\n") + Utf16(std::string(2047, 'x')) + bom + Utf16("last");
    EXPECT_EQ(ReadBytes(machine.Root() / "wd" / "20240102_030405_test.log"), expected);
}

// Every write of the process fails as on a full disk while it lives (a
// file-size limit of nothing, its signal ignored).
class NoRoomForWrites {
public:
    // The signal is ignored before the limit is set, since a write over the limit raises SIGXFSZ,
    // which by default ends the process. Once ignored, the write just returns an error.
    NoRoomForWrites() : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit drops to 0. The hard limit stays, because a process without
        // privileges could not raise it again and the destructor could not restore the old state.
        const rlimit none{0, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undoes the constructor in reverse: the limit is lifted first, so no write can raise the
    // signal after its old handler is back.
    ~NoRoomForWrites()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, handler_);
    }
    // The limit belongs to the whole process, so the end of a copy would lift it while the first
    // object still lives.
    NoRoomForWrites(const NoRoomForWrites&) = delete;
    NoRoomForWrites& operator=(const NoRoomForWrites&) = delete;

private:
    rlimit previous_{};
    void (*handler_)(int);
};

TEST(CWDUtility, AFullDiskClosesTheSlotAndLaterLinesAreLost)
{
    KxTest::TempMachine machine;
    fs::create_directories(machine.Root() / "wd");
    // Declared before the utility and so destroyed after it: whatever the utility still does at
    // its end also runs under the limit.
    NoRoomForWrites full;
    CWDUtility utility;
    // Binding and opening the slot succeed even now; the failure shows only with the first line
    // logged.
    ASSERT_TRUE(utility.SetLogFile(3, 0, "C:\\wd\\full.log"));
    ASSERT_TRUE(utility.OpenLog(3, false));
    utility.LogTo(3, "a line\n");
    EXPECT_FALSE(utility.IsLogOpen(3));
    EXPECT_TRUE(utility.HasLogFailed(3));
    // A further line neither reopens the slot nor clears its state; it is simply lost.
    utility.LogTo(3, "lost\n");
    EXPECT_FALSE(utility.IsLogOpen(3));
    // The error number 5 comes back in the low sixteen bits under 0x8007. The cast is needed
    // because the literal does not fit a signed 32-bit value.
    EXPECT_EQ(utility.OnLogWriteError(3, 5), static_cast<std::int32_t>(0x80070005));
}

// Open does not create the folder: with "wd" absent the first line is lost and nothing appears on
// disk. The log has to be opened again once the folder is there.
TEST(WDReportLog, AppendsLinesOnlyWhenItsFolderExists)
{
    KxTest::TempMachine machine;
    WDReportLog::Open("c:\\wd\\report.log");
    WDReportLog::Write("lost\n");
    EXPECT_FALSE(fs::exists(machine.Root() / "wd"));
    fs::create_directories(machine.Root() / "wd");
    WDReportLog::Open("c:\\wd\\report.log");
    WDReportLog::Write("Connected %d\n", 1);
    // 2048 characters are too many here as well, so the line is left out. The file holds one byte
    // per character and no byte-order mark, unlike the slots of CWDUtility.
    WDReportLog::Write("%s", std::string(2048, 'z').c_str());
    WDReportLog::Close();
    EXPECT_EQ(ReadBytes(machine.Root() / "wd" / "report.log"), "Connected 1\r\n");
}

// A manager over a private first folder, with the owner's record.
class ProfileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program folder lies directly below the machine's root, so the root is the parent
        // folder in which a configuration is looked for next.
        folder_ = machine_.Root() / "program";
        fs::create_directories(folder_);
    }
    // An empty folder means the program folder. The stream is a temporary that closes at the end
    // of the statement, so the file is complete before Load, and each call replaces the text of
    // the one before.
    void WriteConfig(const std::string& text, const fs::path& folder = {})
    {
        std::ofstream(folder.empty() ? folder_ / "mirovasvc.config" : folder / "mirovasvc.config",
                      std::ios::binary)
            << text;
    }
    // Builds a new manager each time, so no value carries over from an earlier load. The owner's
    // config_ does carry over: flags set in it beforehand take effect, and the paths that were
    // read are found in it afterwards.
    std::unique_ptr<CWDProfileManager> Load()
    {
        auto manager = std::make_unique<CWDProfileManager>(
            WDProfileOwner{config_, "20240102_030405", ownerLog_}, Platform::WindowsPath(folder_) + "\\");
        manager->Load();
        return manager;
    }
    // Puts the settings directly below the root element, the place where they are read; a setting
    // inside another element does not count.
    static std::string Configuration(const std::string& settings)
    {
        return "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n" + settings + "\r\n</Configuration>\r\n";
    }

    // Declared first and so destroyed last: the temporary machine outlives the owner's log.
    KxTest::TempMachine machine_;
    fs::path folder_;
    MirovaConfig_t config_{};
    CWDUtility ownerLog_;
};

TEST_F(ProfileManagerTest, WithoutAFileTheDefaultsHold)
{
    const auto manager = Load();
    EXPECT_EQ(manager->GetValue("RTSPPort"), 7236u);
    // The later cases start from this value: LogEnable adds 0x001 and gives 0x811, while switching
    // HDCPSupport off removes 0x800 and leaves 0x010.
    EXPECT_EQ(manager->GetValue("MirovaConfigFlags"), 0x810u);
    EXPECT_EQ(manager->GetValue("RTPBufferSizeBytes"), 0x300000u);
    EXPECT_EQ(manager->GetValue("QOS.MinFrameskipRefreshRate"), 30u);
    EXPECT_EQ(manager->GetValue("DisplayTracker.MaxStateWaitTime"), 10000u);
    EXPECT_EQ(manager->GetValue("Encoder.HeaderFreq"), 10000u);
    EXPECT_EQ(manager->GetValue("Unknown"), 0u);
    // A quarter of the picture's blocks of 256 pixels, rounded up to whole blocks first: 1920 x
    // 1080 is 2073600 pixels, 8100 blocks, so 2025.
    EXPECT_EQ(manager->QosProfile(2).NormalIntraRefreshMBs, (1920u * 1080 + 255) / 256 / 4);
    // Index 5 is the state that QOS_LINKSTATE_BELOW_MIN sets. 19 is 16 + 2 + 1: AUTODISCONNECT,
    // SKIPMODE and INTRAREFRESH.
    EXPECT_EQ(manager->QosProfile(0).LinkStateFlags[5], 19u);
    const auto lines = manager->DumpLines();
    EXPECT_EQ(lines.front(), "CWDProfileManager::DebugDump() start\n");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  General.uiRTSPPort = 7236\n"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    QOS[2].uiLinkStateFlags[QOS_LINKSTATE_DISCONNECT] = 0x10\n"),
              lines.end());
    // The session's variables are the manager's own: the process environment stays as it was.
    EXPECT_EQ(getenv("WD_SESSIONID"), nullptr);
    EXPECT_EQ(getenv("WD_SESSIONMAJORID"), nullptr);
}

// Configuration snippets and the effective values they give.
TEST_F(ProfileManagerTest, SnippetsGiveTheirEffectiveValues)
{
    struct Case {
        const char* name;
        std::string file;
        // The name GetValue knows, which may differ from the one in the file: RateControlMethod is
        // read back as Encoder.RateControlMethod.
        const char* key;
        std::uint32_t expected;
    };
    const auto setting = [](const std::string& key, const std::string& value) {
        return "<setting name=\"" + key + "\">" + value + "</setting>";
    };
    // Where 7236 is expected the setting was passed over and the default held. Numbers are
    // decimal: "0x1F90" stops at the x, reads 0 and is out of range. The buffer size may be
    // exactly 64 x 1048576 = 67108864, and one byte more brings back 0x300000. Key names depend on
    // case, element names do not, and the first of two equal settings wins. The binary text is
    // given its length of 6 because it contains a zero byte.
    const Case cases[] = {
        {"number", Configuration(setting("RTSPPort", "7000")), "RTSPPort", 7000},
        {"value on the next line", Configuration(setting("RTSPPort", "\r\n  7001\r\n")), "RTSPPort", 7001},
        {"empty value is missing", Configuration(setting("RTSPPort", "")), "RTSPPort", 7236},
        {"blank value is missing", Configuration(setting("RTSPPort", " \r\n ")), "RTSPPort", 7236},
        {"hex reads 0, out of range", Configuration(setting("RTSPPort", "0x1F90")), "RTSPPort", 7236},
        {"port over 65535", Configuration(setting("RTSPPort", "70000")), "RTSPPort", 7236},
        {"overflowing number", Configuration(setting("RTSPPort", "99999999999999999999")), "RTSPPort", 7236},
        {"buffer depth 0", Configuration(setting("RTPBufferDepthFrames", "0")), "RTPBufferDepthFrames", 14},
        {"buffer size over 64 MiB", Configuration(setting("RTPBufferSizeBytes", "67108865")), "RTPBufferSizeBytes",
         0x300000},
        {"buffer size 64 MiB", Configuration(setting("RTPBufferSizeBytes", "67108864")), "RTPBufferSizeBytes",
         67108864},
        {"LogEnable Yes", Configuration(setting("LogEnable", "Yes")), "MirovaConfigFlags", 0x811},
        {"LogEnable y", Configuration(setting("LogEnable", "y")), "MirovaConfigFlags", 0x811},
        {"LogEnable 2", Configuration(setting("LogEnable", "2")), "MirovaConfigFlags", 0x811},
        {"HDCPSupport No", Configuration(setting("HDCPSupport", "No")), "MirovaConfigFlags", 0x010},
        {"wrong-case key", Configuration(setting("rtspport", "7000")), "RTSPPort", 7236},
        {"first of two", Configuration(setting("RTSPPort", "7000") + setting("RTSPPort", "7100")), "RTSPPort", 7000},
        {"comment inside", Configuration("<!-- a comment -->" + setting("RTSPPort", "7000")), "RTSPPort", 7000},
        {"empty-element tag inside", Configuration("<Profile width=\"1\" height=\"2\"/>" + setting("RTSPPort", "7000")),
         "RTSPPort", 7000},
        {"processing instruction inside", Configuration("<?pi x?>" + setting("RTSPPort", "7000")), "RTSPPort", 7000},
        {"setting of a child element", Configuration("<Group>" + setting("RTSPPort", "7000") + "</Group>"),
         "RTSPPort", 7236},
        {"first attribute not name", Configuration("<setting key=\"RTSPPort\">7000</setting>"), "RTSPPort", 7236},
        {"unclosed tags", "<Configuration><setting name=\"RTSPPort\">7000</setting><Other>", "RTSPPort", 7236},
        {"upper-case element names", "<CONFIGURATION><SETTING name=\"RTSPPort\">7000</SETTING></CONFIGURATION>",
         "RTSPPort", 7000},
        {"binary", std::string("\x01\x02\x03<\x00\xff", 6), "RTSPPort", 7236},
        {"backlog number", Configuration(setting("QOS_BACKLOG_LEVEL_2", "5")), "QOS.BacklogLevel2", 5},
        {"encoder number", Configuration(setting("RateControlMethod", "2")), "Encoder.RateControlMethod", 2},
        {"wait time", Configuration(setting("DISPLAY_TRACKER_STATE_WAIT_TIME", "500")),
         "DisplayTracker.MaxStateWaitTime", 500},
        {"frame dropping off", Configuration(setting("FrameDropping", "false")), "ConnectionFlags", 0x8},
    };
    for (const Case& c : cases) {
        WriteConfig(c.file);
        EXPECT_EQ(Load()->GetValue(c.key), c.expected) << c.name;
    }
}

TEST_F(ProfileManagerTest, FlagListsAreTrimmedAndApplyToEveryProfile)
{
    // A leading minus takes flags from the default 19, a plus adds to it, and an equals sign or no
    // sign replaces it. So "-AUTODISCONNECT" gives 19 - 16 = 3, and the unknown name gives 0 alone
    // but 19 after a plus. Of two signs the last one counts: "+-INTRAREFRESH" gives 18. A
    // shortened name such as SKIP is enough for SKIPMODE.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"-AUTODISCONNECT", 3},
        {"INTRAREFRESH|SKIPMODE", 3},
        {"\r\n    INTRAREFRESH|SKIPMODE\r\n", 3},
        {" + FRAMEDROPPING ", 19 | 8},
        {"=SKIP", 2},
        {"UNKNOWN", 0},
        {"+UNKNOWN", 19},
        {"+-INTRAREFRESH", 18},
    };
    for (const auto& [list, expected] : cases) {
        WriteConfig(Configuration(std::string("<setting name=\"QOS_LINKSTATE_BELOW_MIN\">") + list + "</setting>"));
        const auto manager = Load();
        for (int i = 0; i < manager->QosProfileCount(); ++i)
            EXPECT_EQ(manager->QosProfile(i).LinkStateFlags[5], expected) << list;
    }
    // One name, then 32 times SKIPMODE, then 8 times AUTODISCONNECT. The result 3 is 1 | 2 without
    // the 16, so a list this long is cut off before its last eight names.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += i < 32 ? "+SKIPMODE" : "+AUTODISCONNECT";
    EXPECT_EQ(CWDProfileManager::ApplyFlagList("=INTRAREFRESH" + many, 0), 3u);
}

TEST_F(ProfileManagerTest, ProfilesMatchByPixelRateComputedIn64Bits)
{
    const auto manager = Load();
    // Width x height x rate picks the profile. Even 1280 x 720 x 30000 is 27648000000, far beyond
    // 32 bits. A request below the smallest profile still gets the smallest, and a rate of 0 gets
    // the largest.
    EXPECT_EQ(manager->FindEncoderProfile(1280, 720, 30000).TargetWidth, 720u);
    EXPECT_EQ(manager->FindEncoderProfile(1920, 1080, 30000).TargetWidth, 1280u);
    EXPECT_EQ(manager->FindEncoderProfile(1920, 1080, 60000).TargetWidth, 1920u);
    EXPECT_EQ(manager->FindEncoderProfile(1920, 1080, 0).TargetWidth, 1920u);
    EXPECT_EQ(manager->FindEncoderProfile(100, 100, 30000).TargetWidth, 720u);
    // 65536 x 65536 wraps to 0 in 32 bits; it is the largest request.
    EXPECT_EQ(manager->FindQosProfile(65536, 65536, 60000).TargetWidth, 1920u);

    // One Profile element feeds both tables, encoder and QoS, at the entry of its size, here index
    // 1. The second element has no width and matches nothing: profile 1 keeps 456 and profile 0
    // its default 5000.
    WriteConfig(Configuration("<Profile width=\"1280\" height=\"720\">"
                              "<setting name=\"InitialTargetBitrate\">123</setting>"
                              "<setting name=\"QOSMaxBitrate\">456</setting></Profile>"
                              "<Profile height=\"720\"><setting name=\"QOSMaxBitrate\">9</setting></Profile>"));
    const auto loaded = Load();
    EXPECT_EQ(loaded->EncoderProfile(1).InitialTargetBitrate, 123u);
    EXPECT_EQ(loaded->QosProfile(1).MaxBitrate, 456u);
    EXPECT_EQ(loaded->QosProfile(0).MaxBitrate, 5000u);
}

TEST_F(ProfileManagerTest, FilesAreFoundBesideTheProgramItsParentAndTheSettingsFolder)
{
    WriteConfig(Configuration("<setting name=\"RTSPPort\">7001</setting>"), machine_.Root());
    std::ofstream(folder_ / "unrelated.txt") << "x";
    folder_ = machine_.Root() / "program";
    EXPECT_EQ(Load()->GetValue("RTSPPort"), 7001u); // the parent folder's file

    // The program folder's own file now comes before the parent's 7001. It names a settings folder
    // whose file is read on top: 7003 replaces 7002, while MaxLatency, absent there, stays 3.
    const fs::path settings = machine_.Root() / "settings";
    fs::create_directories(settings);
    WriteConfig(Configuration("<setting name=\"SettingsPath\">C:\\settings</setting>"
                              "<setting name=\"RTSPPort\">7002</setting><setting name=\"MaxLatency\">3</setting>"));
    WriteConfig(Configuration("<setting name=\"RTSPPort\">7003</setting>"), settings);
    const auto manager = Load();
    EXPECT_EQ(manager->GetValue("RTSPPort"), 7003u);
    EXPECT_EQ(manager->GetValue("MaxLatency"), 3u);
    EXPECT_EQ(WDText::Narrow(WDText::TextOf(config_.pszSettingsPath)), "C:\\settings");
}

TEST_F(ProfileManagerTest, UnreadableFilesKeepTheDefaults)
{
    // The same text with and without the two mark bytes; both must be recognised as UTF-16.
    const std::string utf16 = "\xFF\xFE" + Utf16(Configuration("<setting name=\"RTSPPort\">7005</setting>"));
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t port;
    };
    // The long run of spaces pushes the setting beyond the text that is kept, so it is never seen.
    // Names and keys over 255 characters must not do harm either: the port stays at its default.
    const Case cases[] = {
        {"empty", "", 7236},
        {"UTF-16 with a byte-order mark", utf16, 7005},
        {"UTF-16 without one", utf16.substr(2), 7005},
        {"over the text area", Configuration(std::string(131072, ' ') + "<setting name=\"RTSPPort\">7000</setting>"),
         7236},
        {"10 MB", std::string(10 << 20, '<'), 7236},
        {"a name over 255 characters", "<" + std::string(300, 'C') + "><setting name=\"RTSPPort\">7000</setting></x>",
         7236},
        {"a key over 255 characters",
         Configuration("<setting name=\"" + std::string(300, 'K') + "\">7000</setting>"), 7236},
    };
    for (const Case& c : cases) {
        WriteConfig(c.file);
        EXPECT_EQ(Load()->GetValue("RTSPPort"), c.port) << c.name;
    }
    std::string thousand;
    // Every element names the same size with its own number as value. Among the elements read the
    // last one wins, so eight of them leave 7; reading all would leave 999.
    for (int i = 0; i < 1000; ++i)
        thousand += "<Profile width=\"720\" height=\"576\"><setting name=\"SkipPeriod\">" + std::to_string(i) +
                    "</setting></Profile>";
    WriteConfig(Configuration(thousand));
    EXPECT_EQ(Load()->EncoderProfile(0).SkipPeriod, 7u); // the first eight only
}

// A FIFO or a device in the configuration's place is never waited on nor
// read: the defaults hold, and the file beside the parent folder is taken.
TEST_F(ProfileManagerTest, AConfigurationThatIsNoRegularFileIsPassedOver)
{
    WriteConfig(Configuration("<setting name=\"RTSPPort\">7005</setting>"), machine_.Root());
    // The program folder is searched first, so the special file stands in front of the parent's
    // good one, and 7005 shows that the search went on.
    const fs::path file = folder_ / "mirovasvc.config";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here: a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(Load()->GetValue("RTSPPort"), 7005u) << "a FIFO";
    fs::remove(file);
    // The link itself looks harmless; its target is a device that delivers zeros without end, so
    // the check has to follow the link.
    fs::create_symlink("/dev/zero", file);
    EXPECT_EQ(Load()->GetValue("RTSPPort"), 7005u) << "a link to /dev/zero";
}

TEST_F(ProfileManagerTest, LogPathCreatesItsFoldersAndMovesTheLog)
{
    // Logging is switched on before the load, so the manager has a log to move when it meets
    // LogPath.
    config_.uiFlags = WDConfig::kLogEnable;
    WriteConfig(Configuration("<setting name=\"LogPath\">C:\\logs\\%WD_SESSIONMAJORID%</setting>"));
    const auto manager = Load();
    // The variable stands for the session id up to the underscore, 20240102, while the file name
    // carries the whole id. Neither folder existed before the load.
    EXPECT_TRUE(fs::is_regular_file(machine_.Root() / "logs" / "20240102" / "20240102_030405_profilemanager.log"));
    EXPECT_EQ(WDText::Narrow(WDText::TextOf(config_.pszLogPath)), "C:\\logs\\20240102");
}

// A folder of the configuration is made on the machine, below its root, or
// refused with a log line: never in the working folder or outside the root.
TEST_F(ProfileManagerTest, PathsOutsideTheMachineAreRefused)
{
    struct Case {
        const char* value;
        const char* stored; // LogPath afterwards; "" when refused
        const char* made;   // the folder made below the root, if any
    };
    // Variable names match in any case, and an unknown one stays as literal text, which is still a
    // valid folder name below C:\wd. Refused are paths without a drive, also when a variable
    // stands first, paths on another drive, those that climb with "..", and those with a wildcard.
    const Case cases[] = {
        {"C:\\wd\\%wd_sessionid%", "C:\\wd\\20240102_030405", "wd/20240102_030405"},
        {"c:\\logs\\%WD_SESSIONMAJORID%", "c:\\logs\\20240102", "logs/20240102"},
        {"C:\\wd\\%WD_RESSIONMAJORID%", "C:\\wd\\%WD_RESSIONMAJORID%", "wd/%WD_RESSIONMAJORID%"},
        {"%WD_RESSIONMAJORID%", "", nullptr},
        {"%WD_SESSIONMAJORID%\\logs", "", nullptr},
        {"logs", "", nullptr},
        {"\\tmp\\logs", "", nullptr},
        {"D:\\logs", "", nullptr},
        {"C:\\wd\\..\\..\\..\\escaped", "", nullptr},
        {"C:\\wd\\a*b", "", nullptr},
    };
    // An empty working folder of its own: a path wrongly taken as relative would leave a folder
    // here, which the loop checks after each case.
    const fs::path work = machine_.Root() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // Refusals counted in the manager's log, which stays in C:\\wd when LogPath is refused.
    const auto refusals = [&] {
        const std::string log = ReadBytes(machine_.Root() / "wd" / "20240102_030405_profilemanager.log");
        // The log is UTF-16, so the words searched for have to be widened the same way.
        const std::string line = Utf16(" is no absolute path on drive C: (refused");
        size_t count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    };
    for (const Case& c : cases) {
        // Cleared for each case, or a path stored by the case before could pass for this one's
        // result.
        config_ = {};
        config_.uiFlags = WDConfig::kLogEnable;
        // The log grows from case to case, so only the difference between two counts belongs to
        // this one.
        const size_t refusedBefore = refusals();
        WriteConfig(Configuration(std::string("<setting name=\"LogPath\">") + c.value +
                                  "</setting><setting name=\"DataPath\">" + c.value + "</setting>"));
        const auto manager = Load();
        EXPECT_EQ(WDText::Narrow(WDText::TextOf(config_.pszLogPath)), c.stored) << c.value;
        EXPECT_EQ(WDText::Narrow(WDText::TextOf(config_.pszDataPath)), c.stored) << c.value;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(machine_.Root() / c.made)) << c.value;
        }
        // LogPath and DataPath hold the same value and are each refused with a line of their own,
        // hence 2. The manager is still alive here, so its lines must already be in the file.
        EXPECT_EQ(refusals() - refusedBefore, c.made ? 0u : 2u) << c.value;
        EXPECT_TRUE(fs::is_empty(work)) << c.value;
    }
    EXPECT_FALSE(fs::exists(machine_.Root().parent_path() / "escaped"));
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST_F(ProfileManagerTest, SinkProfilesComeFromTheRegistryAndNamesStayInTheirKey)
{
    using Platform::RegValue;
    // The maker's and the model's names are levels of the key. The number in Profile0 does not
    // choose the entry: the values go to index 1, whose size is 1280 x 720.
    const std::string key = "Software\\Ovrin\\Mirova\\Acme\\Screen 1\\Profile0";
    const auto set = [&](const std::string& k, const char* name, std::uint32_t value) {
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, k, name, RegValue::Dword(value));
    };
    set(key, "_Width", 1280);
    set(key, "_Height", 720);
    set(key, "_FrameRate", 60000);
    set(key, "NumIntraRefreshSlices", 4);
    set(key, "IDRIntervalSec", 2);
    set(key, "GOPSizeSec", 1);
    set(key, "QOSInitialBitrate", 7000); // an incomplete group: not applied
    const auto manager = Load();
    EXPECT_TRUE(manager->LoadSinkProfile("Acme", "Screen 1"));
    EXPECT_EQ(manager->EncoderProfile(1).NumIntraRefreshSlices, 4u);
    // The QoS group has only its initial bitrate, so none of it is taken and the default 8000
    // stays instead of 7000.
    EXPECT_EQ(manager->QosProfile(1).InitialBitrate, 8000u);

    // A complete profile above the level of maker and model. Had a lookup reached it, profile 0
    // would show 1 slice instead of its default 8.
    const std::string escaped = "Software\\Ovrin\\Mirova\\Profile0";
    set(escaped, "_Width", 720);
    set(escaped, "_Height", 576);
    set(escaped, "_FrameRate", 30000);
    set(escaped, "NumIntraRefreshSlices", 1);
    set(escaped, "IDRIntervalSec", 1);
    set(escaped, "GOPSizeSec", 1);
    for (const char* model : {"..", "a\\..\\..", "a/b", ""})
        EXPECT_FALSE(manager->LoadSinkProfile("..", model)) << model;
    // A model name of 101 characters is refused as well, before the last check confirms that none
    // of these calls changed profile 0.
    EXPECT_FALSE(manager->LoadSinkProfile("Acme", std::string(101, 'm').c_str()));
    EXPECT_EQ(manager->EncoderProfile(0).NumIntraRefreshSlices, 8u);
}

} // namespace
