/*
 * Receives notification events, shows them as popups, and keeps a list of them that survives a
 * restart. An event passes from OnEvent through HandleEvent to Raise, which makes the text, shows
 * and stores the notification and announces the change. Until Preload has read the stored values,
 * raised notifications wait in pending_; from then on they go straight into records_. The list,
 * stored_ and arguments_ are guarded by lock_, which is taken again in nested calls and so must be
 * re-entrant. Expired records are removed at Preload and by a timer that the WM_CREATE event
 * starts.
 */
#include "areas/home/runtime/Notifications.h"

#include "areas/home/runtime/NotificationMessage.h"
#include "areas/home/runtime/ToastNotification.h"
#include "core/base/ComponentId.h"
#include "core/base/Log.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/host/EventManager.h"
#include "core/host/SystemServices.h"
#include "platform/Types.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <mutex>
#include <set>

namespace Runtime {

namespace {

// 86,400,000 ms, one day. A record may therefore outlive its lifetime by up to about a day while
// the host runs.
constexpr unsigned kExpiryTimerMs = 24u * 60 * 60 * 1000;
// Initialize registers and Destroy unregisters by this same table, so an event added here is
// covered in both places. HandleEvent needs a case for it too.
constexpr std::uint32_t kEvents[] = {KX_EVENT_ULVEK_EVENTID, KX_EVENT_VIDEO_PLAYING_ON_BATTERY, Platform::WM_COPYDATA,
                                     KX_DRIVER_NOTIFICATION_MESSAGE, Platform::WM_CREATE};

// The comparison is exact: a missing value, "True" and "1" all count as off.
bool SwitchIsTrue(const char* name)
{
    std::string value;
    return RegistryAccess::ReadString(RegistryAccess::kHostKey, name, &value) && value == "true";
}

std::string IdText(int id)
{
    return std::to_string(id);
}

// The page that notifications about displays open.
int AppIdOf(int id)
{
    return id == 105 || id == 106 ? ComponentId::DisplayUi : 0;
}

// The arguments as one stored text: ';' separates them and is in none.
// Kept as UTF-8, as the texts made of them read the arguments.
std::string JoinedArguments(const std::vector<std::string>& arguments)
{
    // {"1", "b"} becomes "1;b", which SplitArguments takes apart again at the next start. The pass
    // through QString replaces bytes that are not UTF-8, just as TextWith does when it reads an
    // argument, so the rebuilt text matches the one first shown.
    std::string joined;
    for (const std::string& argument : arguments)
        joined += (joined.empty() ? "" : ";") + argument;
    return QString::fromUtf8(joined.data(), static_cast<int>(joined.size())).toStdString();
}

// Separate from lock_, because the presenter belongs to no instance. ShowBalloon calls the
// presenter while holding this mutex, which is not recursive, so a presenter must not call
// SetBalloonPresenter.
std::mutex g_balloonMutex;
Notifications::BalloonPresenter g_balloonPresenter;

void ShowBalloon(const QString& title, const QString& text)
{
    std::lock_guard lock(g_balloonMutex);
    if (g_balloonPresenter)
        g_balloonPresenter(title.toStdString(), text.toStdString());
}

} // namespace

Notifications::Notifications() : BasicRuntime(ComponentId::NotificationsRuntime, "NOTIFICATIONS")
{
}

Notifications::~Notifications() = default;

// The ids that HandleEvent lets through. The four named here are listed and announced when raised,
// but get no popup and are not stored by Raise.
bool Notifications::IsAccepted(int id)
{
    return IsShown(id) || id == 35 || id == 59 || id == 60 || id == 102;
}

// Decides on the popup and the storing in Raise, and on which records GetNewestShown considers for
// a click without an id.
bool Notifications::IsShown(int id)
{
    switch (id) {
    case 29: case 30: case 31: case 50: case 51: case 100: case 101: case 103: case 104: case 105: case 106:
    case 108: case 109: case 501:
        return true;
    default:
        return false;
    }
}

// With KX_Hide_All_Notification set, the method succeeds without registering a handler, so no
// event reaches the object and subscribed_ stays as it was for Destroy to check. The toast switch
// is milder: notifications are still raised, stored and listed, just without a popup.
int Notifications::Initialize()
{
    if (int result = BasicRuntime::Initialize(); result != 0)
        return result;
    SemaphoreLockGuard guard(lock_);
    if (SwitchIsTrue("KX_Hide_All_Notification")) {
        toastEnabled_ = false;
        return 0;
    }
    for (std::uint32_t id : kEvents)
        ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::NotificationsRuntime, static_cast<int>(id),
                                                                &OnEvent, this);
    subscribed_ = true;
    if (SwitchIsTrue("KX_Hide_Toast_Notification"))
        toastEnabled_ = false;
    // Without the registry value, expiryHours_ keeps the value it already has.
    std::uint32_t hours = 0;
    if (RegistryAccess::ReadDword(RegistryAccess::kHostKey, "KX_Notification_Expiry", &hours))
        expiryHours_ = hours;
    return 0;
}

