// The machine's tools say what happened with their exit code and their first
// words: 0 for a job done, 1 with a message naming what failed, 2 with the
// usage for a bad command line (tools/ToolCommands.h). One table per family
// of tools, a row per command line: the program, its arguments, the code and
// how its message begins (standard error, else standard output). Stand-ins
// for Windows programs keep the codes their callers read (msiexec's 1605).
// A client of a running process gives up on one that does not answer, and
// says which.
#include "platform/FileUtil.h"
#include "platform/LocalSocket.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SystemNotifications.h"
#include "platform/Window.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempMachine.h"
#include "tests/support/Wait.h"
#include "tests/tools/ProgramRows.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using KxTest::Check;
using KxTest::kRowTimeoutMs;
using KxTest::Ran;
using KxTest::Row;
using KxTest::RunRow;

void Write(const fs::path& path, const std::string& content)
{
    ASSERT_TRUE(Platform::WriteFileAtomic(path, content, Platform::Durability::ProcessCrash)) << path;
}

void Fifo(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void LinkToZero(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
}

void Folder(const fs::path& path)
{
    fs::remove(path);
    fs::create_directories(path);
}

const char* const kProduct = "{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E01}";
const char* const kFailingProduct = "{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E02}";

void Products(const fs::path& root)
{
    Write(root / "installer" / "products.json",
          std::string("{\"products\": [") + "{\"productCode\": \"" + kProduct +
              "\", \"upgradeCode\": \"{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E00}\", \"name\": \"Kept\", \"exitCode\": 0},"
              "{\"productCode\": \"" + kFailingProduct +
              "\", \"upgradeCode\": \"{6B1F6F43-1C5A-4E55-9C3E-0A2B7C6D1E00}\", \"name\": \"Stuck\", "
              "\"exitCode\": 1603}]}");
}

TEST(ExitCodes, InstallerStandIn)
{
    Check({
        {"msiexec", {"/x", kProduct, "/qn"}, 0, "", Products},
        {"msiexec", {"/x", "{unknown}", "/qn"}, 1605, "msiexec: the product {unknown} is not installed (code 1605)"},
        {"msiexec", {"/x", kFailingProduct, "/qn"}, 1603, "msiexec: the removal of the product", Products},
        {"msiexec", {}, 1639, "msiexec: the command line is not valid (code 1639)"},
        {"msiexec", {"/i", kProduct}, 1639, "msiexec: the command line is not valid"},
    });
}

TEST(ExitCodes, Kxmanifest)
{
    const auto manifest = [](const fs::path& root) { Write(root / "m.xml", "<manifest/>"); };
    Check({
        {"kxmanifest", {"pack", "{root}/m.xml", "{root}/p.exe"}, 0, "", manifest},
        {"kxmanifest", {}, 2, "kxmanifest: no command given"},
        {"kxmanifest", {"pack", "{root}/m.xml"}, 2, "kxmanifest: bad command line", manifest},
        {"kxmanifest", {"unpack", "{root}/m.xml", "{root}/p.exe"}, 2, "kxmanifest: bad command line", manifest},
        {"kxmanifest", {"pack", "{root}/missing.xml", "{root}/p.exe"}, 1, "kxmanifest: cannot read {root}/missing.xml"},
        {"kxmanifest", {"pack", "{root}/m.xml", "{root}/p.exe"}, 1, "kxmanifest: cannot read {root}/m.xml: a FIFO",
         [](const fs::path& root) { Fifo(root / "m.xml"); }},
    });
}

TEST(ExitCodes, Wdprobe)
{
    // One transport-stream packet: one burst, sent to a port nobody reads.
    const auto clip = [](const fs::path& root) { Write(root / "a.ts", "\x47" + std::string(187, '\xff')); };
    Check({
        {"wdprobe", {"config"}, 0, "CWDProfileManager::DebugDump() start"},
        {"wdprobe", {"config", "{root}"}, 0, "CWDProfileManager::DebugDump() start"},
        {"wdprobe", {"config", "/nonexistent"}, 1, "wdprobe: the folder /nonexistent does not exist"},
        {"wdprobe", {"config", "{root}/system.json"}, 1, "wdprobe: {root}/system.json is not a folder"},
        {"wdprobe", {"config", "{root}", "more"}, 2, "usage: wdprobe"},
        {"wdprobe", {"rtpsend", "{root}/a.ts", "127.0.0.1", "9"}, 0, "", clip},
        {"wdprobe", {"rtpsend", "{root}/missing.ts", "127.0.0.1", "5004"}, 1, "wdprobe: cannot read {root}/missing.ts"},
        {"wdprobe", {"rtpsend", "{root}/a.ts", "127.0.0.1", "5004"}, 1, "wdprobe: cannot read {root}/a.ts: a FIFO",
         [](const fs::path& root) { Fifo(root / "a.ts"); }},
        {"wdprobe", {"rtpsend", "{root}/a.ts", "127.0.0.1", "70000"}, 2, "wdprobe: bad port '70000'", clip},
        {"wdprobe", {"rtpsend", "{root}/a.ts", "127.0.0.1", "80x"}, 2, "wdprobe: bad port '80x'", clip},
        {"wdprobe", {"choose", "{root}/missing.txt", "1280x720p60", "AAC/2/48000/16"}, 1, "wdprobe: cannot read"},
        {"wdprobe", {}, 2, "usage: wdprobe"},
    });
}

// A stream whose bursts the transport refuses (a port of this machine
// that nobody reads answers the second on with a refusal) is no stream
// sent: the code is 1 and the count is said.
TEST(ExitCodes, WdprobeRtpsendCountsWhatItCouldNotSend)
{
    KxTest::TempMachine machine;
    const std::string packet = "\x47\x40" + std::string(186, '\xff');
    Write(machine.Root() / "b.ts", packet + packet + packet + packet + packet);
    // A port that was free a moment ago.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const Ran ran = RunRow({"wdprobe", {"rtpsend", "{root}/b.ts", "127.0.0.1", port}, 1, ""}, machine.Root());
    ASSERT_TRUE(ran.code.has_value());
    EXPECT_EQ(*ran.code, 1) << ran.err;
    EXPECT_NE(ran.err.find("bursts were not sent to 127.0.0.1:" + port), std::string::npos) << ran.err;
}

void RegisterPerUser(const fs::path&)
{
    ASSERT_EQ(KxTest::RunTool("mirovasvc", {"/RegServerPerUser"}), 0);
}

// The wireless-display server's program and its client. Rows that start a
// server end it themselves (shutdown) or find none started.
TEST(ExitCodes, MirovaServerAndClient)
{
    const auto startedAndRegistered = [](const fs::path& root) {
        RegisterPerUser(root);
        std::string output;
        ASSERT_EQ(KxTest::RunTool("mirovactl", {"status"}, &output), 0) << output;
    };
    Check({
        {"mirovactl", {"shutdown"}, 0, "status 0", startedAndRegistered},
        {"mirovactl", {"shutdown"}, 1, "mirovactl: no server is running", RegisterPerUser},
        {"mirovactl", {"status"}, 1, "mirovactl: cannot reach the server: the class is not registered"},
        {"mirovactl", {"service", "stop"}, 1, "mirovactl: no service mirovasvc is installed"},
        {"mirovactl", {"service", "start"}, 1, "mirovactl: no service mirovasvc is installed"},
        {"mirovactl", {"service", "pause"}, 2, "mirovactl: service takes start or stop"},
        {"mirovactl", {"info", "abc"}, 2, "mirovactl: not a number from"},
        {"mirovactl", {"send", "x", "TEARDOWN"}, 2, "mirovactl: not a number from"},
        {"mirovactl", {"disconnect", "1.5"}, 2, "mirovactl: not a number from"},
        {"mirovactl", {"config", "mode=7"}, 2, "mirovactl: not a number from 0 to 2"},
        {"mirovactl", {"config", "speed=1"}, 2, "mirovactl: not a setting: speed=1"},
        {"mirovactl", {}, 2, "mirovactl: no command given"},
        {"mirovasvc", {"/Servce"}, 2, "mirovasvc: unknown argument '/Servce'", RegisterPerUser},
        {"mirovasvc", {"RegServer"}, 2, "mirovasvc: unknown argument 'RegServer'"},
        {"mirovasvc", {"/RegServerPerUser"}, 0, ""},
    });
}

// A mistyped switch runs no server: nothing listens afterwards.
TEST(ExitCodes, AnUnknownSwitchRunsNoServer)
{
    KxTest::TempMachine machine;
    RegisterPerUser(machine.Root());
    EXPECT_EQ(KxTest::RunTool("mirovasvc", {"-Embedding", "/Servce"}), 2);
    const int fd = Platform::ConnectLocal(machine.Root() / "run" / "mirovasvc.sock");
    EXPECT_LT(fd, 0) << "a server listens";
    if (fd >= 0)
        ::close(fd);
}

// A link at the server's socket, to a listener outside the machine, is not
// followed: mirovactl says so and sends nothing there, and starts no server
// in its place.
TEST(ExitCodes, MirovactlFollowsNoLinkAtTheServersSocket)
{
    KxTest::TempMachine machine;
    RegisterPerUser(machine.Root());
    const fs::path outside = fs::temp_directory_path() / ("mirova-outside-" + std::to_string(::getpid()) + ".sock");
    fs::remove(outside);
    const int listener = Platform::ListenLocal(outside);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    fs::create_directories(machine.Root() / "run");
    fs::create_symlink(outside, machine.Root() / "run" / "mirovasvc.sock");
    for (const char* command : {"status", "list"}) {
        SCOPED_TRACE(command);
        const Ran ran = RunRow({"mirovactl", {command}, 1, ""}, machine.Root());
        ASSERT_TRUE(ran.code.has_value()) << "did not end within " << kRowTimeoutMs / 1000 << " s";
        EXPECT_EQ(*ran.code, 1) << ran.err;
        EXPECT_EQ(ran.err.rfind("mirovactl: cannot reach the server: the server's socket " +
                                    (machine.Root() / "run" / "mirovasvc.sock").string() +
                                    " is reached through a symbolic link",
                                0),
                  0u)
            << ran.err;
    }
    EXPECT_LT(Platform::AcceptLocal(listener), 0) << "nothing connected outside the machine";
    EXPECT_TRUE(fs::is_symlink(machine.Root() / "run" / "mirovasvc.sock"));
    ::close(listener);
    fs::remove(outside);
}

// A server that is stopped (SIGSTOP) keeps its socket and takes the
// connection, but answers nothing: mirovactl gives up within its call time
// and names the server's process.
TEST(ExitCodes, MirovactlGivesUpOnAStoppedServer)
{
    KxTest::TempMachine machine;
    KxTest::PeerProcess server("mirovasvc", {"-Embedding"});
    ASSERT_TRUE(server.Started());
    std::string output;
    ASSERT_TRUE(KxTest::WaitUntil([&] { return KxTest::RunTool("mirovactl", {"status"}, &output) == 0; })) << output;
    ASSERT_EQ(::kill(server.Pid(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = RunRow({"mirovactl", {"status"}, 1, ""}, machine.Root());
    ASSERT_TRUE(ran.code.has_value()) << "mirovactl waits for ever";
    // Its call time is 10 s; the bound leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(*ran.code, 1) << ran.out << ran.err;
    EXPECT_EQ(ran.err.rfind("mirovactl: the server (mirovasvc, process " + std::to_string(server.Pid()), 0), 0u)
        << ran.err;
    EXPECT_NE(ran.err.find("did not answer within"), std::string::npos) << ran.err;
    ::kill(server.Pid(), SIGCONT);
    EXPECT_EQ(KxTest::RunTool("mirovactl", {"shutdown"}, &output), 0) << output;
    EXPECT_TRUE(server.Wait(60'000).has_value());
}

// kxdesktop waits for a window of another process (here, this test's own
// window, whose messages are not read meanwhile) no longer than its time,
// and names the window and its process.
TEST(ExitCodes, KxdesktopNamesTheWindowThatDoesNotAnswer)
{
    KxTest::TempMachine machine;
    const char* const setting = "{6FE69556-704A-47A0-8F24-C28D936FDA47}";
    const Platform::Hwnd window = Platform::CreateMessageWindow(
        "KXSilentWindow", "silent",
        [](Platform::Hwnd, std::uint32_t, Platform::WParam, Platform::LParam) { return Platform::LResult{0}; });
    ASSERT_NE(window, 0u);
    const Platform::NotificationHandle registration = Platform::RegisterPowerSettingNotification(window, setting);
    const std::string process = "(process " + std::to_string(::getpid()) + ")";
    Write(machine.Root() / "block.bin", "data");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"power-setting", setting, "0"}, "kxdesktop: the window 0x"},
        {{"send-data", "KXSilentWindow", "1", "{root}/block.bin"}, "kxdesktop: the window 0x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        const Ran ran = RunRow({"kxdesktop", row.args, 1, ""}, machine.Root());
        ASSERT_TRUE(ran.code.has_value()) << "kxdesktop waits for ever";
        EXPECT_EQ(*ran.code, 1) << ran.out << ran.err;
        EXPECT_EQ(ran.err.rfind(row.message, 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find("KXSilentWindow\" " + process), std::string::npos) << ran.err;
    }
    Platform::UnregisterNotification(registration);
    Platform::DestroyWindow(window);
}

TEST(ExitCodes, Kxdriver)
{
    const auto profiles = [](void (*make)(const fs::path&)) {
        return [make](const fs::path& root) {
            ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
            make(root / "driver" / "profiles.json");
        };
    };
    const auto driverFile = [](void (*make)(const fs::path&)) {
        return [make](const fs::path& root) {
            ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
            make(root / "driver" / "vyxlib.json");
        };
    };
    const auto aFile = [](const fs::path& root) { Write(root / "plain-file", "not a machine\n"); };
    Check({
        {"kxdriver", {"show"}, 0, "adapter 0"},
        {"kxdriver", {"profiles"}, 0, "release"},
        // Refused by the platform before kxdriver looks, as for every program.
        {"kxdriver", {"show"}, 1,
         "kxplatform: the machine root {root}/plain-file cannot be used: it is a regular file, not a folder", aFile,
         {"KX_MACHINE_ROOT={root}/plain-file"}},
        {"kxdriver", {"show"}, 1, "kxdriver: cannot read {root}/driver/vyxlib.json: a FIFO", driverFile(Fifo)},
        {"kxdriver", {"show"}, 1, "kxdriver: malformed {root}/driver/vyxlib.json",
         [](const fs::path& root) {
             ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
             Write(root / "driver" / "vyxlib.json", "{\"adapters\": [");
         }},
        {"kxdriver", {"profiles"}, 1, "kxdriver: cannot read {root}/driver/profiles.json: a FIFO", profiles(Fifo)},
        {"kxdriver", {"profiles"}, 1, "kxdriver: cannot read {root}/driver/profiles.json: a character device",
         profiles(LinkToZero)},
        {"kxdriver", {"profiles"}, 1, "kxdriver: cannot read {root}/driver/profiles.json: a folder", profiles(Folder)},
        {"kxdriver", {"profiles", "NoSuchArea"}, 1, "kxdriver: no area NoSuchArea"},
        {"kxdriver", {"show", "all"}, 2, "kxdriver: show takes no arguments"},
        {"kxdriver", {"frobnicate"}, 2, "kxdriver: unknown command 'frobnicate'"},
    });
}

// The driver's queue of application starts: a start kxdriver reports is
// queued, or said with the queue's path and why not (exit code 1): a queue
// that is no regular file, and one whose lock another process keeps (waited
// for within the machine's bound). The debug output's lock held elsewhere
// costs the same report a bounded wait, said on standard error, never a hang.
// An end that cannot be checked against the started processes fails too.
TEST(ExitCodes, KxdriverQueuesAStartOrSaysWhyNot)
{
    const auto intercepting = [](void (*make)(const fs::path&)) {
        return [make](const fs::path& root) {
            ASSERT_EQ(KxTest::RunTool("kxdriver", {"show"}), 0);
            Write(root / "driver" / "interception.json",
                  "{\"enabled\": true, \"pid\": 1, \"entries\": [{\"name\": \"game.exe\", \"nameType\": 1}]}");
            if (make)
                make(root / "driver" / "appstartstop.queue");
        };
    };
    const auto plain = [](const fs::path& queue) { Write(queue, ""); };
    const std::string queue = "{root}/driver/appstartstop.queue";
    const std::string lost = "kxplatform: the debug output {root}/debug/output.log could not be written: ";
    struct Case {
        Row row;
        const char* held; // below the root: a file another process keeps locked during the run
        std::string said; // somewhere on standard error
    };
    const std::string held = "another process held it for ";
    const Case cases[] = {
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 0, "", intercepting(nullptr)}, nullptr, ""},
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 1, "kxplatform: vyxlib: ", intercepting(Folder)}, nullptr,
         queue + " cannot be used: a folder; no queue is kept"},
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 1, "kxplatform: vyxlib: ", intercepting(Fifo)}, nullptr,
         queue + " cannot be used: a FIFO; no queue is kept"},
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 1, "kxplatform: vyxlib: ", intercepting(LinkToZero)}, nullptr,
         queue + " cannot be used: a symbolic link; no queue is kept"},
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 1, "kxplatform: vyxlib: cannot lock", intercepting(plain)},
         "driver/appstartstop.queue", "cannot lock " + queue + ": " + held + "20 s; no queue is kept"},
        {{"kxdriver", {"app-start", "game.exe", "4242"}, 1, "kxplatform: vyxlib: ",
          [&](const fs::path& root) {
              intercepting(Folder)(root);
              Write(root / "debug" / "output.log", "");
          }},
         "debug/output.log", lost + held + "5 s"},
        // The end of a started process whose list cannot be read is a
        // failure, not the end of a process never reported.
        {{"kxdriver", {"app-stop", "4242"}, 1, "kxplatform: cannot lock {root}/driver/started.json.lock: a folder",
          [&](const fs::path& root) {
              intercepting(nullptr)(root);
              ASSERT_EQ(KxTest::RunTool("kxdriver", {"app-start", "game.exe", "4242"}), 0);
              fs::remove(root / "driver" / "started.json.lock");
              Folder(root / "driver" / "started.json.lock");
          }},
         nullptr, "kxdriver: cannot read or write the driver's interception state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.row));
        KxTest::TempMachine machine;
        c.row.setup(machine.Root());
        // Another open of the file is another holder, as another process is.
        int holder = -1;
        if (c.held) {
            holder = ::open((machine.Root() / c.held).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        const Ran ran = RunRow(c.row, machine.Root());
        if (holder >= 0)
            ::close(holder);
        ASSERT_TRUE(ran.code.has_value()) << "did not end within " << kRowTimeoutMs / 1000 << " s";
        EXPECT_EQ(*ran.code, c.row.code) << "stdout: " << ran.out << "\nstderr: " << ran.err;
        EXPECT_EQ(ran.err.rfind(KxTest::Expanded(c.row.message, machine.Root()), 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find(KxTest::Expanded(c.said, machine.Root())), std::string::npos) << ran.err;
        if (c.row.code == 0) { // the count of records taken, then one 524-byte record
            EXPECT_EQ(fs::file_size(machine.Root() / "driver" / "appstartstop.queue"), 4u + 524u);
        }
    }
}

TEST(ExitCodes, Jxcmd)
{
    Check({
        {"jxcmd", {"restart"}, 1, "jxcmd: no host is running: nothing to restart"},
        {"jxcmd", {"show", "launcher"}, 1, "jxcmd: no running host"},
        {"jxcmd", {}, 2, "usage: jxcmd"},
        {"jxcmd", {"restart", "now"}, 2, "usage: jxcmd"},
    });
}

// ddu says a device it could not remove as such, not as one that is missing.
TEST(ExitCodes, Ddu)
{
    const auto device = [](const fs::path& root) {
        Write(root / "devices" / "devices.json",
              "{\"devices\": [{\"instanceId\": \"PCI\\\\VEN_1\\\\0\", \"description\": \"Kept\"}]}");
    };
    const auto refused = [&](const fs::path& root) {
        device(root);
        Folder(root / "devices" / "devices.json.lock");
    };
    Check({
        {"ddu", {"remove", "@PCI\\VEN_1\\0"}, 0, "PCI\\VEN_1\\0: Removed", device},
        {"ddu", {"remove", "@PCI\\VEN_1\\0"}, 1, "kxplatform: cannot lock {root}/devices/devices.json.lock: a folder",
         refused},
        {"ddu", {"remove"}, 2, "usage: ddu"},
    });
    KxTest::TempMachine machine;
    refused(machine.Root());
    const Ran ran = RunRow({"ddu", {"remove", "@PCI\\VEN_1\\0"}, 1, ""}, machine.Root());
    EXPECT_NE(ran.err.find("ddu: PCI\\VEN_1\\0 could not be removed"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out.find("No matching devices found."), std::string::npos) << ran.out;
    const Ran missing = RunRow({"ddu", {"remove", "@PCI\\VEN_2\\0"}, 1, ""}, machine.Root());
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "No matching devices found.\n");
}

// kxboot plays a logon: a value of RunOnce it cannot delete is not run (it
// would run at every logon), and a run it cannot record is told; either ends
// with 1. Its record stays in the machine.
TEST(ExitCodes, Kxboot)
{
    const char* const runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    const auto handOver = [runOnce](const fs::path& root) {
        ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, runOnce, "Cleanup",
                                                 Platform::RegValue::String("/bin/touch " + (root / "ran").string())));
    };
    const fs::path outside = fs::temp_directory_path() / ("kxboot-outside-" + std::to_string(::getpid()));
    struct Case {
        Row row;
        bool ran;
    };
    const Case cases[] = {
        {{"kxboot", {}, 0, "Cleanup: /bin/touch {root}/ran -> 0", handOver}, true},
        {{"kxboot", {}, 1, "kxboot: no RunOnce key: nothing to run"}, false},
        {{"kxboot", {}, 1, "kxplatform: cannot lock {root}/registry/HKLM.lock: a folder",
          [&](const fs::path& root) {
              handOver(root);
              Folder(root / "registry" / "HKLM.lock");
          }},
         false},
        {{"kxboot", {}, 1, "kxplatform: not made: {root}/shell is reached through a symbolic link",
          [&](const fs::path& root) {
              handOver(root);
              fs::create_directories(outside);
              fs::create_directory_symlink(outside, root / "shell");
          }},
         true},
        {{"kxboot", {"now"}, 2, "usage: kxboot"}, false},
    };
    for (const Case& c : cases) {
        Check({c.row});
        fs::remove_all(outside);
        KxTest::TempMachine machine;
        if (c.row.setup)
            c.row.setup(machine.Root());
        RunRow(c.row, machine.Root());
        EXPECT_EQ(fs::exists(machine.Root() / "ran"), c.ran) << Describe(c.row);
        if (c.row.code == 0) {
            EXPECT_EQ(Platform::ReadFile(machine.Root() / "shell" / "boot.log"),
                      "/bin/touch " + (machine.Root() / "ran").string() + "\t0\n");
        }
        EXPECT_FALSE(fs::exists(outside / "boot.log")) << "nothing recorded outside the machine";
        fs::remove_all(outside);
    }
}

} // namespace
