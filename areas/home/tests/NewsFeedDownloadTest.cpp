// The news feed's download thread against the maker's server played on
// loopback: when the feed is fetched, what is read from it, where its
// pictures go and what is refused.
#include "areas/home/tests/NewsFeedSupport.h"

#include "areas/home/runtime/NewsFeedDocument.h"
#include "core/base/ServiceLocator.h"
#include "platform/FileUtil.h"
#include "platform/MachineRoot.h"
#include "platform/Thread.h"
#include "platform/UrlCache.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempMachine.h"

#include <QFile>
#include <QLocale>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace NewsFeedTest;
using Runtime::NewsFeedDownloadManager;
namespace Document = Runtime::NewsFeedDocument;

// Both dates are far from the fixed 2024 clock and from the time at which a test writes its feed
// file, so "older" and "newer" hold whenever the tests run.
constexpr const char* kPast = "Wed, 01 Jan 2020 00:00:00 GMT";
constexpr const char* kFuture = "Fri, 01 Jan 2100 00:00:00 GMT";

// Every test gets its own machine folder and loopback server. The manager works on its own thread,
// and its signals are recorded here for the test to read after the run.
class NewsFeedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::DestroyAll();
        UseServer(server);
    }
    void TearDown() override
    {
        // The connected lambdas write to mutex, ready and purges, which are declared after the
        // manager and so would be destroyed before it. Resetting the manager here ends the
        // connections while those members still exist.
        manager.reset();
        ServiceLocator::DestroyAll();
    }

    // A manager whose signals are recorded.
    void MakeManager()
    {
        // The first argument allows web content. The clock is fixed at noon UTC on 1 March 2024,
        // so what counts as expired does not depend on the day of the test.
        manager = std::make_unique<NewsFeedDownloadManager>(
            true, [] { return QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC); });
        // The connection is direct because the test thread sits in wait() and runs no event loop:
        // a queued signal would not arrive before the expectations are checked. The lambda
        // therefore runs on the emitting thread, which is why it takes the lock.
        QObject::connect(
            manager.get(), &NewsFeedDownloadManager::newsfeedElementDownloaded, manager.get(),
            [this](const NewsFeedElement& e) {
                std::lock_guard lock(mutex);
                ready.push_back(e);
            },
            Qt::DirectConnection);
        QObject::connect(
            manager.get(), &NewsFeedDownloadManager::NewsFeedOldImagesRemoved, manager.get(),
            [this] {
                std::lock_guard lock(mutex);
                ++purges;
            },
            Qt::DirectConnection);
    }
    // One run of the thread, to its end.
    void Run()
    {
        // An existing manager is used again, so a test can call Run() several times to see what
        // carries over from one run to the next, or set up the manager before the first run.
        if (!manager)
            MakeManager();
        manager->StartRun();
        // wait() returns once the thread has ended, so what the run recorded is complete when this
        // function returns. A run that hangs fails after 60 s.
        ASSERT_TRUE(manager->wait(60000));
    }
    std::vector<std::string> ReadyIds()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> ids;
        for (const NewsFeedElement& e : ready)
            ids.push_back(e.id.toStdString());
        // Sorting makes the result independent of the order in which items got ready. Duplicates
        // are kept, so an item reported twice in one run fails the comparison.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Clears what was recorded but leaves the manager and the server's request list alone. Request
    // counts therefore go on adding up across runs.
    void Forget()
    {
        std::lock_guard lock(mutex);
        ready.clear();
        purges = 0;
    }

    KxTest::TempMachine machine;
    KxTest::TestHttpServer server;
    std::unique_ptr<NewsFeedDownloadManager> manager;
    // Guards ready and purges, which the signal handlers change on the emitting thread. The tests
    // read purges without it only after Run() has seen the thread end.
    std::mutex mutex;
    std::vector<NewsFeedElement> ready;
    // Counts the signals that old pictures were removed, which is how the tests tell that a new
    // feed replaced the old one.
    int purges = 0;
};

