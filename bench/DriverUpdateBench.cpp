// The driver update: a check on request until its answer, against a server
// on loopback and against a refused connection; version comparisons; the
// installer's answer until its announcement.
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/DriverUpdateXml.h"
#include "areas/home/runtime/ManifestPackage.h"
#include "bench/BenchSupport.h"
#include "core/base/EventIds.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "platform/DriverLibrary.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "tests/support/TestHttpServer.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Host writes the server address under this key of the local-machine hive before it initializes
// the runtime, so each benchmark chooses its server by the string it gives Host.
constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
// Carries no data of its own: it first probes whether the loop takes events, then makes the loop
// run the function handed to OnLoop.
constexpr std::uint32_t kCallEvent = 0x9F21;

// A host's loop with the driver-update runtime on it, the library bound, and
// the server the machine names; counts the answers the runtime posts.
class Host {
public:
    // The order matters: the server address is in the registry before the runtime initializes, the
    // library directory is set before the load, and the answer handler is registered before the
    // loop starts, so that no answer goes uncounted.
    explicit Host(const std::string& server)
    {
        Platform::Registry::SetValue(Platform::Hive::LocalMachine, kHostKey, "KX_DriverUpdate_Server",
                                     Platform::RegValue::String(server));
        Platform::SetDriverLibraryDirectory(Platform::ProgramDir());
        ok_ = VyxApi::Load();
        events_ = ServiceLocator::GetEventManager();
        events_->RegisterEventHandler(ComponentId::Utilities, KX_EVENT_DRIVER_RESPONSE, &Host::OnAnswer, this);
        loop_ = std::thread([this] { events_->Run(); });
        // Posting fails until the new thread's loop takes events, so this retries until one is
        // accepted. No handler for the event is registered yet at this point.
        while (!events_->PostEvent(kCallEvent, 0, 0))
            std::this_thread::yield();
        // Initialize runs on the loop's thread and is skipped when the library did not load; Ok()
        // is true only if both succeeded.
        OnLoop([this] { ok_ = ok_ && runtime_.Initialize() == 0; });
    }
    // The runtime is destroyed on the loop's thread, so the loop must still be running then. Only
    // after the exit event and the join are the services and the library released, when no handler
    // can be using them any more.
    ~Host()
    {
        OnLoop([this] { runtime_.Destroy(); });
        events_->PostEvent(WMKX_EXIT, 0, 0);
        loop_.join();
        ServiceLocator::DestroyAll();
        VyxApi::Unload();
    }
    bool Ok() const { return ok_; }
    Core::EventManager* Events() { return events_; }

    // Posts an event (or runs send) and waits for the next answer.
    void PostAndWait(std::uint32_t id, Platform::WParam wParam)
    {
        // The count is taken before posting, because the answer may arrive before Wait begins.
        // With 4 answers before and 5 by then, Wait returns at once instead of waiting for a
        // sixth.
        const int before = answers_;
        events_->PostEvent(id, wParam, 0);
        Wait(before);
    }
    // Has no time limit, so it must follow a request that gets an answer, a failed check included.
    void Wait(int before)
    {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [&] { return answers_ > before; });
    }
    int Answers() const { return answers_; }

private:
    static int OnAnswer(const EventArgs* args)
    {
        auto* self = static_cast<Host*>(args->context);
        {
            // Although the count is atomic, it is raised under the mutex so that the waiter cannot
            // miss the notification between testing the count and falling asleep.
            std::lock_guard lock(self->mutex_);
            ++self->answers_;
        }
        self->answered_.notify_all();
        return 0;
    }
    // Runs fn on the loop's thread and returns when it has finished. It must be called from
    // another thread: on the loop's own it would wait for an event that cannot be handled
    // meanwhile.
    void OnLoop(std::function<void()> fn)
    {
        std::atomic<bool> done{false};
        struct Call {
            std::function<void()>* fn;
            std::atomic<bool>* done;
        } call{&fn, &done};
        const EventHandler run = [](const EventArgs* args) {
            auto* c = static_cast<Call*>(args->context);
            // The constructor's probe may still be queued when this handler is registered, so the
            // handler can be called twice for one OnLoop; the flag lets fn run only once.
            if (!*c->done) {
                (*c->fn)();
                *c->done = true;
            }
            return 0;
        };
        events_->RegisterEventHandler(ComponentId::Utilities, kCallEvent, run, &call);
        events_->PostEvent(kCallEvent, 0, 0);
        while (!done)
            std::this_thread::yield();
        // The registration points to call on this stack frame, so it is removed before returning.
        events_->UnregisterEventHandler(ComponentId::Utilities, kCallEvent, &call);
    }

    KxBench::BenchMachine machine_;
    bool ok_ = false;
    Core::EventManager* events_ = nullptr;
    Runtime::DriverUpdate runtime_;
    std::thread loop_;
    std::mutex mutex_;
    std::condition_variable answered_;
    // Atomic because PostAndWait and Answers read it without the mutex.
    std::atomic<int> answers_{0};
};

void MeasureChecks(benchmark::State& state, Host& host)
{
    if (!host.Ok()) {
        state.SkipWithError("the display-control library is not beside the program");
        return;
    }
    for (auto _ : state) {
        const std::int64_t start = KxBench::MonotonicNs();
        host.PostAndWait(KX_EVENT_CHECK_DRIVER_UPDATE, 1);
        // The iteration time is given in seconds: 5,000,000 ns become 0.005, reported as 5 ms.
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - start) / 1e9);
    }
}

