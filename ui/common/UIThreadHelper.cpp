#include "ui/common/UIThreadHelper.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <QCoreApplication>
#include <QThread>

namespace UI_Common {

UIThreadHelper::UIThreadHelper(::EventHandler handler_, void* context_) : QObject(nullptr), handler(handler_), context(context_)
{
    connect(this, &UIThreadHelper::event, this, &UIThreadHelper::onEvent, Qt::BlockingQueuedConnection);
}

int UIThreadHelper::EventHandler(const EventArgs* args)
{
    auto* bridge = args ? static_cast<UIThreadHelper*>(args->context) : nullptr;
    if (!bridge)
        return 0;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return 0; // no UI thread: the event is dropped
    QThread* uiThread = application->thread();
    if (bridge->thread() != uiThread) {
        Log::Error(ComponentId::EventManager, "UIThreadHelper was not created on the UI thread.");
        return -1;
    }
    Log::DebugF(ComponentId::EventManager, "UIThreadHelper, helper %p, current %p, ui %p",
                static_cast<void*>(bridge->thread()), static_cast<void*>(QThread::currentThread()),
                static_cast<void*>(uiThread));
    EventArgs copy{args->eventId, args->wParam, args->lParam, bridge->context};
    if (QThread::currentThread() == uiThread) {
        if (bridge->handler)
            bridge->handler(&copy);
    } else {
        emit bridge->event(&copy);
    }
    return 0;
}

bool UIThreadHelper::onEvent(const EventArgs* args)
{
    if (!handler)
        return false;
    return handler(args) != 0;
}

} // namespace UI_Common
