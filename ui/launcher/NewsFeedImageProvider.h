#pragma once
// "newsfeedip": the news banner's pictures, by the local path of the cached
// file after "image://newsfeedip/". Loaded on the engine's loader thread; it
// touches nothing but the file.
#include <QQuickImageProvider>

namespace UI_NewsFeed {

class NewsFeedImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* ProviderId = "newsfeedip";
    // The size reported to the engine, whatever the picture's own.
    static constexpr int ReportedWidth = 300;
    static constexpr int ReportedHeight = 150;

    NewsFeedImageProvider();

    // The picture, or a null pixmap when the file cannot be read.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace UI_NewsFeed
