// The clean-up utility's parts on their own: INF selection, the command
// line, the log, the registry's hives, and the engine with bad items.
#include "cleanup/CommandLine.h"
#include "cleanup/DevicePasses.h"
#include "cleanup/DriverPackages.h"
#include "cleanup/FinishDialog.h"
#include "cleanup/Installers.h"
#include "cleanup/StandaloneDrivers.h"
#include "cleanup/UtilityLog.h"
#include "platform/Devices.h"
#include "platform/DriverStore.h"
#include "platform/Installer.h"
#include "platform/Json.h"
#include "platform/TextUtil.h"
#include "platform/Removal.h"
#include "platform/Journal.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "interfaces/Cleanup.h"
#include "standins/cleanup/CleanupConfig.h"
#include "tests/support/CleanupFixture.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Platform::Hive;

// Reads in binary, so line ends arrive as they are stored. A file that cannot be opened gives an
// empty text, just like an empty file, so a check that something is absent from the text does not
// show that the file exists.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Puts one INF per case into the same machine and compares the whole list found with the list
// wanted, so a package wrongly taken fails the test just as one that was missed.
TEST(InfSelection, TakesTheMakersDisplayAndMediaPackagesOnly)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool selected;
    };
    // Makes a comment line of more than 3000 characters ahead of the section, which a reader with
    // a short line buffer would break into pieces.
    const std::string longValue(3000, 'x');
    const Case cases[] = {
        {"display, maker's provider", KxTest::InfText(KxTest::kDisplayGuid, "Brenn Technologies"), true},
        {"class key in another case", "[Version]\nclassguid = {4d36e968-e325-11ce-bfc1-08002be10318}\nPROVIDER=OVRIN\n", true},
        {"media class", KxTest::InfText(KxTest::kMediaGuid, "Ovrin Inc."), true},
        {"media class in upper case: GUIDs are case-blind",
         KxTest::InfText("{4D36E96C-E325-11CE-BFC1-08002BE10318}", "Ovrin Inc."), true},
        {"provider as a string key the INF does not define", KxTest::InfText(KxTest::kMediaGuid, "%BRENN%"), false},
        {"UTF-16", KxTest::Utf16(KxTest::InfText(KxTest::kDisplayGuid, "Brenn")), true},
        {"a long line before", "; " + longValue + "\r\n" + KxTest::InfText(KxTest::kDisplayGuid, "Brenn"), true},
        {"look-alike vendor", KxTest::InfText(KxTest::kDisplayGuid, "Movrine Labs"), false},
        {"vendor inside a word", KxTest::InfText(KxTest::kDisplayGuid, "Brennan Audio"), false},
        {"another class", KxTest::InfText("{4d36e97d-e325-11ce-bfc1-08002be10318}", "Brenn"), false},
        {"no provider line", "[Version]\nClassGUID=" + std::string(KxTest::kDisplayGuid) + "\n", false},
        {"provider key only as a prefix", KxTest::InfText(KxTest::kDisplayGuid, "x") + "ProviderName=Brenn\n", false},
        {"binary", std::string("\x01\x02\0\0\x7f", 5) + std::string(40, '\0'), false},
    };
    KxTest::TempMachine machine;
    std::vector<std::string> wanted;
    // Numbers the files oem10.inf to oem22.inf, the form Windows gives to the INFs of added driver
    // packages; the search is for those names.
    int n = 10;
    for (const Case& c : cases) {
        const std::string path = "C:\\Windows\\INF\\oem" + std::to_string(n++) + ".inf";
        KxTest::WriteMachineFile(path, c.bytes);
        if (c.selected)
            wanted.push_back(path);
    }
    auto found = Sweepora::FindVendorOemInfs();
    // Both lists are sorted because the order in which a folder lists its files is not part of
    // what is tested.
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(found, wanted);
}

// Works on parsed lines without a machine. Each case's strings are appended to an INF of the
// display class, so the provider alone decides the result.
TEST(InfSelection, ReadsTheProviderThroughTheInfsStrings)
{
    struct Case {
        const char* name;
        std::string provider;
        std::string strings;
        bool selected;
    };
    // The provider may be a literal or a %key% looked up in [Strings], with key and section names
    // matched in any case. Plain [Strings] wins over a localised section even when it stands
    // later: %Mfg% gives Kestrel there, not Ovrin. A doubled percent sign is a literal one, so the
    // last provider reads "100% Brenn".
    const Case cases[] = {
        {"literal", "BRENN TECH", "", true},
        {"literal in quotes with a comment", "\"Brenn Tech\" ; the maker", "", true},
        {"string reference", "%ProviderName%", "[Strings]\r\nProviderName=BRENN TECH\r\n", true},
        {"reference in another case, quoted text", "%providername%",
         "[strings]\r\nPROVIDERNAME = \"Brenn Technologies\" ; shown\r\n", true},
        {"localised section only", "%Mfg%", "[Strings.0409]\r\nMfg=\"Ovrin\"\r\n", true},
        {"[Strings] before a localised one", "%Mfg%", "[Strings.0407]\r\nMfg=Ovrin\r\n[Strings]\r\nMfg=Kestrel\r\n",
         false},
        {"missing key", "%ProviderName%", "[Strings]\r\nOther=BRENN TECH\r\n", false},
        {"key of another section", "%ProviderName%", "[Other]\r\nProviderName=BRENN TECH\r\n", false},
        {"string naming someone else", "%ProviderName%", "[Strings]\r\nProviderName=\"Movrine Labs\"\r\n", false},
        {"escaped percent", "100%% %ProviderName%", "[Strings]\r\nProviderName=Brenn\r\n", true},
    };
    for (const Case& c : cases) {
        const auto lines = Platform::ParseInfLines(KxTest::InfText(KxTest::kDisplayGuid, c.provider) + c.strings);
        // Stops the test here, since the next line dereferences the result.
        ASSERT_TRUE(lines) << c.name;
        EXPECT_EQ(Sweepora::IsMakerDriverInf(*lines), c.selected) << c.name;
    }
}

