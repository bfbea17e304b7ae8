// The clean-up utility's silent run as a program on a fixture machine: what
// it removes, what it leaves, a second run, interrupted runs, links.
#include "platform/InstanceClaim.h"
#include "platform/Installer.h"
#include "platform/Journal.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/support/CleanupFixture.h"
#include "tests/support/CleanupRuns.h"
#include "tests/support/TempMachine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The machine's state as a map of every entry below the root to its content,
// without what changes from run to run by nature: the journal, the
// temporary folder, the restore points, the debug output and the lock files.
std::map<std::string, std::string> MachineState()
{
    std::map<std::string, std::string> state;
    const fs::path root = Platform::MachineRoot();
    const std::string temp = fs::relative(Platform::KnownFolderPath(Platform::KnownFolder::Temp), root).string();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        if (relative == "journal.log" || relative.starts_with(temp) || relative.starts_with("restore") ||
            relative.starts_with("locks") || relative.starts_with("debug") || relative.ends_with(".lock") || relative.starts_with("exitcodes")) {
            continue;
        }
        if (it->is_symlink())
            state[relative] = "link to " + fs::read_symlink(it->path()).string();
        else
            state[relative] = it->is_directory() ? "<folder>" : Slurp(it->path());
    }
    return state;
}

int RunSilent(const std::vector<std::string>& args = KxTest::kFullSilentRun)
{
    return KxTest::RunTool("sweepora", args);
}

std::string UtilityLog()
{
    return Slurp(Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log");
}

TEST(SilentRun, RemovesExactlyTheMakersPartsThenFindsNothingLeft)
{
    KxTest::TempMachine machine;
    const auto expected = KxTest::WriteCleanupMachine();

    std::string output;
    EXPECT_EQ(KxTest::RunTool("sweepora", KxTest::kFullSilentRun, &output), 1)
        << "a product that cannot be removed is a warning";
    EXPECT_EQ(Sorted(Platform::JournalEntries()), Sorted(expected));
    // What went, by kind, in the log and on the terminal.
    const std::string counts = "Removed: 3 driver packages, 3 devices, 1 product, 3 files, 2 folders, 6 registry keys, "
                               "2 services, 1 registry value";
    EXPECT_NE(UtilityLog().find("Info::Main::" + counts + "\n"), std::string::npos) << UtilityLog();
    EXPECT_NE(output.find(counts + "\n"), std::string::npos) << output;
    // The last line says what failed and what stayed.
    const std::string failed = "The clean-up completed with warnings: the product {11111111-0000-0000-0000-000000000002} "
                               "could not be removed (msiexec ended with 1603) and stays";
    EXPECT_EQ(KxTest::LastLogLine(), failed);

    // Nothing else changed: the removed entries went, the foreign ones stay.
    const auto after = MachineState();
    for (const char* kept : {"Program Files/Kestrel/kestrel.exe", "Windows/INF/oem3.inf", "Windows/INF/oem4.inf",
                             "Windows/INF/oem5.inf"})
        EXPECT_EQ(after.count(kept), 1u) << kept;
    EXPECT_EQ(after.count("Windows/INF/oem1.pnf"), 0u);
    EXPECT_EQ(Platform::InstalledProducts().size(), 2u);
    EXPECT_EQ(Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                           "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSearching",
                                           "SearchOrderConfig"),
              Platform::RegValue::Dword(0));

    // The product that stayed is no longer registered: nothing is left to find.
    const auto journalled = Platform::JournalEntries().size();
    const auto second = KxTest::RunApart("sweepora", KxTest::kFullSilentRun);
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(Platform::JournalEntries().size(), journalled) << "the second run removed something";
    const std::string nothing = "No driver package, device, product or listed item of the maker was found; nothing to remove";
    EXPECT_EQ(KxTest::LastLine(second.out), nothing);
    EXPECT_EQ(KxTest::LastLogLine(), nothing);
    EXPECT_EQ(MachineState(), after);
    EXPECT_TRUE(Platform::MessageBoxRecords().empty());
}

