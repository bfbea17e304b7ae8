// Every data file the programs read from the machine, made a FIFO and then a
// link to /dev/zero: the program does not hang, says what it refused, and
// goes on with a safe default or ends with its error code. One table: the
// program, the file, and how its end is seen.
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Window.h"
#include "tests/support/CleanupFixture.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How long a program may take before it counts as hanging: far beyond any
// run, only so that a hang fails the case instead of the whole test.
constexpr int kHangMs = 120'000;

enum class Special { Fifo, DevZero };

// Where a data file lies.
enum class Folder {
    Root,    // the machine root
    Data,    // the host's data folder, %LOCALAPPDATA%\Ovrin\KX
    Program, // beside the program (which then runs from a folder of its own)
};

// How the program's run ends.
enum class Reader {
    Tool, // runs to its end
    Host, // the resident host: ready, then asked to exit (0x8004)
};

struct DataFile {
    const char* what;
    const char* program;           // of build/bin
    std::vector<std::string> args; // "{root}" at an argument's start: the machine root
    Reader reader;
    Folder folder;
    const char* name;                    // below the folder
    bool followsLink;                    // the reader follows a link at the file's name
    std::function<void()> prepare;       // what the program needs on the machine besides
    int exitCode;                        // what it ends with
    std::vector<std::string> companions; // of build/bin, beside a program that runs from its own folder
    std::function<void()> afterReady;    // the host: what makes it read the file
};

fs::path DataFolder()
{
    return Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
}

fs::path ProgramFolder()
{
    return Platform::MachineRoot() / "program";
}

fs::path PathOf(const DataFile& file)
{
    switch (file.folder) {
    case Folder::Data:
        return DataFolder() / file.name;
    case Folder::Program:
        return ProgramFolder() / file.name;
    case Folder::Root:
        break;
    }
    return Platform::MachineRoot() / file.name;
}

// The program and its companions in a folder of their own (hard links where
// the file system allows), so that a file beside it is the test's alone.
fs::path PlaceProgram(const DataFile& file)
{
    if (file.folder != Folder::Program)
        return KxTest::BinDir() / file.program;
    fs::create_directories(ProgramFolder());
    std::vector<std::string> names = file.companions;
    names.push_back(file.program);
    for (const std::string& name : names) {
        std::error_code linked;
        fs::create_hard_link(KxTest::BinDir() / name, ProgramFolder() / name, linked);
        if (linked)
            fs::copy_file(KxTest::BinDir() / name, ProgramFolder() / name);
    }
    return ProgramFolder() / file.program;
}

void MakeSpecial(const fs::path& path, Special special)
{
    fs::create_directories(path.parent_path());
    std::error_code ec;
    fs::remove(path, ec);
    if (special == Special::Fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    else
        fs::create_symlink("/dev/zero", path);
}

// What the reader says it found there.
std::string Refused(const DataFile& file, Special special)
{
    if (special == Special::Fifo)
        return "a FIFO";
    return file.followsLink ? "a character device" : "a symbolic link";
}

std::string WithoutNuls(std::string text)
{
    std::erase(text, '\0');
    return text;
}

// Every log of the machine (the debug output, the clean-up's log, the
// wireless server's UTF-16 logs, read as ASCII), each line once.
std::string MachineLogs()
{
    std::string logs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(Platform::MachineRoot(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".log" || !it->is_regular_file(ec))
            continue;
        logs += WithoutNuls(Platform::ReadRegularFile(it->path(), 16u << 20).bytes) + "\n";
    }
    return logs;
}

// Whether a line names the file and what was found there.
bool SaysRefused(const std::string& text, const fs::path& path, const std::string& refused)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(path.filename().string()) != std::string::npos && line.find(refused) != std::string::npos)
            return true;
    return false;
}

struct Ended {
    std::optional<int> exitCode; // none: it hung
    std::string output;          // standard output and error
};

Ended RunTool(const fs::path& program, const std::vector<std::string>& args)
{
    const fs::path errors = Platform::MachineRoot() / "tool-errors.txt";
    KxTest::PeerProcess process(KxTest::PeerProcess::ProgramPath{program}, args, errors.string());
    Ended ended;
    while (const auto line = process.ReadLine(kHangMs))
        ended.output += *line + "\n";
    ended.exitCode = process.Wait(kHangMs);
    process.Kill();
    ended.output += Platform::ReadRegularFile(errors, 16u << 20).bytes;
    return ended;
}