// Every file below a folder with its content ("<folder>" for folders).
std::map<std::string, std::string> Tree(const fs::path& top)
{
    std::map<std::string, std::string> tree;
    // The iterator does not go down into links to folders, while is_directory looks through them,
    // so such a link is listed as one folder without its content. A top folder that does not exist
    // throws.
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it)
        tree[fs::relative(it->path(), top).string()] = it->is_directory() ? "<folder>" : Slurp(it->path());
    return tree;
}

// Replaces one level of a path at a time by a link that leads outside the machine's root, then
// tries a removal or a change through it. The call has to report failure, the files outside have
// to stay byte for byte the same, and the link itself has to survive.
TEST(LinkGuard, NoRemovalOrWriteReachesThroughALinkOutOfTheMachine)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string makersInf = KxTest::InfText(KxTest::kDisplayGuid, "Brenn", "PCI\\VEN_1701&DEV_7340");
    const Files infFiles = {{"Windows/INF/oem1.inf", makersInf}, {"Windows/INF/oem1.pnf", "compiled"}};
    // The lock file is listed beside the data so that it can be the linked level as well: opening
    // it through a link would already reach outside.
    const Files deviceFiles = {
        {"devices/devices.json", R"({"devices": [{"instanceId": "PCI\\VEN_1701&DEV_1\\1", "class": "x"}]})"},
        {"devices/devices.json.lock", ""}};
    const Files productFiles = {
        {"installer/products.json",
         R"({"products": [{"productCode": "{11111111-0000-0000-0000-000000000001}", "upgradeCode": "{22222222-0000-0000-0000-000000000001}",
             "removes": {"files": ["C:\\Program Files\\Ovrin\\KX\\sorvek.exe"]}}]})"},
        {"installer/products.json.lock", ""}};
    const Files appFiles = {{"Program Files/Ovrin/KX/sorvek.exe", "host"}, {"Program Files/Ovrin/KX/kx.blb", "games"}};
    const struct {
        const char* kind;
        Files files;
        std::vector<std::string> linkLevels;
        // The calls report success in different ways (0, true or RemoveResult::Removed); the
        // lambdas bring them to one bool.
        std::function<bool()> remove; // true when it says it removed
    } cases[] = {
        {"driver package by path", infFiles, {"Windows", "Windows/INF", "Windows/INF/oem1.inf"},
         [] { return Platform::UninstallDriverPackage(Platform::InfFolder() / "oem1.inf") == 0; }},
        {"OEM INF by name", infFiles, {"Windows", "Windows/INF", "Windows/INF/oem1.inf"},
         [] { return Platform::UninstallOemInf("oem1.inf"); }},
        {"device", deviceFiles, {"devices", "devices/devices.json", "devices/devices.json.lock"},
         [] { return Platform::RemoveDevice("PCI\\VEN_1701&DEV_1\\1"); }},
        {"device disabled", deviceFiles, {"devices", "devices/devices.json", "devices/devices.json.lock"},
         [] { return Platform::SetDeviceDisabled("PCI\\VEN_1701&DEV_1\\1", true); }},
        {"product", productFiles, {"installer", "installer/products.json", "installer/products.json.lock"},
         [] { return Platform::RemoveProduct("{11111111-0000-0000-0000-000000000001}") == 0; }},
        {"file", appFiles, {"Program Files", "Program Files/Ovrin", "Program Files/Ovrin/KX"},
         [] { return Platform::RemoveFileAt("C:\\Program Files\\Ovrin\\KX\\sorvek.exe") == Platform::RemoveResult::Removed; }},
        {"folder", appFiles, {"Program Files", "Program Files/Ovrin", "Program Files/Ovrin/KX"},
         [] { return Platform::RemoveFolderAt("C:\\Program Files\\Ovrin\\KX") == Platform::RemoveResult::Removed; }},
    };
    for (const auto& c : cases) {
        for (const std::string& level : c.linkLevels) {
            KxTest::TempMachine machine;
            const fs::path root = Platform::MachineRoot();
            // Lies beside the root, not below it, and carries the root's own name so that machines
            // of tests running at the same time do not share it.
            const fs::path outside = root.parent_path() / ("outside-" + root.filename().string());
            const fs::path target = outside / fs::path(level).filename();
            // The files at and below the link's level lie outside, the rest inside.
            for (const auto& [file, content] : c.files) {
                // The added slash keeps "devices/devices.json.lock" from counting as something
                // below "devices/devices.json".
                const bool below = file == level || file.starts_with(level + "/");
                // With the level "Windows/INF" (11 characters), "Windows/INF/oem1.inf" is cut at
                // 12 and lands at "INF/oem1.inf" in the outside folder. When the file is the level
                // itself, 12 would lie past its end and substr would throw; min turns that into an
                // empty rest, and the lines below use target itself.
                const fs::path path = below ? target / file.substr(std::min(file.size(), level.size() + 1)) : root / file;
                fs::create_directories((file == level ? target : path).parent_path());
                std::ofstream(file == level ? target : path, std::ios::binary) << content;
            }
            // When all of a case's files lie outside, nothing has made the link's parent yet, for
            // example "Program Files" for a link at "Program Files/Ovrin".
            fs::create_directories((root / level).parent_path());
            fs::create_symlink(target, root / level);
            // Taken after the link is in place and right before the call, so a difference can only
            // come from the call.
            const auto before = Tree(outside);

            EXPECT_FALSE(c.remove()) << c.kind << ", a link at " << level;
            EXPECT_EQ(Tree(outside), before) << c.kind << ", a link at " << level;
            // Deleting the link would leave the outside files alone, yet it counts as a failure
            // too.
            EXPECT_TRUE(fs::is_symlink(root / level)) << c.kind << ", a link at " << level;
            // Removed by hand because it is no part of the machine's own folder.
            fs::remove_all(outside);
        }
    }
}

