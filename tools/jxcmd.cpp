// jxcmd: the companion program through which other programs reach the
// resident host of the desktop.
//
//   jxcmd show launcher   asks the running host to show its launcher
//   jxcmd restart         ends the running host and starts "sorvek atlogon"
//                         again from this program's folder
//
// The host is found by its event window's class. Exit code 0 on success,
// 1 on failure, 2 on bad usage.
#include "platform/Desktop.h"
#include "platform/InstanceClaim.h"
#include "platform/Process.h"
#include "platform/Window.h"

#include <chrono>
#include <cstdint>
#include <iostream>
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

int Restart()
{
    if (const auto host = Platform::FindWindow(kHostWindowClass)) {
        if (!Platform::PostMessage(*host, WMKX_EXIT, 0, 0))
            return Fail("the host did not take the exit request");
        if (!WaitForTheHostToEnd(*host))
            return Fail("the host did not end in time; not started again");
    }
    const auto host = Platform::ProgramDir() / "sorvek";
    if (!Platform::StartProcess(host, {"atlogon"}))
        return Fail("cannot start " + host.string());
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "show" && args[1] == "launcher")
        return ShowLauncher();
    if (args.size() == 1 && args[0] == "restart")
        return Restart();
    std::cerr << kUsage;
    return kBadUsage;
}
