// The driver-update runtime in a host's setting: the service locator's event
// manager running its loop, the stand-in display-control library, and the
// maker's server played by a scripted HTTP server on loopback. Lifecycle
// calls run on the loop's thread, as on the host's main thread; the check
// schedule runs on a test clock and its timer is fired directly.
#include "areas/home/runtime/DriverUpdate.h"
#include "areas/home/runtime/ManifestPackage.h"
#include "core/base/EventIds.h"
#include "core/base/RegistryAccess.h"
#include "core/base/ServiceLocator.h"
#include "core/base/VyxApi.h"
#include "core/host/EventManager.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Window.h"
#include "tests/support/EventLoopCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/VyxTestSupport.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using KxTest::HttpRoute;
using KxTest::WaitUntil;
using Platform::Hive;
using Runtime::DriverUpdate;

constexpr const char* kHostKey = "SOFTWARE\\Ovrin\\KX";
constexpr const char* kInstallerKey = "SOFTWARE\\Brenn Technologies\\Install\\Brenn Korvane Setora";
// The name ends in .exe, but what the tests serve here is a manifest package, which the check
// unpacks and does not run.
constexpr const char* kManifestPath = "/drivers/tolvmanifestxml/TolvManifest.exe";
constexpr std::int64_t kDay = 86400;

// One posted event as a subscriber saw it.
struct Posted {
    std::uint32_t id;
    std::uint64_t wParam;
    std::int64_t lParam;
    bool operator==(const Posted&) const = default;
};

// Used by the test framework to print a failed comparison; std::dec goes back to decimal after the
// id, so the parameters read as they are written in the cases.
std::ostream& operator<<(std::ostream& out, const Posted& p)
{
    return out << std::hex << "0x" << p.id << std::dec << "(" << p.wParam << ", " << p.lParam << ")";
}