TEST_F(NewsFeedDownloadTest, TheFeedIsFetchedOnlyWhenTheServerHasANewerOne)
{
    // The date is read with English names whatever the user's locale.
    const QLocale previous;
    // German day names differ from the English ones in kPast and kFuture ("Mi" for "Wed"), so
    // parsing by the default locale would miss the date and the "newer" cases would send no GET.
    // The default is process-wide, hence the restore at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string oldFeed = Feed({Item(server.BaseUrl(), "old")});
    const std::string newFeed = Feed({Item(server.BaseUrl(), "new")});
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // One state of disk and server with its expected outcome. When present is set, oldFeed and a
    // stale picture are on disk before the run; heads and gets count only this case's requests for
    // the feed.
    struct Case {
        const char* what;
        bool present;
        Headers headers;
        int status;
        // Where the server cuts the body off; npos sends all of it.
        std::size_t truncateAt;
        std::string body;
        int heads, gets;
        bool purged;
        const char* feedAfter; // "old", "new" or "" (none)
        // Differs from feedAfter when the GET itself fails: the old file stays on disk, yet its
        // item is not reported in that run.
        const char* read;      // the feed whose item got ready: a failed download reads none
    };
    // 2 MiB of blanks, which the run must refuse for its size: the old feed stays in place and no
    // item gets ready.
    const std::string big(2 * 1024 * 1024, ' ');
    // Without a feed on disk the run goes straight to GET. With one it sends HEAD first, and goes
    // on to GET only for a successful answer with a readable, newer date. A missing or malformed
    // date counts as not newer, so "yesterday" gives one HEAD, no GET and the old feed's item.
    const Case cases[] = {
        {"no feed yet", false, {}, 200, std::string::npos, newFeed, 0, 1, true, "new", "new"},
        {"no feed yet, 404", false, {}, 404, std::string::npos, newFeed, 0, 1, false, "", ""},
        {"older on the server", true, {{"Last-Modified", kPast}}, 200, std::string::npos, newFeed, 1, 0, false, "old",
         "old"},
        {"newer on the server", true, {{"Last-Modified", kFuture}}, 200, std::string::npos, newFeed, 1, 1, true, "new",
         "new"},
        {"lower-case header", true, {{"last-modified", kFuture}}, 200, std::string::npos, newFeed, 1, 1, true, "new",
         "new"},
        {"no Last-Modified", true, {}, 200, std::string::npos, newFeed, 1, 0, false, "old", "old"},
        {"malformed Last-Modified", true, {{"Last-Modified", "yesterday"}}, 200, std::string::npos, newFeed, 1, 0,
         false, "old", "old"},
        {"newer but 404", true, {{"Last-Modified", kFuture}}, 404, std::string::npos, newFeed, 1, 0, false, "old",
         "old"},
        {"newer but truncated", true, {{"Last-Modified", kFuture}}, 200, newFeed.size() / 2, newFeed, 1, 1, false,
         "old", ""},
        {"newer but too large", true, {{"Last-Modified", kFuture}}, 200, std::string::npos, big, 1, 1, false, "old",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceLocator::DestroyAll();
        // Dropping the manager makes Run() build a new one, so no case sees elements or check
        // times from the case before it.
        manager.reset();
        Forget();
        QDir(DataFolder() + "/NewsFeed").removeRecursively();
        // The pictures of both feeds are served in every case, so which item gets ready depends
        // only on which feed was read.
        server.Route("/pictures/old-logo.png", KxTest::Reply(200, Png(Qt::red)));
        server.Route("/pictures/old-back.png", KxTest::Reply(200, Png(Qt::red)));
        server.Route("/pictures/new-logo.png", KxTest::Reply(200, Png(Qt::red)));
        server.Route("/pictures/new-back.png", KxTest::Reply(200, Png(Qt::red)));
        if (c.present) {
            ASSERT_TRUE(Platform::WriteFileAtomic(FeedFile().toStdString(), oldFeed));
            // This picture belongs to neither feed and serves as a marker: it disappears only if
            // the folder is purged.
            ASSERT_TRUE(Platform::WriteFileAtomic((ImageFolder() + "KX_LARGE_IMAGE_stale.png").toStdString(), "x"));
        }
        KxTest::HttpRoute route = KxTest::Reply(c.status, c.body, c.headers);
        route.truncateAt = c.truncateAt;
        server.Route(kFeedPath, route);
        // The server's request list covers all cases so far, so the counts before the run are
        // subtracted afterwards.
        const int headsBefore = CountRequests(server, "HEAD", kFeedPath);
        const int getsBefore = CountRequests(server, "GET", kFeedPath);

        Run();
        EXPECT_EQ(CountRequests(server, "HEAD", kFeedPath) - headsBefore, c.heads);
        EXPECT_EQ(CountRequests(server, "GET", kFeedPath) - getsBefore, c.gets);
        EXPECT_EQ(purges, c.purged ? 1 : 0);
        const auto content = Platform::ReadFile(FeedFile().toStdString());
        // Sorts the file into no feed (""), the old one, the new one, or "?" for anything else,
        // such as the first half of a truncated download.
        const std::string feedAfter = !content ? "" : *content == oldFeed ? "old" : *content == newFeed ? "new" : "?";
        EXPECT_EQ(feedAfter, c.feedAfter);
        // The stale picture goes exactly with a purge; the read feed's item gets ready.
        if (c.present) {
            EXPECT_EQ(QFile::exists(ImageFolder() + "KX_LARGE_IMAGE_stale.png"), !c.purged);
        }
        // *c.read is the first character of the string, so an empty name expects no ready item at
        // all.
        EXPECT_EQ(ReadyIds(), *c.read ? std::vector<std::string>{c.read} : std::vector<std::string>{});
        // No temporary file is left beside the feed or the pictures.
        for (const auto& name : FolderNames(ImageFolder()))
            EXPECT_EQ(name.find(".part."), std::string::npos) << name;
        // Only files are counted, not folders: one when a feed exists and none otherwise. A
        // temporary file left beside the feed would make it one too many.
        EXPECT_EQ(QDir(QFileInfo(FeedFile()).path()).entryList(QDir::Files).size(), feedAfter.empty() ? 0 : 1);
    }
    // Covers picture requests as well as those for the feed. at() throws if a request came without
    // the header, which also fails the test.
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.headers.at("user-agent"), "KX");
    QLocale::setDefault(previous);
}

