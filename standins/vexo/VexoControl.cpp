/*
 * Keeps two files in one folder below the machine root: a control file in JSON and a journal with
 * one line of tab-separated fields for each frame. A control is read with defaults for what is
 * absent, and is changed by reading, altering and rewriting it under a lock. A malformed control
 * file is treated differently by the two paths: loading reports it and goes on with defaults,
 * while changing fails and leaves it as it is. Journal lines that do not parse are passed over
 * when reading.
 */
#include "standins/vexo/VexoControl.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace VexoSim {

namespace fs = std::filesystem;

// Also the list of names accepted under "failures" in the control file; the match is exact in
// case.
const char* const kEntryPointNames[8] = {"DEMCreate",       "DEMDestroy",     "DEMGetConfig",
                                         "DEMSetConfig",    "DEMStartEncode", "DEMStopEncode",
                                         "DEMQueryOutputs", "DEMReclaimOutputResource"};

bool IsEntryPointName(std::string_view name)
{
    return std::find(std::begin(kEntryPointNames), std::end(kEntryPointNames), name) != std::end(kEntryPointNames);
}

fs::path ControlDir()
{
    // Asked for on each call, so a machine root set later takes effect.
    return Platform::MachineRoot() / "driver" / "vexo64";
}

fs::path ControlFile()
{
    return ControlDir() / "control.json";
}

fs::path FrameJournalFile()
{
    return ControlDir() / "frames.log";
}