// The cases fix the rules together. "silent" is matched with its case, also at the end of the
// line. Components are listed only for a silent line with a semicolon. The driver passes run on a
// line that is not silent, and on a silent one when its component text is empty or names
// DisplayDriver.
TEST(CommandLine, ReadsSilentModeAndComponentKeys)
{
    struct Case {
        const char* text;
        bool silent;
        bool driverPasses;
        std::vector<std::string> components;
    };
    // An empty part between two semicolons is kept as an empty key, while a semicolon at the end
    // adds none: "A;;B" gives three parts and "DisplayDriver;" one.
    const Case cases[] = {
        {"silent", true, false, {}}, // the whole line is the component text
        {"silent DisplayDriver;", true, true, {"DisplayDriver"}},
        {"silent DisplayDriver", true, true, {}},
        {"silent ", true, true, {}},
        {"DisplayDriver;silent", true, true, {"DisplayDriver", "silent"}},
        {"", false, true, {}},
        {"silent A;;B", true, false, {"A", "", "B"}},
        {"silent A;B", true, false, {"A", "B"}},
        {"silent HDMIAUDIO", true, false, {}},
        {"DisplayDriver;", false, true, {}},
        {"Silent A;", false, true, {}},
    };
    for (const Case& c : cases) {
        const auto line = Sweepora::ParseCommandLine(c.text);
        EXPECT_EQ(line.silent, c.silent) << c.text;
        EXPECT_EQ(line.driverPasses, c.driverPasses) << c.text;
        EXPECT_EQ(line.components, c.components) << c.text;
    }
}

// Covers both halves of the log: what reaches the file, line by line, and what happens once the
// file cannot be written. The second half needs the log's path blocked, so it comes last.
TEST(UtilityLog, WritesWholeLinesAcrossRunsAndWarnsOnceWhenNotSilent)
{
    KxTest::TempMachine machine;
    const std::string longMessage(2000, 'm');
    Sweepora::WriteStartLine();
    // The percent sign shows that a message is written as it is and never used as a format string.
    Sweepora::WriteLog("Info", "Main", "100% done");
    // The code is shown as a signed 32-bit number: 0xE000020B is 3758096907, and less 4294967296
    // that is -536870389.
    Sweepora::WriteLog("Error", "Main", Sweepora::CodeText(0xE000020B));
    Sweepora::WriteLog("Info", "Main", longMessage);
    // A line feed inside a message would start what looks like an entry of its own. Control
    // characters therefore have to come out as visible escapes, which keeps one message on one
    // line.
    Sweepora::WriteLog("Info", "Main", "oem1.inf\nSuccess::Main::forged\r\t\x1b");
    const std::string log = Slurp(Sweepora::LogPath());
    EXPECT_NE(log.find("\nInfo::Main::oem1.inf\\nSuccess::Main::forged\\r\\t\\x1B\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nSuccess::Main::forged"), std::string::npos);
    EXPECT_TRUE(log.starts_with("\n--- Start Time:")) << log;
    EXPECT_NE(log.find("\nInfo::Main::100% done\n"), std::string::npos);
    EXPECT_NE(log.find("\nError::Main::-536870389\n"), std::string::npos);
    EXPECT_NE(log.find("\nInfo::Main::" + longMessage + "\n"), std::string::npos);

    // A log that cannot be written: no box when silent, one box otherwise.
    fs::remove(Sweepora::LogPath());
    // A folder with something in it now stands where the log belongs. Opening it for writing fails
    // whatever rights the test runs with, which file permissions would not ensure for root.
    fs::create_directories(Sweepora::LogPath() / "in-the-way");
    Sweepora::SetLogSilent(true);
    Sweepora::WriteLog("Info", "Main", "lost");
    EXPECT_TRUE(Platform::MessageBoxRecords().empty());
    // The silent loss comes first to show that it does not use up the one box; of the two losses
    // that follow, only the first may show one.
    Sweepora::SetLogSilent(false);
    Sweepora::WriteLog("Info", "Main", "lost");
    Sweepora::WriteLog("Info", "Main", "lost again");
    EXPECT_EQ(Platform::MessageBoxRecords().size(), 1u);
    // The run's result counts it, with what could not be written and why.
    ASSERT_TRUE(Sweepora::LogFailure());
    EXPECT_EQ(*Sweepora::LogFailure(), "the log " + Sweepora::LogPath().string() + " could not be written (it is a folder)");
}

// Writes through one name of a key and reads through its other name. The current user's hive is
// the subkey of Users named by the user's SID, and CurrentControlSet stands for ControlSet001. The
// lower-case path in the first read also shows that key names are matched in any case.
TEST(RegistryHives, UsersHiveAndCurrentControlSetAreTheSameKeys)
{
    KxTest::TempMachine machine;
    const std::string sid = Platform::CurrentUserSid();
    Platform::Registry::SetValue(Hive::CurrentUser, "Software\\Ovrin\\KX", "A", Platform::RegValue::Dword(1));
    EXPECT_EQ(Platform::Registry::GetValue(Hive::Users, sid + "\\software\\ovrin\\kx", "A"),
              Platform::RegValue::Dword(1));
    Platform::Registry::SetValue(Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\x", "ImagePath",
                                 Platform::RegValue::String("p"));
    EXPECT_TRUE(Platform::Registry::KeyExists(Hive::LocalMachine, "SYSTEM\\ControlSet001\\Services\\x"));
    Platform::Registry::SetValue(Hive::Users, ".DEFAULT\\Software\\Y", "B", Platform::RegValue::Dword(2));
    // The empty path lists the hive's own top keys. ".DEFAULT" is a user of its own, so the value
    // just written there must not turn up under CurrentUser.
    const auto users = Platform::Registry::EnumSubKeys(Hive::Users, "");
    ASSERT_TRUE(users);
    EXPECT_EQ(*users, (std::vector<std::string>{".DEFAULT", sid}));
    EXPECT_FALSE(Platform::Registry::KeyExists(Hive::CurrentUser, "Software\\Y"));
}