TEST(SilentRun, ComponentKeysSelectOnlyTheirEntriesAndSkipTheInstaller)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    EXPECT_EQ(RunSilent({"silent", "Mirovasvc;"}), 0);
    EXPECT_EQ(Sorted(Platform::JournalEntries()),
              Sorted({"registry-key\tHKEY_CURRENT_USER\\Software\\Ovrin\\Mirova",
                      "registry-key\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Installer\\UpgradeCodes\\"
                      "{6F0C2B1A-3D4E-4B5F-8A9B-0C1D2E3F4A52}",
                      "file\tC:\\Program Files\\Common Files\\Ovrin\\Multimedia\\mirovasvc.exe"}));

    // Empty keys and keys of nothing select nothing.
    const auto journalled = Platform::JournalEntries().size();
    EXPECT_EQ(RunSilent({"silent", ";;NoSuchKey;"}), 0);
    EXPECT_EQ(Platform::JournalEntries().size(), journalled);
}

TEST(SilentRun, SilentAloneLeavesTheDriverPassesOutButRemovesTheRest)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    // The run after a restart: the interactive run's driver passes already ran.
    RunSilent({"silent"});
    const auto removed = Platform::JournalEntries();
    for (const auto& entry : removed) {
        EXPECT_FALSE(entry.starts_with("driver-package\t")) << entry;
        EXPECT_FALSE(entry.starts_with("device\t")) << entry;
    }
    for (const char* entry : {"product\t{11111111-0000-0000-0000-000000000001}",
                              "registry-key\tHKEY_CURRENT_USER\\Software\\Ovrin\\Mirova"})
        EXPECT_NE(std::find(removed.begin(), removed.end(), entry), removed.end()) << entry;
    EXPECT_TRUE(fs::exists(Platform::MachineRoot() / "Windows" / "INF" / "oem1.inf"));
    EXPECT_TRUE(Platform::MessageBoxRecords().empty());
}

// The state an uninterrupted run leaves on the fixture machine: made once,
// on a machine of its own, for every test that compares with it.
const std::map<std::string, std::string>& FinishedState()
{
    static const std::map<std::string, std::string> finished = [] {
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        RunSilent();
        return MachineState();
    }();
    return finished;
}

TEST(SilentRun, AnInterruptedRunIsFinishedByTheNextOne)
{
    const auto& finished = FinishedState();
    for (int removals : {1, 4, 9}) {
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        KxTest::WriteRootFile("cleanup/engine.json", "{\"endAfter\": " + std::to_string(removals) + "}");
        EXPECT_NE(RunSilent(), 0) << "the engine ends the run after " << removals;
        std::filesystem::remove(Platform::MachineRoot() / "cleanup" / "engine.json");
        RunSilent();
        auto state = MachineState();
        state.erase("cleanup");
        EXPECT_EQ(state, finished) << "after an end at " << removals << " removals";
    }
}

// The run on this machine killed at its step-th step (a journalled removal
// or a rewritten device or product file), then run again: the second run
// leaves the machine as an uncut run does.
void ExpectAKillAtStepFinishedByTheNextRun(int step, const std::map<std::string, std::string>& finished)
{
    ::setenv("KX_KILL_AT_STEP", std::to_string(step).c_str(), 1);
    RunSilent();
    ::unsetenv("KX_KILL_AT_STEP");
    std::error_code ec;
    ASSERT_GE(fs::file_size(Platform::MachineRoot() / "debug" / "steps", ec), static_cast<std::uintmax_t>(step))
        << "the run ended before step " << step;
    RunSilent();
    EXPECT_EQ(MachineState(), finished) << "after a kill at step " << step;
}

TEST(SilentRun, ARunKilledAtAnyStepIsFinishedByTheNextOne)
{
    const auto& finished = FinishedState();
    // The n-th step on the machine (a journalled removal or a rewritten
    // device or product file) kills the process taking it: the utility with
    // its engine and package library, the device tool or msiexec.
    for (int step : {1, 2, 3, 5, 8, 12, 17, 23}) {
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        ASSERT_NO_FATAL_FAILURE(ExpectAKillAtStepFinishedByTheNextRun(step, finished));
    }
}

TEST(SilentRun, EngineResultDecidesTheExitCode)
{
    const std::pair<const char*, int> cases[] = {{"{\"result\": 1}", 0}, {"{\"result\": 0}", 1},
                                                 {"{\"result\": -1}", 2}, {"{\"result\": 7}", 2}};
    for (const auto& [control, exitCode] : cases) {
        KxTest::TempMachine machine;
        KxTest::WriteRootFile("cleanup/engine.json", control);
        EXPECT_EQ(RunSilent(), exitCode) << control;
        EXPECT_NE(UtilityLog().find("The clean-up engine's result is"), std::string::npos);
    }
}

