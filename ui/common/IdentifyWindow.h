#pragma once
// The display identify window (Qml/Common/IdentifyWindow.qml): a large text
// in one display's top-left corner for a few seconds. Each request opens a
// window of its own; nothing keeps it, and it is deleted once it has closed
// itself. UI thread only.
#include <QPoint>
#include <QString>

#include <string>

class QQmlEngine;
class QQuickWindow;
struct VyxDisplayID;

namespace UI_Common {

// Opens the window 10 pixels right of and below the display's top-left
// corner, on the lifecycle's QML engine. Nothing happens when the display is
// on no desktop or there is no engine. Text that is not UTF-8 shows
// replacement characters where it does not decode.
void ShowIdentifyWindow(const VyxDisplayID& display, const std::string& utf8Text, unsigned durationSeconds, bool large);

// The window itself with its top-left corner at topLeft (desktop pixels):
// 1920 x 1080 when large, else 480 x 270, showing text and closing itself
// after durationSeconds. Owned by the engine until it closes; null when the
// document cannot be created.
QQuickWindow* OpenIdentifyWindow(QQmlEngine& engine, QPoint topLeft, const QString& text, int durationSeconds,
                                 bool large);

} // namespace UI_Common
