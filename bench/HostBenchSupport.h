#pragma once
// What the benchmarks of the resident host as a process share: its machine,
// its start and end, posts to its event window, its private memory, the
// launcher window on the desktop and the screen as the host draws it.
#include "bench/BenchApplication.h"
#include "bench/BenchSupport.h"
#include "core/base/EventIds.h"
#include "platform/Desktop.h"
#include "platform/FileUtil.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace KxBench {

inline constexpr int kLauncherId = 12;
inline constexpr const char* kHostSettingsKey = "SOFTWARE\\Ovrin\\KX";

// A server on loopback without a news feed: every request answers 404.
// Kept for the life of the program.
inline const KxTest::TestHttpServer& NewsServer()
{
    static KxTest::TestHttpServer server;
    return server;
}

// Makes the machine current with the host's preload delay (-1: mode 2,
// nothing preloaded). The host's news feed asks the loopback server, not the
// maker's, whose name would be looked up in the DNS.
inline void UseHostMachine(const BenchMachine& machine, int preloadDelay)
{
    machine.Use();
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostSettingsKey, "PreloadDelay",
                                 Platform::RegValue::Dword(static_cast<std::uint32_t>(preloadDelay)));
    Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostSettingsKey, "KX_NewsFeed_Server",
                                 Platform::RegValue::String(NewsServer().BaseUrl()));
}

// The launcher's benchmark mode: pages open without fly-in or fade.
inline void SetBenchmarkMode(bool on)
{
    if (on)
        Platform::Registry::SetValue(Platform::Hive::CurrentUser, kHostSettingsKey, "Benchmark",
                                     Platform::RegValue::String("true"));
    else
        Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kHostSettingsKey, "Benchmark");
}

// False, with the benchmark skipped, when there is no X server (DISPLAY).
inline bool HasDisplay(benchmark::State& state)
{
    if (std::getenv("DISPLAY"))
        return true;
    state.SkipWithError("no X server (DISPLAY)");
    return false;
}

// The launcher window's desktop entry: 1 shown, 0 hidden, -1 none.
inline int LauncherVisibility()
{
    for (const auto& window : Platform::EnumWindows()) {
        auto id = window.properties.find("UIComponentId");
        if (id != window.properties.end() && id->second == kLauncherId)
            return window.visible ? 1 : 0;
    }
    return -1;
}

// Polls the condition every 200 microseconds for at most the time given.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline bool WaitForLauncher(int visibility)
{
    return WaitFor([visibility] { return LauncherVisibility() == visibility; });
}

// Waits until the host's hidden preload window has been shown and has hidden
// itself again (3 seconds after its first paint), and then for the renderer
// to let go of what it drew; false when it never came and went.
inline bool WaitForPreloadWindowGone(int pid)
{
    const auto state = [pid] {
        for (const auto& window : Platform::EnumWindows())
            if (window.processId == pid && window.className == "HiddenPreloadWindow")
                return window.visible ? 1 : 0;
        return -1;
    };
    if (!WaitFor([&] { return state() != -1; }) || !WaitFor([&] { return state() == 0; }))
        return false;
    // The release and the trim after it run on the UI thread at its next turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

inline bool PostToHost(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    auto window = Platform::FindWindow("KXEventWindowClass");
    return window && Platform::PostMessage(*window, message, wParam, lParam);
}

// Starts "sorvek atlogon" and waits for its ready event; the process id, or 0.
inline int StartHostAndWaitReady(std::unique_ptr<Platform::NamedEvent>& ready)
{
    ready = Platform::NamedEvent::Create("sorvekready");
    if (!ready)
        return 0;
    auto pid = Platform::StartProcess(Platform::ProgramDir() / "sorvek", {"atlogon"}, false);
    if (!pid || !ready->Wait(30000))
        return 0;
    return *pid;
}

inline void StopHost(int pid)
{
    if (auto window = Platform::FindWindow("KXEventWindowClass"))
        Platform::PostMessage(*window, WMKX_EXIT, 0, 0);
    Platform::WaitProcess(pid, 30000);
}

// The sum of the named fields of another process's smaps_rollup, in bytes.
inline std::uint64_t SmapsBytesOf(int pid, std::initializer_list<std::string_view> fields)
{
    auto text = Platform::ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!text)
        return 0;
    std::istringstream in(*text);
    std::string key;
    std::uint64_t kb = 0, total = 0;
    std::string unit;
    while (in >> key) {
        if (std::find(fields.begin(), fields.end(), key) != fields.end()) {
            in >> kb >> unit;
            total += kb * 1024;
        } else {
            in.ignore(1 << 16, '\n');
        }
    }
    return total;
}

// Private resident memory of another process, as the host measures its own.
// Library pages that no other process maps count as private, so the figure
// moves with what else runs on the machine.
inline std::uint64_t PrivateBytesOf(int pid)
{
    return SmapsBytesOf(pid, {"Private_Clean:", "Private_Dirty:"});
}

// The memory of another process as its user sees it: its resident set (RSS),
// what ps and top show and what Windows calls a process's working set, every
// page it has in memory, its libraries' included. Unlike the private figure
// above it does not change with what else runs, since a page counts whether
// or not another process maps it too.
inline std::uint64_t ResidentBytesOf(int pid)
{
    return SmapsBytesOf(pid, {"Rss:"});
}

// Its share of the machine's memory (PSS): its private pages, and each page
// it shares divided by the number of processes that map it; smaller the more
// the machine's other programs share its libraries.
inline std::uint64_t ProportionalBytesOf(int pid)
{
    return SmapsBytesOf(pid, {"Pss:"});
}

// The screen as this process sees it (the host draws on the same X server).
inline QScreen* Screen()
{
    GuiApplication();
    return QGuiApplication::primaryScreen();
}

// The colour of one pixel of the launcher's home layout, given relative to
// the window's top left corner (the launcher opens in the centre at 1000 x 480).
inline QColor LauncherPixel(int x, int y)
{
    QScreen* screen = Screen();
    const QRect desktop = screen->geometry();
    const QPoint point(desktop.center().x() - 500 + x, desktop.center().y() - 240 + y);
    return screen->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Whether the banner's red shows at a point of the launcher's home layout,
// left of the logo: the preference panel covers it with its dark page.
inline bool BannerShows()
{
    const QColor colour = LauncherPixel(60, 200);
    return colour.red() > 100 && colour.green() < 80 && colour.blue() < 80;
}

inline bool WaitForBanner(bool shown)
{
    return WaitFor([shown] { return BannerShows() == shown; });
}

} // namespace KxBench