TEST_F(NewsFeedDownloadTest, TheFeedIsFilteredAndReadDefensively)
{
    // Local time, as are the expiry dates that ReadExpiry returns, so the comparison does not
    // shift with the machine's time zone.
    const QDateTime now(QDate(2024, 3, 1), QTime(12, 0));
    const auto item = [](const char* id, const char* tag, const char* expires) {
        return QJsonObject{{"id", id}, {"tag", tag}, {"expires", expires}};
    };
    // Dates are month/day/year: "1/2/2099" is 2 January. The item "expired" ended a day and a
    // minute before now. "iso date" and "garbage expiry" are in no expected list below, so an
    // expiry that cannot be read drops the item instead of keeping it for good.
    const QJsonArray feed{
        item("plain", "Velar", "1/2/2099 10:00"),
        item("adult", "Velar,Adult", "1/2/2099 10:00"),
        item("other brand", "workstation", "1/2/2099 10:00"),
        item("no tag", "", "1/2/2099 10:00"),
        item("two-digit year, expired", "velar", "12/31/15 23:59"),
        item("two-digit year", "velar", "12/31/99 23:59"),
        item("iso date", "velar", "2099-01-31"),
        item("garbage expiry", "velar", "soon"),
        item("expired", "velar", "2/29/2024 11:59"),
        42,
        "text",
        QJsonObject{{"id", "wrong types"}, {"tag", "velar"}, {"expires", "1/2/2099 10:00"}, {"title", 7},
                    {"lnk", QJsonArray{}}},
        QJsonObject{{"id", "script link"}, {"tag", "velar"}, {"expires", "1/2/2099 10:00"},
                    {"lnk", "javascript:alert(1)"}},
        QJsonObject{{"id", "file link"}, {"tag", "velar"}, {"expires", "1/2/2099 10:00"}, {"lnk", "file:///bin/sh"}},
        QJsonObject{{"id", "plain"}, {"tag", "velar"}, {"expires", "1/2/2099 10:00"}, {"title", "again"}},
    };
    // A tag holds brands separated by commas and matches whatever its case, so "Velar,Adult" fits
    // "velar" until restricted drops it. An empty brand lets every tag through, even an empty one.
    // Order is kept and a repeated id is not merged, so "plain" comes twice.
    const struct {
        const char* brand;
        bool restricted;
        std::vector<std::string> ids;
    } cases[] = {
        {"velar", false,
         {"plain", "adult", "two-digit year", "wrong types", "script link", "file link", "plain"}},
        {"velar", true, {"plain", "two-digit year", "wrong types", "script link", "file link", "plain"}},
        {"workstation", false, {"other brand"}},
        {"", false, {"plain", "adult", "other brand", "no tag", "two-digit year", "wrong types", "script link",
                     "file link", "plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand + std::string(c.restricted ? " restricted" : ""));
        QString error;
        QStringList notes;
        const auto items = Document::Read(QJsonDocument(feed).toJson(), {c.brand, c.restricted, now}, &error, &notes);
        ASSERT_TRUE(items) << error.toStdString();
        std::vector<std::string> ids;
        for (const auto& i : *items) {
            ids.push_back(i.element.id.toStdString());
            // Only web links are kept; text members of another type read as empty.
            EXPECT_TRUE(i.element.link.isEmpty() || Document::IsWebAddress(i.element.link));
            // The second "plain" carries the title "again". The other items have no title or, in
            // "wrong types", the number 7, which must read as empty without costing the item.
            if (i.element.id != "plain") {
                EXPECT_TRUE(i.element.title.isEmpty());
            }
        }
        EXPECT_EQ(ids, c.ids);
        // Entries were skipped in each case, and the read still succeeds and leaves notes. error
        // is for documents refused as a whole, as below.
        EXPECT_FALSE(notes.isEmpty());
    }
    // A two-digit year falls in this century: 15 reads as 2015 here, and 99 as 2099 above, where
    // the item is still current.
    EXPECT_EQ(Document::ReadExpiry("12/31/15 23:59").date(), QDate(2015, 12, 31));
    EXPECT_EQ(Document::ReadExpiry("1/2/2099 10:00"), QDateTime(QDate(2099, 1, 2), QTime(10, 0)));

    // Documents that are not a feed give nothing.
    std::string many = "[";
    // Writes 10000 items that are all valid for the brand, so that only the cap can shorten the
    // result.
    for (int i = 0; i < 10000; ++i)
        many += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) + "\",\"tag\":\"velar\",\"expires\":\"" +
                kNeverExpires + "\"}";
    many += "]";
    // Text that is no JSON, an object where an array is needed, and an empty document. The last is
    // valid JSON, an empty array padded with 10 MiB of blanks, so it can only be refused for its
    // size.
    for (const std::string& bad : {std::string("not json"), std::string("{\"id\":\"x\"}"), std::string(""),
                                   "[" + std::string(10 * 1024 * 1024, ' ') + "]"}) {
        QString error;
        QStringList notes;
        EXPECT_FALSE(Document::Read(QByteArray::fromStdString(bad), {"velar", false, now}, &error, &notes));
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    QStringList notes;
    // Too many items do not make the feed invalid: the read succeeds and returns exactly MaxItems
    // of them.
    const auto capped = Document::Read(QByteArray::fromStdString(many), {"velar", false, now}, &error, &notes);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), Document::MaxItems);
}

