/*
 * Shows toasts by recording them in a shared state file and brings a user's action back to the
 * process that showed the toast. ShowToast checks the identity, keeps the handlers in this
 * process's memory and stores the toast with the handle of its notification window. ActOnToast may
 * run in another process: it changes the stored state first, then posts a message to that window.
 * The notification thread takes the handlers out of the map by the toast's number and runs the one
 * that matches.
 */
#include "platform/Toast.h"

#include "platform/Diagnostics.h"
#include "platform/ShellLink.h"
#include "platform/ShellState.h"
#include "platform/Shell.h"
#include "platform/Window.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform {

namespace {

constexpr const char* kToastsFile = "toasts.json";
// The toasts kept, newest last, as the notification centre keeps only the
// latest: an older one leaves the record and its handlers go.
constexpr std::size_t kMaxToasts = 20;
constexpr const char* kPlatformClass = "Windows.UI.Notifications.Platform";
// Both messages carry the toast's number in wParam, which is how Handle finds the handlers.
constexpr std::uint32_t kActivated = WM_USER + 1;
constexpr std::uint32_t kDismissed = WM_USER + 2;

// These words are what the state file holds, so they must match the ones StateOf compares with.
const char* StateName(ToastState state)
{
    switch (state) {
    case ToastState::Activated: return "activated";
    case ToastState::Dismissed: return "dismissed";
    case ToastState::Shown: break;
    }
    return "shown";
}

ToastState StateOf(const std::string& name)
{
    // An unknown or missing state reads as Shown.
    return name == "activated" ? ToastState::Activated : name == "dismissed" ? ToastState::Dismissed : ToastState::Shown;
}

bool IsLinkFile(const std::filesystem::path& path)
{
    // The extension is lowered in a copy, so "App.LNK" counts as well.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    return extension == ".lnk";
}

bool FolderHasIdentity(const std::filesystem::path& folder, const std::string& identity)
{
    // An error in opening or advancing the walk ends it, and a missing folder simply holds no
    // identity.
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from ec, so that an entry whose type can't be read is skipped without ending
        // the walk.
        std::error_code typeError;
        if (!IsLinkFile(it->path()) || !it->is_regular_file(typeError))
            continue;
        const auto link = LoadShellLink(it->path());
        if (link && link->appUserModelId == identity)
            return true;
    }
    return false;
}

bool StartMenuHasIdentity(const std::string& identity)
{
    return FolderHasIdentity(UserStartMenuPrograms(), identity) ||
           FolderHasIdentity(CommonStartMenuPrograms(), identity);
}

// The notification platform of this process: a thread with a message window
// of its own, started with the first toast and kept until the process ends.
// It runs the handlers of this process's toasts.
class NotificationPlatform {
public:
    // The first call returns only once the thread has its window or has failed. A failure lasts
    // for the rest of the process, since the instance is not built again.
    static NotificationPlatform& Instance()
    {
        // Never destroyed: the thread waits for messages until the process ends.
        static NotificationPlatform* instance = new NotificationPlatform();
        return *instance;
    }

    // Read without the lock: window_ is set once, before the constructor stops waiting, and does
    // not change afterwards.
    Hwnd Window() const { return window_; }

    // The handlers the number had before, if any.
    std::optional<ToastHandlers> Keep(int number, ToastHandlers handlers)
    {
        // The replaced handlers are handed back so that ShowToast can restore them if the toast
        // can't be stored.
        std::lock_guard lock(mutex_);
        std::optional<ToastHandlers> before;
        if (auto it = handlers_.find(number); it != handlers_.end())
            before = std::move(it->second);
        handlers_[number] = std::move(handlers);
        return before;
    }

    void Forget(int number)
    {
        std::lock_guard lock(mutex_);
        handlers_.erase(number);
    }

private:
    NotificationPlatform()
    {
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error& error) {
            // No thread to be had: no toast is shown.
            ReportProblem(std::string("cannot start the notification thread: ") + error.what());
            // Without this the wait below would never end, as no thread will report a window.
            failed_ = true;
        }
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a thread that has already finished its setup
        // is not missed.
        started_.wait(lock, [this] { return window_ != 0 || failed_; });
    }

    void Run()
    {
        // The window is created on this thread because its messages arrive in the creating
        // thread's queue, which the loop below empties.
        const Hwnd window = CreateMessageWindow(kPlatformClass, "", [this](Hwnd, std::uint32_t message, WParam wParam,
                                                                          LParam) { return Handle(message, wParam); });
        {
            std::lock_guard lock(mutex_);
            window_ = window;
            failed_ = window == 0;
        }
        started_.notify_all();
        Msg msg;
        // Without a window the thread ends at once. Otherwise it runs until GetMessage returns 0
        // or an error.
        while (window && GetMessage(msg) > 0)
            DispatchMessage(msg);
    }

    LResult Handle(std::uint32_t message, WParam number)
    {
        if (message != kActivated && message != kDismissed)
            return 0;
        // The handlers are moved out under the lock but called after it is released. A handler may
        // therefore call ShowToast, which locks the same mutex in Keep. Taking them out of the map
        // also means that a repeated message for the number finds nothing to run.
        ToastHandlers handlers;
        {
            std::lock_guard lock(mutex_);
            auto it = handlers_.find(static_cast<int>(number));
            if (it == handlers_.end())
                return 0;
            handlers = std::move(it->second);
            handlers_.erase(it);
        }
        const auto& handler = message == kActivated ? handlers.activated : handlers.dismissed;
        // Either handler may be left empty, and calling an empty std::function would throw.
        if (handler)
            handler();
        return 0;
    }

    std::mutex mutex_;
    std::condition_variable started_;
    Hwnd window_ = 0;
    bool failed_ = false;
    std::map<int, ToastHandlers> handlers_;
};

} // namespace

