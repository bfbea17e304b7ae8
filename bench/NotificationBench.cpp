// The host's notifications, raised and clicked by another process as a
// program, the graphics driver and a user do: from a raise (0x8486 posted to
// the event window, or the driver's 1028 data message) to its toast recorded
// in the session; from a right click on the tray icon of a machine with 4
// GPUs to its menu recorded; from a click on a toast to the launcher's
// driver-update page drawn on the screen; and the host's private working set
// over 10,000 raises, with toasts and without. Each benchmark runs a host of its own on a machine of
// its own. The click on a toast needs an X server (make bench starts one).
#include "areas/home/runtime/Notifications.h"
#include "areas/home/runtime/ToastNotification.h"
#include "bench/HostBenchSupport.h"
#include "platform/FileUtil.h"
#include "platform/Json.h"
#include "platform/MachineRoot.h"
#include "platform/NamedEvent.h"
#include "platform/NotifyArea.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/ShellLink.h"
#include "platform/Toast.h"
#include "platform/Window.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace KxBench;

// "New Software Update is Available": its toast opens the driver-update page.
constexpr int kUpdateAvailable = 109;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The Start-menu shortcut that the installer makes: it carries the identity
// under which the host's toasts are shown.
void AddToastShortcut()
{
    Platform::SaveShellLink(Runtime::MachineToastShortcut(),
                            {(Platform::ProgramDir() / "sorvek").string(), "", Runtime::ToastAppUserModelId});
}

// The machine's graphics card four times over, each on a bus and a driver
// key of its own, with its displays and driver values.
void UseFourGpus()
{
    const auto path = Platform::MachineRoot() / "driver" / "vyxlib.json";
    auto machine = Platform::ParseJson(Platform::ReadFile(path).value_or("")).value_or(Platform::JsonValue());
    auto& adapters = machine.MutableMembers()["adapters"].MutableItems();
    const Platform::JsonValue card = adapters.at(0);
    adapters.clear();
    for (int gpu = 0; gpu < 4; ++gpu) {
        Platform::JsonValue adapter = card;
        auto& fields = adapter.MutableMembers();
        const std::string number = std::to_string(gpu);
        fields["bus"] = 3 + gpu;
        fields["driverPath"] = "{4d36e968-e325-11ce-bfc1-08002be10318}\\000" + number;
        fields["udid"] = card["udid"].ToString() + number;
        fields["pnp"] = card["pnp"].ToString() + number;
        adapters.push_back(std::move(adapter));
    }
    Platform::WriteFileAtomic(path, Platform::FormatJson(machine));
}