// The events the runtime posts, in the order they were dispatched.
class EventRecord {
public:
    // The record passes itself as the handlers' context, so it must outlive the loop that calls
    // them. It has to be subscribed before the runtime starts, or the first events would be
    // missed.
    void Subscribe(Core::EventManager* events)
    {
        for (std::uint32_t id : {KX_EVENT_DRIVER_RESPONSE, KX_EVENT_ULVEK_EVENTID, WMKX_EXIT})
            events->RegisterEventHandler(ComponentId::Utilities, static_cast<int>(id), &EventRecord::Handler, this);
    }
    std::vector<Posted> Events() const
    {
        // Returns a copy made under the lock, because the handler appends on the loop's thread
        // while the test reads on its own.
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Posted> Responses() const
    {
        std::vector<Posted> out;
        // Events() takes and releases the lock itself, so this must not hold it: the mutex is not
        // recursive.
        for (const Posted& p : Events())
            if (p.id == KX_EVENT_DRIVER_RESPONSE)
                out.push_back(p);
        return out;
    }

private:
    static int Handler(const EventArgs* args)
    {
        auto* self = static_cast<EventRecord*>(args->context);
        std::lock_guard lock(self->mutex_);
        self->events_.push_back({args->eventId, args->wParam, args->lParam});
        return 0;
    }
    mutable std::mutex mutex_;
    std::vector<Posted> events_;
};

std::string PackageOf(const std::string& xml)
{
    std::string error;
    // The XML is packed without being looked at, so a malformed manifest can be wrapped in a
    // well-formed package. The result is dereferenced, which requires that Pack accepts it.
    return *Runtime::ManifestPackage::Pack({{"tolvmanifest.xml", xml}}, &error);
}

std::string ManifestOffering(const char* version, const char* beta)
{
    // The release notes are fixed so that the expected lists can be written out. An empty beta
    // string stands for no beta offer, and the list then holds only the WHQL build.
    return std::string("<?xml version=\"1.0\"?><manifest><packages version=\"") + version +
           "\" releasenotes=\"http://notes/whql\" betaversion=\"" + beta +
           "\" betareleasenotes=\"http://notes/beta\"/></manifest>";
}

// A missing field leaves its separator, so a build without release notes ends in a space: [Beta
// 24.2.1 ].
std::string Describe(const std::vector<Runtime::DriverUpdateEntry>& builds)
{
    std::string out;
    for (const auto& b : builds)
        out += "[" + b.buildName.toStdString() + " " + b.version.toStdString() + " " + b.releaseNotes.toStdString() +
               "]";
    return out;
}

void SetMachineValue(const char* key, const char* name, const Platform::RegValue& value)
{
    // ASSERT_TRUE returns from this helper only, not from the test that calls it, and needs a
    // function returning void.
    ASSERT_TRUE(Platform::Registry::SetValue(Hive::LocalMachine, key, name, value));
}

// Changes one fact of system.json: a top-level one, or one of a group.
void SetSystemFact(const QString& name, bool value, const QString& group = {})
{
    const auto path = Platform::MachineRoot() / "system.json";
    // The whole file is read, changed and written back, so the other facts stay as they are. It
    // must already exist, as the result of the read is dereferenced.
    QJsonObject system = QJsonDocument::fromJson(QByteArray::fromStdString(*Platform::ReadFile(path))).object();
    if (group.isEmpty()) {
        system[name] = value;
    } else {
        // toObject returns a copy, so the changed group has to be stored back into the document.
        QJsonObject inner = system[group].toObject();
        inner[name] = value;
        system[group] = inner;
    }
    ASSERT_TRUE(Platform::WriteFileAtomic(path, QJsonDocument(system).toJson().toStdString()));
}

// Each test prepares the temporary machine's registry and the server's routes, then calls Start,
// since settings are read when the runtime is initialised. Checks are asked for by posting events
// from the test's thread; their answers arrive on the loop's thread and are collected in the
// record. An empty OnLoop call serves as a barrier: when it returns, the messages posted before it
// have been handled, and counts taken afterwards are complete for them.
class DriverUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Singletons left by an earlier test would still hold that test's machine, so they go
        // before anything is set up.
        ServiceLocator::DestroyAll();
        VyxTest::UseProgramFolder();
        ASSERT_TRUE(VyxApi::Load());
        // Points the check at the loopback server instead of its usual one.
        SetMachineValue(kHostKey, "KX_DriverUpdate_Server", Platform::RegValue::String(server.BaseUrl()));
        // Short enough for the stalled server's case to end within the test's wait.
        SetMachineValue(kHostKey, "KX_DriverUpdate_TimeoutMs", Platform::RegValue::Dword(1500));
        // The folder without a separator at its end, as the installer may write it.
        SetMachineValue(kInstallerKey, "InstallDir", Platform::RegValue::String(KxTest::BinDir().string()));
    }

    void TearDown() override
    {
        // The runtime and the loop end first, while the library and the singletons they use still
        // exist.
        Stop();
        VyxApi::Unload();
        Platform::SetDriverLibraryDirectory({});
        ServiceLocator::DestroyAll();
    }

    // Starts the host's loop and initialises a runtime on it; its clock reads clockNow.
    void Start()
    {
        // The order matters: the record needs the running event manager, and it subscribes before
        // the runtime exists so that it sees each event the runtime posts.
        loop_ = std::make_unique<VyxTest::RunningEventManager>();
        record.Subscribe(ServiceLocator::GetEventManager());
        runtime_ = std::make_unique<DriverUpdate>();
        // Set before Initialize, so that the schedule is worked out from the test's time and not
        // from the system's.
        runtime_->SetClock([this] { return Clock(); });
        OnLoop([&] { ASSERT_EQ(runtime_->Initialize(), 0); });
        // The runtime's handlers take effect as the loop handles the change
        // that Initialize posted; an answer sent to the window goes before
        // posted events, so it is sent only once they have.
        OnLoop([] {});
    }

    // Destroys the runtime and ends the loop; every singleton goes with it.
    void Stop()
    {
        // Does nothing when the loop is already gone, so TearDown can call it after a test that
        // has stopped by itself. Destroy needs the loop still running, as it is called on the
        // loop's thread.
        if (loop_) {
            OnLoop([&] { runtime_->Destroy(); });
            loop_.reset();
        }
        runtime_.reset();
    }

    // Runs fn on the loop's thread once every message posted before has been handled.
    void OnLoop(const std::function<void()>& fn) { KxTest::RunOnEventLoop(*ServiceLocator::GetEventManager(), fn); }

    // A check as the page asks for one; waits for its one answer.
    Posted RequestCheck()
    {
        // Counted before the request is posted; taken afterwards, the count could already include
        // the answer and the wait would never end well.
        const size_t before = record.Responses().size();
        ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
        EXPECT_TRUE(WaitUntil([&] { return record.Responses().size() > before; }));
        OnLoop([] {}); // an answer posted by mistake after it would be seen by now
        const auto responses = record.Responses();
        // Exactly one answer more: a check that announces twice fails here, whatever the second
        // answer says.
        EXPECT_EQ(responses.size(), before + 1);
        return responses.empty() ? Posted{} : responses.back();
    }

    // Sends the installer's answer to the event window and waits for its announcement.
    void SendBlockAndWait(const std::string& block)
    {
        const size_t before = record.Responses().size();
        ASSERT_TRUE(Platform::SendData(ServiceLocator::GetEventManager()->GetEventWindow(), KX_EVENT_DRIVER_UPDATE,
                                       block.data(), static_cast<std::uint32_t>(block.size()), 0, 20000));
        // The announcement may still be queued when the send returns, so the queue is drained
        // before the answers are counted.
        OnLoop([] {});
        ASSERT_EQ(record.Responses().size(), before + 1);
    }

    // Fires the armed check timer now, as its expiry would.
    void FireCheckTimer()
    {
        OnLoop([] {
            Platform::LResult result = 0;
            // The test does not know which id of the pool the runtime's timer was given, so it
            // dispatches each of them in turn. This goes straight to the handlers without waiting
            // for real time.
            for (std::uint32_t id = KX_EVENT_TIMER_BASE; id < KX_EVENT_TIMER_BASE + KX_EVENT_POOL_SIZE; ++id)
                ServiceLocator::GetEventManager()->DispatchEvent(id, 0, 0, &result);
        });
    }

    bool HasNotification() const
    {
        // Looks at the whole record and not just the latest events, so a notification of an
        // earlier check counts too.
        for (const Posted& p : record.Events())
            if (p == Posted{KX_EVENT_ULVEK_EVENTID, 0, 109})
                return true;
        return false;
    }

    QDateTime Clock() const
    {
        // The loop's thread reads the time while the test's thread may be moving it, hence the
        // lock in both functions.
        std::lock_guard lock(clockMutex_);
        return now_;
    }
    void AdvanceClock(std::int64_t seconds)
    {
        std::lock_guard lock(clockMutex_);
        now_ = now_.addSecs(seconds);
    }

    std::filesystem::path DataFolder() const
    {
        return Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData) / "Ovrin" / "KX";
    }

    // Members are destroyed in reverse order: the runtime before the loop, and both before the
    // record, the server and the machine they work with. Keep this order when adding members.
    KxTest::TempMachine machine;
    KxTest::TestHttpServer server;
    EventRecord record;
    std::unique_ptr<VyxTest::RunningEventManager> loop_;
    std::unique_ptr<DriverUpdate> runtime_;
    mutable std::mutex clockMutex_;
    // The clock stands still until a test moves it, so stored times can be compared as exact text.
    // UTC keeps daylight saving out of the day arithmetic.
    QDateTime now_ = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
};