// Builds by hand what three writers killed at different moments would leave: a new key not yet
// moved in, a value file not yet renamed, and a deleted key not yet cleared away. Ordinary writes
// afterwards have to work and leave none of it behind.
TEST(RegistryHives, ALaterWriteFinishesWhatAKilledWriterLeft)
{
    KxTest::TempMachine machine;
    constexpr const char* kDeadWriter = ".99999999."; // beyond any process id
    const fs::path registry = Platform::MachineRoot() / "registry";
    // A creation killed before its key was moved into the hive.
    const fs::path created = registry / (std::string("HKLM.new") + kDeadWriter + "0");
    fs::create_directories(created);
    // The leftover creation names the key "Mirova". The later write creates that same key, so a
    // mix-up between the two would show in the key's name.
    std::ofstream(created / (std::string(".key.tmp") + kDeadWriter + "0")) << "key\tMirova\n";
    // A write of a key killed before its rename.
    Platform::Registry::SetValue(Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX", "A", Platform::RegValue::Dword(1));
    const fs::path kx = Platform::Registry::KeyFolder(Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX");
    std::ofstream(kx / (std::string(".key.tmp") + kDeadWriter + "1")) << "key\tKX\n";
    // A deletion killed after the key was moved out of the hive.
    const fs::path deleted = registry / (std::string("HKCU.deleted") + kDeadWriter + "2");
    fs::create_directories(deleted);

    // One write for each leftover: the key whose creation was cut short, the key with the stray
    // temporary file, and the hive with the unfinished deletion.
    Platform::Registry::SetValue(Hive::LocalMachine, "SOFTWARE\\Ovrin\\Mirova\\Sink", "v", Platform::RegValue::Dword(1));
    Platform::Registry::SetValue(Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX", "B", Platform::RegValue::Dword(2));
    Platform::Registry::SetValue(Hive::CurrentUser, "Software\\Ovrin\\KX", "C", Platform::RegValue::Dword(3));
    const auto keys = Platform::Registry::EnumSubKeys(Hive::LocalMachine, "SOFTWARE\\Ovrin");
    ASSERT_TRUE(keys);
    EXPECT_NE(std::find(keys->begin(), keys->end(), "Mirova"), keys->end()) << "the key's name lost its case";
    // Looks at file names in the key's folder, since a stray temporary file would not show through
    // the registry calls.
    for (const auto& entry : fs::directory_iterator(kx))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(created));
    EXPECT_FALSE(fs::exists(deleted));
    for (const auto& entry : fs::directory_iterator(registry))
        EXPECT_EQ(entry.path().filename().string().find(".new."), std::string::npos) << entry.path();
}

// A configuration of one application entry with the given items.
std::string ConfigWith(const std::string& items)
{
    // The items go in unescaped, so a caller passes well-formed XML. The entry's key is "App", the
    // name the selection test asks for.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ROOT><OvrinDrivers/><OvrinApplications>"
           "<Applications Key=\"App\" id=\"{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A59}\" productver=\"1\" size=\"1\">" +
           items + "</Applications></OvrinApplications></ROOT>";
}

// Writes the configuration into the temp folder of the current machine, so a TempMachine has to be
// alive. It answers -2 when the engine does not accept the configuration, which keeps that apart
// from the 0 and 1 the tests expect of PerformCleanup.
int RunEngine(const std::string& config, std::list<std::string> components = {})
{
    const fs::path path = Platform::GetKnownFolder(Platform::KnownFolder::Temp) / "TOLVCONFIG.XML";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the engine opens the file.
    std::ofstream(path, std::ios::binary) << config;
    CCleanup engine(path.string());
    if (!engine.ValidateConfigXMLExists())
        return -2;
    return engine.PerformCleanup({}, std::move(components));
}

// Gives the engine texts that are empty, blank, no XML, badly nested, carry a document type with
// an entity, or have another root element. All have to be turned down before any clean-up starts.
TEST(CleanupEngine, RefusesUnusableConfigurations)
{
    for (const std::string& config :
         {std::string(), std::string("   \n"), std::string("not xml"), std::string("<ROOT><unclosed></ROOT>"),
          std::string("<!DOCTYPE ROOT [<!ENTITY e \"x\">]><ROOT/>"), std::string("<OTHER/>")}) {
        KxTest::TempMachine machine;
        EXPECT_EQ(RunEngine(config), -2) << config;
    }
}

// Runs items that point outside what a configuration may remove, one per run, and then a run with
// proper ones. The files and keys named "keep" are the bystanders the bad items aim at.
TEST(CleanupEngine, RemovesOnlyWithinItsTargets)
{
    KxTest::TempMachine machine;
    KxTest::WriteMachineFile("C:\\Program Files\\Ovrin\\app.exe", "x");
    KxTest::WriteMachineFile("C:\\Windows\\System32\\keep.dll", "x");
    KxTest::WriteMachineFile("C:\\Users\\User\\AppData\\Local\\keep.txt", "x");
    KxTest::SetKeyText("HKLM\\SOFTWARE\\Ovrin\\App", "v", "1");
    KxTest::SetKeyText("HKLM\\SOFTWARE\\Keep", "v", "1");
    // The four backslashes in the source are two in the XML, so the paths carry doubled
    // separators; the proper run below shows that these alone are no reason to refuse an item. The
    // items are refused for being empty, climbing with "..", starting at a drive or root, using a
    // wildcard on system files, or naming a folder or key too near the top.
    const std::string bad[] = {
        "<FILES><FILE></FILE></FILES>",
        "<FILES><FILE>Program Files\\\\Ovrin\\\\..\\\\..\\\\Windows\\\\System32\\\\keep.dll</FILE></FILES>",
        "<FILES><FILE>C:\\\\Windows\\\\System32\\\\keep.dll</FILE></FILES>",
        "<FILES><FILE>\\\\Windows\\\\System32\\\\keep.dll</FILE></FILES>",
        "<FILES><FILE>Windows\\\\System32\\\\*.dll</FILE></FILES>",
        "<DIRECTORIES><DIRECTORY>\\\\</DIRECTORY></DIRECTORIES>",
        "<DIRECTORIES><DIRECTORY>Windows</DIRECTORY></DIRECTORIES>",
        "<DIRECTORIES><DIRECTORY>Windows\\\\System32</DIRECTORY></DIRECTORIES>",
        "<DIRECTORIES><DIRECTORY>%LOCALAPPDATA%</DIRECTORY></DIRECTORIES>",
        "<DIRECTORIES><DIRECTORY>Users\\\\User</DIRECTORY></DIRECTORIES>",
        "<DIRECTORIES><DIRECTORY>registry</DIRECTORY></DIRECTORIES>",
        "<REGISTRY><RVAL>HKEY_LOCAL_MACHINE</RVAL></REGISTRY>",
        "<REGISTRY><RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE</RVAL></REGISTRY>",
        "<REGISTRY><RVAL>HKEY_LOCAL_MACHINE\\\\SYSTEM\\\\CurrentControlSet\\\\Services</RVAL></REGISTRY>",
        "<REGISTRY><RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\..\\\\Keep</RVAL></REGISTRY>",
        "<SERVICES><SERVICEDELETE>..\\\\..\\\\SOFTWARE\\\\Keep</SERVICEDELETE></SERVICES>",
        "<PROCESSES><PROCESSSTOP>/bin/sh</PROCESSSTOP></PROCESSES>",
    };
    // The answer 0 tells that an item was refused. An empty journal after all of the runs shows
    // that none of them removed anything before giving up.
    for (const auto& item : bad)
        EXPECT_EQ(RunEngine(ConfigWith(item)), 0) << item;
    EXPECT_TRUE(Platform::JournalEntries().empty());

    // "File" in mixed case is accepted as an element name. The key "Gone" does not exist; it
    // leaves the answer at 1 and gets no journal line, so an absent target is not an error.
    EXPECT_EQ(RunEngine(ConfigWith("<FILES><File>Program Files\\\\Ovrin\\\\app.exe</File></FILES>"
                                   "<REGISTRY><RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Ovrin\\\\App</RVAL>"
                                   "<RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Ovrin\\\\Gone</RVAL></REGISTRY>")),
              1);
    EXPECT_EQ(Platform::JournalEntries(),
              (std::vector<std::string>{"file\tC:\\Program Files\\Ovrin\\app.exe",
                                        "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\App"}));
    EXPECT_TRUE(fs::exists(Platform::MachineRoot() / "Windows" / "System32" / "keep.dll"));
    EXPECT_TRUE(Platform::Registry::KeyExists(Hive::LocalMachine, "SOFTWARE\\Keep"));
    EXPECT_NE(Slurp(Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "report.xml").find("status=\"removed\""),
              std::string::npos);
}

// A list that holds just an empty or unknown key selects nothing. That differs from an empty list,
// with which the test above has its entry cleaned.
TEST(CleanupEngine, SelectsEntriesByKeyAndNothingForEmptyOrUnknownKeys)
{
    KxTest::TempMachine machine;
    KxTest::SetKeyText("HKLM\\SOFTWARE\\Ovrin\\App", "v", "1");
    const std::string config = ConfigWith("<REGISTRY><RVAL>HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Ovrin\\\\App</RVAL></REGISTRY>");
    // Ten thousand keys that match nothing check that a long list is worked through like a short
    // one.
    std::list<std::string> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back("Key" + std::to_string(i));
    EXPECT_EQ(RunEngine(config, {"", "Other"}), 1);
    EXPECT_EQ(RunEngine(config, many), 1);
    EXPECT_TRUE(Platform::JournalEntries().empty());
    // The same configuration does remove its key once "App" is asked for, so the empty journal
    // before was due to the selection and not to a faulty item.
    EXPECT_EQ(RunEngine(config, {"App"}), 1);
    EXPECT_EQ(Platform::JournalEntries().size(), 1u);
}

// Checks the entry text first and then the search for a driver's class node. A node's registry
// values are not enough for it: the INF they name has to confirm them.
TEST(StandaloneDrivers, SkipBadEntriesAndUnconfirmedNodes)
{
    KxTest::TempMachine machine;
    // These lack a part, have a malformed GUID, or give a service name that is no single key name;
    // ".." or a backslash would lead to another registry key.
    for (const char* bad : {"", ";svc", "{not-a-guid};svc", "{4D36E968-E325-11CE-BFC1-08002BE10318}",
                            "{4D36E968-E325-11CE-BFC1-08002BE10318};..", "{4D36E968-E325-11CE-BFC1-08002BE10318};a\\b"})
        EXPECT_FALSE(Sweepora::SplitDriverEntry(bad)) << bad;
    // Blanks and the tab around the semicolon are dropped, and the GUID may be in lower case.
    const auto entry = Sweepora::SplitDriverEntry("{4d36e96c-e325-11ce-bfc1-08002be10318} ;\tBrennHDAudioService");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->service, "BrennHDAudioService");

    // A node whose INF no longer names the maker's hardware, or is of
    // another class, or is named with a path, is not taken.
    const std::string classKey = std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + KxTest::kDisplayGuid;
    const struct {
        const char* inf;
        std::string text;
    } nodes[] = {{"oem1.inf", KxTest::InfText(KxTest::kDisplayGuid, "Kestrel", "PCI\\VEN_10DE")},
                 {"oem2.inf", KxTest::InfText(KxTest::kMediaGuid, "Brenn", "PCI\\VEN_1701")},
                 {"..\\oem3.inf", KxTest::InfText(KxTest::kDisplayGuid, "Brenn", "PCI\\VEN_1701")}};
    int n = 0;
    for (const auto& node : nodes) {
        // n has its new value from here on, so the third node gets the key "0002" while the tests
        // of n below see 3.
        const std::string key = "HKLM\\" + classKey + "\\000" + std::to_string(n++);
        KxTest::SetKeyText(key, "ProviderName", "Brenn");
        KxTest::SetKeyText(key, "MatchingDeviceId", "pci\\ven_1701&dev_1");
        KxTest::SetKeyText(key, "InfPath", node.inf);
        // For the third node the pointer moves past the three characters "..\" and the file goes
        // to C:\Windows\oem3.inf. That is where the node's path would lead from the INF folder, so
        // the node is turned down for its path and not because the file is missing.
        KxTest::WriteMachineFile("C:\\Windows\\" + std::string(n == 3 ? "" : "INF\\") + (node.inf + (n == 3 ? 3 : 0)),
                                 node.text);
    }
    EXPECT_EQ(Sweepora::GetInfPathNode(classKey), "");
    // Only the INF's hardware id now matches, as its provider is "x", and that is enough for the
    // first node. The registry values were not touched, so the INF made the difference before.
    KxTest::WriteMachineFile("C:\\Windows\\INF\\oem1.inf", KxTest::InfText(KxTest::kDisplayGuid, "x", "PCI\\VEN_1701"));
    EXPECT_EQ(Sweepora::GetInfPathNode(classKey), classKey + "\\0000");
}

// A loop that waits for the "no more items" code alone would never end on an enumeration that
// keeps failing, so other errors have to end it too.
TEST(Installers, EndsAFailingEnumerationAndDropsRepeatedProducts)
{
    KxTest::TempMachine machine;
    KxTest::WriteRootFile("installer/products.json", R"({"products": [
        {"productCode": "{11111111-0000-0000-0000-000000000001}", "upgradeCode": "{22222222-0000-0000-0000-000000000001}"},
        {"productCode": "{11111111-0000-0000-0000-000000000002}", "upgradeCode": "{22222222-0000-0000-0000-000000000002}"}],
      "enumerationErrors": {"{22222222-0000-0000-0000-000000000002}": 1610}})");
    // Four inputs give one product: the first code finds it, the text that is no GUID is passed
    // over, the failing code adds nothing, and the repeat of the first code adds no second copy.
    const auto products = Sweepora::FindInstalledProducts({"{22222222-0000-0000-0000-000000000001}", "not a guid",
                                                           "{22222222-0000-0000-0000-000000000002}",
                                                           "{22222222-0000-0000-0000-000000000001}"});
    EXPECT_EQ(products, std::vector<std::string>{"{11111111-0000-0000-0000-000000000001}"});
}

