// Every program of build/bin and every script of tools/ says what happened
// with its exit code and its first words. The table is checked against the
// programs found: a program added later without rows fails the test, by
// name. Rows per program, as far as it has them: success; a usage error (2,
// or for a Windows-style command line the closest equivalent: an unknown
// switch); nothing there; refused by the machine (its root read-only, for
// the programs that write); a new machine root written with a trailing
// slash. Beside them, for every program: a request for help (--help, -h)
// shows the usage on standard output, ends with 0 and neither needs nor
// makes the machine; output that cannot be written (/dev/full, a closed
// output) ends it with 1, said on standard error, for the request for help
// and for every success that writes.
#include "platform/FileUtil.h"
#include "tests/support/TempMachine.h"
#include "tests/tools/ProgramRows.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using KxTest::Output;
using KxTest::Row;

// The build's and the tests' own helpers: no program of the machine.
const std::map<std::string, const char*> kExempt = {
    {"kx_test_peer", "the tests' peer process, driven by the tests that start it"},
    {"kx_localization_probe", "a probe of the localization tests, run by them only"},
    {"kxtestpch", "the tests' precompiled-header carrier, never run"},
    {"kxtestpch_qt", "the tests' precompiled-header carrier (Qt), never run"},
    {"kximagegen", "makes the placeholder images while building"},
};

// The benchmarks of bench/ (a tree built with KX_BENCH) land beside the
// programs: measurements run by hand, kx_bench and kx_<what>_bench.
bool IsBenchmark(const std::string& name)
{
    return name.starts_with("kx_") && name.ends_with("bench");
}

const std::string kRunHost = KX_SOURCE_DIR "/tools/run-host";

// Regular files with an execute bit: programs of build/bin (not the
// libraries beside them) and scripts of tools/.
std::set<std::string> Programs()
{
    std::set<std::string> programs;
    const auto add = [&](const fs::path& folder, bool skipLibraries) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (skipLibraries && path.extension() == ".so"))
                continue;
            if ((fs::status(path).permissions() & fs::perms::owner_exec) == fs::perms::none)
                continue;
            programs.insert(path.filename().string());
        }
    };
    add(KxTest::BinDir(), true);
    add(fs::path(KX_SOURCE_DIR) / "tools", false);
    return programs;
}

void Write(const fs::path& path, const std::string& content)
{
    ASSERT_TRUE(Platform::WriteFileAtomic(path, content, Platform::Durability::ProcessCrash)) << path;
}

const char* const kProduct = "{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E01}";

void Products(const fs::path& root)
{
    Write(root / "installer" / "products.json",
          std::string("{\"products\": [{\"productCode\": \"") + kProduct +
              "\", \"upgradeCode\": \"{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E00}\", \"name\": \"Kept\", \"exitCode\": 0}]}");
}

void Devices(const fs::path& root)
{
    Write(root / "devices" / "devices.json", R"({"devices": [{"instanceId": "PCI\\VEN_1701&DEV_1\\1", "class": "x"}]})");
}

void RegisterPerUser(const fs::path&)
{
    ASSERT_EQ(KxTest::RunTool("mirovasvc", {"/RegServerPerUser"}), 0);
}

void ServerStarted(const fs::path& root)
{
    RegisterPerUser(root);
    std::string output;
    ASSERT_EQ(KxTest::RunTool("mirovactl", {"status"}, &output), 0) << output;
}

void RunOnce(const fs::path&)
{
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "/v",
                                        "Once", "/d", "/bin/true", "/f"}),
              0);
}

// The RunOnce key is there, but a file stands where a folder on its way
// should be.
void RunOnceUnreadable(const fs::path& root)
{
    RunOnce(root);
    const fs::path folder = root / "registry" / "HKLM" / "software" / "microsoft";
    fs::remove_all(folder);
    Write(folder, "");
}

// A RunOnce value whose program is not there.
void RunOnceMissing(const fs::path&)
{
    ASSERT_EQ(KxTest::RunTool("kxreg", {"add", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "/v",
                                        "Once", "/d", "/no/such/program now", "/f"}),
              0);
}