TEST_F(DriverUpdateTest, EveryCheckEndsWithOneAnswer)
{
    // The installed release of the default machine is 23.11.1.
    const std::string both = PackageOf(ManifestOffering("23.12.1", "24.1.1-240105a"));
    HttpRoute redirectToFile;
    // Following this redirect would read a local file as if it were the download; the check must
    // answer 404 instead.
    redirectToFile.redirectTo = "file:///etc/passwd";
    HttpRoute truncated = KxTest::Reply(200, both);
    truncated.truncateAt = both.size() / 2;
    HttpRoute stalled = KxTest::Reply(200, both);
    // The headers arrive but the body does not, so the check ends only through the timeout of
    // 1,500 ms set in SetUp.
    stalled.stallAfterHeaders = true;
    struct Case {
        const char* what;
        HttpRoute route;
        Posted answer;
        bool notified;
        const char* list;
    };
    // The answers are of three kinds. With lParam 0 the manifest was read, and wParam tells
    // whether something newer is offered. With 404 the download itself failed, whatever the cause,
    // a status of 500 included. With 1 a body arrived but gave no usable offer. A version equal to
    // the installed one is not newer, as the case with only the beta shows.
    const Case cases[] = {
        {"both builds newer", KxTest::Reply(200, both), {KX_EVENT_DRIVER_RESPONSE, 1, 0}, true,
         "[WHQL 23.12.1 http://notes/whql][Beta 24.1.1-240105a http://notes/beta]"},
        {"only the beta newer", KxTest::Reply(200, PackageOf(ManifestOffering("23.11.1", "23.11.2"))),
         {KX_EVENT_DRIVER_RESPONSE, 1, 0}, true, "[Beta 23.11.2 http://notes/beta]"},
        {"nothing newer", KxTest::Reply(200, PackageOf(ManifestOffering("23.11.1", "23.10.9"))),
         {KX_EVENT_DRIVER_RESPONSE, 0, 0}, false, ""},
        {"404", KxTest::Reply(404, both), {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"500", KxTest::Reply(500, both), {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"a redirect to a file", redirectToFile, {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"an empty body", KxTest::Reply(200, ""), {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"a truncated body", truncated, {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"10 MB", KxTest::Reply(200, std::string(10 * 1024 * 1024, 'x')), {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"a server that stalls", stalled, {KX_EVENT_DRIVER_RESPONSE, 0, 404}, false, ""},
        {"not a package", KxTest::Reply(200, "MZ this is a program"), {KX_EVENT_DRIVER_RESPONSE, 0, 1}, false, ""},
        {"a malformed manifest", KxTest::Reply(200, PackageOf("<manifest><packages version=")),
         {KX_EVENT_DRIVER_RESPONSE, 0, 1}, false, ""},
        {"no version offered", KxTest::Reply(200, PackageOf("<manifest><packages/></manifest>")),
         {KX_EVENT_DRIVER_RESPONSE, 0, 1}, false, ""},
    };
    Start();
    for (const Case& c : cases) {
        server.Route(kManifestPath, c.route);
        const size_t eventsBefore = record.Events().size();
        EXPECT_EQ(RequestCheck(), c.answer) << c.what;
        const auto events = record.Events();
        // The events added by this check must be the answer followed by the notification and
        // nothing else, so an extra event or another order counts as not notified.
        const bool notified = std::vector<Posted>(events.begin() + static_cast<long>(eventsBefore), events.end()) ==
                              std::vector<Posted>{c.answer, {KX_EVENT_ULVEK_EVENTID, 0, 109}};
        EXPECT_EQ(notified, c.notified) << c.what;
        // The list is compared only when the manifest could be read. After a failed check it still
        // holds the result of an earlier one, while an answer of 0, 0 empties it.
        if (c.answer.wParam == 1 || c.answer.lParam == 0) {
            EXPECT_EQ(Describe(runtime_->GetUpdateList()), c.list) << c.what;
        }
    }
    // The requests went to the server as the check sends them.
    for (const auto& request : server.Requests()) {
        // Requests of all the cases go through the same path and headers, failed ones included.
        // The referer is the bare host, without scheme or port.
        EXPECT_EQ(request.path, kManifestPath);
        EXPECT_EQ(request.headers.at("user-agent"), "KX");
        EXPECT_EQ(request.headers.at("referer"), "127.0.0.1");
    }
}

TEST_F(DriverUpdateTest, ThePackageIsKeptButNeverRunAndAStaleManifestIsGone)
{
    const auto marker = machine.Root() / "package-ran";
    // Run as a program, this body would create the marker file; that the marker is missing at the
    // end shows that it was not run.
    const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
    Start();
    // A manifest of an earlier check stays only until the next one.
    server.Route(kManifestPath, KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", ""))));
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 1, 0}));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "tolvmanifest.xml"));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() / "tolvmanifest.exe.manifest"));

    server.Route(kManifestPath, KxTest::Reply(200, script));
    // The script arrives complete but is not a package, so the answer is 1 and not the 404 of a
    // failed download.
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 0, 1}));
    const auto package = DataFolder() / "tolvmanifest.exe";
    // The refused download stays on disk byte for byte, so the checks below must show that it has
    // no execute permission for anyone.
    EXPECT_EQ(Platform::ReadFile(package), script);
    const auto permissions = std::filesystem::status(package).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                             std::filesystem::perms::others_exec),
              std::filesystem::perms::none);
    // The first check's manifest must not stay beside a package that it did not come from.
    EXPECT_FALSE(std::filesystem::exists(DataFolder() / "tolvmanifest.xml"));
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The list of the earlier check is kept.
    EXPECT_EQ(Describe(runtime_->GetUpdateList()), "[WHQL 23.12.1 http://notes/whql]");
}

