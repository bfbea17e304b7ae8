#include "ui/common/HiddenPreloadWindow.h"

#include "core/base/ComponentId.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Lifecycle.h"
#include "core/host/UIThread.h"
#include "platform/QtWindowBridge.h"
#include "ui/common/AccessibleShowing.h"
#include "ui/common/HiddenWindowMemory.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtQml>

namespace UI_Common {

namespace {

// A top-left corner from which a window of this size touches no screen: left
// of and above the box around all screens.
QPoint OffScreenPosition(QSize size)
{
    QRect screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens |= screen->geometry();
    return screens.topLeft() - QPoint(size.width() + 1, size.height() + 1);
}

} // namespace

HiddenPreloadWindow::HiddenPreloadWindow(QWindow* parent) : QQuickWindow(parent)
{
    // Drawn once, then hidden for good: once hidden, the renderer lets go of
    // what it drew instead of keeping it for a show that never comes. What
    // the preload is for (types, styles, decoded pictures, compiled shaders)
    // stays.
    LetGoOfDrawingWhenHidden(this, 0);
    visibleRepeater_ = connect(this, static_cast<void (QWindow::*)(bool)>(&QWindow::visibleChanged), this,
                               static_cast<void (HiddenPreloadWindow::*)(bool)>(&HiddenPreloadWindow::visibleChanged));
}

HiddenPreloadWindow::~HiddenPreloadWindow()
{
    // QWindow still reports the window hidden while it goes.
    disconnect(visibleRepeater_);
}

void HiddenPreloadWindow::classBegin()
{
    completing_ = true;
    // Qt Quick has added its accessibility factory by now: ours goes before it.
    InstallAccessibleShowing();
}

void HiddenPreloadWindow::componentComplete()
{
    completing_ = false;
    if (visibleRequested_)
        setVisible(true);
}

void HiddenPreloadWindow::setVisibleFromQml(bool visible)
{
    if (completing_) {
        visibleRequested_ = visible;
        return;
    }
    setVisible(visible);
}

void HiddenPreloadWindow::RegisterType()
{
    qmlRegisterType<HiddenPreloadWindow>("KXQml", 1, 0, "HiddenPreloadWindow");
}

void HiddenPreloadWindow::setOpacity(double opacity)
{
    if (QWindow::opacity() == opacity)
        return;
    QWindow::setOpacity(opacity);
    emit opacityChanged(opacity);
}

void HiddenPreloadWindow::exposeEvent(QExposeEvent* event)
{
    // The first paint of the preload window: its content has been loaded and
    // is drawn. The identify windows share the type but are no preload.
    if (!preloadNotified_ && isExposed() && isPreloadWindow())
        preloadNotified_ = ServiceLocator::GetLifecycle()->NotifyShellPreloadComplete(ComponentId::HiddenPreload);
    QQuickWindow::exposeEvent(event);
}

bool HiddenPreloadWindow::isPreloadWindow() const
{
    return objectName() == QLatin1String(Core::UIThread::PreloadWindowObjectName);
}

void HiddenPreloadWindow::showEvent(QShowEvent* event)
{
    // Never activated, also when clicked.
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
    if (isPreloadWindow()) {
        // Its transparency needs a compositor: without one its content would be
        // seen. Mapped off every screen it is still exposed and drawn, and
        // bypassing the window manager keeps one from moving it back on screen.
        // Both take effect before the window is mapped.
        setFlag(Qt::X11BypassWindowManagerHint, true);
        setPosition(OffScreenPosition(size()));
    }
    if (!mirror_)
        mirror_ = std::make_unique<Platform::QtWindowMirror>(this, DesktopClassName);
    QQuickWindow::showEvent(event);
}

} // namespace UI_Common