// A new machine root, seeded whole where it was named, with nothing of the
// seeding left beside or inside it.
void MadeWhole(const fs::path& root)
{
    const fs::path made = root / "new";
    EXPECT_TRUE(fs::is_regular_file(made / "system.json")) << made;
    EXPECT_TRUE(fs::is_directory(made / "registry" / "HKCU")) << made;
    for (const fs::path& folder : {root, made})
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".seeding"), std::string::npos) << entry.path();
}

void DriverShown(const fs::path&)
{
    ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
}

void Manifest(const fs::path& root)
{
    Write(root / "m.xml", "<manifest/>");
}

// Rows, program by program. The host (sorvek) and the accessibility client
// run without an X display here: a host that would stay resident is only
// refused, so that no host outlives its row.
std::vector<Row> Table()
{
    const Row readOnly = {.program = "", .args = {}, .code = 0, .message = "", .readOnlyRoot = true};
    const auto refused = [&](const char* program, std::vector<std::string> args, int code, const char* message,
                             std::function<void(const fs::path&)> setup = {}) {
        Row row = readOnly;
        row.program = program;
        row.args = std::move(args);
        row.code = code;
        row.message = message;
        row.setup = std::move(setup);
        return row;
    };
    // The run on a new machine root, its name ending in a slash.
    const auto onNewRoot = [](const char* program, std::vector<std::string> args, int code, const char* message) {
        return Row{.program = program,
                   .args = std::move(args),
                   .code = code,
                   .message = message,
                   .env = {"KX_MACHINE_ROOT={root}/new/"},
                   .after = MadeWhole};
    };
    return {
        // Stand-ins that record their start.
        {"Pellor", {"-x"}, 0, ""},
        refused("Pellor", {}, 1, "kxplatform: cannot make {root}/programs"),
        onNewRoot("Pellor", {"-x"}, 0, ""),
        {"Pendrel", {}, 0, ""},
        refused("Pendrel", {}, 1, "kxplatform: cannot make {root}/programs"),
        onNewRoot("Pendrel", {}, 0, ""),
        {"PendrelSwapraDiscrete", {}, 0, ""},
        refused("PendrelSwapraDiscrete", {}, 1, "kxplatform: cannot make {root}/programs"),
        onNewRoot("PendrelSwapraDiscrete", {}, 0, ""),
        {"wmic", {"cpu", "get", "name"}, 0, "Name"},
        {"wmic", {"os", "get", "name"}, 2, "Invalid query"},
        refused("wmic", {"cpu", "get", "name"}, 1, "kxplatform: cannot make {root}/programs"),
        onNewRoot("wmic", {"cpu", "get", "name"}, 0, "Name"),
        // The clean-up's device tool.
        {"ddu", {"remove", "@PCI\\VEN_1701&DEV_1\\1"}, 0, "PCI\\VEN_1701&DEV_1\\1: Removed", Devices},
        {"ddu", {"remove"}, 2, "usage: ddu"},
        {"ddu", {"remove", "@NO\\SUCH\\DEVICE"}, 1, "ddu: no device has the instance id NO\\SUCH\\DEVICE", Devices},
        refused("ddu", {"remove", "@PCI\\VEN_1701&DEV_1\\1"}, 1, "kxplatform: cannot lock {root}/devices/devices.json.lock",
                Devices),
        onNewRoot("ddu", {"remove", "@NO\\SUCH\\DEVICE"}, 1, "ddu: no device has the instance id NO\\SUCH\\DEVICE"),
        // The installer stand-in (Windows codes).
        {"msiexec", {"/x", kProduct, "/qn"}, 0, "", Products},
        {"msiexec", {"/frobnicate"}, 1639, "msiexec: the command line is not valid"},
        {"msiexec", {"/x", "{unknown}", "/qn"}, 1605, "msiexec: the product {unknown} is not installed"},
        // A code above 254 is kept in the machine: read-only, the status 255
        // is all the caller gets, and the message says the rest.
        refused("msiexec", {"/x", kProduct, "/qn"}, 255, "kxplatform: cannot lock {root}/installer/products.json.lock",
                Products),
        // The whole code is kept in the machine it ran on, not in the one
        // of the process that waits: the status is all that comes.
        onNewRoot("msiexec", {"/x", "{unknown}", "/qn"}, 255, "msiexec: the product {unknown} is not installed"),
        // The logon's RunOnce.
        {"kxboot", {}, 0, "Once: /bin/true -> 0", RunOnce},
        {"kxboot", {"now"}, 2, "usage: kxboot"},
        {"kxboot", {}, 1, "kxboot: no RunOnce key"},
        {"kxboot", {}, 1, "kxplatform: registry key folder {root}/registry/HKLM/software/microsoft is a regular file",
         RunOnceUnreadable},
        refused("kxboot", {}, 1, "kxplatform: cannot make {root}/shell", RunOnce),
        onNewRoot("kxboot", {}, 1, "kxboot: no RunOnce key"),
        // A program that cannot start is no command run.
        {"kxboot", {}, 1, "kxboot: Once: /no/such/program now could not be started", RunOnceMissing},
        // The machine's tools.
        {"kxreg", {"query", "HKCU\\SOFTWARE"}, 0, "\nHKEY_CURRENT_USER\\SOFTWARE"},
        {"kxreg", {"frobnicate"}, 2, "ERROR: Invalid syntax."},
        {"kxreg", {"query", "HKCU\\SOFTWARE\\NoSuchKey"}, 1, "ERROR: The system was unable to find"},
        refused("kxreg", {"add", "HKCU\\SOFTWARE\\Kx", "/v", "A", "/d", "1", "/f"}, 1,
                "kxplatform: cannot lock {root}/registry/HKCU.lock"),
        onNewRoot("kxreg", {"query", "HKCU\\SOFTWARE"}, 0, "\nHKEY_CURRENT_USER\\SOFTWARE"),
        // Data that reads as a request for help is data.
        {.program = "kxreg",
         .args = {"add", "HKCU\\SOFTWARE\\Kx", "/v", "-h", "/d", "--help", "/f"},
         .code = 0,
         .message = "The operation completed successfully.",
         .after = [](const fs::path&) {
             std::string value;
             EXPECT_EQ(KxTest::RunTool("kxreg", {"query", "HKCU\\SOFTWARE\\Kx", "/v", "-h"}, &value), 0);
             EXPECT_NE(value.find("--help"), std::string::npos) << value;
         }},
        {"kxdesktop", {"list"}, 0, "0x"},
        {"kxdesktop", {"frobnicate"}, 2, "kxdesktop: unknown command 'frobnicate'"},
        {"kxdesktop", {"post", "NoSuchWindowClass", "0x10"}, 1, "kxdesktop: no window of class \"NoSuchWindowClass\""},
        onNewRoot("kxdesktop", {"list"}, 0, "0x"),
        [&] {
            Row row = refused("kxdesktop", {"broadcast-registered", "KX_NEW_MESSAGE"}, 1,
                              "kxplatform: cannot make {root}/desktop/messages");
            row.errorsHold = "kxdesktop: cannot register the message \"KX_NEW_MESSAGE\": the machine's table";
            return row;
        }(),
        // A power source the machine cannot keep is told to no window.
        [&] {
            Row row = refused("kxdesktop", {"power-setting", "{5D3E9A59-E9D5-4B00-A6BD-FF34FF516548}", "1"}, 1,
                              "kxplatform: cannot lock {root}/registry/HKLM.lock");
            row.errorsHold = "kxdesktop: the machine cannot keep the power source: nothing was stored";
            return row;
        }(),
        {"kxdevices", {"show"}, 0, "devices (1):", Devices},
        {"kxdevices", {"list"}, 2, "usage: kxdevices"},
        {"kxdevices", {"show"}, 1, "kxplatform: {root}/devices/devices.json cannot be read: a folder",
         [](const fs::path& root) { fs::create_directories(root / "devices" / "devices.json" / "inside"); }},
        onNewRoot("kxdevices", {"show"}, 0, "devices (0):"),
        // Products or packages that cannot be read are not none.
        {.program = "kxdevices",
         .args = {"show"},
         .code = 1,
         .message = "kxplatform: {root}/installer/products.json cannot be read: a folder",
         .setup = [](const fs::path& root) { fs::create_directories(root / "installer" / "products.json" / "inside"); }},
        {.program = "kxdevices",
         .args = {"show"},
         .code = 1,
         .message = "kxdevices: the INF folder {root}/Windows/INF cannot be listed",
         .setup =
             [](const fs::path& root) {
                 fs::create_directories(root / "Windows");
                 Write(root / "Windows" / "INF", "");
             }},
        {"kxdriver", {"show"}, 0, "adapter 0"},
        {"kxdriver", {"frobnicate"}, 2, "kxdriver: unknown command 'frobnicate'"},
        {"kxdriver", {"profiles", "NoSuchArea"}, 1, "kxdriver: no area NoSuchArea"},
        refused("kxdriver", {"feature", "0", "0", "gpuScaling", "1"}, 1, "kxplatform: ", DriverShown),
        onNewRoot("kxdriver", {"show"}, 0, "adapter 0"),
        {"kxgames", {"list"}, 0, "library: {root}/"},
        {"kxgames", {"frobnicate"}, 2, "kxgames: unknown command 'frobnicate'"},
        refused("kxgames", {"detect"}, 1, "kxplatform: cannot make {root}/Users/User/AppData/Local"),
        [&] {
            Row row = refused("kxgames", {"list"}, 0, "kxplatform: cannot make {root}/Users/User/AppData/Local");
            row.errorsHold = "kxgames: the library has no file: there is no data folder";
            return row;
        }(),
        onNewRoot("kxgames", {"list"}, 0, "library: {root}/new/"),
        {"kxtray", {"show"}, 0, ""},
        {"kxtray", {"frobnicate"}, 2, "kxtray: unknown command 'frobnicate'"},
        {"kxtray", {"choose", "NoSuchItem"}, 1, "kxtray: no menu is open"},
        onNewRoot("kxtray", {"show"}, 0, ""),
        {"kxvexo", {"show"}, 0, "{"},
        {"kxvexo", {"frobnicate"}, 2, "kxvexo: unknown command 'frobnicate'"},
        refused("kxvexo", {"stall", "on"}, 1, "kxplatform: cannot make {root}/driver/vexo64"),
        onNewRoot("kxvexo", {"show"}, 0, "{"),
        {"kxmanifest", {"pack", "{root}/m.xml", "{root}/p.exe"}, 0, "", Manifest},
        {"kxmanifest", {"unpack"}, 2, "kxmanifest: bad command line"},
        {"kxmanifest", {"pack", "{root}/missing.xml", "{root}/p.exe"}, 1, "kxmanifest: cannot read {root}/missing.xml"},
        refused("kxmanifest", {"pack", "{root}/m.xml", "{root}/p.exe"}, 1, "kxplatform: not written: {root}/p.exe",
                Manifest),
        {"kxscene", {"--frobnicate"}, 2, "kxscene: unknown option --frobnicate"},
        {"kxscene", {"{root}/missing.qml"}, 1, "kxscene: no X display", {}, {"DISPLAY="}},
        {"kxaccess", {"frobnicate"}, 2, "kxaccess: unknown command 'frobnicate'"},
        {"kxaccess", {"clipboard"}, 1, "kxaccess: no X display", {}, {"DISPLAY="}},
        {"jxcmd", {"show", "launcher"}, 1, "jxcmd: no running host"},
        {"jxcmd", {"restart", "now"}, 2, "usage: jxcmd"},
        {"jxcmd", {"restart"}, 1, "jxcmd: no host is running: nothing to restart"},
        onNewRoot("jxcmd", {"show", "launcher"}, 1, "jxcmd: no running host"),
        // The host, refused by its machine. A host that starts stays, and the
        // forwarder (sorvek alone) hands over to jxcmd, which outlives it:
        // neither ends within a row.
        refused("sorvek", {"atlogon"}, 1, "kxplatform: cannot make {root}/locks"),
        // The clean-up utility and its wrapper.
        {"sweepora", {"-silent"}, 0, "Restore point created"},
        refused("sweepora", {"-silent"}, 2, "kxplatform: cannot make {root}/locks"),
        onNewRoot("sweepora", {"-silent"}, 0, "Restore point created"),
        {"sweeporastub", {"-silent"}, 0, "Restore point created"},
        refused("sweeporastub", {}, 10, "kxplatform: cannot make {root}/locks"),
        onNewRoot("sweeporastub", {"-silent"}, 0, "Restore point created"),
        // Wireless display.
        {"wdprobe", {"config"}, 0, "CWDProfileManager::DebugDump() start"},
        {"wdprobe", {}, 2, "usage: wdprobe"},
        {"wdprobe", {"config", "/nonexistent"}, 1, "wdprobe: the folder /nonexistent does not exist"},
        onNewRoot("wdprobe", {"config"}, 0, "CWDProfileManager::DebugDump() start"),
        {"wdsink", {}, 2, "usage: wdsink"},
        {"wdsink", {"5004", "{root}/missing.script"}, 1, "wdsink: cannot read {root}/missing.script"},
        {"mirovasvc", {"/RegServerPerUser"}, 0, ""},
        {"mirovasvc", {"/Servce"}, 2, "mirovasvc: unknown argument '/Servce'"},
        refused("mirovasvc", {"/RegServerPerUser"}, 1, "kxplatform: cannot lock {root}/registry/HKCU.lock"),
        onNewRoot("mirovasvc", {"/RegServerPerUser"}, 0, ""),
        {"mirovactl", {"shutdown"}, 0, "status 0", ServerStarted},
        {"mirovactl", {}, 2, "mirovactl: no command given"},
        {"mirovactl", {"shutdown"}, 1, "mirovactl: no server is running", RegisterPerUser},
        onNewRoot("mirovactl", {"status"}, 1, "mirovactl: cannot reach the server: the class is not registered"),
        // The scripts.
        {kRunHost.c_str(), {}, 2, "usage: run-host"},
        {kRunHost.c_str(), {"{root}/no-such-folder"}, 2, "usage: run-host"},
    };
}

