// The path helpers of the game library: joining, expanding the simulated
// machine's variables, and finding files and folders on any of its drives.
#include "core/base/PathText.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using LinesList = std::vector<std::string>;

// The machine's own variables, set in its system.json.
void SetVariables(const fs::path& root, const Platform::JsonValue::Object& variables)
{
    // The whole file is written anew with environment as its one member, so a second call on the
    // same root drops the variables of the first. A failed write ends just this helper; the
    // calling test goes on.
    const Platform::JsonValue facts(Platform::JsonValue::Object{{"environment", variables}});
    ASSERT_TRUE(Platform::WriteFileAtomic(root / "system.json", Platform::FormatJson(facts)));
}

} // namespace

TEST(PathText, JoinPathGivesOneBackslashBetweenTrimmedParts)
{
    struct Case {
        const char* directory;
        const char* tail;
        const char* joined;
    };
    // Outer blanks go and forward slashes turn round. The directory loses its whole run of
    // trailing backslashes, the tail just one leading one, so C:\a with \\b keeps two in a row. An
    // empty directory still yields the backslash, and a blank tail leaves the directory ending in
    // one.
    const Case cases[] = {
        {"  C:/Games/ ", "bin/x.exe", "C:\\Games\\bin\\x.exe"},
        {"C:\\Games\\\\", "\\bin", "C:\\Games\\bin"},
        {"", "x.exe", "\\x.exe"},
        {"D:\\", " \t", "D:\\"},
        {"C:\\a", "\\\\b", "C:\\a\\\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + std::string("|") + c.tail);
        EXPECT_EQ(PathText::JoinPath(c.directory, c.tail), c.joined);
    }
}

TEST(PathText, ExpandReplacesTheMachinesVariablesAndLeavesTheRest)
{
    KxTest::TempMachine machine;
    // KXT_UNSET is missing here and so serves as the unknown name. KXT_EQ holds an equals sign:
    // split at the last one, the pair would seem to define a variable named KXT_EQ=x.
    SetVariables(machine.Root(), {{"KXT_PROGRAMS", "C:\\Program Files"},
                                  {"KXT_B", "bee"},
                                  {"KXT_UNI", "Sp\xC3\xBCle"},
                                  {"KXT_EQ", "x=y"}});
    struct Case {
        const char* text;
        const char* expanded;
    };
    // A replaced name uses up both its percent signs: after %KXT_PROGRAMS% the text KXT_B has no
    // opening sign left and stays. An unknown name uses up none, so the sign that closes
    // %KXT_UNSET% can open %KXT_B%, which gives %KXT_UNSETbeeKXT_UNSET%.
    const Case cases[] = {
        {"%KXT_PROGRAMS%\\Steam", "C:\\Program Files\\Steam"},
        {"%KXT_UNSET%\\Steam", "%KXT_UNSET%\\Steam"},
        {"no variables", "no variables"},
        {"%KXT_PROGRAMS%KXT_B%KXT_UNSET%", "C:\\Program FilesKXT_B%KXT_UNSET%"},
        {"%KXT_UNSET%KXT_B%KXT_UNSET%", "%KXT_UNSETbeeKXT_UNSET%"},
        // Names are found case-blind; each spelling is replaced as written.
        {"%kxt_b% %KXT_B% %Kxt_B%", "bee bee bee"},
        {"%%KXT_B%%", "%bee%"},
        {"C:\\%KXT_UNI%\\x", "C:\\Sp\u00fcle\\x"},
        {"100%", "100%"},
        {"%KXT_EQ=x%", "%KXT_EQ=x%"},
        // The machine's folders, not the host's environment.
        {"%programfiles(x86)%\\Steam", "C:\\Program Files (x86)\\Steam"},
        {"%LocalAppData%\\Games|%USERNAME%", "C:\\Users\\User\\AppData\\Local\\Games|User"},
        {"%PATH%|%HOME%", "%PATH%|%HOME%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(PathText::ExpandEnvironmentVariables(text), 0);
        EXPECT_EQ(text, QString::fromUtf8(c.expanded));
    }
    // A lookup that stopped at the zero character would take the name for KXT_B and put in bee.
    QString withZero = QString("%KXT_B") + QChar(0) + "x%";
    const QString unchanged = withZero;
    PathText::ExpandEnvironmentVariables(withZero);
    EXPECT_EQ(withZero, unchanged);
}

TEST(PathText, AValueLongerThanTheBufferStaysUnexpandedWithAWarning)
{
    KxTest::TempMachine machine;
    // 519 characters of two bytes each: it is the characters that count.
    std::string wide;
    for (int i = 0; i < 519; ++i)
        wide += "\xC3\xA9";
    // The limit lies between 519 and 520 characters. KXT_WIDE takes 1038 bytes in UTF-8 and would
    // be refused if bytes were counted.
    SetVariables(machine.Root(),
                 {{"KXT_FITS", std::string(519, 'f')}, {"KXT_LONG", std::string(520, 'l')}, {"KXT_WIDE", wide}});
    KxTest::CapturedLog log;
    QString text = "%KXT_LONG%|%KXT_FITS%|%KXT_WIDE%";
    EXPECT_EQ(PathText::ExpandEnvironmentVariables(text), 0);
    // The refused value comes first, which shows that the names behind it are still expanded.
    EXPECT_EQ(text, "%KXT_LONG%|" + QString(519, 'f') + "|" + QString(519, QChar(0xE9)));
    EXPECT_EQ(log.Lines(), LinesList{"WARNING\tutilities_component\tEnvironment variable KXT_LONG is longer than 519 "
                                   "characters; left unexpanded"});
}

TEST(PathText, FilesAndFoldersOnEveryDriveStayInsideTheMachine)
{
    KxTest::TempMachine machine;
    const fs::path root = machine.Root();
    // Drive C: is the root itself; D: is the folder D below it. No folder E is made, so E: is a
    // drive without content.
    fs::create_directories(root / "Program Files" / "Game");
    ASSERT_TRUE(Platform::WriteFileAtomic(root / "Program Files" / "Game" / "game.exe", "MZ"));
    fs::create_directories(root / "D" / "Games" / "Spiele für 日本語");
    ASSERT_TRUE(Platform::WriteFileAtomic(root / "D" / "Games" / "Spiele für 日本語" / "Straße.exe", "MZ"));
    // Inside leads to a folder below the root, the other three links lead out. The target of D/etc
    // still reads as a path below the root; it leaves the machine only through the Outside link.
    fs::create_directory_symlink(root / "Program Files", root / "Inside");
    fs::create_directory_symlink("/", root / "Outside");
    fs::create_symlink("/etc/passwd", root / "passwd");
    fs::create_symlink(root / "Outside" / "etc", root / "D" / "etc");
    struct Case {
        const char* path;
        const char* host; // below the root; nullptr when no path of the machine
        bool file;
        bool folder;
        const char* canonical; // links followed, below the root; nullptr when nothing inside it
    };
    // Host paths take the spelling on disk, so GAME\Game.EXE becomes Game/game.exe. ToHostPath
    // needs no existing file: a missing name is kept as written, and a link that leads out still
    // has a host path, but it counts as neither file nor folder and has no canonical path.
    const Case cases[] = {
        {"C:\\program files\\GAME\\Game.EXE", "Program Files/Game/game.exe", true, false,
         "Program Files/Game/game.exe"},
        {"c:/Program Files/Game/", "Program Files/Game", false, true, "Program Files/Game"},
        {"D:\\GAMES\\Spiele für 日本語\\STRAßE.exe", "D/Games/Spiele für 日本語/Straße.exe", true, false,
         "D/Games/Spiele für 日本語/Straße.exe"},
        {"d:\\games", "D/Games", false, true, "D/Games"},
        {"C:\\", "", false, true, ""},
        {"C:\\Program Files\\Game\\missing.exe", "Program Files/Game/missing.exe", false, false, nullptr},
        {"E:\\Game\\game.exe", "E/Game/game.exe", false, false, nullptr},
        // Links are followed while they stay inside the machine.
        {"C:\\Inside\\Game\\game.exe", "Inside/Game/game.exe", true, false, "Program Files/Game/game.exe"},
        {"C:\\Outside", "Outside", false, false, nullptr},
        {"C:\\Outside\\etc\\passwd", "Outside/etc/passwd", false, false, nullptr},
        {"C:\\passwd", "passwd", false, false, nullptr},
        {"D:\\etc", "D/etc", false, false, nullptr},
        // No path of the machine.
        {"C:\\Program Files\\Game\\..\\Game\\game.exe", nullptr, false, false, nullptr},
        {"Program Files\\Game\\game.exe", nullptr, false, false, nullptr},
        {"\\Program Files", nullptr, false, false, nullptr},
        {"C:\\Program Files\\Ga?e", nullptr, false, false, nullptr},
        {"", nullptr, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString text = QString::fromUtf8(c.path);
        const auto host = PathText::ToHostPath(text);
        // This check is fatal because the optional is read just below and must not be empty there.
        ASSERT_EQ(host.has_value(), c.host != nullptr);
        if (c.host) {
            // An empty text stands for the root itself: joining the root with an empty path would
            // add a trailing separator and compare unequal.
            EXPECT_EQ(*host, *c.host ? root / c.host : root);
        }
        EXPECT_EQ(PathText::FileExists(text), c.file);
        EXPECT_EQ(PathText::DirExists(text), c.folder);
        const auto canonical = PathText::CanonicalInsideRoot(text);
        ASSERT_EQ(canonical.has_value(), c.canonical != nullptr);
        if (c.canonical) {
            EXPECT_EQ(*canonical, *c.canonical ? root / c.canonical : root);
        }
    }
    // Up to the zero character this names the existing game.exe, so cutting the text there would
    // find a file.
    const QString withZero = QString("C:\\Program Files\\Game\\game.exe") + QChar(0) + "x";
    EXPECT_FALSE(PathText::ToHostPath(withZero));
    EXPECT_FALSE(PathText::FileExists(withZero));
}
