#pragma once
// The host's diagnostic log: text files in the user's data folder, or the
// debugger output. Off unless the environment or the registry switches it on;
// limited to a minimum priority and a set of components. Every writer names
// its component id; every writer may run on any thread.
//
// The files of one process stay within MaxFilesPerProcess * MaxFileSize
// bytes, whatever is written: a full file is followed by a new one and the
// oldest file of the process is removed. In a file, a line that repeats the
// one before it (all but the time stamp alike) is only counted; the count is
// written as a line "Last message repeated N more times" before the next
// different line, or when the file is closed. The debugger output folds the
// lines by the same rule, in the same words (Platform::OutputDebugString);
// opening or closing the log writes its pending count.
#include <QString>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#define KX_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

namespace Log {

inline constexpr int PriorityDebug = 0;
inline constexpr int PriorityWarning = 1;
inline constexpr int PriorityError = 2;

inline constexpr int DestinationFile = 0;
inline constexpr int DestinationDebugger = 1;

// A line that would take a file past this size starts the next file.
inline constexpr std::uint64_t MaxFileSize = 4 * 1024 * 1024;
// The most files one process leaves; beyond it its oldest file is removed.
inline constexpr std::size_t MaxFilesPerProcess = 5;

// A set of component ids (ComponentId::IsValid), kept as a bit mask so that writers can test
// it without a lock. Holding 0 lets every component through.
class ComponentSet {
public:
    constexpr ComponentSet() = default;
    ComponentSet(std::initializer_list<int> ids);
    explicit ComponentSet(const std::vector<int>& ids);
    static constexpr ComponentSet FromMask(std::uint64_t mask)
    {
        ComponentSet set;
        set.mask_ = mask;
        return set;
    }

    // An id that is no component is ignored; true when the id was inserted.
    bool Insert(int id);
    bool Contains(int id) const;
    // Contains 0 or the id.
    bool Admits(int id) const;
    bool Empty() const { return mask_ == 0; }
    std::uint64_t Mask() const { return mask_; }
    std::vector<int> Ids() const;

    friend bool operator==(const ComponentSet&, const ComponentSet&) = default;

private:
    std::uint64_t mask_ = 0;
};

// Writers. True when the line was written; false when it was filtered out.
bool DebugF(int componentId, const char* format, ...) KX_PRINTF_FORMAT(2, 3);
bool Debug(int componentId, const QString& message);
bool WarningF(int componentId, const char* format, ...) KX_PRINTF_FORMAT(2, 3);
bool Warning(int componentId, const QString& message);
bool ErrorF(int componentId, const char* format, ...) KX_PRINTF_FORMAT(2, 3);
bool Error(int componentId, const QString& message);
// A write the driver refused, said in one form for every area: "The driver
// refused <what> (<result>); it keeps <kept>". Nothing when result is 0;
// returns result. Called once per refusal, by the code that made the write.
int DriverRefused(int componentId, int result, const QString& what,
                  const QString& kept = QStringLiteral("what it held"));
// The same for a write answered only taken or not: no result is named.
void DriverRefused(int componentId, const QString& what, const QString& kept);
bool WriteF(int priority, int componentId, const char* format, ...) KX_PRINTF_FORMAT(3, 4);
// The message is written as it is, never used as a format.
bool Write(int priority, int componentId, const QString& message);
bool WriteLine(int priority, int componentId, const char* format, va_list arguments) KX_PRINTF_FORMAT(3, 0);

// Reads the settings and opens the log when they switch it on; returns
// whether they did.
bool Init();
// Until the log is first opened or closed: the environment variables
// log_enabled, log_minpriority, log_destination and log_component_ids, else
// the registry values of the same names under SOFTWARE\Ovrin\KX\LOG. After
// that: the settings in use. True when a setting was found.
bool ReadSettings(bool* enabled, int* minPriority, int* destination, ComponentSet* components);
// (Re)opens the log with these settings; a priority other than 0-2 counts as
// 0, a destination other than 0-1 as 0. With destination 0 a new file named
// after the current time is opened (the earlier one is closed); when it
// cannot be opened the lines go to the debugger output.
bool Open(int minPriority, int destination, const ComponentSet& components);
// Writes the count of pending repeats and closes the file; the log stays
// silent until the next Open.
void Close();
// For tests: the size at which a file is full (0: MaxFileSize).
void SetMaxFileSizeForTesting(std::uint64_t bytes);
// Adds the ids of a text of decimal numbers separated by blanks, ";" or ","
// to the set. Tokens that are not whole numbers and ids that are no component are
// skipped. True when at least one id was found.
bool ParseComponentIds(const char* text, ComponentSet* components);

// Local time as "2024:05:17-09:03:07" for lines, "20240517-090307" for file names.
std::string FormatTimestamp(std::time_t time, bool forFileName);

} // namespace Log
