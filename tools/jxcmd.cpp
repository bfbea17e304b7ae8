// jxcmd: the companion program through which other programs reach the
// resident host of the desktop.
//
//   jxcmd show launcher   asks the running host to show its launcher
//   jxcmd restart         ends the running host and starts "sorvek atlogon"
//                         again from this program's folder
//
// The host is found by its event window's class. A restart needs a running
// host; the new one is started as the shell starts a program without a
// console (its output goes to the machine's debug/console.log, never to
// jxcmd's, so that jxcmd returns inside a pipe), in the session of the host
// it replaces: the X display, the session and accessibility buses and the
// host's own settings of its environment are taken from that host's
// process, so the new host is reached as the old one was. Exit code 0 on
// success, 1 on failure, 2 on bad usage.
#include "platform/Desktop.h"
#include "platform/InstanceClaim.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "platform/Window.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr const char* kHostWindowClass = "KXEventWindowClass";
// The claim the resident host holds until its process has ended.
constexpr const char* kHostClaim = "sorvek";
constexpr std::uint32_t WMKX_SHOW = 0x8001;
constexpr std::uint32_t WMKX_EXIT = 0x8004;
constexpr Platform::WParam kLauncherShellId = 12;
// The host hides its windows, ends its UI thread (at most 10 s) and unloads
// its runtimes before its event window goes; give it ample time for that.
constexpr auto kExitWait = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

const char* const kUsage =
    "usage: jxcmd show launcher\n"
    "       jxcmd restart\n";

int Fail(const std::string& text)
{
    std::cerr << "jxcmd: " << text << "\n";
    return kFailed;
}

int ShowLauncher()
{
    const auto host = Platform::FindWindow(kHostWindowClass);
    if (!host)
        return Fail("no running host");
    if (!Platform::PostMessage(*host, WMKX_SHOW, kLauncherShellId, 0))
        return Fail("the host did not take the request");
    return kOk;
}

// Waits until the running host has ended: its event window is gone and its
// process has let go of the host's claim, so the new host can take it.
bool WaitForTheHostToEnd(Platform::Hwnd host)
{
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    Platform::InstanceClaim claim(kHostClaim);
    while (Platform::IsWindow(host) || !claim.TryClaim()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// The environment of the host's session: where its windows show and how it
// is reached (X, the session and accessibility buses, Qt's accessibility),
// and the log settings it reads from its environment.
constexpr const char* kSessionVariables[] = {
    "DISPLAY",
    "XAUTHORITY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS",
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
    "QT_ACCESSIBILITY",
    "QT_QPA_PLATFORM",
    "log_enabled",
    "log_minpriority",
    "log_destination",
    "log_component_ids",
};

// The session variables of a running process, each with its value or none
// where the process lacks it; nothing when its environment cannot be read.
std::optional<std::map<std::string, std::optional<std::string>>> SessionOf(int pid)
{
    const auto environment = Platform::ProcessEnvironment(pid);
    if (!environment)
        return std::nullopt;
    std::map<std::string, std::optional<std::string>> session;
    for (const char* name : kSessionVariables) {
        const auto it = environment->find(name);
        session[name] = it == environment->end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    return session;
}

// Takes the session into this process's environment, which the new host inherits.
void EnterSession(const std::map<std::string, std::optional<std::string>>& session)
{
    for (const auto& [name, value] : session) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

int Restart()
{
    std::optional<Platform::WindowInfo> running;
    for (const Platform::WindowInfo& window : Platform::EnumWindows())
        if (window.className == kHostWindowClass) {
            running = window;
            break;
        }
    if (!running)
        return Fail("no host is running: nothing to restart (sorvek atlogon starts one)");
    const auto program = Platform::ProgramDir() / "sorvek";
    if (::access(program.c_str(), X_OK) != 0)
        return Fail("cannot start " + program.string() + ": no executable program there; the running host is left as it is");
    const auto session = SessionOf(running->processId);
    if (!Platform::PostMessage(running->hwnd, WMKX_EXIT, 0, 0))
        return Fail("the host (process " + std::to_string(running->processId) + ") did not take the exit request");
    if (!WaitForTheHostToEnd(running->hwnd))
        return Fail("the host (process " + std::to_string(running->processId) + ") did not end within " +
                    std::to_string(kExitWait.count()) + " s of the exit request; not started again");
    if (session)
        EnterSession(*session);
    else
        std::cerr << "jxcmd: the environment of the host that ended (process " << running->processId
                  << ") could not be read; the new host takes this one's\n";
    if (!Platform::StartProcessWithoutConsole(program, {"atlogon"}))
        return Fail("cannot start " + program.string());
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto help = Platform::StartProgram(argc, argv, kUsage))
        return *help;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "show" && args[1] == "launcher")
        return ShowLauncher();
    if (args.size() == 1 && args[0] == "restart")
        return Restart();
    std::cerr << kUsage;
    return kBadUsage;
}