// Builds the list from the stored values and the pending notifications, then drops what has
// expired or has lost its text. The lock is held throughout, so an event arriving meanwhile waits
// and then finds listLoaded_ set.
int Notifications::Preload()
{
    SemaphoreLockGuard guard(lock_);
    std::map<std::string, std::string> values;
    RegistryAccess::ReadStringValues(Platform::Hive::CurrentUser, StorageKey, values);
    std::map<int, StoredNotification> loaded;
    StoredTimeReader times;
    for (const auto& [name, data] : values) {
        if (auto stored = ParseStoredNotification(name, data, &times))
            loaded[stored->id] = *stored;
        else
            Log::WarningF(ComponentId::NotificationsRuntime, "Ignoring the stored notification %s", name.c_str());
    }
    // Notifications raised before the list was loaded join it once.
    std::map<int, std::vector<std::string>> arguments = StoredArguments();
    // A stored value wins over a pending one of the same id, since Raise has already written the
    // shown ones to the registry. try_emplace adds the rest, such as 35, and just these take their
    // arguments from memory.
    for (const auto& [id, pending] : pending_)
        if (loaded.try_emplace(id, StoredNotification{id, pending.time, false}).second)
            arguments[id] = pending.arguments;
    pending_.clear();
    // Converted to UTC once, so that the comparison with each loaded time need not convert a local
    // time again.
    const QDateTime now = Now().toUTC();
    std::vector<int> gone;
    std::vector<NotificationRecord> fresh;
    fresh.reserve(loaded.size());
    for (const auto& [id, stored] : loaded) {
        if (IsExpired(stored.time, now)) {
            gone.push_back(id);
            continue;
        }
        // For an id without stored arguments, operator[] supplies an empty list.
        NotificationRecord record = MakeRecord(id, stored.time, stored.read, arguments[id]);
        // Stored by a version that kept no arguments: its text cannot be made.
        if (record.text.isEmpty() && UsesArguments(id)) {
            Log::WarningF(ComponentId::NotificationsRuntime,
                          "The stored notification %d has no arguments to make its text of; removed", id);
            gone.push_back(id);
            continue;
        }
        fresh.push_back(std::move(record));
    }
    // The loaded records replace those of the same id, in one pass.
    std::set<int> freshIds;
    // The ids are gathered in a set first, so that one pass over records_ is enough to remove the
    // records being replaced. Records with other ids stay.
    for (const NotificationRecord& record : fresh)
        freshIds.insert(record.id);
    std::erase_if(records_, [&freshIds](const NotificationRecord& r) { return freshIds.count(r.id) != 0; });
    // Has to run before DeleteStored, which takes the removed ids out of stored_ again. In the
    // other order they would count as stored and later be reported as deleted by another program.
    for (const auto& [id, stored] : loaded)
        stored_.insert(id);
    records_.insert(records_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    DeleteStored(gone);
    listLoaded_ = true;
    return 1;
}

// The stored arguments by id; a value whose name is no id is skipped.
std::map<int, std::vector<std::string>> Notifications::StoredArguments()
{
    std::map<std::string, std::string> values;
    RegistryAccess::ReadStringValues(Platform::Hive::CurrentUser, ArgumentsKey, values);
    std::map<int, std::vector<std::string>> arguments;
    for (const auto& [name, text] : values) {
        int id = 0;
        // As with the stored notifications, the whole name must be a number; "101x" is skipped.
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (error == std::errc() && end == name.data() + name.size())
            arguments[id] = SplitArguments(text);
    }
    return arguments;
}

void Notifications::Unload()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Unload");
}

