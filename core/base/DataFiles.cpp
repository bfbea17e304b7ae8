/*
 * Carries file reads between the platform's reader and Qt, converting paths, bytes and reasons on
 * the way. ReadFile returns the whole content, while Open hands over an open descriptor; both pass
 * a platform refusal to LogRefusal.
 */
#include "core/base/DataFiles.h"

#include "core/base/Log.h"
#include "platform/Diagnostics.h"

#include <algorithm>
#include <unistd.h>

namespace DataFiles {

namespace {

// In the log; where the log is off (a tool), where the platform reports.
void LogRefusal(int component, const QString& path, const Platform::ReadOutcome& outcome)
{
    if (outcome.problem == Platform::ReadProblem::Missing)
        return;
    const std::string line = path.toStdString() + " is refused: " + outcome.why;
    // The line goes in as an argument, so a percent sign in a path is not taken for a format.
    if (!Log::ErrorF(component, "%s", line.c_str()))
        Platform::ReportProblem(line);
}

} // namespace

Read ReadFile(const QString& path, qint64 maxBytes, int component, Platform::FollowLink follow)
{
    // A negative bound becomes 0 instead of wrapping to a huge size_t.
    Platform::FileRead file =
        Platform::ReadRegularFile(path.toStdString(), static_cast<size_t>(std::max<qint64>(maxBytes, 0)), follow);
    Read read;
    read.problem = file.problem;
    read.why = QString::fromStdString(file.why);
    if (file.Ok())
        read.bytes = QByteArray::fromStdString(file.bytes);
    else
        LogRefusal(component, path, file);
    return read;
}

bool Open(const QString& path, QFile* file, QIODevice::OpenMode mode, int component, QString* why)
{
    file->close();
    const Platform::RegularFile opened = Platform::OpenRegularFile(path.toStdString());
    if (why)
        *why = QString::fromStdString(opened.why);
    if (!opened.Ok()) {
        LogRefusal(component, path, opened);
        return false;
    }
    // On success file owns the descriptor and closes it through AutoCloseHandle; otherwise it is
    // closed here.
    if (file->open(opened.fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(opened.fd);
    return false;
}

} // namespace DataFiles