// The manifest cannot be kept (a folder in the way of its file): the check
// says so, naming the file and why, and still reads the offer.
TEST_F(DriverUpdateTest, AManifestThatCannotBeKeptIsSaid)
{
    Start();
    const auto manifestFile = DataFolder() / "tolvmanifest.xml";
    // The folder is given a child because an empty one could simply be removed or replaced by the
    // new file; with content it stays in the way.
    std::filesystem::create_directories(manifestFile / "in-the-way");
    // Capturing starts before the check is asked for, since the line is written while it runs.
    KxTest::CapturedLog log;
    server.Route(kManifestPath, KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", ""))));
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 1, 0}));
    EXPECT_EQ(Describe(runtime_->GetUpdateList()), "[WHQL 23.12.1 http://notes/whql]");
    bool said = false;
    // Path and reason must stand in the same line; two lines with one each would not do.
    for (const auto& text : log.Texts())
        said = said || (text.find("The manifest was not kept as " + manifestFile.string()) != std::string::npos &&
                        text.find(std::strerror(EISDIR)) != std::string::npos);
    EXPECT_TRUE(said) << "no line names the manifest and why it was not kept";
    std::filesystem::remove_all(manifestFile);
}

// The data folder linked out of the machine: a check neither writes nor
// removes a file where the link leads; the offer is read all the same.
TEST_F(DriverUpdateTest, ACheckTouchesNoFileThroughALinkedDataFolder)
{
    Start();
    const std::filesystem::path data = DataFolder();
    // The target lies beside the machine's root and not under it, so that the link really leads
    // out. For the same reason the test removes it itself at the end.
    const std::filesystem::path outside =
        machine.Root().parent_path() / ("outside-" + machine.Root().filename().string());
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data.parent_path());
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, data);
    // Already named like the manifest, so that both a removal of a stale manifest and the writing
    // of a new one through the link would change it.
    ASSERT_TRUE(Platform::WriteFileAtomic(outside / "tolvmanifest.xml", "kept"));
    server.Route(kManifestPath, KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", ""))));
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 1, 0}));
    EXPECT_EQ(Describe(runtime_->GetUpdateList()), "[WHQL 23.12.1 http://notes/whql]");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside))
        names.push_back(entry.path().filename().string());
    // The single name shows that nothing was added or left over, such as the package or a
    // temporary file; the next line shows that the content was not rewritten.
    EXPECT_EQ(names, std::vector<std::string>{"tolvmanifest.xml"});
    EXPECT_EQ(Platform::ReadFile(outside / "tolvmanifest.xml"), "kept");
    // Removes the link alone; the folder it leads to is removed separately.
    std::filesystem::remove(data);
    std::filesystem::remove_all(outside);
}

TEST_F(DriverUpdateTest, TwoRequestsAtOnceMakeOneDownload)
{
    HttpRoute held = KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", "")));
    // The reply waits for ReleaseHeld, so the second request is certain to arrive while the first
    // check is still running.
    held.hold = true;
    server.Route(kManifestPath, held);
    Start();
    Core::EventManager* events = ServiceLocator::GetEventManager();
    events->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    // Only when the server has the request is the first check known to be under way; posting
    // earlier would not test the overlap.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount(kManifestPath) == 1; }));
    events->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    OnLoop([] {}); // the second request has been handled
    server.ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return !record.Responses().empty(); }));
    OnLoop([] {});
    // The second request joins the running check: both are served by the one answer.
    EXPECT_EQ(record.Responses(), (std::vector<Posted>{{KX_EVENT_DRIVER_RESPONSE, 1, 0}}));
    EXPECT_EQ(server.RequestCount(kManifestPath), 1);
}

TEST_F(DriverUpdateTest, ARequestMadeAsAnAnswerArrivesIsAnsweredToo)
{
    server.Route(kManifestPath, KxTest::Reply(404, ""));
    Start();
    // Each answer asks again at once, as a page that checks on every answer would.
    struct Chain {
        // Atomic because the handler counts on the loop's thread while the test waits on its own.
        std::atomic<int> answers{0};
    } chain;
    // The opposite case of a request during a download: by the time an answer is dispatched its
    // check must count as over, or the new request would join it and get no answer. Repeating it
    // gives the race between the two threads many chances to show.
    constexpr int kRequests = 50;
    const EventHandler again = [](const EventArgs* args) {
        auto* c = static_cast<Chain*>(args->context);
        // The test posts the first request and the answers 1 to 49 post one each, which makes 50
        // requests; the 50th answer ends the chain.
        if (++c->answers < kRequests)
            ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
        return 0;
    };
    ServiceLocator::GetEventManager()->RegisterEventHandler(ComponentId::Utilities, KX_EVENT_DRIVER_RESPONSE, again,
                                                            &chain);
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    EXPECT_TRUE(WaitUntil([&] { return chain.answers == kRequests; }, 20000)) << chain.answers << " answers";
    EXPECT_EQ(server.RequestCount(kManifestPath), kRequests);
    // The chain is a local variable and the loop runs on until TearDown, so its handler must be
    // gone before the function returns.
    ServiceLocator::GetEventManager()->UnregisterEventHandler(ComponentId::Utilities, KX_EVENT_DRIVER_RESPONSE,
                                                              &chain);
}

