#include "areas/gaming/runtime/GameJson.h"

#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/JsonMembers.h"
#include "core/base/Log.h"
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace Runtime_GameManager::GameJson {

namespace {
// The longest path text (MAX_PATH less its terminating NUL).
constexpr int MaxPathLength = 259;
} // namespace

static_assert(Component == ComponentId::GameManagerRuntime);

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

int ReadFile(const QString& path, qint64 maxSize, const FileMessages& messages, QByteArray* data)
{
    // A regular file only, never waited on (a FIFO), read no further than
    // the bound (a device, a file still growing).
    DataFiles::Read read = DataFiles::ReadFile(path, maxSize, Component);
    data->clear();
    switch (read.problem) {
    case Platform::ReadProblem::None:
        break;
    case Platform::ReadProblem::TooLarge:
        Log::ErrorF(Component, messages.tooLarge, static_cast<long long>(maxSize));
        return -1;
    default:
        Log::ErrorF(Component, messages.open, int(QFileDevice::OpenError));
        return int(QFileDevice::OpenError);
    }
    if (read.bytes.isEmpty()) {
        Log::ErrorF(Component, messages.nothing, -1);
        return -1;
    }
    *data = std::move(read.bytes);
    return 0;
}

int WriteFile(const QString& path, const QJsonObject& object, qint64 maxSize, const WriteMessages& messages)
{
    // Compact: what is written must stay within what the reader takes, or
    // the next start would set the file aside and lose it.
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (text.size() > maxSize) {
        Log::ErrorF(Component, messages.tooLarge, static_cast<long long>(text.size()), static_cast<long long>(maxSize));
        return int(QFileDevice::ResourceError);
    }
    // No path (no data folder could be made): nothing to try writing.
    if (path.isEmpty()) {
        Log::ErrorF(Component, messages.open, int(QFileDevice::OpenError));
        return int(QFileDevice::OpenError);
    }
    // Through a temporary file renamed over the old one; a link on the way
    // to the folder refuses the write, one at the file's name is replaced.
    if (!Platform::WriteFileAtomic(path.toStdString(), text.toStdString(), Platform::Durability::ProcessCrash)) {
        Log::ErrorF(Component, messages.open, int(QFileDevice::OpenError));
        return int(QFileDevice::OpenError);
    }
    return 0;
}

QString SetAside(const QString& path, bool keepOriginal)
{
    // Never through a folder linked elsewhere: the rename would move a file
    // outside the machine. A link or FIFO at the name itself is moved as it
    // is (a rename acts on the name); only a regular file is copied.
    const std::filesystem::path native = path.toStdString();
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || (keepOriginal && !S_ISREG(st.st_mode)) ||
        Platform::HasLinkBelowRoot(native.parent_path()))
        return {};
    const QString stem =
        path + QLatin1Char('.') + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString aside =
            stem + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()) + QStringLiteral(".bad");
        if (QFile::exists(aside))
            continue;
        // The name itself is moved, never a file a link at it points to, and
        // never over a file that appeared meanwhile.
        const bool setAside = keepOriginal ? QFile::copy(path, aside)
                                           : ::renameat2(AT_FDCWD, native.c_str(), AT_FDCWD,
                                                         aside.toStdString().c_str(), RENAME_NOREPLACE) == 0;
        if (setAside)
            return aside;
    }
    return {};
}

int ReadWholeNumber(const QJsonObject& object, const QString& key, int minimum, int* value)
{
    const QJsonValue member = object.value(key);
    if (member.isDouble()) {
        const double number = member.toDouble();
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
    // A ".." element: two dots between separators or the text's ends.
    const auto separator = [&path](int i) {
        return i < 0 || i >= path.size() || path[i] == QLatin1Char('\\') || path[i] == QLatin1Char('/');
    };
    for (int i = path.indexOf(QLatin1String("..")); i >= 0; i = path.indexOf(QLatin1String(".."), i + 1)) {
        if (separator(i - 1) && separator(i + 2)) {
            *problem = "leaves its folder";
            return false;
        }
    }
    return true;
}

QString FileName(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

bool CutText(QString* text, int maxLength)
{
    if (text->size() <= maxLength)
        return false;
    int length = std::max(maxLength, 0);
    if (length > 0 && text->at(length - 1).isHighSurrogate() && text->at(length).isLowSurrogate())
        --length;
    text->truncate(length);
    text->squeeze();
    return true;
}

} // namespace Runtime_GameManager::GameJson
