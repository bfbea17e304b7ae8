#pragma once
// A program of build/bin started as "another process" for a test (or a
// benchmark; this header is free of the test framework): its
// standard output comes back through a pipe, line by line. The process is
// ended (SIGKILL) and reaped when the object goes, if it still runs.
#include "tests/support/TempMachine.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace KxTest {

class PeerProcess {
public:
    // A program by its path (a benchmark's folder is not build/bin).
    struct ProgramPath {
        std::filesystem::path path;
    };

    // A program of build/bin. errorFile: where its standard error goes (made
    // anew); the test's own when empty.
    PeerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errorFile = {})
        : PeerProcess(ProgramPath{BinDir() / program}, args, errorFile)
    {
    }
    PeerProcess(const ProgramPath& program, const std::vector<std::string>& args, const std::string& errorFile = {})
    {
        std::vector<std::string> store{program.path.string()};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }

    ~PeerProcess()
    {
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            Wait(-1);
        }
        if (out_ >= 0)
            ::close(out_);
    }

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }

    // The next line of output (without its newline); nullopt at the end of
    // the output or when none came in time.
    std::optional<std::string> ReadLine(int timeoutMs = 30'000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0)
                return std::nullopt;
            pollfd pfd{out_, POLLIN, 0};
            int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                return std::nullopt;
            char chunk[512];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // "ready <value>": the value the peer announced once set up.
    std::optional<std::string> WaitReady(int timeoutMs = 30'000)
    {
        auto line = ReadLine(timeoutMs);
        if (!line || line->compare(0, 6, "ready ") != 0)
            return std::nullopt;
        return line->substr(6);
    }

    // The exit code (128 + signal when killed); nullopt when it still runs
    // after timeoutMs (< 0: wait as long as it takes).
    std::optional<int> Wait(int timeoutMs = 30'000)
    {
        if (exitCode_ || pid_ <= 0)
            return exitCode_;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, timeoutMs < 0 ? 0 : WNOHANG);
            if (r == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return exitCode_;
            }
            if (r < 0 && errno != EINTR)
                return std::nullopt;
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void Kill()
    {
        if (pid_ > 0 && !exitCode_)
            ::kill(pid_, SIGKILL);
    }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> exitCode_;
};

} // namespace KxTest
