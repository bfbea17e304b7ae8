/*
 * Serves the maker's logo to QML and puts a transparent pixel in place of whatever cannot be
 * loaded. A logo passes from the preference's path through a bounded file read and checks on its
 * header to the decoder, and each refusal is logged and ends as a null image.
 */
#include "ui/common/BrandingImageProvider.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/host/Preferences.h"
#include "platform/FileUtil.h"

#include <QBuffer>
#include <QImageReader>

namespace UI_Common {

namespace {

// Logs the reason and gives the null image, so that a failed check can log and leave in one
// statement.
QImage Refuse(const QString& path, const QString& why)
{
    Log::Error(ComponentId::UiControls, QStringLiteral("BrandingImageProvider: OEM logo \"%1\" not used: %2").arg(path, why));
    return {};
}

} // namespace

BrandingImageProvider::BrandingImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

QImage BrandingImageProvider::requestImage(const QString& id, QSize* size, const QSize& /*requestedSize*/)
{
    QImage image;
    if (id == QLatin1String(OemLogoId))
        image = LoadOemLogo();
    // Both an unknown id and a refused logo arrive here as a null image.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

QImage BrandingImageProvider::LoadOemLogo()
{
    return LoadLogoFile(ServiceLocator::GetPreferences()->GetOEMLogo());
}

QImage BrandingImageProvider::LoadLogoFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A regular file only, never waited on (a pipe would block the UI
    // thread), decoded from its bytes.
    Platform::FileRead file = Platform::ReadRegularFile(path.toStdString(), MaxFileBytes);
    // Taken before the switch because several of the refusals quote it.
    const QString why = QString::fromStdString(file.why);
    switch (file.problem) {
    case Platform::ReadProblem::None:
        break;
    case Platform::ReadProblem::Missing:
        return Refuse(path, QStringLiteral("no such file"));
    case Platform::ReadProblem::NotRegular:
        return Refuse(path, QStringLiteral("not a regular file: ") + why);
    case Platform::ReadProblem::Unreadable:
        return Refuse(path, QStringLiteral("not a picture or not readable: ") + why);
    default:
        return Refuse(path, why);
    }
    QByteArray bytes = QByteArray::fromStdString(file.bytes);
    // The reader works on the buffer and the buffer on the bytes without copying them, so both
    // must outlive the reader; it opens the buffer itself.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return Refuse(path, QStringLiteral("not a picture or not readable"));
    // Asked before decoding, since a small compressed file can unfold into a huge picture. At four
    // bytes a pixel, the largest one accepted, 4096 x 4096, takes 64 MiB; one of 4097 x 10 is
    // refused.
    const QSize size = reader.size();
    if (!size.isValid())
        return Refuse(path, QStringLiteral("its size cannot be told"));
    if (size.width() > MaxSide || size.height() > MaxSide)
        return Refuse(path, QStringLiteral("larger than %1 pixels on a side").arg(MaxSide));
    // Decoding can still fail after a good header, for instance on a truncated file.
    QImage image = reader.read();
    if (image.isNull())
        return Refuse(path, reader.errorString());
    return image;
}

} // namespace UI_Common
