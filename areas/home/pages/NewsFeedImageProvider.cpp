/*
 * Turns a local path asked for by the banner into a pixmap small enough to show. A request passes
 * three gates in turn: the path must resolve to a file below the news feed's root, the bytes must
 * fit the download limit, and the picture's own size must fit the pixel bound. Only then is it
 * decoded, already scaled to what the banner needs. A failure at a gate or in decoding ends in a
 * null pixmap. The root is fixed at construction, so requests share no changing state.
 */
#include "areas/home/pages/NewsFeedImageProvider.h"

#include "areas/home/runtime/NewsFeedDownloadManager.h"
#include "core/base/ComponentId.h"
#include "core/base/DataFiles.h"
#include "core/base/Log.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <algorithm>

namespace UI_NewsFeed {

namespace {

// The picture's own size scaled down to the least that covers the requested
// one (a side of 0 or less does not count); never enlarged.
QSize TargetSize(const QSize& own, const QSize& requested)
{
    // A picture of 4000x2000 asked for at 1000x600 gives 0.25 by width and 0.3 by height. The
    // larger factor wins, so the result is 1200x600 and covers both sides.
    const double byWidth = requested.width() > 0 ? double(requested.width()) / own.width() : 0;
    const double byHeight = requested.height() > 0 ? double(requested.height()) / own.height() : 0;
    const double factor = std::max(byWidth, byHeight);
    if (factor <= 0 || factor >= 1)
        return own;
    // Rounding can bring the short side of a very long picture to 0, hence the floor of one pixel.
    return QSize(std::max(1, qRound(own.width() * factor)), std::max(1, qRound(own.height() * factor)));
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
    // The canonical path has links and ".." resolved and is empty for a file that does not exist,
    // so the prefix test below compares real locations.
    const QString real = file.canonicalFilePath();
    const QString root = QFileInfo(root_).canonicalFilePath();
    // The slash after the root keeps out a sibling folder whose name merely begins with the root's
    // name.
    if (real.isEmpty() || root.isEmpty() || !real.startsWith(root + QLatin1Char('/')) || !QFileInfo(real).isFile() ||
        QFileInfo(real).dir().dirName() != QLatin1String("NewsFeedImages"))
        return {};
    return real;
}

QPixmap NewsFeedImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Set before the first return, so a refused picture reports the same size as a served one.
    if (size)
        *size = QSize(ReportedWidth, ReportedHeight);
    const QString file = ServedFile(QUrl::fromLocalFile(id).toLocalFile());
    if (file.isEmpty()) {
        Log::WarningF(ComponentId::LauncherUi, "The news picture '%s' is not one of the picture folder",
                      id.left(256).toUtf8().constData());
        return {};
    }
    // The bytes of a regular file no larger than a download may be, never
    // waited on; decoded from memory.
    DataFiles::Read picture = DataFiles::ReadFile(
        file, static_cast<qint64>(Runtime::NewsFeedDownloadManager::MaxPictureBytes), ComponentId::LauncherUi);
    if (!picture.Ok())
        return {};
    QBuffer bytes(&picture.bytes);
    QImageReader reader(&bytes, QFileInfo(file).suffix().toLatin1());
    const QSize own = reader.size();
    // The product is taken in 64 bits: 65536 by 65536 would overflow an int and could slip under
    // the bound.
    if (!own.isValid() || static_cast<qint64>(own.width()) * own.height() > MaxPixels) {
        Log::WarningF(ComponentId::LauncherUi, "The news picture %s is refused: %s", file.toUtf8().constData(),
                      own.isValid() ? "too many pixels" : "not a picture");
        return {};
    }
    const QSize target =
        TargetSize(own, requestedSize.width() > 0 || requestedSize.height() > 0 ? requestedSize : UnsizedRequest);
    // Set before read(), so the image comes out of the reader at the target size.
    if (target != own)
        reader.setScaledSize(target);
    QImage image = reader.read();
    // Moved in, the pixmap takes the decoded pixels without another copy.
    return image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
}

} // namespace UI_NewsFeed