// First asks of single devices whether their driver is the maker's, then runs the display pass on
// a machine with three devices and looks at what is left.
TEST(DevicePasses, LeaveDevicesOfOthersAndWithoutAService)
{
    KxTest::TempMachine machine;
    // The maker's hardware id is the same in all five cases, so the driver's texts decide. Another
    // provider is enough to leave a device alone even when the manufacturer fits, and so is a USB
    // driver's description. "Movrine" contains a vendor's name but is not one.
    const struct {
        Platform::Device device;
        bool makers;
    } cases[] = {
        {{"PCI\\VEN_1701&DEV_1\\1", "", "", {}, {}, true, false, Platform::DeviceDriver{"oem1.inf", "Brenn", "Ovrin", "GPU"}}, true},
        {{"PCI\\VEN_1701&DEV_1\\2", "", "", {}, {}, true, false, Platform::DeviceDriver{"oem1.inf", "Microsoft", "Ovrin", "GPU"}}, false},
        {{"PCI\\VEN_1701&DEV_1\\3", "", "", {}, {}, true, false, Platform::DeviceDriver{"oem1.inf", "Brenn", "Ovrin", "Ovrin USB 3.1"}}, false},
        {{"PCI\\VEN_1701&DEV_1\\4", "", "", {}, {}, true, false, Platform::DeviceDriver{"oem1.inf", "Movrine", "Movrine", "GPU"}}, false},
        {{"PCI\\VEN_1701&DEV_1\\5", "", "", {}, {}, true, false, std::nullopt}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sweepora::VendorDriverInf(c.device).has_value(), c.makers) << c.device.instanceId;

    // The PCI display pass reads each device's own service: a device without
    // one never takes the previous device's.
    KxTest::WriteRootFile("devices/devices.json", R"({"devices": [
      {"instanceId": "PCI\\VEN_1701&DEV_2\\1", "class": "x", "service": "ovrinkmdap"},
      {"instanceId": "PCI\\VEN_1701&DEV_2\\2", "class": "x"},
      {"instanceId": "PCI\\VEN_1701&DEV_2\\)" + std::string(300, '7') + R"(", "class": "x", "service": "ovrinkmdap"}]})");
    Sweepora::RunState run;
    run.deviceTool = KxTest::BinDir() / "ddu";
    Sweepora::RemoveVendorPciDisplayDevices(run);
    // The two are the first device and the one whose id ends in 300 digits, which has to be passed
    // on uncut. The device between them has no service and stays, without ending the pass.
    EXPECT_EQ(run.removed, 2);
    const auto left = Platform::QueryDevices(Platform::DeviceQuery::All());
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ(left->front().instanceId, "PCI\\VEN_1701&DEV_2\\2");
}

