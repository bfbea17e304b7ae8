#pragma once
// What page models do with the values and QML-facing objects they hold.
//
// Values: a setter stores the value and emits the property's notify signal,
// either always or only when the value changed.
//
// Objects: what leaves the model is deleted once control returns to the
// event loop, as QML may still read it until its bindings are updated.
#include <QList>
#include <QObject>

#include <utility>

namespace UI_Common {

// The member becomes value and the owner's signal is emitted, also when the
// value was held already.
template <class Owner, class T, class Signal>
void StoreAndNotify(Owner* owner, T& member, const T& value, Signal signal)
{
    member = value;
    emit(owner->*signal)();
}

// The member becomes value; the owner's signal is emitted only when that
// changed it.
template <class Owner, class T, class Signal>
void StoreIfChanged(Owner* owner, T& member, const T& value, Signal signal)
{
    if (member == value)
        return;
    StoreAndNotify(owner, member, value, signal);
}

// The list becomes items; the objects no longer in it are deleted later.
inline void ReplaceObjects(QList<QObject*>& list, const QList<QObject*>& items)
{
    for (QObject* item : std::as_const(list))
        if (item && !items.contains(item))
            item->deleteLater();
    list = items;
}

// The member (a pointer or QPointer) becomes value; a different previous
// object is deleted later.
template <class Member, class Value>
void ReplaceObject(Member& member, Value* value)
{
    if (member && member != value)
        member->deleteLater();
    member = value;
}

} // namespace UI_Common
