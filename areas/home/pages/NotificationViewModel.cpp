/*
 * Mirrors the runtime's notifications as a list of item objects for the views. The list is built
 * when the page is shown while dirty_ is set; after that, runtime events and the page's own
 * actions edit it in place. An action changes the list, passes the change on to the runtime where
 * that is asked for, recounts the unread items and signals the views. Items taken out are deleted
 * later from the event loop, because a view may hold their pointers until it has re-read the list.
 */
#include "areas/home/pages/NotificationViewModel.h"

#include "areas/home/runtime/Notifications.h"
#include "core/base/ComponentId.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "platform/Types.h"
#include "ui/common/UIThreadSubscription.h"

#include <QDesktopServices>

#include <algorithm>
#include <set>
#include <QUrl>

namespace UI_Launcher {

NotificationItemModel::NotificationItemModel(const Runtime::NotificationRecord& record, Runtime::Notifications* runtime)
    : isRead_(record.isRead), msgId_(record.id), title_(record.title), description_(record.text), link_(record.link),
      appId_(record.appId)
{
    if (record.text.isEmpty() && record.title.isEmpty() && runtime) {
        title_ = runtime->GetNotificationTitle(record.id);
        description_ = runtime->GetNotificationText(record.id);
    }
}

NotificationViewModel::NotificationViewModel(QObject* parent)
    : UI_Common::BaseUiModel(parent), runtime_(ServiceLocator::GetNotifications()),
      subscription_(std::make_unique<UI_Common::UIThreadSubscription>(
          ComponentId::NotificationsUi,
          std::initializer_list<std::uint32_t>{KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED, Platform::WM_COPYDATA,
                                               KX_POPUP_NOTIFICATION_UPDATE, KX_NOTIFICATION_CLEANUP},
          this, &NotificationViewModel::OnEvent))
{
}

NotificationViewModel::~NotificationViewModel()
{
    // The subscription goes first, so that no event is handled while the items are being deleted.
    subscription_.reset();
    qDeleteAll(list_);
}

void NotificationViewModel::setVisible(bool visible)
{
    // Built before the base class announces the change, so the page opens on the new list.
    if (visible && dirty_)
        BuildList();
    UI_Common::BaseUiModel::setVisible(visible);
}

void NotificationViewModel::BuildList()
{
    // The old items are kept aside until the views have been signalled, and only then handed over
    // for deletion.
    const QList<QObject*> previous = list_;
    list_.clear();
    if (runtime_) {
        const auto records = runtime_->GetRecords();
        list_.reserve(static_cast<int>(records.size()));
        // Walked backwards, so the last record of the runtime becomes the first row. Records 1, 2,
        // 3 are listed as 3, 2, 1.
        for (auto record = records.rbegin(); record != records.rend(); ++record) {
            // A stored id the catalogue does not know has nothing to show.
            if (record->text.isEmpty() && record->title.isEmpty() && !runtime_->IsValidNotification(record->id))
                continue;
            list_.append(new NotificationItemModel(*record, runtime_));
        }
    }
    emit notificationListChanged();
    Dispose(previous);
    dirty_ = false;
}

NotificationItemModel* NotificationViewModel::Find(int msgId) const
{
    // The cast holds because only NotificationItemModel objects are ever put into list_.
    for (QObject* object : list_)
        if (auto* item = static_cast<NotificationItemModel*>(object); item->msgId() == msgId)
            return item;
    return nullptr;
}

void NotificationViewModel::Drop(int msgId)
{
    // Sends no signal and leaves the unread count alone: the callers do both once their whole
    // change is made. An unknown id does nothing.
    if (NotificationItemModel* item = Find(msgId)) {
        list_.removeOne(item);
        Dispose({item});
    }
}

// What the runtime dropped (another program deleted its stored value) leaves
// the list.
void NotificationViewModel::DropUnlisted()
{
    if (!runtime_)
        return;
    std::set<int> listed;
    for (const Runtime::NotificationRecord& record : runtime_->GetRecords())
        listed.insert(record.id);
    // A copy is walked because Drop takes elements out of list_. With 5, 4, 3 shown and only 5 and
    // 3 still in the runtime, 4 is dropped and the views are signalled once.
    const QList<QObject*> items = list_;
    bool dropped = false;
    for (QObject* object : items)
        if (const int id = static_cast<NotificationItemModel*>(object)->msgId(); !listed.count(id)) {
            Drop(id);
            dropped = true;
        }
    if (dropped) {
        UpdateUnreadNotificationItemCount();
        emit notificationListChanged();
    }
}

void NotificationViewModel::Dispose(const QList<QObject*>& items)
{
    // Deferred: a view still holds them until it re-reads the list.
    for (QObject* item : items)
        item->deleteLater();
}

void NotificationViewModel::MarkAsRead(int msgId_)
{
    // An id that is not listed skips the marking, but the clean-up, the count and the refresh
    // below still run.
    if (NotificationItemModel* item = Find(msgId_)) {
        item->markRead();
        if (runtime_)
            runtime_->MarkRead(true, msgId_);
    }
    DropUnlisted();
    UpdateUnreadNotificationItemCount();
    // isRead is a constant property without a signal of its own, so a view sees the new state only
    // by reading the items again.
    RefreshUI();
}

void NotificationViewModel::GoToLink(int msgId_)
{
    if (NotificationItemModel* item = Find(msgId_))
        QDesktopServices::openUrl(QUrl(item->link()));
}

void NotificationViewModel::GoToApp(int msgId_)
{
    // Goes to the runtime by id alone; the notification need not be in this list.
    if (runtime_)
        runtime_->OnNotificationActivated(msgId_);
}

void NotificationViewModel::DeleteNotification(int msgId_, bool isRuntimeCleanUpRequired_)
{
    // Leaves the list before the runtime is told, and the count is taken after both, so it no
    // longer includes the item. Without runtime clean-up only the page forgets the notification.
    Drop(msgId_);
    if (isRuntimeCleanUpRequired_ && runtime_)
        runtime_->Delete(msgId_, false);
    UpdateUnreadNotificationItemCount();
    emit notificationListChanged();
}

void NotificationViewModel::DeleteNotification(int msgId_)
{
    DeleteNotification(msgId_, true);
}

void NotificationViewModel::DeleteAllNotification(bool isRuntimeCleanUpRequired_)
{
    // Kept aside so that the items outlive the signal below, which makes the views let go of them.
    const QList<QObject*> previous = list_;
    list_.clear();
    if (isRuntimeCleanUpRequired_ && runtime_)
        runtime_->DeleteAll();
    UpdateUnreadNotificationItemCount();
    emit notificationListChanged();
    Dispose(previous);
}

void NotificationViewModel::DeleteAllNotification()
{
    DeleteAllNotification(true);
}

bool NotificationViewModel::MarkAllAsRead()
{
    for (QObject* object : list_)
        static_cast<NotificationItemModel*>(object)->markRead();
    UpdateUnreadNotificationItemCount();
    // Taken before DropUnlisted, which may empty the list: the answer is about what was there when
    // the call came.
    const bool any = !list_.isEmpty();
    if (runtime_)
        runtime_->MarkAllRead(true);
    DropUnlisted();
    return any;
}

void NotificationViewModel::RefreshUI()
{
    const QList<QObject*> previous = list_;
    list_.clear();
    emit notificationListChanged();
    // An already empty list needs one signal only. Otherwise the views see it empty and then full
    // again, with the same item objects, none of which is deleted.
    if (previous.isEmpty())
        return;
    list_ = previous;
    emit notificationListChanged();
}

void NotificationViewModel::UpdateUnreadNotificationItemCount()
{
    // Counted afresh from the items instead of being adjusted step by step, so it cannot drift.
    // The signal goes out even when the number is unchanged.
    unreadCount_ = static_cast<int>(std::count_if(list_.begin(), list_.end(), [](QObject* object) {
        return !static_cast<NotificationItemModel*>(object)->isRead();
    }));
    emit unreadItemCountChanged();
}

int NotificationViewModel::OnEvent(QObject* owner, const EventArgs* args)
{
    // The owner is the "this" given to the subscription in the constructor, which makes the cast
    // valid.
    static_cast<NotificationViewModel*>(owner)->HandleEvent(*args);
    return 0;
}

void NotificationViewModel::HandleEvent(const EventArgs& args)
{
    if (!runtime_)
        return;
    // Only the value-changed event carries a notification id in lParam here. The other events go
    // on with -1.
    const int id = args.eventId == KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED ? static_cast<int>(args.lParam) : -1;
    Runtime::NotificationRecord record;
    if (runtime_->IsValidNotification(id) && runtime_->FindNewestById(id, record)) {
        // A notification raised again moves to the top: its old item is taken out and a new one is
        // made from the newest record.
        Drop(id);
        UpdateUnreadNotificationItemCount();
        emit notificationListChanged();
        emit notificationListChanged();
        list_.prepend(new NotificationItemModel(record, runtime_));
        // A record that is already read does not alter the unread count.
        if (!record.isRead)
            UpdateUnreadNotificationItemCount();
        emit notificationListChanged();
    } else if (args.eventId == KX_NOTIFICATION_CLEANUP) {
        // Expired notifications leave the list at the page's next opening.
        dirty_ = true;
    } else if (args.eventId == KX_POPUP_NOTIFICATION_UPDATE) {
        // A toast was clicked: the runtime names its notification, or the
        // newest shown one counts.
        int clicked = static_cast<int>(args.lParam);
        // An lParam of 0 names no notification. If none has been shown either, -1 is passed on,
        // and MarkAsRead then normally finds no item and only tidies and refreshes the list.
        if (clicked == 0)
            clicked = runtime_->GetNewestShown(record, true) ? record.id : -1;
        MarkAsRead(clicked);
    }
}

} // namespace UI_Launcher
