#include "ui/common/HiddenWindowMemory.h"

#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/Process.h"

#include <QQuickWindow>

namespace UI_Common {

void LetGoOfDrawingWhileHidden(QQuickWindow* window)
{
    window->setPersistentSceneGraph(false);
    window->setPersistentOpenGLContext(false);
    // The renderer frees on its own thread; the freed blocks would otherwise
    // stay in its heap for good.
    QObject::connect(
        window, &QQuickWindow::sceneGraphInvalidated, window,
        [window] {
            if (!window->isVisible() && ServiceLocator::GetPreferences()->GetTrimMemory())
                Platform::TrimWorkingSet();
        },
        Qt::QueuedConnection);
}

} // namespace UI_Common
