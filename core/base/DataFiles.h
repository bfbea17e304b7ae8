#pragma once
// Files of the machine read into Qt's byte arrays through the platform's one
// reader: regular files only, never waited on, within each caller's bound.
#include "platform/FileUtil.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace DataFiles {

// A file's bytes, when Ok(); else why it was not read.
struct Read {
    QByteArray bytes;
    Platform::ReadProblem problem = Platform::ReadProblem::None;
    QString why;
    bool Ok() const { return problem == Platform::ReadProblem::None; }
};

// The bytes of the file at path, a regular file of at most maxBytes. Every
// refusal but a missing file is logged at ERROR under the component
// ("<path> is refused: a FIFO"); where the log is off, reported by the
// platform (Platform::ReportProblem) instead.
Read ReadFile(const QString& path, qint64 maxBytes, int component,
              Platform::FollowLink follow = Platform::FollowLink::Yes);

// Opens the file at path into file (closed first) for a reader that takes it
// in pieces, on the same terms but the bound: false, with why, when it was
// not opened; logged as ReadFile logs.
bool Open(const QString& path, QFile* file, QIODevice::OpenMode mode, int component, QString* why = nullptr);

} // namespace DataFiles
