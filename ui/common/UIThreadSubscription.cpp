#include "ui/common/UIThreadSubscription.h"

#include <QPointer>

#include <memory>

namespace UI_Common {

struct UIThreadSubscription::Target {
    QPointer<QObject> owner; // read on the UI thread only
    Handler handler;

    static int Dispatch(const EventArgs* args)
    {
        auto* target = static_cast<Target*>(args->context);
        QObject* owner = target->owner;
        return owner ? target->handler(owner, args) : 0;
    }
};

UIThreadSubscription::UIThreadSubscription(int subscriber, std::initializer_list<std::uint32_t> events, QObject* owner,
                                           Handler handler)
    : target_(std::make_unique<Target>(Target{owner, handler})),
      events_(subscriber, std::vector<std::uint32_t>(events), &Target::Dispatch, target_.get())
{
    events_.Attach();
}

// The events go first (their bridge is disarmed), then the target.
UIThreadSubscription::~UIThreadSubscription() = default;

} // namespace UI_Common
