#include "core/base/Log.h"

#include "core/base/ComponentId.h"
#include "core/base/RegistryAccess.h"
#include "core/base/SemaphoreLock.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/Shell.h"
#include "platform/Thread.h"
#include "platform/WindowsPath.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Log {

namespace {

constexpr const char* kPriorityNames[] = {"DEBUG", "WARNING", "ERROR"};
constexpr const char* kSettingsKey = "SOFTWARE\\Ovrin\\KX\\LOG";
// Longest message and line, in characters; a line keeps its line feed.
constexpr std::size_t kMaxMessageLength = 1023;
constexpr std::size_t kMaxLineLength = 1023;
// Longest environment value and registry id list that are read.
constexpr std::size_t kMaxEnvironmentValueLength = 519;
constexpr std::size_t kMaxRegistryIdListLength = 130;

// What writers test without the lock. Open publishes the priority and the
// components before it sets the enabled flag.
std::atomic<bool> g_enabled{false};
std::atomic<int> g_minPriority{0};
std::atomic<std::uint64_t> g_components{0};

// The rest, under the log lock.
struct LogSettings {
    bool minPriorityUnset = true;
    int destination = DestinationFile;
    bool destinationUnset = true;
    // Neither opened nor closed yet: ReadSettings reads the sources.
    bool unconfigured = true;
};
constinit LogSettings g_settings;

// Never destroyed, so that a line written late in the process's exit still
// finds its lock.
SemaphoreLock& LogLock()
{
    static SemaphoreLock* lock = new SemaphoreLock;
    return *lock;
}

int ValidPriority(int priority)
{
    return priority >= PriorityDebug && priority <= PriorityError ? priority : PriorityDebug;
}

int ValidDestination(int destination)
{
    return destination == DestinationDebugger ? DestinationDebugger : DestinationFile;
}

// Settings that ReadSettings found unusable, with the default it used
// instead; Init writes them once the log is open. Under the log lock.
std::vector<std::string>& IgnoredSettingNotes()
{
    static auto* notes = new std::vector<std::string>;
    return *notes;
}

// Leading blanks, a sign and digits, as atoi reads them, saturating instead
// of overflowing; 0 when there is no number.
int LeadingInteger(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::optional<std::string> Environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || std::string_view(value).size() > kMaxEnvironmentValueLength)
        return std::nullopt;
    return std::string(value);
}

// Cuts text to at most maxChars UTF-8 characters, never inside a character.
void TruncateUtf8(std::string& text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && ++chars > maxChars) {
            text.resize(i);
            return;
        }
    }
}

bool Admitted(int priority, int componentId)
{
    if (!g_enabled.load(std::memory_order_acquire))
        return false;
    if (priority < g_minPriority.load(std::memory_order_relaxed) || priority > PriorityError)
        return false;
    return ComponentSet::FromMask(g_components.load(std::memory_order_relaxed)).Admits(componentId);
}

