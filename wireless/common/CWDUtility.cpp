/*
 * Keeps a set of log slots, each tying a file name to a descriptor, a kind and its echo, time
 * stamp and failure settings, and adds small helpers for time, paths and memory. A slot is first
 * bound with SetLogFile, which tries the file and closes it again; OpenLog then opens it for
 * writing, and lines sent to a closed slot do not reach a file. Slot lines are written as UTF-16
 * text. Methods ending in Locked expect mutex_ to be held by the caller. WDReportLog, at the end,
 * is a separate process-wide log of 8-bit text with its own lock.
 */
#include "wireless/common/CWDUtility.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"
#include "wireless/common/WDText.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kNameFormatLimit = 260;
constexpr size_t kNameLimit = 259;
constexpr size_t kLogToLimit = 259;
constexpr size_t kLogLimit = 2047;

// printf into a string of at most limit characters; nothing when the
// formatting fails or the result is longer.
std::optional<std::string> FormatBounded(size_t limit, const char* format, va_list arguments)
{
    // One byte more than limit leaves room for the terminating zero. vsnprintf returns the length
    // the full text needs, so a result above limit means it was cut, and it is dropped rather than
    // logged in part.
    std::vector<char> buffer(limit + 1);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    if (n < 0 || static_cast<size_t>(n) > limit)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::int32_t WindowsErrorOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the file may grow no further: no room for it, as on a full disk
        return CWDUtility::kErrorDiskFull;
    default:
        return 29; // a write fault
    }
}

} // namespace

CWDUtility::CWDUtility()
{
    Platform::OutputDebugString("CWDUtility::CWDUtility\n");
    // With echo on, Log reaches the debug output even before a main log file is opened.
    slots_[kMainSlot].echo = true;
}

CWDUtility::~CWDUtility()
{
    Platform::OutputDebugString("CWDUtility::~CWDUtility\n");
    // No lock is taken: by the time the destructor runs, no other thread may be using the object.
    for (Slot& slot : slots_)
        CloseLogLocked(slot);
}

bool CWDUtility::SetLogFile(int slot, std::uint32_t kind, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool bound = SetLogFileV(slot, kind, format, arguments);
    va_end(arguments);
    return bound;
}

// Binds a slot to a name and proves that the file can be opened, leaving it closed on success. On
// failure the new name stays in the slot with failed set, which HasLogFailed reports.
bool CWDUtility::SetLogFileV(int slotIndex, std::uint32_t kind, const char* format, va_list arguments)
{
    if (!ValidSlot(slotIndex) || !format || std::strlen(format) > kNameFormatLimit)
        return false;
    const auto name = FormatBounded(kNameLimit, format, arguments);
    if (!name)
        return false;
    const std::uint32_t stored = kind == 1 ? kKindUnicode : kind;
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[slotIndex];
    // The same name (or one the stored name begins with) and kind: nothing to do.
    if (!slot.name.empty() && WDText::Compare8(slot.name, *name, 0) == 0 && slot.kind == kind)
        return true;
    // The old file has to be closed first, because OpenLogLocked returns at once when a descriptor
    // is open and the new name would never be tried.
    CloseLogLocked(slot);
    slot.byteOrderMarkWritten = false;
    slot.name = *name;
    // The trial open does not truncate, so binding a name keeps what the file already holds.
    if (!OpenLogLocked(slot, false)) {
        slot.failed = true;
        return false;
    }
    slot.kind = stored;
    CloseLogLocked(slot);
    slot.failed = false;
    return true;
}

bool CWDUtility::OpenLog(int slot, bool truncate)
{
    if (!ValidSlot(slot))
        return false;
    std::lock_guard lock(mutex_);
    return OpenLogLocked(slots_[slot], truncate);
}

