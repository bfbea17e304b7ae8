// sweeporastub: the clean-up utility's wrapper. Refuses Windows before 7,
// writes the utility and its engine (the build for the machine's processor)
// into the temporary folder T, records its own folder there for the restart
// hand-over, starts the utility with its own arguments and waits for it.
//
// Exit code: the utility's; 0 when the system is too old or a clean-up run
// is already under way (nothing is written then); kUnpackFailed when the
// run's lock, the payload or Dir.txt cannot be written (nothing is started);
// kStartFailed when the utility does not start.
#include "cleanup/CommandLine.h"
#include "cleanup/Payload.h"
#include "cleanup/RunClaim.h"
#include "platform/Diagnostics.h"
#include "platform/FileUtil.h"
#include "platform/InstanceClaim.h"
#include "platform/Journal.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "platform/Session.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/WindowsPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

// The payload, placed in the program by the assembler.
extern "C" const char kx_payload_utility64_begin[], kx_payload_utility64_end[];
extern "C" const char kx_payload_engine64_begin[], kx_payload_engine64_end[];
extern "C" const char kx_payload_utility32_begin[], kx_payload_utility32_end[];
extern "C" const char kx_payload_engine32_begin[], kx_payload_engine32_end[];

namespace {

namespace fs = std::filesystem;
using namespace Sweepora;

constexpr int kUnpackFailed = 10;
constexpr int kStartFailed = 11;

struct PayloadItem {
    const char* name;
    std::string_view bytes;
};

std::vector<PayloadItem> PayloadFor(bool is64Bit)
{
    if (is64Bit)
        return {{kUtilityFile, {kx_payload_utility64_begin, kx_payload_utility64_end}},
                {kEngineFile, {kx_payload_engine64_begin, kx_payload_engine64_end}}};
    return {{kUtilityFile, {kx_payload_utility32_begin, kx_payload_utility32_end}},
            {kEngineFile, {kx_payload_engine32_begin, kx_payload_engine32_end}}};
}

bool IsWindows7OrLater()
{
    const Platform::OsVersion version = Platform::GetOsVersion();
    return version.major > 6 || (version.major == 6 && version.minor != 0);
}

// Whether the regular file at the path (a link there is not followed)
// holds exactly these bytes; read a block at a time, as the utility's
// payload is large.
bool Holds(const fs::path& path, std::string_view bytes)
{
    const Platform::RegularFile file = Platform::OpenRegularFile(path, Platform::FollowLink::No);
    if (!file.Ok())
        return false;
    std::vector<char> block(1 << 16);
    bool same = true;
    for (;;) {
        const ssize_t got = ::read(file.fd, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            same = got == 0 && bytes.empty();
            break;
        }
        const auto size = static_cast<size_t>(got);
        if (size > bytes.size() || bytes.compare(0, size, std::string_view(block.data(), size)) != 0) {
            same = false;
            break;
        }
        bytes.remove_prefix(size);
    }
    ::close(file.fd);
    return same;
}

// Replaces the file (a link planted at its name is replaced, never
// followed), makes it executable and checks that it holds the bytes.
bool WriteChecked(const fs::path& path, std::string_view bytes, bool executable)
{
    if (!Platform::WriteFileAtomic(path, bytes, Platform::Durability::ProcessCrash))
        return false;
    struct stat st {};
    if (executable && (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::chmod(path.c_str(), 0755) != 0))
        return false;
    return Holds(path, bytes);
}

bool Unpack(const fs::path& temporaryFolder)
{
    if (Platform::HasLinkBelowRoot(temporaryFolder)) {
        Platform::ReportProblem("sweeporastub: " + temporaryFolder.string() + " is reached through a symbolic link");
        return false;
    }
    for (const auto& item : PayloadFor(Platform::Is64BitOS())) {
        if (!WriteChecked(temporaryFolder / item.name, item.bytes, true)) {
            Platform::ReportProblem("sweeporastub: " + (temporaryFolder / item.name).string() + " cannot be written");
            return false;
        }
        Platform::StepTaken();
    }
    // The hand-over finds the wrapper here, wherever it was started from.
    const std::string folder = Platform::ProgramDir().string() + "/";
    if (!WriteChecked(temporaryFolder / kWrapperDirFile, folder, false)) {
        Platform::ReportProblem("sweeporastub: " + (temporaryFolder / kWrapperDirFile).string() + " cannot be written");
        return false;
    }
    return true;
}

int Run(const std::vector<std::string>& arguments)
{
    if (!IsWindows7OrLater()) {
        Platform::ShowMessageBox("Ovrin Sweepora", "This Application is for Win 7 and above Operatings Systems Only.",
                                 Platform::MB_ICONWARNING);
        return 0;
    }
    // While a utility runs, its files in T are in use: write nothing.
    Platform::InstanceClaim utilityRuns(kUtilityFile);
    switch (ClaimTheRun(utilityRuns, "sweeporastub")) {
    case RunClaim::Taken:
        break;
    case RunClaim::HeldByAnother:
        Platform::ReportProblem("sweeporastub: a clean-up run is under way; nothing is written or started");
        return 0;
    case RunClaim::Failed:
        return kUnpackFailed;
    }
    const fs::path temporaryFolder = Platform::GetKnownFolder(Platform::KnownFolder::Temp);
    if (!Unpack(temporaryFolder))
        return kUnpackFailed;
    Platform::EnablePrivilege("SeLoadDriverPrivilege");
    utilityRuns.Release();
    // The program is named by its path, never looked up on a command line.
    const auto pid = Platform::StartProcess(temporaryFolder / kUtilityFile, arguments, false);
    if (!pid) {
        Platform::ReportProblem("sweeporastub: the utility in " + temporaryFolder.string() + " does not start");
        return kStartFailed;
    }
    return Platform::WaitProcess(*pid).value_or(kStartFailed);
}

} // namespace

int main(int argc, char** argv)
{
    // The utility writes to the wrapper's own output.
    Platform::WatchStandardOutput();
    // A request for help starts nothing and writes nothing.
    if (AsksForHelp(argc, argv))
        return PrintUsage(kWrapperUsage);
    return Run({argv + 1, argv + argc});
}
