#include "ui/common/IdentifyWindow.h"

#include "core/base/ServiceLocator.h"
#include "core/host/DisplayTopology.h"
#include "core/host/Lifecycle.h"
#include "ui/common/HiddenPreloadWindow.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>

#include <algorithm>
#include <limits>
#include <memory>

namespace UI_Common {

namespace {

constexpr int kCornerOffset = 10;
constexpr QSize kLargeSize(1920, 1080);
constexpr double kSmallFactor = 0.25;

// The window's timer counts milliseconds in an int, and a window gone at once
// would never be seen: at least 1 second, at most INT_MAX / 1000 seconds.
int ClampDuration(long long seconds)
{
    return static_cast<int>(std::clamp<long long>(seconds, 1, std::numeric_limits<int>::max() / 1000));
}

QSize WindowSize(bool large)
{
    const double factor = large ? 1.0 : kSmallFactor;
    return QSize(static_cast<int>(kLargeSize.width() * factor), static_cast<int>(kLargeSize.height() * factor));
}

} // namespace

void ShowIdentifyWindow(const VyxDisplayID& display, const std::string& utf8Text, unsigned durationSeconds, bool large)
{
    DisplayTopologyInfo info;
    if (!Core::GetDisplayTopologyInfo(display, info))
        return;
    QQmlApplicationEngine* engine = ServiceLocator::GetLifecycle()->GetQmlEngine();
    if (!engine)
        return;
    const QString text = QString::fromUtf8(utf8Text.data(), static_cast<int>(utf8Text.size()));
    OpenIdentifyWindow(*engine, QPoint(info.x + kCornerOffset, info.y + kCornerOffset), text,
                       ClampDuration(durationSeconds), large);
}

QQuickWindow* OpenIdentifyWindow(QQmlEngine& engine, QPoint topLeft, const QString& text, int durationSeconds,
                                 bool large)
{
    HiddenPreloadWindow::RegisterType();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Qml/Common/IdentifyWindow.qml")));
    std::unique_ptr<QObject> created(component.create(engine.rootContext()));
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    if (!window)
        return nullptr;
    created.release();
    // The engine deletes a window still open when it goes; a closed one
    // deletes itself. (The signal's event type is not public: connected by name.)
    static_cast<QObject*>(window)->setParent(&engine);
    QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)), window, SLOT(deleteLater()));
    window->setGeometry(QRect(topLeft, WindowSize(large)));
    window->setProperty("duration", ClampDuration(durationSeconds));
    window->setProperty("visible", true);
    window->setProperty("identifyString", text);
    return window;
}

} // namespace UI_Common
