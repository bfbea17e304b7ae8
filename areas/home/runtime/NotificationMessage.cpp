/*
 * Turns raw notification data into values and back, without touching the registry or any window. A
 * driver block becomes an id and a text, which SplitArguments then cuts into fields; a stored name
 * and value become an id, a time and a read mark. FormatStoredNotification writes the form that
 * ParseStoredNotification reads, so the two have to change together. StoredTimeReader can be
 * passed in to speed up the reading of many times, and keeps its caches for as long as it lives.
 */
#include "areas/home/runtime/NotificationMessage.h"

#include <QStringList>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Runtime {

namespace {

constexpr const char* kReadMark = "read";

} // namespace

// For example, the bytes 65 00 00 00 followed by "a.exe" and a NUL give id 101 and text "a.exe".
// The id is not checked here; HandleEvent does that with IsAccepted.
std::optional<DriverNotification> ParseDriverNotification(const void* data, std::size_t size)
{
    if (!data || size < 4)
        return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The top byte is widened to unsigned before the shift, as a value of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    const std::uint32_t id = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    DriverNotification message;
    message.id = static_cast<int>(id);
    const char* text = reinterpret_cast<const char*>(bytes + 4);
    const std::size_t available = size - 4;
    // The search is limited to the bytes after the id, so a text without a NUL ends with the
    // block.
    const void* nul = std::memchr(text, '\0', available);
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : available;
    if (length > kMaxArgumentText) {
        length = kMaxArgumentText;
        message.textCut = true;
    }
    message.text.assign(text, length);
    return message;
}

// "1;;b;" gives "1" and "b". Because empty fields vanish, a later field moves up, and a field's
// index is not its position in the text.
std::vector<std::string> SplitArguments(std::string_view text)
{
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            arguments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

QDateTime StoredTimeReader::Read(const QString& text)
{
    // "ddd MMM d HH:mm:ss yyyy": the date without its time, and the time.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "Mon Jan 1 09:05:07 2024" splits into five parts; the date is read from "Mon Jan 1 2024" and
    // the time from the fourth. Text of another shape goes to Qt's own parser at the end.
    if (parts.size() == 5) {
        const QString dateText = QStringList{parts[0], parts[1], parts[2], parts[4]}.join(QLatin1Char(' '));
        auto known = dates_.find(dateText);
        if (known == dates_.end())
            known = dates_.emplace(dateText, QDate::fromString(dateText, Qt::TextDate)).first;
        const QDate date = known->second;
        const QTime time = QTime::fromString(parts[3], Qt::TextDate);
        if (date.isValid() && time.isValid()) {
            const auto key = std::make_pair(date.toJulianDay(), time.hour());
            auto offset = offsets_.find(key);
            if (offset == offsets_.end()) {
                const QDateTime hour(date, QTime(time.hour(), 0), Qt::LocalTime);
                // A local hour that a clock change skips has no valid start, so nothing is cached
                // for it and Qt converts the whole text.
                if (!hour.isValid())
                    return QDateTime::fromString(text, Qt::TextDate);
                offset = offsets_.emplace(key, hour.offsetFromUtc()).first;
            }
            return QDateTime(date, time, Qt::OffsetFromUTC, offset->second);
        }
    }
    return QDateTime::fromString(text, Qt::TextDate);
}

std::optional<StoredNotification> ParseStoredNotification(const std::string& name, const std::string& data,
                                                          StoredTimeReader* reader)
{
    if (data.empty())
        return std::nullopt;
    // The time, and after a "_" the read mark.
    const std::string_view text(data);
    const std::size_t mark = text.find('_');
    if (mark != std::string_view::npos && text.find('_', mark + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view timeText = text.substr(0, mark);
    const QString time = QString::fromUtf8(timeText.data(), static_cast<int>(timeText.size()));
    StoredNotification stored;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), stored.id);
    // The whole name must be a number: "12a" would leave 12 in the id, which is reset to 0.
    if (error != std::errc() || end != name.data() + name.size())
        stored.id = 0;
    stored.time = reader ? reader->Read(time) : QDateTime::fromString(time, Qt::TextDate);
    stored.read = mark != std::string_view::npos && text.substr(mark + 1) == kReadMark;
    return stored;
}

QString FormatStoredNotification(const QDateTime& time, bool read)
{
    QString text;
    // An invalid time takes this branch too and becomes an empty text, as it has no date to insert
    // a time into.
    if (time.timeSpec() == Qt::LocalTime || !time.isValid()) {
        text = time.toString(Qt::TextDate);
    } else {
        // As Qt writes a local time: the date's text with the time before
        // the year, without the offset that Qt would add.
        text = time.date().toString(Qt::TextDate);
        // "Mon Jan 1 2024" with the time 09:05:07 becomes "Mon Jan 1 09:05:07 2024".
        text.insert(text.lastIndexOf(QLatin1Char(' ')), QLatin1Char(' ') + time.time().toString(Qt::TextDate));
    }
    if (read)
        text += QLatin1Char('_') + QLatin1String(kReadMark);
    return text;
}

} // namespace Runtime
