#pragma once
// The QML image provider behind "image://branding/OEMLogo": the logo that a
// computer maker sets for the window frame (the machine's "OEMLogo"
// preference, a file path). Any other id, and a logo that cannot be used,
// give a 1 x 1 transparent image, so that QML always sees a valid, invisible
// picture. The requested size is ignored; the image is never scaled. Added to
// the engine under the id "branding", which owns it. UI thread.
#include <QQuickImageProvider>

#include <cstddef>

namespace UI_Common {

class BrandingImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* ProviderId = "branding";
    static constexpr const char* OemLogoId = "OEMLogo";
    // The largest logo side read, in pixels; a larger picture is refused
    // before it is decoded.
    static constexpr int MaxSide = 4096;
    // The largest logo file read, in bytes.
    static constexpr std::size_t MaxFileBytes = 16 * 1024 * 1024;

    BrandingImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The logo of the "OEMLogo" preference; null when none is set or it cannot be used.
    static QImage LoadOemLogo();
    // A picture file, its format told by its content; null (logged) when the
    // path is not a readable regular file, larger than MaxFileBytes, not a
    // picture, or larger than MaxSide on a side. An empty path gives null without a log line.
    static QImage LoadLogoFile(const QString& path);
};

} // namespace UI_Common
