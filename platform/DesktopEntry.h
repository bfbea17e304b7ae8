#pragma once
// Inside the platform layer only: the stored form of a published window,
// written by WindowTable.cpp for the windows of this process and read by
// Desktop.cpp (and by WindowRemote.cpp to reach windows of other processes).
#include "platform/Desktop.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform::DesktopStore {

struct Entry {
    WindowInfo info;
    std::uint32_t threadId = 0;
    // Name of the owning thread's socket in the abstract namespace, without
    // the leading NUL byte.
    std::string socketName;
    // Creation time in nanoseconds since the epoch; orders the desktop.
    std::int64_t created = 0;
    // Which run of the process id published it (Thread.h ProcessStartStamp),
    // so that an entry left by a killed process does not pass for one of a
    // later process with the same id. Empty in entries of older writers.
    std::string processStart;
};

// "<root>/desktop/windows".
std::filesystem::path WindowsDir();
// "<dir>/<hwnd as 16 hex digits>.window".
std::filesystem::path EntryPath(const std::filesystem::path& dir, Hwnd hwnd);

std::string Format(const Entry& entry);
// nullopt for a malformed entry.
std::optional<Entry> Parse(const std::string& text);

// The entry of a published window whose process is alive: the process
// with its id runs and is the run that wrote it. An entry left behind by a
// process that ended, or without the run recorded, is removed.
std::optional<Entry> Read(Hwnd hwnd);
// Every published window of a live process, oldest first.
std::vector<Entry> ReadAll();

// Information about a window of this process, published or not (WindowTable.cpp).
std::optional<WindowInfo> LocalWindowInfo(Hwnd hwnd);

} // namespace Platform::DesktopStore