std::filesystem::path UserStartMenuPrograms()
{
    return KnownFolderPath(KnownFolder::StartMenu) / "Programs";
}

std::filesystem::path CommonStartMenuPrograms()
{
    return KnownFolderPath(KnownFolder::CommonStartMenu) / "Programs";
}

int ShowToast(const std::string& appUserModelId, const std::string& title, const std::string& text,
              ToastHandlers handlers)
{
    // Checked before Instance(), so a refused toast does not start the notification thread.
    if (appUserModelId.empty() || !StartMenuHasIdentity(appUserModelId))
        return 0;
    NotificationPlatform& platform = NotificationPlatform::Instance();
    if (!platform.Window())
        return 0;
    int number = 0;
    // Collected during the update but forgotten only after it is stored, so a failed write costs
    // the older toasts nothing.
    std::vector<int> dropped;
    std::optional<ToastHandlers> before;
    const bool stored = ShellState::Update(kToastsFile, [&](JsonValue& state) {
        auto& toasts = state.MutableMembers()["toasts"].MutableItems();
        // Numbers continue from the newest record, not from a counter in this process, because the
        // processes of the session share the file. With 38 to 57 stored, the new toast gets 58 and
        // 38 is dropped.
        number = toasts.empty() ? 1 : toasts.back()["number"].ToInt() + 1;
        while (toasts.size() >= kMaxToasts) {
            dropped.push_back(toasts.front()["number"].ToInt());
            toasts.erase(toasts.begin());
        }
        // The handlers are in place before anyone can see the toast.
        before = platform.Keep(number, std::move(handlers));
        toasts.emplace_back(JsonValue::Object{{"number", number},
                                              {"identity", appUserModelId},
                                              {"title", title},
                                              {"text", text},
                                              {"state", StateName(ToastState::Shown)},
                                              {"platform", ShellState::HandleValue(platform.Window())}});
    });
    if (!stored) { // the toasts shown before stay, with their handlers
        // Undoes Keep: handlers it displaced go back under the number, otherwise the new ones are
        // removed. A number still at 0 means that the update never reached Keep.
        if (before)
            platform.Keep(number, std::move(*before));
        else if (number != 0)
            platform.Forget(number);
        return 0;
    }
    // Forgetting a number that this process holds no handlers for does nothing.
    for (const int old : dropped)
        platform.Forget(old);
    OutputDebugString("Toast [" + title + "] " + text + "\n");
    return number;
}

std::vector<ToastRecord> Toasts()
{
    std::vector<ToastRecord> out;
    // The windows are not checked here, so a toast can still read as Shown after its process has
    // gone. ActOnToast makes that check.
    const JsonValue state = ShellState::Read(kToastsFile);
    for (const JsonValue& toast : state["toasts"].Items())
        out.push_back({toast["number"].ToInt(), toast["identity"].ToString(), toast["title"].ToString(),
                       toast["text"].ToString(), StateOf(toast["state"].ToString()),
                       ShellState::HandleOf(toast["platform"])});
    return out;
}

bool ActOnToast(int number, ToastAction action)
{
    // Stays 0 unless a shown toast with a living window was found, so it also serves as the
    // success flag below.
    Hwnd platform = 0;
    const bool stored = ShellState::Update(kToastsFile, [&](JsonValue& state) {
        for (JsonValue& toast : state.MutableMembers()["toasts"].MutableItems()) {
            // A toast that was already activated or dismissed is passed over, so only the first
            // action on it counts.
            if (toast["number"].ToInt() != number || StateOf(toast["state"].ToString()) != ToastState::Shown)
                continue;
            const Hwnd window = ShellState::HandleOf(toast["platform"]);
            // The state is left as it was when the owning window no longer exists.
            if (!IsWindow(window))
                return;
            platform = window;
            toast.MutableMembers()["state"] =
                StateName(action == ToastAction::Activate ? ToastState::Activated : ToastState::Dismissed);
            return;
        }
    });
    // Posted only after the new state is stored, and not waited for: true means that the message
    // was queued, not that the handler has finished.
    return stored && platform != 0 &&
           PostMessage(platform, action == ToastAction::Activate ? kActivated : kDismissed,
                       static_cast<WParam>(number), 0);
}

} // namespace Platform
