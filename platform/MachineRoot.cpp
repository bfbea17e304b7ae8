#include "platform/MachineRoot.h"

#include "platform/Diagnostics.h"
#include "platform/Process.h"
#include "platform/Thread.h"

#include <cstdlib>
#include <mutex>
#include <set>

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
    return fs::temp_directory_path() / "kx-machine";
}

bool IsMissingOrEmpty(const fs::path& root)
{
    std::error_code ec;
    if (!fs::exists(root, ec))
        return true;
    return fs::is_directory(root, ec) && fs::is_empty(root, ec);
}

void EnsureSeeded(const fs::path& root)
{
    if (g_seededRoots.count(root))
        return;
    g_seededRoots.insert(root);
    if (IsMissingOrEmpty(root) && !SeedMachineRoot(root, DefaultFixtureDir()))
        ReportProblem("cannot seed the machine root " + root.string());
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

bool SeedMachineRoot(const fs::path& root, const fs::path& fixture)
{
    std::error_code ec;
    if (!IsMissingOrEmpty(root))
        return true;
    if (!fs::is_directory(fixture, ec))
        return false;
    // Copy into a sibling folder first, then move it into place, so a
    // concurrent starter never sees a half-seeded root.
    fs::create_directories(root.parent_path(), ec);
    fs::path staging = root;
    staging += ".seeding." + std::to_string(CurrentProcessId());
    fs::remove_all(staging, ec);
    fs::copy(fixture, staging, fs::copy_options::recursive, ec);
    if (ec) {
        fs::remove_all(staging, ec);
        return false;
    }
    fs::remove(staging / ".stamp", ec);
    if (fs::exists(root, ec))
        fs::remove(root, ec); // empty folder only
    fs::rename(staging, root, ec);
    if (ec) {
        // Somebody else seeded it meanwhile.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return !IsMissingOrEmpty(root);
    }
    return true;
}

fs::path MachineRoot()
{
    std::lock_guard lock(g_rootMutex);
    if (g_resolved.empty()) {
        if (!g_override.empty())
            g_resolved = g_override;
        else if (const char* env = std::getenv("KX_MACHINE_ROOT"); env && *env)
            g_resolved = env;
        else
            g_resolved = DefaultRoot();
        g_resolved = fs::absolute(g_resolved);
    }
    EnsureSeeded(g_resolved);
    return g_resolved;
}

void SetMachineRoot(const fs::path& root)
{
    std::lock_guard lock(g_rootMutex);
    g_override = root;
    g_resolved.clear();
    g_seededRoots.clear();
}

} // namespace Platform
