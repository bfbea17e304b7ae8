#pragma once
// What the game library's JSON files share beyond the member readers:
// reading a file whole within a size bound, writing one in a single step,
// keeping an unreadable one aside, whole-number members, and the checks of
// texts that are used as paths.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "core/base/Log.h"

namespace Runtime_GameManager::GameJson {

// The game library's log component; its readers log at ERROR.
inline constexpr int Component = 4;

// The member readers with the game library's priority and component.
int ReadText(const QJsonObject& object, const char* key, QString* value);
int ReadSwitch(const QJsonObject& object, const char* key, bool* value);
int ReadNumber(const QJsonObject& object, const char* key, int* value);

// The messages of reading a file whole, each with "%d" for the error code
// but the size one, which takes "%lld" for the bound.
struct FileMessages {
    const char* open;     // the file cannot be opened
    const char* nothing;  // nothing was read
    const char* tooLarge; // larger than the bound
};

// Reads the file whole, a regular file of at most maxSize (DataFiles): 0, or
// after logging what went wrong QFileDevice::OpenError when it is missing,
// refused or cannot be read, -1 when it is too large or empty.
int ReadFile(const QString& path, qint64 maxSize, const FileMessages& messages, QByteArray* data);

// The messages of writing a file: "%d" for the error code, and for a text
// beyond the bound "%lld" for its size and "%lld" for the bound.
struct WriteMessages {
    const char* open;     // the file could not be replaced
    const char* tooLarge; // the text is larger than the reader takes
};

// Writes the object as a compact JSON document beside the file and renames
// it over the file once complete, so a failure leaves the old file: 0, or
// the file error code after logging what went wrong. A text larger than
// maxSize (the reader's bound) is not written.
int WriteFile(const QString& path, const QJsonObject& object, qint64 maxSize, const WriteMessages& messages);

// Keeps the file under "<path>.<UTC time>[-n].bad", never over another file:
// moved, or copied when keepOriginal (a regular file only). The name used;
// empty when none could be or when a folder on the way is a link (nothing is
// then moved).
QString SetAside(const QString& path, bool keepOriginal);

// How an array member of a file was found; its elements are handed to the
// reader one by one (with their 1-based position), those that are no
// object logged instead.
struct EntriesFound {
    bool missing = false;  // no such member
    bool notArray = false; // there, but no array
    bool empty = false;    // an empty array
    int notObjects = 0;    // elements that are no object
};
struct EntryMessages {
    const char* missing;   // WarningF when the member is missing
    const char* empty;     // when the array is empty, at emptyPriority
    int emptyPriority;
    const char* notObject; // WarningF per element that is no object
};
template <typename Reader>
EntriesFound ReadEntries(const QJsonObject& object, const char* key, const EntryMessages& messages, Reader&& read)
{
    EntriesFound found;
    const QJsonValue member = object.value(QLatin1String(key));
    found.missing = member.isUndefined();
    found.notArray = !found.missing && !member.isArray();
    const QJsonArray entries = member.toArray();
    found.empty = member.isArray() && entries.isEmpty();
    if (found.missing)
        Log::WarningF(Component, "%s", messages.missing);
    if (found.empty)
        Log::WriteF(messages.emptyPriority, Component, "%s", messages.empty);
    int position = 0;
    for (const QJsonValue& entry : entries) {
        ++position;
        if (entry.isObject()) {
            read(entry.toObject(), position);
        } else {
            Log::WarningF(Component, "%s", messages.notObject);
            ++found.notObjects;
        }
    }
    return found;
}

// A number member that must be whole and at least minimum (and fit an int).
// Missing or mistyped members fail through the member reader's own message;
// a number out of range or not whole is logged here. 0 or -1; *value is
// written only on success.
int ReadWholeNumber(const QJsonObject& object, const QString& key, int minimum, int* value);

// Whether a text may be used as a path: no NUL, no ".." element, shorter
// than the 260-character path limit. *problem says what is wrong otherwise.
bool IsUsablePath(const QString& path, const char** problem);

// The last element of a Windows or POSIX path.
QString FileName(const QString& path);

// Cuts the text to at most maxLength UTF-16 units, never between the two
// halves of a surrogate pair; whether it was cut.
bool CutText(QString* text, int maxLength);

} // namespace Runtime_GameManager::GameJson