// The handlers were registered with this object as their context, so they must be gone before the
// object is. Both parts reset their state, which makes a second call do nothing.
void Notifications::Destroy()
{
    SemaphoreLockGuard guard(lock_);
    if (subscribed_) {
        for (std::uint32_t id : kEvents)
            ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::NotificationsRuntime,
                                                                      static_cast<int>(id), this);
        subscribed_ = false;
    }
    if (expiryTimerId_ > 0) {
        ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::NotificationsRuntime, expiryTimerId_,
                                                                  this);
        ServiceLocator::GetEventManager()->KillTimerEvent(expiryTimerId_);
        expiryTimerId_ = -1;
    }
}

void Notifications::Pause()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Pause");
}

void Notifications::Unpause()
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Unpause");
}

// The static entry point that the event manager calls. The context is the pointer given at
// registration, which leads back to the object.
int Notifications::OnEvent(const EventArgs* args)
{
    return args && args->context ? static_cast<Notifications*>(args->context)->HandleEvent(*args) : 0;
}

// Holds the lock from reading the event to the end of Raise, so the arguments of one driver
// message cannot be replaced by another before its text is made.
int Notifications::HandleEvent(const EventArgs& args)
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Notifications::OnEvent function is called");
    SemaphoreLockGuard guard(lock_);
    // The timer's id is known only at run time, so it cannot be a case label and is compared
    // first.
    if (expiryTimerId_ > 0 && static_cast<int>(args.eventId) == expiryTimerId_) {
        RemoveExpired();
        return 0;
    }
    // Stays -1 when a driver message cannot be read; IsAccepted refuses -1, so nothing is raised.
    int id = -1;
    switch (args.eventId) {
    case KX_EVENT_ULVEK_EVENTID:
        // Just the low 32 bits carry the id: an lParam of 0x100000069 gives 105.
        id = static_cast<int>(static_cast<std::uint32_t>(args.lParam));
        break;
    case KX_EVENT_VIDEO_PLAYING_ON_BATTERY:
        Raise(501);
        return 0;
    case KX_DRIVER_NOTIFICATION_MESSAGE:
        TakeDriverMessage(args, &id);
        break;
    case Platform::WM_CREATE:
        CreateExpiryTimer();
        return 0;
    default:
        return 0;
    }
    if (IsAccepted(id))
        Raise(id);
    return 0;
}

void Notifications::TakeDriverMessage(const EventArgs& args, int* id)
{
    Log::DebugF(ComponentId::NotificationsRuntime, "Vesk Msg is received");
    // Cleared before the message is examined, so that an unreadable one does not leave the
    // previous message's arguments behind.
    arguments_.clear();
    const auto* data = reinterpret_cast<const Platform::CopyData*>(args.lParam);
    if (!data)
        return;
    const auto message = ParseDriverNotification(data->lpData, data->cbData);
    if (!message) {
        Log::ErrorF(ComponentId::NotificationsRuntime, "Vesk Msg of %u bytes has no id; ignored", data->cbData);
        return;
    }
    if (message->textCut)
        Log::WarningF(ComponentId::NotificationsRuntime, "Vesk Msg text cut to %zu bytes", kMaxArgumentText);
    *id = message->id;
    Log::DebugF(ComponentId::NotificationsRuntime, "Vesk Msg ID is %d: %s", message->id, message->text.c_str());
    arguments_ = SplitArguments(message->text);
}

