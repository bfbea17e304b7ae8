#pragma once
// Replacing the QML-facing objects a page model holds: what leaves the model
// is deleted once control returns to the event loop, as QML may still read it
// until its bindings are updated.
#include <QList>
#include <QObject>

#include <utility>

namespace UI_Common {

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
