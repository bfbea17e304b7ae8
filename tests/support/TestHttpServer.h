#pragma once
// A small HTTP/1.1 server on loopback for tests of the host's downloads: per
// path a scripted answer (status, headers, body, delay, a stall after the
// headers, a truncated body, a redirect, an answer held until released), and
// a log of the requests it received. One connection per request; each is
// served on its own thread, so requests may overlap.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KxTest {

struct HttpRoute {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Length and Connection
    std::string body;
    // When set: a redirect there (status 302 unless another 3xx is given).
    std::string redirectTo;
    // Waited before the answer.
    int delayMs = 0;
    // The headers are sent, then nothing until the server stops.
    bool stallAfterHeaders = false;
    // When smaller than the body: Content-Length announces the whole body,
    // only this many bytes are sent, and the connection is closed.
    std::size_t truncateAt = std::string::npos;
    // The answer waits until ReleaseHeld() (or the server stops).
    bool hold = false;
};

// A plain answer: a status, a body and extra headers.
inline HttpRoute Reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpRoute route;
    route.status = status;
    route.body = std::move(body);
    route.headers = std::move(headers);
    return route;
}

struct HttpRequestRecord {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names lower-cased
};

class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;

    // A path without a route answers 404.
    void Route(const std::string& path, HttpRoute route);
    void ReleaseHeld();

    std::vector<HttpRequestRecord> Requests() const;
    int RequestCount(const std::string& path) const;

private:
    void AcceptLoop();
    void Serve(int fd);
    bool WaitOrStop(int ms); // false when the server stops first

    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool heldReleased_ = false;
    bool stopping_ = false;
    std::map<std::string, HttpRoute> routes_;
    std::vector<HttpRequestRecord> requests_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Finished connections are joined as new ones come, so a long run keeps
    // no thread that has ended.
    void JoinFinishedConnections();
    std::vector<Connection> connections_;
};

} // namespace KxTest