// An empty text ends the method before anything is shown or stored, for example 100 with the
// argument "7". The change event is posted last, when the record is already in the list or in
// pending_.
void Notifications::Raise(int id)
{
    const QString text = GetNotificationText(id);
    if (text.isEmpty())
        return;
    NotificationRecord record{false, id, text, GetNotificationTitle(id), Now(), QString(), AppIdOf(id)};
    if (IsShown(id)) {
        ShowPopup(record);
        Store(record);
        // What its text is made of, for the next start.
        if (UsesArguments(id))
            RegistryAccess::WriteString(ArgumentsKey, IdText(id).c_str(), JoinedArguments(arguments_).c_str());
    }
    // Before Preload the time and arguments are enough, as Preload makes the full record from
    // them. A second raise of the same id overwrites the first in both branches.
    if (listLoaded_)
        ReplaceRecord(record);
    else
        pending_[id] = {record.time, arguments_};
    Post(KX_EVENT_NOTIFICATION_RUNTIME_VALUE_CHANGED, id);
}

// Windows 8.1 and 10 get a toast, which carries the id; other systems get a balloon, which has
// title and text alone.
void Notifications::ShowPopup(const NotificationRecord& record)
{
    if (!toastEnabled_)
        return;
    const int os = ServiceLocator::GetSystemServices()->GetOSType();
    if (os == Core::SystemServices::OsWindows81 || os == Core::SystemServices::OsWindows10)
        ShowToastNotification(record.title, record.text, record.id);
    else
        ShowBalloon(record.title, record.text);
}

void Notifications::CreateExpiryTimer()
{
    // One timer is enough, so a further WM_CREATE changes nothing.
    if (expiryTimerId_ > 0)
        return;
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::NotificationsRuntime, Platform::WM_CREATE,
                                                              this);
    int timerId = -1;
    if (ServiceLocator::GetEventManager()->CreateTimerEvent(kExpiryTimerMs, &timerId) != 0) {
        Log::ErrorF(ComponentId::NotificationsRuntime, "Failed to create notification timer");
        return;
    }
    expiryTimerId_ = timerId;
    // The timer reports under its own id as the event id, so it needs a handler of its own;
    // Destroy removes it apart from those in kEvents.
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::NotificationsRuntime, expiryTimerId_, &OnEvent,
                                                            this);
}

NotificationRecord Notifications::MakeRecord(int id, const QDateTime& time, bool read,
                                             const std::vector<std::string>& arguments)
{
    return {read, id, TextWith(id, arguments), GetNotificationTitle(id), time, QString(), AppIdOf(id)};
}

// Keeps one record per id and puts the latest raised at the end. GetNewestShown relies on that
// when it searches backwards.
void Notifications::ReplaceRecord(NotificationRecord record)
{
    auto same = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.id == record.id; });
    if (same != records_.end())
        records_.erase(same);
    records_.push_back(std::move(record));
}

// Writes time and read mark under the id, replacing an earlier value. Recording the id in stored_
// is what lets DeletedElsewhere notice later that the value has gone.
void Notifications::Store(const NotificationRecord& record)
{
    const QByteArray data = FormatStoredNotification(record.time, record.isRead).toUtf8();
    RegistryAccess::WriteString(StorageKey, IdText(record.id).c_str(), data.constData());
    stored_.insert(record.id);
}

// A listed record whose stored value another program deleted is deleted:
// marking it read must not bring its value back.
bool Notifications::DeletedElsewhere(int id, const std::map<std::string, std::string>* values)
{
    // An id that was not stored cannot have been deleted, so its missing value means nothing.
    // Callers that check many ids pass the values they have read, which saves a registry read for
    // each.
    if (!stored_.count(id))
        return false;
    std::string text;
    const bool present = values ? values->count(IdText(id)) != 0
                                : RegistryAccess::ReadUserString(StorageKey, IdText(id).c_str(), &text);
    if (present)
        return false;
    Log::WarningF(ComponentId::NotificationsRuntime, "The stored notification %d was deleted by another program; dropped", id);
    stored_.erase(id);
    return true;
}