// Goal: under 50 ms from the request to the answer.
void BM_DriverUpdateCheckOnLoopback(benchmark::State& state)
{
    KxTest::TestHttpServer server;
    std::string error;
    const std::string manifest = "<manifest><packages version=\"99.1.1-990101a\" releasenotes=\"http://n/w\"/></manifest>";
    server.Route("/drivers/tolvmanifestxml/TolvManifest.exe",
                 KxTest::Reply(200, *Runtime::ManifestPackage::Pack({{"tolvmanifest.xml", manifest}}, &error)));
    // Declared after the server, so the host is torn down first and the server outlasts each
    // check.
    Host host(server.BaseUrl());
    MeasureChecks(state, host);
}
BENCHMARK(BM_DriverUpdateCheckOnLoopback)->UseManualTime()->Unit(benchmark::kMillisecond);

// Goal: under 20 ms from the request to the answer.
void BM_DriverUpdateCheckRefusedConnection(benchmark::State& state)
{
    int port = 0;
    {
        // The server lives only long enough to obtain a port number; once it is gone nothing
        // listens there, and connections are refused.
        KxTest::TestHttpServer closed;
        port = closed.Port();
    }
    Host host("http://127.0.0.1:" + std::to_string(port));
    MeasureChecks(state, host);
}
BENCHMARK(BM_DriverUpdateCheckRefusedConnection)->UseManualTime()->Unit(benchmark::kMillisecond);

// Goal: 10^6 comparisons in under 1 s.
void BM_DriverVersionComparisons(benchmark::State& state)
{
    // The pairs differ in the build suffix, in 9 against 10 (which plain text order would
    // reverse), in having a suffix at all, and in the first number against a larger second one.
    const QString pairs[][2] = {
        {"16.1.2-160112a-299318C", "16.1.2-160113a-299318C"},
        {"16.9", "16.10"},
        {"23.11.1", "23.12.1-231205a"},
        {"15.30", "16.1"},
    };
    for (auto _ : state) {
        int newer = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            const auto& pair = pairs[i % 4];
            newer += Runtime::DriverUpdate::StartComparingBuild(pair[0], pair[1]);
        }
        // Keeps the compiler from dropping the comparisons. As an iteration makes a million of
        // them, its milliseconds read as nanoseconds per comparison.
        benchmark::DoNotOptimize(newer);
    }
}
BENCHMARK(BM_DriverVersionComparisons)->Unit(benchmark::kMillisecond);

// Manifests as a hostile server may send inside a package (at most 1 MiB):
// arg 0, a "packages" element of 80,000 attributes, the time until it is
// refused; arg 1, the most that is read, elements of 32 attributes each
// filling 1 MiB with the "packages" element last, the time to read it.
void BM_DriverManifestOfManyAttributes(benchmark::State& state)
{
    QByteArray xml = "<manifest>";
    if (state.range(0) == 0) {
        xml += "<packages version=\"99.1.1\"";
        for (int i = 0; i < 80'000; ++i)
            xml += " a" + QByteArray::number(i) + "=\"\"";
        xml += "/>";
    } else {
        QByteArray element = "<x";
        for (int i = 0; i < Runtime::MaxAttributesPerElement; ++i)
            element += " a" + QByteArray::number(i) + "=\"\"";
        element += "/>";
        // The 64 bytes held back leave room for the closing "packages" element and end tag, 39
        // bytes together, so the whole stays under 1 MiB.
        while (xml.size() + element.size() < 1024 * 1024 - 64)
            xml += element;
        xml += "<packages version=\"99.1.1\"/>";
    }
    xml += "</manifest>";
    bool usable = false;
    for (auto _ : state) {
        QString error;
        usable = Runtime::ReadManifest(xml, &error).has_value();
        benchmark::DoNotOptimize(usable);
    }
    state.counters["manifest_KiB"] = static_cast<double>(xml.size()) / 1024;
    state.counters["usable"] = usable;
}
BENCHMARK(BM_DriverManifestOfManyAttributes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Goal: under 10 ms from the installer's data block to the announcement.
void BM_DriverUpdateInstallerAnswer(benchmark::State& state)
{
    Host host("http://127.0.0.1:9");
    const std::u16string answer =
        u"<DriverUpdate><Available>True</Available><BuidInfo Name=\"WHQL\"><HasUpdate>True</HasUpdate>"
        u"<Version>99.1.1</Version><ReleaseNotes>http://n/w</ReleaseNotes></BuidInfo></DriverUpdate>";
    // The size is in bytes and includes the terminating null: two per UTF-16 unit, so a text of 2
    // units would give 6.
    const auto bytes = static_cast<std::uint32_t>((answer.size() + 1) * 2);
    for (auto _ : state) {
        const std::int64_t start = KxBench::MonotonicNs();
        // Read before sending, since the answer may already be counted when SendData returns.
        const int before = host.Answers();
        Platform::SendData(host.Events()->GetEventWindow(), KX_EVENT_DRIVER_UPDATE, answer.c_str(), bytes);
        host.Wait(before);
        state.SetIterationTime(static_cast<double>(KxBench::MonotonicNs() - start) / 1e9);
    }
}
BENCHMARK(BM_DriverUpdateInstallerAnswer)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