TEST_F(NewsFeedDownloadTest, FeedTextNamesNoFileOutsideThePictureFolderAndFetchesOnlyWebAddresses)
{
    const std::string base = server.BaseUrl();
    // Changes only the id and the logo of a good item. The background address stays valid, so its
    // picture can still be fetched when only the logo is refused.
    const auto hostile = [&](const QString& id, const QString& logo) {
        QJsonObject item = Item(base, "safe");
        item["id"] = id;
        item["logo_img"] = logo;
        return item;
    };
    const QString picture = QString::fromStdString(base) + "/pictures/safe-logo.png";
    // The first group has ids that cannot be part of a file name: separators, an empty id, 1000
    // characters, an embedded NUL. The "ext" group has good ids but logo addresses with an
    // unusable extension or scheme; in ext1 the %2F would decode to slashes that climb out of the
    // folder.
    const std::vector<QJsonObject> items = {
        Item(base, "safe"),
        hostile("../x", picture),
        hostile("a/b", picture),
        hostile("a\\b", picture),
        hostile("", picture),
        hostile(QString(1000, 'i'), picture),
        hostile(QStringLiteral("nul\u0000x"), picture),
        hostile("ext1", QString::fromStdString(base) + "/pictures/x.png%2F..%2F..%2Fevil"),
        hostile("ext2", QString::fromStdString(base) + "/pictures/noextension"),
        hostile("ext3", QString::fromStdString(base) + "/pictures/x.toolongext"),
        hostile("ext4", "file:///etc/passwd.png"),
        hostile("ext5", "ftp://127.0.0.1/x.png"),
        hostile("ext6", "javascript:alert(1).png"),
        hostile("query", QString::fromStdString(base) + "/pictures/safe-logo.png?x=/../../y"),
        // Characters that the banner's picture address would read otherwise.
        hostile("50%25off", picture),
        hostile("a#b", picture),
        hostile("a?b", picture),
    };
    Offer(server, {"safe"}, Feed(items));
    // The route includes the query, since the server is asked for the whole address. The file's
    // extension must still come from the path alone, giving ".png" and not the text after the
    // question mark.
    server.Route("/pictures/safe-logo.png?x=/../../y", KxTest::Reply(200, Png(Qt::blue)));
    Run();

    // The safe item and the one whose address only carries a query are ready.
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"query", "safe"}));
    // Each "ext" item leaves its large background picture but no small logo, so it never gets
    // ready. The items with refused ids leave no file at all, although their picture addresses
    // were good.
    const std::vector<std::string> files = FolderNames(ImageFolder());
    EXPECT_EQ(files, (std::vector<std::string>{"KX_LARGE_IMAGE_ext1.png", "KX_LARGE_IMAGE_ext2.png",
                                               "KX_LARGE_IMAGE_ext3.png", "KX_LARGE_IMAGE_ext4.png",
                                               "KX_LARGE_IMAGE_ext5.png", "KX_LARGE_IMAGE_ext6.png",
                                               "KX_LARGE_IMAGE_query.png", "KX_LARGE_IMAGE_safe.png",
                                               "KX_SMALL_IMAGE_query.png", "KX_SMALL_IMAGE_safe.png"}));
    // Nothing named by the feed anywhere else in the machine.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(machine.Root())) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 tests only the start of the name, so this picks out the names that
        // begin with "KX_".
        if (name.rfind("KX_", 0) == 0) {
            // parent_path() has no trailing slash while ImageFolder() ends with one, so it is
            // added before comparing.
            EXPECT_EQ(entry.path().parent_path().string() + "/", ImageFolder().toStdString()) << entry.path();
        }
        EXPECT_NE(name, "evil");
    }
    // Only web addresses were asked for.
    for (const auto& request : server.Requests())
        EXPECT_EQ(request.path.find("evil"), std::string::npos) << request.path;
}

