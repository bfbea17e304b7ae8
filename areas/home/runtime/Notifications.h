#pragma once
// The notifications runtime: turns the notification requests of the host's
// runtimes (KX_EVENT_ULVEK_EVENTID), of the video runtime's battery event and
// of the graphics driver (its 1028 message) into user notifications. An
// accepted notification is shown as a toast (Windows 8.1 and later) or a tray
// balloon, stored in the user's registry, kept in the list that the
// launcher's notification page shows, and announced with
// KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED (lParam = its id). A click on a
// toast, a balloon or a listed entry performs the notification's action.
// Stored notifications expire after KX_Notification_Expiry hours.
//
// The list model reads the records (GetRecords, oldest first) and follows
// 0x8080 (a notification was raised or raised again), 0x8076 (expired ones
// were removed) and 0x8077 (a toast was clicked; lParam its notification id,
// 0 for the newest shown one). Every public method takes the runtime's lock
// and may be called from any thread.
#include "areas/home/runtime/HomeClock.h"
#include "core/base/EventIds.h"
#include "core/base/SemaphoreLock.h"
#include "core/host/BasicRuntime.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Runtime {

struct NotificationRecord {
    bool isRead = false;
    int id = 0;
    QString text;
    QString title; // "Error", "Warning" or "General"
    QDateTime time;
    QString link; // always empty
    int appId = 0; // 47 (the display page) for 105 and 106
};

class Notifications final : public BasicRuntime {
public:
    // Where the notifications are stored, in the current user's hive.
    static constexpr const char* StorageKey = "SOFTWARE\\Ovrin\\KX\\Notification";
    // The driver's arguments of the stored notifications whose text is made
    // from them, by id: the arguments joined with ';'.
    static constexpr const char* ArgumentsKey = "SOFTWARE\\Ovrin\\KX\\Notification\\Arguments";
    // Raised by another part of the host with PostEvent(0x8486, 0, id).
    static constexpr std::uint32_t RaiseEvent = KX_EVENT_ULVEK_EVENTID;

    Notifications();
    ~Notifications();

    // Foundations::IRuntimeLifecycleParticipant
    int Initialize() override;
    int Preload() override;
    void Unload() override;
    void Destroy() override;
    void Pause() override;
    void Unpause() override;

    // The catalogue: the translated text of an id (empty for an unknown id
    // or arguments that do not fit), its type word, its link (always empty).
    QString GetNotificationText(int id);
    QString GetNotificationTitle(int id);
    QString GetNotificationLink(int id);
    // The id is in the catalogue and its text is not empty.
    bool IsValidNotification(int id);

    // A copy of the records, oldest first.
    std::vector<NotificationRecord> GetRecords();
    bool FindNewestById(int id, NotificationRecord& out);
    // The newest record of an id that is shown as toast or balloon (marked
    // read when asked); before the list is loaded, the newest such id raised.
    bool GetNewestShown(NotificationRecord& out, bool markRead);
    bool MarkRead(bool read, int id);
    bool MarkAllRead(bool read);
    // storedOnly: only the stored value goes. Otherwise the first record of
    // the id and its stored value go; false when there is none.
    bool Delete(int id, bool storedOnly);
    // False when there was no record.
    bool DeleteAll();
    // The notification's action on the caller's thread; -1 means the newest
    // shown notification (which is then marked read).
    void OnNotificationActivated(int id);
    // The restart question of id 108, and the restart on "yes".
    void RestartSystem();

    // The expiry check that the 24-hour timer runs: removes expired records
    // with their stored values and posts KX_NOTIFICATION_CLEANUP when any went.
    void RemoveExpired();
    // The time source of raising and expiry (tests).
    void SetClock(HomeClock clock);

    // Shows a balloon where toasts are not shown (before Windows 8.1); the
    // tray icon sets it while it exists. Without one no balloon is shown.
    using BalloonPresenter = std::function<bool(const std::string& title, const std::string& text)>;
    static void SetBalloonPresenter(BalloonPresenter presenter);

    // The catalogue's ids, those of them shown as toast or balloon, and
    // those whose text is made from the driver message's arguments.
    static bool IsAccepted(int id);
    static bool IsShown(int id);
    static bool UsesArguments(int id);

    static int OnEvent(const EventArgs* args);

private:
    int HandleEvent(const EventArgs& args);
    void TakeDriverMessage(const EventArgs& args, int* id);
    void Raise(int id);
    void ShowPopup(const NotificationRecord& record);
    void CreateExpiryTimer();
    // A notification raised before the list was loaded, with the arguments
    // its text was made from.
    struct Pending {
        QDateTime time;
        std::vector<std::string> arguments;
    };

    QString TextWith(int id, const std::vector<std::string>& arguments);
    NotificationRecord MakeRecord(int id, const QDateTime& time, bool read, const std::vector<std::string>& arguments);
    std::map<int, std::vector<std::string>> StoredArguments();
    void ReplaceRecord(NotificationRecord record);
    void Store(const NotificationRecord& record);
    // True (and forgotten as stored) when the id's stored value is gone: read
    // from values when given, else from the store.
    bool DeletedElsewhere(int id, const std::map<std::string, std::string>* values);
    void ForgetPending(int id);
    // Deletes the stored values of the ids (and forgets them as pending).
    void DeleteStored(const std::vector<int>& ids);
    bool IsExpired(const QDateTime& time, const QDateTime& now) const;
    QDateTime Now();
    QString ArgumentChoiceText(const std::vector<std::string>& arguments, const char* zeroText, const char* oneText);
    QString GpuErrorText();
    void Post(std::uint32_t eventId, std::int64_t lParam);

    bool toastEnabled_ = true;
    bool listLoaded_ = false;
    int expiryTimerId_ = -1;
    std::uint32_t expiryHours_ = 10;
    SemaphoreLock lock_;
    bool subscribed_ = false;
    std::map<int, Pending> pending_;
    std::vector<NotificationRecord> records_;
    // The ids whose value the store held when last loaded or written: one
    // of them gone from the store was deleted by another program.
    std::set<int> stored_;
    std::vector<std::string> arguments_;
    HomeClock clock_;
};

} // namespace Runtime

namespace ServiceLocator {
Runtime::Notifications* GetNotifications();
}
