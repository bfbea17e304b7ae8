#pragma once
// The simulated desktop: the folder "<root>/desktop/windows" holds one small
// file per published window (class, title, process, visibility, properties and
// the address of its thread's socket), through which processes find each
// other's windows. Entries of processes that have ended are ignored and removed.
#include "platform/Types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

struct WindowInfo {
    Hwnd hwnd = 0;
    std::string className;
    std::string title;
    int processId = 0;
    bool visible = false;
    std::map<std::string, std::int64_t> properties;
};

// Every top-level window on the desktop, oldest first.
std::vector<WindowInfo> EnumWindows();
// The first window of that class (exact, case-sensitive), and title when given.
std::optional<Hwnd> FindWindow(const std::string& className, const std::optional<std::string>& title = std::nullopt);
std::optional<WindowInfo> GetWindowInfo(Hwnd hwnd);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_RESTORE = 9;

// Shows, hides or restores a window. A window of this process changes its
// visibility at once; a window of another process is sent WM_SHOWWINDOW
// (wParam 1 to show, 0 to hide; lParam the command), and its owner makes the
// change. False for a window that does not exist.
bool ShowWindow(Hwnd hwnd, int command);

// The machine's task bar: a top-level window of class "Shell_TrayWnd" with an
// empty title that belongs to the machine, not to a process (process id 0).
// A machine has one when "<root>/desktop/taskbar" exists; the file holds its
// visibility ("visible 1" or "visible 0"). It is listed first, found, and
// shown or hidden like any window (ShowWindow writes the file at once); it
// takes no messages. A malformed file is reported and the machine then has
// no task bar.
constexpr Hwnd kTaskBarWindow = 0x0000000000005442;
constexpr const char* kTaskBarClass = "Shell_TrayWnd";
// Gives the machine its task bar, shown; one it has already is left as it is.
bool InstallTaskBar();
// Makes the window the desktop's foreground window, recorded in
// "<root>/desktop/foreground". False for a window that does not exist.
bool SetForegroundWindow(Hwnd hwnd);
// The foreground window; nullopt when none was set or it no longer exists.
std::optional<Hwnd> GetForegroundWindow();

// Posts the message to every top-level window (as Windows broadcasts system
// messages such as session or power changes). Returns how many got it.
int BroadcastMessage(std::uint32_t message, WParam wParam, LParam lParam);
// The same, every post going through the socket of the window's thread, the
// windows of this process included: for a driver library that carries its
// own copy of this layer, to which the program's windows are foreign.
int BroadcastMessageThroughDesktop(std::uint32_t message, WParam wParam, LParam lParam);

} // namespace Platform
