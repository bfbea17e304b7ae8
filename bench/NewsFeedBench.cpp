// The news feed on loopback: a first run of 100 items with 200 pictures, an
// unchanged run, the working set over runs with large pictures, a cached
// picture through the banner's provider, and an Unload during a download.
#include "areas/home/pages/NewsFeedImageProvider.h"
#include "areas/home/runtime/NewsFeedDownloadManager.h"
#include "bench/BenchApplication.h"
#include "bench/BenchSupport.h"
#include "core/base/ServiceLocator.h"
#include "core/host/Preferences.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "tests/support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr const char* kFeedPath = "/qorrads/qorrad-244.json";
// Last-Modified values that decide whether a later run downloads. Files stored by an earlier run
// are newer than kPast, so the feed counts as unchanged; kFuture is later than any stored file, so
// each run takes the feed as new.
constexpr const char* kPast = "Wed, 01 Jan 2020 00:00:00 GMT";
constexpr const char* kFuture = "Fri, 01 Jan 2100 00:00:00 GMT";

// One flat colour compresses to a small file, so these pictures cost little to send, yet 1280 x
// 720 still decodes to about 3.7 MB at 4 bytes a pixel.
std::string Png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A server with a feed of count items, each with a logo and a background.
class FeedServer {
public:
    // Feed entries hold absolute addresses while routes are bare paths: item 7 is listed as
    // BaseUrl() + "/p/7-l.png" and routed as "/p/7-l.png". The registry value points the feed code
    // at this server, so construct it after the BenchMachine and before the first run.
    FeedServer(int count, const std::string& background, const char* lastModified)
    {
        QJsonArray items;
        const std::string logo = Png(64, 32);
        for (int i = 0; i < count; ++i) {
            const QString id = QString::number(i);
            const QString base = QString::fromStdString(server_.BaseUrl()) + "/p/" + id;
            items.append(QJsonObject{{"id", id},
                                     {"tag", "velar"},
                                     {"expires", "12/31/2099 23:59"},
                                     {"title", "News " + id},
                                     {"lnk", "https://example.com/" + id},
                                     {"logo_img", base + "-l.png"},
                                     {"background_img", base + "-b.png"}});
            server_.Route("/p/" + id.toStdString() + "-l.png", KxTest::Reply(200, logo));
            server_.Route("/p/" + id.toStdString() + "-b.png", KxTest::Reply(200, background));
        }
        feed_ = QJsonDocument(items).toJson().toStdString();
        SetLastModified(lastModified);
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX", "KX_NewsFeed_Server",
                                     Platform::RegValue::String(server_.BaseUrl()));
    }
    // Routes the same body again under another time, which is why feed_ is kept.
    void SetLastModified(const char* time) { server_.Route(kFeedPath, KxTest::Reply(200, feed_, {{"Last-Modified", time}})); }
    KxTest::TestHttpServer& Server() { return server_; }
    // Counts GETs since the server started, leaving out requests by other methods. The total is
    // never reset, so callers compare two readings.
    int Gets() const
    {
        int gets = 0;
        for (const auto& request : server_.Requests())
            gets += request.method == "GET";
        return gets;
    }

private:
    KxTest::TestHttpServer server_;
    std::string feed_;
};

// Blocks until the run's thread has ended, so a timed call covers the whole run and the manager
// can be started again.
void RunOnce(Runtime::NewsFeedDownloadManager& manager)
{
    manager.StartRun();
    manager.wait();
}

std::unique_ptr<Runtime::NewsFeedDownloadManager> NewManager()
{
    return std::make_unique<Runtime::NewsFeedDownloadManager>(true, [] { return QDateTime::currentDateTimeUtc(); });
}

// Asks the service locator for the data folder, so call it before DestroyAll.
void RemoveFeedFolder()
{
    QDir(Runtime::NewsFeedFiles::Root(ServiceLocator::GetPreferences()->GetLocalDataFolder())).removeRecursively();
}