bool CWDUtility::OpenLogLocked(Slot& slot, bool truncate)
{
    // A slot without a name also counts as success, so true does not prove that a file is open;
    // IsLogOpen does.
    if (slot.fd >= 0 || slot.name.empty())
        return true;
    const int flags = O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0);
    slot.fd = Platform::OpenRegularFileForWriting(Platform::HostPath(slot.name), flags).fd;
    if (slot.fd < 0)
        return false;
    ::lseek(slot.fd, 0, SEEK_END);
    // The two bytes are the UTF-16 little-endian byte order mark. The flag keeps a log that is
    // closed and reopened under the same name from getting a second mark in the middle of its
    // text.
    if (slot.kind == kKindUnicode && !slot.byteOrderMarkWritten) {
        const char mark[2] = {'\xFF', '\xFE'};
        if (::write(slot.fd, mark, sizeof mark) == static_cast<ssize_t>(sizeof mark))
            slot.byteOrderMarkWritten = true;
    }
    return true;
}

void CWDUtility::CloseLog(int slot)
{
    if (!ValidSlot(slot))
        return;
    std::lock_guard lock(mutex_);
    CloseLogLocked(slots_[slot]);
}

void CWDUtility::CloseLogLocked(Slot& slot)
{
    if (slot.fd >= 0)
        ::close(slot.fd);
    slot.fd = -1;
}

bool CWDUtility::IsLogOpen(int slot) const
{
    std::lock_guard lock(mutex_);
    return ValidSlot(slot) && slots_[slot].fd >= 0;
}

bool CWDUtility::HasLogFailed(int slot) const
{
    std::lock_guard lock(mutex_);
    return ValidSlot(slot) && slots_[slot].failed;
}

void CWDUtility::SetLogEcho(int slot, bool on)
{
    std::lock_guard lock(mutex_);
    if (ValidSlot(slot))
        slots_[slot].echo = on;
}

void CWDUtility::SetLogTimeStamp(int slot, bool on)
{
    std::lock_guard lock(mutex_);
    if (ValidSlot(slot))
        slots_[slot].timeStamp = on;
}

bool CWDUtility::WriteBytesLocked(int slot, const void* bytes, size_t count)
{
    const ssize_t written = ::write(slots_[slot].fd, bytes, count);
    if (written == static_cast<ssize_t>(count))
        return true;
    // A short write sets no errno, so it is treated as a full disk, which closes the slot in
    // OnLogWriteError.
    OnLogWriteError(slot, WindowsErrorOf(written < 0 ? errno : ENOSPC));
    return false;
}

void CWDUtility::WriteLogLine(int slot, std::u16string_view text)
{
    if (!ValidSlot(slot))
        return;
    std::lock_guard lock(mutex_);
    WriteLogLineLocked(slot, text);
}

void CWDUtility::WriteLogLineLocked(int slot, std::u16string_view text)
{
    Slot& s = slots_[slot];
    if (s.fd < 0)
        return;
    // The echo carries the text without the time stamp, which goes only to the file.
    if (s.echo)
        Platform::OutputDebugString(WDText::Narrow(text));
    if (s.timeStamp) {
        const std::u16string stamp = TimeStamp(GetTimeMs());
        ssize_t ignored = ::write(s.fd, stamp.data(), stamp.size() * sizeof(char16_t));
        (void)ignored; // as the stamp's write is not checked, the text's tells
    }
    WriteBytesLocked(slot, text.data(), text.size() * sizeof(char16_t));
}

// Returns -1 for a bad slot or a line over 259 characters, and 0 otherwise, even when the slot is
// closed and nothing is written.
int CWDUtility::LogTo(int slot, const char* format, ...)
{
    if (!ValidSlot(slot))
        return -1;
    va_list arguments;
    va_start(arguments, format);
    auto line = FormatBounded(kLogToLimit, format, arguments);
    va_end(arguments);
    if (!line)
        return -1;
    NormaliseLineEnd(*line);
    WriteLogLine(slot, WDText::Widen(*line));
    return 0;
}

