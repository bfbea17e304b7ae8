// HTTP requests against a scripted server on loopback: what counts as a
// body, the refused redirects, the limits, a download that replaces its file
// only when complete, and an abort from another thread.
#include "platform/FileUtil.h"
#include "platform/Http.h"
#include "tests/support/TempMachine.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using Platform::HttpClient;
using Platform::HttpError;
using Platform::HttpOptions;
using KxTest::HttpRoute;
using KxTest::TestHttpServer;

// Limits small enough that the failing cases end at once.
HttpOptions TestOptions()
{
    HttpOptions options;
    options.connectTimeoutMs = 5000;
    // The stalled case has to run this out in full, so it sets how long that case takes.
    options.totalTimeoutMs = 1500;
    // The routes are built around this number: a body of 1000 bytes passes and one of 1001 is
    // refused.
    options.maxBodyBytes = 1000;
    options.referer = "127.0.0.1";
    return options;
}

TEST(Http, GetAnswersOnlyACompleteTwoHundredBody)
{
    TestHttpServer server;
    const std::string base = server.BaseUrl();
    HttpRoute hop;
    hop.redirectTo = base + "/ok";
    server.Route("/ok", KxTest::Reply(200, "package"));
    server.Route("/no-content", KxTest::Reply(204, ""));
    server.Route("/redirect", hop);
    // Steps 0 to 5 each point to the next number and /chain6 answers. Starting at /chain1 takes
    // five redirects (1 to 2, up to 5 to 6), and starting at /chain0 takes six, one more than is
    // followed.
    for (int i = 0; i < 6; ++i) {
        HttpRoute step;
        step.redirectTo = base + "/chain" + std::to_string(i + 1);
        server.Route("/chain" + std::to_string(i), step);
    }
    server.Route("/chain6", KxTest::Reply(200, "after five"));
    HttpRoute loop;
    // It points to itself, so only the limit on redirects can end it.
    loop.redirectTo = base + "/loop";
    server.Route("/loop", loop);
    HttpRoute toFtp;
    // The first address is fine and the second is not: the scheme has to be checked again at each
    // redirect, or a server could send the client to a local file.
    toFtp.redirectTo = "ftp://127.0.0.1/file";
    server.Route("/to-ftp", toFtp);
    HttpRoute toFile;
    toFile.redirectTo = "file:///etc/passwd";
    server.Route("/to-file", toFile);
    server.Route("/missing-500", KxTest::Reply(500, "oops"));
    server.Route("/large", KxTest::Reply(200, std::string(1001, 'x')));
    server.Route("/limit", KxTest::Reply(200, std::string(1000, 'x')));
    HttpRoute large;
    // Far beyond the bound, where /large is one byte over it, so both the edge and a long transfer
    // are covered.
    large.body = std::string(10 * 1024 * 1024, 'x');
    server.Route("/ten-megabytes", large);
    HttpRoute truncated;
    truncated.body = "0123456789";
    // Only 4 of the 10 bytes arrive. The status is still 200, so the short body is the sole sign
    // of failure.
    truncated.truncateAt = 4;
    server.Route("/truncated", truncated);
    HttpRoute stalled;
    stalled.body = "never";
    stalled.stallAfterHeaders = true;
    server.Route("/stalled", stalled);

    struct Case {
        std::string path;
        HttpError error;
        // Compared only when no error is expected.
        std::string body;
    };
    const Case cases[] = {
        {"/ok", HttpError::None, "package"},
        {"/no-content", HttpError::None, ""},
        {"/redirect", HttpError::None, "package"},
        {"/chain1", HttpError::None, "after five"}, // five redirects
        {"/chain0", HttpError::Redirect, ""},       // six
        {"/loop", HttpError::Redirect, ""},
        {"/to-ftp", HttpError::Redirect, ""},
        {"/to-file", HttpError::Redirect, ""},
        {"/missing", HttpError::Status, ""},
        {"/missing-500", HttpError::Status, ""},
        {"/large", HttpError::TooLarge, ""},
        {"/limit", HttpError::None, std::string(1000, 'x')},
        {"/ten-megabytes", HttpError::TooLarge, ""},
        {"/truncated", HttpError::Truncated, ""},
        {"/stalled", HttpError::Timeout, ""},
    };
    // Only the stalled answer waits for the time-out; the others get time
    // enough on a slow, loaded machine.
    HttpOptions patient = TestOptions();
    patient.totalTimeoutMs = 60000;
    // One client serves all the cases but the stalled one, so a failed transfer must not spoil the
    // next.
    HttpClient client(patient);
    HttpClient hurried(TestOptions());
    for (const Case& c : cases) {
        const auto response = (c.error == HttpError::Timeout ? hurried : client).Get(base + c.path);
        EXPECT_EQ(response.error, c.error) << c.path << ": " << response.detail;
        if (c.error == HttpError::None) {
            EXPECT_EQ(response.body, c.body) << c.path;
        }
        // The detail says what failed: a status only when the status did.
        if (c.error == HttpError::Status) {
            // The number comes from the response itself, so this ties the detail to the status
            // field for both the 404 kind of answer and the 500.
            EXPECT_EQ(response.detail, "HTTP status " + std::to_string(response.status)) << c.path;
        } else if (c.error != HttpError::None) {
            EXPECT_FALSE(response.detail.empty()) << c.path;
            // A redirect, a cut body or a time-out may come with a status of its own, which must
            // not be blamed for the failure.
            EXPECT_EQ(response.detail.find("HTTP status"), std::string::npos) << c.path << ": " << response.detail;
        }
        if (c.error == HttpError::TooLarge) {
            EXPECT_EQ(response.detail, "the body exceeds 1000 bytes") << c.path;
        }
    }
    // What every request carried.
    for (const auto& request : server.Requests()) {
        // The list includes the requests made by following redirects, so the headers must survive
        // each hop. A missing header makes at() throw, which fails the test.
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.at("user-agent"), "KX");
        EXPECT_EQ(request.headers.at("referer"), "127.0.0.1");
    }
}

