#include "ui/launcher/NewsFeedImageProvider.h"

#include <QUrl>

namespace UI_NewsFeed {

NewsFeedImageProvider::NewsFeedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap, QQuickImageProvider::ForceAsynchronousImageLoading)
{
}

QPixmap NewsFeedImageProvider::requestPixmap(const QString& id, QSize* size, const QSize&)
{
    const QString path = QUrl::fromLocalFile(id).toLocalFile();
    if (size)
        *size = QSize(ReportedWidth, ReportedHeight);
    // The picture keeps its own size whatever was requested.
    QPixmap pixmap;
    pixmap.load(path);
    return pixmap;
}

} // namespace UI_NewsFeed