std::string FormatV(const char* format, va_list arguments) KX_PRINTF_FORMAT(1, 0);
std::string FormatV(const char* format, va_list arguments)
{
    va_list measure;
    va_copy(measure, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed <= 0)
        return {};
    std::string text(static_cast<std::size_t>(needed), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

std::string Format(const char* format, ...) KX_PRINTF_FORMAT(1, 2);
std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

// A priority or destination from the settings; an unknown one is noted and
// the default used.
int CheckedPriority(int priority, const std::string& text, std::vector<std::string>& notes)
{
    if (priority >= PriorityDebug && priority <= PriorityError)
        return priority;
    notes.push_back(Format("log_minpriority \"%s\" is not 0, 1 or 2; 0 is used", text.c_str()));
    return PriorityDebug;
}

int CheckedDestination(int destination, const std::string& text, std::vector<std::string>& notes)
{
    if (destination == DestinationFile || destination == DestinationDebugger)
        return destination;
    notes.push_back(Format("log_destination \"%s\" is not 0 or 1; 0 (the file) is used", text.c_str()));
    return DestinationFile;
}

// One line before it is formatted.
struct Line {
    int threadId;
    std::time_t time;
    int priority;
    const char* component;
    std::string message;

    // The same text but for the time stamp.
    bool Repeats(const Line& other) const
    {
        return threadId == other.threadId && priority == other.priority &&
               std::string_view(component) == other.component && message == other.message;
    }
};

std::string FormatLine(const Line& fields)
{
    std::string line = Format("Thread Id:%d\t%s\t%s\t%s\t%s\n", fields.threadId,
                              FormatTimestamp(fields.time, false).c_str(), kPriorityNames[fields.priority],
                              fields.component, fields.message.c_str());
    if (line.size() > kMaxLineLength) {
        line.pop_back();
        TruncateUtf8(line, kMaxLineLength - 1);
        line.push_back('\n');
    }
    return line;
}

// The file the lines go to, and the files this process has written. A run of
// repeated lines is written once, then counted; a line that would take the
// file past its size starts the next file. Used under the log lock.
class LogFile {
public:
    // Opens the file named after the time, appending when it exists, and
    // writes the process id line; stays closed when that fails.
    void Open(std::time_t nameTime);
    // Writes the count of the pending repeats, then closes the file.
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }
    void Write(Line line);
    void SetMaxSize(std::uint64_t bytes) { maxSize_ = bytes != 0 ? bytes : MaxFileSize; }

private:
    void WriteRepeatCount();
    void Append(const std::string& text);
    void CloseStream();
    void Remember(const std::filesystem::path& path);

    std::FILE* stream_ = nullptr;
    std::uint64_t size_ = 0;
    // True when the file holds more than its process id line.
    bool holdsLines_ = false;
    std::uint64_t maxSize_ = MaxFileSize;
    // The newest time a file of this process was named after.
    std::time_t newestNameTime_ = 0;
    // The files of this process, oldest first.
    std::deque<std::filesystem::path> paths_;
    // The last line written and how often it came again since.
    std::optional<Line> last_;
    std::uint64_t repeats_ = 0;
};

void LogFile::Open(std::time_t nameTime)
{
    const std::filesystem::path folder = Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    // Written only inside the machine: no link on the way, none at the name.
    // A folder that cannot take the log is said; the lines go to the debugger.
    if (Platform::HasLinkBelowRoot(folder)) {
        Platform::ReportProblem("cannot write the log in " + folder.string() + ": reached through a symbolic link");
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Platform::ReportProblem("cannot write the log in " + folder.string() + ": " + error.message());
        return;
    }
    const auto path = folder / ("kxlog" + FormatTimestamp(nameTime, true) + ".txt");
    const Platform::RegularFile file = Platform::OpenRegularFileForWriting(path, O_RDWR | O_CREAT | O_APPEND);
    const int fd = file.fd;
    if (fd < 0)
        Platform::ReportProblem("cannot write the log " + path.string() + ": " + file.why);
    stream_ = fd >= 0 ? ::fdopen(fd, "a+") : nullptr;
    if (!stream_) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const int header = std::fprintf(stream_, "Process Id:%d\n", Platform::CurrentProcessId());
    std::fflush(stream_);
    // A file reopened within its second keeps what it held.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    size_ = error ? 0 : size;
    holdsLines_ = size_ > static_cast<std::uint64_t>(std::max(header, 0));
    newestNameTime_ = std::max(newestNameTime_, nameTime);
    Remember(path);
}

void LogFile::Close()
{
    WriteRepeatCount();
    last_.reset();
    CloseStream();
}

void LogFile::Write(Line line)
{
    if (last_ && line.Repeats(*last_)) {
        ++repeats_;
        last_->time = line.time;
        return;
    }
    WriteRepeatCount();
    Append(FormatLine(line));
    last_ = std::move(line);
}

// Stamped with the time of the last repeat.
void LogFile::WriteRepeatCount()
{
    if (repeats_ == 0)
        return;
    Line count = *last_;
    count.message = Format("Last message repeated %llu more times", static_cast<unsigned long long>(repeats_));
    repeats_ = 0;
    Append(FormatLine(count));
}

// When the next file cannot be opened, the text goes to the debugger output.
void LogFile::Append(const std::string& text)
{
    if (holdsLines_ && size_ + text.size() > maxSize_) {
        CloseStream();
        // Named a second after the newest file at least, so as never to
        // reopen a full one.
        Open(std::max(std::time(nullptr), newestNameTime_ + 1));
    }
    if (!stream_) {
        Platform::OutputDebugString(text);
        return;
    }
    std::fputs(text.c_str(), stream_);
    std::fflush(stream_);
    size_ += text.size();
    holdsLines_ = true;
}

void LogFile::CloseStream()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

void LogFile::Remember(const std::filesystem::path& path)
{
    std::erase(paths_, path);
    paths_.push_back(path);
    while (paths_.size() > MaxFilesPerProcess) {
        std::error_code error;
        std::filesystem::remove(paths_.front(), error);
        paths_.pop_front();
    }
}

// Never destroyed, like the lock.
LogFile& TheFile()
{
    static auto* file = new LogFile;
    return *file;
}

// Writes one admitted line; the message is final text.
bool Emit(int priority, int componentId, std::string message)
{
    TruncateUtf8(message, kMaxMessageLength);
    SemaphoreLockGuard guard(LogLock());
    // The log may have been closed since the line was admitted.
    if (!g_enabled.load(std::memory_order_relaxed))
        return false;
    Line line{static_cast<int>(Platform::CurrentThreadId()), std::time(nullptr), priority,
              ComponentId::Name(componentId), std::move(message)};
    if (TheFile().IsOpen()) {
        TheFile().Write(std::move(line));
    } else {
        // The debug output folds the repeats as a file does: lines alike but
        // for the time stamp.
        const std::string sameness = Format("%d\t%d\t%s\t", line.threadId, line.priority, line.component) + line.message;
        Platform::OutputDebugString(FormatLine(line), sameness);
    }
    return true;
}

bool WriteFormatted(int priority, int componentId, const char* format, va_list arguments) KX_PRINTF_FORMAT(3, 0);
bool WriteFormatted(int priority, int componentId, const char* format, va_list arguments)
{
    if (!format || !Admitted(priority, componentId))
        return false;
    return Emit(priority, componentId, FormatV(format, arguments));
}

bool WriteText(int priority, int componentId, const QString& message)
{
    if (!Admitted(priority, componentId))
        return false;
    return Emit(priority, componentId, message.toStdString());
}

} // namespace

