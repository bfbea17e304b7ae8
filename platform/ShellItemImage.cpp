#include "platform/ShellItemImage.h"

#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/WindowsPath.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <filesystem>

namespace Platform {

namespace {

// The Windows path a parsing name stands for.
QString ParsedPath(const QString& parsingName)
{
    if (parsingName.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(parsingName);
        if (!url.isValid() || !url.isLocalFile())
            return {};
        QString path = url.toLocalFile(); // "/C:/Games/a.exe"
        if (path.size() > 2 && path.at(0) == QLatin1Char('/') && path.at(2) == QLatin1Char(':'))
            path.remove(0, 1);
        return path;
    }
    return parsingName;
}

// The picture file that gives the item its image; empty when none.
QString PictureOf(const std::filesystem::path& item)
{
    const QFileInfo info(QString::fromStdString(item.string()));
    if (!info.isFile())
        return {};
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("ico"))
        return info.filePath();
    for (const char* picture : {".ico", ".png"}) {
        const QFileInfo beside(info.dir(), info.completeBaseName() + QLatin1String(picture));
        if (beside.isFile())
            return beside.filePath();
    }
    return {};
}

// A picture larger than this on a side is not decoded: the shell makes
// thumbnails of icons, not of posters.
constexpr int kMaxSide = 4096;
// The icon files' sizes read at the most.
constexpr int kMaxFrames = 64;
// The largest picture file read, in bytes.
constexpr size_t kMaxPictureBytes = 16u << 20;

bool Covers(QSize image, QSize wanted)
{
    return image.width() >= wanted.width() && image.height() >= wanted.height();
}

} // namespace

QImage ShellItemImage(const QString& parsingName, QSize size)
{
    const QString windowsPath = ParsedPath(parsingName);
    if (windowsPath.isEmpty() || windowsPath.size() > kShellMaxPath || size.isEmpty() || size.width() > kMaxSide ||
        size.height() > kMaxSide)
        return {};
    const auto item = ResolveWindowsPath(windowsPath.toStdString(), Drives::Any);
    if (!item)
        return {};
    const QString picture = PictureOf(*item);
    if (picture.isEmpty())
        return {};

    // The smallest picture of the file that covers the size, else the largest.
    // One that covers it is decoded at the size (the reader scales while
    // decoding, keeping its shape), never whole: a small file may hold a
    // picture of millions of pixels.
    // A regular file only, never waited on, decoded from its bytes.
    const FileRead file = ReadRegularFile(picture.toStdString(), kMaxPictureBytes);
    if (!file.Ok()) {
        if (file.problem != ReadProblem::Missing)
            ReportProblem(picture.toStdString() + " is not read: " + file.why);
        return {};
    }
    QByteArray bytes = QByteArray::fromStdString(file.bytes);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, QFileInfo(picture).suffix().toLatin1());
    QImage chosen;
    qint64 chosenArea = 0; // of the picture as stored
    int frames = 0;
    do {
        const QSize stored = reader.size();
        if (stored.width() > kMaxSide || stored.height() > kMaxSide)
            return {};
        const bool storedCovers = stored.isValid() && Covers(stored, size);
        reader.setScaledSize(storedCovers && stored != size ? stored.scaled(size, Qt::KeepAspectRatioByExpanding)
                                                            : QSize());
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        if (frame.width() > kMaxSide || frame.height() > kMaxSide)
            return {};
        const QSize whole = stored.isValid() ? stored : frame.size();
        const bool covers = Covers(whole, size);
        const bool chosenCovers = !chosen.isNull() && Covers(chosen.size(), size);
        const qint64 area = qint64(whole.width()) * whole.height();
        if (chosen.isNull() || (covers && (!chosenCovers || area < chosenArea)) ||
            (!covers && !chosenCovers && area > chosenArea)) {
            chosen = std::move(frame);
            chosenArea = area;
        }
    } while (++frames < kMaxFrames && reader.jumpToNextImage());
    if (chosen.isNull())
        return {};
    if (!Covers(chosen.size(), size))
        chosen = chosen.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The bytes as stored: a straight-alpha picture keeps its straight values.
    return chosen.convertToFormat(QImage::Format_ARGB32);
}

} // namespace Platform
