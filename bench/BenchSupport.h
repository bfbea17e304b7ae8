#pragma once
// What the benchmarks share: a machine root of their own, a clock and the
// peer process.
#include "platform/MachineRoot.h"
#include "platform/Process.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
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

// Runs kx_bench_peer with arguments and waits for it; its exit code.
inline int RunPeer(const std::vector<std::string>& args)
{
    auto pid = Platform::StartProcess(Platform::ProgramDir() / "kx_bench_peer", args, false);
    if (!pid)
        return -1;
    return Platform::WaitProcess(*pid).value_or(-1);
}

} // namespace KxBench