TEST_F(NewsFeedDownloadTest, ASecondFeedBringsEveryItemBackAndTheCacheIndexNeverAnswers)
{
    Offer(server, {"a", "b"}, Feed({Item(server.BaseUrl(), "a"), Item(server.BaseUrl(), "b")}));
    Run();
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a", "b"}));
    const std::string logo = "/pictures/a-logo.png";
    // The first run enters both the picture and the feed in the cache index. The later runs show
    // that such an entry does not stand in for a request.
    const auto cached = Platform::UrlCacheEntries();
    EXPECT_NE(std::find(cached.begin(), cached.end(), server.BaseUrl() + logo), cached.end());
    EXPECT_NE(std::find(cached.begin(), cached.end(), server.BaseUrl() + kFeedPath), cached.end());

    // An unchanged feed: one HEAD, the cached pictures reported again.
    Forget();
    server.Route(kFeedPath, KxTest::Reply(200, Feed({Item(server.BaseUrl(), "a"), Item(server.BaseUrl(), "b")}),
                                          {{"Last-Modified", kPast}}));
    Run();
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a", "b"}));
    // The count covers both runs, so 1 means that the second run reported the logo from the folder
    // without asking for it again.
    EXPECT_EQ(CountRequests(server, "GET", logo), 1);

    // A new feed purges the folder: the pictures come again and so do the items.
    Forget();
    server.Route(kFeedPath, KxTest::Reply(200, Feed({Item(server.BaseUrl(), "a"), Item(server.BaseUrl(), "b")}),
                                          {{"Last-Modified", kFuture}}));
    Run();
    EXPECT_EQ(purges, 1);
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a", "b"}));
    // The address is still the same and was listed in the index, yet the purge removed the file,
    // so the logo is fetched a second time.
    EXPECT_EQ(CountRequests(server, "GET", logo), 2);
    // The same manager has now read the feed three times. Its map still holds one element for each
    // id instead of growing with every run.
    EXPECT_EQ(manager->GetElementMap().size(), 2);
}

