// The shell's small files: links with their icon, and INI files (Internet
// shortcuts) read as the profile-string call reads them.
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/ShellLink.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace Platform;

namespace {

// The text as UTF-16LE with its byte order mark.
std::string Utf16Le(std::u16string_view text)
{
    // The mark comes first in every result, so a caller that joins two results has to cut the
    // first two bytes off the second.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        // Low byte first: 0x00FC becomes FC 00. A surrogate pair passes through as two units, each
        // written the same way.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

} // namespace

TEST(ShellLinkTest, IconLocationRoundTripsAndOlderLinksHaveNone)
{
    KxTest::TempMachine machine;
    const fs::path path = machine.Root() / "Desktop" / "Racer.lnk";
    // The index is not 0, the value a link without one loads with, so an index lost on the way
    // would show.
    const ShellLink link{"C:\\Games\\Racer\\racer.exe", "-fullscreen", "", "C:\\Games\\Racer\\racer.ico", 3};
    ASSERT_TRUE(SaveShellLink(path, link));
    const auto loaded = LoadShellLink(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->target, link.target);
    EXPECT_EQ(loaded->arguments, link.arguments);
    EXPECT_EQ(loaded->iconLocation, link.iconLocation);
    EXPECT_EQ(loaded->iconIndex, 3);

    // A link text without the icon fields still parses; they come back as an empty location and
    // index 0.
    const auto older = ParseShellLink(R"({"target": "C:\\x.exe", "arguments": "", "appUserModelId": "A.B"})");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->appUserModelId, "A.B");
    EXPECT_EQ(older->iconLocation, "");
    EXPECT_EQ(older->iconIndex, 0);
    // Icon fields of the wrong JSON type count as absent: the number 5 and the string "2" are not
    // converted, and the link itself still loads.
    const auto odd = ParseShellLink(R"({"target": "C:\\x.exe", "iconLocation": 5, "iconIndex": "2"})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->iconLocation, "");
    EXPECT_EQ(odd->iconIndex, 0);
}

TEST(IniFileTest, ValuesAsTheProfileCallReturnsThem)
{
    KxTest::TempMachine machine;
    // Each oddity here has its case below. Blanks inside the brackets and around key and value are
    // dropped, and a pair of double quotes is taken off, but a lone single quote stays. The first
    // of two equal keys wins, so the later url with id 1 is not returned. A second section of the
    // same name is not searched, which leaves Late empty.
    const std::string shortcut = "; written by a store client\r\n"
                                 "[{000214A0-0000-0000-C000-000000000046}]\r\n"
                                 "Prop3=19,0\r\n"
                                 "[ internetshortcut ]\r\n"
                                 "  URL = steam://rungameid/570  \r\n"
                                 "IconIndex=0\r\n"
                                 "IconFile=\"C:\\Program Files (x86)\\Steam\\steam\\games\\dota.ico\"\r\n"
                                 "Empty=\r\n"
                                 "NoEquals\r\n"
                                 "Quote='half\r\n"
                                 "url=steam://rungameid/1\r\n"
                                 "[Other]\r\n"
                                 "Name=other\r\n"
                                 "[InternetShortcut]\r\n"
                                 "Late=second section\r\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A missing section, a missing key, a line without an equals sign and an empty value all give
    // the same empty string, so a caller cannot tell them apart.
    const Case cases[] = {
        {"InternetShortcut", "URL", "steam://rungameid/570"},
        {"INTERNETSHORTCUT", "url", "steam://rungameid/570"},
        {"InternetShortcut", "IconFile", "C:\\Program Files (x86)\\Steam\\steam\\games\\dota.ico"},
        {"InternetShortcut", "Empty", ""},
        {"InternetShortcut", "NoEquals", ""},
        {"InternetShortcut", "Quote", "'half"},
        {"InternetShortcut", "Prop3", ""},
        {"InternetShortcut", "Late", ""},
        {"InternetShortcut", "Missing", ""},
        {"{000214A0-0000-0000-C000-000000000046}", "prop3", "19,0"},
        {"Other", "Name", "other"},
        {"Missing", "URL", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ParseIniString(shortcut, c.section, c.key), c.value);
    }
}

TEST(IniFileTest, EncodingsAndTheBufferLimit)
{
    KxTest::TempMachine machine;
    const std::string title = "Spiele f\xC3\xBCr \xE6\x97\xA5\xE6\x9C\xAC"; // "Spiele für 日本"
    // Four bytes in UTF-8 but two units against the length limit, which is what the pair cases
    // below rely on.
    const std::string emoji = "\xF0\x9F\x8E\xAE";                            // one character, two UTF-16 units
    struct Case {
        const char* name;
        std::string content;
        std::string value; // of [S] K
    };
    // The limit is 259 UTF-16 units, not bytes. 258 letters and the emoji make 260, so the whole
    // pair is dropped and 258 letters remain; 257 and the emoji make exactly 259 and fit, though
    // that is 261 bytes of UTF-8. A lone surrogate becomes U+FFFD, and an odd last byte is
    // ignored. The text with a zero inside needs its length of 12 given, or the string would end
    // at the zero.
    const Case cases[] = {
        {"UTF-8", "[S]\nK=" + title + "\n", title},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[S]\nK=" + title, title},
        {"UTF-16LE", Utf16Le(u"[S]\r\nK=Spiele f\u00fcr \u65e5\u672c\r\n"), title},
        {"UTF-16LE, odd last byte", Utf16Le(u"[S]\r\nK=v") + "x", "v"},
        {"UTF-16LE, lone surrogate", Utf16Le(u"[S]\nK=a") + std::string("\x00\xD8", 2) + Utf16Le(u"b").substr(2), "a\xEF\xBF\xBD" "b"},
        {"Latin-1 bytes", "[S]\nK=caf\xE9\n", "caf\xC3\xA9"},
        {"a zero ends the value", std::string("[S]\nK=ab\0cd\n", 12), "ab"},
        {"lone carriage returns", "[S]\rX=1\rK=v\r", "v"},
        {"259 characters", "[S]\nK=" + std::string(300, 'x'), std::string(259, 'x')},
        {"a pair is never split", "[S]\nK=" + std::string(258, 'x') + emoji, std::string(258, 'x')},
        {"a pair that fits", "[S]\nK=" + std::string(257, 'x') + emoji, std::string(257, 'x') + emoji},
        {"no section", "K=v\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseIniString(c.content, "S", "K"), c.value);
    }
}

TEST(IniFileTest, OnlyBoundedRegularFilesAreRead)
{
    KxTest::TempMachine machine;
    const fs::path folder = machine.Root() / "Desktop";
    const std::string content = "[InternetShortcut]\nURL=steam://rungameid/570\n";
    ASSERT_TRUE(WriteFileAtomic(folder / "Dota.url", content));
    // The URL stands at the very start, so the empty result shows that a file over the limit is
    // refused whole, not read in part.
    ASSERT_TRUE(WriteFileAtomic(folder / "Large.url", content + std::string(kMaxIniFileSize, ';')));
    // Exactly kMaxIniFileSize bytes, the largest size still read. The padding is one long comment
    // line after the URL.
    ASSERT_TRUE(WriteFileAtomic(folder / "Limit.url", content + std::string(kMaxIniFileSize - content.size(), ';')));
    fs::create_directories(folder / "Folder.url");
    // Nobody writes to this fifo, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((folder / "Fifo.url").c_str(), 0600), 0);
    // A link is followed, and what counts is the file it leads to.
    fs::create_symlink(folder / "Dota.url", folder / "Link.url");
    struct Case {
        const char* file;
        const char* url;
    };
    const Case cases[] = {
        {"Dota.url", "steam://rungameid/570"}, {"Link.url", "steam://rungameid/570"},
        {"Limit.url", "steam://rungameid/570"}, {"Large.url", ""},
        {"Folder.url", ""}, {"Fifo.url", ""}, {"Missing.url", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ReadIniString(folder / c.file, "InternetShortcut", "URL"), c.url);
    }
}

TEST(FileUtilTest, ReadFileAtMostRefusesLargerFiles)
{
    KxTest::TempMachine machine;
    const fs::path path = machine.Root() / "file";
    ASSERT_TRUE(WriteFileAtomic(path, std::string(10000, 'a')));
    // The limit is inclusive: 10000 bytes pass at 10000, and at 9999 the result is nullopt, not
    // the first 9999 bytes.
    EXPECT_EQ(ReadFileAtMost(path, 10000), std::string(10000, 'a'));
    EXPECT_EQ(ReadFileAtMost(path, 9999), std::nullopt);
    EXPECT_EQ(ReadFileAtMost(path, 0), std::nullopt);
    ASSERT_TRUE(WriteFileAtomic(path, ""));
    // An empty file fits even a limit of 0 and gives an empty string, which is distinct from the
    // nullopt of a refusal.
    EXPECT_EQ(ReadFileAtMost(path, 0), "");
}
