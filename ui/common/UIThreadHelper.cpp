#include "ui/common/UIThreadHelper.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace UI_Common {

UIThreadHelper::UIThreadHelper(::EventHandler handler_, void* context_) : QObject(nullptr), handler(handler_), context(context_)
{
    connect(this, &UIThreadHelper::event, this, &UIThreadHelper::onEvent, Qt::BlockingQueuedConnection);
}

UIThreadHelper* UIThreadHelper::CreateKept(::EventHandler handler_, void* context_)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<UIThreadHelper>> kept;
    std::lock_guard guard(lock);
    kept.push_back(std::make_unique<UIThreadHelper>(handler_, context_));
    return kept.back().get();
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
        if (const ::EventHandler handler = bridge->handler)
            handler(&copy);
    } else {
        emit bridge->event(&copy);
    }
    return 0;
}

bool UIThreadHelper::onEvent(const EventArgs* args)
{
    const ::EventHandler run = handler;
    return run && run(args) != 0;
}

} // namespace UI_Common