void Notifications::ForgetPending(int id)
{
    pending_.erase(id);
}

// In one write: deleting the values one by one would rewrite the whole key
// for each.
void Notifications::DeleteStored(const std::vector<int>& ids)
{
    // Removes the ids from pending_, stored_ and the registry but leaves records_ to the caller.
    // Stored arguments live under a second key and are deleted just for the ids that use them.
    std::vector<std::string> names;
    std::vector<std::string> withArguments;
    names.reserve(ids.size());
    for (int id : ids) {
        ForgetPending(id);
        stored_.erase(id);
        names.push_back(IdText(id));
        if (UsesArguments(id))
            withArguments.push_back(names.back());
    }
    RegistryAccess::DeleteValues(StorageKey, names);
    if (!withArguments.empty())
        RegistryAccess::DeleteValues(ArgumentsKey, withArguments);
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<NotificationRecord> Notifications::GetRecords()
{
    SemaphoreLockGuard guard(lock_);
    return records_;
}

bool Notifications::FindNewestById(int id, NotificationRecord& out)
{
    SemaphoreLockGuard guard(lock_);
    auto it = std::find_if(records_.rbegin(), records_.rend(), [id](const auto& r) { return r.id == id; });
    if (it == records_.rend())
        return false;
    out = *it;
    return true;
}

// Takes its answer from the list once that is loaded and has records, and otherwise from pending_.
// A loaded list without a shown record gives false, and out is left alone.
bool Notifications::GetNewestShown(NotificationRecord& out, bool markRead)
{
    SemaphoreLockGuard guard(lock_);
    if (listLoaded_ && !records_.empty()) {
        auto it = std::find_if(records_.rbegin(), records_.rend(), [](const auto& r) { return IsShown(r.id); });
        if (it == records_.rend())
            return false;
        // Copied before MarkRead, which may erase the record and so invalidate the iterator. The
        // copy therefore has the read state from before the call.
        out = *it;
        if (markRead)
            MarkRead(true, out.id);
        return true;
    }
    // pending_ is ordered by id, not by time, so the latest is found by comparing the times.
    const std::pair<const int, Pending>* newest = nullptr;
    for (const auto& entry : pending_)
        if (IsShown(entry.first) && (!newest || newest->second.time < entry.second.time))
            newest = &entry;
    if (!newest)
        return false;
    out = MakeRecord(newest->first, Now(), markRead, newest->second.arguments);
    return true;
}

// Returns true only if a record changed: an unknown id, one already in the wanted state, or one
// whose stored value has gone gives false. In the last case the record is dropped too.
bool Notifications::MarkRead(bool read, int id)
{
    SemaphoreLockGuard guard(lock_);
    auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.id == id && r.isRead != read; });
    if (it == records_.end())
        return false;
    if (DeletedElsewhere(id, nullptr)) {
        records_.erase(it);
        return false;
    }
    it->isRead = read;
    Store(*it);
    return true;
}

bool Notifications::MarkAllRead(bool read)
{
    SemaphoreLockGuard guard(lock_);
    // Stored in one write: one write per record would rewrite the whole key
    // for each.
    std::vector<std::pair<std::string, std::string>> changed;
    changed.reserve(records_.size());
    // Records raised or stored together share their time: its text is made once.
    const QDateTime* lastTime = nullptr;
    std::string lastText;
    // All stored values are read once here, and DeletedElsewhere then checks each record against
    // them.
    std::map<std::string, std::string> values;
    RegistryAccess::ReadStringValues(Platform::Hive::CurrentUser, StorageKey, values);
    std::erase_if(records_, [&](const NotificationRecord& r) { return DeletedElsewhere(r.id, &values); });
    for (NotificationRecord& record : records_) {
        if (record.isRead == read)
            continue;
        record.isRead = read;
        // QDateTime treats the same instant as equal in any time spec: 08:00 UTC equals 09:00 at
        // one hour ahead, yet their stored texts differ. The spec is therefore compared as well.
        // The read mark needs no check, being the same for every record changed here.
        if (!lastTime || *lastTime != record.time || lastTime->timeSpec() != record.time.timeSpec())
            lastText = FormatStoredNotification(record.time, record.isRead).toStdString();
        lastTime = &record.time;
        changed.emplace_back(IdText(record.id), lastText);
    }
    if (!changed.empty())
        RegistryAccess::WriteStrings(StorageKey, changed);
    return true;
}

