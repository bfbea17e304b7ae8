#include "ui/common/UIThreadHelper.h"

#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/host/UIWait.h"
#include "platform/Event.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <memory>
#include <vector>

namespace UI_Common {

namespace {

// Lets the waiting dispatch go once the hand-over is gone: after the handler
// ran, or when the queued call was dropped unrun (Disarm, the UI thread's end).
class ReleaseOnDrop {
public:
    explicit ReleaseOnDrop(std::shared_ptr<Platform::Event> done) : done_(std::move(done)) {}
    ReleaseOnDrop(const ReleaseOnDrop&) = delete;
    ReleaseOnDrop& operator=(const ReleaseOnDrop&) = delete;
    ~ReleaseOnDrop() { done_->Set(); }

private:
    std::shared_ptr<Platform::Event> done_;
};

} // namespace

UIThreadHelper::UIThreadHelper(::EventHandler handler_, void* context_) : QObject(nullptr), handler(handler_), context(context_)
{
}

UIThreadHelper* UIThreadHelper::CreateKept(::EventHandler handler_, void* context_)
{
    static std::mutex keptLock;
    static std::vector<std::unique_ptr<UIThreadHelper>> kept;
    std::lock_guard guard(keptLock);
    kept.push_back(std::make_unique<UIThreadHelper>(handler_, context_));
    return kept.back().get();
}

::EventHandler UIThreadHelper::Handler() const
{
    std::lock_guard guard(lock_);
    return handler;
}

void UIThreadHelper::Disarm()
{
    std::lock_guard guard(lock_);
    handler = nullptr;
    // Calls handed over and not run yet are dropped, which lets their
    // dispatches go; no new one is handed over once the handler is gone.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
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
        bridge->onEvent(&copy);
        return 0;
    }
    auto done = std::make_shared<Platform::Event>(true, false);
    {
        std::lock_guard guard(bridge->lock_);
        if (!bridge->handler)
            return 0;
        auto release = std::make_shared<ReleaseOnDrop>(done);
        QMetaObject::invokeMethod(
            bridge, [bridge, copy, release] { bridge->onEvent(&copy); }, Qt::QueuedConnection);
    }
    // An exit asked meanwhile bounds the wait: the UI thread may never answer.
    Core::UIWait::Await([&done] { return done->IsSet() ? -1 : done->Fd(); }, "to handle an event");
    return 0;
}

bool UIThreadHelper::onEvent(const EventArgs* args)
{
    const ::EventHandler run = Handler();
    return run && run(args) != 0;
}

} // namespace UI_Common
