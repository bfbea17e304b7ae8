#pragma once
// The two forms in which notifications arrive from outside the host: the
// graphics driver's message (a data block sent with WM_COPYDATA) and the
// values in which earlier runs stored their notifications. Both are read
// defensively: every read stays inside the data it was given.
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Runtime {

// The driver's message: a 32-bit notification id (little-endian), followed
// by an 8-bit text of ';'-separated arguments.
struct DriverNotification {
    int id = -1;
    std::string text;     // up to its NUL, or to the end of the block
    bool textCut = false; // the text was longer than kMaxArgumentText
};

// The longest argument text that is read; the rest is cut.
constexpr std::size_t kMaxArgumentText = 511;

// nullopt for a block shorter than the id (or a null block).
std::optional<DriverNotification> ParseDriverNotification(const void* data, std::size_t size);

// The arguments of a text: the fields between ';', empty fields skipped.
std::vector<std::string> SplitArguments(std::string_view text);

// One stored notification: its value name is the id in decimal, its data
// the raise time in Qt's text date format, followed by "_read" once read.
struct StoredNotification {
    int id = 0;
    QDateTime time; // invalid when the data's time cannot be read
    bool read = false;
};

// Reads the local times of stored notifications. Each conversion of a local
// time asks the C library for the time zone (which looks at the zone file
// each time), so the reader looks the offset from UTC up once per hour of
// local time and gives times of a fixed offset.
class StoredTimeReader {
public:
    QDateTime Read(const QString& text);

private:
    // (Julian day, hour) of local time -> offset from UTC in seconds.
    std::map<std::pair<qint64, int>, int> offsets_;
    // The date texts read so far.
    std::map<QString, QDate> dates_;
};

// nullopt for data that is empty or holds more than one "_". A name that is
// not a decimal int gives id 0. With a reader, the time is read by it.
std::optional<StoredNotification> ParseStoredNotification(const std::string& name, const std::string& data,
                                                          StoredTimeReader* reader = nullptr);
// The time as its own clock reads it (local, UTC or an offset alike), in Qt's text date
// format, then "_read" when read.
QString FormatStoredNotification(const QDateTime& time, bool read);

} // namespace Runtime
