// Every program of build/bin and every script of tools/ says what happened
// with its exit code and its first words. The table is checked against the
// programs found: a program added later without rows fails the test, by
// name. Rows per program, as far as it has them: success; a usage error (2,
// or for a Windows-style command line the closest equivalent: an unknown
// switch); nothing there; refused by the machine (its root read-only, for
// the programs that write).
#include "platform/FileUtil.h"
#include "tests/support/TempMachine.h"
#include "tests/tools/ProgramRows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
    return {
        // Stand-ins that record their start.
        {"Pellor", {"-x"}, 0, ""},
        refused("Pellor", {}, 1, "kxplatform: cannot make {root}/programs"),
        {"Pendrel", {}, 0, ""},
        refused("Pendrel", {}, 1, "kxplatform: cannot make {root}/programs"),
        {"PendrelSwapraDiscrete", {}, 0, ""},
        refused("PendrelSwapraDiscrete", {}, 1, "kxplatform: cannot make {root}/programs"),
        {"wmic", {"cpu", "get", "name"}, 0, "Name"},
        {"wmic", {"os", "get", "name"}, 2, "Invalid query"},
        refused("wmic", {"cpu", "get", "name"}, 1, "kxplatform: cannot make {root}/programs"),
        // The clean-up's device tool.
        {"ddu", {"remove", "@PCI\\VEN_1701&DEV_1\\1"}, 0, "PCI\\VEN_1701&DEV_1\\1: Removed", Devices},
        {"ddu", {"remove"}, 2, "usage: ddu"},
        {"ddu", {"remove", "@NO\\SUCH\\DEVICE"}, 1, "ddu: no device has the instance id NO\\SUCH\\DEVICE", Devices},
        refused("ddu", {"remove", "@PCI\\VEN_1701&DEV_1\\1"}, 1, "kxplatform: cannot lock {root}/devices/devices.json.lock",
                Devices),
        // The installer stand-in (Windows codes).
        {"msiexec", {"/x", kProduct, "/qn"}, 0, "", Products},
        {"msiexec", {"/frobnicate"}, 1639, "msiexec: the command line is not valid"},
        {"msiexec", {"/x", "{unknown}", "/qn"}, 1605, "msiexec: the product {unknown} is not installed"},
        // A code above 254 is kept in the machine: read-only, the status 255
        // is all the caller gets, and the message says the rest.
        refused("msiexec", {"/x", kProduct, "/qn"}, 255, "kxplatform: cannot lock {root}/installer/products.json.lock",
                Products),
        // The logon's RunOnce.
        {"kxboot", {}, 0, "Once: /bin/true -> 0", RunOnce},
        {"kxboot", {"now"}, 2, "usage: kxboot"},
        {"kxboot", {}, 1, "kxboot: no RunOnce key"},
        {"kxboot", {}, 1, "kxplatform: registry key folder {root}/registry/HKLM/software/microsoft is a regular file",
         RunOnceUnreadable},
        refused("kxboot", {}, 1, "kxplatform: cannot make {root}/shell", RunOnce),
        // The machine's tools.
        {"kxreg", {"query", "HKCU\\SOFTWARE"}, 0, "\nHKEY_CURRENT_USER\\SOFTWARE"},
        {"kxreg", {"frobnicate"}, 2, "ERROR: Invalid syntax."},
        {"kxreg", {"query", "HKCU\\SOFTWARE\\NoSuchKey"}, 1, "ERROR: The system was unable to find"},
        refused("kxreg", {"add", "HKCU\\SOFTWARE\\Kx", "/v", "A", "/d", "1", "/f"}, 1,
                "kxplatform: cannot lock {root}/registry/HKCU.lock"),
        {"kxdesktop", {"list"}, 0, "0x"},
        {"kxdesktop", {"frobnicate"}, 2, "kxdesktop: unknown command 'frobnicate'"},
        {"kxdesktop", {"post", "NoSuchWindowClass", "0x10"}, 1, "kxdesktop: no window of class \"NoSuchWindowClass\""},
        {"kxdevices", {"show"}, 0, "devices (1):", Devices},
        {"kxdevices", {"list"}, 2, "usage: kxdevices"},
        {"kxdevices", {"show"}, 1, "kxplatform: {root}/devices/devices.json cannot be read: a folder",
         [](const fs::path& root) { fs::create_directories(root / "devices" / "devices.json" / "inside"); }},
        {"kxdriver", {"show"}, 0, "adapter 0"},
        {"kxdriver", {"frobnicate"}, 2, "kxdriver: unknown command 'frobnicate'"},
        {"kxdriver", {"profiles", "NoSuchArea"}, 1, "kxdriver: no area NoSuchArea"},
        refused("kxdriver", {"feature", "0", "0", "gpuScaling", "1"}, 1, "kxplatform: ", DriverShown),
        {"kxgames", {"list"}, 0, "library: {root}/"},
        {"kxgames", {"frobnicate"}, 2, "kxgames: unknown command 'frobnicate'"},
        refused("kxgames", {"detect"}, 1, "kxplatform: cannot make {root}/Users/User/AppData/Local"),
        {"kxtray", {"show"}, 0, ""},
        {"kxtray", {"frobnicate"}, 2, "kxtray: unknown command 'frobnicate'"},
        {"kxtray", {"choose", "NoSuchItem"}, 1, "kxtray: no menu is open"},
        {"kxvexo", {"show"}, 0, "{"},
        {"kxvexo", {"frobnicate"}, 2, "kxvexo: unknown command 'frobnicate'"},
        refused("kxvexo", {"stall", "on"}, 1, "kxplatform: cannot make {root}/driver/vexo64"),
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
        // The host, refused by its machine. A host that starts stays, and the
        // forwarder (sorvek alone) hands over to jxcmd, which outlives it:
        // neither ends within a row.
        refused("sorvek", {"atlogon"}, 1, "kxplatform: cannot make {root}/locks"),
        // The clean-up utility and its wrapper.
        {"sweepora", {"-silent"}, 0, "Restore point created"},
        refused("sweepora", {"-silent"}, 2, "kxplatform: cannot make {root}/locks"),
        {"sweeporastub", {"-silent"}, 0, "Restore point created"},
        refused("sweeporastub", {}, 10, "kxplatform: cannot make {root}/locks"),
        // Wireless display.
        {"wdprobe", {"config"}, 0, "CWDProfileManager::DebugDump() start"},
        {"wdprobe", {}, 2, "usage: wdprobe"},
        {"wdprobe", {"config", "/nonexistent"}, 1, "wdprobe: the folder /nonexistent does not exist"},
        {"wdsink", {}, 2, "usage: wdsink"},
        {"wdsink", {"5004", "{root}/missing.script"}, 1, "wdsink: cannot read {root}/missing.script"},
        {"mirovasvc", {"/RegServerPerUser"}, 0, ""},
        {"mirovasvc", {"/Servce"}, 2, "mirovasvc: unknown argument '/Servce'"},
        refused("mirovasvc", {"/RegServerPerUser"}, 1, "kxplatform: cannot lock {root}/registry/HKCU.lock"),
        {"mirovactl", {"shutdown"}, 0, "status 0", ServerStarted},
        {"mirovactl", {}, 2, "mirovactl: no command given"},
        {"mirovactl", {"shutdown"}, 1, "mirovactl: no server is running", RegisterPerUser},
        // The scripts.
        {kRunHost.c_str(), {}, 2, "usage: run-host"},
        {kRunHost.c_str(), {"{root}/no-such-folder"}, 2, "usage: run-host"},
    };
}

std::string Name(const Row& row)
{
    return fs::path(row.program).filename().string();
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

} // namespace
