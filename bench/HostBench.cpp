// The resident host as a process: from its start to the "sorvekready" event
// without preloading (PreloadDelay -1), and its working set once it idles
// without any user interface; its log and working set under a flood of
// events it does not handle, posted by another process; the launcher's show, from the request
// posted by another process to the window shown on the desktop, with the
// window preloaded and cold, and the working set with the launcher preloaded;
// a preference page, from the request to the page drawn on the screen; the
// written memory with the launcher preloaded and over a tour of every page;
// how often an idle host with its launcher shown wakes up (goal: never).
// The user-interface benchmarks need an X server (make bench starts one).
#include "areas/home/runtime/DriverUpdate.h"
#include "bench/HostBenchSupport.h"
#include "platform/FileUtil.h"
#include "platform/NamedEvent.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KxBench;

// A machine root of its own, removed at exit; mode 2 (nothing preloaded)
// unless told.
void UseHostBenchMachine(int preloadDelay = -1)
{
    static BenchMachine machine;
    UseHostMachine(machine, preloadDelay);
}

// The written part of its private memory alone: heap and stacks, whatever
// else runs.
std::uint64_t PrivateDirtyBytesOf(int pid)
{
    return SmapsBytesOf(pid, {"Private_Dirty:"});
}

void BM_HostStartToReady(benchmark::State& state)
{
    UseHostBenchMachine();
    for (auto _ : state) {
        std::unique_ptr<Platform::NamedEvent> ready;
        const auto start = std::chrono::steady_clock::now();
        const int pid = StartHostAndWaitReady(ready);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        StopHost(pid);
    }
}
BENCHMARK(BM_HostStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Starts a host, lets it settle, and reports its working set: its resident
// set (ResidentBytesOf), with its share of the machine's memory and the pages
// it wrote, which are its own whatever else runs; the time measured is that
// of the last iteration's measurement only.
void MeasureIdleWorkingSet(benchmark::State& state, int settleMs)
{
    std::uint64_t resident = 0, proportional = 0, written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        resident = ResidentBytesOf(pid);
        proportional = ProportionalBytesOf(pid);
        written = PrivateDirtyBytesOf(pid);
        StopHost(pid);
        state.ResumeTiming();
    }
    state.counters["rss_MB"] = static_cast<double>(resident) / 1e6;
    state.counters["pss_MB"] = static_cast<double>(proportional) / 1e6;
    state.counters["dirty_MB"] = static_cast<double>(written) / 1e6;
}

void BM_HostIdleWorkingSet(benchmark::State& state)
{
    UseHostBenchMachine();
    // Let the start-up settle before measuring the idle host.
    MeasureIdleWorkingSet(state, 500);
}
BENCHMARK(BM_HostIdleWorkingSet)->Iterations(3)->Unit(benchmark::kMillisecond);

// No part of the host subscribes to these ids.
constexpr std::uint32_t kUnhandledEvent = 0xC100;
constexpr std::uint32_t kFloodEndEvent = 0xC1FF;
constexpr const char* kLogKey = "SOFTWARE\\Ovrin\\KX\\LOG";

std::filesystem::path LogFolder()
{
    return Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
}

// The log files of the host, oldest first; the folder holds the news
// feed's folders too.
std::vector<std::filesystem::path> LogFiles()
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), error))
        if (entry.is_regular_file(error) && entry.path().filename().string().starts_with("kxlog"))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Waits until the newest log file holds the text.
