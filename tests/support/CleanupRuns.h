#pragma once
// Runs of the clean-up utility for its tests: standard output and standard
// error apart (the last line of the output is the run's summary), device
// trees that cannot be read, and runs on a machine root that is read-only or
// whose temporary folder is full.
#include "platform/MachineRoot.h"
#include "platform/Shell.h"
#include "tests/support/TempMachine.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KxTest {

struct ToolRun {
    int code = -1; // -1 when it did not end by itself
    std::string out;
    std::string err;
};

inline std::string SlurpFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The last non-empty line of a text.
inline std::string LastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return {};
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The last line of the utility's log, without its level and function.
inline std::string LastLogLine()
{
    const std::string line =
        LastLine(SlurpFile(Platform::KnownFolderPath(Platform::KnownFolder::Temp) / "sweepora.log"));
    const size_t second = line.find("::", line.find("::") + 2);
    return second == std::string::npos ? line : line.substr(second + 2);
}

// Starts a program of the build with arguments, its standard output and
// error in files beside the machine root; before the program runs, the
// child calls prepare (false: the child ends with 77, as for a skip).
inline ToolRun RunApart(const std::string& tool, const std::vector<std::string>& args,
                        const std::function<bool()>& prepare = {})
{
    const auto root = Platform::MachineRoot();
    const auto out = root.parent_path() / ("stdout-" + root.filename().string());
    const auto err = root.parent_path() / ("stderr-" + root.filename().string());
    const std::string program = (BinDir() / tool).string();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += ":detect_leaks=0";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (prepare && !prepare())
            ::_exit(77);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0)
            ::_exit(78);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
        ::execv(program.c_str(), pointers.data());
        ::_exit(127);
    }
    ToolRun run;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    run.out = SlurpFile(out);
    run.err = SlurpFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

// In the child: a mount namespace of its own, so that what it mounts is
// seen by it and its children only.
inline bool OwnMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In the child: the machine root read-only.
inline bool ReadOnlyRoot()
{
    const std::string root = Platform::MachineRoot().string();
    return OwnMounts() && ::mount(root.c_str(), root.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           ::mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// In the child: standard input from a file (/dev/null: no terminal, at its
// end at once) or a descriptor (a terminal's).
inline bool InputFrom(const char* path)
{
    const int fd = ::open(path, O_RDONLY);
    return fd >= 0 && ::dup2(fd, 0) == 0;
}
inline bool InputFromDescriptor(int fd)
{
    return ::dup2(fd, 0) == 0;
}

// In the child: the file permissions bind the program it starts, root too
// (the capabilities that pass over them leave its bounding set).
inline bool WithoutFileOverride()
{
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    return true;
}

// In the child: a small file system at the folder, filled up.
inline bool FullFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    if (!OwnMounts() || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=32") != 0)
        return false;
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    // Empty files take what is left of its inodes.
    for (int i = 0; i < 64; ++i) {
        const int more = ::open((folder / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0644);
        if (more < 0)
            break;
        ::close(more);
    }
    return true;
}

// Ways a device tree cannot be read, each made at the machine's devices.json.
struct UnreadableTree {
    const char* what;
    std::function<void(const std::filesystem::path& file)> make;
};

inline std::vector<UnreadableTree> UnreadableTrees()
{
    namespace fs = std::filesystem;
    return {
        {"a FIFO", [](const fs::path& file) { fs::remove(file); ::mkfifo(file.c_str(), 0600); }},
        {"a link to /dev/zero", [](const fs::path& file) { fs::remove(file); fs::create_symlink("/dev/zero", file); }},
        {"a folder", [](const fs::path& file) { fs::remove(file); fs::create_directories(file / "inside"); }},
        {"random bytes",
         [](const fs::path& file) {
             std::mt19937 random(7);
             std::string bytes(4096, '\0');
             for (auto& byte : bytes)
                 byte = static_cast<char>(random());
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
         }},
        {"an empty file", [](const fs::path& file) { std::ofstream(file, std::ios::trunc); }},
    };
}

} // namespace KxTest