TEST(Http, RefusesOtherAddressesAndUnreachableServers)
{
    HttpClient client(TestOptions());
    // The last address has no scheme: it is refused too, not completed to http.
    for (const char* url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "javascript:alert(1)", "", "127.0.0.1/x"})
        EXPECT_EQ(client.Get(url).error, HttpError::BadAddress) << url;
    int port = 0;
    {
        // The server lives only for this block. Its port was free to bind a moment ago and has no
        // listener afterwards, so the connection is refused at once.
        TestHttpServer closed;
        port = closed.Port();
    }
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(port) + "/x").error, HttpError::Connect);
}

TEST(Http, HeadReturnsTheHeadersOfTheFinalAnswer)
{
    TestHttpServer server;
    HttpRoute moved;
    moved.redirectTo = server.BaseUrl() + "/feed.json";
    // The redirect carries a date of its own, so headers kept from the first answer would show up
    // below as 2001.
    moved.headers = {{"Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT"}};
    server.Route("/old.json", moved);
    server.Route("/feed.json", KxTest::Reply(200, "{}", {{"last-modified", "Tue, 02 Jan 2024 10:00:00 GMT"}}));
    HttpClient client(TestOptions());
    const auto response = client.Head(server.BaseUrl() + "/old.json");
    ASSERT_TRUE(response.Ok()) << response.detail;
    // Header names are looked up in lower case, whatever the server sent.
    EXPECT_EQ(response.headers.at("last-modified"), "Tue, 02 Jan 2024 10:00:00 GMT");
    EXPECT_TRUE(response.body.empty());
    // The last request is the one after the redirect: it must still be a HEAD and not have turned
    // into a GET.
    EXPECT_EQ(server.Requests().back().method, "HEAD");
}