bool WaitForLogLine(const std::string& text, int timeoutMs = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto files = LogFiles();
        if (!files.empty()) {
            const auto content = Platform::ReadFile(files.back());
            if (content && content->find(text) != std::string::npos)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The host with its log on (every component, every priority, to the file)
// gets 100,000 events it does not handle from another process, of one id
// (a flood of one line) or of two alternating ids (the file's size limit at
// work); then one more of another id, whose log line ends the measurement.
// Reported: the host's private working set before and after (and its
// written part alone), the log files once the host has ended, the largest of
// them and their total size.
void BM_HostFloodedWithUnhandledEvents(benchmark::State& state)
{
    constexpr int kEvents = 100'000;
    UseHostBenchMachine();
    Platform::Registry::SetValue(Platform::Hive::CurrentUser, kLogKey, "log_enabled", Platform::RegValue::Dword(1));
    char floodEnd[80];
    std::snprintf(floodEnd, sizeof floodEnd, "Event %#x (%u) has no handler; dropped", kFloodEndEvent, kFloodEndEvent);
    std::uint64_t before = 0, after = 0, dirtyBefore = 0, dirtyAfter = 0;
    for (auto _ : state) {
        std::error_code error;
        std::filesystem::remove_all(LogFolder(), error);
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        auto window = Platform::FindWindow("KXEventWindowClass");
        if (pid == 0 || !window) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        before = PrivateBytesOf(pid);
        dirtyBefore = PrivateDirtyBytesOf(pid);
        const auto start = std::chrono::steady_clock::now();
        const bool flooded = KxBench::RunPeer({"post", std::to_string(*window), std::to_string(kUnhandledEvent),
                                               std::to_string(kEvents), std::to_string(state.range(0))}) == 0 &&
                             PostToHost(kFloodEndEvent, 0, 0) && WaitForLogLine(floodEnd);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        after = PrivateBytesOf(pid);
        dirtyAfter = PrivateDirtyBytesOf(pid);
        StopHost(pid);
        if (!flooded) {
            state.SkipWithError("the flood did not reach the log");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    Platform::Registry::DeleteValue(Platform::Hive::CurrentUser, kLogKey, "log_enabled");

    std::uintmax_t total = 0, largest = 0;
    const auto files = LogFiles();
    for (const auto& file : files) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error)
            continue;
        total += size;
        largest = std::max(largest, size);
    }
    state.counters["private_MB_before"] = static_cast<double>(before) / 1e6;
    state.counters["private_MB_after"] = static_cast<double>(after) / 1e6;
    state.counters["dirty_MB_before"] = static_cast<double>(dirtyBefore) / 1e6;
    state.counters["dirty_MB_after"] = static_cast<double>(dirtyAfter) / 1e6;
    state.counters["log_files"] = static_cast<double>(files.size());
    state.counters["log_largest_MB"] = static_cast<double>(largest) / 1e6;
    state.counters["log_total_MB"] = static_cast<double>(total) / 1e6;
}
BENCHMARK(BM_HostFloodedWithUnhandledEvents)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Shows the launcher and takes the time from the post to its window shown
// as the iteration's; false, with the error set, when it was not shown.
bool TimeShow(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    if (!PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1)) {
        state.SkipWithError("the launcher was not shown");
        return false;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

// From WMKX_SHOW posted by this process to the launcher window shown on the
// desktop, the window preloaded (PreloadDelay 0); hidden again between shows.
void BM_ShowPreloadedLauncher(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(0);
    std::unique_ptr<Platform::NamedEvent> ready;
    const int pid = StartHostAndWaitReady(ready);
    if (pid == 0 || !WaitForLauncher(0)) {
        state.SkipWithError("the host did not preload the launcher");
        return;
    }
    for (auto _ : state) {
        if (!TimeShow(state))
            break;
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
    }
    StopHost(pid);
}
BENCHMARK(BM_ShowPreloadedLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// An installer answer of builds of the given count, as the installer sends
// it: UTF-16 text with its NUL.
std::u16string InstallerAnswer(std::size_t builds)
{
    std::u16string answer = u"<DriverUpdate><Available>True</Available>";
    for (std::size_t i = 0; i < builds; ++i) {
        const std::string version = "99.1." + std::to_string(i);
        answer += u"<BuidInfo Name=\"WHQL\"><HasUpdate>True</HasUpdate><Version>" +
                  std::u16string(version.begin(), version.end()) + u"</Version></BuidInfo>";
    }
    return answer + u"</DriverUpdate>";
}

// The host after an installer answer of many builds: sent to the running
// host with the launcher preloaded, then the launcher shown with its
// driver-update page and hidden again, each time. The time is that of the
// show after the answer; besides it, the host's resident memory before the
// answer and after the shows, and the builds sent. Arg 0: 2,150 builds (as
// an installer that lists every build it knows); 1: the largest answer the
// host takes, filled with builds.
void BM_HostShowAfterALargeInstallerAnswer(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    std::size_t builds = 2150;
    if (state.range(0) == 1)
        while ((InstallerAnswer(builds).size() + 1) * 2 > Runtime::DriverUpdate::MaxAnswerBytes)
            builds -= 10;
    const std::u16string answer = InstallerAnswer(builds);
    UseHostBenchMachine(0);
    std::unique_ptr<Platform::NamedEvent> ready;
    const int pid = StartHostAndWaitReady(ready);
    auto events = Platform::FindWindow("KXEventWindowClass");
    if (pid == 0 || !events || !WaitForLauncher(0)) {
        state.SkipWithError("the host did not preload the launcher");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::uint64_t before = ResidentBytesOf(pid);
    Platform::SendData(*events, KX_EVENT_DRIVER_UPDATE, answer.c_str(),
                       static_cast<std::uint32_t>((answer.size() + 1) * 2), 0, 30000);
    for (auto _ : state) {
        if (!TimeShow(state))
            break;
        PostToHost(KX_EVENT_LAUNCHER_SECTION, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PostToHost(KX_EVENT_LAUNCHER_SECTION, 0, 0);
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
    }
    state.counters["builds_sent"] = static_cast<double>(builds);
    state.counters["resident_MB_before"] = static_cast<double>(before) / 1e6;
    state.counters["resident_MB_after"] = static_cast<double>(ResidentBytesOf(pid)) / 1e6;
    StopHost(pid);
}
BENCHMARK(BM_HostShowAfterALargeInstallerAnswer)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same with nothing preloaded (PreloadDelay -1): the show starts the UI
// thread, builds the launcher window and shows it. A new host each time.
void BM_ShowColdLauncher(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(-1);
    for (auto _ : state) {
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0) {
            state.SkipWithError("the host did not become ready");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool shown = PostToHost(WMKX_SHOW, kLauncherId, 0) && WaitForLauncher(1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        StopHost(pid);
        if (!shown) {
            state.SkipWithError("the launcher was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_ShowColdLauncher)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The working set of an idle host whose launcher is preloaded (and hidden),
// after the hidden preload window has hidden itself.
void BM_HostWorkingSetWithLauncherPreloaded(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(0);
    // The hidden preload window hides itself after 3 seconds.
    MeasureIdleWorkingSet(state, 4000);
}
BENCHMARK(BM_HostWorkingSetWithLauncherPreloaded)->Iterations(2)->Unit(benchmark::kMillisecond);

// From the preferences page asked for by another process (0x8082, page 2) to
// the page drawn over the banner, in benchmark mode (no fly-in or fade); the
// page closed again (page 0) between two.
void BM_OpenPreferencesPage(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(0);
    SetBenchmarkMode(true);
    std::unique_ptr<Platform::NamedEvent> ready;
    const int pid = StartHostAndWaitReady(ready);
    if (pid == 0 || !WaitForLauncher(0) || !PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1) ||
        !WaitForBanner(true)) {
        state.SkipWithError("the launcher was not shown");
        StopHost(pid);
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!PostToHost(KX_EVENT_LAUNCHER_SECTION, 2, 0) || !WaitForBanner(false)) {
            state.SkipWithError("the preferences page was not drawn");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        PostToHost(KX_EVENT_LAUNCHER_SECTION, 0, 0);
        WaitForBanner(true);
    }
    StopHost(pid);
    SetBenchmarkMode(false);
}
BENCHMARK(BM_OpenPreferencesPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Shows what the request asks for from the home page, in benchmark mode, and
// waits until it covers the banner and has had time to draw; then back home.
// False when it never covered the banner (a page the machine does not offer).
bool TourStep(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
{
    if (!PostToHost(message, wParam, lParam) || !WaitFor([] { return !BannerShows(); }, std::chrono::seconds(10)))
        return false;
    // Its pictures, layers and glyphs are drawn within the first frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (message == KX_EVENT_LAUNCHER_SECTION)
        PostToHost(KX_EVENT_LAUNCHER_SECTION, 0, 0);
    else
        PostToHost(WMKX_SHOW, kLauncherId, 0);
    return WaitForBanner(true);
}

// The process's written memory once it has stopped changing: the preload
// window lets go of what it drew on the UI thread's next turns, which take
// longer on a loaded machine. Read every 100 ms until two readings agree
// within 256 KB, for 5 s at the most.
std::uint64_t SettledDirtyBytesOf(int pid)
{
    std::uint64_t last = PrivateDirtyBytesOf(pid);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t now = PrivateDirtyBytesOf(pid);
        const std::uint64_t change = now > last ? now - last : last - now;
        last = now;
        if (change < 256 * 1024)
            break;
    }
    return last;
}

// How long the hidden launcher keeps what it drew for a quick next show
// (KXApplicationWindow::LetGoAfterHiddenMs), and a margin for the release.
constexpr std::chrono::milliseconds kLauncherLetsGoAfter{5000 + 1000};

// The milliseconds from a show request to the launcher's first frame (its
// banner drawn), 0 when it did not show.
double MsToShowLauncher()
{
    const auto start = std::chrono::steady_clock::now();
    if (!PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1) || !WaitForBanner(true))
        return 0;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The host's written memory (Private_Dirty) over a tour of the launcher, the
// launcher preloaded (PreloadDelay 0): once the hidden preload window has
// hidden itself and let go of what it drew (goal: under 60 MB); with the
// launcher shown on its home page; shown again after every page and every footer page was opened in
// turn (gaming, video, quick setup, system, display; driver update,
// preferences, notifications); and hidden after the tour, once what the
// hidden launcher lets go of is gone (such a host never unloads: this is what
// it keeps for good; goal: as preloaded). With it, the time from a show
// request to the launcher's first frame (its banner drawn): right after a
// hide, drawn with what the launcher kept, and after the release, drawn
// anew. A new host each iteration; the figures are the last one's.
void BM_HostDirtyMemoryOverAPageTour(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(0);
    SetBenchmarkMode(true);
    // The application ids of the pages and the footer's page numbers.
    constexpr int kPages[] = {13, 14, 16, 17, 47};
    constexpr int kFooterPages[] = {1, 2, 3};
    std::uint64_t preloaded = 0, home = 0, toured = 0, hidden = 0;
    int shown = 0;
    double shownAtOnceMs = 0, shownAgainMs = 0;
    for (auto _ : state) {
        std::unique_ptr<Platform::NamedEvent> ready;
        const int pid = StartHostAndWaitReady(ready);
        if (pid == 0 || !WaitForLauncher(0) || !WaitForPreloadWindowGone(pid)) {
            state.SkipWithError("the host did not preload the launcher");
            StopHost(pid);
            break;
        }
        preloaded = SettledDirtyBytesOf(pid);
        if (!PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1) || !WaitForBanner(true)) {
            state.SkipWithError("the launcher was not shown");
            StopHost(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        home = PrivateDirtyBytesOf(pid);
        shown = 0;
        for (int page : kPages)
            shown += TourStep(WMKX_SHOW, kLauncherId, page) ? 1 : 0;
        for (int page : kFooterPages)
            shown += TourStep(KX_EVENT_LAUNCHER_SECTION, page, 0) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        toured = PrivateDirtyBytesOf(pid);
        // Hidden and shown again at once, then hidden for good.
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
        shownAtOnceMs = MsToShowLauncher();
        PostToHost(WMKX_HIDE, kLauncherId, 0);
        WaitForLauncher(0);
        std::this_thread::sleep_for(kLauncherLetsGoAfter);
        hidden = SettledDirtyBytesOf(pid);
        shownAgainMs = MsToShowLauncher();
        StopHost(pid);
    }
    SetBenchmarkMode(false);
    state.counters["dirty_MB_preloaded"] = static_cast<double>(preloaded) / 1e6;
    state.counters["dirty_MB_home"] = static_cast<double>(home) / 1e6;
    state.counters["dirty_MB_toured"] = static_cast<double>(toured) / 1e6;
    state.counters["dirty_MB_hidden"] = static_cast<double>(hidden) / 1e6;
    state.counters["pages_shown"] = shown;
    state.counters["ms_shown_at_once_drawn"] = shownAtOnceMs;
    state.counters["ms_shown_again_drawn"] = shownAgainMs;
}
BENCHMARK(BM_HostDirtyMemoryOverAPageTour)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The voluntary context switches of each thread of the process, by thread id.
std::map<std::string, long> ThreadSwitches(int pid)
{
    std::map<std::string, long> switches;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string name;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Name:"))
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.starts_with("voluntary_ctxt_switches:"))
                switches[task.path().filename().string() + " " + name] = std::stol(line.substr(24));
        }
    }
    return switches;
}

// The host with its launcher shown, once it has settled, over 10 s in which
// nothing happens: how often its threads woke up (goal: 0). Threads that
// woke are named on the standard error.
void BM_IdleHostWithLauncherShown(benchmark::State& state)
{
    if (!HasDisplay(state))
        return;
    UseHostBenchMachine(-1);
    SetBenchmarkMode(true);
    std::unique_ptr<Platform::NamedEvent> ready;
    const int pid = StartHostAndWaitReady(ready);
    if (pid == 0 || !PostToHost(WMKX_SHOW, kLauncherId, 0) || !WaitForLauncher(1) || !WaitForBanner(true)) {
        state.SkipWithError("the launcher was not shown");
        StopHost(pid);
        SetBenchmarkMode(false);
        return;
    }
    long wakeups = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto before = ThreadSwitches(pid);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        for (const auto& [thread, count] : ThreadSwitches(pid)) {
            const auto it = before.find(thread);
            const long woke = count - (it == before.end() ? 0 : it->second);
            if (woke > 0)
                std::fprintf(stderr, "  thread %s woke %ld times\n", thread.c_str(), woke);
            wakeups += woke;
        }
    }
    state.counters["wakeups"] = static_cast<double>(wakeups);
    StopHost(pid);
    SetBenchmarkMode(false);
}
BENCHMARK(BM_IdleHostWithLauncherShown)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
