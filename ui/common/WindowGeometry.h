#pragma once
// The geometry rules of the host's frameless windows, kept free of any
// window so they can be checked on their own: the hit test that gives the
// QML-drawn frame a caption and resize borders, and the first placement of a
// window on its screen's work area, and its size when its DPI changes.
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace UI_Common {

// Hit-test answers, with the numbers Windows gives them.
namespace HitCode {
inline constexpr int Client = 1;
inline constexpr int Caption = 2;
inline constexpr int Left = 10;
inline constexpr int Right = 11;
inline constexpr int Top = 12;
inline constexpr int TopLeft = 13;
inline constexpr int TopRight = 14;
inline constexpr int Bottom = 15;
inline constexpr int BottomLeft = 16;
inline constexpr int BottomRight = 17;
} // namespace HitCode

// The width of the resize borders, inside the window, at every DPI.
inline constexpr int ResizeBorderWidth = 5;

// The part of the window at a point in screen pixels. The window spans
// [left, right) x [top, bottom); the three rectangles are in window pixels.
// Borders win over the caption; inside the caption the buttons and the logo
// are client area.
int HitTestWindow(QPoint point, int left, int top, int right, int bottom, const QRectF& captionRect,
                  const QRectF& captionButtonRect, const QRectF& captionLogoRect);

// Horizontal and vertical share of the free space for an initial position
// (KXApplicationWindow::InitialPositions); Center for an unknown value.
QPointF InitialPositionFactors(int initialPosition);

// The first geometry of a window whose QML size (in units of 96 DPI) is
// qmlSize, scaled by dpi and placed on the work area by initialPosition.
QRect FirstPlacement(const QRect& workArea, QSize qmlSize, double dpi, int initialPosition);

// The geometry of a window whose screen DPI went from oldDpi to newDpi: the
// same top-left corner, the size scaled by newDpi / oldDpi and rounded, so
// that the content keeps its size in units of 96 DPI.
QRect ScaledForDpi(const QRect& geometry, int oldDpi, int newDpi);

} // namespace UI_Common