TEST(Http, DownloadReplacesItsFileOnlyWhenComplete)
{
    KxTest::TempMachine machine;
    TestHttpServer server;
    server.Route("/new", KxTest::Reply(200, "new content"));
    HttpRoute truncated;
    truncated.body = "partial content";
    truncated.truncateAt = 3;
    server.Route("/truncated", truncated);
    // Twice the bound of the test options, so the download fails after it has begun.
    server.Route("/large", KxTest::Reply(200, std::string(2000, 'x')));
    const auto target = machine.Root() / "feed.json";
    ASSERT_TRUE(Platform::WriteFileAtomic(target, "old content"));

    HttpClient client(TestOptions());
    // Each failure comes at a different point: in the middle of the body, at the bound, and at the
    // status. The old content must outlive them all.
    for (const char* path : {"/truncated", "/large", "/missing"}) {
        EXPECT_FALSE(client.Download(server.BaseUrl() + path, target).Ok()) << path;
        EXPECT_EQ(Platform::ReadFile(target), "old content") << path;
    }
    EXPECT_TRUE(client.Download(server.BaseUrl() + "/new", target).Ok());
    EXPECT_EQ(Platform::ReadFile(target), "new content");
    // No temporary file is left beside it.
    int files = 0;
    // rfind with position 0 matches only at the start of the name, so a leftover such as
    // feed.json.tmp would be counted along with the file itself.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(machine.Root()))
        files += entry.path().filename().string().rfind("feed.json", 0) == 0;
    EXPECT_EQ(files, 1);
}

// Headers, then nothing until the server stops.
HttpRoute Stalled()
{
    HttpRoute stalled;
    stalled.body = "never";
    stalled.stallAfterHeaders = true;
    return stalled;
}

TEST(Http, AbortEndsAStalledTransferAndEveryLaterOne)
{
    TestHttpServer server;
    server.Route("/stalled", Stalled());
    HttpOptions options = TestOptions();
    // Ten minutes, so that a pass cannot be a time-out in disguise.
    options.totalTimeoutMs = 600000;
    HttpClient client(options);
    std::thread aborter([&] {
        // Waiting for the server to have seen the request makes sure the abort meets a transfer
        // under way, not one still to start.
        EXPECT_TRUE(KxTest::WaitUntil([&] { return server.RequestCount("/stalled") == 1; }));
        client.Abort();
    });
    const auto aborted = client.Get(server.BaseUrl() + "/stalled");
    EXPECT_EQ(aborted.error, HttpError::Aborted);
    EXPECT_EQ(aborted.detail, "aborted");
    aborter.join();
    // The abort stays with the client. The count below, still 1, shows that this second request
    // never reached the server.
    EXPECT_EQ(client.Get(server.BaseUrl() + "/stalled").error, HttpError::Aborted);
    EXPECT_EQ(server.RequestCount("/stalled"), 1);
}

TEST(Http, ADeadlineEndsAStalledTransferAndKeepsLaterOnesFromStarting)
{
    TestHttpServer server;
    server.Route("/stalled", Stalled());
    server.Route("/ok", KxTest::Reply(200, "fine"));
    // Time-outs far beyond the test's own: only the deadline can end the transfer.
    HttpOptions options = TestOptions();
    options.connectTimeoutMs = 600000;
    options.totalTimeoutMs = 600000;
    HttpClient client(options);
    client.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(1500));
    EXPECT_EQ(client.Get(server.BaseUrl() + "/stalled").error, HttpError::Timeout);
    // The first transfer returned because the deadline had passed, so this one starts too late
    // even though its route would answer at once.
    const auto late = client.Get(server.BaseUrl() + "/ok");
    EXPECT_EQ(late.error, HttpError::Timeout);
    EXPECT_EQ(late.detail, "the deadline passed before the request");
    EXPECT_EQ(server.RequestCount("/ok"), 0);
}

TEST(Http, ATransferTheDeadlineEndsReturnsOnlyOnceItHasPassed)
{
    // A caller tells a run that reached its deadline from a failed transfer
    // by the time a time-out returns: libcurl's own clock and whole
    // milliseconds must not end it a moment early.
    TestHttpServer server;
    server.Route("/stalled", Stalled());
    HttpOptions options = TestOptions();
    options.connectTimeoutMs = 600000;
    options.totalTimeoutMs = 600000;
    // Fourteen deadlines, from 20 to 59 ms, because an early return depends on how the times
    // happen to fall and one try could miss it.
    for (int ms = 20; ms < 60; ms += 3) {
        SCOPED_TRACE(ms);
        // A new client for each round, since the deadline of the last one has passed.
        HttpClient client(options);
        // The extra half millisecond makes rounding matter: a wait of 20.5 ms cut down to 20 would
        // return before the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(ms * 1000 + 500);
        client.SetDeadline(deadline);
        EXPECT_EQ(client.Get(server.BaseUrl() + "/stalled").error, HttpError::Timeout);
        EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    }
}

} // namespace