std::string Name(const Row& row)
{
    return fs::path(row.program).filename().string();
}

// How each program's usage begins, as a request for help shows it.
struct Usage {
    const char* program;
    const char* begins;
};

const Usage kUsages[] = {
    {"Pellor", "usage: Pellor"},
    {"Pendrel", "usage: Pendrel"},
    {"PendrelSwapraDiscrete", "usage: PendrelSwapraDiscrete"},
    {"wmic", "usage: wmic cpu get name"},
    {"ddu", "usage: ddu remove"},
    {"msiexec", "usage: msiexec /x"},
    {"kxboot", "usage: kxboot"},
    {"kxreg", "Usage:\n  kxreg query"},
    {"kxdesktop", "usage: kxdesktop list"},
    {"kxdevices", "usage: kxdevices show"},
    {"kxdriver", "usage: kxdriver show"},
    {"kxgames", "usage: kxgames COMMAND"},
    {"kxtray", "usage: kxtray show"},
    {"kxvexo", "usage: kxvexo show"},
    {"kxmanifest", "usage: kxmanifest pack"},
    {"kxscene", "usage: kxscene"},
    {"kxaccess", "usage: kxaccess tree"},
    {"jxcmd", "usage: jxcmd show launcher"},
    {"sorvek", "usage: sorvek atlogon"},
    {"wdprobe", "usage: wdprobe config"},
    {"wdsink", "usage: wdsink <port>"},
    {"mirovasvc", "usage: mirovasvc"},
    {"mirovactl", "usage: mirovactl status"},
    {kRunHost.c_str(), "usage: run-host"},
    {"sweepora", "Usage: sweepora [silent [COMPONENTS]]"},
    {"sweeporastub", "Usage: sweeporastub [silent [COMPONENTS]]"},
};

