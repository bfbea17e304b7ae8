/*
 * Turns a property's change signal, or an event's arrival, into state under a mutex that another
 * thread can wait on. Check and eventFilter record and notify; each Wait sleeps on the condition
 * variable. Nothing is reset, so a Wait begun late returns true at once.
 */
#include "tests/support/PropertyWatch.h"

#include <QMetaProperty>

#include <chrono>

namespace KxTest {

PropertyWatch::PropertyWatch(QObject* object, const char* property, QVariant expected)
    : object_(object), property_(property), expected_(std::move(expected)), first_(object->property(property))
{
    const QMetaObject* type = object->metaObject();
    const int index = type->indexOfProperty(property);
    if (index < 0 || !type->property(index).hasNotifySignal())
        return;
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("Check()"));
    // A direct connection runs Check inside the emitting call, so no queued event wakes the
    // object's thread.
    valid_ = static_cast<bool>(connect(object, type->property(index).notifySignal(), this, slot, Qt::DirectConnection));
    // Catches an expected value the property already holds, for which no signal would come.
    Check();
}

void PropertyWatch::Check()
{
    const QVariant value = object_->property(property_.constData());
    // Without an expected value, a signal that finds the first value again does not count.
    if (expected_.isValid() ? value != expected_ : value == first_)
        return;
    {
        std::lock_guard lock(mutex_);
        reached_ = true;
    }
    changed_.notify_all();
}

bool PropertyWatch::Wait(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return reached_; });
}

EventWatch::EventWatch(QObject* object, QEvent::Type type) : object_(object), type_(type)
{
    object->installEventFilter(this);
}

EventWatch::~EventWatch()
{
    object_->removeEventFilter(this);
}

bool EventWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == object_ && event->type() == type_) {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        received_.notify_all();
    }
    // False lets the event go on to the object.
    return false;
}

bool EventWatch::Wait(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return count_ > 0; });
}

} // namespace KxTest