// The host started, made to read the file, its word on the file waited for,
// then asked to exit.
Ended RunHost(const fs::path& program, const DataFile& file, const std::string& refused)
{
    const fs::path errors = Platform::MachineRoot() / "host-errors.txt";
    auto ready = Platform::NamedEvent::Create("sorvekready");
    KxTest::PeerProcess process(KxTest::PeerProcess::ProgramPath{program}, file.args, errors.string());
    Ended ended;
    if (!ready || !ready->Wait(kHangMs)) {
        ADD_FAILURE() << "the host did not get ready";
        return ended;
    }
    if (file.afterReady)
        file.afterReady();
    const fs::path path = PathOf(file);
    KxTest::WaitUntil([&] { return SaysRefused(MachineLogs(), path, refused); }, kHangMs);
    const auto window = Platform::FindWindow("KXEventWindowClass");
    if (window && Platform::PostMessage(*window, WMKX_EXIT, 0, 0))
        ended.exitCode = process.Wait(kHangMs);
    process.Kill();
    ended.output = Platform::ReadRegularFile(errors, 16u << 20).bytes;
    return ended;
}

void Walk(const DataFile& file, Special special)
{
    SCOPED_TRACE(std::string(file.what) + (special == Special::Fifo ? ", a FIFO" : ", a link to /dev/zero"));
    KxTest::TempMachine machine;
    // The host's log goes to the machine's debug output.
    for (const auto& [name, value] : {std::pair{"log_enabled", 1}, {"log_destination", 1}, {"log_minpriority", 0}})
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX\\LOG", name,
                                                 Platform::RegValue::Dword(value)));
    if (file.prepare)
        file.prepare();
    const fs::path program = PlaceProgram(file);
    const fs::path path = PathOf(file);
    ASSERT_NO_FATAL_FAILURE(MakeSpecial(path, special));
    const std::string refused = Refused(file, special);

    std::vector<std::string> args = file.args;
    for (std::string& arg : args)
        if (arg.starts_with("{root}"))
            arg.replace(0, 6, Platform::MachineRoot().string());
    const Ended ended = file.reader == Reader::Host ? RunHost(program, file, refused) : RunTool(program, args);
    ASSERT_TRUE(ended.exitCode.has_value()) << "hung, or never asked to end\n" << ended.output;
    EXPECT_EQ(*ended.exitCode, file.exitCode) << ended.output;
    const std::string said = ended.output + MachineLogs();
    EXPECT_TRUE(SaysRefused(said, path, refused)) << "no word of " << path << " being " << refused << "\n" << said;
}

void CleanupMachine()
{
    KxTest::WriteCleanupMachine();
}

void SetHostKeyValue(Platform::Hive hive, const char* name, const std::string& text)
{
    ASSERT_TRUE(
        Platform::Registry::SetValue(hive, "SOFTWARE\\Ovrin\\KX", name, Platform::RegValue::String(text)));
}

// The user's own key of the host, with a value in it.
void UserKey()
{
    SetHostKeyValue(Platform::Hive::CurrentUser, "Kept", "1");
}

// The host preloads at start, and its detection reads the known games.
void PreloadAtStart()
{
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::CurrentUser, "SOFTWARE\\Ovrin\\KX", "PreloadDelay",
                                             Platform::RegValue::Dword(0)));
}

// The logo a computer maker sets for the window frame, and the launcher
// shown so that its frame draws it.
void UseOemLogo()
{
    SetHostKeyValue(Platform::Hive::LocalMachine, "OEMLogo", (Platform::MachineRoot() / "oem" / "logo.png").string());
}
void ShowLauncher()
{
    const auto window = Platform::FindWindow("KXEventWindowClass");
    ASSERT_TRUE(window && Platform::PostMessage(*window, WMKX_SHOW, 12, 0));
}

// The driver's folder changes: the driver looks at its events again.
void TouchDriverFolder()
{
    std::ofstream(Platform::MachineRoot() / "driver" / "touched") << "x";
}