namespace {

// A whole number from 0 to 0xFFFFFFFF.
std::optional<std::uint32_t> Word(const Platform::JsonValue& value)
{
    if (!value.IsNumber())
        return std::nullopt;
    const double number = value.ToNumber();
    // Written as a negated range so that NaN fails too. The range must be checked before the cast
    // below, which is undefined for a double that does not fit. 1.5 is refused because its floor
    // is 1.
    if (!(number >= 0 && number <= std::numeric_limits<std::uint32_t>::max()) || std::floor(number) != number)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

// The false it returns lets a caller set the reason and fail in one statement.
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

bool ReadWord(const Platform::JsonValue& object, const char* name, std::uint32_t& field, std::string* error)
{
    // An absent member is no error; the field keeps the default it came with.
    if (!object.Has(name))
        return true;
    const auto word = Word(object[name]);
    if (!word)
        return Fail(error, std::string(name) + ": not a whole number from 0 to 4294967295");
    field = *word;
    return true;
}

bool ReadFlag(const Platform::JsonValue& object, const char* name, bool& field, std::string* error)
{
    if (!object.Has(name))
        return true;
    if (!object[name].IsBool())
        return Fail(error, std::string(name) + ": not true or false");
    field = object[name].ToBool();
    return true;
}

bool ReadFailures(const Platform::JsonValue& object, Control& control, std::string* error)
{
    if (!object.Has("failures"))
        return true;
    const Platform::JsonValue& failures = object["failures"];
    if (!failures.IsObject())
        return Fail(error, "failures: not an object");
    for (const auto& [name, value] : failures.Members()) {
        // An unknown name refuses the whole control, so a misspelt entry point does not go
        // unnoticed.
        if (!IsEntryPointName(name))
            return Fail(error, "failures: no entry point '" + name + "'");
        const auto result = Word(value);
        if (!result)
            return Fail(error, "failures." + name + ": not a whole number from 0 to 4294967295");
        // DEM_OK means no failure and is not stored: the map holds only the entry points that are
        // to fail.
        if (*result != DEM_OK)
            control.failures[name] = *result;
    }
    return true;
}

template <class T>
std::optional<T> Number(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" stops early and is refused, and so is "4294967296"
    // for a 32-bit field. from_chars takes neither leading blanks nor a plus sign.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Control> ParseControl(std::string_view text, std::string* error)
{
    const auto document = Platform::ParseJson(text, error);
    if (!document)
        return std::nullopt;
    if (!document->IsObject()) {
        Fail(error, "not an object");
        return std::nullopt;
    }
    Control control;
    // The chain stops at the first bad member, whose reason stays in error. Members with other
    // names are ignored.
    if (!ReadFailures(*document, control, error) || !ReadFlag(*document, "stall", control.stall, error) ||
        !ReadWord(*document, "burst", control.burst, error) ||
        !ReadFlag(*document, "emptyOutput", control.emptyOutput, error) ||
        !ReadWord(*document, "oversize", control.oversize, error) ||
        !ReadWord(*document, "audioFormat", control.audioFormat, error))
        return std::nullopt;
    return control;
}

std::string FormatControl(const Control& control)
{
    Platform::JsonValue::Object failures;
    // A double holds every 32-bit value exactly, so ParseControl gets the same numbers back.
    for (const auto& [name, result] : control.failures)
        failures[name] = Platform::JsonValue(static_cast<double>(result));
    Platform::JsonValue::Object root;
    root["failures"] = failures;
    root["stall"] = control.stall;
    root["burst"] = static_cast<double>(control.burst);
    root["emptyOutput"] = control.emptyOutput;
    root["oversize"] = static_cast<double>(control.oversize);
    root["audioFormat"] = static_cast<double>(control.audioFormat);
    return Platform::FormatJson(root);
}

Control LoadControl()
{
    // A missing file is the normal case without any control and gives the defaults silently.
    const auto text = Platform::ReadFile(ControlFile());
    if (!text)
        return {};
    std::string error;
    auto control = ParseControl(*text, &error);
    if (!control) {
        Platform::ReportProblem(ControlFile().string() + " is malformed (" + error + "); it is ignored");
        return {};
    }
    return *control;
}

bool ChangeControl(const std::function<void(Control&)>& change, std::string* error)
{
    // The lock file lies in this folder, so the folder has to exist first.
    Platform::CreateFolders(ControlDir());
    // Held until the function returns. Reading, changing and writing thus form one step, and two
    // callers cannot overwrite each other's change.
    Platform::FileLock lock(ControlDir() / ".lock");
    if (!lock.Locked())
        return Fail(error, "cannot lock " + (ControlDir() / ".lock").string());
    Control control;
    // Without a file the change starts from the defaults.
    if (const auto text = Platform::ReadFile(ControlFile())) {
        std::string why;
        auto read = ParseControl(*text, &why);
        if (!read)
            return Fail(error, ControlFile().string() + " is malformed: " + why);
        control = *read;
    }
    change(control);
    if (!Platform::WriteFileAtomic(ControlFile(), FormatControl(control), Platform::Durability::ProcessCrash))
        return Fail(error, "cannot write " + ControlFile().string());
    return true;
}

// Frame 7 of session "a", a key frame of 1200 bytes with time stamp 40 at 16 ms, gives the fields
// a, 7, I, 1200, 40, 16. The session must contain no tab, or the line has more than six fields and
// is not read back.
std::string FormatJournalLine(const JournalFrame& frame)
{
    return frame.session + "\t" + std::to_string(frame.frame) + "\t" + (frame.key ? "I" : "P") + "\t" +
           std::to_string(frame.bytes) + "\t" + std::to_string(frame.timeStamp) + "\t" +
           std::to_string(frame.milliseconds);
}

std::optional<JournalFrame> ParseJournalLine(std::string_view line)
{
    const std::vector<std::string_view> fields = Platform::SplitTabs(line);
    if (fields.size() != 6 || fields[0].empty() || (fields[2] != "I" && fields[2] != "P"))
        return std::nullopt;
    const auto frame = Number<std::uint64_t>(fields[1]);
    const auto bytes = Number<std::uint32_t>(fields[3]);
    const auto timeStamp = Number<std::int64_t>(fields[4]);
    const auto milliseconds = Number<std::int64_t>(fields[5]);
    if (!frame || !bytes || !timeStamp || !milliseconds)
        return std::nullopt;
    // The fields are views into the line, so the session is copied to outlive it.
    return JournalFrame{std::string(fields[0]), *frame, fields[2] == "I", *bytes, *timeStamp, *milliseconds};
}

bool AppendJournalFrame(const JournalFrame& frame)
{
    Platform::CreateFolders(ControlDir());
    return Platform::AppendLine(FrameJournalFile(), FormatJournalLine(frame));
}

std::vector<JournalFrame> ReadFrameJournal()
{
    std::vector<JournalFrame> frames;
    // The frames come in the order of the file. One bad line costs only itself, not the rest of
    // the journal.
    for (const std::string& line : Platform::ReadLines(FrameJournalFile()))
        if (auto frame = ParseJournalLine(line))
            frames.push_back(std::move(*frame));
    return frames;
}

} // namespace VexoSim
