#pragma once
// The notification list's model, "notificationModel" to the launcher's
// documents: the notifications newest first and the number of unread ones,
// which the menu bar's badge shows. UI thread only.
#include "ui/common/BaseUiModel.h"

#include <QList>

namespace UI_Launcher {

class NotificationViewModel : public UI_Common::BaseUiModel {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> notificationList READ notificationList NOTIFY notificationListChanged)
    Q_PROPERTY(int unreaditemCount READ unreaditemCount NOTIFY unreadItemCountChanged)

public:
    explicit NotificationViewModel(QObject* parent = nullptr);

    QList<QObject*> notificationList() const { return list_; }
    int unreaditemCount() const { return unreadCount_; }

    Q_INVOKABLE int ListCount() const { return static_cast<int>(list_.size()); }

signals:
    void notificationListChanged();
    void unreadItemCountChanged();

private:
    QList<QObject*> list_;
    int unreadCount_ = 0;
};

} // namespace UI_Launcher