TEST(SilentRun, FollowsNoLinkOutOfItsTargets)
{
    KxTest::TempMachine machine;
    const fs::path outside = Platform::MachineRoot().parent_path() /
                             ("canary-" + Platform::MachineRoot().filename().string());
    fs::create_directories(outside / "KX");
    std::ofstream(outside / "KX" / "canary") << "alive";
    std::ofstream(outside / "vyxlibxx.dll") << "alive";
    // The host's folders and one file lead out of the machine.
    fs::create_directories(Platform::MachineRoot() / "Program Files" / "Ovrin");
    fs::create_symlink(outside / "KX", Platform::MachineRoot() / "Program Files" / "Ovrin" / "KX");
    fs::create_directories(Platform::MachineRoot() / "Users" / "User" / "AppData" / "Local");
    fs::create_symlink(outside, Platform::MachineRoot() / "Users" / "User" / "AppData" / "Local" / "Ovrin");
    fs::create_directories(Platform::MachineRoot() / "Windows" / "System32");
    fs::create_symlink(outside / "vyxlibxx.dll", Platform::MachineRoot() / "Windows" / "System32" / "vyxlibxx.dll");

    EXPECT_EQ(RunSilent(), 1) << "the refused and failed items are warnings";
    EXPECT_EQ(Slurp(outside / "KX" / "canary"), "alive");
    EXPECT_EQ(Slurp(outside / "vyxlibxx.dll"), "alive");
    EXPECT_TRUE(Platform::MessageBoxRecords().empty());
    fs::remove_all(outside);
}

TEST(SilentRun, LeavesTheDriverStoreThatALinkLeadsTo)
{
    for (const std::string level : {"Windows", "Windows/INF"}) {
        KxTest::TempMachine machine;
        const fs::path root = Platform::MachineRoot();
        const fs::path outside = root.parent_path() / ("store-" + root.filename().string());
        const fs::path store = outside / (level == "Windows" ? "Windows/INF" : "INF");
        fs::create_directories(store);
        std::ofstream(store / "oem1.inf") << KxTest::InfText(KxTest::kDisplayGuid, "Brenn Technologies");
        std::ofstream(store / "oem1.pnf") << "compiled";
        fs::create_directories((root / level).parent_path());
        fs::create_symlink(outside / fs::path(level).filename(), root / level);

        EXPECT_EQ(RunSilent(), 1) << "the refused package is a warning (" << level << ")";
        EXPECT_TRUE(fs::exists(store / "oem1.inf")) << level;
        EXPECT_TRUE(fs::exists(store / "oem1.pnf")) << level;
        fs::remove_all(outside);
    }
}

TEST(SilentRun, ProductsThatCannotBeListedFailTheRun)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    KxTest::WriteRootFile("installer/products.json", std::string(R"({"products": [
      {"productCode": "{11111111-0000-0000-0000-000000000001}", "upgradeCode": ")") + KxTest::kSorvekUpgrade + R"(",
       "name": "Sorvek", "exitCode": 0}], "enumerationErrors": {")" + KxTest::kSorvekUpgrade + R"(": 1610}})");
    const auto run = KxTest::RunApart("sweepora", KxTest::kFullSilentRun);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(Platform::InstalledProducts().size(), 1u) << "the maker's product stays";
    const std::string last = "The clean-up failed: the installed products could not all be listed, so the maker's "
                             "products may stay";
    EXPECT_EQ(KxTest::LastLine(run.out), last) << run.out;
    EXPECT_EQ(KxTest::LastLogLine(), last);
}

