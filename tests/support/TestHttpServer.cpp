/*
 * Answers HTTP/1.1 requests on the loopback interface from a table of routes, which can also
 * delay, hold, redirect, stall or truncate an answer. One thread accepts connections and gives
 * each its own thread, which reads one request, records it, sends the answer and closes. The
 * routes, the recorded requests, the connection list and the release and stop flags are shared
 * under one mutex. A pipe ends the timed waits and the accept loop: the destructor closes its
 * write end, and poll then reports a hang-up on the read end.
 */
#include "tests/support/TestHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace KxTest {

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

// send may take only part of the bytes, so the loop goes on from sent. MSG_NOSIGNAL turns a peer
// that has closed into an error return; otherwise SIGPIPE could end the test program.
bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request's head (up to the blank line); empty when the peer closed first.
std::string ReadHead(int fd)
{
    std::string head;
    char buffer[4096];
    // The blank line may arrive split over two reads, so the whole head is searched each time.
    // Body bytes read along with it stay in head, where ParseHead stops before them.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// getline cuts at the line feed, so each line keeps its carriage return and the blank line reads
// as "\r". "Host: x\r" is stored as "host" with value "x"; a repeated header keeps its last value.
HttpRequestRecord ParseHead(const std::string& head)
{
    HttpRequestRecord request;
    std::istringstream in(head);
    std::string line;
    std::getline(in, line);
    std::istringstream first(line);
    first >> request.method >> request.path;
    while (std::getline(in, line) && line != "\r") {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        request.headers[name] = value;
    }
    return request;
}

std::string ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer()
{
    // The port stays 0 in the address, so the kernel picks a free one at bind and getsockname
    // reads it back.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("the test HTTP server cannot listen");
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    {
        // Set under the mutex, so that a held request cannot miss the stop between testing its
        // condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    ::close(stopPipe_[1]); // wakes every waiter
    // Joined first: once the accept thread has ended, nothing adds to connections_, and it can be
    // walked without the lock.
    acceptThread_.join();
    for (Connection& connection : connections_)
        connection.thread.join();
    ::close(stopPipe_[0]);
    ::close(listenFd_);
}

std::string TestHttpServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void TestHttpServer::Route(const std::string& path, HttpRoute route)
{
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

void TestHttpServer::ReleaseHeld()
{
    {
        std::lock_guard lock(mutex_);
        // Stays set: requests for a held route that come later are answered without waiting.
        heldReleased_ = true;
    }
    released_.notify_all();
}

std::vector<HttpRequestRecord> TestHttpServer::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int TestHttpServer::RequestCount(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.path == path; }));
}

// True when the time ran out, false when the server is stopping; a negative ms waits for the stop
// alone. After a signal the wait starts again with the full time.
bool TestHttpServer::WaitOrStop(int ms)
{
    pollfd stop{stopPipe_[0], POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&stop, 1, ms);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

void TestHttpServer::AcceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno == EINTR)
            continue;
        // Tests for any event, as closing the write end gives POLLHUP and not POLLIN.
        if (fds[1].revents != 0)
            return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Called before the lock below, since it takes the same mutex itself.
        JoinFinishedConnections();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        connections_.push_back({std::thread([this, fd, done] {
                                    Serve(fd);
                                    ::close(fd);
                                    done->store(true);
                                }),
                                done});
    }
}

void TestHttpServer::JoinFinishedConnections()
{
    std::vector<Connection> finished;
    {
        std::lock_guard lock(mutex_);
        // Running connections move to the front and finished ones to the tail, which is then taken
        // out and joined without the lock.
        const auto ended = std::stable_partition(connections_.begin(), connections_.end(),
                                                 [](const Connection& c) { return !c.done->load(); });
        std::move(ended, connections_.end(), std::back_inserter(finished));
        connections_.erase(ended, connections_.end());
    }
    for (Connection& connection : finished)
        connection.thread.join();
}

void TestHttpServer::Serve(int fd)
{
    const std::string head = ReadHead(fd);
    if (head.empty())
        return;
    const HttpRequestRecord request = ParseHead(head);
    HttpRoute route;
    {
        std::unique_lock lock(mutex_);
        // Recorded before anything is sent, so a client that has its answer finds its request in
        // Requests().
        requests_.push_back(request);
        const auto it = routes_.find(request.path);
        if (it == routes_.end()) {
            route.status = 404;
            route.body = "not found";
        } else {
            // A copy, so the answer is built and sent without the lock and a later Route() call
            // does not change it.
            route = it->second;
        }
        if (route.hold)
            released_.wait(lock, [this] { return heldReleased_ || stopping_; });
    }
    if (route.delayMs > 0 && !WaitOrStop(route.delayMs))
        return;
    if (!route.redirectTo.empty()) {
        // A redirect keeps a 3xx status of its own, such as 301; a 200 becomes 302.
        if (route.status < 300 || route.status > 399)
            route.status = 302;
        route.headers.emplace_back("Location", route.redirectTo);
    }

    std::string answer = "HTTP/1.1 " + std::to_string(route.status) + " " + ReasonOf(route.status) + "\r\n";
    for (const auto& [name, value] : route.headers)
        answer += name + ": " + value + "\r\n";
    // Gives the full body size even when truncateAt cuts the body: with 10 bytes cut at 4, the
    // client is promised 10 and sees the connection end after 4.
    answer += "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!SendAll(fd, answer))
        return;
    if (route.stallAfterHeaders) {
        WaitOrStop(-1);
        return;
    }
    if (request.method != "HEAD")
        SendAll(fd, route.body.substr(0, route.truncateAt));
    ::shutdown(fd, SHUT_WR);
}

} // namespace KxTest