TEST_F(DriverUpdateTest, AUserWithoutAdministratorRightsIsAnswered)
{
    // Changed before Start, so that the runtime finds a user without the rights from the
    // beginning.
    SetSystemFact("isAdmin", false, "user");
    // A good offer is served, so the refusal can only come from the missing rights; the request
    // count of 0 shows that the check gives up before any download.
    server.Route(kManifestPath, KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", ""))));
    Start();
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 0, 1}));
    EXPECT_EQ(server.RequestCount(kManifestPath), 0);
}

TEST_F(DriverUpdateTest, TestVersionReplacesTheReleaseAndThePath)
{
    // The release offered below as WHQL is newer than the machine's 23.11.1 but equal to this one.
    // That only the beta is listed therefore shows which release was compared.
    SetMachineValue(kHostKey, "TestVersion", Platform::RegValue::String("24.1.1"));
    server.Route("/drivers/test/manifest/TolvManifest.exe", KxTest::Reply(200, PackageOf(ManifestOffering("24.1.1", "24.2.1"))));
    Start();
    EXPECT_EQ(RequestCheck(), (Posted{KX_EVENT_DRIVER_RESPONSE, 1, 0}));
    EXPECT_EQ(Describe(runtime_->GetUpdateList()), "[Beta 24.2.1 http://notes/beta]");
    // The usual path must not be asked even once, not as a fallback either.
    EXPECT_EQ(server.RequestCount(kManifestPath), 0);
}

TEST_F(DriverUpdateTest, ScheduleFollowsTheReleaseAndTheStoredTime)
{
    struct Case {
        const char* what;
        const char* oldRelease; // null: missing
        std::optional<std::int64_t> storedSecondsAgo;
        const char* storedText; // when set, stored instead
        const char* days;       // null: missing
        std::int64_t delay;
        bool timeRewritten;
    };
    // Without a stored number of days the interval is 14 days, or 1,209,600 seconds. What is left
    // of it is the delay: half a day is 43,200 seconds, of which 3,600 have passed, and 10 days of
    // 14 leave 4. An interval that has passed gives 30 seconds and not an immediate check. A
    // changed release or an unusable stored time starts a full interval and rewrites the time.
    const Case cases[] = {
        {"a new release", "23.10.1", 100, nullptr, nullptr, 1209600, true},
        {"no release seen before", nullptr, 100, nullptr, nullptr, 1209600, true},
        {"no stored time", "23.11.1", std::nullopt, nullptr, nullptr, 1209600, true},
        {"half a day", "23.11.1", 3600, nullptr, "0.5", 43200 - 3600, false},
        {"an interval still running", "23.11.1", 10 * kDay, nullptr, nullptr, 4 * kDay, false},
        {"an interval that has passed", "23.11.1", 15 * kDay, nullptr, nullptr, 30, false},
        {"zero days means fourteen", "23.11.1", 1 * kDay, nullptr, "0", 13 * kDay, false},
        {"a time in the future", "23.11.1", -kDay, nullptr, nullptr, 1209600, true},
        {"a stored time that is not one", "23.11.1", std::nullopt, "\x01\x02garbage", nullptr, 1209600, true},
        {"a time without a zone", "23.11.1", std::nullopt, "2024-02-01T12:00:00", nullptr, 1209600, true},
    };
    for (const Case& c : cases) {
        // The cases share one registry, and the run before has written the release and perhaps the
        // time, so the values are cleared first.
        for (const char* name : {"OldReleaseVersion", "UpdateDriverTime", "SoftwareUpdateDays"})
            Platform::Registry::DeleteValue(Hive::CurrentUser, kHostKey, name);
        if (c.oldRelease) {
            ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "OldReleaseVersion", c.oldRelease));
        }
        std::string stored = c.storedText ? c.storedText : "";
        // A negative number of seconds ago puts the stored time in the future: minus one day ago
        // is tomorrow.
        if (c.storedSecondsAgo)
            stored = Clock().addSecs(-*c.storedSecondsAgo).toString(Qt::ISODate).toStdString();
        if (!stored.empty()) {
            ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "UpdateDriverTime", stored.c_str()));
        }
        if (c.days) {
            ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "SoftwareUpdateDays", c.days));
        }
        Start(); // the settings are read afresh
        std::int64_t delay = 0;
        OnLoop([&] { delay = runtime_->GetCheckDelay(); });
        EXPECT_EQ(delay, c.delay) << c.what;
        std::string text;
        ASSERT_TRUE(RegistryAccess::ReadString(kHostKey, "UpdateDriverTime", &text)) << c.what;
        // Exact equality works because the test's clock has not moved since Start. The kept times
        // all differ from now, so they cannot be mistaken for rewritten ones.
        EXPECT_EQ(text == Clock().toString(Qt::ISODate).toStdString(), c.timeRewritten) << c.what << ": " << text;
        ASSERT_TRUE(RegistryAccess::ReadString(kHostKey, "OldReleaseVersion", &text)) << c.what;
        // Whatever was stored before, the installed release is remembered, so that the next start
        // does not take it for a new one.
        EXPECT_EQ(text, "23.11.1") << c.what;
        Stop();
    }
}

