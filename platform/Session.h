#pragma once
// What a program asks of the user's session on the simulated machine, each
// recorded as a line in a file of "<root>/shell/" for tests and the README's
// tools: notification icons of the tray (Shell_NotifyIcon), privileges of the
// process token (AdjustTokenPrivileges, a no-op here) and restarts
// (ExitWindowsEx).
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// A tray icon and the balloon the tray shows when it is added.
struct NotifyIcon {
    std::uint32_t id = 0;
    std::string tip;
    std::string balloonTitle;
    std::string balloonText;
};

// Recorded as "add\t<id>\t<tip>\t<balloon title>\t<balloon text>" and
// "delete\t<id>" in tray.log.
void AddNotifyIcon(const NotifyIcon& icon);
void DeleteNotifyIcon(std::uint32_t id);
std::vector<std::string> TrayRecords();

// Recorded as the privilege's name in privileges.log. Granted unless the
// machine refuses privileges (system.json "privilegesRefused": true), which
// records nothing.
bool EnablePrivilege(const std::string& name);

constexpr std::uint32_t EWX_REBOOT = 0x2;
constexpr std::uint32_t EWX_FORCE = 0x4;
constexpr std::uint32_t SHTDN_REASON_PLANNED_MAINTENANCE = 0x80000001;

// Restarts the machine: records "<flags>\t<reason>" in restart.log, both in
// hexadecimal, and ends the calling process at once with exit code 0, as the
// restart would. Returns false (recording nothing) when the machine refuses
// restarts (system.json "restartRefused": true).
bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason);
std::vector<std::string> RestartRecords();

constexpr std::uint32_t SHUTDOWN_RESTART = 0x4;

// Asks for a restart of the machine (InitiateShutdownW) and returns; the
// request is recorded as "initiate\t<flags>\t<reason>" in restart.log. False
// (recording nothing) when the machine refuses restarts.
bool InitiateShutdown(std::uint32_t flags, std::uint32_t reason);

} // namespace Platform