TEST_F(NewsFeedDownloadTest, AnIdWithUnderscoresIsReadyInTheFirstRun)
{
    // The picture names have underscores of their own before the id, so taking the id from after
    // the last one would give "2024" and match no item.
    Offer(server, {"spring_sale_2024"}, Feed({Item(server.BaseUrl(), "spring_sale_2024")}));
    Run();
    ASSERT_EQ(ReadyIds(), (std::vector<std::string>{"spring_sale_2024"}));
    // ReadyIds() takes this same non-recursive mutex, so it has to be called before the lock is
    // held here. Its assertion also ensures that ready[0] exists.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ready[0].logoImagePath.endsWith("/KX_SMALL_IMAGE_spring_sale_2024.png"));
    EXPECT_TRUE(ready[0].backgroundImagePath.endsWith("/KX_LARGE_IMAGE_spring_sale_2024.png"));
}

TEST_F(NewsFeedDownloadTest, WithoutWebContentNothingIsAsked)
{
    // Built by hand because MakeManager() always allows web content.
    manager = std::make_unique<NewsFeedDownloadManager>(false, [] { return QDateTime::currentDateTimeUtc(); });
    Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}));
    manager->StartRun();
    ASSERT_TRUE(manager->wait(60000));
    // The direct check must refuse too, not only the thread. No check time is recorded, so a
    // refused check does not count as one made.
    manager->CheckForNewJSONFile();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(manager->GetLastCheckTime().isValid());
}