std::string UsageName(const Usage& usage)
{
    return fs::path(usage.program).filename().string();
}

// What a program says when its output could not be written. The wrapper of
// the clean-up utility writes nothing itself but its usage: the utility it
// starts writes to the wrapper's output. A script knows no more of a failed
// write than that it failed.
std::string OutputLost(const Row& row, Output output)
{
    const bool help = row.args == std::vector<std::string>{"--help"};
    const std::string name = Name(row) == "sweeporastub" && !help ? "sweepora" : Name(row);
    const bool script = fs::path(row.program).has_parent_path();
    const char* why = output == Output::Closed ? "it is closed" : script ? "a write failed" : "No space left on device";
    return name + ": the output could not be written: " + why;
}

// A request for help, with no machine and no X display: the usage on
// standard output, and no machine made.
std::vector<Row> HelpRows()
{
    std::vector<Row> rows;
    for (const Usage& usage : kUsages)
        for (const char* ask : {"--help", "-h"})
            rows.push_back({.program = usage.program,
                            .args = {ask},
                            .code = 0,
                            .message = usage.begins,
                            .env = {"KX_MACHINE_ROOT={root}/absent", "DISPLAY="},
                            .after = [](const fs::path& root) {
                                EXPECT_FALSE(fs::exists(root / "absent")) << "a request for help made the machine";
                            }});
    return rows;
}

