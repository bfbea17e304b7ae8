#pragma once
// Starting a helper program (the device tool, msiexec) and waiting for it,
// for at most a generous time: past it the run logs that and goes on,
// leaving the program to itself.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Sweepora {

constexpr int kDeviceToolTimeLimitMs = 5 * 60 * 1000;
constexpr int kInstallerTimeLimitMs = 30 * 60 * 1000;

// The program's exit code; nullopt when it did not start or did not end in
// time (both logged with the function text given).
std::optional<int> LaunchAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 int timeLimitMs, const std::string& function);

} // namespace Sweepora