void BM_NewsFeedFirstRun(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    FeedServer server(100, Png(1280, 720), kPast);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, only the first iteration would be a first run; later ones would find the
        // feed and pictures on disk.
        RemoveFeedFolder();
        auto manager = NewManager();
        state.ResumeTiming();
        RunOnce(*manager);
    }
    ServiceLocator::DestroyAll();
}
BENCHMARK(BM_NewsFeedFirstRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewsFeedUnchangedRun(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    FeedServer server(100, Png(1280, 720), kPast);
    auto manager = NewManager();
    RunOnce(*manager);
    const int getsBefore = server.Gets();
    for (auto _ : state)
        RunOnce(*manager);
    // The total over all iterations, not per run; the filling run above is excluded.
    state.counters["gets"] = server.Gets() - getsBefore;
    // The manager goes before the services; left to the end of the scope, it would outlive them.
    manager.reset();
    ServiceLocator::DestroyAll();
}
BENCHMARK(BM_NewsFeedUnchangedRun)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NewsFeedWorkingSetOverRuns(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    // Pictures of about 1 MB that do not compress.
    std::string large(1000 * 1000, '\0');
    // Keeps bits 13 to 20 of each product, so neighbouring bytes differ widely: indices 0, 1 and 2
    // give 0, 187 and 119.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    FeedServer server(100, large, kFuture);
    auto manager = NewManager();
    RunOnce(*manager); // the first run sets up what stays
    // Freed memory of the server's threads goes back first: only what the
    // feed keeps counts.
    malloc_trim(0);
    const std::uint64_t before = Platform::PrivateWorkingSetBytes();
    for (auto _ : state)
        for (int run = 0; run < 10; ++run)
            RunOnce(*manager); // each run a newer feed: every picture again
    // Trimmed as before the first reading, so that freed but unreturned heap does not count as
    // growth. Were each run's pictures kept, ten runs would add about 1000 MB.
    malloc_trim(0);
    // Converted before subtracting: the readings are unsigned, and a shrunken working set would
    // wrap instead of giving a negative growth.
    state.counters["growthMB"] =
        (static_cast<double>(Platform::PrivateWorkingSetBytes()) - static_cast<double>(before)) / 1e6;
    manager.reset();
    ServiceLocator::DestroyAll();
}
BENCHMARK(BM_NewsFeedWorkingSetOverRuns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NewsFeedProviderCachedPicture(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    KxBench::GuiApplication(); // pixmaps need one; the host's benchmarks share it
    const QString folder =
        Runtime::NewsFeedFiles::ImageFolder(ServiceLocator::GetPreferences()->GetLocalDataFolder(), "244");
    // QImage::save creates no folders, so the path must exist first.
    QDir().mkpath(folder);
    QImage image(1280, 720, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    image.save(folder + "KX_LARGE_IMAGE_a.png");
    UI_NewsFeed::NewsFeedImageProvider provider;
    for (auto _ : state) {
        QSize size;
        // The invalid QSize() asks for no particular size, and DoNotOptimize keeps the unused
        // result from being dropped.
        benchmark::DoNotOptimize(provider.requestPixmap(folder + "KX_LARGE_IMAGE_a.png", &size, QSize()));
    }
    ServiceLocator::DestroyAll();
}
BENCHMARK(BM_NewsFeedProviderCachedPicture)->Unit(benchmark::kMillisecond);

void BM_NewsFeedUnloadDuringDownload(benchmark::State& state)
{
    KxBench::BenchMachine machine;
    FeedServer server(1, Png(64, 32), kPast);
    KxTest::HttpRoute stalled = KxTest::Reply(200, Png(64, 32));
    stalled.stallAfterHeaders = true;
    // Replaces the route the constructor set, so the background's headers arrive but its body does
    // not, holding the run in mid-download.
    server.Server().Route("/p/0-b.png", stalled);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveFeedFolder();
        auto manager = NewManager();
        // The server outlives the iterations, so the wait is relative: the second iteration starts
        // at 3 and waits for 6. It relies on the emptied folder, since a run that skipped a
        // download would never reach the count.
        const int before = server.Gets();
        manager->StartRun();
        while (server.Gets() < before + 3) // the feed, the logo, the stalled background
            std::this_thread::yield();
        state.ResumeTiming();
        // The stop must come before the wait, which would otherwise block on the stalled
        // background. The time measured is how long the run takes to give up.
        manager->RequestStop();
        manager->wait();
    }
    ServiceLocator::DestroyAll();
}
BENCHMARK(BM_NewsFeedUnloadDuringDownload)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
