#include "ui/common/HiddenWindowMemory.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"

#include <QQuickWindow>
#include <QTimer>

namespace UI_Common {

namespace {

// A hidden window without a persistent scene graph and context lets go of
// both when hidden, or when asked to release its resources.
void SetKeepsDrawing(QQuickWindow* window, bool keeps)
{
    window->setPersistentSceneGraph(keeps);
    window->setPersistentOpenGLContext(keeps);
}

} // namespace

void LetGoOfDrawingWhenHidden(QQuickWindow* window, int afterMs)
{
    // The renderer frees on its own thread; the freed blocks would otherwise
    // stay in its heap for good.
    QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, window,
        [window] {
            if (!window->isVisible() && ServiceLocator::GetPreferences()->GetTrimMemory())
                Platform::TrimWorkingSet();
        },
        Qt::QueuedConnection);
    if (afterMs <= 0) {
        SetKeepsDrawing(window, false);
        return;
    }
    auto* hidden = new QTimer(window);
    hidden->setSingleShot(true);
    hidden->setInterval(afterMs);
    QObject::connect(window, &QWindow::visibleChanged, hidden, [window, hidden](bool visible) {
        if (visible) {
            hidden->stop();
            SetKeepsDrawing(window, true);
        } else {
            hidden->start();
        }
    });
    QObject::connect(hidden, &QTimer::timeout, window, [window] {
        if (window->isVisible())
            return;
        SetKeepsDrawing(window, false);
        window->releaseResources();
    });
}

} // namespace UI_Common