// A host started on the current machine, ended with the benchmark.
class Host {
public:
    Host() : pid_(StartHostAndWaitReady(ready_)) {}
    ~Host()
    {
        if (pid_)
            StopHost(pid_);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    int Pid() const { return pid_; }
    bool Ready() const { return pid_ != 0; }

private:
    std::unique_ptr<Platform::NamedEvent> ready_;
    int pid_ = 0;
};

// Toasts shown so far: the newest one's number, as the platform keeps only
// the newest toasts.
std::size_t ToastCount()
{
    const auto toasts = Platform::Toasts();
    return toasts.empty() ? 0 : static_cast<std::size_t>(toasts.back().number);
}

bool WaitForToasts(std::size_t count)
{
    return WaitFor([count] { return ToastCount() == count; });
}

bool RaiseByPost(int id)
{
    return PostToHost(KX_EVENT_ULVEK_EVENTID, 0, id);
}

// Posts the raise until the host's queue takes it; false once the host is
// gone.
bool RaiseWhenQueueTakes(int id)
{
    while (!RaiseByPost(id)) {
        const auto window = Platform::FindWindow("KXEventWindowClass");
        if (!window || !Platform::IsWindow(*window))
            return false;
    }
    return true;
}

// The driver's message: the id (32 bits, little-endian) and the application
// it concerns.
bool RaiseByDriverMessage()
{
    constexpr char kBlock[] = {101, 0, 0, 0, 'G', 'a', 'm', 'e', '.', 'e', 'x', 'e', 0};
    auto window = Platform::FindWindow("KXEventWindowClass");
    return window && Platform::SendData(*window, KX_DRIVER_NOTIFICATION_MESSAGE, kBlock, sizeof kBlock).has_value();
}

// From the raise to its toast recorded in the session; the first raise, which
// starts the session's notification platform in the host, is not measured.
void MeasureRaiseToToast(benchmark::State& state, const std::function<bool()>& raise)
{
    BenchMachine machine;
    UseHostMachine(machine, -1);
    AddToastShortcut();
    Host host;
    if (!host.Ready() || !raise() || !WaitForToasts(1)) {
        state.SkipWithError("the host shows no toast");
        return;
    }
    for (auto _ : state) {
        const std::size_t shown = ToastCount();
        const auto start = Clock::now();
        if (!raise() || !WaitForToasts(shown + 1)) {
            state.SkipWithError("the raise was not shown as a toast");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
    }
}

void BM_ToastRaisedByPost(benchmark::State& state)
{
    MeasureRaiseToToast(state, [] { return RaiseByPost(kUpdateAvailable); });
}
BENCHMARK(BM_ToastRaisedByPost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ToastRaisedByDriverMessage(benchmark::State& state)
{
    MeasureRaiseToToast(state, RaiseByDriverMessage);
}
BENCHMARK(BM_ToastRaisedByDriverMessage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The tray icon that answers clicks: the newest one whose owner exists.
std::optional<Platform::TrayIconRecord> LiveTrayIcon()
{
    const auto icons = Platform::TrayIcons();
    for (auto it = icons.rbegin(); it != icons.rend(); ++it)
        if (Platform::IsWindow(it->owner))
            return *it;
    return std::nullopt;
}

// A right click on the icon, as kxtray makes it (no key held).
bool RightClick(const Platform::TrayIconRecord& icon)
{
    return Platform::PostMessage(icon.owner, icon.callbackMessage, icon.id, Platform::WM_RBUTTONDOWN) &&
           Platform::PostMessage(icon.owner, icon.callbackMessage, icon.id, Platform::WM_RBUTTONUP);
}

// From a right click on the tray icon to the menu recorded, on a machine of
// 4 GPUs; the menu is dismissed between two clicks.
void BM_TrayMenuWithFourGpus(benchmark::State& state)
{
    BenchMachine machine;
    UseHostMachine(machine, -1);
    UseFourGpus();
    Host host;
    std::optional<Platform::TrayIconRecord> icon;
    if (!host.Ready() || !WaitFor([&icon] { return (icon = LiveTrayIcon()).has_value(); })) {
        state.SkipWithError("the host shows no tray icon");
        return;
    }
    Platform::SetHeldKeys({});
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!RightClick(*icon) || !WaitFor([] { return Platform::OpenMenu().has_value(); })) {
            state.SkipWithError("no menu was opened");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
        Platform::CloseOpenMenu();
    }
}
BENCHMARK(BM_TrayMenuWithFourGpus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Whether the driver-update page's first tile (the installed version) shows
// at a point of the launcher's home layout: a dark grey where the banner's
// red, the preference panel's near-black or the bare desktop's black would be.
bool DriverUpdatePageShows()
{
    const QColor colour = LauncherPixel(20, 130);
    return colour.red() >= 30 && colour.red() <= 80 && std::abs(colour.red() - colour.green()) < 20 &&
           std::abs(colour.green() - colour.blue()) < 20;
}

// From a click on the toast of 109 to the launcher's driver-update page
// drawn on the screen, the launcher preloaded and hidden before each click,
// in benchmark mode (no fly-in or fade).
void BM_ToastClickToDriverUpdatePage(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    BenchMachine machine;
    UseHostMachine(machine, 0);
    SetBenchmarkMode(true);
    AddToastShortcut();
    Host host;
    if (!host.Ready() || !WaitForLauncher(0)) {
        state.SkipWithError("the host did not preload the launcher");
        return;
    }
    for (auto _ : state) {
        const int toast = static_cast<int>(ToastCount()) + 1;
        const bool raised = RaiseByPost(kUpdateAvailable) && WaitForToasts(toast);
        const auto start = Clock::now();
        if (!raised || !Platform::ActOnToast(toast, Platform::ToastAction::Activate) ||
            !WaitFor(DriverUpdatePageShows)) {
            state.SkipWithError("the driver-update page was not drawn");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
        // Home again before hiding, so that no frame of the page is left to
        // show at the next show.
        PostToHost(KX_EVENT_LAUNCHER_SECTION, 0, 0);
        WaitForBanner(true);
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
    }
}
BENCHMARK(BM_ToastClickToDriverUpdatePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Whether the host has stored a raise of the id (it does so after showing it).
bool Stored(int id)
{
    return Platform::Registry::GetValue(Platform::Hive::CurrentUser, Runtime::Notifications::StorageKey,
                                        std::to_string(id))
        .has_value();
}

// The host's private working set before and after 10,000 raises of 109
// posted as fast as its queue takes them, then one of 105 whose stored value
// tells that all were handled; with each raise shown as a toast (1) or with
// toasts switched off (0), which leaves the runtime's own share. The time is
// that of the raises until the last one is stored.
void BM_HostWorkingSetOverRaises(benchmark::State& state)
{
    constexpr int kRaises = 10'000;
    constexpr int kLastRaise = 105;
    const bool toasts = state.range(0) != 0;
    BenchMachine machine;
    UseHostMachine(machine, -1);
    AddToastShortcut();
    if (!toasts)
        Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostSettingsKey, "KX_Hide_Toast_Notification",
                                     Platform::RegValue::String("true"));
    Host host;
    if (!host.Ready() || !RaiseByPost(kUpdateAvailable) || !WaitFor([] { return Stored(kUpdateAvailable); })) {
        state.SkipWithError("the host raises nothing");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uint64_t before = PrivateBytesOf(host.Pid());
    std::uint64_t after = before;
    for (auto _ : state) {
        const std::size_t shown = ToastCount();
        const auto start = Clock::now();
        bool posted = true;
        for (int i = 0; i < kRaises && posted; ++i)
            posted = RaiseWhenQueueTakes(kUpdateAvailable);
        if (!posted || !RaiseWhenQueueTakes(kLastRaise) ||
            !WaitFor([] { return Stored(kLastRaise); }, std::chrono::minutes(30))) {
            state.SkipWithError("the raises were not handled");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
        after = PrivateBytesOf(host.Pid());
        if (toasts && ToastCount() != shown + kRaises + 1) {
            state.SkipWithError("not every raise was shown as a toast");
            break;
        }
    }
    state.counters["private_MB_before"] = static_cast<double>(before) / 1e6;
    state.counters["private_MB_after"] = static_cast<double>(after) / 1e6;
    state.counters["growth_KB"] = (static_cast<double>(after) - static_cast<double>(before)) / 1e3;
}
BENCHMARK(BM_HostWorkingSetOverRaises)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From WMKX_SHOW to the launcher shown, with nothing preloaded, on a machine
// that stores 100,000 notifications of the last hour; the host's time from
// its start to ready beside it. A new host each time.
void BM_FirstShowWithStoredNotifications(benchmark::State& state)
{
    constexpr int kStored = 100'000;
    if (!HasDisplay(state))
        return;
    BenchMachine machine;
    UseHostMachine(machine, -1);
    // The key's value file written at once: setting the values one by one
    // would rewrite it 100,000 times.
    const std::string key = Runtime::Notifications::StorageKey;
    Platform::Registry::CreateKey(Platform::Hive::CurrentUser, key);
    const std::string time = QDateTime::currentDateTime().addSecs(-600).toString(Qt::TextDate).toStdString();
    std::string file = "key\tNotification\n";
    for (int id = 1; id <= kStored; ++id)
        file += "value\t" + std::to_string(id) + "\tREG_SZ\t" + time + "\n";
    Platform::WriteFileAtomic(Platform::Registry::KeyFolder(Platform::Hive::CurrentUser, key) / ".key", file);
    if (Platform::Registry::EnumValues(Platform::Hive::CurrentUser, key).value_or(
            std::vector<std::pair<std::string, Platform::RegValue>>{}).size() != kStored) {
        state.SkipWithError("the notifications were not stored");
        return;
    }
    double startToReady = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        Host host;
        if (!host.Ready()) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        startToReady = SecondsSince(started);
        const auto start = Clock::now();
        if (!PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1)) {
            state.SkipWithError("the launcher was not shown");
            break;
        }
        state.SetIterationTime(SecondsSince(start));
    }
    state.counters["start_to_ready_ms"] = startToReady * 1e3;
}
BENCHMARK(BM_FirstShowWithStoredNotifications)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 20,000 balloons shown on one tray icon of this process, as the host shows
// them where toasts are not available: the time of them all and the size of
// the notification area's file afterwards.
void BM_TwentyThousandBalloons(benchmark::State& state)
{
    constexpr int kBalloons = 20'000;
    BenchMachine machine;
    const auto owner = Platform::CreateMessageWindow("BalloonBenchOwner", "", [](auto, auto, auto, auto) { return 0; });
    Platform::NotifyIconData icon;
    icon.owner = owner;
    icon.id = 1;
    if (!Platform::ShellNotifyIcon(Platform::NIM_ADD, icon)) {
        state.SkipWithError("no tray icon");
        return;
    }
    icon.flags = Platform::NIF_INFO;
    icon.infoTitle = "General";
    icon.info = std::string(200, 'x');
    for (auto _ : state) {
        for (int i = 0; i < kBalloons; ++i)
            if (!Platform::ShellNotifyIcon(Platform::NIM_MODIFY, icon)) {
                state.SkipWithError("a balloon was refused");
                break;
            }
    }
    std::uintmax_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Platform::MachineRoot()))
        if (entry.path().filename() == "notifyarea.json")
            size = entry.file_size();
    state.counters["file_KB"] = static_cast<double>(size) / 1e3;
    state.counters["balloons_kept"] = static_cast<double>(Platform::Balloons().size());
    Platform::DestroyWindow(owner);
}
BENCHMARK(BM_TwentyThousandBalloons)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