const std::vector<DataFile>& Table()
{
    static const std::vector<DataFile> table = {
        // The resident host.
        {"the game library", "sorvek", {"atlogon"}, Reader::Host, Folder::Data, "gmdb.blb", true, {}, 0, {}, {}},
        {"the revert snapshot", "sorvek", {"atlogon"}, Reader::Host, Folder::Data, "gmrevert.blb", true, {}, 0, {}, {}},
        {"the known games", "sorvek", {"atlogon"}, Reader::Host, Folder::Program, "kx.blb", true, PreloadAtStart, 0,
         {"sorvekui.so", "vyxlibxx.so"}, {}},
        {"the host's stored settings", "sorvek", {"atlogon"}, Reader::Host, Folder::Root,
         "registry/HKCU/software/ovrin/kx/.key", false, UserKey, 0, {}, {}},
        {"the driver's machine file", "sorvek", {"atlogon"}, Reader::Host, Folder::Root, "driver/vyxlib.json", true, {},
         0, {}, {}},
        {"the driver's events", "sorvek", {"atlogon"}, Reader::Host, Folder::Root, "driver/events", true, {}, 0, {},
         TouchDriverFolder},
        {"the maker's logo", "sorvek", {"atlogon"}, Reader::Host, Folder::Root, "oem/logo.png", true, UseOemLogo, 0, {},
         ShowLauncher},
        // The game library's tool.
        {"the game library", "kxgames", {"list"}, Reader::Tool, Folder::Data, "gmdb.blb", true, {}, 2, {}, {}},
        {"the known games", "kxgames", {"detect"}, Reader::Tool, Folder::Program, "kx.blb", true, {}, 0, {}, {}},
        // The clean-up utility and the machine's device tools.
        {"the device tree", "sweepora", {"silent", "DisplayDriver"}, Reader::Tool, Folder::Root, "devices/devices.json",
         false, CleanupMachine, 2, {}, {}},
        {"a driver package", "sweepora", {"silent", "DisplayDriver"}, Reader::Tool, Folder::Root,
         "Windows/INF/oem3.inf", true, CleanupMachine, 1, {}, {}},
        {"the installed products", "sweepora", {"silent", "DisplayDriver"}, Reader::Tool, Folder::Root,
         "installer/products.json", false, CleanupMachine, 2, {}, {}},
        {"the device tree", "kxdevices", {"show"}, Reader::Tool, Folder::Root, "devices/devices.json", false,
         CleanupMachine, 1, {}, {}},
        {"the device tree", "ddu", {"remove", "@PCI\\VEN_1701&DEV_7340\\4&1"}, Reader::Tool, Folder::Root,
         "devices/devices.json", false, CleanupMachine, 1, {}, {}},
        // The driver's tool.
        {"the driver's machine file", "kxdriver", {"umd", "0"}, Reader::Tool, Folder::Root, "driver/vyxlib.json", true,
         {}, 1, {}, {}},
        {"the driver's events", "kxdriver", {"event", "3"}, Reader::Tool, Folder::Root, "driver/events", false, {}, 1,
         {}, {}},
        // The registry's tool.
        {"a key's values", "kxreg", {"query", "HKCU\\SOFTWARE\\Ovrin\\KX"}, Reader::Tool, Folder::Root,
         "registry/HKCU/software/ovrin/kx/.key", false, UserKey, 0, {}, {}},
        // The wireless-display server's configuration.
        {"the wireless server's configuration", "wdprobe", {"config", "{root}/wdconfig"}, Reader::Tool, Folder::Root,
         "wdconfig/mirovasvc.config", true, {}, 0, {}, {}},
    };
    return table;
}

void WalkAll(Reader reader)
{
    for (const DataFile& file : Table())
        if (file.reader == reader)
            for (const Special special : {Special::Fifo, Special::DevZero})
                Walk(file, special);
}

TEST(SpecialFiles, ToolsDoNotHangAndSayWhatTheyRefused)
{
    WalkAll(Reader::Tool);
}

TEST(SpecialFiles, HostDoesNotHangAndSaysWhatItRefused)
{
    WalkAll(Reader::Host);
}

} // namespace