// With storedOnly the record stays in the list and just its stored value goes. Otherwise an id
// that is not listed returns false before the registry is touched. The pending entry is forgotten
// in both cases, so Preload cannot bring it back.
bool Notifications::Delete(int id, bool storedOnly)
{
    SemaphoreLockGuard guard(lock_);
    ForgetPending(id);
    if (!storedOnly) {
        auto it = std::find_if(records_.begin(), records_.end(), [id](const auto& r) { return r.id == id; });
        if (it == records_.end())
            return false;
        records_.erase(it);
    }
    RegistryAccess::DeleteValue(StorageKey, IdText(id).c_str());
    stored_.erase(id);
    if (UsesArguments(id))
        RegistryAccess::DeleteValue(ArgumentsKey, IdText(id).c_str());
    return true;
}

bool Notifications::DeleteAll()
{
    SemaphoreLockGuard guard(lock_);
    const bool any = !records_.empty();
    // The ids are collected before records_ is cleared, as DeleteStored needs them. The result
    // tells whether the list held anything.
    std::vector<int> ids;
    ids.reserve(records_.size());
    for (const NotificationRecord& record : records_)
        ids.push_back(record.id);
    DeleteStored(ids);
    records_.clear();
    pending_.clear();
    return any;
}

void Notifications::RemoveExpired()
{
    SemaphoreLockGuard guard(lock_);
    const QDateTime now = Now();
    std::vector<int> expired;
    // The condition also gathers the ids, so that the registry is updated in one go afterwards.
    // The cleanup event is posted only if something was removed.
    std::erase_if(records_, [&](const NotificationRecord& record) {
        if (!IsExpired(record.time, now))
            return false;
        expired.push_back(record.id);
        return true;
    });
    if (expired.empty())
        return;
    DeleteStored(expired);
    Post(KX_NOTIFICATION_CLEANUP, 0);
}

// With a lifetime of 24 hours a record expires at 86,400 seconds, the limit included. An
// unreadable time does not expire. The widening comes before the multiplication, since from
// 1,193,047 hours on the product no longer fits in 32 bits.
bool Notifications::IsExpired(const QDateTime& time, const QDateTime& now) const
{
    // The lifetime is a DWORD of hours: unsigned, and in 64 bits as seconds.
    return time.isValid() && time.secsTo(now) >= static_cast<qint64>(expiryHours_) * 3600;
}

// An empty presenter turns balloons off, as ShowBalloon checks for one before calling.
void Notifications::SetBalloonPresenter(BalloonPresenter presenter)
{
    std::lock_guard lock(g_balloonMutex);
    g_balloonPresenter = std::move(presenter);
}

void Notifications::SetClock(HomeClock clock)
{
    SemaphoreLockGuard guard(lock_);
    clock_ = std::move(clock);
}

// Takes no lock itself, so callers hold lock_ to keep SetClock from replacing the clock meanwhile.
QDateTime Notifications::Now()
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void Notifications::Post(std::uint32_t eventId, std::int64_t lParam)
{
    ServiceLocator::GetEventManager()->PostEvent(eventId, 0, lParam);
}

} // namespace Runtime

Runtime::Notifications* ServiceLocator::GetNotifications()
{
    return Get<Runtime::Notifications, Place::Notifications>();
}
