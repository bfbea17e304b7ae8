/*
 * Reads JSON members and files for the game library and checks texts meant as paths. The three
 * thin readers fix the log priority and component, and ReadWholeNumber puts a range check in front
 * of the same member reader. Failure comes back as a non-zero code or false; ReadFile and
 * IsUsablePath also point the caller to a literal naming the cause, written only on failure.
 */
#include "runtime/games/GameJson.h"

#include "core/base/ComponentId.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"

#include <QFile>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Runtime_GameManager::GameJson {

namespace {
// The longest path text (MAX_PATH less its terminating NUL).
constexpr int MaxPathLength = 259;
} // namespace

// The header spells the component as a plain number; this stops the build if it ever differs from
// the shared id.
static_assert(Component == ComponentId::GameManagerRuntime);

// QLatin1String only wraps the key, so the key must be NUL-terminated Latin-1 text, here and in
// the two readers below.
int ReadText(const QJsonObject& object, const char* key, QString* value)
{
    return JsonMembers::GetStringFromJsonString(&object, QLatin1String(key), value, Log::PriorityError, Component);
}

int ReadSwitch(const QJsonObject& object, const char* key, bool* value)
{
    return JsonMembers::GetBooleanFromJsonString(&object, QLatin1String(key), value, Log::PriorityError, Component);
}

int ReadNumber(const QJsonObject& object, const char* key, int* value)
{
    return JsonMembers::GetIntFromJsonInt(&object, QLatin1String(key), value, Log::PriorityError, Component);
}

int ReadFile(const QString& path, qint64 maxSize, QByteArray* data, const char** what)
{
    QFile file(path);
    const auto code = [&file] { return file.error() != QFileDevice::NoError ? int(file.error()) : -1; };
    if (!file.open(QIODevice::ReadOnly)) {
        *what = "open";
        return code();
    }
    // An oversized file is turned away before any of it is loaded.
    if (file.size() > maxSize) {
        *what = "size";
        return -1;
    }
    // One byte past the bound tells a file that grew meanwhile (or a device
    // that reports no size) from one that fits.
    *data = file.read(maxSize + 1);
    // With a bound of 100, a file that grew to 150 yields 101 bytes and fails as "size". An empty
    // file fails as "read", with -1 when Qt reports no error.
    if (data->isEmpty() || data->size() > maxSize) {
        *what = data->isEmpty() ? "read" : "size";
        return data->isEmpty() ? code() : -1;
    }
    return 0;
}

int ReadWholeNumber(const QJsonObject& object, const QString& key, int minimum, int* value)
{
    const QJsonValue member = object.value(key);
    // Other types skip this check and are left to the member reader below, which logs them.
    if (member.isDouble()) {
        const double number = member.toDouble();
        // With minimum 0, the values 2.5, -1 and 3000000000 all stop here, before any conversion
        // to int.
        if (!std::isfinite(number) || std::trunc(number) != number || number < minimum ||
            number > static_cast<double>(std::numeric_limits<int>::max())) {
            Log::ErrorF(Component, "%s is out of range in json data", qUtf8Printable(key));
            return -1;
        }
    }
    int number = 0;
    if (JsonMembers::GetIntFromJsonInt(&object, key, &number, Log::PriorityError, Component))
        return -1;
    *value = number;
    return 0;
}

bool IsUsablePath(const QString& path, const char** problem)
{
    if (path.contains(QChar(0))) {
        *problem = "holds a NUL character";
        return false;
    }
    if (path.size() > MaxPathLength) {
        *problem = "is too long";
        return false;
    }
    // Only a whole element counts: "a/..\b" splits into "a", "..", "b" and is refused, while
    // "a..b" passes.
    for (const QString& element : path.split(QRegularExpression(QStringLiteral("[\\\\/]")))) {
        if (element == QLatin1String("..")) {
            *problem = "leaves its folder";
            return false;
        }
    }
    return true;
}

QString FileName(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent, so a bare name is cut at 0 and returned
    // whole. "C:\games/run.exe" has separators at 2 and 8 and yields "run.exe"; a trailing
    // separator yields an empty text.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

} // namespace Runtime_GameManager::GameJson
