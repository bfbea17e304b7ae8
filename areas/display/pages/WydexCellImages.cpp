// The quick-setup page's cell images: each cell's part of the screen grabbed
// as arrange mode starts, at the size the page shows it, and the image
// provider through which the documents ask for them.
#include "areas/display/pages/WydexPageParts.h"
#include "areas/display/pages/WydexUI.h"

#include <QRect>

#include <algorithm>

namespace UI_Wydex {

namespace {

// A transparent stand-in for an image the page does not hold, when no size is asked.
constexpr int kFallbackImageSide = 100;

// A transparent stand-in of the asked size, each side capped at cap's; the
// fallback side when no size is asked. size, when given, gets its size.
QPixmap WydexStandInPixmap(const QSize& requestedSize, const QSize& cap, QSize* size)
{
    const int width = requestedSize.width() > 0 ? std::min(requestedSize.width(), cap.width()) : kFallbackImageSide;
    const int height = requestedSize.height() > 0 ? std::min(requestedSize.height(), cap.height()) : kFallbackImageSide;
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

} // namespace

QString CellImageId(int row, int col)
{
    return QString::number(row) + QStringLiteral("_") + QString::number(col);
}

WydexDisplayCellImageProvider::WydexDisplayCellImageProvider(std::shared_ptr<Link> link)
    : QQuickImageProvider(QQuickImageProvider::Pixmap), link_(std::move(link))
{
}

QPixmap WydexDisplayCellImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    {
        std::lock_guard guard(link_->lock);
        if (link_->face)
            return link_->face->GetCellPixmap(id, size, requestedSize);
    }
    return WydexStandInPixmap(requestedSize, QSize(kFallbackImageSide, kFallbackImageSide), size);
}

QSize WydexUI::CellImageSize(int width, int height) const
{
    // The page's grid is at most this wide (Wydex.qml), and the documents ask
    // for a cell's image at the cell's size there.
    constexpr qint64 kGridMostWidth = 400;
    const qint64 surface = composition_ ? composition_->width() : 0;
    if (surface <= kGridMostWidth)
        return QSize(std::max(1, width), std::max(1, height));
    auto shown = [surface](int side) {
        return static_cast<int>(std::max<qint64>(1, (qint64(side) * kGridMostWidth + surface - 1) / surface));
    };
    return QSize(shown(width), shown(height));
}

void WydexUI::CaptureCellPixmaps()
{
    if (!composition_)
        return;
    ReleaseCellPixmaps();
    // Each cell is grabbed at the size the page shows it, a row of its
    // display at a time: displays of any size cost what their cells show.
    const QRect whole(0, 0, composition_->width(), composition_->height());
    for (int r = 0; r < groupRows_; ++r)
        for (int c = 0; c < groupColumns_; ++c) {
            QRect part = whole;
            if (const SLSDisplayModel* cell = composition_->Cell(r, c)) {
                const QRect own = QRect(QPoint(cell->x(), cell->y()),
                                        QPoint(cell->x() + cell->width() - 1, cell->y() + cell->height() - 1))
                                      .intersected(whole);
                if (!own.isEmpty())
                    part = own;
            }
            const QImage grab =
                services_->GrabScreen(composition_->x() + part.x(), composition_->y() + part.y(), part.width(),
                                      part.height(), CellImageSize(part.width(), part.height()));
            // No grab: nothing stored, so the documents get the transparent stand-in.
            if (grab.isNull()) {
                cellPixmaps_.clear();
                return;
            }
            cellPixmaps_[CellImageId(r, c)] = grab;
        }
}

void WydexUI::ReleaseCellPixmaps()
{
    cellPixmaps_.clear();
    if (composition_)
        for (SLSDisplayModel* cell : composition_->Cells())
            if (!cell->bgImageID().isEmpty())
                cell->SetBgImageID(QString());
}

std::vector<QString> WydexUI::CellPixmapIds() const
{
    std::vector<QString> ids;
    for (const auto& [id, pixmap] : cellPixmaps_)
        ids.push_back(id);
    return ids;
}

QPixmap WydexUI::GetCellPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    const auto found = cellPixmaps_.find(id);
    if (found == cellPixmaps_.end()) {
        // Nothing stored: a transparent stand-in, no larger than the largest
        // cell's image.
        QSize cap(kFallbackImageSide, kFallbackImageSide);
        if (composition_)
            for (const SLSDisplayModel* cell : composition_->Cells())
                cap = cap.expandedTo(CellImageSize(cell->width(), cell->height()));
        return WydexStandInPixmap(requestedSize, cap, size);
    }
    const QImage& stored = found->second;
    QPixmap result;
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        // Never larger than the cell's own image.
        const QSize target = requestedSize.boundedTo(stored.size());
        result = QPixmap::fromImage(target.isEmpty() || target == stored.size()
                                        ? stored
                                        : stored.scaled(target, Qt::KeepAspectRatio, Qt::FastTransformation));
    } else {
        result = QPixmap::fromImage(stored);
    }
    if (size)
        *size = result.size();
    return result;
}

} // namespace UI_Wydex
