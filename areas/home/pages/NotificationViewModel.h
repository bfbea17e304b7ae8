#pragma once
// The notification list's model, "notificationModel" to the launcher's
// documents: the notifications of the runtime newest first, the number of
// unread ones (the menu bar's badge), and the page's actions (mark read,
// delete, the notification's action). It follows the runtime's events on the
// UI thread. UI thread only.
#include "ui/common/BaseUiModel.h"

#include <QList>
#include <QString>

#include <memory>

struct EventArgs;

namespace Runtime {
class Notifications;
struct NotificationRecord;
}

namespace UI_Common {
class UIThreadSubscription;
}

namespace UI_Launcher {

// One notification as the page shows it; its texts never change.
class NotificationItemModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRead READ isRead CONSTANT)
    Q_PROPERTY(bool isLinkAvailable READ isLinkAvailable CONSTANT)
    Q_PROPERTY(bool isAppIdAvailable READ isAppIdAvailable CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(int msgId READ msgId CONSTANT)

public:
    // From a record; a record loaded before the texts were (both empty) takes
    // them from the runtime's catalogue.
    NotificationItemModel(const Runtime::NotificationRecord& record, Runtime::Notifications* runtime);

    bool isRead() const { return isRead_; }
    bool isLinkAvailable() const { return !link_.isEmpty(); }
    bool isAppIdAvailable() const { return appId_ != 0; }
    QString title() const { return title_; }
    QString description() const { return description_; }
    int msgId() const { return msgId_; }
    QString link() const { return link_; }
    void markRead() { isRead_ = true; }

private:
    bool isRead_;
    int msgId_;
    QString title_;
    QString description_;
    QString link_;
    int appId_;
};

class NotificationViewModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> notificationList READ notificationList NOTIFY notificationListChanged)
    Q_PROPERTY(int unreaditemCount READ unreaditemCount NOTIFY unreadItemCountChanged)

public:
    // Subscribes to the runtime's events (raised again, toast clicked, expired).
    explicit NotificationViewModel(QObject* parent = nullptr);
    ~NotificationViewModel() override;

    QList<QObject*> notificationList() const { return list_; }
    int unreaditemCount() const { return unreadCount_; }

    // Builds the list from the runtime when it becomes visible while stale.
    void setVisible(bool visible) override;

    Q_INVOKABLE int ListCount() const { return static_cast<int>(list_.size()); }
    Q_INVOKABLE void MarkAsRead(int msgId_);
    Q_INVOKABLE void GoToLink(int msgId_);
    Q_INVOKABLE void GoToApp(int msgId_);
    Q_INVOKABLE void DeleteNotification(int msgId_, bool isRuntimeCleanUpRequired_);
    Q_INVOKABLE void DeleteNotification(int msgId_);
    Q_INVOKABLE void DeleteAllNotification(bool isRuntimeCleanUpRequired_);
    Q_INVOKABLE void DeleteAllNotification();
    // True when the list held a notification; the runtime is told either way.
    Q_INVOKABLE bool MarkAllAsRead();
    // Empties the list and puts it back, so that every view re-reads every item.
    Q_INVOKABLE void RefreshUI();
    Q_INVOKABLE void UpdateUnreadNotificationItemCount();

signals:
    void notificationListChanged();
    void unreadItemCountChanged();

private:
    static int OnEvent(QObject* owner, const EventArgs* args);
    void HandleEvent(const EventArgs& args);
    void BuildList();
    // The first item of that id; null when none.
    NotificationItemModel* Find(int msgId) const;
    // Takes the first item of that id out of the list; it goes once the views
    // have re-read the list.
    void Drop(int msgId);
    void DropUnlisted();
    void Dispose(const QList<QObject*>& items);

    bool dirty_ = true;
    Runtime::Notifications* runtime_;
    QList<QObject*> list_;
    int unreadCount_ = 0;
    std::unique_ptr<UI_Common::UIThreadSubscription> subscription_;
};

} // namespace UI_Launcher