TEST_F(DriverUpdateTest, TheTimerChecksWhenDueAndKeepsItsDueTimeOverPause)
{
    // Thirty days do not fit one timer's milliseconds in 31 bits.
    ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "SoftwareUpdateDays", "30"));
    // Same release and a time of just now, so that neither restarts the interval and all thirty
    // days lie ahead.
    ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "OldReleaseVersion", "23.11.1"));
    ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "UpdateDriverTime",
                                            Clock().toString(Qt::ISODate).toUtf8().constData()));
    server.Route(kManifestPath, KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", ""))));
    Start();
    std::optional<QDateTime> due;
    OnLoop([&] {
        runtime_->Preload();
        due = runtime_->NextCheckDue();
    });
    // Asserted first because the next line dereferences it.
    ASSERT_TRUE(due);
    EXPECT_EQ(Clock().secsTo(*due), 30 * kDay);

    // Pause and unpause keep the due time; a second Preload does not move it.
    AdvanceClock(kDay);
    OnLoop([&] {
        runtime_->Pause();
        runtime_->Unpause();
        runtime_->Preload();
        EXPECT_EQ(runtime_->NextCheckDue(), due);
    });

    // A timer expiry before the due time is one step of the wait.
    AdvanceClock(24 * kDay);
    // Day 25 of 30: a 31-bit count of milliseconds ends at about 24.8 days, so the wait takes more
    // than one timer. This expiry must neither check nor move the due time.
    FireCheckTimer();
    OnLoop([] {});
    EXPECT_EQ(server.RequestCount(kManifestPath), 0);
    OnLoop([&] { EXPECT_EQ(runtime_->NextCheckDue(), due); });

    // At the due time it checks and arms the next interval.
    AdvanceClock(5 * kDay);
    // Now 1 + 24 + 5 = 30 days have passed since the start.
    FireCheckTimer();
    ASSERT_TRUE(WaitUntil([&] { return !record.Responses().empty(); }));
    EXPECT_EQ(server.RequestCount(kManifestPath), 1);
    // The notification's event may be dispatched after the answer's.
    EXPECT_TRUE(WaitUntil([&] { return HasNotification(); }));
    // The next interval counts from the check, so it is due thirty days from the present clock.
    OnLoop([&] { EXPECT_EQ(runtime_->NextCheckDue(), Clock().addSecs(30 * kDay)); });

    // While paused the events are not taken.
    OnLoop([&] { runtime_->Pause(); });
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    OnLoop([] {});
    // Still the one request of the timer's check: the one posted during the pause caused no
    // download.
    EXPECT_EQ(server.RequestCount(kManifestPath), 1);
}

TEST_F(DriverUpdateTest, BenchmarkModeArmsNoSchedule)
{
    ASSERT_TRUE(RegistryAccess::WriteString(kHostKey, "Benchmark", "true"));
    Start();
    OnLoop([&] {
        runtime_->Preload();
        // Preload would otherwise arm the schedule, as the timer test relies on.
        EXPECT_FALSE(runtime_->NextCheckDue());
    });
}

// The installer's answer as the installer sends it: UTF-16 text with its NUL.
std::string AnswerBlock(const QString& xml)
{
    // c_str ends in a NUL unit, which is why one unit more than the size may be copied; each unit
    // takes two bytes.
    const std::u16string units = xml.toStdU16String();
    return std::string(reinterpret_cast<const char*>(units.c_str()), (units.size() + 1) * 2);
}

// The declaration names an encoding that has no snowman, so the version comes out right only if
// the text is taken as the UTF-16 it was sent in. The beta has no release notes, which leaves that
// field empty.
const char* const kTwoBuildsAnswer = R"(<?xml version="1.0" encoding="windows-1252"?>
<DriverUpdate><Available>True</Available>
  <BuidInfo Name="WHQL"><HasUpdate>True</HasUpdate><Version>24.1.1 ☃</Version><ReleaseNotes>http://n/w</ReleaseNotes></BuidInfo>
  <BuidInfo Name="Beta"><HasUpdate>True</HasUpdate><Version>24.2.1</Version></BuidInfo>
</DriverUpdate>)";

