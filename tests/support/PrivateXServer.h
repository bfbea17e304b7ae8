#pragma once
// An X server (Xvfb) of the test's own, on a display number the server picks
// (-displayfd), for a test that ends the server while a program uses it:
//
//   KxTest::PrivateXServer x;
//   ASSERT_TRUE(x.Started()) << x.Error();
//   KxTest::ScopedEnv display("DISPLAY", x.Name());   // programs started now use it
//   ...
//   x.Stop();                                         // optional: it answers no more
//   x.Kill();                                         // the server dies at once
//
// The server is killed and reaped when the object goes, if it still runs.
// Free of the test framework.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace KxTest {

class PrivateXServer {
public:
    // Waits at most startMs for the server to accept clients.
    explicit PrivateXServer(int startMs = 30000)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return;
        }
        // The pipe's end, at a number of its own in the server.
        constexpr int kServerDisplayFd = 50;
        std::vector<std::string> store{"Xvfb",         "-displayfd", std::to_string(kServerDisplayFd),
                                       "-screen",      "0",          "1280x1024x24",
                                       "-nolisten",    "tcp",        "-noreset"};
        std::vector<char*> argv;
        for (auto& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], kServerDisplayFd);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0)
            pid_ = pid;
        else
            error_ = "Xvfb could not be started (package xvfb)";
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (pid_ > 0)
            ReadDisplay(fds[0], startMs);
        ::close(fds[0]);
    }

    ~PrivateXServer() { Kill(); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool Started() const { return !name_.empty(); }
    const std::string& Error() const { return error_; }
    // The display's name for DISPLAY (":N").
    const std::string& Name() const { return name_; }

    // Stops the server (SIGSTOP): its clients get no answer, and wait at
    // their next request that needs one, until it is killed.
    void Stop()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGSTOP);
    }

    // Ends the server at once (SIGKILL), as a crash would, and reaps it.
    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    // The server writes its display number and a newline once it accepts clients.
    void ReadDisplay(int fd, int timeoutMs)
    {
        std::string text;
        pollfd readable{fd, POLLIN, 0};
        while (text.find('\n') == std::string::npos && ::poll(&readable, 1, timeoutMs) > 0) {
            char buffer[32];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        const size_t end = text.find('\n');
        if (end == std::string::npos || end == 0) {
            error_ = "Xvfb did not report its display";
            Kill();
            return;
        }
        name_ = ":" + text.substr(0, end);
    }

    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

} // namespace KxTest
