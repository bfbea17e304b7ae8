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

// Posts the message to every top-level window (as Windows broadcasts system
// messages such as session or power changes). Returns how many got it.
int BroadcastMessage(std::uint32_t message, WParam wParam, LParam lParam);

} // namespace Platform