// The instance ids of the devices left, in the file's order.
std::vector<std::string> DevicesLeft()
{
    // A query that fails gives an empty list as well, so an empty answer does not by itself show
    // that the removals worked.
    std::vector<std::string> ids;
    for (const auto& device : Platform::QueryDevices(Platform::DeviceQuery::All()).value_or(std::vector<Platform::Device>{}))
        ids.push_back(device.instanceId);
    return ids;
}

// Runs each removal twice, on the file through RemoveDevice and on a parsed copy by plain erasing,
// and compares the two after each step. The comparison is on formatted JSON, so blanks left in the
// file make no difference but a lost or damaged member does.
TEST(MachineFiles, ItemRemovalsLeaveTheSameJsonInAnyOrderAndShape)
{
    // The texts hold brackets, braces and escaped quotes inside strings, which a search for an
    // item's end by counting brackets would trip over.
    const std::string a = R"({"instanceId": "A", "class": "x", "hardwareIds": ["a]", "{b"]})";
    const std::string b = R"({"instanceId": "B", "class": "say \"}]\"", "driver": {"inf": "oem1.inf"}})";
    const std::string c = R"({"instanceId": "C\\1", "class": "x"})";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> removals; // instance ids, in order; "-" for one that is not there
    } cases[] = {
        {"file order", "{\"devices\": [" + a + ", " + b + ", " + c + "]}", {"A", "B", "C\\1"}},
        {"backwards, the start after the end", "{\"devices\": [" + a + ", " + b + ", " + c + "]}", {"C\\1", "b", "A"}},
        {"from the middle out", "{\"devices\": [" + a + ",\n  " + b + ",\n  " + c + "\n]}\n", {"B", "C\\1", "-", "A", "-"}},
        {"compact, with members around",
         R"({"before": {"devices": [1]}, "n": -1.5e3, "devices":[)" + a + "," + b + "," + c + R"(],"after":[true,null]})",
         {"B", "A", "C\\1"}},
        {"a repeated member counts last", R"({"devices": [{"instanceId": "A"}], "devices": [)" + c + "," + a + "]}",
         {"A", "C\\1", "-"}},
        {"an empty array", "{\"devices\": [ ]}", {"-"}},
        {"no array", "{\"other\": 1}", {"-"}},
        {"escapes in the member's name", R"({"dev\u0069ces": [)" + a + "," + b + "]}", {"B", "A"}},
    };
    for (const auto& t : cases) {
        KxTest::TempMachine machine;
        KxTest::WriteRootFile("devices/devices.json", t.text);
        // Lives through all removals of the case, so an error in an early step still shows in the
        // later ones.
        auto reference = Platform::ParseJson(t.text);
        ASSERT_TRUE(reference) << t.name;
        for (const std::string& id : t.removals) {
            // What a removal leaves, on the parsed document.
            bool there = false;
            // Without this test the case that has no array could gain an empty member in the
            // reference and then differ from the file.
            if (reference->Has("devices")) {
                auto& items = reference->MutableMembers()["devices"].MutableItems();
                const auto item = std::find_if(items.begin(), items.end(), [&](const Platform::JsonValue& device) {
                    return Platform::EqualsNoCase(device["instanceId"].ToString(), id);
                });
                there = item != items.end();
                if (there)
                    items.erase(item);
            }
            // The answer has to tell whether the item was there; for "-" it is false and the
            // document stays the same.
            EXPECT_EQ(Platform::RemoveDevice(id), there) << t.name << ", " << id;
            const auto text = Slurp(Platform::MachineRoot() / "devices" / "devices.json");
            const auto now = Platform::ParseJson(text);
            // Checked after each removal and not just at the end, since other programs may read
            // the file in between.
            ASSERT_TRUE(now) << t.name << ", after " << id << ": " << text;
            EXPECT_EQ(Platform::FormatJson(*now), Platform::FormatJson(*reference)) << t.name << ", after " << id;
        }
    }
}