int CWDUtility::Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = LogV(format, arguments);
    va_end(arguments);
    return result;
}

int CWDUtility::LogV(const char* format, va_list arguments)
{
    auto line = FormatBounded(kLogLimit, format, arguments);
    if (!line)
        return -1;
    NormaliseLineEnd(*line);
    std::lock_guard lock(mutex_);
    // The text is echoed once at most: WriteLogLineLocked does it itself for an open file, and the
    // second branch covers a closed one.
    const Slot& main = slots_[kMainSlot];
    if (main.fd >= 0)
        WriteLogLineLocked(kMainSlot, WDText::Widen(*line));
    else if (main.echo)
        Platform::OutputDebugString(*line);
    return 0;
}

bool CWDUtility::OpenMainLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    auto name = FormatBounded(kNameLimit, format, arguments);
    va_end(arguments);
    // The finished name goes through "%s", so a percent sign in it is not read as a format again.
    if (!name || !SetLogFile(kMainSlot, 1, "%s", name->c_str()))
        return false;
    std::lock_guard lock(mutex_);
    // truncateOnOpen takes effect only here, after the trial open in SetLogFile has shown that the
    // file can be written.
    return OpenLogLocked(slots_[kMainSlot], slots_[kMainSlot].truncateOnOpen);
}

// Writes the bytes as they are, without echo, time stamp or line-end handling, but with the same
// reaction to write errors as a log line.
void CWDUtility::WriteRaw(int slot, const void* bytes, size_t count)
{
    if (!ValidSlot(slot))
        return;
    std::lock_guard lock(mutex_);
    if (slots_[slot].fd >= 0)
        WriteBytesLocked(slot, bytes, count);
}

// Takes mutex_ itself although WriteBytesLocked calls it with the lock held, so mutex_ has to be
// of a recursive type.
std::int32_t CWDUtility::OnLogWriteError(int slot, std::int32_t systemError)
{
    // Only a full disk shuts the slot, so later lines are dropped without another attempt; after
    // other errors the file stays open and the next line is tried.
    if (systemError == kErrorDiskFull && ValidSlot(slot)) {
        std::lock_guard lock(mutex_);
        CloseLogLocked(slots_[slot]);
        slots_[slot].failed = true;
    }
    if (systemError <= 0)
        return systemError;
    // Packs the code as an HRESULT of the Win32 facility: 29 becomes 0x8007001D. Zero and negative
    // values have already been returned unchanged.
    return static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(systemError) & 0xFFFF));
}

std::int64_t CWDUtility::GetTimeMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, but its zero point is arbitrary,
    // so values serve for differences and not as dates.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint32_t CWDUtility::GetLocalTimeStamp(WDLocalTime& time)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    time.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    // The day of the year stays zero-based, 0 for 1 January, while year and month are shifted to
    // their calendar values.
    time.dayOfYear = static_cast<std::uint16_t>(local.tm_yday);
    time.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    time.day = static_cast<std::uint8_t>(local.tm_mday);
    time.hour = static_cast<std::uint8_t>(local.tm_hour);
    time.minute = static_cast<std::uint8_t>(local.tm_min);
    time.second = static_cast<std::uint8_t>(local.tm_sec);
    time.zero = 0;
    time.weekday = static_cast<std::uint8_t>(local.tm_wday);
    // At 01:02:03 this gives 3600 + 120 + 3 = 3723.
    time.secondsSinceMidnight = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return time.secondsSinceMidnight;
}

// Cuts the path at the levels-th backslash from the end and keeps that backslash. One level turns
// "C:\a\b.txt" into "C:\a\", but a trailing backslash uses up a level: "C:\a\b\" comes back
// unchanged for one and gives "C:\a\" for two. A length of 0 means the whole path; too few
// backslashes give nothing.
std::optional<std::string> CWDUtility::GetParentPath(std::string_view path, size_t length, int levels)
{
    if (length != 0 && length < path.size())
        path = path.substr(0, length);
    if (levels < 1)
        return std::nullopt;
    size_t end = path.size();
    for (int found = 0; found < levels; ++found) {
        if (end == 0)
            return std::nullopt;
        const size_t at = path.rfind('\\', end - 1);
        if (at == std::string_view::npos)
            return std::nullopt;
        end = at;
    }
    return std::string(path.substr(0, end)) + '\\';
}