// What the fixture's devices of the maker run: their driver packages, their
// drivers' service keys and files, and what the configuration lists of
// those drivers (a value of the display class's driver node, a key, a
// library). Each stays while a device that runs it stays.
void ExpectWhatTheDevicesRunStays()
{
    const fs::path root = Platform::MachineRoot();
    for (const char* file : {"Windows/INF/oem1.inf", "Windows/INF/oem1.pnf", "Windows/INF/oem2.inf",
                             "Windows/INF/oem6.inf", "Windows/System32/drivers/ovrinkmdap.sys",
                             "Windows/System32/vyxlibxx.dll"})
        EXPECT_TRUE(fs::exists(root / file)) << file;
    for (const std::string service : {"ovrinkmdap", "BrennHDAudioService"})
        EXPECT_TRUE(Platform::Registry::KeyExists(Platform::Hive::LocalMachine,
                                                  "SYSTEM\\CurrentControlSet\\Services\\" + service))
            << service;
    EXPECT_TRUE(Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                             std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") +
                                                 KxTest::kDisplayGuid + "\\0000",
                                             "KxWin7Dx9"));
    EXPECT_TRUE(Platform::Registry::KeyExists(Platform::Hive::LocalMachine, "SOFTWARE\\Brenn Technologies\\Nesk"));
    for (const auto& entry : Platform::JournalEntries()) {
        EXPECT_FALSE(entry.starts_with("driver-package\t")) << entry;
        EXPECT_FALSE(entry.starts_with("device\t")) << entry;
    }
}

// The device tree's file made unusable in a way.
struct TreeCase {
    std::string what;
    std::function<void(const fs::path& file)> make;
    std::function<bool()> prepare; // in the utility's process, before it starts
};

// A full silent run on the fixture machine whose device tree's file is made
// unusable in that way.
KxTest::ToolRun RunSilentOnTree(const TreeCase& c)
{
    KxTest::WriteCleanupMachine();
    c.make(Platform::MachineRoot() / "devices" / "devices.json");
    return KxTest::RunApart("sweepora", KxTest::kFullSilentRun, c.prepare);
}

const std::string kProductStays =
    "the product {11111111-0000-0000-0000-000000000002} could not be removed (msiexec ended with 1603) and stays";

// A device tree that cannot be read leaves the maker's devices in place,
// and whatever a device that stays may run: every driver package, driver
// and listed item of the maker's drivers. The run says so and fails, as
// when the products cannot be listed.
TEST(SilentRun, ADeviceTreeThatCannotBeReadKeepsWhatADeviceMayRun)
{
    std::vector<TreeCase> cases;
    for (const auto& tree : KxTest::UnreadableTrees())
        cases.push_back({tree.what, tree.make, {}});
    cases.push_back({"devices/ linked out of the root", [](const fs::path& file) {
                         const fs::path devices = file.parent_path();
                         const fs::path outside = devices.parent_path().parent_path() /
                                                  ("outside-" + devices.parent_path().filename().string());
                         fs::create_directories(outside);
                         fs::copy(devices, outside / "devices");
                         fs::remove_all(devices);
                         fs::create_directory_symlink(outside / "devices", devices);
                     }, {}});
    cases.push_back({"malformed", [](const fs::path& file) {
                         std::ofstream(file, std::ios::trunc) << R"({"devices": [{"instanceId": )";
                     }, {}});
    cases.push_back({"without permissions", [](const fs::path& file) { fs::permissions(file, fs::perms::none); },
                     KxTest::WithoutFileOverride});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const auto run = RunSilentOnTree(c);
        const fs::path root = Platform::MachineRoot();
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(UtilityLog().find("The device tree cannot be read"), std::string::npos);
        const std::string last = "The clean-up failed: the device tree could not be read, so the maker's devices, "
                                 "driver packages and drivers (ovrinkmdap and BrennHDAudioService) stay; " +
                                 kProductStays;
        EXPECT_EQ(KxTest::LastLine(run.out), last) << run.out;
        EXPECT_EQ(KxTest::LastLogLine(), last);
        ExpectWhatTheDevicesRunStays();
        EXPECT_EQ(Platform::InstalledProducts().size(), 2u) << "the products were removed as in any run";
        EXPECT_FALSE(fs::exists(root / "Program Files" / "Common Files" / "Ovrin" / "Multimedia" / "mirovasvc.exe"))
            << "the applications' items were removed as in any run";
        fs::permissions(root / "devices" / "devices.json", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root.parent_path() / ("outside-" + root.filename().string()));
    }
}

