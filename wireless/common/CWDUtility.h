#pragma once
// The plain base of every class of the wireless-display server: sixteen
// numbered log slots per object, each bound to a UTF-16 text file, with the
// object's main trace log in slot 15; the millisecond clock and the local
// time; small path helpers; and the reader of the server's XML-like
// configuration file.
//
// Log files are named by Windows path texts (platform/WindowsPath.h). A slot
// that is not open passes main-log lines to the debug output when its echo
// flag is set (slot 15 starts with it on).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#define WD_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

struct WDLocalTime {
    std::uint16_t year = 0;
    std::uint16_t dayOfYear = 0; // 0-365
    std::uint8_t month = 0;      // 1-12
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t zero = 0;
    std::uint8_t weekday = 0; // 0 = Sunday
    std::uint32_t secondsSinceMidnight = 0;
};

// A document loaded by CWDUtility::LoadXmlFile, or a fragment cut out of one
// (then with its root element located).
struct WDXmlText {
    std::u16string text;
    bool fragment = false;
    std::u16string rootName;
    size_t startTagBegin = 0; // after the root's "<"
    size_t startTagEnd = 0;   // the root's first ">"
    size_t contentBegin = 0;  // after that ">"
    size_t endTagBegin = 0;   // the "</" that closes the root (the text's end when missing)
    // The first "setting" child of each key: where its text begins and ends.
    mutable std::optional<std::map<std::u16string, std::pair<size_t, size_t>>> settings;
};
using WDXmlRecord = std::unique_ptr<WDXmlText>;

class CWDUtility {
public:
    static constexpr int kSlotCount = 16;
    static constexpr int kMainSlot = 15;
    static constexpr std::uint32_t kKindPlain = 0;
    static constexpr std::uint32_t kKindUnicode = 3;
    static constexpr std::int32_t kErrorDiskFull = 112;
    // The longest text of a document or fragment, in characters.
    static constexpr size_t kXmlTextCapacity = 131072;
    // The longest element, attribute or key name the reader takes.
    static constexpr size_t kXmlNameCapacity = 255;

    CWDUtility();
    ~CWDUtility();
    CWDUtility(const CWDUtility&) = delete;
    CWDUtility& operator=(const CWDUtility&) = delete;

    // Binds a slot to a file name (kind 1 is stored as 3, Unicode) and
    // creates the file; false when the name is too long or the file cannot
    // be opened (the slot is then marked failed).
    bool SetLogFile(int slot, std::uint32_t kind, const char* format, ...) WD_PRINTF_FORMAT(4, 5);
    // True when the slot is open afterwards, or has no name.
    bool OpenLog(int slot, bool truncate);
    void CloseLog(int slot);
    bool IsLogOpen(int slot) const;
    bool HasLogFailed(int slot) const;
    void SetLogEcho(int slot, bool on);
    void SetLogTimeStamp(int slot, bool on);
    void WriteLogLine(int slot, std::u16string_view text);
    // One line of at most 259 characters; 0, or -1 when it could not be formatted.
    int LogTo(int slot, const char* format, ...) WD_PRINTF_FORMAT(3, 4);
    // The object's trace line, at most 2047 characters (a longer one is dropped).
    int Log(const char* format, ...) WD_PRINTF_FORMAT(2, 3);
    int LogV(const char* format, va_list arguments) WD_PRINTF_FORMAT(2, 0);
    bool OpenMainLog(const char* format, ...) WD_PRINTF_FORMAT(2, 3);
    void WriteRaw(int slot, const void* bytes, size_t count);
    // A failed write of a slot: a full disk closes the slot and marks it
    // failed. The error as an HRESULT (0x80070000 | code), or the code when
    // it is 0 or negative.
    std::int32_t OnLogWriteError(int slot, std::int32_t systemError);

    // Milliseconds of the monotonic clock.
    static std::int64_t GetTimeMs();
    // The local time; returns its seconds since midnight.
    static std::uint32_t GetLocalTimeStamp(WDLocalTime& time);
    // The path cut after its n-th backslash from the end, with that backslash
    // ("C:\a\b\c.exe", 2 gives "C:\a\"); nothing with fewer backslashes.
    // length 0 takes the whole path, else its first length characters.
    static std::optional<std::string> GetParentPath(std::string_view path, size_t length, int levels);
    static void Sleep(std::uint32_t milliseconds);
    // The memory-allocation callback handed to the display-control library.
    static void* AllocateMemory(std::int32_t size);

    // "[%9.3f] " of the clock in seconds.
    static std::u16string TimeStamp(std::int64_t milliseconds);
    // The line end of a text of 1 to 259 characters becomes CR LF.
    static void NormaliseLineEnd(std::string& line);

    // The configuration reader (CWDXmlReader.cpp). Refusals are logged.
    WDXmlRecord LoadXmlFile(const char* format, ...) WD_PRINTF_FORMAT(2, 3);
    WDXmlRecord FindXmlElementByIndex(const WDXmlText* record, std::u16string_view name, int index);
    bool GetXmlAttribute(const WDXmlText* fragment, std::u16string_view name, std::u16string& value,
                         size_t capacity);
    bool GetXmlAttributeNumber(const WDXmlText* fragment, std::u16string_view name, std::int32_t& value);
    // The text of the first child element of that name whose first attribute
    // "name" holds the key exactly; trimmed, cut to capacity - 1 characters.
    // An element with an empty text counts as missing.
    bool FindXmlElement(const WDXmlText* fragment, std::u16string_view element, std::u16string_view key,
                        std::u16string& text, size_t capacity);
    bool GetXmlSettingString(const WDXmlText* fragment, std::u16string_view key, std::u16string& text,
                             size_t capacity);
    // "yes"/"true" give 1, "no"/"false" 0, else the text's number.
    bool GetXmlSettingBool(const WDXmlText* fragment, std::u16string_view key, std::uint32_t& value);
    // A signed decimal clamped to 32 bits; no digits give 0.
    static std::int32_t XmlNumber(std::u16string_view text);

private:
    struct Slot {
        int fd = -1;
        std::string name;
        bool failed = false;
        std::uint32_t kind = kKindPlain;
        bool byteOrderMarkWritten = false;
        bool timeStamp = true;
        bool echo = false;
        bool truncateOnOpen = false;
    };

    bool ValidSlot(int slot) const { return slot >= 0 && slot < kSlotCount; }
    bool SetLogFileV(int slot, std::uint32_t kind, const char* format, va_list arguments);
    bool OpenLogLocked(Slot& slot, bool truncate);
    void CloseLogLocked(Slot& slot);
    bool WriteBytesLocked(int slot, const void* bytes, size_t count);
    void WriteLogLineLocked(int slot, std::u16string_view text);

    mutable std::recursive_mutex mutex_;
    Slot slots_[kSlotCount];
};

// The process-wide report log: human-readable milestones of a connection,
// 8-bit text appended to one file.
namespace WDReportLog {

// Closes the file opened before and opens (or creates) the named one,
// appending; nothing is created when its folder is missing.
void Open(const char* format, ...) WD_PRINTF_FORMAT(1, 2);
// At most 2047 characters (a longer text is dropped whole).
void Write(const char* format, ...) WD_PRINTF_FORMAT(1, 2);
void Close();

} // namespace WDReportLog