void CWDUtility::Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void* CWDUtility::AllocateMemory(std::int32_t size)
{
    return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size));
}

std::u16string CWDUtility::TimeStamp(std::int64_t milliseconds)
{
    char text[32];
    // 12345 ms becomes "[   12.345] "; the fixed width keeps the lines aligned until the seconds
    // outgrow it.
    std::snprintf(text, sizeof text, "[%9.3f] ", static_cast<double>(milliseconds) / 1000.0);
    return WDText::Widen(text);
}

// Turns a final "\n", "\r" or "\n\r" into "\r\n". Text that has no line end gets none, and lines
// over 259 characters, which Log permits, are left as they are.
void CWDUtility::NormaliseLineEnd(std::string& line)
{
    const size_t n = line.size();
    if (n == 0 || n > kLogToLimit)
        return;
    const char last = line[n - 1];
    if (last != '\r' && last != '\n')
        return;
    if (n >= 2 && line[n - 2] == '\r' && last == '\n')
        return;
    const bool pair = n >= 2 && line[n - 2] == '\n' && last == '\r';
    line.resize(n - (pair ? 2 : 1));
    line += "\r\n";
}

namespace WDReportLog {

namespace {

struct ReportLog {
    std::mutex mutex;
    int fd = -1;
};

ReportLog& TheLog()
{
    // A local static is built on first use, and the language makes that safe when several threads
    // arrive together.
    static ReportLog log;
    return log;
}

} // namespace

void Open(const char* format, ...)
{
    if (std::strlen(format) > kNameFormatLimit)
        return;
    va_list arguments;
    va_start(arguments, format);
    const auto path = FormatBounded(kNameLimit, format, arguments);
    va_end(arguments);
    if (!path)
        return;
    // Opened, and a refusal said, outside the log's lock. A missing folder
    // means no report log (lines are then dropped); anything else in the
    // log's place is said.
    const std::filesystem::path file = Platform::HostPath(*path);
    const Platform::RegularFile opened = Platform::OpenRegularFileForWriting(file, O_WRONLY | O_CREAT | O_APPEND);
    {
        ReportLog& log = TheLog();
        std::lock_guard lock(log.mutex);
        if (log.fd >= 0)
            ::close(log.fd);
        // A failed open also replaces the old descriptor, so later lines are dropped instead of
        // going to the previous file.
        log.fd = opened.fd;
    }
    if (opened.fd < 0 && opened.problem != Platform::ReadProblem::Missing)
        Platform::ReportProblem("the report log " + file.string() + " cannot be written: " + opened.why);
}

void Write(const char* format, ...)
{
    ReportLog& log = TheLog();
    va_list arguments;
    va_start(arguments, format);
    auto text = FormatBounded(kLogLimit, format, arguments);
    va_end(arguments);
    if (!text)
        return;
    CWDUtility::NormaliseLineEnd(*text);
    // The text is formatted before the lock is taken, so threads wait for each other only during
    // the write itself.
    std::lock_guard lock(log.mutex);
    if (log.fd >= 0) {
        ssize_t ignored = ::write(log.fd, text->data(), text->size());
        (void)ignored;
    }
}

void Close()
{
    ReportLog& log = TheLog();
    std::lock_guard lock(log.mutex);
    if (log.fd >= 0)
        ::close(log.fd);
    // Resetting the descriptor makes a second Close harmless and lets Write skip its output until
    // the next Open.
    log.fd = -1;
}

} // namespace WDReportLog