TEST_F(NewsFeedDownloadTest, ARunEndsAtItsDeadlineAndTheNextRunFetchesWhatWasLeft)
{
    // Request time-outs far beyond the test's: only the run's deadline ends it.
    ASSERT_TRUE(Platform::Registry::SetValue(Platform::Hive::LocalMachine, "SOFTWARE\\Ovrin\\KX",
                                             "KX_NewsFeed_TimeoutMs", Platform::RegValue::Dword(600000)));
    Offer(server, {"a", "b"}, Feed({Item(server.BaseUrl(), "a"), Item(server.BaseUrl(), "b")}));
    KxTest::HttpRoute stalled = KxTest::Reply(200, Png(Qt::blue));
    // The server sends the headers and then holds back the body, so the download of the first logo
    // hangs without failing.
    stalled.stallAfterHeaders = true;
    server.Route("/pictures/a-logo.png", stalled);
    KxTest::CapturedLog log;
    MakeManager();
    // The 2 s deadline is far below both the request time-out of 600 s and the 60 s that Run()
    // waits, so a run that ignored it would fail in Run().
    manager->SetRunDuration(std::chrono::seconds(2));
    Run();
    EXPECT_TRUE(ReadyIds().empty());
    // The stalled logo of "a" used up the whole run, so nothing was asked for "b" after the
    // deadline.
    EXPECT_EQ(CountRequests(server, "GET", "/pictures/b-logo.png"), 0);
    const auto texts = log.Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.find("reached its deadline of 2 s") != std::string::npos; }),
              1);

    // The next run has a deadline of its own and asks for the rest.
    server.Route("/pictures/a-logo.png", KxTest::Reply(200, Png(Qt::blue)));
    // The same manager runs again with the longest duration, so a deadline left over from the
    // first run would show as missing items.
    manager->SetRunDuration(NewsFeedDownloadManager::MaxRunDuration);
    Run();
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(NewsFeedDownloadTest, TheOldestPicturesGoWhenTheFolderIsOverItsCap)
{
    // The kept feed is up to date, so nothing is purged.
    ASSERT_TRUE(Platform::WriteFileAtomic(FeedFile().toStdString(), Feed({Item(server.BaseUrl(), "a")})));
    Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}), {{"Last-Modified", kPast}});
    // Three old pictures of a third of the cap each (sparse), oldest first.
    const qint64 third = Runtime::ImageCacheManager::MaxFolderBytes / 3 + 1;
    const char* old[] = {"KX_LARGE_IMAGE_old1.png", "KX_SMALL_IMAGE_old2.png", "KX_LARGE_IMAGE_old3.png"};
    ASSERT_TRUE(QDir().mkpath(ImageFolder()));
    for (int i = 0; i < 3; ++i) {
        QFile file(ImageFolder() + old[i]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(third));
        // Set after resize(), which would otherwise update the modification time. The files date
        // from 2020, 2021 and 2022 in the order of the array.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020 + i, 1, 1), QTime(0, 0), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    Run();
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(FolderNames(ImageFolder()), (std::vector<std::string>{"KX_LARGE_IMAGE_a.png", "KX_LARGE_IMAGE_old3.png",
                                                                    "KX_SMALL_IMAGE_a.png", "KX_SMALL_IMAGE_old2.png"}));
    qint64 total = 0;
    for (const QFileInfo& file : QDir(ImageFolder()).entryInfoList(QDir::Files))
        total += file.size();
    EXPECT_LE(total, Runtime::ImageCacheManager::MaxFolderBytes);
}

TEST_F(NewsFeedDownloadTest, DownloadsLeftUnfinishedByAKilledHostAreRemovedByTheNextRun)
{
    // The kept feed is up to date, so nothing is purged.
    ASSERT_TRUE(Platform::WriteFileAtomic(FeedFile().toStdString(), Feed({Item(server.BaseUrl(), "a")})));
    Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}), {{"Last-Modified", kPast}});
    ASSERT_TRUE(QDir().mkpath(ImageFolder()));
    const QString region = QFileInfo(FeedFile()).path() + "/";
    // Process ids above any the system gives out: their writers are gone.
    const QString leftovers[] = {region + "qorrad-244.json.part.999999998.4243",
                                 ImageFolder() + "KX_SMALL_IMAGE_a.png.part.999999999.18"};
    // A running writer's file and names that only look alike stay.
    const QString running = QStringLiteral(".part.%1.1").arg(Platform::CurrentProcessId());
    // "notes.part" has no process id and "x.part.png" has ".part" in the middle of its name, so
    // neither matches the pattern of a leftover.
    const QString others[] = {region + "qorrad-244.json" + running, region + "notes.part",
                              ImageFolder() + "KX_LARGE_IMAGE_x.part.png"};
    for (const QString& path : leftovers)
        ASSERT_TRUE(Platform::WriteFileAtomic(path.toStdString(), "half"));
    for (const QString& path : others)
        ASSERT_TRUE(Platform::WriteFileAtomic(path.toStdString(), "kept"));
    Run();
    EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a"}));
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : others)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}

// A FIFO or a device in the feed's place is never read: the run fetches the
// feed anew in its place.
TEST_F(NewsFeedDownloadTest, AFeedThatIsNoRegularFileIsFetchedAnew)
{
    // Opening a FIFO for reading blocks until a writer comes, and /dev/zero has no end, so a run
    // that read either as its feed would not finish.
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& file) { std::filesystem::create_symlink("/dev/zero", file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceLocator::DestroyAll();
        manager.reset();
        Forget();
        QDir(DataFolder() + "/NewsFeed").removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(FeedFile()).path()));
        c.make(FeedFile().toStdString());
        const std::string feed = Feed({Item(server.BaseUrl(), "a")});
        // The old date would mean "not newer" for a feed that exists. The feed is fetched all the
        // same, which shows that the FIFO or the link counts as no feed.
        Offer(server, {"a"}, feed, {{"Last-Modified", kPast}});
        Run();
        EXPECT_EQ(ReadyIds(), (std::vector<std::string>{"a"}));
        // Reading without following links shows that a regular file took the link's place, rather
        // than the feed having been written through it.
        EXPECT_EQ(Platform::ReadFile(FeedFile().toStdString(), Platform::FollowLink::No), feed);
    }
}