TEST_F(DriverUpdateTest, TheInstallersAnswerIsKeptAndAnnounced)
{
    Start();
    const std::string twoBuilds = AnswerBlock(QString::fromUtf8(kTwoBuildsAnswer));
    // More builds than are kept, within the size taken; the list keeps the first.
    QString manyBuilds = "<DriverUpdate><Available>True</Available>";
    // Built alongside the answer, so the expected list follows the limit if that changes.
    std::string firstBuilds;
    for (std::size_t i = 0; i < 400; ++i) {
        manyBuilds += QStringLiteral("<BuidInfo Name=\"WHQL\"><HasUpdate>True</HasUpdate><Version>%1</Version>"
                                     "</BuidInfo>")
                          .arg(i);
        if (i < Runtime::MaxAnswerBuilds)
            firstBuilds += "[WHQL " + std::to_string(i) + " ]";
    }
    manyBuilds += "</DriverUpdate>";
    QString crowded = "<DriverUpdate><Available>True</Available><BuidInfo Name=\"WHQL\"";
    for (int i = 0; i < 1000; ++i)
        crowded += QStringLiteral(" a%1=\"\"").arg(i);
    crowded += "><HasUpdate>True</HasUpdate></BuidInfo></DriverUpdate>";
    struct Case {
        const char* what;
        std::string block;
        Posted answer;
        const char* list;
    };
    // An answer that cannot be used is announced like one without updates, as 0, 0, and empties
    // the list that an earlier case filled. The second case cuts the two bytes of the NUL and adds
    // one odd byte, which must change nothing. The last list pointer is into firstBuilds, so that
    // string must not change from here on.
    const Case cases[] = {
        {"two builds", twoBuilds, {KX_EVENT_DRIVER_RESPONSE, 1, 0}, "[WHQL 24.1.1 ☃ http://n/w][Beta 24.2.1 ]"},
        {"no NUL and an odd byte", twoBuilds.substr(0, twoBuilds.size() - 2) + "x", {KX_EVENT_DRIVER_RESPONSE, 1, 0},
         "[WHQL 24.1.1 ☃ http://n/w][Beta 24.2.1 ]"},
        {"nothing available", AnswerBlock("<DriverUpdate><Available>False</Available></DriverUpdate>"),
         {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
        {"\"true\" is not \"True\"", AnswerBlock("<DriverUpdate><Available>true</Available></DriverUpdate>"),
         {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
        {"wrong root", AnswerBlock("<Update><Available>True</Available></Update>"), {KX_EVENT_DRIVER_RESPONSE, 0, 0},
         ""},
        {"not XML", AnswerBlock("not XML"), {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
        {"1 MB", std::string(1u << 20, 'a'), {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
        {"one byte more than is taken", std::string(DriverUpdate::MaxAnswerBytes + 1, 'a'),
         {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
        {"400 builds", AnswerBlock(manyBuilds), {KX_EVENT_DRIVER_RESPONSE, 1, 0}, firstBuilds.c_str()},
        {"an element of 1,000 attributes", AnswerBlock(crowded), {KX_EVENT_DRIVER_RESPONSE, 0, 0}, ""},
    };
    // Both long answers must fit within the size limit, or the cases would test that limit and not
    // the number of builds or attributes.
    ASSERT_LE(AnswerBlock(manyBuilds).size(), DriverUpdate::MaxAnswerBytes);
    ASSERT_LE(AnswerBlock(crowded).size(), DriverUpdate::MaxAnswerBytes);
    KxTest::CapturedLog log;
    const auto file = Platform::GetKnownFolder(Platform::KnownFolder::CommonAppData) / "SoftwareUpdateTemp.xml";
    for (const Case& c : cases) {
        // Removed each time, so no case finds the file of the one before.
        std::filesystem::remove(file);
        const size_t before = record.Responses().size();
        const auto result = Platform::SendData(ServiceLocator::GetEventManager()->GetEventWindow(),
                                               KX_EVENT_DRIVER_UPDATE, c.block.data(),
                                               static_cast<std::uint32_t>(c.block.size()), 0, 20000);
        ASSERT_EQ(result, 0) << c.what;
        OnLoop([] {});
        const auto responses = record.Responses();
        ASSERT_EQ(responses.size(), before + 1) << c.what;
        EXPECT_EQ(responses.back(), c.answer) << c.what;
        EXPECT_EQ(Describe(runtime_->GetUpdateList()), c.list) << c.what;
    }
    // The cut is told.
    const auto texts = log.Texts();
    // Exactly one line, because only one case offers more than are kept: 400 less 16 makes 384.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) {
                                return t.find("offers 400 builds: the first 16 are kept, 384 are left out") !=
                                       std::string::npos;
                            }),
              1);
    // The answer is kept as UTF-8, whatever its declaration says.
    SendBlockAndWait(twoBuilds);
    const auto kept = Platform::ReadFile(file);
    ASSERT_TRUE(kept);
    // The three bytes are the snowman in UTF-8; the file would hold others if it had been written
    // as UTF-16.
    EXPECT_NE(kept->find("24.1.1 \xE2\x98\x83"), std::string::npos);
}

TEST_F(DriverUpdateTest, UpdateNowStartsTheInstallerElevatedAndEndsTheHost)
{
    using Outcome = DriverUpdate::InstallerStart;
    enum class Folder { Installer, None, Empty }; // InstallDir: the build's folder, not set, a folder without it
    struct Case {
        const char* what;
        bool is64Bit;
        int index;
        const char* elevation; // scripted answer, null: none
        Folder installDir;
        const char* folder;    // of the installer's build
        const char* outcome;   // the last runas.log field, empty: no request
        Outcome result;
    };
    // The index counts in the list of the answer below: 0 is WHQL, 1 is Beta, 2 the build named
    // Other, for which there is no installer call. The machine's bitness picks the folder, Bin64
    // or bin. Without an InstallDir no elevation is asked for, while a folder lacking the program
    // is found out only by the failed request; both end as Unavailable.
    const Case cases[] = {
        {"WHQL on 64-bit", true, 0, nullptr, Folder::Installer, "Bin64", "started", Outcome::Started},
        {"Beta on 32-bit", false, 1, "yes", Folder::Installer, "bin", "started", Outcome::Started},
        {"elevation refused", true, 0, "no", Folder::Installer, "Bin64", "refused", Outcome::Refused},
        {"an index outside the list", true, 3, nullptr, Folder::Installer, "", "", Outcome::NoSuchBuild},
        {"a negative index", true, -1, nullptr, Folder::Installer, "", "", Outcome::NoSuchBuild},
        {"a build of another name", true, 2, nullptr, Folder::Installer, "", "", Outcome::NoSuchBuild},
        {"no installer folder", true, 0, nullptr, Folder::None, "", "", Outcome::Unavailable},
        {"a folder without the installer", true, 0, nullptr, Folder::Empty, "Bin64", "failed", Outcome::Unavailable},
    };
    // Adds a third build before the closing tag, so that index 2 lies within the list and fails by
    // its name alone.
    const std::string answer = AnswerBlock(QString::fromUtf8(kTwoBuildsAnswer).replace(
        "</DriverUpdate>", "<BuidInfo Name=\"Other\"><HasUpdate>True</HasUpdate></BuidInfo></DriverUpdate>"));
    const auto runAsLog = machine.Root() / "shell" / "runas.log";
    const auto setoraLog = machine.Root() / "programs" / "SetoraAPP.log";
    const auto emptyFolder = machine.Root() / "NoSetora";
    std::filesystem::create_directories(emptyFolder);
    for (const Case& c : cases) {
        // Both logs are cleared, so that what is read later belongs to this case.
        std::filesystem::remove(runAsLog);
        std::filesystem::remove(setoraLog);
        SetSystemFact("is64Bit", c.is64Bit);
        if (c.elevation) {
            ASSERT_TRUE(Platform::WriteFileAtomic(machine.Root() / "shell" / "elevation.answers",
                                                  std::string(c.elevation) + "\n"));
        }
        const auto installDir = c.installDir == Folder::Empty ? emptyFolder : KxTest::BinDir();
        if (c.installDir == Folder::None)
            ASSERT_TRUE(Platform::Registry::DeleteValue(Hive::LocalMachine, kInstallerKey, "InstallDir"));
        else
            SetMachineValue(kInstallerKey, "InstallDir", Platform::RegValue::String(installDir.string()));
        // Started anew for each case, after the machine's facts and the folder are set; a
        // successful update ends the host, so the loop could not be shared anyway.
        Start();
        SendBlockAndWait(answer);
        // As the page's model calls it, off the loop's thread.
        EXPECT_EQ(runtime_->UpdateDriver(c.index), c.result) << c.what;
        const auto runAs = Platform::ShellRunAsRecord();
        if (*c.outcome == '\0') {
            EXPECT_TRUE(runAs.empty()) << c.what;
        } else {
            ASSERT_EQ(runAs.size(), 1u) << c.what;
            // The folder was stored without a separator at its end, so the joined path also shows
            // that one is put in.
            const std::string program = (installDir / c.folder / "SetoraAPP").string();
            // The leading space belongs to the parameters and is compared too; only the beta adds
            // its own switch.
            const std::string parameters = c.index == 1 ? " /UPDATEDWNLDFRMKX /BETA" : " /UPDATEDWNLDFRMKX";
            EXPECT_EQ(runAs[0], program + "\t" + parameters + "\t" + c.outcome) << c.what;
        }
        if (c.result == Outcome::Started) {
            // The installer runs as a process of its own, so its log may appear only after
            // UpdateDriver has returned.
            ASSERT_TRUE(WaitUntil([&] { return Platform::ReadFile(setoraLog).has_value(); })) << c.what;
            EXPECT_EQ(Platform::ReadFile(setoraLog), std::string(c.index == 1 ? " /UPDATEDWNLDFRMKX /BETA\n"
                                                                              : " /UPDATEDWNLDFRMKX\n"))
                << c.what;
            // The window's handle becomes 0 when the loop has ended, and by then the exit event
            // has been recorded as the last one.
            ASSERT_TRUE(WaitUntil([&] { return ServiceLocator::GetEventManager()->GetEventWindow() == 0; }))
                << c.what;
            EXPECT_EQ(record.Events().back(), (Posted{WMKX_EXIT, 0, 0})) << c.what;
            // Stop cannot be used here: it runs Destroy on the loop, which has already ended. Both
            // pointers are reset so that the next Start and TearDown find nothing left.
            runtime_->Destroy();
            loop_.reset();
            runtime_.reset();
        } else {
            // Gives an exit posted by mistake the time to be recorded before the last event is
            // looked at.
            OnLoop([] {});
            EXPECT_NE(record.Events().back().id, WMKX_EXIT) << c.what;
            EXPECT_FALSE(std::filesystem::exists(setoraLog)) << c.what;
            Stop();
        }
    }
}

TEST_F(DriverUpdateTest, DestroyEndsAStalledCheck)
{
    // Ten minutes, far beyond the test's wait, so the check can end only because Destroy aborts
    // it. It is set before Start, where the settings are read.
    SetMachineValue(kHostKey, "KX_DriverUpdate_TimeoutMs", Platform::RegValue::Dword(600000));
    HttpRoute stalled = KxTest::Reply(200, PackageOf(ManifestOffering("23.12.1", "")));
    stalled.stallAfterHeaders = true;
    server.Route(kManifestPath, stalled);
    Start();
    ServiceLocator::GetEventManager()->PostEvent(KX_EVENT_CHECK_DRIVER_UPDATE, 1, 0);
    // The request has reached the server, so the check is in the middle of its transfer when
    // Destroy is called.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount(kManifestPath) == 1; }));
    // Destroy aborts the transfer and waits for the check's thread.
    OnLoop([&] { runtime_->Destroy(); });
    OnLoop([] {});
    // An aborted check still gives its one answer, the 404 of a failed download, so whoever asked
    // is not left waiting.
    EXPECT_EQ(record.Responses(), (std::vector<Posted>{{KX_EVENT_DRIVER_RESPONSE, 0, 404}}));
}

} // namespace
