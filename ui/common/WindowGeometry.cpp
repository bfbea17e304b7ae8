/*
 * Computes window geometry from plain numbers and keeps no state between calls. HitTestWindow
 * sorts a point into border, caption or client area through a chain of early returns.
 * FirstPlacement turns a size and a position number into a rectangle, and ScaledForDpi resizes an
 * existing one.
 */
#include "ui/common/WindowGeometry.h"

namespace UI_Common {

int HitTestWindow(QPoint point, int left, int top, int right, int bottom, const QRectF& captionRect,
                  const QRectF& captionButtonRect, const QRectF& captionLogoRect)
{
    const int x = point.x();
    const int y = point.y();
    const int b = ResizeBorderWidth;
    const bool onLeft = left <= x && x < left + b;
    const bool onRight = right - b <= x && x < right;
    const bool onTop = top <= y && y < top + b;
    const bool onBottom = bottom - b <= y && y < bottom;
    // Corners are tested before edges, since a corner point passes both edge tests too. With left
    // 100 and bottom 600, the point (102, 597) is BottomLeft, not Left.
    if (onLeft && onBottom)
        return HitCode::BottomLeft;
    if (onRight && onBottom)
        return HitCode::BottomRight;
    if (onLeft && onTop)
        return HitCode::TopLeft;
    if (onRight && onTop)
        return HitCode::TopRight;
    if (onLeft)
        return HitCode::Left;
    if (onRight)
        return HitCode::Right;
    if (onBottom)
        return HitCode::Bottom;
    if (onTop)
        return HitCode::Top;
    const QPointF inWindow(x - left, y - top);
    if (!captionRect.contains(inWindow) || captionButtonRect.contains(inWindow) || captionLogoRect.contains(inWindow))
        return HitCode::Client;
    return HitCode::Caption;
}

QPointF InitialPositionFactors(int initialPosition)
{
    switch (initialPosition) {
    case 0: return {0.5, 0.1}; // Top
    case 1: return {0.1, 0.1}; // TopLeft
    case 2: return {0.9, 0.1}; // TopRight
    case 3: return {0.1, 0.5}; // Left
    case 4: return {0.9, 0.5}; // Right
    case 6: return {0.5, 0.9}; // Bottom
    case 7: return {0.1, 0.9}; // BottomLeft
    case 8: return {0.9, 0.9}; // BottomRight
    default: return {0.5, 0.5}; // Center
    }
}

QRect FirstPlacement(const QRect& workArea, QSize qmlSize, double dpi, int initialPosition)
{
    // dpi is a factor here, not dots per inch: 1.5 turns a width of 800 into 1200.
    const int width = static_cast<int>(qmlSize.width() * dpi);
    const int height = static_cast<int>(qmlSize.height() * dpi);
    const QPointF f = InitialPositionFactors(initialPosition);
    // Only the free space is shared out: a work area 1920 wide and a window 800 wide leave 1120,
    // so a factor of 0.5 gives an offset of 560.
    const int x = workArea.left() + static_cast<int>((workArea.width() - width) * f.x());
    const int y = workArea.top() + static_cast<int>((workArea.height() - height) * f.y());
    return QRect(x, y, width, height);
}

QRect ScaledForDpi(const QRect& geometry, int oldDpi, int newDpi)
{
    // Without a usable DPI on both sides the geometry stays as it is, which also rules out a
    // division by zero.
    if (oldDpi <= 0 || newDpi <= 0)
        return geometry;
    const double factor = static_cast<double>(newDpi) / oldDpi;
    return QRect(geometry.topLeft(), QSize(qRound(geometry.width() * factor), qRound(geometry.height() * factor)));
}

} // namespace UI_Common