// The feed's folders linked out of the machine: nothing is made or written
// through the link, folders included.
TEST_F(NewsFeedDownloadTest, NothingIsMadeThroughAFolderLinkedOutOfTheMachine)
{
    const fs::path root = Platform::MachineRoot();
    // The target lies beside the machine's root and not under it, so the test has to remove it
    // itself.
    const fs::path outside = root.parent_path() / ("outside-" + root.filename().string());
    // The link stands first for the feed's top folder and then for the one below it, so a check of
    // the last folder alone would not be enough.
    for (const char* level : {"NewsFeed", "NewsFeed/244"}) {
        SCOPED_TRACE(level);
        ServiceLocator::DestroyAll();
        manager.reset();
        Forget();
        QDir(DataFolder() + "/NewsFeed").removeRecursively();
        fs::create_directories(outside);
        const fs::path link = fs::path(DataFolder().toStdString()) / level;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(outside, link);
        Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}), {{"Last-Modified", kPast}});
        KxTest::CapturedLog log;
        Run();
        EXPECT_TRUE(fs::is_empty(outside)) << "nothing made outside";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(ReadyIds().empty());
        const auto lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The picture folder of the news feed cannot be created") != std::string::npos;
        }));
        // remove() takes away the link itself and not its target. With the link gone, the next
        // round starts from a plain folder.
        fs::remove(link);
        fs::remove_all(outside);
    }
}

// The picture folder linked out of the machine beside a feed that exists: a
// newer feed on the server purges the pictures, and a leftover download is
// cleared, in the machine only: the files the link reaches stay, and the
// pictures are not fetched there.
TEST_F(NewsFeedDownloadTest, NothingIsRemovedThroughAPictureFolderLinkedOutOfTheMachine)
{
    const fs::path root = Platform::MachineRoot();
    const fs::path outside = root.parent_path() / ("outside-" + root.filename().string());
    fs::create_directories(outside);
    // The first name looks like a picture that a purge removes and the second like a leftover
    // download; the third is unrelated. They are listed in sorted order because they are compared
    // with sorted names below.
    const std::vector<std::string> kept = {"KX_LARGE_IMAGE_a.png", "KX_SMALL_IMAGE_a.png.part.999999999.18",
                                           "photo.jpg"};
    for (const std::string& name : kept)
        ASSERT_TRUE(Platform::WriteFileAtomic(outside / name, "kept"));
    ASSERT_TRUE(Platform::WriteFileAtomic(FeedFile().toStdString(), Feed({Item(server.BaseUrl(), "old")})));
    // ImageFolder() ends with a slash, so parent_path() only strips that and gives the picture
    // folder itself, not the folder above it.
    const fs::path link = fs::path(ImageFolder().toStdString()).parent_path();
    fs::remove_all(link);
    fs::create_directory_symlink(outside, link);
    // The future date makes the server's feed newer than the one on disk, which is what sets off
    // the purge.
    Offer(server, {"a"}, Feed({Item(server.BaseUrl(), "a")}), {{"Last-Modified", kFuture}});
    KxTest::CapturedLog log;
    Run();
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outside))
        names.push_back(entry.path().filename().string());
    // A directory iterator returns names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kept) << "the files beyond the link stay as they were";
    for (const std::string& name : kept)
        EXPECT_EQ(Platform::ReadFile(outside / name), "kept") << name;
    EXPECT_TRUE(ReadyIds().empty());
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("is reached through a symbolic link") != std::string::npos;
    })) << "said";
    fs::remove(link);
    fs::remove_all(outside);
}

} // namespace