// The runs that write, again with their output on /dev/full or closed:
// every request for help (both ways), and each success that writes (on
// /dev/full). Their messages are kept in messages.
std::vector<Row> LostOutputRows(std::deque<std::string>& messages)
{
    std::vector<Row> rows;
    const auto lost = [&](Row row, Output output) {
        messages.push_back(OutputLost(row, output));
        row.code = 1;
        row.message = messages.back().c_str();
        row.output = output;
        return row;
    };
    for (const Row& help : HelpRows())
        if (help.args == std::vector<std::string>{"--help"})
            for (const Output output : {Output::Full, Output::Closed})
                rows.push_back(lost(help, output));
    for (const Row& row : Table())
        if (row.code == 0 && *row.message && !row.readOnlyRoot && row.output == Output::File && row.env.empty())
            rows.push_back(lost(row, Output::Full));
    return rows;
}

TEST(ProgramsTable, EveryProgramHasRows)
{
    const std::set<std::string> programs = Programs();
    ASSERT_FALSE(programs.empty());
    std::set<std::string> withRows;
    for (const Row& row : Table())
        withRows.insert(Name(row));
    for (const std::string& program : programs) {
        if (kExempt.count(program) || IsBenchmark(program))
            continue;
        EXPECT_TRUE(withRows.count(program))
            << program << " has no rows in the table: add its success, usage error, nothing-there and refusal rows";
    }
    for (const std::string& program : withRows)
        EXPECT_TRUE(programs.count(program)) << program << " has rows but is no program of build/bin or tools/";
    for (const auto& [program, reason] : kExempt)
        EXPECT_FALSE(withRows.count(program)) << program << " is exempt (" << reason << ") and has rows";
}

TEST(ProgramsTable, EveryRow)
{
    KxTest::Check(Table());
}

TEST(ProgramsTable, EveryProgramAnswersARequestForHelp)
{
    std::set<std::string> withUsage;
    for (const Usage& usage : kUsages)
        withUsage.insert(UsageName(usage));
    for (const Row& row : Table())
        EXPECT_TRUE(withUsage.count(Name(row)))
            << Name(row) << " has rows but no usage in kUsages";
    KxTest::Check(HelpRows());
}

TEST(ProgramsTable, OutputThatCannotBeWrittenIsAFailure)
{
    std::deque<std::string> messages;
    KxTest::Check(LostOutputRows(messages));
}

} // namespace
