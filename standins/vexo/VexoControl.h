#pragma once
// How the stand-in encode library is steered from another process, and what
// it tells of its work, through two files of the folder "<root>/driver/vexo64":
//
// - "control.json", written by kxvexo and read by the library whenever it
//   changed (every entry point looks):
//     {"failures": {"DEMQueryOutputs": 2147500037}, "stall": false, "burst": 0,
//      "emptyOutput": false, "oversize": 0, "audioFormat": 0}
//   Missing members keep their defaults.
// - "frames.log", the journal of every video frame the library encodes, one
//   line each, tab-separated: session, frame number (from 0 in the session),
//   I or P, bytes of the H.264 access unit, time stamp (90 kHz, as the
//   output's), milliseconds since the session started encoding.
#include "interfaces/VexoDem.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VexoSim {

// The entry points' names, as "failures" names them.
extern const char* const kEntryPointNames[8];
bool IsEntryPointName(std::string_view name);

struct Control {
    // Entry points that answer a set result without doing anything.
    std::map<std::string, DEMStatus, std::less<>> failures;
    // Queries answer no output; the frames that fall due meanwhile are lost.
    bool stall = false;
    // Queries answer nothing until this many frames are due, then all of
    // them at once (0 and 1: each frame as it falls due).
    std::uint32_t burst = 0;
    // Every query that answers frames puts an output without data first.
    bool emptyOutput = false;
    // Outputs are padded to more than this many bytes (0: not padded).
    std::uint32_t oversize = 0;
    // The audio format word reported (0: the configuration's).
    std::uint32_t audioFormat = 0;

    bool operator==(const Control&) const = default;
};

std::filesystem::path ControlDir();
std::filesystem::path ControlFile();
std::filesystem::path FrameJournalFile();

// A control file's text; nullopt and the reason when it is not JSON, not an
// object, or a member has the wrong type or range, or names no entry point.
std::optional<Control> ParseControl(std::string_view text, std::string* error);
std::string FormatControl(const Control& control);

// The control file; a missing one gives the defaults, a malformed one is
// reported (Platform::ReportProblem) and also gives the defaults.
Control LoadControl();

// Changes the control file under the driver's lock file; false and the
// reason when it cannot be read or written.
bool ChangeControl(const std::function<void(Control&)>& change, std::string* error);

struct JournalFrame {
    std::string session;
    std::uint64_t frame = 0;
    bool key = false;
    std::uint32_t bytes = 0;
    std::int64_t timeStamp = 0;
    std::int64_t milliseconds = 0;

    bool operator==(const JournalFrame&) const = default;
};

std::string FormatJournalLine(const JournalFrame& frame);
// nullopt for a line that is not one of FormatJournalLine's.
std::optional<JournalFrame> ParseJournalLine(std::string_view line);
bool AppendJournalFrame(const JournalFrame& frame);
// The frames of the journal, oldest first; malformed lines are left out.
std::vector<JournalFrame> ReadFrameJournal();

} // namespace VexoSim
