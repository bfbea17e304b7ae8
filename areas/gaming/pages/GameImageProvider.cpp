#include "areas/gaming/pages/GameImageProvider.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "platform/ShellItemImage.h"

namespace UI_GameManager {

namespace {

constexpr int kDefaultSide = 32;
// The largest side of an icon asked for and handed out: a tile shows 32
// pixels scaled by the window's DPI. It also bounds the pixels an icon holds.
constexpr int kMaxSide = 256;

bool StraightAlpha(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(pixel[x]);
            if (qRed(pixel[x]) > alpha || qGreen(pixel[x]) > alpha || qBlue(pixel[x]) > alpha)
                return true;
        }
    }
    return false;
}

} // namespace

GameImageProvider::GameImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

QImage GameImageProvider::FromShellBitmap(const QImage& bitmap)
{
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // The bytes as they came, read as premultiplied.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    if (!StraightAlpha(image))
        return image;
    for (int y = 0; y < image.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(pixel[x]);
            pixel[x] = qRgba(qRed(pixel[x]) * alpha / 255, qGreen(pixel[x]) * alpha / 255,
                             qBlue(pixel[x]) * alpha / 255, alpha);
        }
    }
    return image;
}

QImage GameImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The page's own pictures: the gaming picture stands in for an entry
    // without a picture of its own, so that no request goes unanswered.
    const auto own = [size](const QString& path) {
        QImage image(path);
        if (size)
            *size = image.size();
        return image;
    };
    if (id.isEmpty() || id == QLatin1String(":global"))
        return own(id.isEmpty() ? QStringLiteral(":/img/gaming-icon.png") : QStringLiteral(":/img/global.png"));
    QSize wanted = requestedSize.width() > 0 && requestedSize.height() > 0 ? requestedSize
                                                                           : QSize(kDefaultSide, kDefaultSide);
    const QSize bound(kMaxSide, kMaxSide);
    if (wanted.width() > kMaxSide || wanted.height() > kMaxSide)
        wanted = wanted.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    Log::DebugF(ComponentId::GameManagerUi, "Loading game icon %s", qUtf8Printable(id));
    QImage bitmap = Platform::ShellItemImage(id, wanted);
    if (bitmap.isNull())
        return own(QStringLiteral(":/img/gaming-icon.png"));
    // The shell may answer larger than asked (a picture of another shape).
    if (bitmap.width() > kMaxSide || bitmap.height() > kMaxSide)
        bitmap = bitmap.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage image = FromShellBitmap(bitmap);
    if (size)
        *size = image.size();
    return image;
}

} // namespace UI_GameManager
