/*
 * Opens shared libraries with dlopen and passes the raw handle to the caller, who gives it back
 * for symbol lookups and for the final dlclose; the only state kept here is the extra search
 * folder, under a mutex.
 */
#include "platform/DriverLibrary.h"

#include "platform/Diagnostics.h"
#include "platform/Process.h"

#include <dlfcn.h>
#include <mutex>

namespace Platform {

namespace fs = std::filesystem;

namespace {

std::mutex g_directoryMutex;
fs::path g_directory;

} // namespace

LibraryHandle LoadDriverLibrary(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return nullptr;
    fs::path extra;
    {
        // Copied out so the lock is free during dlopen: a library's initialiser that set the
        // folder would otherwise deadlock.
        std::lock_guard lock(g_directoryMutex);
        extra = g_directory;
    }
    const std::string file = name + ".so";
    for (const fs::path& folder : {extra, ProgramDir()}) {
        if (folder.empty())
            continue;
        const fs::path path = folder / file;
        std::error_code ec;
        if (!fs::exists(path, ec))
            continue;
        // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        const char* reason = ::dlerror();
        ReportProblem("cannot load " + path.string() + ": " + (reason ? reason : "unknown reason"));
        // The first file found decides: if it fails to load, the next folder is not tried.
        return nullptr;
    }
    return nullptr;
}

void* GetDriverProc(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return ::dlsym(library, name);
}

void* GetDriverProcByOrdinal(LibraryHandle library, std::uint16_t ordinal)
{
    return GetDriverProc(library, ("ordinal_" + std::to_string(ordinal)).c_str());
}

void FreeDriverLibrary(LibraryHandle library)
{
    if (library)
        ::dlclose(library);
}

void SetDriverLibraryDirectory(const fs::path& folder)
{
    std::lock_guard lock(g_directoryMutex);
    g_directory = folder;
}

} // namespace Platform
