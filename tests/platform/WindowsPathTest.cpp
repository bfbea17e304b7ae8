// Windows paths on every drive of the simulated machine, and its environment
// block as programs expand it.
#include "platform/FileUtil.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace Platform;

// Each row is resolved twice: by default only drive C is admitted, while Drives::Any also takes D,
// E and F, so those rows differ between the two columns.
TEST(WindowsPathTest, EveryDriveResolvesCaseBlindWhereAdmitted)
{
    KxTest::TempMachine machine;
    const fs::path root = machine.Root();
    // The rows spell these folders in another case, so a correct result has to come from the names
    // on disk. The é is the same in both; only ASCII letters differ.
    fs::create_directories(root / "Program Files" / "Stéam");
    fs::create_directories(root / "D" / "Games" / "Racer");
    fs::create_directories(root / "e" / "Library");
    struct Case {
        const char* path;
        const char* systemOnly; // below the root; nullptr when refused
        const char* any;
    };
    // Parts that exist take their stored spelling and the missing rest stays as typed: no F folder
    // is made, yet F:\New\Folder gives F/New/Folder. Refused even with Drives::Any are a climb
    // above the drive (two ".." after the single folder Games), a wildcard, a missing separator
    // after the colon, and a drive that is absent or a digit.
    const Case cases[] = {
        {"C:\\program files\\STéAM\\x.exe", "Program Files/Stéam/x.exe", "Program Files/Stéam/x.exe"},
        {"c:/Program Files//Stéam/", "Program Files/Stéam", "Program Files/Stéam"},
        {"D:\\games\\RACER\\racer.exe", nullptr, "D/Games/Racer/racer.exe"},
        {"d:\\Games", nullptr, "D/Games"},
        {"E:\\LIBRARY", nullptr, "e/Library"},
        {"F:\\New\\Folder", nullptr, "F/New/Folder"},
        {"D:\\Games\\..\\..\\escape", nullptr, nullptr},
        {"D:\\Games\\*.exe", nullptr, nullptr},
        {"D:Games", nullptr, nullptr},
        {"\\Games", nullptr, nullptr},
        {"1:\\Games", nullptr, nullptr},
        {"Games\\x", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto systemOnly = ResolveWindowsPath(c.path);
        const auto any = ResolveWindowsPath(c.path, Drives::Any);
        ASSERT_EQ(systemOnly.has_value(), c.systemOnly != nullptr);
        ASSERT_EQ(any.has_value(), c.any != nullptr);
        if (c.systemOnly) {
            // Path equality goes by elements, and a trailing slash counts as an extra empty one,
            // so the row ending in Stéam/ also requires that the slash is dropped.
            EXPECT_EQ(*systemOnly, root / c.systemOnly);
        }
        if (c.any) {
            EXPECT_EQ(*any, root / c.any);
        }
    }
}

TEST(WindowsPathTest, PathsBelowTheRootAreWrittenOnTheirDrive)
{
    KxTest::TempMachine machine;
    const fs::path root = machine.Root();
    fs::create_directories(root / "D" / "Games" / "Racer");
    fs::create_directories(root / "e" / "Library");
    fs::create_directories(root / "C" / "Data");
    struct Case {
        fs::path path;
        const char* windows; // nullptr outside the machine
    };
    // Dots count by where they lead: D/./Games/../Games is D:\Games, while ../D/x leaves the root
    // and has no Windows form. The drive letter comes out upper case even for the folder e.
    const Case cases[] = {
        {root, "C:\\"},
        {root / "Program Files" / "x.exe", "C:\\Program Files\\x.exe"},
        {root / "D", "D:\\"},
        {root / "D" / "Games" / "Racer" / "racer.exe", "D:\\Games\\Racer\\racer.exe"},
        {root / "D" / "." / "Games" / ".." / "Games", "D:\\Games"},
        {root / "e" / "Library", "E:\\Library"},
        // Only a one-letter folder other than C's stands for a drive.
        {root / "C" / "Data", "C:\\C\\Data"},
        {root / "DE" / "x", "C:\\DE\\x"},
        {root / "1" / "x", "C:\\1\\x"},
        {root / ".." / "D" / "x", nullptr},
        {root.parent_path(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const auto windows = ToWindowsPath(c.path);
        ASSERT_EQ(windows.has_value(), c.windows != nullptr);
        if (!c.windows)
            continue;
        EXPECT_EQ(*windows, c.windows);
        // Read back, the text names the same place.
        const auto resolved = ResolveWindowsPath(*windows, Drives::Any);
        ASSERT_TRUE(resolved);
        // Both sides are normalized because the row with "." and ".." spells the same place
        // differently from the resolved path.
        EXPECT_EQ(resolved->lexically_normal(), c.path.lexically_normal());
    }
}

TEST(MachineEnvironmentTest, FoldersOfTheSimulatedUserByMachineKind)
{
    KxTest::TempMachine machine;
    struct Case {
        const char* name;
        const char* on64;
        const char* on32; // nullptr when unset
    };
    const Case cases[] = {
        {"ProgramFiles", "C:\\Program Files", "C:\\Program Files"},
        {"programfiles(X86)", "C:\\Program Files (x86)", nullptr},
        {"ProgramW6432", "C:\\Program Files", nullptr},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files", "C:\\Program Files\\Common Files"},
        {"LOCALAPPDATA", "C:\\Users\\Anna\\AppData\\Local", "C:\\Users\\Anna\\AppData\\Local"},
        {"AppData", "C:\\Users\\Anna\\AppData\\Roaming", "C:\\Users\\Anna\\AppData\\Roaming"},
        {"USERPROFILE", "C:\\Users\\Anna", "C:\\Users\\Anna"},
        {"HOMEPATH", "\\Users\\Anna", "\\Users\\Anna"},
        {"PUBLIC", "C:\\Users\\Public", "C:\\Users\\Public"},
        {"ALLUSERSPROFILE", "C:\\ProgramData", "C:\\ProgramData"},
        {"windir", "C:\\Windows", "C:\\Windows"},
        {"TMP", "C:\\Users\\Anna\\AppData\\Local\\Temp", "C:\\Users\\Anna\\AppData\\Local\\Temp"},
        {"username", "Anna", "Anna"},
        {"HOME", nullptr, nullptr},
        {"PATH", nullptr, nullptr},
    };
    // system.json is rewritten while the same machine stays in use, so the second pass holds only
    // if the variables follow the file as it now stands. The order leaves a 32-bit machine for the
    // checks after the loop.
    for (const bool is64 : {true, false}) {
        const std::string facts = std::string(R"({"user": {"name": "Anna"}, "is64Bit": )") + (is64 ? "true}" : "false}");
        ASSERT_TRUE(WriteFileAtomic(machine.Root() / "system.json", facts));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (is64 ? " 64-bit" : " 32-bit"));
            const char* expected = is64 ? c.on64 : c.on32;
            // An unset variable must be nullopt, not an empty string.
            EXPECT_EQ(MachineEnvironmentVariable(c.name), expected ? std::optional<std::string>(expected) : std::nullopt);
        }
    }
    // The host's own variables are no variables of the machine.
    EXPECT_EQ(ExpandEnvironmentStrings("%PATH%|%HOME%|%windir%\\x"), "%PATH%|%HOME%|C:\\Windows\\x");
    // Every folder variable names a place this machine resolves.
    for (const auto& [name, value] : MachineEnvironment()) {
        // Picks values with a drive and something after it, such as C:\Windows; the user name Anna
        // and HOMEPATH's \Users\Anna are skipped.
        if (value.size() > 2 && value[1] == ':') {
            EXPECT_TRUE(ResolveWindowsPath(value)) << name;
        }
    }
}

TEST(MachineEnvironmentTest, FixtureVariablesAddToAndReplaceTheFolders)
{
    KxTest::TempMachine machine;
    // The raw string leaves the backslashes to JSON, so D:\\Games is read as D:\Games. The number
    // and the name containing "=" are dropped without spoiling the entries beside them.
    ASSERT_TRUE(WriteFileAtomic(
        machine.Root() / "system.json",
        R"({"environment": {"GAMES": "D:\\Games", "programfiles": "E:\\Apps", "NUMBER": 5, "A=B": "x"}})"));
    EXPECT_EQ(MachineEnvironmentVariable("games"), "D:\\Games");
    EXPECT_EQ(MachineEnvironmentVariable("ProgramFiles"), "E:\\Apps");
    EXPECT_EQ(MachineEnvironmentVariable("NUMBER"), std::nullopt);
    EXPECT_EQ(MachineEnvironmentVariable("A=B"), std::nullopt);
    // What the caller knows comes first.
    const auto lookup = [](std::string_view name) -> std::optional<std::string> {
        return name == "GAMES" ? std::optional<std::string>("mine") : std::nullopt;
    };
    EXPECT_EQ(ExpandEnvironmentStrings("%GAMES%|%Games%|%ProgramFiles%", lookup), "mine|D:\\Games|E:\\Apps");
}