ComponentSet::ComponentSet(std::initializer_list<int> ids)
{
    for (int id : ids)
        Insert(id);
}

ComponentSet::ComponentSet(const std::vector<int>& ids)
{
    for (int id : ids)
        Insert(id);
}

static_assert(ComponentId::Count <= 64, "a component set holds one bit per component id");

bool ComponentSet::Insert(int id)
{
    if (!ComponentId::IsValid(id) || Contains(id))
        return false;
    mask_ |= std::uint64_t{1} << id;
    return true;
}

bool ComponentSet::Contains(int id) const
{
    return ComponentId::IsValid(id) && (mask_ & (std::uint64_t{1} << id)) != 0;
}

bool ComponentSet::Admits(int id) const
{
    return Contains(ComponentId::Unknown) || Contains(id);
}

std::vector<int> ComponentSet::Ids() const
{
    std::vector<int> ids;
    for (int id = 0; id < ComponentId::Count; ++id)
        if (Contains(id))
            ids.push_back(id);
    return ids;
}

bool DebugF(int componentId, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = WriteFormatted(PriorityDebug, componentId, format, arguments);
    va_end(arguments);
    return written;
}

bool Debug(int componentId, const QString& message)
{
    return WriteText(PriorityDebug, componentId, message);
}

bool WarningF(int componentId, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = WriteFormatted(PriorityWarning, componentId, format, arguments);
    va_end(arguments);
    return written;
}

