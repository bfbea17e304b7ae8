#include "platform/MachineRoot.h"

#include "platform/FileUtil.h"
#include "platform/Process.h"
#include "platform/Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace fs = std::filesystem;

namespace {

std::mutex g_rootMutex;
fs::path g_override;
fs::path g_resolved;                // cached answer of MachineRoot()
std::set<fs::path> g_seededRoots;   // roots already checked this process

fs::path DefaultRoot()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "kx-machine";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share" / "kx-machine";
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return (ec ? fs::path("/tmp") : temp) / "kx-machine";
}

// The root without the separators and "." elements at its end: "/x/new/"
// and "/x/new/." name the folder "/x/new", beside which it is seeded.
fs::path WithoutTrailingSeparators(fs::path root)
{
    while (root.has_relative_path() && (!root.has_filename() || root.filename() == "."))
        root = root.parent_path();
    return root;
}

bool IsMissingOrEmpty(const fs::path& root)
{
    std::error_code ec;
    if (!fs::exists(root, ec))
        return true;
    return fs::is_directory(root, ec) && fs::is_empty(root, ec);
}

// A machine holds its facts or its registry; a folder with neither holds
// something else (or a machine begun by hand), which the programs fill as
// they go.
bool IsMachine(const fs::path& root)
{
    struct stat st {};
    return ::lstat((root / "system.json").c_str(), &st) == 0 || ::lstat((root / "registry").c_str(), &st) == 0;
}

// Why a folder that is no machine cannot become one: nothing can be made in
// it (/proc, a read-only or full disk); empty when something can. Tried
// with a folder of this process's own, removed at once.
std::string WhyItCannotBecomeOne(const fs::path& root)
{
    const fs::path probe = root / (".kx-machine-probe." + std::to_string(CurrentProcessId()));
    if (::mkdir(probe.c_str(), 0700) == 0) {
        ::rmdir(probe.c_str());
        return {};
    }
    if (errno == EEXIST)
        return {};
    return std::string("it is no machine (it holds neither system.json nor registry) and nothing can be made in it: ") +
           std::strerror(errno);
}

// Why root cannot serve as the machine (seeding it first when it is missing
// or empty); empty when it can.
std::string RootProblem(const fs::path& root)
{
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return "it is " + FileTypeName(st.st_mode) + ", not a folder";
    if (!IsMissingOrEmpty(root))
        return IsMachine(root) ? std::string() : WhyItCannotBecomeOne(root);
    std::string why;
    if (!SeedMachineRoot(root, DefaultFixtureDir(), &why))
        return why;
    return {};
}

// A process without its machine can do nothing: it says why and ends. The
// text goes to standard error alone, as the machine's debug output is what
// could not be made.
[[noreturn]] void RefuseRoot(const fs::path& root, const std::string& why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "kxplatform: the machine root %s cannot be used: %s\n", root.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

fs::path DefaultFixtureDir()
{
    std::error_code ec;
    fs::path besideProgram = ProgramDir() / "machine";
    if (fs::is_directory(besideProgram, ec))
        return besideProgram;
#ifdef KX_FIXTURE_SOURCE
    return KX_FIXTURE_SOURCE;
#else
    return besideProgram;
#endif
}

bool SeedMachineRoot(const fs::path& given, const fs::path& fixture, std::string* why)
{
    const auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const fs::path root = WithoutTrailingSeparators(given);
    std::error_code ec;
    if (!IsMissingOrEmpty(root))
        return true;
    if (!fs::is_directory(fixture, ec))
        return fail("the default machine " + fixture.string() + " is missing");
    // Copy into a sibling folder first, then move it into place, so a
    // concurrent starter never sees a half-seeded root.
    fs::create_directories(root.parent_path(), ec);
    if (ec)
        return fail("cannot make " + root.parent_path().string() + ": " + ec.message());
    fs::path staging = root;
    staging += ".seeding." + std::to_string(CurrentProcessId());
    fs::remove_all(staging, ec);
    fs::copy(fixture, staging, fs::copy_options::recursive, ec);
    if (ec) {
        const std::string reason = "cannot copy the default machine into " + root.parent_path().string() + ": " +
                                   ec.message();
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(reason);
    }
    fs::remove(staging / ".stamp", ec);
    if (fs::exists(root, ec))
        fs::remove(root, ec); // empty folder only
    fs::rename(staging, root, ec);
    if (ec) {
        // Somebody else seeded it meanwhile, or the place is refused.
        const std::string reason = ec.message();
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return IsMissingOrEmpty(root) ? fail(reason) : true;
    }
    return true;
}

fs::path MachineRoot()
{
    fs::path root;
    {
        std::lock_guard lock(g_rootMutex);
        if (g_resolved.empty()) {
            if (!g_override.empty())
                g_resolved = g_override;
            else if (const char* env = std::getenv("KX_MACHINE_ROOT"); env && *env)
                g_resolved = env;
            else
                g_resolved = DefaultRoot();
            std::error_code ec;
            if (fs::path absolute = fs::absolute(g_resolved, ec); !ec)
                g_resolved = std::move(absolute);
            g_resolved = WithoutTrailingSeparators(g_resolved);
        }
        root = g_resolved;
        if (g_seededRoots.count(root))
            return root;
    }
    // Checked and seeded without the lock: what reports a problem asks for
    // the root again. Starters that race here meet in SeedMachineRoot.
    if (const std::string why = RootProblem(root); !why.empty())
        RefuseRoot(root, why);
    std::lock_guard lock(g_rootMutex);
    g_seededRoots.insert(root);
    return root;
}

void SetMachineRoot(const fs::path& root)
{
    std::lock_guard lock(g_rootMutex);
    g_override = root;
    g_resolved.clear();
    g_seededRoots.clear();
}

} // namespace Platform