// Devices whose removal fails stay, and so does what they run: the package
// pass leaves a package until its devices are gone, the standalone driver
// and the engine leave the drivers they run. The run says which devices
// stay and with what, and ends with warnings; the dialog of an interactive
// run says the same.
const std::vector<TreeCase>& TreesThatCannotBeChanged()
{
    static const std::vector<TreeCase> cases = {
        {"its lock a folder",
         [](const fs::path& file) { fs::create_directories(fs::path(file.string() + ".lock") / "inside"); }, {}},
        {"a second name of a file outside the machine",
         [](const fs::path& file) {
             const fs::path outside = file.parent_path().parent_path().parent_path() /
                                      ("tree-" + file.parent_path().parent_path().filename().string());
             fs::create_hard_link(file, outside);
         },
         {}},
        {"read-only", [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read); },
         KxTest::WithoutFileOverride},
    };
    return cases;
}

const std::string kDevicesStay =
    "the device PCI\\VEN_1701&DEV_7340\\4&1&0 could not be removed and stays, with the driver package oem1.inf and "
    "the driver ovrinkmdap it runs; the device HDAUDIO\\FUNC_01&VEN_1701&DEV_AA01\\5&2 could not be removed and "
    "stays, with the driver package oem2.inf and the driver BrennHDAudioService it runs; the device "
    "PCI\\VEN_1701&DEV_7341\\4&3&0 could not be removed and stays, with the driver ovrinkmdap it runs";

TEST(SilentRun, DevicesThatCannotBeRemovedKeepWhatTheyRun)
{
    for (const auto& c : TreesThatCannotBeChanged()) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const auto run = RunSilentOnTree(c);
        const fs::path root = Platform::MachineRoot();
        EXPECT_EQ(run.code, 1);
        const std::string last = "The clean-up completed with warnings: " + kDevicesStay + "; " + kProductStays;
        EXPECT_EQ(KxTest::LastLine(run.out), last) << run.out;
        EXPECT_EQ(KxTest::LastLogLine(), last);
        ExpectWhatTheDevicesRunStays();
        EXPECT_EQ(Platform::InstalledProducts().size(), 2u) << "the products were removed as in any run";
        fs::permissions(root / "devices" / "devices.json", fs::perms::owner_all, fs::perm_options::add);
        fs::remove(root.parent_path() / ("tree-" + root.filename().string()));
    }
    {
        SCOPED_TRACE("an interactive run");
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        TreesThatCannotBeChanged()[0].make(Platform::MachineRoot() / "devices" / "devices.json");
        KxTest::WriteRootFile("messagebox.answers", "1\n1\n7\n"); // OK, Finish, No
        const auto run = KxTest::RunApart("sweepora", {});
        EXPECT_EQ(run.code, 1);
        ExpectWhatTheDevicesRunStays();
        const auto boxes = Platform::MessageBoxRecords();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].text, "The sweepora has completed with warnings. T" + kDevicesStay.substr(1) + "; " +
                                     kProductStays + "; a Basic Display adapter could not be disabled.")
            << "the tree cannot be changed";
    }
}