bool Warning(int componentId, const QString& message)
{
    return WriteText(PriorityWarning, componentId, message);
}

bool ErrorF(int componentId, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = WriteFormatted(PriorityError, componentId, format, arguments);
    va_end(arguments);
    return written;
}

bool Error(int componentId, const QString& message)
{
    return WriteText(PriorityError, componentId, message);
}

int DriverRefused(int componentId, int result, const QString& what, const QString& kept)
{
    if (result != 0)
        Error(componentId, QStringLiteral("The driver refused ") + what + QStringLiteral(" (") +
                               QString::number(result) + QStringLiteral("); it keeps ") + kept);
    return result;
}

void DriverRefused(int componentId, const QString& what, const QString& kept)
{
    Error(componentId, QStringLiteral("The driver refused ") + what + QStringLiteral("; it keeps ") + kept);
}

bool WriteF(int priority, int componentId, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = WriteFormatted(priority, componentId, format, arguments);
    va_end(arguments);
    return written;
}

bool Write(int priority, int componentId, const QString& message)
{
    return WriteText(priority, componentId, message);
}

bool WriteLine(int priority, int componentId, const char* format, va_list arguments)
{
    return WriteFormatted(priority, componentId, format, arguments);
}

bool Init()
{
    bool enabled = false;
    int minPriority = PriorityDebug;
    int destination = DestinationFile;
    ComponentSet components;
    ReadSettings(&enabled, &minPriority, &destination, &components);
    if (!enabled)
        return false;
    Open(minPriority, destination, components);
    std::vector<std::string> notes;
    {
        SemaphoreLockGuard guard(LogLock());
        notes.swap(IgnoredSettingNotes());
    }
    for (const std::string& note : notes)
        WarningF(ComponentId::Log, "%s", note.c_str());
    return true;
}

namespace {

// The environment's settings, once its log_enabled turned the log on.
void ReadEnvironmentSettings(int* minPriority, int* destination, ComponentSet* components,
                             std::vector<std::string>& notes)
{
    if (const auto priority = Environment("log_minpriority"))
        *minPriority = CheckedPriority(LeadingInteger(priority->c_str()), *priority, notes);
    if (const auto target = Environment("log_destination"))
        *destination = CheckedDestination(LeadingInteger(target->c_str()), *target, notes);
    const auto ids = Environment("log_component_ids");
    if (!ids || !ParseComponentIds(ids->c_str(), components)) {
        if (ids)
            notes.push_back(
                Format("log_component_ids \"%s\" names no component; every component is logged", ids->c_str()));
        *components = ComponentSet{ComponentId::Unknown};
    }
}

// The registry's settings; whether its log_enabled turns the log on (only then are the others read).
bool ReadRegistrySettings(int* minPriority, int* destination, ComponentSet* components,
                          std::vector<std::string>& notes)
{
    std::uint32_t registryEnabled = 0;
    if (!RegistryAccess::ReadDword(kSettingsKey, "log_enabled", &registryEnabled) || registryEnabled == 0)
        return false;
    std::uint32_t number = 0;
    if (RegistryAccess::ReadDword(kSettingsKey, "log_minpriority", &number))
        *minPriority = CheckedPriority(static_cast<int>(number), std::to_string(number), notes);
    if (RegistryAccess::ReadDword(kSettingsKey, "log_destination", &number))
        *destination = CheckedDestination(static_cast<int>(number), std::to_string(number), notes);
    std::string ids;
    const bool idsRead = RegistryAccess::ReadString(kSettingsKey, "log_component_ids", &ids);
    if (!idsRead || ids.size() > kMaxRegistryIdListLength || !ParseComponentIds(ids.c_str(), components)) {
        if (idsRead)
            notes.push_back(Format("log_component_ids \"%s\" is longer than %zu characters or names no "
                                   "component; every component is logged",
                                   ids.c_str(), kMaxRegistryIdListLength));
        *components = ComponentSet{ComponentId::Unknown};
    }
    return true;
}

} // namespace

