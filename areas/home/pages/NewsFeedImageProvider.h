#pragma once
// "newsfeedip": the news banner's pictures, by the local path of the cached
// file after "image://newsfeedip/". Only files of the news feed's picture
// folders are served, decoded by the image reader at the size the banner
// asks for (or a screen's when it asks for none) and refused above a pixel
// bound, so a picture never costs more memory than the banner shows.
// Loaded on the engine's loader thread; it touches nothing but the file.
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

namespace UI_NewsFeed {

class NewsFeedImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* ProviderId = "newsfeedip";
    // The size reported to the engine, whatever the picture's own.
    static constexpr int ReportedWidth = 300;
    static constexpr int ReportedHeight = 150;
    // The largest picture decoded, in pixels.
    static constexpr qint64 MaxPixels = 4096 * 4096;
    // The size a request that names none is decoded to cover: a large screen.
    static constexpr QSize UnsizedRequest{1920, 1200};

    // Serves the picture folders below the data folder's news feed.
    NewsFeedImageProvider();

    // The picture, decoded scaled down to the least size that still covers
    // the requested one (a side of 0 or less does not count), so that it
    // fills the banner when cropped; a null pixmap when the file is not a
    // picture of the folders, cannot be decoded or is too large.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    // The real path of a picture that may be served; empty otherwise.
    QString ServedFile(const QString& path) const;

    QString root_;
};

} // namespace UI_NewsFeed