// The run after the restart ("silent" alone) removes no device: the drivers
// that the maker's devices still in place run stay with them, said.
TEST(SilentRun, TheRunAfterTheRestartKeepsWhatADeviceThatStayedRuns)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    const auto run = KxTest::RunApart("sweepora", {"silent"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(KxTest::LastLine(run.out),
              "The clean-up completed with warnings: " + kProductStays +
                  "; the maker's devices PCI\\VEN_1701&DEV_7340\\4&1&0, HDAUDIO\\FUNC_01&VEN_1701&DEV_AA01\\5&2 and "
                  "PCI\\VEN_1701&DEV_7341\\4&3&0 stay (this run removes no device), and so do the drivers ovrinkmdap "
                  "and BrennHDAudioService they run")
        << run.out;
    ExpectWhatTheDevicesRunStays();
    EXPECT_FALSE(Platform::Registry::KeyExists(Platform::Hive::CurrentUser, "Software\\Ovrin\\Mirova"))
        << "the applications' items went";

    // Once the devices are gone, their drivers go too.
    KxTest::WriteRootFile("devices/devices.json", "{\"devices\": []}");
    EXPECT_EQ(RunSilent({"silent"}), 0);
    EXPECT_FALSE(Platform::Registry::KeyExists(Platform::Hive::LocalMachine,
                                               "SYSTEM\\CurrentControlSet\\Services\\ovrinkmdap"));
    EXPECT_FALSE(fs::exists(Platform::MachineRoot() / "Windows" / "System32" / "drivers" / "ovrinkmdap.sys"));
}

// Devices that stay keep what they run however often the run is cut short.
TEST(SilentRun, ARunWithDevicesThatStayKilledAtAnyStepIsFinishedByTheNextOne)
{
    const auto makeMachine = [] {
        KxTest::WriteCleanupMachine();
        TreesThatCannotBeChanged()[0].make(Platform::MachineRoot() / "devices" / "devices.json");
    };
    const auto finished = [&] {
        KxTest::TempMachine machine;
        makeMachine();
        RunSilent();
        return MachineState();
    }();
    for (int step : {1, 2, 4, 7, 11}) {
        KxTest::TempMachine machine;
        makeMachine();
        ASSERT_NO_FATAL_FAILURE(ExpectAKillAtStepFinishedByTheNextRun(step, finished));
        ExpectWhatTheDevicesRunStays();
    }
}

// The log is opened as a file is read: a named pipe, a link or a folder at
// its name is refused at once and nothing outside the machine is written;
// the run says what it could not write and ends with warnings.
TEST(SilentRun, ALogThatCannotBeWrittenIsToldAndTheRunEndsNonZero)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& log, const fs::path& outside)> make;
        const char* why;
    } cases[] = {
        {"a FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "it is a FIFO"},
        {"a link out of the machine", [](const fs::path& log, const fs::path& outside) { fs::create_symlink(outside, log); },
         "it is a symbolic link"},
        {"a link to /dev/zero", [](const fs::path& log, const fs::path&) { fs::create_symlink("/dev/zero", log); },
         "it is a symbolic link"},
        {"a folder", [](const fs::path& log, const fs::path&) { fs::create_directories(log / "inside"); },
         "it is a folder"},
        {"a hard link to a file outside the machine",
         [](const fs::path& log, const fs::path& outside) { fs::create_hard_link(outside, log); },
         "it is a file with 2 hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KxTest::TempMachine machine;
        const fs::path log = Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log";
        const fs::path outside = machine.Root().parent_path() / ("canary-" + machine.Root().filename().string());
        std::ofstream(outside) << "alive";
        fs::create_directories(log.parent_path());
        c.make(log, outside);
        const auto run = KxTest::RunApart("sweepora", KxTest::kFullSilentRun);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("sweepora: cannot write the log " + log.string()), std::string::npos) << run.err;
        EXPECT_EQ(KxTest::LastLine(run.out), "The clean-up completed with warnings: the log " + log.string() +
                                                 " could not be written (" + c.why + ")");
        EXPECT_EQ(KxTest::SlurpFile(outside), "alive");
        EXPECT_TRUE(Platform::MessageBoxRecords().empty());
        fs::remove(outside);
    }
}

// The machine's journal with a second name, a file outside the machine: the
// removals go on, none is appended there, and the run says why.
TEST(SilentRun, AppendsToNoFileOutsideTheMachineThroughAHardLink)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    const fs::path journal = machine.Root() / "journal.log";
    const fs::path outside = machine.Root().parent_path() / ("canary-" + machine.Root().filename().string());
    std::ofstream(outside) << "alive";
    fs::create_hard_link(outside, journal);
    const auto run = KxTest::RunApart("sweepora", KxTest::kFullSilentRun);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(KxTest::SlurpFile(outside), "alive");
    EXPECT_NE(run.err.find("cannot append to " + journal.string() + ": a file with 2 hard links"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(machine.Root() / "Windows" / "INF" / "oem1.inf")) << "the removals went on";
    fs::remove(outside);
}