bool ReadSettings(bool* enabled, int* minPriority, int* destination, ComponentSet* components)
{
    if (!enabled || !minPriority || !destination || !components)
        return false;
    SemaphoreLockGuard guard(LogLock());

    const std::uint64_t currentComponents = g_components.load(std::memory_order_relaxed);
    if (!g_settings.unconfigured || !g_settings.minPriorityUnset || !g_settings.destinationUnset ||
        currentComponents != 0) {
        *enabled = g_enabled.load(std::memory_order_relaxed);
        *minPriority = g_minPriority.load(std::memory_order_relaxed);
        *destination = g_settings.destination;
        *components = ComponentSet::FromMask(currentComponents);
        return true;
    }

    *enabled = false;
    *minPriority = PriorityDebug;
    *destination = DestinationFile;
    *components = ComponentSet();
    bool found = false;

    std::vector<std::string>& notes = IgnoredSettingNotes();
    notes.clear();

    // The environment first; log_enabled=0 there leaves the choice to the registry.
    if (const auto value = Environment("log_enabled")) {
        found = true;
        *enabled = LeadingInteger(value->c_str()) != 0;
        if (*enabled) {
            ReadEnvironmentSettings(minPriority, destination, components, notes);
            return true;
        }
    }
    if (ReadRegistrySettings(minPriority, destination, components, notes)) {
        *enabled = true;
        return true;
    }
    return found;
}

bool Open(int minPriority, int destination, const ComponentSet& components)
{
    SemaphoreLockGuard guard(LogLock());
    // A re-open replaces the earlier file.
    TheFile().Close();
    Platform::FlushDebugOutput();
    g_settings.unconfigured = false;
    g_settings.minPriorityUnset = false;
    g_settings.destinationUnset = false;
    g_settings.destination = ValidDestination(destination);
    g_minPriority.store(ValidPriority(minPriority), std::memory_order_relaxed);
    g_components.store(components.Mask(), std::memory_order_relaxed);
    if (g_settings.destination == DestinationFile)
        TheFile().Open(std::time(nullptr));
    g_enabled.store(true, std::memory_order_release);
    return true;
}

void Close()
{
    SemaphoreLockGuard guard(LogLock());
    g_enabled.store(false, std::memory_order_release);
    g_settings.unconfigured = false;
    TheFile().Close();
    Platform::FlushDebugOutput();
}

void SetMaxFileSizeForTesting(std::uint64_t bytes)
{
    SemaphoreLockGuard guard(LogLock());
    TheFile().SetMaxSize(bytes);
}

bool ParseComponentIds(const char* text, ComponentSet* components)
{
    if (!text || !components)
        return false;
    bool found = false;
    const std::string_view all(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find_first_of(" ;,", start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view token = all.substr(start, end - start);
        int id = -1;
        const auto [rest, error] = std::from_chars(token.data(), token.data() + token.size(), id);
        if (!token.empty() && error == std::errc() && rest == token.data() + token.size() && ComponentId::IsValid(id)) {
            components->Insert(id);
            found = true;
        }
        start = end + 1;
    }
    return found;
}

std::string FormatTimestamp(std::time_t time, bool forFileName)
{
    std::tm local{};
    localtime_r(&time, &local);
    char text[80];
    if (forFileName)
        std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::snprintf(text, sizeof text, "%04d%c%02d%c%02d-%02d%c%02d%c%02d", local.tm_year + 1900, ':',
                      local.tm_mon + 1, ':', local.tm_mday, local.tm_hour, ':', local.tm_min, ':', local.tm_sec);
    return text;
}

} // namespace Log