// Changes the file behind the back of the removal code. Anything remembered about where items lie,
// such as the place of "B" after the first removal, is then wrong, and using it would cut into
// another item.
TEST(MachineFiles, AFileChangedBetweenRemovalsIsReadAfresh)
{
    KxTest::TempMachine machine;
    KxTest::WriteRootFile("devices/devices.json", R"({"devices": [{"instanceId": "A"}, {"instanceId": "B"}]})");
    ASSERT_TRUE(Platform::RemoveDevice("A"));
    // Edited by hand, or replaced, with another layout.
    KxTest::WriteRootFile("devices/devices.json", R"({"devices": [{"instanceId": "C"},{"instanceId": "B"},
        {"instanceId": "D"}]})");
    EXPECT_TRUE(Platform::RemoveDevice("B"));
    EXPECT_EQ(DevicesLeft(), (std::vector<std::string>{"C", "D"}));
    // This change also goes through the library and moves text, so the removal after it has to
    // find "D" anew. The last check shows that the disabled mark outlived that removal.
    ASSERT_TRUE(Platform::SetDeviceDisabled("C", true));
    EXPECT_TRUE(Platform::RemoveDevice("D"));
    EXPECT_EQ(DevicesLeft(), std::vector<std::string>{"C"});
    EXPECT_TRUE(Platform::QueryDevices(Platform::DeviceQuery::All())->front().disabled);

    // A malformed file is left as it is.
    const std::string malformed = R"({"devices": [{"instanceId": "C"}, {"instanceId": "E"} "x"]})";
    KxTest::WriteRootFile("devices/devices.json", malformed);
    EXPECT_FALSE(Platform::RemoveDevice("C"));
    EXPECT_EQ(Slurp(Platform::MachineRoot() / "devices" / "devices.json"), malformed);
}

// Stops a removal in another process halfway and checks that the file still reads as if it had not
// begun, then that later removals cope with what the stopped one left.
TEST(MachineFiles, ARemovalKilledBeforeItsBlanksLeavesTheItemWhole)
{
    KxTest::TempMachine machine;
    KxTest::WriteRootFile("devices/devices.json",
                          R"({"devices": [{"instanceId": "A"}, {"instanceId": "B"}, {"instanceId": "C"}]})");
    ASSERT_TRUE(Platform::RemoveDevice("A"));
    // The device tool is killed once it has announced its blanks.
    ::setenv("KX_KILL_AT_STEP", "1", 1);
    // The tool inherits the variable from this process. It is cleared right after, so that the
    // removals made here and by later tests are not stopped as well.
    const int killed = KxTest::RunTool("ddu", {"remove", "@B"});
    ::unsetenv("KX_KILL_AT_STEP");
    // An answer of 0 would mean the tool ran to its end, and the checks below would then prove
    // nothing about a killed one.
    ASSERT_NE(killed, 0);
    EXPECT_EQ(DevicesLeft(), (std::vector<std::string>{"B", "C"}));
    // Takes the item after the interrupted one first, then that one itself, so both have to be
    // found despite the unfinished removal.
    EXPECT_TRUE(Platform::RemoveDevice("C"));
    EXPECT_EQ(DevicesLeft(), std::vector<std::string>{"B"});
    EXPECT_TRUE(Platform::RemoveDevice("B"));
    EXPECT_TRUE(DevicesLeft().empty());
}

// Bytes this process has read and written through system calls so far.
std::uint64_t BytesMoved()
{
    // The file holds lines of a name and a number. rchar and wchar count what passes through read
    // and write calls, whether or not the disk is touched, so the figure does not depend on what
    // the system has cached.
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0, total = 0;
    while (io >> name >> value)
        if (name == "rchar:" || name == "wchar:")
            total += value;
    return total;
}

