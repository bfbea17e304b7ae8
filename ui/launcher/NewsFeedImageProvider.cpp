/*
 * Serves cached news pictures to QML. A requested path is first resolved and held to the picture
 * folder, then the size is checked before decoding, and at last the picture is read, already
 * scaled down if the request is smaller. A refusal at either check is logged and gives a null
 * pixmap.
 */
#include "ui/launcher/NewsFeedImageProvider.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "runtime/home/NewsFeedDownloadManager.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace UI_NewsFeed {

namespace {

// The picture's own size, scaled down to fit the requested one.
QSize TargetSize(const QSize& own, const QSize& requested)
{
    // A requested side of zero or less sets no limit. A 1200x600 picture asked for at 300x0 gets
    // the bound 300x600 and comes out as 300x150.
    QSize bound(requested.width() > 0 ? requested.width() : own.width(),
                requested.height() > 0 ? requested.height() : own.height());
    if (own.width() <= bound.width() && own.height() <= bound.height())
        return own;
    // Very flat pictures would round down to nothing: 5000x2 within 300x150 gives 300x0, which
    // this raises to 300x1.
    return own.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

NewsFeedImageProvider::NewsFeedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap, QQuickImageProvider::ForceAsynchronousImageLoading),
      root_(Runtime::NewsFeedFiles::Root(ServiceLocator::GetPreferences()->GetLocalDataFolder()))
{
}

QString NewsFeedImageProvider::ServedFile(const QString& path) const
{
    const QFileInfo file(path);
    // Resolves links and ".." so the comparison sees the real location; the result is empty if the
    // file does not exist.
    const QString real = file.canonicalFilePath();
    const QString root = QFileInfo(root_).canonicalFilePath();
    // The added slash keeps out a sibling whose name merely starts like the root. The file must
    // also lie directly in a NewsFeedImages folder.
    if (real.isEmpty() || root.isEmpty() || !real.startsWith(root + QLatin1Char('/')) || !QFileInfo(real).isFile() ||
        QFileInfo(real).dir().dirName() != QLatin1String("NewsFeedImages"))
        return {};
    return real;
}

QPixmap NewsFeedImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Filled in before the checks, so a refused picture reports the same size.
    if (size)
        *size = QSize(ReportedWidth, ReportedHeight);
    const QString file = ServedFile(QUrl::fromLocalFile(id).toLocalFile());
    if (file.isEmpty()) {
        Log::WarningF(ComponentId::LauncherUi, "The news picture '%s' is not one of the picture folder",
                      id.left(256).toUtf8().constData());
        return {};
    }
    QImageReader reader(file);
    const QSize own = reader.size();
    // Widened before multiplying: 50000x50000 is 2.5 billion, more than a 32-bit int holds.
    if (!own.isValid() || static_cast<qint64>(own.width()) * own.height() > MaxPixels) {
        Log::WarningF(ComponentId::LauncherUi, "The news picture %s is refused: %s", file.toUtf8().constData(),
                      own.isValid() ? "too many pixels" : "not a picture");
        return {};
    }
    const QSize target = TargetSize(own, requestedSize);
    if (target != own)
        reader.setScaledSize(target);
    QImage image = reader.read();
    // Moved in, the pixmap takes the decoded pixels without another copy.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
}

} // namespace UI_NewsFeed
