#pragma once
// The clean-up utility's log "sweepora.log" in the user's temporary folder,
// appended to across runs. Every line is opened, written and closed on its
// own, so the log is complete on disk whatever ends the process, and lines of
// two processes interleave whole. A line is "<level>::<function>::<message>"
// and a line feed, written whole however long it is; a control character in
// a field is written as an escape ("\n", "\r", "\t", "\x1B"), so a field
// never splits or forges a line.
//
// The log is opened as a file is read: never blocking (a named pipe at its
// name refuses at once), no link followed, a regular file or nothing, and
// not appended to beyond a bound. When it cannot be written, the first
// failure of the run is told on the standard error, and an interactive run
// also shows one "Warning" message box; a silent run shows none.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Sweepora {

std::filesystem::path LogPath();

// Silent runs show no message box about the log.
void SetLogSilent(bool silent);

// The first failure to write the log in this run, as a clause ("the log ...
// could not be written (...)"); nullopt while every line was written.
std::optional<std::string> LogFailure();

// The start of a run: an empty line, then "--- Start Time:" and the local
// time in asctime's form, then an empty line.
void WriteStartLine();

void WriteLog(const std::string& level, const std::string& function, const std::string& message);

// The decimal text of a 32-bit code, negative when its top bit is set.
std::string CodeText(std::uint32_t code);

} // namespace Sweepora
