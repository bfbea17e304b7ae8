#pragma once
// What the benchmarks share: a machine root of their own, a clock and the
// peer process.
#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace KxBench {

// A temporary machine root, made current on construction and by Use() (the
// benchmarks of one program may switch between roots), removed at the end.
class BenchMachine {
public:
    BenchMachine()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root_ = pattern;
        Use();
    }
    ~BenchMachine()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    void Use() const
    {
        setenv("KX_MACHINE_ROOT", root_.c_str(), 1);
        Platform::SetMachineRoot(root_);
    }

private:
    std::filesystem::path root_;
};

inline std::int64_t MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// What a process holds, as /proc tells it ("self" or a process id).
struct ProcessFigures {
    long rssKb = 0;   // resident memory
    long threads = 0; // entries of task/
    long fds = 0;     // entries of fd/
};

inline long CountEntries(const std::string& folder)
{
    long count = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

inline ProcessFigures SampleProcess(const std::string& process = "self")
{
    const std::string folder = "/proc/" + process;
    ProcessFigures figures;
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            figures.rssKb = std::stol(line.substr(6));
    figures.threads = CountEntries(folder + "/task");
    figures.fds = CountEntries(folder + "/fd");
    return figures;
}

// Runs a program of the benchmark's folder with arguments and waits for it;
// its exit code (-1 when it did not run).
inline int RunProgram(const std::string& name, const std::vector<std::string>& args)
{
    auto pid = Platform::StartProcess(Platform::ProgramDir() / name, args, false);
    if (!pid)
        return -1;
    return Platform::WaitProcess(*pid).value_or(-1);
}

// Runs the tests' peer program (kx_test_peer) with arguments and waits for
// it; its exit code.
inline int RunPeer(const std::vector<std::string>& args)
{
    return RunProgram("kx_test_peer", args);
}

} // namespace KxBench