// Measures the cost of a large clean-up in bytes moved rather than in time, which gives a steady
// figure on a slow or busy computer.
TEST(MachineFiles, ACleanUpReadsAndWritesEachFileAFewTimesNotOncePerItem)
{
    KxTest::TempMachine machine;
    constexpr int kItems = 600; // every other one the maker's
    const char* const kUpgradeCodes[] = {"{22222222-0000-0000-0000-000000000001}",
                                         "{22222222-0000-0000-0000-000000000002}",
                                         "{22222222-0000-0000-0000-000000000003}"};
    std::string devices = "{\"devices\": [\n";
    std::string products = "{\"enumerationErrors\": {}, \"products\": [\n";
    std::vector<std::string> makersDevices, foreignDevices;
    for (int i = 0; i < kItems; ++i) {
        const bool makers = i % 2 == 0;
        // Gives ids such as PCI\VEN_1701&DEV_7340\4&0, which differ in the last number; odd items
        // get another vendor and have to survive.
        const std::string id = std::string(makers ? "PCI\\VEN_1701" : "PCI\\VEN_10DE") + "&DEV_7340\\4&" + std::to_string(i);
        (makers ? makersDevices : foreignDevices).push_back(id);
        std::string escaped;
        // Each backslash of an id has to be doubled inside a JSON string.
        for (const char ch : id)
            escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        devices += std::string(i ? ",\n" : "") + "  {\"instanceId\": \"" + escaped +
                   "\", \"class\": \"{4d36e968-e325-11ce-bfc1-08002be10318}\", \"service\": \"ovrinkmdap\",\n"
                   "   \"driver\": {\"inf\": \"oem1.inf\", \"provider\": \"Brenn\", \"manufacturer\": \"Ovrin\"}}";
        char code[64];
        std::snprintf(code, sizeof code, "{11111111-0000-0000-0000-%012d}", i);
        // The maker's items are the even ones, so i / 2 counts them and % 3 deals them out in
        // turn: items 0, 2 and 4 get the three codes and item 6 the first again, 100 products for
        // each code.
        products += std::string(i ? ",\n" : "") + "  {\"productCode\": \"" + code + "\", \"upgradeCode\": \"" +
                    (makers ? kUpgradeCodes[i / 2 % 3] : "{33333333-0000-0000-0000-000000000000}") +
                    "\", \"name\": \"Product " + std::to_string(i) + "\", \"exitCode\": 0}";
    }
    KxTest::WriteRootFile("devices/devices.json", devices + "\n]}\n");
    KxTest::WriteRootFile("installer/products.json", products + "\n]}\n");
    const std::uint64_t fileBytes = devices.size() + products.size();

    const std::uint64_t before = BytesMoved();
    // As a clean-up goes: the products of each upgrade code listed, then
    // removed; the maker's devices removed in the device tree's order.
    std::vector<std::string> codes;
    // All codes are listed before the first removal. Removing while listing would shift the
    // products behind the index, and some would be skipped.
    for (const char* upgradeCode : kUpgradeCodes) {
        std::string code;
        for (std::uint32_t index = 0; Platform::EnumRelatedProducts(upgradeCode, index, &code) == 0; ++index)
            codes.push_back(code);
    }
    ASSERT_EQ(codes.size(), static_cast<size_t>(kItems / 2));
    for (const auto& code : codes)
        EXPECT_EQ(Platform::RemoveProduct(code), 0u) << code;
    for (const auto& id : makersDevices)
        EXPECT_TRUE(Platform::RemoveDevice(id)) << id;
    // Read before the checks below, whose own queries would otherwise count.
    const std::uint64_t moved = BytesMoved() - before;

    // Reading or rewriting a file per item would move some 300 times the
    // files (over 50 MB); a few times the files, and per item a page, the
    // lock's record and the journal's line, is linear (under 7 MB).
    EXPECT_LT(moved, 8 * fileBytes + 8192 * static_cast<std::uint64_t>(kItems))
        << moved << " bytes for files of " << fileBytes;
    // The other vendor's devices have to be left complete and in their old order, so a removal
    // that hit a neighbour shows here even if the count is right.
    EXPECT_EQ(DevicesLeft(), foreignDevices);
    EXPECT_EQ(Platform::InstalledProducts().size(), static_cast<size_t>(kItems / 2));
    std::string code;
    EXPECT_EQ(Platform::EnumRelatedProducts(kUpgradeCodes[0], 0, &code), Platform::ERROR_NO_MORE_ITEMS);
}

// Checks which contents of Dir.txt lead to a command for the restart. Any doubt about the folder
// has to give no command at all rather than a damaged one.
TEST(FinishDialog, DirFileGivesTheWrapperOrNoHandOver)
{
    KxTest::TempMachine machine;
    // The name has blanks and a letter outside ASCII, so the command must be quoted and the UTF-8
    // bytes kept.
    const fs::path folder = Platform::MachineRoot() / "tools and \xC3\xBCtilities";
    fs::create_directories(folder);
    std::ofstream(folder / "sweeporastub") << "wrapper";
    fs::create_directories(Platform::MachineRoot() / "empty");
    // The logon would run "<root>/a" with the rest as arguments.
    const fs::path quoted = Platform::MachineRoot() / "a\" b";
    fs::create_directories(quoted);
    std::ofstream(quoted / "sweeporastub") << "wrapper";
    const std::string good = "\"" + (folder / "sweeporastub").string() + "\" silent";
    const struct {
        const char* name;
        std::optional<std::string> content; // none: no file
        // With or without a separator at its end the folder gives the same command, and only the
        // first line counts. A text of 2 MB, bytes that are not UTF-8, and a folder without the
        // wrapper give none.
        std::optional<std::string> command;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"the folder", folder.string() + "/", good},
        {"CR LF and a second line", folder.string() + "/\r\nanother\r\n", good},
        {"without a separator", folder.string(), good},
        {"2 MB long", folder.string() + "/" + std::string(2 << 20, 'x'), std::nullopt},
        {"not UTF-8", folder.string() + "/\xFF\xFE", std::nullopt},
        {"a folder with a double quote", quoted.string() + "/", std::nullopt},
        {"a folder without the wrapper", (Platform::MachineRoot() / "empty").string() + "/", std::nullopt},
    };
    const fs::path dirFile = Platform::MachineRoot() / "Dir.txt";
    for (const auto& c : cases) {
        // Clears the file of the case before, so the cases do not depend on their order.
        fs::remove(dirFile);
        if (c.content)
            std::ofstream(dirFile, std::ios::binary) << *c.content;
        EXPECT_EQ(Sweepora::HandOverCommand(dirFile), c.command) << c.name;
    }
    // The refusal also has to leave its reason in the log, since the missing answer alone would
    // not tell it from the other failures.
    EXPECT_NE(Slurp(Sweepora::LogPath()).find("No restart hand-over: Dir.txt names a folder with a double quote"),
              std::string::npos);
}

} // namespace