// A machine that cannot be written: the run says what it could not write,
// removes nothing and fails.
TEST(SilentRun, AReadOnlyMachineOrAFullTemporaryFolderFailsTheRunAndSaysWhy)
{
    {
        SCOPED_TRACE("read-only root");
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        const auto run = KxTest::RunApart("sweepora", KxTest::kFullSilentRun, KxTest::ReadOnlyRoot);
        if (run.code == 77)
            GTEST_SKIP() << "no mount namespace can be made here";
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("sweepora: the lock " + (machine.Root() / "locks" / "sweepora.lock").string() +
                               " cannot be taken"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(Platform::JournalEntries().empty());
    }
    {
        SCOPED_TRACE("full temporary folder");
        KxTest::TempMachine machine;
        KxTest::WriteCleanupMachine();
        const fs::path temp = Platform::KnownFolderPath(Platform::KnownFolder::Temp);
        const auto run =
            KxTest::RunApart("sweepora", KxTest::kFullSilentRun, [&] { return KxTest::FullFolder(temp); });
        if (run.code == 77)
            GTEST_SKIP() << "no small file system can be mounted here";
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find("sweepora: cannot write the log " + (temp / "sweepora.log").string()), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("The carried files cannot all be written"), std::string::npos) << run.err;
        EXPECT_TRUE(KxTest::LastLine(run.out).starts_with("The clean-up failed: its configuration ")) << run.out;
        EXPECT_TRUE(Platform::JournalEntries().empty());
    }
}

TEST(SilentRun, AnUnusableConfigurationIsShownInABoxAndRemovesNothing)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    // The carried configuration cannot be written where a folder stands.
    fs::create_directories(Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "TOLVCONFIG.XML" / "in-the-way");
    EXPECT_EQ(RunSilent(), 2);
    EXPECT_TRUE(Platform::JournalEntries().empty());
    const auto boxes = Platform::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Supporting data File is Missing, Please Ensure the file Existance");
    EXPECT_FALSE(Platform::Registry::GetValue(Platform::Hive::LocalMachine,
                                              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DriverSearching",
                                              "SearchOrderConfig"));
}

// The registry's keys and their values, as stored below the machine root.
std::map<std::string, std::string> RegistryState()
{
    std::map<std::string, std::string> state;
    const fs::path top = Platform::MachineRoot() / "registry";
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), top).string();
        if (relative.find(".lock") == std::string::npos)
            state[relative] = it->is_directory() ? "<folder>" : Slurp(it->path());
    }
    return state;
}

// A full clean-up of the fixture machine, after what prepare registered.
std::map<std::string, std::string> RegistryAfterCleanup(const std::function<void()>& prepare)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    // The class keys every Windows has, which registrations fill.
    for (const auto hive : {Platform::Hive::LocalMachine, Platform::Hive::CurrentUser})
        for (const char* key : {"AppID", "CLSID", "TypeLib", "Interface"})
            Platform::Registry::CreateKey(hive, std::string("SOFTWARE\\Classes\\") + key);
    prepare();
    RunSilent();
    return RegistryState();
}

TEST(SilentRun, RemovesWhatTheWirelessDisplayServerRegistered)
{
    const auto withoutServer = RegistryAfterCleanup([] {});
    const auto withServer = RegistryAfterCleanup([] {
        for (const char* registration : {"/RegServer", "/RegServerPerUser", "/Service"})
            ASSERT_EQ(KxTest::RunTool("mirovasvc", {registration}), 0) << registration;
        KxTest::SetKeyText("HKLM\\Software\\Ovrin\\Mirova\\Kestrel\\TV 55\\Profile0", "_Width", "1920");
        for (const auto& [hive, key] : std::initializer_list<std::pair<Platform::Hive, const char*>>{
                 {Platform::Hive::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{8E4B2C17-3A5F-4D6E-B1C9-72F0A3D5E914}"},
                 {Platform::Hive::CurrentUser, "SOFTWARE\\Classes\\TypeLib\\{2A7D9F3C-6B1E-4C85-A0D4-93E5F1B2C706}"},
                 {Platform::Hive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\mirovasvc"}})
            ASSERT_TRUE(Platform::Registry::KeyExists(hive, key)) << key;
    });
    EXPECT_EQ(withServer, withoutServer);
}

TEST(SilentRun, ASecondInstanceSaysARunIsUnderWayAndChangesNothing)
{
    KxTest::TempMachine machine;
    KxTest::WriteCleanupMachine();
    Platform::InstanceClaim claim("sweepora");
    ASSERT_TRUE(claim.TryClaim());
    const auto run = KxTest::RunApart("sweepora", KxTest::kFullSilentRun);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "sweepora: a clean-up run is under way; this one does nothing\n");
    EXPECT_TRUE(Platform::JournalEntries().empty());
    EXPECT_FALSE(fs::exists(Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log"));
}

} // namespace
